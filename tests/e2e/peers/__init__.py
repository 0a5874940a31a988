"""D-Bus peers for the end-to-end tests: small programs on the session's private bus that speak
JSON lines, and the client that drives them from a test."""
