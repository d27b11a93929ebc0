"""One member's session with the room's media endpoint: its channels (one
socket and its checks per component), what the endpoint saw of each SSRC it
sends, what its path does to packets in each direction, and its keys,
streams and counts.

Used on the endpoint's event loop only.
"""

import base64
import collections
import logging
import math
import socket
import struct
import time
from xml.sax.saxutils import quoteattr

import room_guard
import room_ice
import room_video

NS_JINGLE = "urn:xmpp:jingle:1"
NS_RTP = "urn:xmpp:jingle:apps:rtp:1"
NS_KAVORA_JINGLE = "kavora:jingle"
NS_P2P = "http://www.kavora.com/transport/p2p"
NS_STANZAS = "urn:ietf:params:xml:ns:xmpp-stanzas"

TEE_LIMIT = 4000  # raw packets kept per member
REORDER_HOLD = 0.04  # what a reordered packet is held back by
# Datagrams one channel reads before the loop serves the others: a flood on
# one socket then delays another member's packets by a batch at most.
READ_BATCH = 32

log = logging.getLogger("room_media")


def attr(name, value):
    return " %s=%s" % (name, quoteattr(str(value)))


class Knobs:
    """What one direction of one member's path does to packets."""

    FIELDS = {"loss": 0.0, "delayMs": 0.0, "jitterMs": 0.0, "reorder": 0.0}
    # The rate cap in kbit/s (0: none), how long its queue holds a packet (0:
    # the default) and how many spatial layers pass (0: all).
    LIMITS = {"rateKbps": 0.0, "queueMs": 0.0, "spatialLayers": 0.0}

    def __init__(self):
        self.values = dict(self.FIELDS)
        self.limits = dict(self.LIMITS)
        self.queue = room_video.RateQueue()

    def update(self, body):
        # All are checked before any changes, so a refused update leaves them.
        values, limits = {}, {}
        for name in list(self.FIELDS) + list(self.LIMITS):
            if name in body:
                value = float(body[name])
                # NaN fails every comparison, so it is refused by name.
                if not math.isfinite(value) or value < 0 or (name in ("loss", "reorder") and value > 1):
                    raise ValueError("%s out of range" % name)
                if name == "spatialLayers" and value != int(value):
                    raise ValueError("spatialLayers is a whole number")
                (values if name in self.FIELDS else limits)[name] = value
        self.values.update(values)
        self.limits.update(limits)

    def describe(self):
        return dict(self.values, **self.limits)

    def passes_layer(self, layer):
        allowed = int(self.limits["spatialLayers"])
        return allowed <= 0 or layer < allowed

    def wait(self, size, at):
        """How long the rate cap holds a packet, or None when its queue is full."""
        return self.queue.admit(size, at, self.limits["rateKbps"], self.limits["queueMs"])

    def passes(self, rng):
        return self.values["loss"] <= 0 or rng.random() >= self.values["loss"]

    def delay(self, rng):
        seconds = self.values["delayMs"] / 1000.0
        if self.values["jitterMs"] > 0:
            seconds += rng.uniform(0, self.values["jitterMs"] / 1000.0)
        if self.values["reorder"] > 0 and rng.random() < self.values["reorder"]:
            seconds += REORDER_HOLD
        return seconds


class Channel:
    """One component of a member's session: its socket and its checks."""

    def __init__(self, endpoint, member, name, host, content):
        self.ice = room_ice.IceChannel(name)
        self.content = content  # the content (audio or video) it carries
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, 0))
        self.sock.setblocking(False)
        self.address = self.sock.getsockname()
        self.endpoint = endpoint
        self.member = member
        endpoint.loop.add_reader(self.sock.fileno(), self._readable)

    def _readable(self):
        for _ in range(READ_BATCH):
            try:
                data, addr = self.sock.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            self.endpoint.datagram(self.member, self, data, addr[:2])

    def send(self, data, addr):
        try:
            self.sock.sendto(data, addr)
        except OSError as e:
            log.info("send to %s failed: %s", addr, e)

    def close(self):
        self.endpoint.loop.remove_reader(self.sock.fileno())
        self.sock.close()


class ReceivedStream:
    """What the endpoint saw of one SSRC a member sends, for its reports."""

    def __init__(self, seq):
        self.base = seq
        self.max = seq
        self.cycles = 0
        self.received = 0
        self.expected_prior = 0
        self.received_prior = 0
        self.last_sr = 0  # middle 32 bits of the sender report's NTP time
        self.last_sr_at = 0.0

    def update(self, seq):
        self.received += 1
        if seq < self.max and self.max - seq > 0x8000:
            self.cycles += 0x10000
            self.max = seq
        elif seq > self.max and seq - self.max < 0x8000:
            self.max = seq

    def report_block(self, ssrc):
        extended = self.cycles + self.max
        expected = extended - self.base + 1
        lost = max(0, expected - self.received)
        interval_expected = expected - self.expected_prior
        interval_lost = interval_expected - (self.received - self.received_prior)
        self.expected_prior, self.received_prior = expected, self.received
        fraction = (interval_lost * 256 // interval_expected) if interval_expected > 0 and interval_lost > 0 else 0
        dlsr = int((time.monotonic() - self.last_sr_at) * 65536) if self.last_sr else 0
        return struct.pack("!IIIIII", ssrc, (min(fraction, 255) << 24) | min(lost, 0xFFFFFF), extended & 0xFFFFFFFF, 0,
                           self.last_sr, dlsr)


class Member:
    """One member's session with the room."""

    def __init__(self, room, nick, jid, sid, contents):
        self.room = room
        self.nick = nick
        self.jid = jid
        self.sid = sid
        self.contents = contents  # [{"name", "creator", "media", "payload", "suite", "tag", "streams", ...}]
        self.audio = next(c for c in contents if c["media"] == "audio")  # the relayed one
        # The relayed video content: the first that offered a codec we relay.
        self.video = next((c for c in contents if c["media"] == "video" and c.get("video")), None)
        self.channels = {}  # channel name -> Channel, of the audio content
        self.leg = None
        self.streams = []  # the member's own stream elements (kavora:jingle stream), serialized
        self.video_streams = []
        self.ssrcs = []  # audio and video both: one SSRC is one member's
        self.video_ssrcs = set()
        # SSRCs it sends RTCP under but no RTP (a receiver's own): bound
        # first come, as its unannounced streams are, and never listed.
        self.rtcp_ssrcs = set()
        self.ssrc_counts = collections.defaultdict(collections.Counter)  # ssrc -> packets, frames, nacks, firs...
        self.layers = collections.defaultdict(room_video.LayerTracker)  # ssrc -> its SVC layers
        self.announced = 0  # how many of the SSRCs its session announced
        self.received = {}  # ssrc -> ReceivedStream
        self.views = []
        self.up = Knobs()  # member to endpoint
        self.down = Knobs()  # endpoint to member
        self.counts = collections.Counter()
        self.budgets = room_guard.Budgets()
        self.tee = collections.deque(maxlen=TEE_LIMIT)
        self.tee_by_media = {"audio": collections.deque(maxlen=TEE_LIMIT), "video": collections.deque(maxlen=TEE_LIMIT)}
        self.tee_to = None  # (host, port) that gets a copy of every raw packet
        self.tee_media = None  # "audio" or "video" when the copies are of one content
        self.started = time.monotonic()

    def media_channel(self, content=None):
        content = content or self.audio
        return content.get("channels", {}).get("rtp")

    def all_channels(self):
        return [c for content in (self.audio, self.video) if content is not None
                for c in content.get("channels", {}).values()]

    def rtcp_channel(self, content):
        """Where RTCP of a content goes: its own component unless it rides on RTP."""
        channel = content.get("channels", {}).get("rtcp")
        if channel is not None and channel.ice.media_address() is not None:
            return channel
        return self.media_channel(content)

    def describe_video(self):
        if self.video is None:
            return None
        leg = self.video["leg"]
        return {"content": self.video["name"], "suite": leg.suite,
                "offeredKey": base64.b64encode(leg.offered_key).decode(),
                "answeredKey": base64.b64encode(leg.answered_key).decode(),
                "payloads": self.video["video"]["payloads"], "ssrcs": sorted(self.video_ssrcs),
                "channels": self.describe_channels(self.video["channels"])}

    @staticmethod
    def describe_channels(channels):
        return {n: {"local": "%s:%d" % c.address, "remote": ["%s:%d" % a for a in c.ice.remote],
                    "media": "%s:%d" % c.ice.media_address() if c.ice.media_address() else None,
                    "checksAnswered": c.ice.requests - c.ice.refused, "checksRefused": c.ice.refused}
                for n, c in channels.items()}

    def describe(self):
        return {"sid": self.sid, "jid": self.jid, "nick": self.nick, "room": self.room.jid,
                "suite": self.leg.suite if self.leg else "",
                "offeredKey": base64.b64encode(self.leg.offered_key).decode() if self.leg else "",
                "answeredKey": base64.b64encode(self.leg.answered_key).decode() if self.leg else "",
                "ssrcs": self.ssrcs, "views": self.views,
                "authFailures": self.leg.auth_failures if self.leg else 0,
                "counts": dict(self.counts),
                "ssrcCounts": {str(s): dict(c) for s, c in self.ssrc_counts.items()},
                "channels": self.describe_channels(self.channels),
                "video": self.describe_video(),
                "knobs": {"up": self.up.describe(), "down": self.down.describe()}}
