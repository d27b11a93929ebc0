/*
 * Queues vendor feedback on the RTCP session and later serialises it. The Send functions build a
 * record with the session's local SSRC and leave it in pendingFeedback, so true from them means
 * queued, not sent. VyrRtcpSessionWritePendingFeedback then appends what waits to the caller's
 * buffer and empties the list. All of them hold the session's recursive lock, so a thread that
 * already owns it may call in.
 */
#include "Vyr/Rtp/VyrRtcpSession.h"

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrRtcp";
using Guard = std::lock_guard<std::recursive_mutex>;

// Appends without looking for an older message; the caller holds the session's lock.
bool DoSendFeedbackPacket(VyrRtcpSession* session, std::variant<VyrRtcpRtpfbAbafb, VyrRtcpPsfbAfb> message) {
  session->pendingFeedback.push_back(std::move(message));
  return true;
}

// At most one pending AFB of each kind: a newer one takes the older's place.
bool queueAfb(VyrRtcpSession* session, VyrRtcpPsfbAfb afb) {
  // The replacement keeps the older one's position: ABAFB, ALBR and a second ABAFB leave two
  // entries, the newer ABAFB first. The caller holds the lock.
  for (auto& pending : session->pendingFeedback) {
    if (auto* p = std::get_if<VyrRtcpPsfbAfb>(&pending); p && p->kind == afb.kind) {
      *p = std::move(afb);
      return true;
    }
  }
  return DoSendFeedbackPacket(session, std::move(afb));
}

}  // namespace

bool VyrRtcpSessionSendAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                   uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff) {
  Guard g(session->lock);
  // Under any other profile nothing is queued.
  if (session->profile != VYR_RTP_PROFILE_AVPF) return false;
  VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: sending ABAFB ts:%lu delay:%lu rate:%lu loss:%lu aba rate:%lu avg dd:%ld",
         static_cast<void*>(session), static_cast<unsigned long>(timestamp), static_cast<unsigned long>(delay),
         static_cast<unsigned long>(rate), static_cast<unsigned long>(loss), static_cast<unsigned long>(abaRate),
         static_cast<long>(avgDelayDiff));
  // A delay of 0 asks for a measured one: queued now and written 3 ms later, it goes out as 3000.
  // Any other value is sent as given.
  VyrRtcpPsfbAfb afb =
      delay == 0 ? VyrRtcpPsfbAfbAbafbMakeMeasured(session->localSsrc, timestamp, plat::Clock::monotonicNanos(), rate,
                                                   loss, abaRate, avgDelayDiff, avgArrivalDiff)
                 : VyrRtcpPsfbAfbAbafbMake(session->localSsrc, timestamp, delay, rate, loss, abaRate, avgDelayDiff,
                                           avgArrivalDiff);
  return queueAfb(session, std::move(afb));
}

bool VyrRtcpSessionSendOldAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                      uint32_t loss, uint32_t bandwidth) {
  Guard g(session->lock);
  if (session->profile != VYR_RTP_PROFILE_AVPF) return false;
  VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: sending Old ABAFB ts:%lu delay:%lu rate:%lu loss:%lu",
         static_cast<void*>(session), static_cast<unsigned long>(timestamp), static_cast<unsigned long>(delay),
         static_cast<unsigned long>(rate), static_cast<unsigned long>(loss));
  VyrRtcpRtpfbAbafb fb =
      delay == 0 ? VyrRtcpRtpfbAbafbMakeMeasured(session->localSsrc, timestamp, plat::Clock::monotonicNanos(), rate,
                                                 loss, bandwidth)
                 : VyrRtcpRtpfbAbafbMake(session->localSsrc, timestamp, delay, rate, loss, bandwidth);
  // Not merged by kind as AFBs are: each call adds a message, and they go out in the order queued.
  return DoSendFeedbackPacket(session, fb);
}

bool VyrRtcpSessionSendAvailableLinkBitrate(VyrRtcpSession* session, uint32_t bitrate) {
  Guard g(session->lock);
  if (session->profile != VYR_RTP_PROFILE_AVPF) return false;
  VyrLog(kCat, VYR_LOG_DEBUG, "Session %p: sending ALBR br:%lu", static_cast<void*>(session),
         static_cast<unsigned long>(bitrate));
  return queueAfb(session, VyrRtcpPsfbAfbAlbrMake(session->localSsrc, bitrate));
}

bool VyrRtcpSessionWritePendingFeedback(VyrRtcpSession* session, std::vector<uint8_t>* out) {
  Guard g(session->lock);
  bool ok = true;
  for (const auto& pending : session->pendingFeedback) {
    if (auto* fb = std::get_if<VyrRtcpRtpfbAbafb>(&pending)) {
      // The write stands left of the && so that it still runs after an earlier failure; one
      // unwritable message does not hold back the others.
      ok = VyrRtcpRtpfbAbafbWritePacket(*fb, out) && ok;
    } else {
      ok = VyrRtcpPsfbAfbWritePacket(std::get<VyrRtcpPsfbAfb>(pending), out) && ok;
    }
  }
  // Cleared whatever the outcome, so a message that could not be written is dropped, not tried
  // again.
  session->pendingFeedback.clear();
  return ok;
}
