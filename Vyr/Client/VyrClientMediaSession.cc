/*
 * Ties together the local senders, remote receivers, links, rate shapers and bandwidth estimator
 * of one client session. A frame goes to its sender's encoder, whose packets pass through the
 * shapers and return by the send callback; starting and stopping sources adjusts a count per type,
 * which switches shapers and links on and off and leads to a new division of the bandwidth.
 * `localSourceLock` guards the senders, counts and links, `remoteSourceLock` the receivers, and
 * the estimator's own lock the round trip time and link limit. Where a sender's or receiver's lock
 * is needed as well, it is taken inside the map lock. Encoders are called through counted
 * references after these locks are released.
 */
#include "Vyr/Client/VyrClientMediaSession.h"

#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrBandwidthReallocation.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrClientMediaSession";
using Guard = std::lock_guard<std::recursive_mutex>;

// The shaper knows the session and the packet only as untyped pointers; both casts depend on the
// session having been given as user data at construction. The result becomes 1 for sent and 0 for
// not sent.
int shapedSend(void* userData, VyrRateShaperPacketHandle packet, uint32_t, uint32_t) {
  return VyrClientMediaSessionSendShaped(static_cast<VyrClientMediaSession*>(userData),
                                         static_cast<VyrClientQueuedPacket*>(packet))
             ? 1
             : 0;
}

void shapedDrop(void* userData, VyrRateShaperPacketHandle packet) {
  VyrClientMediaSessionDropShaped(static_cast<VyrClientMediaSession*>(userData),
                                  static_cast<VyrClientQueuedPacket*>(packet));
}

// Packs the estimator's loose arguments into the struct the links take. `form` travels along,
// because the link chooses the RTCP message by it.
void abaFeedback(void* userData, uint32_t sendTime, uint32_t delay, uint32_t recvRate, uint32_t loss, uint32_t abaRate,
                 int32_t avgDelayDiff, uint32_t avgArrivalDiff, uint32_t form) {
  VyrClientBandwidthFeedback f;
  f.form = form;
  f.timestamp = sendTime;
  f.delay = delay;
  f.rate = recvRate;
  f.loss = loss;
  f.abaRate = abaRate;
  f.avgDelayDiff = avgDelayDiff;
  f.avgArrivalDiff = avgArrivalDiff;
  VyrClientMediaSessionSendBandwidthFeedback(static_cast<VyrClientMediaSession*>(userData), f);
}

// A sender with a secondary SSRC is in the map twice, as the same object. With primary 100 and
// secondary 101, key 100 passes and key 101 does not, so loops that test this handle the sender
// once.
bool isPrimaryEntry(uint32_t key, const VyrClientSender& s) { return key == s.source.ssrc; }

// The data queue's threshold, registered for a data sender, which it
// outlives: the thresholds are reset before the sender is let go.
void dataThresholdCrossed(void* userData, uint32_t, bool crossed) {
  auto* s = static_cast<VyrClientSender*>(userData);
  // The encoder comes with a reference that must be released after use. A sender may have none,
  // and each entry in `ops` is optional, so both are tested before the call.
  VyrEncoder* e = VyrClientSenderGetEncoder(s);
  if (!e) return;
  if (e->ops->setPaused) e->ops->setPaused(e, crossed);
  VyrEncoderRelease(e);
}

// The enabled primary senders of a type (every type for VYR_CLIENT_SOURCE_ALL), with references.
std::vector<std::shared_ptr<VyrClientSender>> sendersOf(VyrClientMediaSession* m, uint32_t type, bool enabledOnly) {
  // Collects references under the lock and returns them, so that callers can query encoders
  // without holding the map lock, and a sender unregistered meanwhile stays alive until they are
  // done.
  std::vector<std::shared_ptr<VyrClientSender>> out;
  Guard g(m->localSourceLock);
  for (auto& [key, s] : m->senders) {
    if (!isPrimaryEntry(key, *s)) continue;
    if (type != VYR_CLIENT_SOURCE_ALL && s->source.sourceType != type) continue;
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    if (enabledOnly && !s->enabled) continue;
    out.push_back(s);
  }
  return out;
}

// Expects that the caller has just changed the sender's `enabled` from true to false; called twice
// for one start, it would take away another sender's count.
void disableSourceType(VyrClientMediaSession* m, uint32_t type) {
  bool reachedZero = false;
  {
    Guard g(m->localSourceLock);
    // Unregistering all sources sets the counts to zero, so a stop that arrives afterwards must
    // not wrap the unsigned count around to 4294967295.
    if (m->enabledCounts[type] > 0) m->enabledCounts[type]--;
    reachedZero = m->enabledCounts[type] == 0;
    if (reachedZero && type != VYR_CLIENT_SOURCE_AUDIO) VyrRateShaperGroupStop(m->shapers.get(), type);
    // Several types can share one link through the map, so the link is switched off only when no
    // type on its slot has an enabled source. If video and data share a slot, stopping the last
    // video source leaves the link on while data still runs.
    const uint32_t slot = m->connectionMap[type];
    bool anyOnSlot = false;
    for (uint32_t t = 0; t < VYR_CLIENT_SOURCE_TYPES; ++t) {
      if (m->connectionMap[t] == slot && m->enabledCounts[t] > 0) anyOnSlot = true;
    }
    if (!anyOnSlot && m->links[slot]) m->links[slot]->SetEnabled(false);
  }
  // Done after the lock is released. With sources of the type left, their shares are recalculated
  // at once; when the last one stops, this call makes no recalculation.
  if (!reachedZero) VyrBandwidthReallocationCalculate(m);
}

}  // namespace

std::unique_ptr<VyrClientMediaSession> VyrClientMediaSessionConstruct(const char* cname, const char* name,
                                                                      VyrTimerManager* timers) {
  auto m = std::make_unique<VyrClientMediaSession>();
  // Senders and receivers are given this shared cell when they register. Destruction stores null
  // in it, which tells holders that outlive the session that it is gone.
  m->alive->store(m.get());
  m->timers = timers;
  // A std::string must not be built from a null pointer, so a null name becomes an empty one.
  m->cname = cname ? cname : "";
  m->name = name ? name : "";
  // Audio is never shaped: its record stays empty, which disables its shaper.
  const VyrRateShaperConfig configs[3] = {VyrRateShaperDefaultConfig(VYR_CLIENT_SOURCE_VIDEO), VyrRateShaperConfig{},
                                          VyrRateShaperDefaultConfig(VYR_CLIENT_SOURCE_DATA)};
  m->shapers = VyrRateShaperGroupConstruct(timers, m.get(), shapedSend, shapedDrop, configs);
  if (!m->shapers) return nullptr;
  VyrRateShaperGroupSetName(m->shapers.get(), VYR_CLIENT_SOURCE_VIDEO, "Video");
  VyrRateShaperGroupSetName(m->shapers.get(), VYR_CLIENT_SOURCE_DATA, "Data");
  // The timer does not exist yet at this point, so a failure here has only the shapers to undo.
  if (!VyrAbaConstruct(&m->aba, abaFeedback, m->name.c_str(), m.get())) {
    VyrRateShaperGroupDestruct(std::move(m->shapers));
    return nullptr;
  }
  VyrRateTrackerConstruct(&m->receiveRate, VYR_TIME_NANOS_PER_SECOND);
  VyrEnergyRankerConstruct(&m->senderRanker);
  // Without a timer manager the session still works, but the bandwidth is divided only on explicit
  // events, not periodically.
  if (timers) {
    VyrClientMediaSession* raw = m.get();
    // The callback holds a bare session pointer, so the timer has to be destroyed before the
    // session. Each run sets the next deadline itself, one period after its own work is done, so
    // runs do not pile up; setting `reallocationStopped` ends the chain.
    m->reallocationTimer = timers->CreateTimer([raw] {
      VyrBandwidthReallocationCalculate(raw);
      if (!raw->reallocationStopped) {
        raw->timers->SetTimer(raw->reallocationTimer, plat::Clock::monotonicNanos() + VYR_CLIENT_REALLOCATION_PERIOD);
      }
    });
    m->hasTimer = true;
  }
  return m;
}

// The order of the steps matters: first whatever can call in from outside is ended (timer, links,
// encoders), then the shapers, then the back pointers of senders and receivers, and last the
// estimator, rate tracker and ranker that the earlier steps may still use.
void VyrClientMediaSessionDestruct(std::unique_ptr<VyrClientMediaSession> m) {
  if (!m) return;
  m->destroying = true;
  m->alive->store(nullptr);
  if (m->hasTimer) m->timers->DestroyTimer(m->reallocationTimer);
  // The links' receive paths call into the session: they stop first.
  for (VyrClientLink* link : m->links) {
    if (link) link->Stop();
  }
  // An encoder's own thread sends into the shapers and takes the map lock
  // to do so: encoders end before the shapers go, released without the lock.
  std::vector<std::shared_ptr<VyrClientSender>> primaries;
  {
    Guard g(m->localSourceLock);
    for (auto& [key, s] : m->senders) {
      if (key == s->source.ssrc) primaries.push_back(s);
    }
  }
  for (auto& s : primaries) VyrClientSenderReleaseEncoder(s.get());
  for (uint32_t t = 0; t < VYR_CLIENT_SOURCE_TYPES; ++t) {
    if (t != VYR_CLIENT_SOURCE_AUDIO) VyrRateShaperGroupStopTimers(m->shapers.get(), t);
  }
  // The shapers free what they still hold through the drop callback, which
  // only frees while the session is being destroyed. The group's pointer
  // stays in place meanwhile: a release callback already running reads it.
  VyrRateShaperGroupDestruct(std::unique_ptr<VyrRateShaperGroup>(m->shapers.get()));
  (void)m->shapers.release();
  // Senders and receivers that callers still hold no longer reach us.
  {
    Guard g(m->localSourceLock);
    // A sender with a secondary SSRC comes up twice here. The second visit finds `energy` already
    // empty and sets the same null again, so no primary test is needed.
    for (auto& [key, s] : m->senders) {
      std::lock_guard<std::recursive_mutex> sg(s->lock);
      s->session = nullptr;
      // The ranker goes with us; an entry left in it would point at it.
      if (s->energy) VyrEnergyRankerCandidateDestruct(s->energy.get());
      s->energy.reset();
    }
  }
  {
    Guard g(m->remoteSourceLock);
    for (auto& [key, r] : m->receivers) {
      // Destroying the decoder is limited to the primary entry so that it happens once per
      // receiver, and it comes before the receiver loses its session pointer.
      if (key == r->source.ssrc) VyrClientReceiverDestroyDecoder(r.get());
      std::lock_guard<std::recursive_mutex> rg(r->lock);
      r->session = nullptr;
    }
  }
  // This still calls SetEnabled on the links, so they must exist until destruction returns,
  // although they were stopped long before.
  VyrClientMediaSessionUnregisterAllLocalSources(m.get());
  VyrClientMediaSessionUnregisterAllRemoteSources(m.get());
  VyrAbaDestruct(&m->aba);
  VyrRateTrackerDestruct(&m->receiveRate);
  VyrEnergyRankerDestruct(&m->senderRanker);
}

bool VyrClientMediaSessionAddConnection(VyrClientMediaSession* m, uint32_t sourceType, VyrClientLink* link) {
  if (sourceType >= VYR_CLIENT_SOURCE_TYPES) return false;
  {
    Guard g(m->localSourceLock);
    // The slot, not the type, must be free: if two types map to one slot, adding a link for the
    // second returns false and the first link stays.
    const uint32_t slot = m->connectionMap[sourceType];
    if (m->links[slot]) return false;
    m->links[slot] = link;
  }
  VyrClientMediaSessionAssignRtxPayloadTypes(m);
  return true;
}

VyrClientLink* VyrClientMediaSessionGetLink(VyrClientMediaSession* m, uint32_t sourceType) {
  if (!m) return nullptr;
  if (sourceType >= VYR_CLIENT_SOURCE_TYPES) return nullptr;
  // The lock covers only the lookup. Callers use the returned pointer after it is released, so a
  // link must stay valid for as long as the session may use it.
  Guard g(m->localSourceLock);
  return m->links[m->connectionMap[sourceType]];
}

std::shared_ptr<VyrClientSender> VyrClientMediaSessionRegisterLocalSource(VyrClientMediaSession* m,
                                                                          const VyrClientSourceDescription& source,
                                                                          uint32_t index,
                                                                          VyrClientRegisterResult* result) {
  // A source needs its link first, because its names are announced through it further down.
  if (!VyrClientMediaSessionGetLink(m, source.sourceType)) {
    *result = VYR_CLIENT_REGISTER_NO_CONNECTION;
    return nullptr;
  }
  auto sender = VyrClientSenderCreate(source, m, index);
  if (!sender) {
    *result = VYR_CLIENT_REGISTER_NO_SENDER;
    return nullptr;
  }
  sender->sessionAlive = m->alive;
  Guard g(m->localSourceLock);
  // Both SSRCs are checked before either is inserted, so a refused registration leaves the map as
  // it was. The sender just created is then dropped on return.
  if (m->senders.count(source.ssrc) || (source.hasSecondary && m->senders.count(source.secondarySsrc))) {
    VyrLog(kCat, VYR_LOG_ERROR, "Local source %u already registered.", source.ssrc);
    *result = VYR_CLIENT_REGISTER_ALREADY_REGISTERED;
    return nullptr;
  }
  m->senders[source.ssrc] = sender;
  if (source.hasSecondary) m->senders[source.secondarySsrc] = sender;
  // The peer learns each of our sources by name in our RTCP.
  if (VyrClientLink* link = m->links[m->connectionMap[source.sourceType]]) {
    // Both SSRCs are announced with the same cname, which is how RTP ties several streams to one
    // participant.
    link->SetSourceItems(source.ssrc, m->cname, source.name);
    if (source.hasSecondary) link->SetSourceItems(source.secondarySsrc, m->cname, "");
  }
  if (source.sourceType == VYR_CLIENT_SOURCE_DATA) {
    // While the data queue holds more than its threshold the data encoder
    // holds back, so that video keeps its share.
    VyrRateShaperGroupRegisterThreshold(m->shapers.get(), VYR_CLIENT_SOURCE_DATA, VYR_CLIENT_DATA_THRESHOLD_TYPE,
                                        VYR_CLIENT_DATA_THRESHOLD_VALUE, dataThresholdCrossed, sender.get());
  }
  VyrLog(kCat, VYR_LOG_INFO, "Local source %u registered.", source.ssrc);
  *result = VYR_CLIENT_REGISTER_OK;
  return sender;
}

void VyrClientMediaSessionUnregisterLocalSource(VyrClientMediaSession* m, uint32_t ssrc) {
  std::shared_ptr<VyrClientSender> s;
  {
    Guard g(m->localSourceLock);
    auto it = m->senders.find(ssrc);
    // Only the primary SSRC can unregister a source; a secondary one ends in the same warning as
    // an unknown one.
    if (it == m->senders.end() || !isPrimaryEntry(ssrc, *it->second)) {
      VyrLog(kCat, VYR_LOG_WARNING, "Cannot unregister local source %u. Not found.", ssrc);
      return;
    }
    // This reference keeps the sender alive through the steps below, which run after it has left
    // the map and without the map lock.
    s = it->second;
    m->senders.erase(it);
    if (s->source.hasSecondary) {
      m->senders.erase(s->source.secondarySsrc);
      VyrLog(kCat, VYR_LOG_INFO, "Local secondary source %u unregistered.", s->source.secondarySsrc);
    }
    VyrLog(kCat, VYR_LOG_INFO, "Local source %u unregistered.", ssrc);
  }
  const uint32_t type = s->source.sourceType;
  if (VyrClientLink* link = VyrClientMediaSessionGetLink(m, type)) {
    if (s->source.hasSecondary) link->SendBye(s->source.secondarySsrc);
    link->SendBye(s->source.ssrc);
  }
  if (type != VYR_CLIENT_SOURCE_AUDIO) VyrRateShaperGroupEraseSource(m->shapers.get(), type, ssrc, 0, 0);
  bool wasEnabled = false;
  {
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    // Reading and clearing the flag under one lock makes sure that a stop running at the same time
    // and this call do not both lower the type's count.
    wasEnabled = s->enabled;
    s->enabled = false;
  }
  if (wasEnabled) disableSourceType(m, type);
  VyrClientSenderReleaseEncoder(s.get());
  // The registered threshold holds a bare pointer to the sender, so it has to go before `s`,
  // possibly the last reference, is let go. All thresholds of the type are reset, not just this
  // sender's.
  if (type != VYR_CLIENT_SOURCE_AUDIO) VyrRateShaperGroupResetThreshold(m->shapers.get(), type, VYR_CLIENT_ALL_THRESHOLDS);
}

// Meant for the end of a session: unlike unregistering a single source, it sends no BYE and starts
// no recalculation.
void VyrClientMediaSessionUnregisterAllLocalSources(VyrClientMediaSession* m) {
  std::unordered_map<uint32_t, std::shared_ptr<VyrClientSender>> all;
  {
    Guard g(m->localSourceLock);
    // The swap empties the map in one step, so lookups find nothing from here on, while the
    // senders live on in `all` until the function ends.
    all.swap(m->senders);
    for (auto& c : m->enabledCounts) c = 0;
  }
  for (auto& [key, s] : all) {
    if (!isPrimaryEntry(key, *s)) continue;
    VyrLog(kCat, VYR_LOG_INFO, "Local source %u unregistered.", key);
    const uint32_t type = s->source.sourceType;
    {
      std::lock_guard<std::recursive_mutex> sg(s->lock);
      s->enabled = false;
    }
    {
      Guard g(m->localSourceLock);
      // No count is consulted, since every source is going and a link shared between types has no
      // user left.
      if (VyrClientLink* link = m->links[m->connectionMap[type]]) link->SetEnabled(false);
    }
    // During destruction the shaper group is already gone and its pointer null, hence the extra
    // test.
    const bool shaped = type != VYR_CLIENT_SOURCE_AUDIO && m->shapers;
    if (shaped) VyrRateShaperGroupStop(m->shapers.get(), type);
    VyrClientSenderReleaseEncoder(s.get());
    if (shaped) VyrRateShaperGroupResetThreshold(m->shapers.get(), type, VYR_CLIENT_ALL_THRESHOLDS);
  }
}

bool VyrClientMediaSessionSelectCodec(VyrClientMediaSession* m, uint32_t ssrc, const VyrClientFormat& media) {
  bool secondary = false;
  // A secondary SSRC yields a null sender here, so a codec can be selected only through the
  // primary one.
  auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary);
  return s && VyrClientSenderSelectCodec(s.get(), media);
}

// Also serves to change the size or frame rate of a source that is already running; in that case
// everything that belongs to a start is skipped.
void VyrClientMediaSessionStartLocalSource(VyrClientMediaSession* m, uint32_t ssrc, uint32_t width, uint32_t height,
                                           uint32_t frameRate) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary);
  if (!s) return;
  VyrEncoder* e = VyrClientSenderGetEncoder(s.get());
  bool start = false;
  {
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    // Zero means "keep the present value". The size is taken only when both dimensions are given:
    // 1280 x 0 changes neither.
    if (width && height) {
      s->width = width;
      s->height = height;
    }
    if (frameRate) s->frameRate = frameRate;
    // Only the change from disabled to enabled counts as a start. This keeps the type's count at
    // one per running source, however often the function is called.
    start = !s->enabled;
    if (start) {
      s->enabled = true;
      s->hasSentSinceStart = false;
    }
  }
  if (e) {
    // The encoder gets its size and frame rate before it is told of the start, so it does not
    // begin with the old ones.
    if (width && height && e->ops->setSize) e->ops->setSize(e, width, height);
    if (frameRate && e->ops->setFrameRate) e->ops->setFrameRate(e, frameRate);
    if (start && e->ops->enableChanged) e->ops->enableChanged(e);
  }
  VyrEncoderRelease(e);
  if (!start) return;
  const uint32_t type = s->source.sourceType;
  if (type != VYR_CLIENT_SOURCE_AUDIO) {
    bool first = false;
    {
      Guard g(m->localSourceLock);
      // Must be read before the count is raised below, or the first source would already see
      // itself. Audio is left out: a running audio source does not prevent the ramp reset.
      first = m->enabledCounts[VYR_CLIENT_SOURCE_VIDEO] == 0 && m->enabledCounts[VYR_CLIENT_SOURCE_DATA] == 0;
    }
    // Video or data starting from nothing ramps up from the start again,
    // not from what the estimator learnt of an earlier stream.
    if (first) VyrAbaResetRamp(&m->aba);
  }
  {
    Guard g(m->localSourceLock);
    VyrClientLink* link = m->links[m->connectionMap[type]];
    if (link && !link->IsEnabled()) link->SetEnabled(true);
    // The test comes before the increment, so just the first source of a type starts its shaper; a
    // second video source finds a count of 1 and leaves it running.
    if (m->enabledCounts[type] == 0 && type != VYR_CLIENT_SOURCE_AUDIO) {
      VyrRateShaperGroupStart(m->shapers.get(), type);
    }
    m->enabledCounts[type]++;
  }
  // Comes last, when the source is enabled and counted, so that it receives its share in this very
  // calculation.
  VyrBandwidthReallocationCalculate(m);
}

void VyrClientMediaSessionStopLocalSource(VyrClientMediaSession* m, uint32_t ssrc) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary);
  if (!s) return;
  {
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    // Stopping a source that is not running ends here, which keeps the count from being lowered
    // twice for one start.
    if (!s->enabled) return;
    s->enabled = false;
    s->hasSentSinceStart = false;
  }
  if (VyrEncoder* e = VyrClientSenderGetEncoder(s.get())) {
    if (e->ops->enableChanged) e->ops->enableChanged(e);
    VyrEncoderRelease(e);
  }
  const uint32_t type = s->source.sourceType;
  // Takes this source's packets out of the shaper separately, because the shaper keeps running if
  // other sources of the type are still enabled.
  if (type != VYR_CLIENT_SOURCE_AUDIO) VyrRateShaperGroupEraseSource(m->shapers.get(), type, ssrc, 0, 0);
  disableSourceType(m, type);
}

VyrClientSendFrameResult VyrClientMediaSessionSendFrame(VyrClientMediaSession* m, uint32_t ssrc,
                                                        const VyrVideoFrame& frame) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary);
  if (!s) return VYR_CLIENT_FRAME_UNKNOWN_SSRC;
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, s->source.sourceType);
  if (!link) return VYR_CLIENT_FRAME_NO_CONNECTION;
  if (!link->IsEnabled()) return VYR_CLIENT_FRAME_NOT_READY;
  // Counted before the enabled and paused checks, so the input rate includes frames that are then
  // refused for those reasons, but not those turned away for want of a ready link.
  VyrRateTrackerUpdateNow(&s->inputFrames, 1);
  {
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    if (!s->enabled) return VYR_CLIENT_FRAME_NOT_ENABLED;
    if (s->paused) return VYR_CLIENT_FRAME_PAUSED;
  }
  VyrEncoder* e = VyrClientSenderGetEncoder(s.get());
  if (!e) return VYR_CLIENT_FRAME_NO_ENCODER;
  {
    // The statistics give the size of the last frame the encoder was handed.
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    s->stats.width = static_cast<uint32_t>(frame.image.width);
    s->stats.height = static_cast<uint32_t>(frame.image.height);
  }
  // Runs with neither the session's nor the sender's lock held; the encoder reference alone keeps
  // it valid during the call.
  const bool accepted = e->ops->encode(e, frame);
  VyrEncoderRelease(e);
  return accepted ? VYR_CLIENT_FRAME_SENT : VYR_CLIENT_FRAME_REFUSED;
}

std::shared_ptr<VyrClientReceiver> VyrClientMediaSessionRegisterRemoteSource(VyrClientMediaSession* m,
                                                                             const VyrClientSourceDescription& source,
                                                                             uint32_t index) {
  auto r = VyrClientReceiverCreate(source, m, index);
  if (!r) return nullptr;
  // Set before the receiver enters the map, so that no other thread can find it there without the
  // cell.
  r->sessionAlive = m->alive;
  Guard g(m->remoteSourceLock);
  if (m->receivers.count(source.ssrc)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Remote source %u already registered.", source.ssrc);
    return nullptr;
  }
  m->receivers[source.ssrc] = r;
  if (source.hasSecondary) m->receivers[source.secondarySsrc] = r;
  VyrLog(kCat, VYR_LOG_INFO, "Remote source %u registered.", source.ssrc);
  return r;
}

void VyrClientMediaSessionUnregisterRemoteSource(VyrClientMediaSession* m, uint32_t ssrc) {
  std::shared_ptr<VyrClientReceiver> r;
  {
    Guard g(m->remoteSourceLock);
    auto it = m->receivers.find(ssrc);
    if (it == m->receivers.end() || it->second->source.ssrc != ssrc) {
      VyrLog(kCat, VYR_LOG_WARNING, "Cannot unregister remote source %u. Not found.", ssrc);
      return;
    }
    // Declared outside the locked block, `r` lets a last reference go only after the lock has been
    // released.
    r = it->second;
    m->receivers.erase(it);
    // The cache is keyed by the bare pointer, so the entry has to leave together with the map
    // entry, before the receiver can be freed.
    m->decoderCache.remove(r.get());
    if (r->source.hasSecondary) {
      m->receivers.erase(r->source.secondarySsrc);
      VyrLog(kCat, VYR_LOG_INFO, "Remote secondary source %u unregistered.", r->source.secondarySsrc);
    }
    VyrLog(kCat, VYR_LOG_INFO, "Remote source %u unregistered.", ssrc);
  }
}

void VyrClientMediaSessionUnregisterAllRemoteSources(VyrClientMediaSession* m) {
  std::unordered_map<uint32_t, std::shared_ptr<VyrClientReceiver>> all;
  {
    Guard g(m->remoteSourceLock);
    // As with the senders, the receivers are moved out under the lock and released after it.
    all.swap(m->receivers);
    m->decoderCache.clear();
  }
  for (auto& [key, r] : all) {
    if (key == r->source.ssrc) VyrLog(kCat, VYR_LOG_INFO, "Remote source %u unregistered.", key);
  }
}

uint32_t VyrClientMediaSessionGetMaxSendBandwidth(VyrClientMediaSession* m) { return m->maxSendBandwidth; }

void VyrClientMediaSessionSetMaxSendBandwidth(VyrClientMediaSession* m, uint32_t bps) {
  // The exchange stores the value and compares it in one step, so setting the same maximum again
  // triggers no recalculation.
  if (m->maxSendBandwidth.exchange(bps) == bps) return;
  VyrBandwidthReallocationCalculate(m);
  VyrLog("VyrClientBw", VYR_LOG_DEBUG, "max TX bandwidth %u set", bps);
}

uint32_t VyrClientMediaSessionGetLinkBitRateLimit(VyrClientMediaSession* m) {
  // The link limit is guarded by the estimator's lock, not by one of the session's, and so is the
  // round trip time; new code that touches either must take this one.
  std::lock_guard<std::recursive_mutex> g(m->aba.lock);
  return m->linkBitRateLimit;
}

uint32_t VyrClientMediaSessionGetRttMicros(VyrClientMediaSession* m) { return m ? VyrAbaGetRtt(&m->aba) : 0; }

uint8_t VyrClientMediaSessionGetEnergySendId(VyrClientMediaSession* m, uint32_t type) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, type);
  return link ? link->EnergySendId() : VYR_CLIENT_NO_EXTENSION_ID;
}

void VyrClientMediaSessionSetRttMicros(VyrClientMediaSession* m, uint32_t micros) {
  std::lock_guard<std::recursive_mutex> g(m->aba.lock);
  m->aba.rtt = micros;
}

uint32_t VyrClientMediaSessionGetReceiveRate(VyrClientMediaSession* m, uint32_t type) {
  // The time is read once, so all types in a sum are measured at the same instant. Types without a
  // link add nothing.
  const VyrTime now = plat::Clock::monotonicNanos();
  if (type != VYR_CLIENT_SOURCE_ALL) {
    return VyrRateShaperGroupGetRate(m->shapers.get(), type, VYR_CLIENT_RATE_RECEIVED, now);
  }
  uint32_t sum = 0;
  for (uint32_t t = 0; t < VYR_CLIENT_SOURCE_TYPES; ++t) {
    if (VyrClientMediaSessionGetLink(m, t)) {
      sum += VyrRateShaperGroupGetRate(m->shapers.get(), t, VYR_CLIENT_RATE_RECEIVED, now);
    }
  }
  return sum;
}

std::shared_ptr<VyrClientSender> VyrClientMediaSessionGetSender(VyrClientMediaSession* m, uint32_t ssrc,
                                                                bool* isSecondary) {
  // A null result has two meanings, told apart by `isSecondary`: with primary 100 and secondary
  // 101, asking for 101 gives null and true, asking for an unregistered 102 gives null and false.
  Guard g(m->localSourceLock);
  auto it = m->senders.find(ssrc);
  *isSecondary = false;
  if (it == m->senders.end()) return nullptr;
  if (!isPrimaryEntry(ssrc, *it->second)) {
    *isSecondary = true;
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<VyrClientReceiver> VyrClientMediaSessionGetReceiver(VyrClientMediaSession* m, uint32_t ssrc) {
  // Unlike the sender lookup, this returns the receiver for its secondary SSRC too, so both
  // streams reach the same object.
  Guard g(m->remoteSourceLock);
  auto it = m->receivers.find(ssrc);
  return it == m->receivers.end() ? nullptr : it->second;
}

uint32_t VyrClientMediaSessionGetSumEncodeBitRate(VyrClientMediaSession* m, uint32_t type,
                                                  const VyrClientSender* except) {
  uint32_t sum = 0;
  // Disabled senders are included. `except` lets a sender ask for the rate of the others without
  // counting itself.
  for (auto& s : sendersOf(m, type, false)) {
    if (s.get() != except) sum += VyrClientSenderCurrentEncodeRate(s.get());
  }
  return sum;
}

uint32_t VyrClientMediaSessionGetSumMaxBitRate(VyrClientMediaSession* m, uint32_t type) {
  uint32_t sum = 0;
  // Only enabled senders count here: with maxima of 1,500,000 and 500,000 the sum is 2,000,000,
  // and it falls to 1,500,000 once the second one stops. A sender without an encoder adds nothing.
  for (auto& s : sendersOf(m, type, true)) {
    if (VyrEncoder* e = VyrClientSenderGetEncoder(s.get())) {
      if (e->ops->maxBitRate) sum += e->ops->maxBitRate(e);
      VyrEncoderRelease(e);
    }
  }
  return sum;
}

void VyrClientMediaSessionGetBitRateRange(VyrClientMediaSession* m, uint32_t type, uint32_t* minimum,
                                          uint32_t* maximum) {
  *minimum = *maximum = 0;
  // Covers disabled senders as well, so the range does not change when a source is started or
  // stopped.
  for (auto& s : sendersOf(m, type, false)) {
    if (VyrEncoder* e = VyrClientSenderGetEncoder(s.get())) {
      uint32_t lo = 0, hi = 0;
      if (e->ops->bitRateRange) e->ops->bitRateRange(e, &lo, &hi);
      *minimum += lo;
      *maximum += hi;
      VyrEncoderRelease(e);
    }
  }
}

uint32_t VyrClientMediaSessionGetMaxQualityLevel(VyrClientMediaSession* m, uint32_t type) {
  // The highest level among the encoders decides; with no encoder, or none that reports a level,
  // it stays 0.
  uint32_t level = 0;
  for (auto& s : sendersOf(m, type, false)) {
    if (VyrEncoder* e = VyrClientSenderGetEncoder(s.get())) {
      if (e->ops->qualityLevel) level = std::max(level, e->ops->qualityLevel(e));
      VyrEncoderRelease(e);
    }
  }
  return level;
}

uint32_t VyrClientMediaSessionGetVideoFrameRate(VyrClientMediaSession* m) {
  // One enabled sender stands for all video. The map is unordered, so with several of them it is
  // not fixed which one that is. Without any the rate is 0, for which the video delay threshold is
  // left as it is.
  auto video = sendersOf(m, VYR_CLIENT_SOURCE_VIDEO, true);
  if (video.empty()) return 0;
  return VyrFrameRateTrackerGetRate(&video.front()->sentFrames);
}

void VyrClientMediaSessionRaiseLinkLimit(VyrClientMediaSession* m, VyrClientSender* sender) {
  if (!m) return;
  // Both sums are formed before the estimator's lock is taken, because they need the map lock, the
  // senders' locks and the encoders.
  const uint32_t others = VyrClientMediaSessionGetSumEncodeBitRate(m, VYR_CLIENT_SOURCE_ALL, sender);
  uint32_t own = 0;
  if (VyrEncoder* e = VyrClientSenderGetEncoder(sender)) {
    if (e->ops->nominalBitRate) own = e->ops->nominalBitRate(e);
    VyrEncoderRelease(e);
  }
  const uint32_t total = others + own;
  std::lock_guard<std::recursive_mutex> g(m->aba.lock);
  // The peer's announced rate is what the link carries: senders never lift it.
  if (m->linkLimitFromFeedback) return;
  // The first limit is set only by a sender that has no others beside it; later ones can raise it
  // but not lower it. From no limit, a lone sender of 1,000,000 sets 1,000,000; a second of
  // 500,000 beside it raises that to 1,500,000. If others already send while there is no limit, it
  // stays unset.
  if (m->linkBitRateLimit == VYR_ABA_NO_RATE) {
    if (others == 0) m->linkBitRateLimit = total;
  } else {
    m->linkBitRateLimit = std::max(m->linkBitRateLimit, total);
  }
}

void VyrClientMediaSessionOnAvailableLinkBitRate(VyrClientMediaSession* m, uint32_t bps) {
  std::lock_guard<std::recursive_mutex> g(m->aba.lock);
  // The announced rate replaces the limit even when it is lower. The flag set with it, under the
  // same lock, makes RaiseLinkLimit return early from then on.
  m->linkBitRateLimit = bps;
  m->linkLimitFromFeedback = true;
}
