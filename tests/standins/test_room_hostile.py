"""The room's media endpoint against a member that speaks for others or
floods: RTCP under another member's SSRC, SDES and BYE naming others' ids
or ids nobody owns, NACK and FIR floods toward a stream's owner, and a flood
of packets beside another member's call. Members are played by this test
on loopback sockets."""

import asyncio
import os
import struct
import sys
import time
import unittest

import support

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import room_guard  # noqa: E402
import room_session  # noqa: E402
import room_video  # noqa: E402
from room_members import Collected, until  # noqa: E402
from test_room_video import BASE_SLICE, VideoInbox, VideoMember, fir, nack, sender_report, video_rtp  # noqa: E402


def sdes(chunks):
    """An SDES packet of (ssrc, cname) chunks."""
    body = b""
    for ssrc, cname in chunks:
        chunk = struct.pack("!I", ssrc) + bytes([1, len(cname)]) + cname + b"\x00"
        body += chunk + b"\x00" * (-len(chunk) % 4)
    return struct.pack("!BBHI", 0x80 | len(chunks), room_video.RTCP_SDES, len(body) // 4, 0)[:4] + body


def receiver_report(ssrc):
    return struct.pack("!BBHI", 0x80, room_video.RTCP_RR, 1, ssrc)


def bye(ssrcs, reason=b""):
    body = b"".join(struct.pack("!I", s) for s in ssrcs)
    if reason:
        text = bytes([len(reason)]) + reason
        body += text + b"\x00" * (-len(text) % 4)
    return struct.pack("!BBH", 0x80 | len(ssrcs), room_video.RTCP_BYE, len(body) // 4) + body


class HostileMemberTest(unittest.TestCase):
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

    def test_rtcp_goes_on_only_for_the_senders_own_ssrcs(self):
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            carol, bob = VideoInbox(c), VideoInbox(b)
            nobody = [900000 + i for i in range(30)]
            cases = [
                ("an SR under bob's video id", sender_report(b.video_ssrc), None),
                ("SDES naming bob's video id", sdes([(b.video_ssrc, b"evil")]), None),
                ("SDES naming ids nobody owns", sdes([(s, b"x") for s in nobody]), None),
                ("a BYE for bob's video, retransmission and audio ids", bye([b.video_ssrc, b.rtx_ssrc, b.ssrc]), None),
                ("SDES of her own and of others", sdes([(a.video_ssrc, b"cam"), (b.video_ssrc, b"evil")] +
                                                        [(s, b"x") for s in nobody[:3]]),
                 sdes([(a.video_ssrc, b"cam")])),
                ("a BYE of her own and bob's", bye([a.rtx_ssrc, b.video_ssrc], b"gone"), bye([a.rtx_ssrc], b"gone")),
                ("a NACK sent as bob", nack(b.video_ssrc, c.video_ssrc, 1), None),
            ]
            alice = self.c.media.find("alice")[0]
            own = sender_report(a.video_ssrc)
            for what, packet, relayed in cases:
                with self.subTest(what):
                    a.send_video_rtcp(own + packet)
                    await until(lambda: carol.poll().rtcp, "carol's share")
                    self.assertEqual(carol.rtcp.pop(), own + (relayed or b""))
                    await until(lambda: bob.poll().rtcp, "bob's share")
                    self.assertEqual(bob.rtcp.pop(), own + (relayed or b""))
            self.assertEqual(VideoInbox(c).poll().rtcp, [], "no feedback sent as bob reached carol")
            self.assertEqual(alice.counts["rtcpForeignIds"], 1 + 1 + 30 + 3 + 4 + 1 + 1)
            self.c.media.close()
        asyncio.run(scenario())

    def test_a_report_under_an_ssrc_nobody_owns_binds_it_to_its_sender_first_come(self):
        """A receiver's reports go under an SSRC of its own that carries no
        RTP: it is the member's from its first report on, and nobody else's."""
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            carol = VideoInbox(c)
            alice, bob = self.c.media.find("alice")[0], self.c.media.find("bob")[0]
            reporter = 777000
            compound = receiver_report(reporter) + sdes([(reporter, b"alice-receiver")])
            a.send_video_rtcp(compound)
            await until(lambda: carol.poll().rtcp, "alice's report")
            self.assertEqual(carol.rtcp.pop(), compound)
            self.assertIs(self.c.media.owner(alice.room, reporter), alice)
            b.send_video_rtcp(receiver_report(reporter))
            await until(lambda: bob.counts["rtcpDropped"] == 1, "bob's report under alice's id")
            spare = room_guard.RTCP_ONLY_SSRC_LIMIT - 1
            for i in range(spare + 1):
                a.send_video_rtcp(receiver_report(reporter + 1 + i))
            await until(lambda: alice.counts["rtcpSsrcRefused"] == 1, "the report past the limit")
            self.assertEqual(len(alice.rtcp_ssrcs), room_guard.RTCP_ONLY_SSRC_LIMIT)
            self.assertEqual(alice.counts["rtcpDropped"], 1)
            self.c.media.close()
        asyncio.run(scenario())

    def test_nack_and_fir_floods_reach_the_owner_within_the_members_budget(self):
        async def scenario():
            a, b = await self.members("alice", "bob")
            alice = VideoInbox(a)
            bob = self.c.media.find("bob")[0]
            cases = [("NACKs of 17 packets", lambda i: nack(b.video_ssrc, a.video_ssrc, i * 17, 0xFFFF), 200,
                      17, room_guard.NACKED_BURST, room_guard.NACKED_PER_SECOND),
                     ("FIRs", lambda i: fir(b.video_ssrc, a.video_ssrc, i % 256), 100, 1,
                      room_guard.PICTURE_REQUEST_BURST, room_guard.PICTURE_REQUESTS_PER_SECOND)]
            for what, make, count, cost, burst, rate in cases:
                with self.subTest(what):
                    limited = bob.counts["feedbackLimited"]
                    alice.rtcp.clear()
                    start = time.monotonic()
                    for i in range(count):
                        b.send_video_rtcp(make(i))
                    await until(lambda: bob.counts["rtcpIn"] >= count, "bob's flood in")
                    await until(lambda: len(alice.poll().rtcp) + bob.counts["feedbackLimited"] - limited == count,
                                "every packet relayed or refused")
                    elapsed = time.monotonic() - start
                    self.assertGreater(bob.counts["feedbackLimited"], limited)
                    self.assertLessEqual(len(alice.rtcp) * cost, burst + rate * elapsed + cost)
                    bob.counts["rtcpIn"] = 0
            self.c.media.close()
        asyncio.run(scenario())

    def test_one_members_flood_neither_passes_unlimited_nor_holds_up_another_pair(self):
        async def scenario():
            a, b, c = await self.members("alice", "bob", "carol")
            alice = self.c.media.find("alice")[0]
            carol = VideoInbox(c)
            # Alice's packets wait in her channel's socket when Bob's comes
            # (as many as the socket holds, within her burst).
            waiting = 200
            for seq in range(1, waiting + 1):
                a.send_video(video_rtp(a.video_ssrc, seq, b"f" * 20))
            b.send_video(video_rtp(b.video_ssrc, 1, BASE_SLICE, marker=True))

            def bobs_at_carol():
                return any(struct.unpack("!I", p[8:12])[0] == b.video_ssrc for p in carol.poll().rtp)
            await until(bobs_at_carol, "bob's packet at carol")
            position = next(i for i, p in enumerate(carol.rtp) if struct.unpack("!I", p[8:12])[0] == b.video_ssrc)
            self.assertLessEqual(position, 2 * room_session.READ_BATCH, "behind a batch of alice's at most")
            await until(lambda: alice.counts["rtpIn"] == waiting, "alice's first packets")

            # A flood past her budget is dropped as it comes in.
            flood = 3000
            start = time.monotonic()
            for seq in range(waiting + 1, waiting + flood + 1):
                a.send_video(video_rtp(a.video_ssrc, seq, b"f" * 20))
                if seq % 16 == 0:
                    await asyncio.sleep(0)  # read before the socket overflows
            await until(lambda: alice.counts["rtpIn"] + alice.counts["droppedFlood"] >= waiting + flood * 0.9,
                        "the flood read")
            elapsed = time.monotonic() - start
            self.assertGreater(alice.counts["droppedFlood"], 0)
            self.assertLessEqual(alice.counts["rtpIn"] - waiting,
                                 room_guard.INPUT_BURST + room_guard.INPUT_PACKETS_PER_SECOND * elapsed)
            self.c.media.close()
        asyncio.run(scenario())


class PiecesTest(unittest.TestCase):
    def test_owned_only_strips_others_and_refuses_what_it_cannot_read(self):
        mine = {1, 2}.__contains__
        cases = [("an RR of its own", struct.pack("!BBHI", 0x80, 201, 1, 1), struct.pack("!BBHI", 0x80, 201, 1, 1), 0),
                 ("an RR of another", struct.pack("!BBHI", 0x80, 201, 1, 3), None, 1),
                 ("SDES of two, one another's", sdes([(1, b"a"), (3, b"b")]), sdes([(1, b"a")]), 1),
                 ("SDES whose item runs past its end", sdes([(1, b"abcdef")])[:10], None, 0),
                 ("a BYE keeping its reason", bye([3, 2], b"bye"), bye([2], b"bye"), 1),
                 ("a BYE counting more than it holds", struct.pack("!BBHI", 0x83, 203, 1, 1), None, 0),
                 ("an unknown kind", struct.pack("!BBHI", 0x80, 199, 1, 1), None, 0)]
        for what, packet, kept, stripped in cases:
            with self.subTest(what):
                self.assertEqual(room_guard.owned_only(packet, mine), (kept, stripped))

    def test_a_token_bucket_refills_at_its_rate_up_to_its_burst(self):
        bucket = room_guard.TokenBucket(10, 3)
        self.assertEqual([bucket.take(0.0) for _ in range(4)], [True, True, True, False])
        self.assertTrue(bucket.take(0.1))
        self.assertFalse(bucket.take(0.1))
        self.assertEqual([bucket.take(100.0) for _ in range(4)], [True, True, True, False], "never above its burst")


if __name__ == "__main__":
    unittest.main()
