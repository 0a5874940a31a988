"""The client that drives the D-Bus peers of tests/peers/ (small programs on the session's private
bus that speak JSON lines) from an end-to-end test."""
