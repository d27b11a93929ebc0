// The media session's side of the bandwidth estimator (what the receiving
// end feeds back, what the sending end takes in), the RTX partners of our
// formats, and the statistics the glue reads.
#include <memory>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrBandwidthReallocation.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

// Feeds received bandwidth feedback into the session's estimator, sends our own feedback over a
// link, adds RTX formats to the links and gathers figures for reading. Incoming feedback runs
// estimator first, then link round trip, then reallocation, so that each step works from the
// newest values. The estimator's state is shared and guarded by its own lock, the link table by
// the local source lock, and a sender's figures by the sender's lock. An undecided or disabled
// estimator is reported as "no figure" rather than as a rate.
constexpr const char* kCat = "VyrClientMediaSession";
using Guard = std::lock_guard<std::recursive_mutex>;

// After feedback the estimator's round trip is the link's, and the split
// follows the new rate at once rather than at the next tick.
void afterFeedback(VyrClientMediaSession* m, uint32_t sourceType) {
  // Read after the estimator has taken the feedback in, so the link gets the updated round trip
  // and not the previous one.
  const uint32_t rtt = VyrAbaGetRtt(&m->aba);
  if (VyrClientLink* link = VyrClientMediaSessionGetLink(m, sourceType)) link->SetRoundTripMicros(rtt);
  VyrBandwidthReallocationCalculate(m);
}

}  // namespace

void VyrClientMediaSessionOnBandwidthFeedback(VyrClientMediaSession* m, uint32_t sourceType,
                                              const VyrAbaFeedback& feedback) {
  if (!m || m->destroying) return;
  VyrAbaFeedbackReceived(&m->aba, feedback);
  afterFeedback(m, sourceType);
}

void VyrClientMediaSessionOnOldBandwidthFeedback(VyrClientMediaSession* m, uint32_t sourceType, uint32_t timestamp,
                                                 uint32_t delay, uint32_t bandwidth) {
  if (!m || m->destroying) return;
  VyrAbaOldFeedbackReceived(&m->aba, timestamp, delay, bandwidth);
  afterFeedback(m, sourceType);
}

void VyrClientMediaSessionSetFeedbackForm(VyrClientMediaSession* m, uint32_t form) {
  Guard g(m->aba.lock);
  m->aba.feedbackForm = form;
}

bool VyrClientMediaSessionSendBandwidthFeedback(VyrClientMediaSession* m, const VyrClientBandwidthFeedback& feedback) {
  if (!m || m->destroying) return false;
  // Forms are ordered numbers and ALBR is the highest accepted; anything above it is refused
  // before a link is looked for.
  if (feedback.form > VYR_CLIENT_FEEDBACK_ALBR) return false;
  VyrClientLink* link = nullptr;
  {
    // The feedback concerns the whole session, so the first link present carries it. The lock
    // covers the search and is released before the link sends.
    Guard g(m->localSourceLock);
    for (VyrClientLink* l : m->links) {
      if (l) {
        link = l;
        break;
      }
    }
  }
  return link && link->SendBandwidthFeedback(feedback);
}

void VyrClientMediaSessionAssignRtxPayloadTypes(VyrClientMediaSession* m) {
  for (uint32_t slot = 0; slot < VYR_CLIENT_SOURCE_TYPES; ++slot) {
    VyrClientLink* link = nullptr;
    {
      Guard g(m->localSourceLock);
      link = m->links[slot];
    }
    if (!link) continue;
    const std::vector<VyrClientFormat> formats = link->LocalFormats();
    if (formats.empty()) continue;
    // The first entry with the format's name decides, and one without an encoder or without the
    // hook counts as no. The hook runs with plugInLock held, and that mutex is not recursive, so a
    // hook that registers or looks up a plug-in on this session would deadlock.
    auto wantsRtx = [m](const VyrClientFormat& f) {
      std::lock_guard<std::mutex> g(m->plugInLock);
      for (const auto& entry : m->plugIns) {
        if (entry.mimeType == f.name) return entry.encoder && entry.encoder->wantsRtx && entry.encoder->wantsRtx(f);
      }
      return false;
    };
    for (const VyrClientFormat& rtx : VyrClientRtxFormatsToAdd(formats, wantsRtx)) {
      // A refused format ends the additions for this link; the next slot is still tried.
      if (!link->AddLocalFormat(rtx)) break;
      VyrLog(kCat, VYR_LOG_INFO, "Assigned RTX payload type %d to payload type %d", rtx.payloadType,
             rtx.associatedPayloadType);
    }
  }
}

bool VyrClientMediaSessionGetSenderStats(VyrClientMediaSession* m, uint32_t ssrc, VyrClientSenderStats* out) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary);
  // The SSRC must be the sender's own; a match through any other SSRC gives false and leaves the
  // output untouched.
  if (!s || s->source.ssrc != ssrc) return false;
  const VyrTime now = plat::Clock::monotonicNanos();
  Guard g(s->lock);
  *out = s->stats;
  // The three rates are worked out at reading time and must follow the copy of the stored
  // statistics, which would otherwise overwrite them.
  out->inputFrameRate = VyrRateTrackerGetRate(&s->inputFrames, now);
  out->sentFrameRate = VyrFrameRateTrackerGetRate(&s->sentFrames);
  out->sentBitRate = VyrRateTrackerGetRate(&s->sentBits, now);
  return true;
}

bool VyrClientMediaSessionGetReceiverStats(VyrClientMediaSession* m, uint32_t ssrc, VyrClientReceiverStats* out) {
  auto r = VyrClientMediaSessionGetReceiver(m, ssrc);
  if (!r || r->source.ssrc != ssrc) return false;
  *out = VyrClientReceiverGetStats(r.get());
  return true;
}

int64_t VyrClientMediaSessionGetLocalAbaRate(VyrClientMediaSession* m) {
  Guard g(m->aba.lock);
  // The no-rate marker is translated here so that it cannot be taken for a real bit rate; a
  // disabled sending side reads the same as an undecided one.
  if (!m->aba.sendEnabled || m->aba.localAbaRate == VYR_ABA_NO_RATE) return VYR_CLIENT_NO_FIGURE;
  return m->aba.localAbaRate;
}

int64_t VyrClientMediaSessionGetAbaRate(VyrClientMediaSession* m) {
  Guard g(m->aba.lock);
  if (!m->aba.receiveEnabled || m->aba.abaRate == VYR_ABA_NO_RATE) return VYR_CLIENT_NO_FIGURE;
  return m->aba.abaRate;
}

VyrClientRateFigures VyrClientMediaSessionGetRateFigures(VyrClientMediaSession* m, uint32_t sourceType) {
  VyrClientRateFigures f;
  // A null session or a type outside the table yields the default figures; the type indexes
  // targetEncodeBitRate below.
  if (!m || sourceType >= VYR_CLIENT_SOURCE_TYPES) return f;
  const int64_t local = VyrClientMediaSessionGetLocalAbaRate(m);
  // An estimator that has not decided yet holds no rate; the link's own
  // limits are what the sender may use meanwhile.
  f.availableSend = local == VYR_CLIENT_NO_FIGURE ? m->maxSendBandwidth.load() : local;
  // Unlike the sending figure, this one has no substitute: without an estimate it stays "no
  // figure".
  f.availableReceive = VyrClientMediaSessionGetAbaRate(m);
  f.targetEncode = m->targetEncodeBitRate[sourceType].load();
  f.actualEncode = VyrClientMediaSessionGetSumEncodeBitRate(m, sourceType, nullptr);
  const int64_t now = plat::Clock::monotonicNanos();
  // One reading of the clock serves all three shaper queries, so the figures describe the same
  // instant.
  f.retransmit = VyrRateShaperGroupGetRate(m->shapers.get(), sourceType, VYR_CLIENT_RATE_RETRANSMITTED, now);
  f.transmit = VyrRateShaperGroupGetRate(m->shapers.get(), sourceType, VYR_CLIENT_RATE_SENT, now);
  f.queueDelayMs = VyrRateShaperGroupGetQueueDelay(m->shapers.get(), sourceType, VYR_RATE_SHAPER_NORM, 0, 0, now);
  return f;
}
