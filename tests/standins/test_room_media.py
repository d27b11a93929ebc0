"""The call room's media endpoint, its checks and its relay, with members
played by this test on loopback sockets (no XMPP server: the component's
stanzas are collected), and the room's ringing, call API steps and notices."""

import asyncio
import base64
import os
import socket
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import support

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import pylibsrtp  # noqa: E402
import room_component  # noqa: E402
import room_ice  # noqa: E402
import room_media  # noqa: E402
import room_srtp  # noqa: E402

DOMAIN = "rooms.rellix.test"
ROOM = "call-1@" + DOMAIN
J = "{urn:xmpp:jingle:1}"
RTP = "{urn:xmpp:jingle:apps:rtp:1}"
P2P = "{http://www.kavora.com/transport/p2p}"
KJ = "{kavora:jingle}"
SUITE = "AES_CM_128_HMAC_SHA1_80"
CONTROL_TOKEN = "control-token-of-the-test"


def parse(text):
    for kind in ("iq", "presence", "message"):
        if text.startswith("<" + kind):
            return ET.fromstring(text.replace("<" + kind, "<%s xmlns='jabber:component:accept'" % kind, 1))
    raise ValueError(text)


class Collected(room_component.RoomComponent):
    def __init__(self):
        super().__init__(DOMAIN, "secret")
        self.out = []
        self.sockets = []  # the fake members', closed by the test
        self.use_media_endpoint(room_media.MediaEndpoint(self, seed=1))

    def send(self, text):
        self.out.append(ET.fromstring(text))

    def feed(self, text):
        self.out.clear()
        self.handle(parse(text))
        return list(self.out)


def srtp(key, outbound):
    kind = pylibsrtp.Policy.SSRC_ANY_OUTBOUND if outbound else pylibsrtp.Policy.SSRC_ANY_INBOUND
    return pylibsrtp.Session(pylibsrtp.Policy(key=key, ssrc_type=kind,
                                              srtp_profile=pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80))


def rtp(ssrc, seq, payload=b"\x01\x02\x03\x04" * 10):
    return struct.pack("!BBHII", 0x80, 111, seq, seq * 960, ssrc) + payload


class FakeMember:
    """A member's client: its socket, its key, its session with the room."""

    def __init__(self, component, nick, ssrc, crypto=True, codec="opus", extra="", mux=True):
        self.c = component
        self.nick = nick
        self.jid = "%s@rellix.test/r" % nick
        self.ssrc = ssrc
        self.sid = "sid-" + nick
        self.key = os.urandom(30)
        self.ufrag = room_ice.new_ufrag()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        component.sockets.append(self.sock)
        self.crypto = crypto
        self.codec = codec
        self.extra = extra  # contents offered after the audio one
        self.mux = mux
        self.sent = srtp(self.key, True)
        self.updates = []

    def join(self):
        return self.c.feed("<presence from='%s' to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>"
                           % (self.jid, ROOM, self.nick))

    def jingle(self, action, body, iq_id="1"):
        return self.c.feed("<iq type='set' id='%s' from='%s' to='%s'><jingle xmlns='urn:xmpp:jingle:1' action='%s' "
                           "sid='%s'>%s</jingle></iq>" % (iq_id, self.jid, ROOM, action, self.sid, body))

    def initiate(self):
        crypto = ("<encryption><crypto tag='1' crypto-suite='%s' key-params='inline:%s'/></encryption>"
                  % (SUITE, base64.b64encode(self.key).decode())) if self.crypto else ""
        body = ("<content name='audio' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
                "media='audio'><payload-type id='111' name='%s' clockrate='48000' channels='2'/>"
                "<payload-type id='0' name='PCMU' clockrate='8000'/>%s%s"
                "<streams xmlns='kavora:jingle'><stream name='audio-%s' cname='c-%s'><ssrc>%d</ssrc></stream>"
                "</streams></description><transport xmlns='http://www.kavora.com/transport/p2p'/></content>%s"
                % (self.codec, crypto, "<rtcp-mux/>" if self.mux else "", self.nick, self.nick, self.ssrc, self.extra))
        out = self.jingle("session-initiate", body)
        self.reply = out[0]
        if self.reply.get("type") != "result":
            return out
        accept = next(s for s in out if s.find(J + "jingle") is not None and
                      s.find(J + "jingle").get("action") == "session-accept")
        infos = [s for s in out if s.find(J + "jingle") is not None and
                 s.find(J + "jingle").get("action") == "transport-info"]
        self.accept = accept.find(J + "jingle")
        crypto = self.accept.find(".//" + RTP + "crypto")
        self.answered = base64.b64decode(crypto.get("key-params").split(":", 1)[1])
        self.received = srtp(self.answered, False)
        self.room_candidates = {c.get("name"): c for info in infos for c in info.iter(P2P + "candidate")}
        port = self.sock.getsockname()[1]
        self.jingle("transport-info", "<content name='audio' creator='initiator'><transport "
                    "xmlns='http://www.kavora.com/transport/p2p'><candidate name='rtp' address='127.0.0.1' "
                    "port='%d' preference='1' username='%s' protocol='udp' generation='0'/></transport></content>"
                    % (port, self.ufrag), iq_id="2")
        return out

    def room_address(self, name="rtp"):
        c = self.room_candidates[name]
        return c.get("address"), int(c.get("port"))

    def check(self, username=None):
        self.sock.sendto(room_ice.binding_request(username or (self.room_candidates["rtp"].get("username") +
                                                              self.ufrag)), self.room_address())

    def send(self, packet):
        self.sock.sendto(packet, self.room_address())

    def drain(self):
        got = []
        while True:
            try:
                got.append(self.sock.recv(65536))
            except BlockingIOError:
                return got


async def settle(seconds=0.1):
    await asyncio.sleep(seconds)


class MediaEndpointTest(unittest.TestCase):
    def run_async(self, coro):
        asyncio.run(coro)

    def setUp(self):
        self.c = Collected()
        self.addCleanup(lambda: [s.close() for s in self.c.sockets])

    def test_two_members_relay_under_their_own_keys_with_the_senders_ssrc(self):
        async def scenario():
            c = self.c
            a, b = FakeMember(c, "alice", 1111), FakeMember(c, "bob", 2222)
            a.join()
            out = a.initiate()
            self.assertEqual(a.reply.get("type"), "result")
            description = a.accept.find(".//" + RTP + "description")
            payloads = description.findall(RTP + "payload-type")
            self.assertEqual([(p.get("id"), p.get("name"), p.get("clockrate"), p.get("channels")) for p in payloads],
                             [("111", "opus", "48000", "2")])
            crypto = description.find(".//" + RTP + "crypto")
            self.assertEqual((crypto.get("tag"), crypto.get("crypto-suite")), ("1", SUITE))
            self.assertNotEqual(a.answered, a.key)
            self.assertIsNotNone(description.find(RTP + "rtcp-mux"))
            self.assertEqual(list(description.find(KJ + "streams")), [], "no one else is there yet")
            self.assertEqual(len(out), 3, "result, accept, one candidate (RTCP is muxed)")

            b.join()
            out = b.initiate()
            # Bob's answer lists Alice's stream; Alice hears of Bob.
            streams = b.accept.find(".//" + KJ + "streams")
            self.assertEqual([(s.get("nick"), s.findtext(KJ + "ssrc")) for s in streams], [("alice", "1111")])
            update = [s for s in out if s.get("to") == a.jid and s.find(J + "jingle") is not None]
            self.assertEqual(update[0].find(J + "jingle").get("action"), "description-info")
            self.assertEqual([s.findtext(KJ + "ssrc") for s in update[0].iter(KJ + "stream")], ["2222"])

            for m in (a, b):
                m.check()
            await settle()
            for m in (a, b):
                answers = [room_ice.parse(p) for p in m.drain()]
                kinds = sorted(x[0] for x in answers if x)
                # Its check answered, and the endpoint's own check of it.
                self.assertIn(room_ice.BINDING_RESPONSE, kinds)
                self.assertIn(room_ice.BINDING_REQUEST, kinds)
                response = next(x for x in answers if x and x[0] == room_ice.BINDING_RESPONSE)
                self.assertEqual(response[2][room_ice.ATTR_MAPPED_ADDRESS],
                                 room_ice.mapped_address(m.sock.getsockname()))

            for seq in range(1, 6):
                a.send(a.sent.protect(rtp(1111, seq)))
            await settle()
            relayed = [p for p in b.drain() if room_ice.parse(p) is None]
            self.assertEqual(len(relayed), 5)
            for seq, packet in enumerate(relayed, 1):
                try:
                    plain = b.received.unprotect(packet)
                except pylibsrtp.Error:
                    plain = None
                self.assertEqual(plain, rtp(1111, seq), "the sender's header and payload, under Bob's key")
            self.assertEqual([p for p in a.drain() if room_ice.parse(p) is None], [], "no echo to the sender")

            # A forged packet is counted and goes nowhere.
            forged = bytearray(a.sent.protect(rtp(1111, 6)))
            forged[-1] ^= 1
            a.send(bytes(forged))
            await settle()
            self.assertEqual([p for p in b.drain() if room_ice.parse(p) is None], [])
            state = {m["nick"]: m for m in c.media.state()["members"]}
            self.assertEqual(state["alice"]["authFailures"], 1)
            self.assertEqual(state["alice"]["counts"]["rtpIn"], 5)
            self.assertEqual(state["bob"]["counts"]["rtpOut"], 5)
            self.assertEqual(state["alice"]["offeredKey"], base64.b64encode(a.key).decode())
            self.assertEqual(state["bob"]["answeredKey"], base64.b64encode(b.answered).decode())
            self.assertEqual(len(c.media.find("alice")[0].tee), 6, "the raw tee keeps what came, forged or not")

            # A sender report gets the endpoint's receiver report about it.
            sr = struct.pack("!BBHIIIIII", 0x80, 200, 6, 1111, 0x11112222, 0x33334444, 0, 5, 200)
            a.send(a.sent.protect_rtcp(sr))
            await settle()
            reports = [a.received.unprotect_rtcp(p) for p in a.drain() if room_ice.parse(p) is None]
            self.assertEqual(len(reports), 1)
            rr = reports[0]
            self.assertEqual((rr[0] & 0x1F, rr[1]), (1, 201))
            self.assertEqual(struct.unpack("!I", rr[4:8])[0], c.media.ssrc)
            ssrc, lost, highest, _, lsr = struct.unpack("!IIIII", rr[8:28])
            self.assertEqual((ssrc, lost & 0xFFFFFF, highest, lsr), (1111, 0, 5, 0x22223333))

            # Bob leaves: Alice's update names his stream without its SSRC.
            out = b.jingle("session-terminate", "<reason><success/></reason>", iq_id="9")
            self.assertEqual(out[0].get("type"), "result")
            update = [s for s in out if s.get("to") == a.jid]
            gone = list(update[0].iter(KJ + "stream"))
            self.assertEqual([(s.get("nick"), s.get("name"), s.find(KJ + "ssrc")) for s in gone],
                             [("bob", "audio-bob", None)])
            self.assertIsNone(update[0].find(".//" + RTP + "payload-type"), "a stream update carries no codecs")
            c.media.close()
        self.run_async(scenario())

    def test_media_from_an_unchecked_address_and_strangers_checks_are_refused(self):
        async def scenario():
            c = self.c
            a, b = FakeMember(c, "alice", 1111), FakeMember(c, "bob", 2222)
            for m in (a, b):
                m.join()
                m.initiate()
            b.check()
            a.send(a.sent.protect(rtp(1111, 1)))  # before any check of Alice's
            a.check(username="wrongwrongwrong0" + a.ufrag)
            await settle()
            errors = [room_ice.parse(p) for p in a.drain()]
            self.assertIn(room_ice.BINDING_ERROR_RESPONSE, [x[0] for x in errors if x])
            self.assertEqual([p for p in b.drain() if room_ice.parse(p) is None], [])
            state = {m["nick"]: m for m in c.media.state()["members"]}
            self.assertEqual(state["alice"]["counts"].get("unchecked"), 1)
            self.assertEqual(state["alice"]["counts"].get("rtpIn", 0), 0)
            # Another member cannot speak in Alice's session.
            out = c.feed("<iq type='set' id='x' from='%s' to='%s'><jingle xmlns='urn:xmpp:jingle:1' "
                         "action='session-terminate' sid='%s'/></iq>" % (b.jid, ROOM, a.sid))
            self.assertEqual(out[0].get("type"), "error")
            self.assertEqual(len(c.media.members), 2)
            c.media.close()
        self.run_async(scenario())

    def test_offers_the_endpoint_cannot_take_are_refused(self):
        async def scenario():
            c = self.c
            second_audio = ("<content name='audio2' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
                            "media='audio'><payload-type id='111' name='opus' clockrate='48000' channels='2'/>"
                            "<encryption><crypto tag='1' crypto-suite='%s' key-params='inline:%s'/></encryption>"
                            "</description><transport xmlns='http://www.kavora.com/transport/p2p'/></content>"
                            % (SUITE, base64.b64encode(os.urandom(30)).decode()))
            cases = [("no crypto", FakeMember(c, "carol", 3, crypto=False), True, "not-acceptable"),
                     ("two voices", FakeMember(c, "frank", 6, extra=second_audio), True, "feature-not-implemented"),
                     ("no opus", FakeMember(c, "dave", 4, codec="speex"), True, "not-acceptable"),
                     ("not in the room", FakeMember(c, "erin", 5), False, "forbidden")]
            for name, member, joins, condition in cases:
                with self.subTest(name):
                    if joins:
                        member.join()
                    out = member.initiate()
                    self.assertEqual(out[0].get("type"), "error")
                    self.assertIsNotNone(out[0].find(".//{urn:ietf:params:xml:ns:xmpp-stanzas}" + condition))
                    self.assertEqual(len(out), 1, "no accept follows")
            self.assertEqual(c.media.members, {})
            self.assertEqual(len(c.media.refusals), 4)
            self.assertIn("crypto", c.media.refusals[0]["reason"])
        self.run_async(scenario())

    def test_a_video_content_is_answered_without_codecs_beside_the_relayed_audio(self):
        async def scenario():
            video = ("<content name='video' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
                     "media='video'><payload-type id='100' name='VP8'/><encryption><crypto tag='1' "
                     "crypto-suite='AES_CM_128_HMAC_SHA1_80' key-params='inline:%s'/></encryption><rtcp-mux/>"
                     "</description><transport xmlns='http://www.kavora.com/transport/p2p'/></content>"
                     % base64.b64encode(os.urandom(30)).decode())
            a = FakeMember(self.c, "alice", 1111, extra=video)
            a.join()
            out = a.initiate()
            self.assertEqual(a.reply.get("type"), "result")
            contents = {x.get("name"): x for x in a.accept.findall(J + "content")}
            self.assertEqual(sorted(contents), ["audio", "video"])
            described = contents["video"].find(RTP + "description")
            self.assertEqual(described.get("media"), "video")
            self.assertEqual(described.findall(RTP + "payload-type"), [])
            self.assertEqual(described.find(".//" + RTP + "crypto").get("tag"), "1")
            self.assertEqual(len([x for x in out if x.find(J + "jingle") is not None and
                                  x.find(J + "jingle").get("action") == "transport-info"]), 1, "audio alone is relayed")
            self.c.media.close()
        self.run_async(scenario())

    def test_without_rtcp_mux_both_components_answer_and_views_are_recorded(self):
        async def scenario():
            a = FakeMember(self.c, "alice", 1111, mux=False)
            a.join()
            a.initiate()
            self.assertEqual(sorted(a.room_candidates), ["rtcp", "rtp"])
            self.assertIsNone(a.accept.find(".//" + RTP + "rtcp-mux"), "no mux answered that was not offered")
            rtcp_ufrag = a.room_candidates["rtcp"].get("username")
            self.assertNotEqual(rtcp_ufrag, a.room_candidates["rtp"].get("username"))
            a.sock.sendto(room_ice.binding_request(rtcp_ufrag + a.ufrag), a.room_address("rtcp"))
            await settle()
            answers = [room_ice.parse(p) for p in a.drain()]
            self.assertIn(room_ice.BINDING_RESPONSE, [x[0] for x in answers if x])
            out = a.jingle("session-info", "<view xmlns='kavora:jingle' type='static' ssrc='2222'>"
                           "<params width='320' height='240' framerate='15'/></view>", iq_id="v")
            self.assertEqual(out[0].get("type"), "result")
            views = self.c.media.state()["members"][0]["views"]
            self.assertEqual(len(views), 1)
            self.assertIn("ssrc=\"2222\"", views[0])
            self.c.media.close()
        self.run_async(scenario())

    def test_knobs_drop_and_delay_per_direction(self):
        async def scenario():
            c = self.c
            a, b = FakeMember(c, "alice", 1111), FakeMember(c, "bob", 2222)
            for m in (a, b):
                m.join()
                m.initiate()
                m.check()
            await settle()
            for m in (a, b):
                m.drain()
            self.assertEqual(c.media.set_knobs({"member": "bob", "direction": "down", "loss": 1}), [b.sid])
            a.send(a.sent.protect(rtp(1111, 1)))
            await settle()
            self.assertEqual([p for p in b.drain() if room_ice.parse(p) is None], [])
            self.assertEqual(c.media.find("bob")[0].counts["droppedDown"], 1)
            c.media.set_knobs({"member": "bob", "direction": "down", "loss": 0, "delayMs": 300})
            a.send(a.sent.protect(rtp(1111, 2)))
            await settle(0.15)
            self.assertEqual([p for p in b.drain() if room_ice.parse(p) is None], [], "still on its way")
            await settle(0.3)
            self.assertEqual(len([p for p in b.drain() if room_ice.parse(p) is None]), 1)
            with self.assertRaises(ValueError):
                c.media.set_knobs({"member": "*", "loss": 2})
            c.media.close()
        self.run_async(scenario())


async def until(condition, what, timeout=30.0):
    """Waits for what the endpoint reports, polling; fails after `timeout`."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while not condition():
        if loop.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        await asyncio.sleep(0.005)


class Inbox:
    """What one fake member has received, media and checks apart."""

    def __init__(self, member):
        self.member = member
        self.media = []
        self.checks = []

    def poll(self):
        for packet in self.member.drain():
            parsed = room_ice.parse(packet)
            (self.checks if parsed else self.media).append(parsed or packet)
        return self


class HostileMemberTest(unittest.TestCase):
    """Members that lie: under another's SSRC, with forged answers and
    streams, and the endpoint's own reports and counters while they do."""

    def setUp(self):
        self.c = Collected()
        self.addCleanup(lambda: [s.close() for s in self.c.sockets])

    async def members(self, *names):
        out = []
        for i, name in enumerate(names, 1):
            m = FakeMember(self.c, name, 1111 * i)
            m.join()
            m.initiate()
            m.check()
            out.append(m)
        for m in out:
            channel = self.c.media.find(m.nick)[0].media_channel()
            await until(lambda: channel.ice.media_address() is not None, m.nick + "'s check")
        return out

    def endpoint_member(self, member):
        return self.c.media.find(member.nick)[0]

    async def relayed(self, inbox, count):
        await until(lambda: len(inbox.poll().media) >= count, "%d packets relayed to %s" % (count, inbox.member.nick))
        return [inbox.member.received.unprotect(p) for p in inbox.media]

    def test_a_tee_goes_to_a_loopback_address_and_a_port_in_range(self):
        cases = [("127.0.0.1:5000", ("127.0.0.1", 5000)), ("127.1.2.3:65535", ("127.1.2.3", 65535)),
                 ("127.attacker.example:5000", None), ("127.0.0.1:99999", None), ("127.0.0.1:0", None),
                 ("127.0.0.1:", None), ("localhost:5000", None), ("10.0.0.1:5000", None), ("[::1]:5000", None),
                 ("::1:5000", None), ("127.0.0.1:-1", None)]
        for to, target in cases:
            with self.subTest(to):
                if target is None:
                    with self.assertRaises(ValueError):
                        room_media.tee_target(to)
                else:
                    self.assertEqual(room_media.tee_target(to), target)

        async def through_the_control_endpoint():
            from aiohttp.test_utils import TestClient, TestServer
            a = FakeMember(self.c, "alice", 1111)
            a.join()
            a.initiate()
            client = TestClient(TestServer(room_component.control_app(self.c, CONTROL_TOKEN), host="127.0.0.1"),
                                headers={"Authorization": "Bearer " + CONTROL_TOKEN})
            await client.start_server()
            try:
                for to in ("127.attacker.example:5000", "127.0.0.1:99999"):
                    answer = await client.post("/media/tee", json={"member": "*", "to": to})
                    self.assertEqual(answer.status, 400, to)
                    self.assertIsNone(self.endpoint_member(a).tee_to)
                answer = await client.post("/media/tee", json={"member": "*", "to": "127.0.0.1:5000"})
                self.assertEqual(answer.status, 200)
                self.assertEqual(self.endpoint_member(a).tee_to, ("127.0.0.1", 5000))
            finally:
                await client.close()
                self.c.media.close()
        asyncio.run(through_the_control_endpoint())

    def test_one_ssrc_belongs_to_one_member(self):
        async def scenario():
            a, b, _ = await self.members("alice", "bob", "carol")
            inbox = Inbox(a).poll()
            # Bob under Alice's SSRC is heard by nobody; under his own he is.
            b.send(b.sent.protect(rtp(a.ssrc, 1)))
            b.send(b.sent.protect(rtp(b.ssrc, 1)))
            plain = await self.relayed(inbox, 1)
            self.assertEqual([room_srtp.ssrc_of(p) for p in plain], [b.ssrc])
            self.assertEqual(self.endpoint_member(b).counts["foreignSsrc"], 1)
            # A session announcing another member's SSRC does not get it.
            d = FakeMember(self.c, "dave", a.ssrc)
            d.join()
            out = d.initiate()
            self.assertEqual(self.endpoint_member(d).ssrcs, [])
            told = [s.findtext(KJ + "ssrc") for x in out if x.get("to") == a.jid for s in x.iter(KJ + "stream")]
            self.assertNotIn(str(a.ssrc), told)
            self.c.media.close()
        asyncio.run(scenario())

    def test_unannounced_ssrcs_are_bound_first_come_up_to_a_cap(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            self.c.out.clear()
            forged = 300
            alice = self.endpoint_member(a)
            for i in range(forged):
                a.send(a.sent.protect(rtp(50000 + i, 1)))
                if i % 20 == 19:
                    # In rounds, so that no socket buffer overflows.
                    await until(lambda: alice.counts["rtpIn"] == i + 1, "Alice's packets")
            limit = room_media.UNANNOUNCED_SSRC_LIMIT
            self.assertEqual(alice.ssrcs, [a.ssrc] + [50000 + i for i in range(limit)])
            self.assertEqual(alice.counts["ssrcRefused"], forged - limit)
            updates = [x for x in self.c.out if x.get("to") == b.jid]
            self.assertEqual(len(updates), limit, "one stream list per SSRC bound, none per refused one")
            plain = await self.relayed(Inbox(b), limit)
            self.assertEqual(sorted(room_srtp.ssrc_of(p) for p in plain), [50000 + i for i in range(limit)])
            self.c.media.close()
        asyncio.run(scenario())

    def test_only_answers_to_the_endpoints_own_checks_move_a_members_media(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            bob = self.endpoint_member(b).media_channel()
            home = b.sock.getsockname()
            # An answer nobody asked for, with Bob's fragments, from elsewhere.
            attacker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            attacker.bind(("127.0.0.1", 0))
            attacker.setblocking(False)
            self.c.sockets.append(attacker)
            forged = room_ice.binding_response(os.urandom(16), (b.ufrag + bob.ice.ufrag).encode("ascii"),
                                               attacker.getsockname())
            attacker.sendto(forged, b.room_address())
            await until(lambda: bob.ice.unsolicited == 1, "the forged answer")
            self.assertEqual(bob.ice.media_address(), home)
            # Bob's true answer to the endpoint's check does count.
            inbox = Inbox(b)
            await until(lambda: inbox.poll().checks, "the endpoint's check of Bob")
            kind, transaction, attrs = inbox.checks[0]
            self.assertEqual(kind, room_ice.BINDING_REQUEST)
            b.sock.sendto(room_ice.binding_response(transaction, attrs[room_ice.ATTR_USERNAME], home),
                          b.room_address())
            await until(lambda: home in bob.ice.answered, "Bob's answer")
            a.send(a.sent.protect(rtp(a.ssrc, 1)))
            self.assertEqual(len(await self.relayed(inbox, 1)), 1)
            with self.assertRaises(BlockingIOError):
                attacker.recv(65536)
            self.c.media.close()
        asyncio.run(scenario())

    def test_knobs_refuse_values_out_of_range_and_keep_the_old_ones(self):
        member = room_media.Knobs()
        member.update({"loss": 0.25, "delayMs": 40})
        for body in ({"loss": float("nan")}, {"loss": "NaN"}, {"delayMs": "nan"}, {"jitterMs": "inf"},
                     {"reorder": float("-inf")}, {"loss": 2}, {"delayMs": -1}, {"delayMs": 10, "loss": "nan"}):
            with self.subTest(body):
                with self.assertRaises(ValueError):
                    member.update(body)
                self.assertEqual(member.values, {"loss": 0.25, "delayMs": 40.0, "jitterMs": 0.0, "reorder": 0.0})

    def test_the_endpoints_reports_count_what_it_drops_on_the_way_up_as_lost(self):
        async def scenario():
            a, _ = await self.members("alice", "bob")
            alice = self.endpoint_member(a)
            for seq in range(1, 6):
                a.send(a.sent.protect(rtp(a.ssrc, seq)))
            await until(lambda: alice.counts["rtpIn"] == 5, "the first packets")
            self.c.media.set_knobs({"member": "alice", "direction": "up", "loss": 1})
            for seq in range(6, 10):
                a.send(a.sent.protect(rtp(a.ssrc, seq)))
            await until(lambda: alice.counts["droppedUp"] == 4, "the dropped packets")
            self.c.media.set_knobs({"member": "alice", "direction": "up", "loss": 0})
            a.send(a.sent.protect(rtp(a.ssrc, 10)))
            sr = struct.pack("!BBHIIIIII", 0x80, 200, 6, a.ssrc, 0x11112222, 0x33334444, 0, 10, 400)
            a.send(a.sent.protect_rtcp(sr))
            inbox = Inbox(a)
            await until(lambda: inbox.poll().media, "the endpoint's report")
            rr = a.received.unprotect_rtcp(inbox.media[0])
            ssrc, lost, highest = struct.unpack("!III", rr[8:20])
            self.assertEqual(ssrc, a.ssrc)
            self.assertEqual(lost & 0xFFFFFF, 4)
            self.assertEqual(lost >> 24, 4 * 256 // 10, "four of ten lost since the start")
            self.assertEqual(highest, 10)
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_held_back_packet_for_a_member_that_left_is_not_counted_as_relayed(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            bob = self.endpoint_member(b)
            self.c.media.set_knobs({"member": "bob", "direction": "down", "delayMs": 100})
            a.send(a.sent.protect(rtp(a.ssrc, 1)))
            await until(lambda: self.endpoint_member(a).counts["rtpIn"] == 1, "Alice's packet")
            b.jingle("session-terminate", "<reason><success/></reason>", iq_id="9")
            await until(lambda: bob.counts["droppedGone"] == 1, "the held-back packet's turn")
            self.assertEqual(bob.counts["rtpOut"], 0)
            self.c.media.close()
        asyncio.run(scenario())


class RingingAndNoticesTest(unittest.TestCase):
    def setUp(self):
        self.c = Collected()
        self.addCleanup(lambda: [s.close() for s in self.c.sockets])

    def invite(self, notification):
        return self.c.feed("<iq type='set' id='i' from='alice@rellix.test/r' to='%s'><invite xmlns='kavora:muc#tavlo'>"
                           "<invite-type>TAVLO</invite-type><notification-type>%s</notification-type>"
                           "<invitee kavora-user-id='1002'/></invite></iq>" % (ROOM, notification))

    def test_a_ring_or_ding_becomes_the_invitees_payload(self):
        FakeMember(self.c, "alice", 1).join()
        for notification, sound in (("RING", "ring.caf"), ("DING", "default")):
            with self.subTest(notification):
                self.c.rings.clear()
                self.assertEqual(self.invite(notification)[0].get("type"), "result")
                self.assertEqual(len(self.c.rings), 1)
                payload = self.c.rings[0]["payload"]
                self.assertEqual(payload["hid"], "call-1")
                account, inviter, nick = payload["d"].split(":")
                self.assertEqual((account, inviter), ("1002", "alice@rellix.test"))
                self.assertTrue(nick)
                self.assertEqual(payload["aps"]["sound"], sound)

    def test_joins_and_leaves_drive_the_call_and_the_last_leave_ends_it(self):
        a, b = FakeMember(self.c, "alice", 1), FakeMember(self.c, "bob", 2)
        a.join()
        b.join()
        for m in (a, b):
            self.c.feed("<presence type='unavailable' from='%s' to='%s/%s'/>" % (m.jid, ROOM, m.nick))
        self.assertEqual([(x["person"], x["action"]) for x in self.c.calls.actions],
                         [("alice@rellix.test", "join"), ("bob@rellix.test", "join"), ("alice@rellix.test", "leave"),
                          ("bob@rellix.test", "end")])

    def test_a_notice_is_published_on_the_notice_node(self):
        FakeMember(self.c, "alice", 1).join()
        self.c.out.clear()
        item_id = self.c.publish_notice(self.c.room("call-1"), "interrupt", "Recording <on>")
        pushed = self.c.out[0]
        items = pushed.find("{http://jabber.org/protocol/pubsub#event}event/"
                            "{http://jabber.org/protocol/pubsub#event}items")
        self.assertEqual(items.get("node"), "kavora:muc#unsupported")
        item = items[0]
        self.assertEqual(item.get("id"), item_id)
        hint = item[0][0]
        self.assertEqual(hint.tag, "{kavora:pubsub}interrupt-if-unsupported")
        self.assertEqual(hint.text, "Recording <on>")
        self.assertIn(item_id, self.c.room("call-1").nodes["kavora:muc#unsupported"])
        with self.assertRaises(ValueError):
            self.c.publish_notice(self.c.room("call-1"), "shout", "x")


@unittest.skipUnless(support.HAVE_SCHEMA, "the call API needs the message schema")
class CallApiTest(unittest.TestCase):
    """Joins and leaves through the stand-ins' call API: the conversation
    gets the call's events, and the last leave ends the call."""

    @classmethod
    def setUpClass(cls):
        cls.client = support.Running.start()

    @classmethod
    def tearDownClass(cls):
        support.Running.stop()

    def test_the_rooms_joins_and_leaves_reach_the_conversation(self):
        c = self.client
        alice, _ = support.new_account(c, "Alice")
        bob, _ = support.new_account(c, "Bob")
        conv = c.control("POST", "/conversations", {"creator": alice["id"], "participants": [bob["id"]],
                                                    "status": "active"})
        # The call is made (and started by Alice) through the call API; its id names the room.
        tavlo = c.control("POST", "/calls", {"person": alice["id"], "conversation": conv["id"], "action": "join"})
        node = tavlo["id"]
        control = c.url("control") + "/control"

        async def scenario():
            component = Collected()
            component.calls = room_component.CallDriver(control, c.control_token)
            room = "%s@%s" % (node, DOMAIN)
            members = []
            for person in (bob, alice):
                email = c.control("GET", "/people/" + person["id"])["emails"][0]
                members.append((email, "%s/r" % email, email.split("@")[0].replace(".", "-")))
            seen = []

            async def step(text):
                component.feed(text)
                for _ in range(100):
                    await asyncio.sleep(0.05)
                    if len(component.calls.actions) > len(seen):
                        break
                seen.append(component.calls.actions[-1])
                return c.control("GET", "/conversations/" + conv["id"])

            before = len(c.control("GET", "/conversations/" + conv["id"])["events"])
            for email, full, nick in members:
                state = await step("<presence from='%s' to='%s/%s'/>" % (full, room, nick))
                self.assertTrue(state["hasActiveTavlo"])
            email, full, nick = members[0]
            await step("<presence type='unavailable' from='%s' to='%s/%s'/>" % (full, room, nick))
            email, full, nick = members[1]
            state = await step("<presence type='unavailable' from='%s' to='%s/%s'/>" % (full, room, nick))
            self.assertEqual([a["action"] for a in seen], ["join", "join", "leave", "end"])
            self.assertEqual([a["status"] for a in seen], [200] * 4, seen)
            self.assertFalse(state["hasActiveTavlo"], "the room is empty: the call ended")
            self.assertEqual(len(state["events"]) - before, 4)
            await component.calls.close()
        asyncio.run(scenario())

    def test_a_call_made_for_invitees_is_their_conversations_and_its_ring_rings_them(self):
        c = self.client
        alice, token = support.new_account(c, "Alice")
        bob, _ = support.new_account(c, "Bob")
        resolve = support.Running.pb.TAPBTavloResolveRequest()
        resolve.inviteeArray.add().terrelId = bob["id"]
        tavlo_id = c.call_api(token, "tavlos/resolve", resolve).tavloId
        self.assertTrue(tavlo_id)
        # A one-to-one of the two, Bob invited, holds the call; resolving
        # again finds the same call.
        call = c.control("GET", "/calls/" + tavlo_id)
        self.assertTrue(call["conversation"], call)
        conv = c.control("GET", "/conversations/" + call["conversation"])
        self.assertEqual(sorted(conv["members"]), sorted([alice["id"], bob["id"]]))
        self.assertEqual(conv["type"], 1)
        self.assertEqual(c.call_api(token, "tavlos/resolve", resolve).tavloId, tavlo_id)
        details = c.call_api(token, "tavlos/query", support.Running.pb.TAPBTavloQueryRequest(tavloId=tavlo_id))
        self.assertEqual(details.tavlo.conversationId.id_p, conv["id"])
        control = c.url("control") + "/control"

        async def scenario():
            component = Collected()
            component.calls = room_component.CallDriver(control, c.control_token)
            room = "%s@%s" % (tavlo_id, DOMAIN)
            email = c.control("GET", "/people/" + alice["id"])["emails"][0]
            component.feed("<presence from='%s/r' to='%s/alice'/>" % (email, room))
            for _ in range(100):
                if component.calls.actions:
                    break
                await asyncio.sleep(0.05)
            # The conversation form of the invite names no one: the call's
            # own people are rung, its maker left out.
            component.feed("<iq type='set' id='i' from='%s/r' to='%s'><invite xmlns='kavora:muc#tavlo'>"
                           "<invite-type>TAVLO_SYNC</invite-type><notification-type>RING</notification-type>"
                           "<tavlo-invite-conversation/></invite></iq>" % (email, room))
            for _ in range(100):
                if component.calls.rings:
                    break
                await asyncio.sleep(0.05)
            self.assertEqual([r["person"] for r in component.calls.rings], [bob["id"]])
            self.assertEqual(component.calls.rings[0]["payload"]["hid"], tavlo_id)
            await component.calls.close()
        asyncio.run(scenario())


if __name__ == "__main__":
    unittest.main()
