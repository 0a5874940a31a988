"""Helpers shared by the end-to-end tests: loopback peers, a fake default handler and window and
process queries on a Session."""
