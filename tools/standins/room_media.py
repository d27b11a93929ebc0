"""The room's media endpoint: the call service's media side as a member's
client sees it. Each member opens one session with the room; the endpoint
accepts it per content with the one codec every member gets (Opus at 48 kHz,
stereo), an SDES answer under the offered tag and suite with a key of its
own, rtcp-mux and both directions, and lists every other member's stream.
A video content is answered with the offered codecs the endpoint relays
(room_video.py), their rtx, header extensions and feedback, and gets a key
and channels of its own; its RTCP is passed on to the others, feedback
going to the owner of the SSRC it is about.
Each join and leave sends a description update (the streams of the others)
to every member. Media: what a member sends is opened with the member's key
and protected again for each other member with that member's key, keeping
the sender's SSRC; RTCP is answered with the endpoint's own receiver
reports. Loss, delay, jitter and reordering can be set per member and
direction, with a rate cap and its queue and the spatial layers let
through; view requests are recorded; a session without crypto is refused.
A member is heard only for its own SSRCs, a repeated packet goes only to the
members that NACKed it, and each member's input and feedback have budgets
(room_guard.py).

A member's session lives in room_session.py, the video side of the relay
in room_video_relay.py.

Runs on the component's event loop; sockets are non-blocking and read by
the loop's readers.
"""

import asyncio
import ipaddress
import logging
import random
import socket
import struct
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

import room_guard
import room_ice
import room_srtp
import room_video
from room_session import (NS_JINGLE, NS_KAVORA_JINGLE, NS_P2P, NS_RTP, NS_STANZAS, Channel,
                          Knobs, Member, ReceivedStream, attr)  # noqa: F401 (Knobs: for the tests)
from room_video_relay import VideoRelay

CODEC = ("opus", 48000, 2)
CHECK_INTERVAL = 0.5
# SSRCs a member may send under beyond those its session announced, bound
# first come: each is listed to every other member, so they are few.
UNANNOUNCED_SSRC_LIMIT = 4
# The client names the video content's components apart from the audio ones.
VIDEO_CHANNEL_PREFIX = "video_"

log = logging.getLogger("room_media")


def tee_target(to):
    """(host, port) of a tee's "HOST:PORT", which must be an IPv4 loopback
    address (never a name, which would be resolved off the machine) and a
    port in range; ValueError otherwise."""
    host, _, port = str(to).rpartition(":")
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        raise ValueError("a tee goes to a loopback address") from None
    if address.version != 4 or not address.is_loopback:
        raise ValueError("a tee goes to a loopback address")
    if not port.isdigit() or not 0 < int(port) <= 65535:
        raise ValueError("a tee's port lies in 1..65535")
    return str(address), int(port)


class Refusal(Exception):
    def __init__(self, condition, text):
        super().__init__(text)
        self.condition = condition
        self.text = text


def parse_offer(jingle):
    """The contents of a session-initiate as the endpoint answers them;
    Refusal when one cannot be taken."""
    contents = []
    for content in jingle.findall("{%s}content" % NS_JINGLE):
        description = content.find("{%s}description" % NS_RTP)
        transport = content.find("{%s}transport" % NS_P2P)
        if description is None:
            raise Refusal("feature-not-implemented", "content %s has no RTP description" % content.get("name"))
        if transport is None:
            raise Refusal("feature-not-implemented", "content %s offers no transport we speak" % content.get("name"))
        media = description.get("media", "audio")
        payload = next((p for p in description.findall("{%s}payload-type" % NS_RTP)
                        if p.get("name", "").lower() == CODEC[0] and p.get("clockrate") == str(CODEC[1])), None)
        if payload is None and media == "audio":
            raise Refusal("not-acceptable", "content %s does not offer %s/%d" % (content.get("name"), *CODEC[:2]))
        crypto = None
        for encryption in description.findall("{%s}encryption" % NS_RTP):
            for offered in encryption.findall("{%s}crypto" % NS_RTP):
                key = room_srtp.parse_key_params(offered.get("key-params", ""))
                if offered.get("crypto-suite") in room_srtp.SUITES and key is not None and offered.get("tag"):
                    crypto = (offered.get("tag"), offered.get("crypto-suite"), key)
                    break
            if crypto:
                break
        if crypto is None:
            raise Refusal("not-acceptable", "content %s offers no usable crypto" % content.get("name"))
        streams = description.find("{%s}streams" % NS_KAVORA_JINGLE)
        video = room_video.answer_video(description) if media == "video" else None
        contents.append({"video": video, "name": content.get("name", ""), "creator": content.get("creator", "initiator"),
                         "media": media, "payload": payload.get("id") if payload is not None else None,
                         "tag": crypto[0], "suite": crypto[1], "key": crypto[2],
                         "rtcpMux": description.find("{%s}rtcp-mux" % NS_RTP) is not None,
                         "streams": [] if streams is None else list(streams.findall("{%s}stream" % NS_KAVORA_JINGLE))})
    if [c["media"] for c in contents].count("audio") != 1:
        # One leg per member: the endpoint relays voice, and only voice.
        raise Refusal("feature-not-implemented", "one audio content is relayed")
    for c in contents:
        if c["media"] == "audio":
            c["answeredKey"], c["answeredParams"] = room_srtp.fresh_key_params()
        elif c["media"] == "video":
            # A key of its own; without a codec we relay it is answered without codecs.
            c["answeredKey"], c["answeredParams"] = room_srtp.fresh_key_params()
        else:
            raise Refusal("feature-not-implemented", "content %s is neither audio nor video" % c["name"])
    return contents


class MediaEndpoint(VideoRelay):
    def __init__(self, component, host="127.0.0.1", seed=None):
        self.component = component
        self.host = host
        self.members = {}  # sid -> Member
        self.refusals = []
        self.ssrc = random.getrandbits(32) or 1  # the endpoint's own, for its reports
        self.rng = random.Random(seed)
        self._loop = None
        self._checker = None
        self.listeners = []  # callables (event, member) for joins and leaves
        self.requests = room_guard.Requests()  # the repeats NACKs asked for

    @property
    def loop(self):
        if self._loop is None:
            self._loop = asyncio.get_event_loop()
        return self._loop

    # -- signalling -------------------------------------------------------------

    def answer(self, room, stanza):
        """The session answerer hook: the stanzas to send, or None to refuse
        with service-unavailable."""
        jingle = stanza.find("{%s}jingle" % NS_JINGLE)
        if jingle is None or stanza.get("type") != "set":
            return None
        sid = jingle.get("sid", "")
        action = jingle.get("action", "")
        peer = stanza.get("from", "")
        member = self.members.get(sid)
        if action == "session-initiate":
            return self.initiate(room, stanza, jingle, sid, peer)
        if member is None or member.jid != peer or member.room is not room:
            # Only the member that opened a session speaks in it.
            return None
        result = self.result(stanza)
        if action == "transport-info":
            self.candidates(member, jingle)
            return [result]
        if action == "session-info":
            for view in jingle.iter("{%s}view" % NS_KAVORA_JINGLE):
                member.views.append(ET.tostring(view, encoding="unicode"))
            return [result]
        if action == "session-terminate":
            # The member hears its answer before the others hear it left.
            self.component.send(result)
            self.drop(member)
            return []
        return [result]

    @staticmethod
    def result(stanza):
        return ("<iq type='result' from=%s to=%s id=%s/>"
                % (quoteattr(stanza.get("to", "")), quoteattr(stanza.get("from", "")), quoteattr(stanza.get("id", ""))))

    @staticmethod
    def error(stanza, condition, text):
        return ("<iq type='error' from=%s to=%s id=%s><error type='cancel'><%s xmlns='%s'/>"
                "<text xmlns='%s'>%s</text></error></iq>"
                % (quoteattr(stanza.get("to", "")), quoteattr(stanza.get("from", "")), quoteattr(stanza.get("id", "")),
                   condition, NS_STANZAS, NS_STANZAS, text.replace("&", "&amp;").replace("<", "&lt;")))

    def initiate(self, room, stanza, jingle, sid, peer):
        nick = room.nick_of(peer)
        if not sid or sid in self.members:
            return None
        if nick is None:
            self.refusals.append({"sid": sid, "from": peer, "reason": "not a member of the room"})
            return [self.error(stanza, "forbidden", "join the room first")]
        try:
            contents = parse_offer(jingle)
        except Refusal as refusal:
            self.refusals.append({"sid": sid, "from": peer, "reason": refusal.text})
            return [self.error(stanza, refusal.condition, refusal.text)]
        member = Member(room, nick, peer, sid, contents)
        for content, streams in ((member.audio, member.streams), (member.video, member.video_streams)):
            if content is None:
                continue
            content["leg"] = room_srtp.SrtpLeg(content["suite"], content["key"], content["answeredKey"])
            for stream in content["streams"]:
                stream.set("nick", nick)
                self.claim_stream(room, member, stream, content is member.video)
                streams.append(stream)
            # Every component the content has: RTP, and RTCP unless it rides on RTP.
            content["channels"] = {name: Channel(self, member, name, self.host, content)
                                   for name in (("rtp",) if content["rtcpMux"] else ("rtp", "rtcp"))}
        member.leg = member.audio["leg"]
        member.channels = member.audio["channels"]
        member.announced = len(member.ssrcs)
        self.members[sid] = member
        # A candidate per request: one the client cannot place spoils no other.
        out = [self.result(stanza), self.accept(member, stanza)]
        out += [self.transport_info(member, stanza, name, content)
                for content in (member.audio, member.video) if content is not None for name in content["channels"]]
        self.start_checks()
        for other in self.others(member):
            out.append(self.description_info(other))
        for listener in self.listeners:
            listener("join", member)
        return out

    def description(self, member):
        content = member.audio
        return ("<description xmlns='%s' media='audio'><payload-type%s%s%s%s/>"
                "<encryption required='true'><crypto%s%s%s/></encryption>%s%s</description>"
                % (NS_RTP, attr("id", content["payload"]), attr("name", CODEC[0]), attr("clockrate", CODEC[1]),
                   attr("channels", CODEC[2]), attr("tag", content["tag"]), attr("crypto-suite", content["suite"]),
                   attr("key-params", content["answeredParams"]), "<rtcp-mux/>" if content["rtcpMux"] else "",
                   self.streams(self.others(member))))

    @staticmethod
    def streams(members, gone=False, video=False):
        """The streams element listing the members' streams (of audio, or of
        video with their SSRC groups); for members that left, each stream
        without its SSRCs, which is how a receiver learns it ended."""
        out = []
        for m in members:
            for stream in (m.video_streams if video else m.streams):
                if gone:
                    stream = ET.Element(stream.tag, {k: v for k, v in stream.attrib.items()})
                out.append(ET.tostring(stream, encoding="unicode"))
        return "<streams xmlns='%s'>%s</streams>" % (NS_KAVORA_JINGLE, "".join(out))

    def jingle(self, member, room_jid, action, body):
        return ("<iq type='set' from=%s to=%s id=%s><jingle xmlns='%s'%s%s>%s</jingle></iq>"
                % (quoteattr(room_jid), quoteattr(member.jid), quoteattr(self.component.new_id()), NS_JINGLE,
                   attr("action", action), attr("sid", member.sid), body))

    def content(self, member, inner, content=None):
        content = content or member.audio
        return "<content%s%s>%s</content>" % (attr("name", content["name"]), attr("creator", content["creator"]), inner)

    def accept(self, member, stanza):
        parts = []
        for content in member.contents:
            if content is member.audio:
                description = self.description(member)
            elif content is member.video:
                description = self.video_description(member)
            else:
                description = ("<description xmlns='%s' media=%s><encryption required='true'><crypto%s%s%s/>"
                               "</encryption>%s</description>"
                               % (NS_RTP, quoteattr(content["media"]), attr("tag", content["tag"]),
                                  attr("crypto-suite", content["suite"]), attr("key-params", content["answeredParams"]),
                                  "<rtcp-mux/>" if content["rtcpMux"] else ""))
            parts.append(self.content(member, description + "<transport xmlns='%s'/>" % NS_P2P, content))
        return self.jingle(member, stanza.get("to", ""), "session-accept", "".join(parts))

    @staticmethod
    def wire_name(member, name, content):
        """A component's name on the wire: the video content's are the
        client's "video_rtp" and "video_rtcp", the audio content's plain."""
        return VIDEO_CHANNEL_PREFIX + name if content is member.video else name

    @staticmethod
    def channel_name(member, name, content):
        """The component a candidate of the content names (either form)."""
        if content is member.video and name.startswith(VIDEO_CHANNEL_PREFIX):
            return name[len(VIDEO_CHANNEL_PREFIX):]
        return name

    def transport_info(self, member, stanza, name, content):
        channel = content["channels"][name]
        candidates = ("<candidate%s%s%s%s%s%s%s%s/>"
                      % (attr("name", self.wire_name(member, name, content)), attr("address", channel.address[0]), attr("port", channel.address[1]),
                         attr("preference", "1"), attr("username", channel.ice.ufrag), attr("protocol", "udp"),
                         attr("generation", "0"), attr("type", "local")))
        return self.jingle(member, stanza.get("to", ""), "transport-info",
                           self.content(member, "<transport xmlns='%s'>%s</transport>" % (NS_P2P, candidates), content))

    def description_info(self, member, gone=None):
        """The update of the streams `member` receives: all the others' (those
        it knows stay as they are), or the streams of `gone`, which left.
        Streams alone: no codecs, so the member's channel stays as it is."""
        members = [gone] if gone is not None else self.others(member)
        body = self.content(member, "<description xmlns='%s' media='audio'>%s</description>"
                            % (NS_RTP, self.streams(members, gone=gone is not None)))
        if member.video is not None:
            body += self.content(member, "<description xmlns='%s' media='video'>%s</description>"
                                 % (NS_RTP, self.streams(members, gone=gone is not None, video=True)), member.video)
        return self.jingle(member, member.room.jid, "description-info", body)

    def candidates(self, member, jingle):
        for content in jingle.findall("{%s}content" % NS_JINGLE):
            video = member.video is not None and content.get("name") == member.video["name"]
            self.content_candidates(member, content, member.video if video else member.audio)
        self.send_checks(member)

    @staticmethod
    def content_candidates(member, element, content):
        for candidate in element.iter("{%s}candidate" % NS_P2P):
            channel = content["channels"].get(MediaEndpoint.channel_name(member, candidate.get("name", ""), content))
            if channel is None or candidate.get("protocol", "udp") != "udp":
                continue
            try:
                addr = (candidate.get("address", ""), int(candidate.get("port", "")))
                socket.inet_aton(addr[0])
            except (ValueError, OSError):
                continue
            channel.ice.add_candidate(addr, candidate.get("username", ""))

    def others(self, member):
        return [m for m in self.members.values() if m.room is member.room and m is not member]

    def owner(self, room, ssrc):
        """The member of `room` that an SSRC belongs to, or None."""
        return next((m for m in self.members.values()
                     if m.room is room and (ssrc in m.ssrcs or ssrc in m.rtcp_ssrcs)), None)

    def drop(self, member, notify=True):
        """Ends a member's session: its sockets close and the others hear."""
        if self.members.pop(member.sid, None) is None:
            return
        for channel in member.all_channels():
            channel.close()
        if notify:
            for other in self.others(member):
                self.component.send(self.description_info(other, gone=member))
        for listener in self.listeners:
            listener("leave", member)

    def left_room(self, room, jid):
        """A member left the room: its sessions end without a word to it."""
        for member in [m for m in self.members.values() if m.room is room and m.jid == jid]:
            self.drop(member)

    def close(self):
        for member in list(self.members.values()):
            self.drop(member, notify=False)
        if self._checker is not None:
            self._checker.cancel()

    # -- checks -----------------------------------------------------------------

    def start_checks(self):
        if self._checker is None or self._checker.done():
            self._checker = self.loop.create_task(self._check_forever())

    async def _check_forever(self):
        while self.members:
            for member in list(self.members.values()):
                self.send_checks(member)
            await asyncio.sleep(CHECK_INTERVAL)

    @staticmethod
    def send_checks(member):
        for channel in member.all_channels():
            for addr, request in channel.ice.checks():
                channel.send(request, addr)

    # -- media ------------------------------------------------------------------

    def datagram(self, member, channel, data, addr):
        message = room_ice.parse(data)
        if message is not None:
            reply = channel.ice.handle(message, addr)
            if reply is not None:
                channel.send(reply, addr)
            return
        if addr not in channel.ice.checked_by_member and addr not in channel.ice.answered:
            # Media only from where the member proved itself.
            member.counts["unchecked"] += 1
            return
        if not member.budgets.input.take(self.loop.time()):
            # A flood is dropped here, before it costs its keys' work.
            member.counts["droppedFlood"] += 1
            return
        content = channel.content
        member.tee.append(data)
        member.tee_by_media[content["media"]].append(data)
        if member.tee_to is not None and member.tee_media in (None, content["media"]):
            channel.send(data, member.tee_to)
        plain, repeated = content["leg"].open_repeat(data)
        if plain is None:
            member.counts["authFailed"] += 1
            return
        if room_srtp.is_rtcp(plain):
            member.counts["rtcpIn"] += 1
            if content is member.video:
                self.video_rtcp(member, plain)
            else:
                self.rtcp(member, channel, plain, addr)
            return
        member.counts["rtpIn"] += 1
        self.relay(member, plain, content, repeated)

    def relay(self, member, plain, content=None, repeated=False):
        content = content or member.audio
        video = content is member.video
        if len(plain) < 12:
            return
        ssrc = room_srtp.ssrc_of(plain)
        seq = struct.unpack("!H", plain[2:4])[0]
        if ssrc not in member.ssrcs or video != (ssrc in member.video_ssrcs):
            owner = self.owner(member.room, ssrc)
            if owner is not None:
                # One SSRC is one member's, of one content: nobody is heard as another.
                member.counts["foreignSsrc"] += 1
                return
            if len(member.ssrcs) - member.announced >= UNANNOUNCED_SSRC_LIMIT:
                member.counts["ssrcRefused"] += 1
                return
            # A stream the offer did not list: the others learn of it now.
            member.ssrcs.append(ssrc)
            kind = "video" if video else "audio"
            if video:
                member.video_ssrcs.add(ssrc)
            (member.video_streams if video else member.streams).append(
                ET.fromstring("<stream xmlns='%s' nick=%s name=%s><ssrc>%d</ssrc></stream>"
                              % (NS_KAVORA_JINGLE, quoteattr(member.nick), quoteattr("%s-%d" % (kind, ssrc)), ssrc)))
            for other in self.others(member):
                self.component.send(self.description_info(other))
        asked = None
        if repeated:
            # A packet seen before goes again only to those who asked for it
            # by a NACK: anything else is a replay.
            asked = self.requests.take(ssrc, seq, self.loop.time())
            if not asked:
                member.counts["repeatsDropped"] += 1
                return
        layer = self.count_packet(member, ssrc, plain, content, repeated) if video else 0
        if not member.up.passes(self.rng):
            # Lost on the way up: the endpoint's reports count it as lost.
            member.counts["droppedUp"] += 1
            return
        if not member.up.passes_layer(layer):
            member.counts["droppedLayerUp"] += 1
            return
        now = self.loop.time()
        queued = member.up.wait(len(plain), now)
        if queued is None:
            member.counts["droppedQueueUp"] += 1
            return
        stream = member.received.get(ssrc)
        if stream is None:
            stream = member.received[ssrc] = ReceivedStream(seq)
        stream.update(seq)
        up_delay = member.up.delay(self.rng) + queued
        for other in self.others(member):
            target_content = other.video if video else other.audio
            if target_content is None or (asked is not None and other.sid not in asked):
                continue
            target = other.media_channel(target_content)
            addr = target.ice.media_address() if target else None
            if addr is None:
                other.counts["notYetWritable"] += 1
                continue
            if not other.down.passes(self.rng):
                other.counts["droppedDown"] += 1
                continue
            if not other.down.passes_layer(layer):
                other.counts["droppedLayerDown"] += 1
                continue
            waited = other.down.wait(len(plain), now + up_delay)
            if waited is None:
                other.counts["droppedQueueDown"] += 1
                continue
            sealed = target_content["leg"].seal(plain)
            if sealed is None:
                other.counts["sealFailed"] += 1
                continue
            delay = up_delay + waited + other.down.delay(self.rng)
            if delay > 0:
                self.loop.call_later(delay, self.deliver, other, target, sealed, addr)
            else:
                self.deliver(other, target, sealed, addr)

    def deliver(self, member, channel, sealed, addr):
        """Sends a relayed packet, counted when it goes: one held back for a
        member that has left since goes nowhere."""
        if self.members.get(member.sid) is not member:
            member.counts["droppedGone"] += 1
            return
        member.counts["rtpOut"] += 1
        channel.send(sealed, addr)

    def rtcp(self, member, channel, plain, addr):
        """Takes the member's sender reports and answers each compound packet
        with a receiver report of the endpoint's own."""
        at = 0
        while at + 8 <= len(plain):
            kind = plain[at + 1]
            length = (struct.unpack("!H", plain[at + 2:at + 4])[0] + 1) * 4
            if kind == 200 and at + 20 <= len(plain):
                ssrc = struct.unpack("!I", plain[at + 4:at + 8])[0]
                stream = member.received.get(ssrc)
                if stream is not None:
                    stream.last_sr = struct.unpack("!I", plain[at + 10:at + 14])[0]
                    stream.last_sr_at = time.monotonic()
            at += length
        blocks = [s.report_block(ssrc) for ssrc, s in list(member.received.items())[:31]]
        report = struct.pack("!BBHI", 0x80 | len(blocks), 201, 1 + 6 * len(blocks), self.ssrc) + b"".join(blocks)
        sealed = member.leg.seal(report)
        if sealed is not None:
            member.counts["rtcpOut"] += 1
            channel.send(sealed, addr)

    # -- control ----------------------------------------------------------------

    def find(self, ref):
        return [m for m in self.members.values() if ref in ("*", m.sid, m.jid, m.nick)]

    def set_knobs(self, body):
        members = self.find(str(body.get("member", "*")))
        direction = body.get("direction", "both")
        if direction not in ("up", "down", "both"):
            raise ValueError("direction must be up, down or both")
        for member in members:
            for knobs in ([member.up] if direction == "up" else [member.down] if direction == "down"
                          else [member.up, member.down]):
                knobs.update(body)
        return [m.sid for m in members]

    def state(self):
        return {"ssrc": self.ssrc, "members": [m.describe() for m in self.members.values()],
                "refusals": self.refusals}
