"""The video side of the room's media endpoint, mixed into it: the video
streams a member announces, the video description it is answered with, the
counts of each video SSRC, and video RTCP passed on or routed to the owner
of the SSRC it is about, each packet only for SSRCs of its sender and its
feedback within the sender's budget (room_guard.py).

Used on the endpoint's event loop only.
"""

import collections

import room_guard
import room_video
from room_session import NS_KAVORA_JINGLE, NS_RTP, attr


class VideoRelay:
    def claim_stream(self, room, member, stream, video):
        """Binds a stream's SSRCs to the member; one that is another's (or
        none) is taken out, and so is an SSRC group left with fewer than two."""
        def claim(ssrc, again):
            text = (ssrc.text or "").strip()
            if not text.isdigit() or int(text) > 0xFFFFFFFF:
                return False
            value = int(text)
            if value in member.ssrcs:
                return again
            if self.owner(room, value) is not None:
                return False
            member.ssrcs.append(value)
            if video:
                member.video_ssrcs.add(value)
            return True

        for ssrc in stream.findall("{%s}ssrc" % NS_KAVORA_JINGLE):
            if not claim(ssrc, False):
                # Another member's SSRC (or none): the others are not told of it.
                stream.remove(ssrc)
        for group in stream.findall("{%s}ssrc-group" % NS_KAVORA_JINGLE):
            for ssrc in group.findall("{%s}ssrc" % NS_KAVORA_JINGLE):
                if not claim(ssrc, True):
                    group.remove(ssrc)
            if len(group.findall("{%s}ssrc" % NS_KAVORA_JINGLE)) < 2:
                stream.remove(group)

    def video_description(self, member):
        content = member.video
        return ("<description xmlns='%s' media='video'>%s<encryption required='true'><crypto%s%s%s/></encryption>"
                "%s%s</description>"
                % (NS_RTP, content["video"]["xml"], attr("tag", content["tag"]), attr("crypto-suite", content["suite"]),
                   attr("key-params", content["answeredParams"]), "<rtcp-mux/>" if content["rtcpMux"] else "",
                   self.streams(self.others(member), video=True)))

    @staticmethod
    def count_packet(member, ssrc, plain, content, repeated=False):
        """Counts a video packet under its SSRC; the spatial layer it is of.
        A repeat (a retransmission on the media SSRC) ends no new frame."""
        counts = member.ssrc_counts[ssrc]
        counts["packets"] += 1
        counts["bytes"] += len(plain)
        parsed = room_video.rtp_payload(plain)
        if parsed is None:
            return 0
        payload_type, marker, payload = parsed
        if payload_type in content["video"]["rtx"]:
            counts["retransmissions"] += 1
            # A retransmission is of its original's layer: the payload after its sequence number.
            return member.layers[ssrc].layer(payload[2:])
        if repeated:
            counts["retransmissions"] += 1
        elif marker:
            counts["frames"] += 1
        return member.layers[ssrc].layer(payload)

    def video_rtcp(self, member, plain):
        """Passes a member's video RTCP on: reports and descriptions to every
        other member, feedback to the owner of the SSRC it is about, each
        receiver's share protected with its key."""
        if not member.up.passes(self.rng):
            member.counts["droppedUp"] += 1
            return
        shares = collections.defaultdict(list)  # receiving member's sid -> packets
        receivers = [m for m in self.others(member) if m.video is not None]
        now = self.loop.time()
        packets = room_video.rtcp_packets(plain)
        self.bind_report_sender(member, packets)
        for packet in packets:
            # Only what the member may say for itself goes on.
            packet, stripped = room_guard.owned_only(packet,
                                                     lambda ssrc: ssrc in member.ssrcs or ssrc in member.rtcp_ssrcs)
            member.counts["rtcpForeignIds"] += stripped
            if packet is None:
                member.counts["rtcpDropped"] += 1
                continue
            kind = packet[1]
            if kind not in (room_video.RTCP_RTPFB, room_video.RTCP_PSFB):
                for other in receivers:
                    shares[other.sid].append(packet)
                continue
            budget, cost = room_guard.feedback_cost(packet)
            if not getattr(member.budgets, budget).take(now, cost):
                member.counts["feedbackLimited"] += 1
                continue
            owners = []
            for ssrc in room_video.feedback_targets(packet):
                owner = self.owner(member.room, ssrc)
                self.count_feedback(owner, ssrc, packet)
                if owner is None or owner is member or owner.video is None:
                    member.counts["feedbackUnrouted"] += 1
                elif owner not in owners:
                    owners.append(owner)
                    if budget == "nacked":
                        self.requests.add(ssrc, room_guard.nacked_sequences(packet), member.sid, now)
            for owner in owners:
                shares[owner.sid].append(packet)
        for sid, packets in shares.items():
            other = self.members[sid]
            channel = other.rtcp_channel(other.video)
            addr = channel.ice.media_address() if channel else None
            if addr is None:
                other.counts["notYetWritable"] += 1
                continue
            if not other.down.passes(self.rng):
                other.counts["droppedDown"] += 1
                continue
            sealed = other.video["leg"].seal(b"".join(packets))
            if sealed is None:
                other.counts["sealFailed"] += 1
                continue
            other.counts["rtcpRelayed"] += 1
            channel.send(sealed, addr)

    def bind_report_sender(self, member, packets):
        """A compound's report (SR or RR) may come from an SSRC of the member's
        that sends no RTP: nobody's yet, it becomes the member's."""
        if not packets or packets[0][1] not in (room_video.RTCP_SR, room_video.RTCP_RR) or len(packets[0]) < 8:
            return
        ssrc = int.from_bytes(packets[0][4:8], "big")
        if ssrc in member.ssrcs or ssrc in member.rtcp_ssrcs or self.owner(member.room, ssrc) is not None:
            return
        if len(member.rtcp_ssrcs) >= room_guard.RTCP_ONLY_SSRC_LIMIT:
            member.counts["rtcpSsrcRefused"] += 1
            return
        member.rtcp_ssrcs.add(ssrc)

    @staticmethod
    def count_feedback(owner, ssrc, packet):
        if owner is None:
            return
        counts = owner.ssrc_counts[ssrc]
        kind, fmt = packet[1], packet[0] & 0x1F
        if kind == room_video.RTCP_RTPFB and fmt == room_video.FMT_NACK:
            counts["nacks"] += 1
            counts["nackedPackets"] += room_video.nacked(packet)
        elif kind == room_video.RTCP_PSFB and fmt == room_video.FMT_FIR:
            counts["firs"] += 1
        elif kind == room_video.RTCP_PSFB and fmt == room_video.FMT_PLI:
            counts["plis"] += 1
        elif kind == room_video.RTCP_PSFB and fmt == room_video.FMT_VENDOR:
            counts["vendorFeedback"] += 1
        else:
            counts["otherFeedback"] += 1
