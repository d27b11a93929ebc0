"""SRTP of the room's media endpoint: each member's leg opens what the
member sends with the key the member offered, and protects what the member
receives with the key the endpoint answered, whichever member sent it (the
sender's SSRC and sequence numbers are kept, so one outbound session serves
every stream relayed to that member).

Over python3-pylibsrtp (libsrtp2). Used on the endpoint's event loop only.
"""

import base64
import os

import pylibsrtp

# The SDES suites the endpoint answers, with their RTP tag lengths. SRTCP
# always carries the 80-bit tag.
SUITES = {
    "AES_CM_128_HMAC_SHA1_80": (pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80, 10),
    "AES_CM_128_HMAC_SHA1_32": (pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_32, 4),
}
KEY_LENGTH = 30  # 16-byte master key and 14-byte salt
# How many times one RTP packet (SSRC and sequence number) may come again: a
# retransmission on the primary SSRC repeats its original's SRTP index, which
# the member's inbound session has already seen; each further session takes
# one more repeat of every index.
REPEAT_LIMIT = 8
# Repeats come back at most a few seconds after their original, so a wide
# window keeps the older ones of a burst.
REPEAT_WINDOW = 4096


def parse_key_params(key_params):
    """The master key and salt of "inline:BASE64[|lifetime][|MKI]", or None."""
    if not key_params.startswith("inline:"):
        return None
    text = key_params[len("inline:"):].split("|", 1)[0]
    try:
        key = base64.b64decode(text, validate=True)
    except (ValueError, TypeError):
        return None
    return key if len(key) == KEY_LENGTH else None


def fresh_key_params():
    key = os.urandom(KEY_LENGTH)
    return key, "inline:" + base64.b64encode(key).decode("ascii")


def is_rtcp(packet):
    # RTCP rides on the RTP channel (rtcp-mux): its packet types are 192-223.
    return len(packet) >= 2 and 192 <= packet[1] <= 223


def ssrc_of(packet):
    if len(packet) < 12:
        return None
    offset = 4 if is_rtcp(packet) else 8
    return int.from_bytes(packet[offset:offset + 4], "big")


class SrtpLeg:
    """One member's two directions: `inbound` keyed by the member's offer,
    `outbound` by the endpoint's answer."""

    def __init__(self, suite, offered_key, answered_key):
        profile, self.tag_length = SUITES[suite]
        self.suite = suite
        self.offered_key = offered_key
        self.answered_key = answered_key
        self.profile = profile
        self._in = pylibsrtp.Session(pylibsrtp.Policy(key=offered_key, ssrc_type=pylibsrtp.Policy.SSRC_ANY_INBOUND,
                                                      srtp_profile=profile))
        # A relayed repeat is protected again under the index its original
        # had toward this member.
        outbound = pylibsrtp.Policy(key=answered_key, ssrc_type=pylibsrtp.Policy.SSRC_ANY_OUTBOUND,
                                    srtp_profile=profile)
        outbound.allow_repeat_tx = True
        self._out = pylibsrtp.Session(outbound)
        self._repeats = []  # the n-th takes the n-th repeat of an index
        self.auth_failures = 0
        self.repeats = 0

    def open(self, packet):
        """The plain packet, or None when it does not authenticate (or is
        replayed more often than REPEAT_LIMIT); failures are counted."""
        plain, _ = self.open_repeat(packet)
        return plain

    def open_repeat(self, packet):
        """(the plain packet or None, whether it repeats an RTP packet
        already opened)."""
        try:
            if is_rtcp(packet):
                return self._in.unprotect_rtcp(packet), False
            return self._in.unprotect(packet), False
        except pylibsrtp.Error:
            if is_rtcp(packet):
                self.auth_failures += 1
                return None, False
        for n in range(REPEAT_LIMIT):
            if n == len(self._repeats):
                policy = pylibsrtp.Policy(key=self.offered_key, ssrc_type=pylibsrtp.Policy.SSRC_ANY_INBOUND,
                                          srtp_profile=self.profile)
                policy.window_size = REPEAT_WINDOW
                self._repeats.append(pylibsrtp.Session(policy))
            try:
                plain = self._repeats[n].unprotect(packet)
            except pylibsrtp.Error:
                continue
            self.repeats += 1
            return plain, True
        self.auth_failures += 1
        return None, False

    def seal(self, plain):
        """The plain packet protected for this member, or None."""
        try:
            if is_rtcp(plain):
                return self._out.protect_rtcp(plain)
            return self._out.protect(plain)
        except pylibsrtp.Error:
            return None
