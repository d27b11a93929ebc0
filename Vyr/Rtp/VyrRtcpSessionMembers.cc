/*
 * Keeps the table of remote sources for one RTCP session, feeds it from arriving RTP and RTCP, and
 * builds from it the compound packets we send. RTP arrival creates and validates members and
 * updates their receive statistics. An RTCP compound validates its sender by CNAME, then updates
 * round trips and departures. Timeouts remove the silent ones. VyrRtcpSessionBuildCompound turns
 * the same table, the pending FIRs, NACKs and BYEs into one packet. The Vyr functions defined here
 * take the session's recursive lock; the helpers in the unnamed namespaces take none and rely on
 * the caller holding it.
 */
#include <algorithm>

#include "Vyr/Rtp/VyrRtcpSession.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrRtcp";
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr uint64_t kNtpUnixOffsetSeconds = 2208988800ULL;
// RFC 3550's fraction lost has 8 bits; the 32.32 form shifts it up.
constexpr int kFractionLostToFixed = 24;

using Guard = std::lock_guard<std::recursive_mutex>;

// Converts Unix nanoseconds to NTP's 32.32 fixed-point seconds. 1500000000 (1.5 s) gives seconds
// 2208988801 = 0x83AA7E81 and fraction 0x80000000. The remainder is below 2^30, so shifting it
// left by 32 still fits 64 bits.
uint64_t NtpOf(int64_t wallNanos) {
  const uint64_t seconds = static_cast<uint64_t>(wallNanos / kNanosPerSecond) + kNtpUnixOffsetSeconds;
  const uint64_t fraction = (static_cast<uint64_t>(wallNanos % kNanosPerSecond) << 32) / kNanosPerSecond;
  return (seconds << 32) | fraction;
}

// The middle 32 bits, in units of 1/65536 s, as report blocks carry them: the 1.5 s above becomes
// 0x7E818000. The value wraps every 65536 s, about 18 hours, so compare two of them by unsigned
// subtraction and not by order.
uint32_t NtpShortOf(int64_t wallNanos) { return static_cast<uint32_t>(NtpOf(wallNanos) >> 16); }

// The member record of `ssrc`, made when there is none. A full table makes
// room by dropping the member heard least recently, unvalidated ones first;
// sources we track NACKs for stay. Null when every member is such a source.
VyrRtcpMember* MemberOf(VyrRtcpSession* session, uint32_t ssrc) {
  auto it = session->members.find(ssrc);
  if (it != session->members.end()) return &it->second;
  if (session->members.size() >= VYR_RTCP_MAX_MEMBERS) {
    auto victim = session->members.end();
    for (auto m = session->members.begin(); m != session->members.end(); ++m) {
      // A record with a tracker holds state the media session asked for, and erasing it would
      // silently end NACKing for that source.
      if (m->second.nackTracker) continue;
      if (victim == session->members.end()) {
        victim = m;
        continue;
      }
      // A source that said BYE ranks with the unvalidated ones. An unvalidated member heard at 9 s
      // is dropped before a validated one heard at 5 s; the time decides only between members of
      // equal rank.
      const bool trusted = m->second.validated && !m->second.left;
      const bool victimTrusted = victim->second.validated && !victim->second.left;
      if (trusted != victimTrusted ? !trusted : m->second.lastHeardNanos < victim->second.lastHeardNanos) victim = m;
    }
    if (victim == session->members.end()) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: member table full, source %lu not taken", static_cast<void*>(session),
             static_cast<unsigned long>(ssrc));
      return nullptr;
    }
    // Pointers to the erased member dangle from here on, so a caller must not hold one from an
    // earlier lookup across a call to MemberOf.
    session->members.erase(victim);
  }
  VyrRtcpMember& member = session->members[ssrc];
  member.ssrc = ssrc;
  return &member;
}

// Looks up without creating, so that asking about an unknown source takes no room in the table.
VyrRtcpMember* FindMember(VyrRtcpSession* session, uint32_t ssrc) {
  auto it = session->members.find(ssrc);
  return it == session->members.end() ? nullptr : &it->second;
}

// Stores what `reporter` says of our own stream and derives the round trip from it. Blocks about
// other sources are skipped. When a block allows no round trip, the block is still stored and the
// previous roundTripNanos stays.
void TakeReports(VyrRtcpSession* session, VyrRtcpMember& reporter, const std::vector<VyrRtcpReportBlock>& blocks,
                 int64_t arrivalWall) {
  for (const auto& block : blocks) {
    if (block.ssrc != session->localSsrc) continue;
    reporter.reportedOnUs = true;
    reporter.reportAboutUs = block;
    // Without an SR of ours to refer to, the block gives no round trip.
    if (block.lastSenderReport == 0) continue;
    // Arrival minus our SR's time minus the time the reporter held it, modulo 2^32, so a wrap
    // between the two times does no harm. If 0x9000 units passed since our SR and the reporter
    // waited 0x8000 (0.5 s), 0x1000 units remain: 4096/65536 s, or 62500000 ns.
    const uint32_t units = NtpShortOf(arrivalWall) - block.lastSenderReport - block.delaySinceLastSenderReport;
    // A report that seems to come before our SR left (clocks of one host
    // never do that, but a garbled one may): no round trip from it.
    if (units & 0x80000000u) continue;
    // The test above leaves units below 2^31, so the product with 10^9 fits 64 bits.
    reporter.roundTripNanos = static_cast<int64_t>((static_cast<uint64_t>(units) * kNanosPerSecond) >> 16);
  }
}

}  // namespace

// Starts over under a new SSRC. Clearing the members destroys their NACK trackers too, so windows
// must be set again afterwards. The other sources, the queued BYEs and the next FIR numbers
// survive.
void VyrRtcpSessionSetLocalSource(VyrRtcpSession* session, uint32_t ssrc, const std::string& cname,
                                  const std::string& name, uint32_t clockRate) {
  Guard g(session->lock);
  session->localSsrc = ssrc;
  session->cname = cname;
  session->name = name;
  session->localClockRate = clockRate;
  session->members.clear();
  session->outstandingFirs.clear();
  // With the flag down, the next compound is a receiver report unless RTP goes out first, so the
  // previous source's last timestamp is not read. The counts restart because a sender report
  // counts per SSRC.
  session->sentSinceLastReport = false;
  session->packetsSent = session->octetsSent = 0;
}

// Adds a further source to describe in our SDES next to the local one; a second call for the same
// SSRC replaces both texts.
void VyrRtcpSessionSetSourceItems(VyrRtcpSession* session, uint32_t ssrc, const std::string& cname,
                                  const std::string& name) {
  Guard g(session->lock);
  session->otherSources[ssrc] = {cname, name};
}

// Puts a BYE for `ssrc` in the next compound and stops describing the source in SDES. An SSRC is
// queued once however often it is asked for. One BYE packet carries all the queued sources and has
// one reason, so the latest reason replaces the earlier ones.
void VyrRtcpSessionQueueBye(VyrRtcpSession* session, uint32_t ssrc, const std::string& reason) {
  Guard g(session->lock);
  session->otherSources.erase(ssrc);
  if (std::find(session->pendingByes.begin(), session->pendingByes.end(), ssrc) == session->pendingByes.end()) {
    session->pendingByes.push_back(ssrc);
  }
  session->pendingByeReason = reason;
}

// Notes what the next sender report needs. The timestamp and the wall time must belong to the same
// packet, because the report extrapolates from that pair. Octets count payload without headers and
// wrap modulo 2^32.
void VyrRtcpSessionOnRtpSent(VyrRtcpSession* session, uint32_t rtpTimestamp, size_t payloadBytes, int64_t wallNanos) {
  Guard g(session->lock);
  session->sentSinceLastReport = true;
  session->packetsSent++;
  session->octetsSent += static_cast<uint32_t>(payloadBytes);
  session->lastRtpTimestamp = rtpTimestamp;
  session->lastRtpSendWall = wallNanos;
}

void VyrRtcpSessionOnRtpReceived(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence, uint32_t rtpTimestamp,
                                 uint32_t clockRate, int64_t arrivalNanos) {
  Guard g(session->lock);
  // Our own packets may be looped back to us; they must not make us a member of our own table.
  if (ssrc == session->localSsrc) return;
  VyrRtcpMember* found = MemberOf(session, ssrc);
  if (found == nullptr) return;
  VyrRtcpMember& member = *found;
  // RTP is proof enough of a source: it validates without a CNAME, and it brings back one that had
  // said BYE.
  member.sentRtp = true;
  member.validated = true;
  member.left = false;
  member.lastHeardNanos = member.lastRtpNanos = arrivalNanos;
  member.clockRate = clockRate;
  // Arrival in ticks of the media clock, the unit jitter is measured in: 2 s at 90000 Hz is 180000
  // ticks. The product needs 128 bits, since at that rate 64 signed bits would overflow after
  // about 28 hours.
  const int64_t ticks = clockRate == 0 ? 0
                                       : static_cast<int64_t>((static_cast<__int128>(arrivalNanos) * clockRate) /
                                                              kNanosPerSecond);
  VyrRtcpReceiveStatisticsUpdate(&member.receive, sequence, rtpTimestamp, ticks);
  // Heard is not yet kept: the packet leaves the NACK tracker's list only through
  // VyrRtcpSessionOnRtpKept.
  VyrRtcpSourcePacketsHeard(&member.packets, sequence);
}

// Call after VyrRtcpSessionOnRtpReceived for the same packet: this makes no member, and a number
// for an unknown source is ignored. The number is recorded even with no tracker, so that one made
// later can be seeded from it.
void VyrRtcpSessionOnRtpKept(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr) return;
  VyrRtcpSourcePacketsKept(&member->packets, sequence);
  if (member->nackTracker) VyrNackTrackerPacketReceived(member->nackTracker.get(), sequence);
}

namespace {

// The SSRC a message is sent by (SDES and BYE carry none of their own).
bool SenderOf(const VyrRtcpMessage& m, uint32_t* ssrc) {
  switch (m.packetType) {
    case VYR_RTCP_SR:
    case VYR_RTCP_RR:
    case VYR_RTCP_RTPFB:
    case VYR_RTCP_PSFB:
      *ssrc = m.senderSsrc;
      return true;
    default:
      return false;
  }
}

// Takes the SDES items of the compound's sender. Chunks naming other SSRCs
// are not taken: we have no mixers, and they would fill the table at no cost
// or rename someone else's source.
void TakeSdes(VyrRtcpSession* session, const VyrRtcpMessage& m, uint32_t compoundSender, int64_t arrivalNanos) {
  for (const auto& chunk : m.chunks) {
    if (chunk.ssrc != compoundSender) continue;
    // An SDES may create the record here, which is how a source that sends no RTP enters the
    // table.
    VyrRtcpMember* member = MemberOf(session, chunk.ssrc);
    if (member == nullptr) continue;
    for (const auto& item : chunk.items) {
      if (item.type == VYR_RTCP_SDES_CNAME) {
        // A CNAME is a source's for good; another one for the SSRC is a
        // collision or someone else's claim (RFC 3550 8.2), not adopted.
        if (member->cname.empty()) member->cname = item.text;
        // True also for a CNAME adopted just above. A different one neither validates the member
        // nor refreshes the time it was last heard.
        if (member->cname == item.text) {
          member->validated = true;
          member->lastHeardNanos = arrivalNanos;
        }
      }
    }
    // A second pass, because a NAME may stand before the CNAME that validates its chunk.
    for (const auto& item : chunk.items) {
      if (item.type == VYR_RTCP_SDES_NAME && member->validated) member->name = item.text;
    }
  }
}

}  // namespace

// Updates the table from one parsed compound and filters `messages` in place: on return it holds
// the accepted ones, in their order. The sender is the SSRC of the first message that carries one,
// and the compound's other reports are measured against it.
void VyrRtcpSessionOnRtcpReceived(VyrRtcpSession* session, std::vector<VyrRtcpMessage>* messages,
                                  int64_t arrivalWall, int64_t arrivalNanos) {
  Guard g(session->lock);
  uint32_t compoundSender = 0;
  bool hasSender = false;
  for (const auto& m : *messages) {
    if (SenderOf(m, &compoundSender)) {
      hasSender = true;
      break;
    }
  }
  // The compound's own CNAME validates its sender before its reports are read.
  for (const auto& m : *messages) {
    if (m.packetType == VYR_RTCP_SDES && hasSender) TakeSdes(session, m, compoundSender, arrivalNanos);
  }
  // A sender that has not validated itself gets no record: bare reports
  // under made-up SSRCs cost nothing to send.
  VyrRtcpMember* sender = hasSender ? FindMember(session, compoundSender) : nullptr;
  // Looked up after the SDES pass, which may have created this record or validated it.
  const bool believed = sender != nullptr && sender->validated;
  if (believed) {
    sender->lastHeardNanos = arrivalNanos;
    // Must come before the loop below, so that a BYE in this same compound has the last word.
    sender->left = false;
  }
  std::vector<VyrRtcpMessage> kept;
  for (auto& m : *messages) {
    // Inside this switch, continue drops the message and break passes it on to `kept`.
    switch (m.packetType) {
      case VYR_RTCP_SR:
      case VYR_RTCP_RR:
        if (!believed || m.senderSsrc != compoundSender) continue;
        // Only a source that sends us RTP has a clock mapping to move.
        if (m.packetType == VYR_RTCP_SR && sender->sentRtp) {
          // The same middle 32 bits NtpShortOf takes, here from the sender's clock. Our next
          // report block echoes them with the time we held them, so that the sender can work out
          // its own round trip.
          sender->lastSenderReport = static_cast<uint32_t>(m.senderInfo.ntpTime >> 16);
          sender->lastSenderReportArrivalWall = arrivalWall;
        }
        TakeReports(session, *sender, m.reportBlocks, arrivalWall);
        break;
      case VYR_RTCP_SDES:
        if (!believed) continue;
        break;
      case VYR_RTCP_BYE:
        for (uint32_t ssrc : m.byeSsrcs) {
          // Looked up only, so a BYE for an unknown source leaves no record behind.
          VyrRtcpMember* member = FindMember(session, ssrc);
          if (member == nullptr) continue;
          member->left = true;
          member->byeReason = m.byeReason;
          // Kept a while, for stray packets, then timed out as any other.
          member->lastHeardNanos = arrivalNanos;
        }
        break;
      default:
        if (!believed) continue;
        break;
    }
    // Moved from, so `messages` holds hollow entries until the swap below.
    kept.push_back(std::move(m));
  }
  messages->swap(kept);
}

// Sets the unit in which VyrRtcpSessionTimeOutMembers counts silence. The floor keeps a very short
// report interval from expiring sources after a brief pause.
void VyrRtcpSessionSetReportInterval(VyrRtcpSession* session, int64_t intervalNanos) {
  Guard g(session->lock);
  session->reportInterval = std::max(intervalNanos, VYR_RTCP_MIN_TIMEOUT_INTERVAL);
}

// Applies two limits: one on hearing anything from a member, one on hearing RTP from it. Both move
// with the report interval.
void VyrRtcpSessionTimeOutMembers(VyrRtcpSession* session, int64_t nowNanos) {
  Guard g(session->lock);
  const int64_t silentSince = nowNanos - VYR_RTCP_TIMEOUT_INTERVALS * session->reportInterval;
  const int64_t quietSince = nowNanos - VYR_RTCP_SENDER_TIMEOUT_INTERVALS * session->reportInterval;
  for (auto it = session->members.begin(); it != session->members.end();) {
    VyrRtcpMember& member = it->second;
    // The member stays but stops being a sender: it gets no report block from us, and its SRs no
    // longer update lastSenderReport.
    if (member.sentRtp && member.lastRtpNanos < quietSince) member.sentRtp = false;
    if (member.lastHeardNanos >= silentSince) {
      ++it;
    } else if (member.nackTracker) {
      // The media session still expects this source: its tracker stays, the
      // rest is what a newcomer would have.
      member.validated = member.sentRtp = false;
      ++it;
    } else {
      VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: member %lu timed out", static_cast<void*>(session),
             static_cast<unsigned long>(it->first));
      it = session->members.erase(it);
    }
  }
}

// Appends one compound to `out`: a report first, as RTCP demands, then SDES, then feedback under
// AVPF, with BYE last. Building consumes state (the sent flag, the queued BYEs), so build only
// what is to be sent. A non-null `byeReason`, even an empty one, adds our own BYE. False means
// that some part could not be written, and `out` may then hold the other parts.
bool VyrRtcpSessionBuildCompound(VyrRtcpSession* session, int64_t wallNanos, const char* byeReason,
                                 std::vector<uint8_t>* out) {
  Guard g(session->lock);
  std::vector<VyrRtcpReportBlock> blocks;
  for (auto& [ssrc, member] : session->members) {
    if (!member.sentRtp || member.left || blocks.size() == VYR_RTCP_MAX_COUNT) continue;
    VyrRtcpReportBlock block = VyrRtcpReceiveStatisticsMakeReport(&member.receive, ssrc);
    if (member.lastSenderReport != 0) {
      block.lastSenderReport = member.lastSenderReport;
      // The wall clock can be set back. A negative wait would turn into a huge unsigned delay, so
      // it counts as zero. A wait of 250000000 ns becomes 16384 units of 1/65536 s.
      const int64_t waited = std::max<int64_t>(0, wallNanos - member.lastSenderReportArrivalWall);
      block.delaySinceLastSenderReport = static_cast<uint32_t>((static_cast<uint64_t>(waited) << 16) / kNanosPerSecond);
    }
    blocks.push_back(block);
  }
  bool ok;
  // A sender report only if RTP went out since the last compound; otherwise a receiver report,
  // which may have no blocks.
  if (session->sentSinceLastReport) {
    VyrRtcpSenderInfo info;
    info.ntpTime = NtpOf(wallNanos);
    const int64_t since = std::max<int64_t>(0, wallNanos - session->lastRtpSendWall);
    // The RTP timestamp must name the same instant as ntpTime, since receivers map the media clock
    // to wall time by this pair. So the last one sent is carried forward: timestamp 1000 sent 20
    // ms ago at 90000 Hz gives 1000 + 1800 = 2800, wrapping modulo 2^32.
    info.rtpTimestamp = session->lastRtpTimestamp +
                        static_cast<uint32_t>((static_cast<__int128>(since) * session->localClockRate) / kNanosPerSecond);
    info.packetCount = session->packetsSent;
    info.octetCount = session->octetsSent;
    ok = VyrRtcpWriteSenderReport(session->localSsrc, info, blocks, out);
    session->sentSinceLastReport = false;
  } else {
    ok = VyrRtcpWriteReceiverReport(session->localSsrc, blocks, out);
  }
  // Our own chunk comes first and counts towards the limit checked for the other sources.
  std::vector<VyrRtcpSdesChunk> chunks(1);
  chunks[0].ssrc = session->localSsrc;
  chunks[0].items.push_back({VYR_RTCP_SDES_CNAME, session->cname.substr(0, VYR_RTCP_MAX_SDES_TEXT)});
  if (!session->name.empty()) {
    chunks[0].items.push_back({VYR_RTCP_SDES_NAME, session->name.substr(0, VYR_RTCP_MAX_SDES_TEXT)});
  }
  for (const auto& [ssrc, items] : session->otherSources) {
    if (ssrc == session->localSsrc || chunks.size() == VYR_RTCP_MAX_COUNT) continue;
    VyrRtcpSdesChunk chunk;
    chunk.ssrc = ssrc;
    chunk.items.push_back({VYR_RTCP_SDES_CNAME, items.first.substr(0, VYR_RTCP_MAX_SDES_TEXT)});
    if (!items.second.empty()) chunk.items.push_back({VYR_RTCP_SDES_NAME, items.second.substr(0, VYR_RTCP_MAX_SDES_TEXT)});
    chunks.push_back(std::move(chunk));
  }
  // The write stands before `&& ok` here and below, so that an earlier failure does not skip the
  // later parts.
  ok = VyrRtcpWriteSdes(chunks, out) && ok;
  if (session->profile == VYR_RTP_PROFILE_AVPF) {
    if (!session->outstandingFirs.empty()) {
      std::vector<VyrRtcpFirEntry> firs;
      // An outstanding FIR goes into each compound with an unchanged sequence number, by which the
      // receiver knows a repetition from a new request.
      for (const auto& [ssrc, sequence] : session->outstandingFirs) firs.push_back({ssrc, sequence});
      ok = VyrRtcpWriteFir(session->localSsrc, firs, out) && ok;
    }
    std::vector<VyrRtcpGenericNack> nacks;
    for (auto& [ssrc, member] : session->members) {
      if (member.nackTracker) {
        ok = VyrNackTrackerAppendNackPackets(member.nackTracker.get(), session->localSsrc, ssrc, &nacks) && ok;
      }
    }
    for (const auto& nack : nacks) ok = VyrRtcpGenericNackWritePacket(nack, out) && ok;
    ok = VyrRtcpSessionWritePendingFeedback(session, out) && ok;
  }
  std::vector<uint32_t> leaving = session->pendingByes;
  std::string reason = session->pendingByeReason;
  if (byeReason != nullptr) {
    leaving.push_back(session->localSsrc);
    // Our own reason replaces the queued one, as the packet has room for a single reason.
    reason = byeReason;
  }
  if (!leaving.empty()) {
    if (leaving.size() > VYR_RTCP_MAX_COUNT) leaving.resize(VYR_RTCP_MAX_COUNT);
    ok = VyrRtcpWriteBye(leaving, reason.substr(0, VYR_RTCP_MAX_SDES_TEXT), out) && ok;
    session->pendingByes.clear();
    session->pendingByeReason.clear();
  }
  return ok;
}

// Only queues the request; VyrRtcpSessionBuildCompound writes it, again and again, until
// VyrRtcpSessionClearFir. Asking again meanwhile changes nothing.
bool VyrRtcpSessionSendFir(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  if (session->outstandingFirs.count(ssrc) != 0) return true;
  // The counter outlives the request, so the next one after a clear has a new number: 0, then 1,
  // and after 255 back to 0.
  uint8_t& next = session->nextFirSequence[ssrc];
  session->outstandingFirs[ssrc] = next++;
  return true;
}

bool VyrRtcpSessionClearFir(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  session->outstandingFirs.erase(ssrc);
  return true;
}

bool VyrRtcpSessionIsFirOutstanding(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  return session->outstandingFirs.count(ssrc) != 0;
}

bool VyrRtcpSessionHasOutstandingFirs(VyrRtcpSession* session) {
  Guard g(session->lock);
  return !session->outstandingFirs.empty();
}

// Starts, resizes or, with 0, stops NACK tracking. Starting creates the member if the source has
// not been heard yet, and fails when the table has no room.
bool VyrRtcpSessionSetNackWindow(VyrRtcpSession* session, uint32_t ssrc, uint32_t windowSize) {
  Guard g(session->lock);
  // Nothing to stop, and MemberOf would create a record or drop another source for it.
  if (windowSize == 0 && FindMember(session, ssrc) == nullptr) return true;
  VyrRtcpMember* found = MemberOf(session, ssrc);
  if (found == nullptr) return false;
  VyrRtcpMember& member = *found;
  if (windowSize == 0) {
    // Without its tracker the member can time out or be dropped for room like any other.
    member.nackTracker.reset();
  } else if (!member.nackTracker) {
    member.nackTracker = VyrNackTrackerConstruct(windowSize);
    if (!member.nackTracker) return false;
    VyrNackTrackerSetReorderTolerance(member.nackTracker.get(), VYR_RTCP_NACK_REORDER_TOLERANCE);
    // What the decoder already has is never asked for: the latest kept
    // first, so that the older ones fall inside the window.
    const VyrRtcpSourcePackets& packets = member.packets;
    if (packets.kept) {
      VyrNackTracker* t = member.nackTracker.get();
      VyrNackTrackerPacketReceived(t, packets.latestKept);
      // Bounded by the window and by how far back the record goes. With latestKept 10 and a window
      // of 4, the loop looks at 9, 8 and 7. The cast carries it over the wrap: 3 back from 1 is
      // 65534.
      const uint32_t reach = std::min(windowSize, VYR_RTCP_KEPT_PACKETS);
      for (uint32_t back = 1; back < reach; ++back) {
        const uint16_t s = static_cast<uint16_t>(packets.latestKept - back);
        if (VyrRtcpSourcePacketsWasKept(packets, s)) VyrNackTrackerPacketReceived(t, s);
      }
    }
  } else if (!VyrNackTrackerResize(member.nackTracker.get(), windowSize)) {
    return false;
  }
  // Reached only on success, so a failed resize leaves the old figure.
  member.nackWindow = windowSize;
  return true;
}

// Asks for one packet. It needs a window set for the source; false also when the number precedes
// the first packet heard.
bool VyrRtcpSessionSendNack(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr || !member->nackTracker) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: no NACK tracking for source %lu", static_cast<void*>(session),
           static_cast<unsigned long>(ssrc));
    return false;
  }
  if (VyrRtcpSourcePacketsBeforeFirst(member->packets, sequence)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: packet %u of source %lu is before the first heard: not asked for",
           static_cast<void*>(session), sequence, static_cast<unsigned long>(ssrc));
    return false;
  }
  return VyrNackTrackerSendNack(member->nackTracker.get(), sequence);
}

// The earliest time at which a tracker has a NACK due, or 0 when none has; a tracker's 0 must
// therefore not win the comparison.
int64_t VyrRtcpSessionNextNackTime(VyrRtcpSession* session) {
  Guard g(session->lock);
  int64_t next = 0;
  for (const auto& [ssrc, member] : session->members) {
    if (!member.nackTracker) continue;
    const int64_t due = VyrNackTrackerNextNackTime(member.nackTracker.get());
    if (due != 0 && (next == 0 || due < next)) next = due;
  }
  return next;
}

bool VyrRtcpSessionClearNack(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr || !member->nackTracker) return false;
  return VyrNackTrackerClearNack(member->nackTracker.get(), sequence);
}

bool VyrRtcpSessionIsNacking(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  return member != nullptr && member->nackTracker && VyrNackTrackerIsNacking(member->nackTracker.get(), sequence);
}

uint32_t VyrRtcpSessionGetNackedCount(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  return member != nullptr && member->nackTracker ? member->nackTracker->nackedCount : 0;
}

// With a tracker, the loss it measures on the source's stream; without one, the loss the source
// last reported on ours. Both are fractions of 2^32: a reported 64 (64/256) becomes 0x40000000, a
// quarter.
uint32_t VyrRtcpSessionGetLossFraction(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr) return 0;
  if (member->nackTracker) return VyrNackTrackerGetLossFraction(member->nackTracker.get());
  return member->reportedOnUs ? uint32_t{member->reportAboutUs.fractionLost} << kFractionLostToFixed : 0;
}

// False until the first RTP packet has started the statistics. Each output may be null.
bool VyrRtcpSessionGetReceiveStatistics(VyrRtcpSession* session, uint32_t ssrc, int64_t* cumulativeLost,
                                        uint32_t* extendedMax, uint32_t* jitterTicks) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr || !member->receive.started) return false;
  if (cumulativeLost) *cumulativeLost = VyrRtcpReceiveStatisticsCumulativeLost(member->receive);
  if (extendedMax) *extendedMax = VyrRtcpReceiveStatisticsExtendedMax(member->receive);
  // jitterQ4 has four fraction bits, dropped here: 40 (2.5 ticks) gives 2.
  if (jitterTicks) *jitterTicks = static_cast<uint32_t>(member->receive.jitterQ4 >> 4);
  return true;
}

bool VyrRtcpSessionGetReportAboutUs(VyrRtcpSession* session, uint32_t reporter, VyrRtcpReportBlock* block,
                                    int64_t* roundTripNanos) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, reporter);
  if (member == nullptr || !member->reportedOnUs) return false;
  if (block) *block = member->reportAboutUs;
  // May be older than the block, since a block without a usable round trip leaves the last one in
  // place.
  if (roundTripNanos) *roundTripNanos = member->roundTripNanos;
  return true;
}

size_t VyrRtcpSessionGetMemberCount(VyrRtcpSession* session) {
  Guard g(session->lock);
  size_t count = 1;  // ourselves
  for (const auto& [ssrc, member] : session->members) {
    // Members that only hold a tracker, or have said BYE, are on record but not counted.
    if (member.validated && !member.left) count++;
  }
  return count;
}

bool VyrRtcpSessionGetMemberNames(VyrRtcpSession* session, uint32_t ssrc, std::string* cname, std::string* name) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  if (member == nullptr) return false;
  if (cname) *cname = member->cname;
  if (name) *name = member->name;
  return true;
}

// The answer lasts as long as the record: after the timeout a departed source reads the same as
// one never known.
bool VyrRtcpSessionHasMemberLeft(VyrRtcpSession* session, uint32_t ssrc) {
  Guard g(session->lock);
  VyrRtcpMember* member = FindMember(session, ssrc);
  return member != nullptr && member->left;
}
