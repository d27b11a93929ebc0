"""The room's media endpoint with video: its answer, the video streams with
their FID groups, RTP and RTX relayed under each receiver's key, RTCP passed
on or routed to the owner of the SSRC it is about, the rate cap, the spatial
layers let through, the per-SSRC counts and a tee of one content. Members are
played by this test on loopback sockets."""

import asyncio
import base64
import os
import socket
import struct
import sys
import unittest

import support

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import pylibsrtp  # noqa: E402
import room_ice  # noqa: E402
import room_srtp  # noqa: E402
import room_video  # noqa: E402
from room_members import CONTROL_TOKEN, J, KJ, P2P, RTP, Collected, FakeMember, srtp, until  # noqa: E402

H264_SVC, RTX_SVC, H264, VP8, RTX_VP8 = 100, 101, 102, 103, 104
HDREXT = "urn:xmpp:jingle:apps:rtp:rtp-hdrext:0"
FB = "urn:xmpp:jingle:apps:rtp:rtcp-fb:0"


def video_rtp(ssrc, seq, payload, pt=H264_SVC, marker=False):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | pt, seq, seq * 9000, ssrc) + payload


def nack(sender, media, seq, bitmask=0):
    return struct.pack("!BBHIIHH", 0x80 | room_video.FMT_NACK, room_video.RTCP_RTPFB, 3, sender, media, seq, bitmask)


def fir(sender, media, seq=1):
    return struct.pack("!BBHIIIBBH", 0x80 | room_video.FMT_FIR, room_video.RTCP_PSFB, 4, sender, 0, media, seq, 0, 0)


def pli(sender, media):
    return struct.pack("!BBHII", 0x80 | room_video.FMT_PLI, room_video.RTCP_PSFB, 2, sender, media)


def sender_report(ssrc):
    return struct.pack("!BBHIIIIII", 0x80, room_video.RTCP_SR, 6, ssrc, 1, 2, 3, 4, 5)


def sdes(ssrc, cname=b"cam"):
    item = bytes([1, len(cname)]) + cname + b"\x00"
    item += b"\x00" * (-(4 + len(item)) % 4)
    return struct.pack("!BBHI", 0x81, room_video.RTCP_SDES, (4 + len(item)) // 4, ssrc) + item


# NAL units: a base-layer slice and an SVC slice of spatial layer 1.
BASE_SLICE = bytes([0x65, 0x88, 0x80]) + b"b" * 40
LAYER1_SLICE = bytes([0x74, 0x80, 0x10, 0x00]) + b"e" * 40


def fragment(unit, first):
    indicator = (unit[0] & 0xE0) | room_video.NAL_FU_A
    header = (0x80 if first else 0) | (unit[0] & 0x1F)
    return bytes([indicator, header]) + (unit[1:] if first else b"c" * 30)


class VideoMember(FakeMember):
    """A member that offers video too: codecs we relay and one we do not,
    their rtx, header extensions and feedback, and a stream of two SSRCs in
    an FID group, on a socket and key of its own."""

    def __init__(self, component, nick, ssrc, video_ssrc):
        self.video_ssrc, self.rtx_ssrc = video_ssrc, video_ssrc + 1
        self.video_key = os.urandom(30)
        super().__init__(component, nick, ssrc)
        self.extra = self.video_content()
        self.video_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.video_sock.bind(("127.0.0.1", 0))
        self.video_sock.setblocking(False)
        component.sockets.append(self.video_sock)
        self.video_sent = srtp(self.video_key, True)

    def video_content(self):
        return ("<content name='video' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
                "media='video'>"
                "<payload-type id='%d' name='H264-SVC' clockrate='90000'><rtcp-fb xmlns='%s' type='nack'/>"
                "<rtcp-fb xmlns='%s' type='ccm' subtype='fir'/></payload-type>"
                "<payload-type id='%d' name='rtx' clockrate='90000'><parameter name='apt' value='%d'/></payload-type>"
                "<payload-type id='%d' name='H264' clockrate='90000'/>"
                "<payload-type id='%d' name='VP8' clockrate='90000'/>"
                "<payload-type id='%d' name='rtx' clockrate='90000'><parameter name='apt' value='%d'/></payload-type>"
                "<rtp-hdrext xmlns='%s' id='3' uri='urn:ietf:params:rtp-hdrext:toffset'/>"
                "<rtcp-fb xmlns='%s' type='goog-remb'/>"
                "<encryption><crypto tag='1' crypto-suite='AES_CM_128_HMAC_SHA1_80' key-params='inline:%s'/>"
                "</encryption><rtcp-mux/>"
                "<streams xmlns='kavora:jingle'><stream name='video-%s'><ssrc>%d</ssrc><ssrc>%d</ssrc>"
                "<ssrc-group semantics='FID'><ssrc>%d</ssrc><ssrc>%d</ssrc></ssrc-group></stream></streams>"
                "</description><transport xmlns='http://www.kavora.com/transport/p2p'/></content>"
                % (H264_SVC, FB, FB, RTX_SVC, H264_SVC, H264, VP8, RTX_VP8, VP8, HDREXT, FB,
                   base64.b64encode(self.video_key).decode(), self.nick, self.video_ssrc, self.rtx_ssrc,
                   self.video_ssrc, self.rtx_ssrc))

    def initiate(self):
        out = super().initiate()
        self.video_accept = next(x for x in self.accept.findall(J + "content") if x.get("name") == "video")
        crypto = self.video_accept.find(".//" + RTP + "crypto")
        self.video_received = srtp(base64.b64decode(crypto.get("key-params").split(":", 1)[1]), False)
        candidates = {(x.get("name"), c.get("name")): c for s in out if s.find(J + "jingle") is not None
                      and s.find(J + "jingle").get("action") == "transport-info"
                      for x in s.find(J + "jingle").findall(J + "content") for c in x.iter(P2P + "candidate")}
        self.room_candidates = {"rtp": candidates[("audio", "rtp")]}
        candidate = candidates[("video", "video_rtp")]
        self.video_address = candidate.get("address"), int(candidate.get("port"))
        self.jingle("transport-info", "<content name='video' creator='initiator'><transport "
                    "xmlns='http://www.kavora.com/transport/p2p'><candidate name='rtp' address='127.0.0.1' "
                    "port='%d' preference='1' username='%s' protocol='udp' generation='0'/></transport></content>"
                    % (self.video_sock.getsockname()[1], self.ufrag), iq_id="3")
        self.video_sock.sendto(room_ice.binding_request(candidate.get("username") + self.ufrag), self.video_address)
        return out

    def send_video(self, plain):
        self.video_sock.sendto(self.video_sent.protect(plain), self.video_address)

    def send_video_rtcp(self, plain):
        self.video_sock.sendto(self.video_sent.protect_rtcp(plain), self.video_address)


class VideoInbox:
    """The video packets one member received, opened with its video key."""

    def __init__(self, member):
        self.member = member
        self.rtp = []
        self.rtcp = []

    def poll(self):
        while True:
            try:
                packet = self.member.video_sock.recv(65536)
            except BlockingIOError:
                return self
            if room_ice.parse(packet) is not None:
                continue
            if 192 <= packet[1] <= 223:
                self.rtcp.append(self.member.video_received.unprotect_rtcp(packet))
            else:
                self.rtp.append(self.member.video_received.unprotect(packet))


class VideoEndpointTest(unittest.TestCase):
    def setUp(self):
        self.c = Collected()
        self.addCleanup(lambda: [s.close() for s in self.c.sockets])

    async def members(self, *names):
        out = []
        for i, name in enumerate(names, 1):
            m = VideoMember(self.c, name, 1000 * i, 5000 * i)
            m.join()
            m.initiate()
            m.check()
            out.append(m)
        for m in out:
            endpoint = self.c.media.find(m.nick)[0]
            await until(lambda: endpoint.media_channel(endpoint.video).ice.media_address() is not None
                        and endpoint.media_channel().ice.media_address() is not None, m.nick + "'s checks")
        return out

    def counts(self, member, ssrc):
        return self.c.media.find(member.nick)[0].ssrc_counts[ssrc]

    def test_the_answer_keeps_the_relayed_codecs_their_rtx_extensions_and_feedback(self):
        async def scenario():
            a, b = VideoMember(self.c, "alice", 1000, 5000), VideoMember(self.c, "bob", 2000, 6000)
            a.join()
            out = a.initiate()
            described = a.video_accept.find(RTP + "description")
            self.assertEqual([(p.get("id"), p.get("name")) for p in described.findall(RTP + "payload-type")],
                             [(str(H264_SVC), "H264-SVC"), (str(RTX_SVC), "rtx"), (str(H264), "H264")],
                             "VP8 and the rtx that repairs it are not relayed")
            rtx = described.findall(RTP + "payload-type")[1]
            self.assertEqual(rtx.find(RTP + "parameter").attrib, {"name": "apt", "value": str(H264_SVC)})
            self.assertEqual([f.get("type") for f in described[0].findall("{%s}rtcp-fb" % FB)], ["nack", "ccm"])
            self.assertEqual(described.find("{%s}rtp-hdrext" % HDREXT).get("uri"), "urn:ietf:params:rtp-hdrext:toffset")
            self.assertEqual(described.find("{%s}rtcp-fb" % FB).get("type"), "goog-remb")
            audio_key = a.accept.find(J + "content").find(".//" + RTP + "crypto").get("key-params")
            self.assertNotEqual(described.find(".//" + RTP + "crypto").get("key-params"), audio_key,
                                "each content has a key of its own")
            infos = [s.find(J + "jingle").find(J + "content").get("name") for s in out
                     if s.find(J + "jingle") is not None and s.find(J + "jingle").get("action") == "transport-info"]
            self.assertEqual(sorted(infos), ["audio", "video"], "each content has channels of its own")

            b.join()
            out = b.initiate()
            streams = next(x for x in b.accept.findall(J + "content")
                           if x.get("name") == "video").find(".//" + KJ + "streams")
            stream = streams.find(KJ + "stream")
            self.assertEqual(stream.get("nick"), "alice")
            self.assertEqual([s.text for s in stream.findall(KJ + "ssrc")], ["5000", "5001"])
            group = stream.find(KJ + "ssrc-group")
            self.assertEqual((group.get("semantics"), [s.text for s in group.findall(KJ + "ssrc")]),
                             ("FID", ["5000", "5001"]))
            update = next(s for s in out if s.get("to") == a.jid and s.find(J + "jingle") is not None)
            video = next(x for x in update.find(J + "jingle").findall(J + "content") if x.get("name") == "video")
            self.assertEqual([s.text for s in video.iter(KJ + "ssrc")], ["6000", "6001", "6000", "6001"])
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_stream_naming_anothers_ssrc_loses_it_and_its_group(self):
        async def scenario():
            a = VideoMember(self.c, "alice", 1000, 5000)
            b = VideoMember(self.c, "bob", 2000, 5001)  # its RTX SSRC would be Alice's RTX
            b.video_ssrc, b.rtx_ssrc = 6000, 5001
            b.extra = b.video_content()
            for m in (a, b):
                m.join()
                m.initiate()
            bob = self.c.media.find("bob")[0]
            self.assertEqual(sorted(bob.video_ssrcs), [6000])
            stream = bob.video_streams[0]
            self.assertEqual([s.text for s in stream.iter(KJ + "ssrc")], ["6000"], "the group is left with one: gone")
            self.c.media.close()
        asyncio.run(scenario())

    def test_rtp_and_rtx_are_relayed_with_their_ssrcs_and_counted(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            sent = [video_rtp(a.video_ssrc, 1, BASE_SLICE, marker=True), video_rtp(a.video_ssrc, 2, BASE_SLICE),
                    video_rtp(a.video_ssrc, 3, BASE_SLICE, marker=True),
                    video_rtp(a.rtx_ssrc, 1, b"\x00\x02" + BASE_SLICE, pt=RTX_SVC, marker=True)]
            for packet in sent:
                a.send_video(packet)
            inbox = VideoInbox(b)
            await until(lambda: len(inbox.poll().rtp) == 4, "the relayed video")
            self.assertEqual(inbox.rtp, sent, "headers, SSRCs and payloads kept, under Bob's video key")
            self.assertEqual(VideoInbox(a).poll().rtp, [], "no echo")
            self.assertEqual([p for p in b.drain() if room_ice.parse(p) is None], [], "nothing on Bob's audio socket")
            counts = self.counts(a, a.video_ssrc)
            self.assertEqual((counts["packets"], counts["frames"]), (3, 2), "a frame ends at its marker")
            self.assertEqual((self.counts(a, a.rtx_ssrc)["retransmissions"], self.counts(a, a.rtx_ssrc)["frames"]), (1, 0),
                             "a retransmission ends no new frame")
            state = {m["nick"]: m for m in self.c.media.state()["members"]}
            self.assertEqual(state["alice"]["ssrcCounts"][str(a.video_ssrc)]["frames"], 2)
            self.assertEqual(state["alice"]["video"]["offeredKey"], base64.b64encode(a.video_key).decode())
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_retransmission_on_the_media_ssrc_is_relayed_and_ends_no_frame(self):
        """Without RTX the sender answers a NACK with the very packet, under
        the SRTP index the endpoint has already opened once: it goes to the
        members that asked for it, and a repeat nobody asked for is a replay."""
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            plain = video_rtp(a.video_ssrc, 2, BASE_SLICE, marker=True)
            protected = a.video_sent.protect(plain)
            a.send_video(video_rtp(a.video_ssrc, 1, BASE_SLICE, marker=True))
            inbox, carol, alice_inbox = VideoInbox(b), VideoInbox(c), VideoInbox(a)
            await until(lambda: len(inbox.poll().rtp) == 1 and len(carol.poll().rtp) == 1, "the first packet")
            alice, bob = self.c.media.find("alice")[0], self.c.media.find("bob")[0]
            self.c.media.set_knobs({"member": "bob", "direction": "down", "loss": 1})
            a.video_sock.sendto(protected, a.video_address)
            await until(lambda: bob.counts["droppedDown"] == 1, "the loss toward bob")
            await until(lambda: len(carol.poll().rtp) == 2, "carol's copy")
            self.c.media.set_knobs({"member": "bob", "direction": "down", "loss": 0})
            a.video_sock.sendto(protected, a.video_address)
            await until(lambda: alice.counts["repeatsDropped"] == 1, "the repeat nobody asked for")
            b.send_video_rtcp(sender_report(b.video_ssrc) + nack(b.video_ssrc, a.video_ssrc, 2))
            await until(lambda: alice_inbox.poll().rtcp, "bob's NACK at alice")
            a.video_sock.sendto(protected, a.video_address)
            await until(lambda: len(inbox.poll().rtp) == 2, "the retransmission")
            self.assertEqual(inbox.rtp[1], plain, "relayed under bob's key with its SSRC and sequence number")
            counts = self.counts(a, a.video_ssrc)
            self.assertEqual((counts["packets"], counts["frames"], counts["retransmissions"]), (3, 2, 1),
                             "a retransmission ends no new frame")
            self.assertEqual(alice.counts["authFailed"], 0)

            # Replays of it, answered already, go nowhere; past the limit or forged it does not even open.
            # Two repeats are spent: the one dropped and the one relayed.
            for _ in range(room_srtp.REPEAT_LIMIT - 1):
                a.video_sock.sendto(protected, a.video_address)
            forged = bytearray(a.video_sent.protect(video_rtp(a.video_ssrc, 3, BASE_SLICE)))
            forged[-1] ^= 1
            a.video_sock.sendto(bytes(forged), a.video_address)
            await until(lambda: alice.counts["authFailed"] == 2, "the repeat past the limit and the forged packet")
            self.assertEqual(alice.counts["repeatsDropped"], room_srtp.REPEAT_LIMIT - 1)
            self.assertEqual(self.counts(a, a.video_ssrc)["retransmissions"], 1)
            a.send_video(video_rtp(a.video_ssrc, 4, BASE_SLICE, marker=True))
            await until(lambda: len(carol.poll().rtp) == 3, "the next packet")
            self.assertEqual([struct.unpack("!H", p[2:4])[0] for p in carol.rtp], [1, 2, 4],
                             "carol never asked: no copy of the retransmission")
            self.assertEqual(len(inbox.poll().rtp), 3)
            self.c.media.close()
        asyncio.run(scenario())

    def test_an_audio_ssrc_on_the_video_channel_is_refused(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            a.send_video(video_rtp(a.ssrc, 1, BASE_SLICE))
            alice = self.c.media.find("alice")[0]
            await until(lambda: alice.counts["foreignSsrc"] == 1, "the refusal")
            self.assertEqual(VideoInbox(b).poll().rtp, [])
            self.c.media.close()
        asyncio.run(scenario())

    def test_reports_are_passed_on_and_feedback_goes_to_the_owner_of_its_ssrc(self):
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            inboxes = {m.nick: VideoInbox(m) for m in (a, b, c)}
            report = sender_report(a.video_ssrc) + sdes(a.video_ssrc)
            a.send_video_rtcp(report)
            await until(lambda: inboxes["bob"].poll().rtcp and inboxes["carol"].poll().rtcp, "the passed-on report")
            self.assertEqual(inboxes["bob"].rtcp, [report])
            self.assertEqual(inboxes["carol"].rtcp, [report])
            inboxes["bob"].rtcp.clear()
            inboxes["carol"].rtcp.clear()

            cases = [("a NACK", nack(b.video_ssrc, a.video_ssrc, 7, 0b101), "nacks"),
                     ("a FIR", fir(b.video_ssrc, a.video_ssrc), "firs"),
                     ("a PLI", pli(b.video_ssrc, a.video_ssrc), "plis")]
            for what, packet, counter in cases:
                with self.subTest(what):
                    b.send_video_rtcp(sender_report(b.video_ssrc) + packet)
                    await until(lambda: inboxes["alice"].poll().rtcp, "Alice's " + what)
                    self.assertEqual(inboxes["alice"].rtcp.pop(), sender_report(b.video_ssrc) + packet)
                    await until(lambda: inboxes["carol"].poll().rtcp, "Carol's report")
                    self.assertEqual(inboxes["carol"].rtcp.pop(), sender_report(b.video_ssrc),
                                     "the feedback is not Carol's")
                    self.assertEqual(self.counts(a, a.video_ssrc)[counter], 1)
            self.assertEqual(self.counts(a, a.video_ssrc)["nackedPackets"], 3)
            bob = self.c.media.find("bob")[0]
            b.send_video_rtcp(pli(b.video_ssrc, 424242))
            await until(lambda: bob.counts["feedbackUnrouted"] == 1, "the unrouted PLI")
            self.c.media.close()
        asyncio.run(scenario())

    def test_spatial_layers_above_the_knob_are_dropped_toward_that_member(self):
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            self.c.media.set_knobs({"member": "bob", "direction": "down", "spatialLayers": 1})
            sent = [video_rtp(a.video_ssrc, 1, BASE_SLICE),
                    video_rtp(a.video_ssrc, 2, LAYER1_SLICE),
                    video_rtp(a.video_ssrc, 3, fragment(LAYER1_SLICE, True)),
                    video_rtp(a.video_ssrc, 4, fragment(LAYER1_SLICE, False)),
                    video_rtp(a.video_ssrc, 5, fragment(BASE_SLICE, True)),
                    video_rtp(a.video_ssrc, 6, fragment(BASE_SLICE, False), marker=True)]
            for packet in sent:
                a.send_video(packet)
            bob, carol = VideoInbox(b), VideoInbox(c)
            await until(lambda: len(carol.poll().rtp) == 6, "all of it to Carol")
            await until(lambda: len(bob.poll().rtp) == 3, "the base layer to Bob")
            self.assertEqual([struct.unpack("!H", p[2:4])[0] for p in bob.rtp], [1, 5, 6])
            self.assertEqual(self.c.media.find("bob")[0].counts["droppedLayerDown"], 3)

            # On the way up the layers are dropped for everyone.
            self.c.media.set_knobs({"member": "bob", "direction": "down", "spatialLayers": 0})
            self.c.media.set_knobs({"member": "alice", "direction": "up", "spatialLayers": 1})
            for seq, payload in ((7, LAYER1_SLICE), (8, BASE_SLICE)):
                a.send_video(video_rtp(a.video_ssrc, seq, payload))
            await until(lambda: len(carol.poll().rtp) == 7 and len(bob.poll().rtp) == 4, "the base packet")
            self.assertEqual([struct.unpack("!H", p[2:4])[0] for p in (carol.rtp[-1], bob.rtp[-1])], [8, 8])
            self.assertEqual(self.c.media.find("alice")[0].counts["droppedLayerUp"], 1)
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_rate_cap_queues_then_drops_and_keeps_the_order(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            alice, bob = self.c.media.find("alice")[0], self.c.media.find("bob")[0]
            inbox = VideoInbox(b)
            seq = 0
            # 16 kbit/s drains 1000 bytes in half a second; the queue holds 1.2 s of them, so of a burst
            # the first three go (a busy machine spreading the burst lets more through, never all).
            for direction, capped, dropped in (("down", "bob", "droppedQueueDown"), ("up", "alice", "droppedQueueUp")):
                with self.subTest(direction):
                    self.c.media.set_knobs({"member": "*", "rateKbps": 0})
                    self.c.media.set_knobs({"member": capped, "direction": direction, "rateKbps": 16,
                                            "queueMs": 1200})
                    counts = self.c.media.find(capped)[0].counts
                    delivered, before = bob.counts["rtpOut"], bob.counts["rtpOut"] + counts[dropped]
                    for _ in range(10):
                        seq += 1
                        a.send_video(video_rtp(a.video_ssrc, seq, b"x" * 988))
                    await until(lambda: alice.counts["rtpIn"] == seq, "Alice's packets")
                    await until(lambda: bob.counts["rtpOut"] + counts[dropped] == before + 10, "the queue's verdicts")
                    self.assertGreater(counts[dropped], 0)
                    self.assertGreater(bob.counts["rtpOut"] - delivered, 1, "the queue let some through")
                    await until(lambda: len(inbox.poll().rtp) == bob.counts["rtpOut"], "what the cap let through")
                    seqs = [struct.unpack("!H", p[2:4])[0] for p in inbox.rtp]
                    self.assertEqual(seqs, sorted(seqs))
                    self.assertLess(len(inbox.rtp), seq)
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_tee_of_the_video_content_carries_only_video(self):
        async def scenario():
            from aiohttp.test_utils import TestClient, TestServer
            import room_component
            a, _ = await self.members("alice", "bob")
            tee = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            tee.bind(("127.0.0.1", 0))
            tee.setblocking(False)
            self.c.sockets.append(tee)
            client = TestClient(TestServer(room_component.control_app(self.c, CONTROL_TOKEN), host="127.0.0.1"),
                                headers={"Authorization": "Bearer " + CONTROL_TOKEN})
            await client.start_server()
            try:
                answer = await client.post("/media/tee", json={"member": "alice", "to": "127.0.0.1:5000",
                                                               "media": "screen"})
                self.assertEqual(answer.status, 400)
                answer = await client.post("/media/tee", json={"member": "alice", "media": "video",
                                                               "to": "127.0.0.1:%d" % tee.getsockname()[1]})
                self.assertEqual(answer.status, 200)
                alice = self.c.media.find("alice")[0]
                voice = a.sent.protect(struct.pack("!BBHII", 0x80, 111, 1, 960, a.ssrc) + b"voice")
                a.send(voice)
                a.send_video(video_rtp(a.video_ssrc, 1, BASE_SLICE))
                await until(lambda: alice.counts["rtpIn"] == 2, "both packets")
                got = []

                def tee_received():
                    try:
                        got.append(tee.recv(65536))
                    except BlockingIOError:
                        pass
                    return got
                await until(tee_received, "the tee")
                # With the key the endpoint lists, the copy opens as what Alice sent.
                state = (await (await client.get("/media")).json())["members"]
                key = base64.b64decode(next(m for m in state if m["nick"] == "alice")["video"]["offeredKey"])
                opener = srtp(key, False)

                def opened(packet):
                    try:
                        return opener.unprotect(packet)
                    except pylibsrtp.Error:
                        return None
                tee_received()
                self.assertEqual([opened(p) for p in got], [video_rtp(a.video_ssrc, 1, BASE_SLICE)],
                                 "the video packet alone")
                kept = (await (await client.get("/media/tee?member=alice&media=audio")).json())["packets"]
                self.assertEqual(kept[a.sid], [base64.b64encode(voice).decode()])
                self.assertEqual((await client.get("/media/tee?media=screen")).status, 400)
            finally:
                await client.close()
                self.c.media.close()
        asyncio.run(scenario())


class PiecesTest(unittest.TestCase):
    def test_the_layer_of_each_kind_of_packet(self):
        cases = [("a base slice", [BASE_SLICE], [0]),
                 ("an SVC slice of layer 1", [LAYER1_SLICE], [1]),
                 ("a prefix unit of layer 2", [bytes([0x6E, 0x80, 0x20, 0x00])], [2]),
                 ("a fragmented layer-1 slice", [fragment(LAYER1_SLICE, True), fragment(LAYER1_SLICE, False)], [1, 1]),
                 ("a base fragment after a layer-1 one",
                  [fragment(LAYER1_SLICE, True), fragment(BASE_SLICE, True), fragment(BASE_SLICE, False)], [1, 0, 0]),
                 ("an aggregate of a base and a layer-1 unit",
                  [bytes([room_video.NAL_STAP_A]) + struct.pack("!H", len(BASE_SLICE)) + BASE_SLICE
                   + struct.pack("!H", len(LAYER1_SLICE)) + LAYER1_SLICE], [1]),
                 ("an empty payload", [b""], [0])]
        for what, payloads, layers in cases:
            with self.subTest(what):
                tracker = room_video.LayerTracker()
                self.assertEqual([tracker.layer(p) for p in payloads], layers)

    def test_the_rate_queue_waits_then_drops(self):
        queue = room_video.RateQueue()
        # 1000 bytes at 80 kbit/s take 100 ms; the queue holds 150 ms.
        waits = [queue.admit(1000, 0.0, 80, 150) for _ in range(4)]
        self.assertEqual([None if w is None else round(w, 3) for w in waits], [0.0, 0.1, None, None])
        self.assertEqual(round(queue.admit(1000, 0.2, 80, 150), 3), 0.0, "empty again once it has drained")
        self.assertEqual(room_video.RateQueue().admit(10 ** 6, 0.0, 0, 0), 0.0, "no cap, no wait")

    def test_feedback_targets_and_rtp_payloads(self):
        remb = struct.pack("!BBHII4sBBHII", 0x8F, room_video.RTCP_PSFB, 6, 1, 0, b"REMB", 2, 0, 0, 7, 8)
        cases = [("a NACK", nack(1, 5000, 3), [5000]),
                 ("a FIR of two", fir(1, 5000) + struct.pack("!IBBH", 6000, 1, 0, 0), [5000, 6000]),
                 ("a REMB", remb, [7, 8]),
                 ("too short", b"\x81\xcd\x00\x01", [])]
        for what, packet, targets in cases:
            with self.subTest(what):
                if what == "a FIR of two":
                    packet = packet[:2] + struct.pack("!H", len(packet) // 4 - 1) + packet[4:]
                self.assertEqual(room_video.feedback_targets(packet), targets)
        extended = struct.pack("!BBHII", 0x90, H264, 1, 0, 9) + struct.pack("!HH", 0xBEDE, 1) + b"\x10\x00\x00\x00"
        self.assertEqual(room_video.rtp_payload(extended + b"abc"), (H264, False, b"abc"))
        padded = struct.pack("!BBHII", 0xA0, 0x80 | H264, 1, 0, 9) + b"abc\x00\x02"
        self.assertEqual(room_video.rtp_payload(padded), (H264, True, b"abc"))
        self.assertIsNone(room_video.rtp_payload(b"\x80"))

    def test_knobs_take_a_cap_and_whole_layers_only(self):
        import room_media
        knobs = room_media.Knobs()
        knobs.update({"rateKbps": 1000, "spatialLayers": 2})
        self.assertEqual((knobs.limits["rateKbps"], knobs.limits["spatialLayers"]), (1000.0, 2.0))
        for body in ({"spatialLayers": 1.5}, {"rateKbps": -1}, {"queueMs": "nan"}):
            with self.subTest(body):
                with self.assertRaises(ValueError):
                    knobs.update(body)
                self.assertEqual(knobs.limits["spatialLayers"], 2.0)
        self.assertTrue(knobs.passes_layer(1))
        self.assertFalse(knobs.passes_layer(2))


if __name__ == "__main__":
    unittest.main()
