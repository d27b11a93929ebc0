"""What the room's media endpoint does against a member that sends what is
not its own, or too much: every SSRC an RTCP packet speaks for must be the
sending member's (a packet sent under another's SSRC is dropped, SDES chunks
and BYE entries of others are stripped); a repeat of an RTP packet goes only
to the members whose NACK asked for it; feedback and input have budgets per
member, so that one member's flood neither reaches the others unlimited nor
holds up their packets.

Used on the endpoint's event loop only.
"""

import struct

RTCP_SR = 200
RTCP_RR = 201
RTCP_SDES = 202
RTCP_BYE = 203
RTCP_APP = 204
RTCP_RTPFB = 205
RTCP_PSFB = 206
RTCP_XR = 207
# Packets whose second word is the SSRC of their sender.
SENDER_FIRST = (RTCP_SR, RTCP_RR, RTCP_APP, RTCP_RTPFB, RTCP_PSFB, RTCP_XR)
FMT_NACK = 1  # transport-layer feedback
FMT_PLI = 1  # payload-specific feedback
FMT_FIR = 4

# Per member: packets in, all channels together (a video key frame comes in
# a burst of a few dozen).
INPUT_PACKETS_PER_SECOND = 2000.0
INPUT_BURST = 400.0
# Per member: sequence numbers named in NACKs, FIR and PLI requests, other
# feedback (bandwidth estimates and the like).
NACKED_PER_SECOND = 1000.0
NACKED_BURST = 2000.0
PICTURE_REQUESTS_PER_SECOND = 4.0  # a receiver repeats its FIR every 250 ms
PICTURE_REQUEST_BURST = 8.0
OTHER_FEEDBACK_PER_SECOND = 50.0
OTHER_FEEDBACK_BURST = 100.0
# SSRCs a member may send RTCP under that carry no stream of its own (its
# reports' sender), bound first come and never listed to the others.
RTCP_ONLY_SSRC_LIMIT = 4
# How long a NACK lets the packet it names come again.
REQUEST_HOLD = 3.0
# Outstanding requests kept at most (each NACKed packet of each member).
REQUEST_LIMIT = 20000


class TokenBucket:
    """`rate` tokens a second, at most `burst` saved up."""

    def __init__(self, rate, burst):
        self.rate = rate
        self.burst = burst
        self.tokens = burst
        self.at = None

    def take(self, now, cost=1.0):
        if self.at is not None:
            self.tokens = min(self.burst, self.tokens + max(0.0, now - self.at) * self.rate)
        self.at = now
        if self.tokens < cost:
            return False
        self.tokens -= cost
        return True


class Budgets:
    """One member's budgets."""

    def __init__(self):
        self.input = TokenBucket(INPUT_PACKETS_PER_SECOND, INPUT_BURST)
        self.nacked = TokenBucket(NACKED_PER_SECOND, NACKED_BURST)
        self.pictures = TokenBucket(PICTURE_REQUESTS_PER_SECOND, PICTURE_REQUEST_BURST)
        self.other = TokenBucket(OTHER_FEEDBACK_PER_SECOND, OTHER_FEEDBACK_BURST)


def _pad(data):
    return data + b"\x00" * (-len(data) % 4)


def _header(count, kind, body):
    return struct.pack("!BBH", 0x80 | count, kind, (4 + len(body)) // 4 - 1) + body


def sdes_chunks(packet):
    """(ssrc, chunk bytes) of each chunk of an SDES packet; None when malformed."""
    chunks, at = [], 4
    for _ in range(packet[0] & 0x1F):
        start = at
        if at + 4 > len(packet):
            return None
        ssrc = struct.unpack("!I", packet[at:at + 4])[0]
        at += 4
        while True:
            if at >= len(packet):
                return None
            if packet[at] == 0:
                at += 1
                break
            if at + 2 > len(packet) or at + 2 + packet[at + 1] > len(packet):
                return None
            at += 2 + packet[at + 1]
        at += -(at - start) % 4
        if at > len(packet):
            return None
        chunks.append((ssrc, packet[start:at]))
    return chunks


def owned_only(packet, owns):
    """The RTCP packet with only what the member may say: None when it is
    sent under an SSRC not its own (or cannot be read), an SDES packet
    without the chunks of others, a BYE without the SSRCs of others. Also
    the number of ids it took out."""
    if len(packet) < 8:
        return None, 0
    kind = packet[1]
    if kind in SENDER_FIRST:
        ssrc = struct.unpack("!I", packet[4:8])[0]
        return (packet, 0) if owns(ssrc) else (None, 1)
    if kind == RTCP_SDES:
        chunks = sdes_chunks(packet)
        if chunks is None:
            return None, 0
        kept = [c for ssrc, c in chunks if owns(ssrc)]
        stripped = len(chunks) - len(kept)
        if not kept:
            return None, stripped
        return (packet if not stripped else _header(len(kept), RTCP_SDES, b"".join(kept))), stripped
    if kind == RTCP_BYE:
        count = packet[0] & 0x1F
        if 4 + 4 * count > len(packet):
            return None, 0
        ssrcs = [struct.unpack("!I", packet[at:at + 4])[0] for at in range(4, 4 + 4 * count, 4)]
        rest = packet[4 + 4 * count:]
        kept = [s for s in ssrcs if owns(s)]
        stripped = len(ssrcs) - len(kept)
        if not kept:
            return None, stripped
        if not stripped:
            return packet, 0
        reason = b""
        if rest and 1 + rest[0] <= len(rest):
            reason = _pad(rest[:1 + rest[0]])
        return _header(len(kept), RTCP_BYE, b"".join(struct.pack("!I", s) for s in kept) + reason), stripped
    # Kinds the members have no business sending through the room.
    return None, 0


def nacked_sequences(packet):
    """The sequence numbers a generic NACK names."""
    out = []
    for at in range(12, len(packet) - 3, 4):
        pid, bitmask = struct.unpack("!HH", packet[at:at + 4])
        out.append(pid)
        out.extend((pid + bit + 1) & 0xFFFF for bit in range(16) if bitmask & (1 << bit))
    return out


class Requests:
    """The repeats the members asked for: (SSRC, sequence number) -> the
    members whose NACK named it, each until when its request holds."""

    def __init__(self):
        self.asked = {}

    def add(self, ssrc, sequences, sid, now):
        if len(self.asked) >= REQUEST_LIMIT:
            self.asked = {k: v for k, v in self.asked.items() if max(v.values()) > now}
        for seq in sequences:
            if len(self.asked) >= REQUEST_LIMIT:
                return
            self.asked.setdefault((ssrc, seq), {})[sid] = now + REQUEST_HOLD

    def take(self, ssrc, seq, now):
        """The sids that asked for this packet and still wait for it; their
        requests are answered by it."""
        asked = self.asked.pop((ssrc, seq), {})
        return {sid for sid, until in asked.items() if until > now}


def feedback_cost(packet):
    """(the budget a feedback packet draws on, its cost)."""
    kind, fmt = packet[1], packet[0] & 0x1F
    if kind == RTCP_RTPFB and fmt == FMT_NACK:
        return "nacked", float(max(1, len(nacked_sequences(packet))))
    if kind == RTCP_PSFB and fmt in (FMT_FIR, FMT_PLI):
        return "pictures", 1.0
    return "other", 1.0
