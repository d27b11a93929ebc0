"""Local stand-ins for the HTTP services the application talks to (test tooling)."""
