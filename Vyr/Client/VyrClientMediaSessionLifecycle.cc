// The media session's life beyond construction: the library's start, the
// peer's descriptions with the reallocation timer they arm, and the stop
// that leaves the session ready to run again.
#include <mutex>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/MediaPayload/VyrEnergyRanker.h"
#include "Vyr/MediaPayload/VyrMediaPayload.h"
#include "Vyr/MediaPayload/VyrTfrcTrackers.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

// Counts library starts, applies the peers' descriptions to the links and winds a session down for
// reuse. The start count and its mutex are shared by the whole process; the rest works on one
// session. Applying descriptions sets up the links, picks the feedback form and then arms the
// reallocation timer, and stopping disarms that timer before it touches links and encoders. Link
// pointers are read under the local source lock, and the slower link calls are mostly made after
// it is released.
constexpr const char* kCat = "VyrClientMediaSession";
using Guard = std::lock_guard<std::recursive_mutex>;

std::mutex gStartLock;
int gStarts = 0;  // under gStartLock

bool registerCategories() {
  static const char* const kCategories[][2] = {
      {"VyrClientMediaSession", "Client media session"},
      {"VyrClientBw", "Client bandwidth reallocation"},
      {"VyrClientBitRate", "Client encoder bit rates"},
      {"VyrClientSender", "Client media sender"},
      {"VyrClientSenderNack", "Client media sender retransmission"},
      {"VyrClientReceiver", "Client media receiver"},
  };
  bool ok = true;
  // The call stands before "&& ok" so that a failure does not keep the remaining categories from
  // being registered.
  for (const auto& c : kCategories) ok = VyrLogRegisterCategory(c[0], c[1]) && ok;
  return ok;
}

// Whether the peer's description offers the estimator's application-layer
// feedback in either form.
bool offersVendorFeedback(const VyrConnection& peer) {
  for (size_t i = 0; i < peer.feedbackMessages.size(); ++i) {
    const VyrString& name = peer.feedbackMessages[i].name;
    if (VyrStringEqualText(name, "abafb") || VyrStringEqualText(name, "albr")) return true;
  }
  return false;
}

}  // namespace

bool VyrClientInitialize() {
  std::lock_guard<std::mutex> g(gStartLock);
  // Starts are counted: after two calls here the first VyrClientUninitialize takes the count from
  // 2 to 1 and returns, and the second reaches 0 and tears down. The mutex is held throughout, so
  // a second caller waits until the first start has finished.
  if (gStarts > 0) {
    ++gStarts;
    return true;
  }
  if (!VyrRateShaperInitialize()) return false;
  if (!VyrMediaPayloadInitialize()) return false;
  bool ok = VyrAbaInitialize() && VyrTfrcTrackersInitialize();
  ok = VyrEnergyRankerInitialize() && ok;
  ok = VyrPacketCacheInitialize() && ok;
  ok = registerCategories() && ok;
  // The count is still 0 on this path, so a later call runs the whole start again.
  if (!ok) {
    VyrMediaPayloadUninitialize();
    VyrRateShaperUninitialize();
    return false;
  }
  ++gStarts;
  return true;
}

void VyrClientUninitialize() {
  std::lock_guard<std::mutex> g(gStartLock);
  // The zero test comes first and short-circuits, so a surplus call cannot push the count below
  // zero.
  if (gStarts == 0 || --gStarts > 0) return;
  VyrMediaPayloadUninitialize();
  VyrRateShaperUninitialize();
}

void VyrClientMediaSessionStartReallocation(VyrClientMediaSession* m) {
  // Cleared before the timer is armed, so a tick never finds the flag left over from an earlier
  // stop. The deadline is absolute, on the monotonic clock.
  m->reallocationStopped = false;
  if (m->hasTimer) {
    m->timers->SetTimer(m->reallocationTimer, plat::Clock::monotonicNanos() + VYR_CLIENT_REALLOCATION_PERIOD);
  }
}

void VyrClientMediaSessionSetRemoteConnections(VyrClientMediaSession* m, const std::vector<const VyrConnection*>& peers,
                                               bool withoutFeedback) {
  for (const VyrConnection* peer : peers) {
    if (!peer) continue;
    const int32_t type = VyrConnectionGetSourceType(peer);
    if (type < 0 || static_cast<uint32_t>(type) >= VYR_CLIENT_SOURCE_TYPES) continue;
    VyrClientLink* link = nullptr;
    {
      Guard g(m->localSourceLock);
      // Several source types can share one link, so the type is first mapped to its slot.
      const uint32_t slot = m->connectionMap[type];
      link = m->links[slot];
      if (!link) continue;
    }
    if (!link->SetRemoteDescription(*peer)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to set remote connection for source type %d", type);
    }
    {
      Guard g(m->localSourceLock);
      const uint32_t slot = m->connectionMap[type];
      bool anyEnabled = false;
      // The link is enabled if any type mapped to its slot is in use. If audio and video both map
      // to slot 0 and just video has a count of 1, audio's description enables the link too.
      // Nothing here disables a link.
      for (uint32_t t = 0; t < VYR_CLIENT_SOURCE_TYPES; ++t) {
        if (m->connectionMap[t] == slot && m->enabledCounts[t] > 0) anyEnabled = true;
      }
      if (anyEnabled && !link->IsEnabled()) link->SetEnabled(true);
    }
    const bool vendor = !withoutFeedback && offersVendorFeedback(*peer);
    const uint32_t form =
        vendor ? static_cast<uint32_t>(VyrConnectionGetAbaFeedbackForm(peer)) : VYR_CLIENT_FEEDBACK_OLD;
    // The form is held once per session, so with several peers the last one handled decides it.
    VyrClientMediaSessionSetFeedbackForm(m, form);
  }
  VyrClientMediaSessionStartReallocation(m);
}

bool VyrClientMediaSessionStop(VyrClientMediaSession* m) {
  if (!m) return false;
  m->reallocationStopped = true;
  if (m->hasTimer) m->timers->StopTimer(m->reallocationTimer);
  VyrClientLink* links[VYR_CLIENT_SOURCE_TYPES] = {};
  {
    Guard g(m->localSourceLock);
    // The pointers are copied under the lock so that Stop and Reset can run without it.
    for (uint32_t slot = 0; slot < VYR_CLIENT_SOURCE_TYPES; ++slot) links[slot] = m->links[slot];
  }
  for (VyrClientLink* link : links) {
    if (link) link->Stop();
  }
  std::vector<std::shared_ptr<VyrClientSender>> primaries;
  {
    Guard g(m->localSourceLock);
    for (auto& [key, s] : m->senders) {
      // A sender can also be filed under a key other than its own SSRC. One with SSRC 100 filed
      // under 100 and 101 is taken at 100 alone, so its encoder is released once.
      if (key == s->source.ssrc) primaries.push_back(s);
    }
  }
  for (auto& s : primaries) VyrClientSenderReleaseEncoder(s.get());
  bool ok = true;
  for (VyrClientLink* link : links) {
    // Links are reset after the encoders are gone, and a failure is remembered without skipping
    // the others.
    if (link && !link->Reset()) ok = false;
  }
  VyrAbaReset(&m->aba);
  return ok;
}
