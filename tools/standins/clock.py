"""The stand-ins' server clock: microseconds since 1970, with a test offset.

Tests move the clock forward through the control endpoint (token expiry, the
active-client lease) instead of waiting.
"""

import time


class ServerClock:
    def __init__(self):
        self.offset_us = 0
        self._last = 0

    def now_us(self):
        return int(time.time() * 1_000_000) + self.offset_us

    def stamp_us(self):
        """A server timestamp that no earlier call returned (events are ordered by it)."""
        now = self.now_us()
        if now <= self._last:
            now = self._last + 1
        self._last = now
        return now

    def now_ms(self):
        return self.now_us() // 1000

    def advance(self, seconds):
        self.offset_us += int(seconds * 1_000_000)
