"""What the room's media endpoint knows of video: the codecs it answers, the
spatial layer an H.264 SVC packet carries, the feedback in an RTCP compound
packet and the rate cap a member's path can be given.

Used on the endpoint's event loop only.
"""

import struct
import xml.etree.ElementTree as ET

# The video codecs the endpoint relays (it never decodes them, so any the
# members agree on would do; these are the ones the clients offer).
VIDEO_CODECS = ("h264-svc", "h264", "h263")
RTX = "rtx"

RTCP_SR = 200
RTCP_RR = 201
RTCP_SDES = 202
RTCP_BYE = 203
RTCP_RTPFB = 205
RTCP_PSFB = 206
PASSED_ON = (RTCP_SR, RTCP_RR, RTCP_SDES, RTCP_BYE)
FMT_NACK = 1  # transport-layer feedback
FMT_PLI = 1  # payload-specific feedback
FMT_FIR = 4
FMT_VENDOR = 15  # application-layer feedback (REMB and the like)

# H.264 NAL unit types that say which spatial layer a packet is of.
NAL_PREFIX = 14
NAL_SLICE_EXTENSION = 20
NAL_STAP_A = 24
NAL_FU_A = 28
NAL_PACSI = 30

DEFAULT_QUEUE_MS = 300.0  # how long a capped path holds a packet before it drops it


def local(tag):
    return tag.split("}", 1)[-1]


def answer_video(description):
    """The offered video payload types the endpoint takes (the relayed codecs
    and each rtx whose apt names one of them), with the offer's header
    extensions and description-level feedback: a dict, or None when no
    offered codec is relayed."""
    kept = {}
    for payload in description:
        if local(payload.tag) == "payload-type" and payload.get("name", "").lower() in VIDEO_CODECS:
            kept[payload.get("id", "")] = payload
    if not kept:
        return None
    rtx = {}
    for payload in description:
        if local(payload.tag) != "payload-type" or payload.get("name", "").lower() != RTX:
            continue
        apt = next((p.get("value") for p in payload if local(p.tag) == "parameter" and p.get("name") == "apt"), None)
        if apt in kept:
            rtx[payload.get("id", "")] = apt
    payloads = [p for p in description if local(p.tag) == "payload-type" and
                (p.get("id", "") in kept or p.get("id", "") in rtx)]
    extensions = [e for e in description if local(e.tag) == "rtp-hdrext"]
    feedback = [e for e in description if local(e.tag) in ("rtcp-fb", "rtcp-fb-trr-int")]
    return {"payloads": {p.get("id", ""): p.get("name", "") for p in payloads},
            "rtx": {int(k): int(v) for k, v in rtx.items() if k.isdigit() and v.isdigit()},
            "xml": "".join(ET.tostring(e, encoding="unicode") for e in payloads + extensions + feedback)}


def rtp_payload(packet):
    """(payload type, marker, payload bytes) of a plain RTP packet, or None."""
    if len(packet) < 12:
        return None
    at = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10:
        if len(packet) < at + 4:
            return None
        at += 4 + 4 * struct.unpack("!H", packet[at + 2:at + 4])[0]
    end = len(packet)
    if packet[0] & 0x20 and end > at:
        end -= packet[-1]
    if end < at:
        return None
    return packet[1] & 0x7F, bool(packet[1] & 0x80), packet[at:end]


def _extension_layer(header):
    # The second byte after the NAL header: N, dependency_id (3 bits), quality_id.
    return (header[1] >> 4) & 0x07 if len(header) >= 2 else 0


class LayerTracker:
    """The spatial layer (dependency_id) of each packet of one SSRC: a
    fragment carries its layer only in the first piece, so the last one
    seen is kept for the pieces after it."""

    def __init__(self):
        self.fragment_layer = 0

    def layer(self, payload):
        if not payload:
            return 0
        kind = payload[0] & 0x1F
        if kind in (NAL_PREFIX, NAL_SLICE_EXTENSION):
            return _extension_layer(payload[1:])
        if kind == NAL_PACSI:
            return _extension_layer(payload[1:])
        if kind == NAL_FU_A and len(payload) >= 2:
            inner = payload[1] & 0x1F
            if payload[1] & 0x80:  # the first fragment
                self.fragment_layer = _extension_layer(payload[2:]) if inner in (NAL_PREFIX,
                                                                                  NAL_SLICE_EXTENSION) else 0
            return self.fragment_layer
        if kind == NAL_STAP_A:
            # An aggregate is of its highest layer: it passes only when all its units may.
            layer, at = 0, 1
            while at + 3 <= len(payload):
                size = struct.unpack("!H", payload[at:at + 2])[0]
                unit = payload[at + 2:at + 2 + size]
                if unit and (unit[0] & 0x1F) in (NAL_PREFIX, NAL_SLICE_EXTENSION):
                    layer = max(layer, _extension_layer(unit[1:]))
                at += 2 + size
            return layer
        return 0


def rtcp_packets(plain):
    """The packets of a plain RTCP compound packet, each as bytes; a packet
    whose length runs past the end ends the list."""
    out, at = [], 0
    while at + 4 <= len(plain):
        length = (struct.unpack("!H", plain[at + 2:at + 4])[0] + 1) * 4
        if at + length > len(plain):
            break
        out.append(plain[at:at + length])
        at += length
    return out


def feedback_targets(packet):
    """The media SSRCs a feedback packet is about: the media source, or for a
    FIR each entry's SSRC, or for REMB each SSRC it lists."""
    if len(packet) < 12:
        return []
    kind, fmt = packet[1], packet[0] & 0x1F
    media = struct.unpack("!I", packet[8:12])[0]
    if kind == RTCP_PSFB and fmt == FMT_FIR:
        return sorted({struct.unpack("!I", packet[at:at + 4])[0] for at in range(12, len(packet) - 7, 8)})
    if kind == RTCP_PSFB and fmt == FMT_VENDOR and media == 0 and packet[12:16] == b"REMB" and len(packet) >= 20:
        count = packet[16]
        return [struct.unpack("!I", packet[at:at + 4])[0] for at in range(20, min(len(packet), 20 + 4 * count), 4)]
    return [media]


def nacked(packet):
    """How many sequence numbers a generic NACK asks for."""
    total = 0
    for at in range(12, len(packet) - 3, 4):
        bitmask = struct.unpack("!H", packet[at + 2:at + 4])[0]
        total += 1 + bin(bitmask).count("1")
    return total


class RateQueue:
    """A path's rate cap: packets leave no faster than the cap, waiting in a
    queue that holds at most `queueMs` of them; one that would wait longer is
    dropped, as a full router queue drops it."""

    def __init__(self):
        self.free_at = 0.0  # when the link has sent what it holds

    def admit(self, size, at, rate_kbps, queue_ms):
        """How long a packet of `size` bytes arriving at `at` waits, or None
        when it is dropped; with no cap it never waits."""
        if rate_kbps <= 0:
            return 0.0
        start = max(at, self.free_at)
        wait = start - at
        if wait * 1000.0 > (queue_ms if queue_ms > 0 else DEFAULT_QUEUE_MS):
            return None
        self.free_at = start + size * 8 / (rate_kbps * 1000.0)
        return wait
