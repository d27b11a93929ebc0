"""The call room's media endpoint, its checks and its relay, with members
played by this test on loopback sockets (no XMPP server: the component's
stanzas are collected)."""

import asyncio
import base64
import os
import socket
import struct
import sys
import unittest

import support
from room_members import CONTROL_TOKEN, J, KJ, ROOM, RTP, SUITE, Collected, FakeMember, rtp, settle, until

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import pylibsrtp  # noqa: E402
import room_component  # noqa: E402
import room_ice  # noqa: E402
import room_media  # noqa: E402
import room_srtp  # noqa: E402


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
