// The per-session shaper group: entries by media type, their rate trackers
// and the all-media tracker.
#include "Vyr/RateShaper/VyrRateShaperGroup.h"

namespace {

// With a window of exactly one second, a tracker's rate equals the units it currently holds:
// 300000 bits in the window read back as 300000 bits per second.
constexpr int64_t kTrackerWindowNanos = 1000000000;

// Folds a null group, an index past the array and an entry that was never built into one null
// result, so callers need a single test. The range check has to come before the array access.
// Index 5 is refused here, so calls that go straight through this helper do nothing for "all
// media".
VyrRateShaper* ValidShaper(VyrRateShaperGroup* g, uint32_t media) {
  if (!g || media >= VYR_RATE_SHAPER_GROUP_MEDIA || !g->entries[media].valid) return nullptr;
  return g->entries[media].shaper.get();
}

// An out-of-range media or slot falls through to the all-media tracker: (5, 9) lands there, and so
// does (1, 9). The pair (3, 0) is in range but its entry is not valid, so it gives null and the
// sample is dropped, not added to the total. The caller must have checked g.
VyrRateTracker* Tracker(VyrRateShaperGroup* g, uint32_t media, uint32_t slot) {
  if (media < VYR_RATE_SHAPER_GROUP_MEDIA && slot < VYR_RATE_SHAPER_GROUP_TRACKERS) {
    // The trackers of an entry that was never built are not counted in.
    return g->entries[media].valid ? &g->entries[media].trackers[slot] : nullptr;
  }
  return &g->allMedia;
}

// Every valid entry for index 5, else the one addressed.
template <typename Fn>
void ForEntries(VyrRateShaperGroup* g, uint32_t media, Fn fn) {
  // An index above 5 reaches ValidShaper, gets null, and the call does nothing.
  if (!g) return;
  if (media == VYR_RATE_SHAPER_GROUP_MEDIA) {
    for (auto& e : g->entries)
      if (e.valid) fn(e.shaper.get());
  } else if (VyrRateShaper* s = ValidShaper(g, media)) {
    fn(s);
  }
}

// The shapers go first, each waiting for its timer: a shaper's send counts
// into the trackers (its own entry's, the others' and the group's), so no
// send may still be running while a tracker goes.
void DestroyEntries(VyrRateShaperGroup* g) {
  for (auto& e : g->entries) {
    if (e.valid) VyrRateShaperDestruct(std::move(e.shaper));
  }
  // The valid flags are still set after the first loop, which is how this loop finds the entries
  // whose trackers were constructed.
  for (auto& e : g->entries) {
    if (!e.valid) continue;
    for (auto& t : e.trackers) VyrRateTrackerDestruct(&t);
    // From here on the lookups reject the entry, and a repeated teardown would skip it.
    e.valid = false;
  }
}

}  // namespace

std::unique_ptr<VyrRateShaperGroup> VyrRateShaperGroupConstruct(VyrTimerManager* timerManager, void* userData,
                                                                VyrRateShaperSendCb sendCb,
                                                                VyrRateShaperDropCb dropCb,
                                                                const VyrRateShaperConfig configs[3]) {
  auto g = std::make_unique<VyrRateShaperGroup>();
  VyrRateTrackerConstruct(&g->allMedia, kTrackerWindowNanos);
  for (uint32_t i = 0; i < 3; ++i) {
    VyrRateShaperGroupEntry& e = g->entries[i];
    // A record with capacity 0 builds the disabled shaper.
    e.shaper = VyrRateShaperConstruct(configs[i], timerManager, userData, sendCb, dropCb);
    // If the build fails at i = 1, entry 0 is valid and gets torn down, while entry 1 has no
    // constructed trackers yet and is skipped because its flag is still false. The all-media
    // tracker lies outside the entries and has to be ended separately.
    if (!e.shaper) {
      DestroyEntries(g.get());
      VyrRateTrackerDestruct(&g->allMedia);
      return nullptr;
    }
    VyrRateShaperSetName(e.shaper.get(), "", static_cast<int>(i));
    for (auto& t : e.trackers) VyrRateTrackerConstruct(&t, kTrackerWindowNanos);
    e.index = i;
    // Set last, once the shaper and all nine trackers exist, because lookup and teardown both take
    // this flag as proof that they do.
    e.valid = true;
  }
  // Entries 3 and 4 get their index but stay invalid, so they have no shaper to address.
  for (uint32_t i = 3; i < VYR_RATE_SHAPER_GROUP_MEDIA; ++i) g->entries[i].index = i;
  return g;
}

// Takes ownership, so the group's memory goes on return, after the shapers, their trackers and
// finally the shared tracker have been ended.
void VyrRateShaperGroupDestruct(std::unique_ptr<VyrRateShaperGroup> g) {
  if (!g) return;
  DestroyEntries(g.get());
  VyrRateTrackerDestruct(&g->allMedia);
}

VyrRateShaper* VyrRateShaperGroupGetShaper(VyrRateShaperGroup* g, uint32_t media) { return ValidShaper(g, media); }

void VyrRateShaperGroupSetName(VyrRateShaperGroup* g, uint32_t media, const char* name) {
  if (VyrRateShaper* s = ValidShaper(g, media)) VyrRateShaperSetName(s, name, static_cast<int>(media));
}

bool VyrRateShaperGroupFeed(VyrRateShaperGroup* g, uint32_t media, VyrRateShaperPacketHandle packet, uint32_t nBytes,
                            uint32_t rtpTs, uint16_t seq, uint32_t queue, uint32_t category, uint32_t srcId) {
  VyrRateShaper* s = ValidShaper(g, media);
  return s && VyrRateShaperFeedPacket(s, packet, nBytes, rtpTs, seq, queue, category, srcId);
}

void VyrRateShaperGroupStart(VyrRateShaperGroup* g, uint32_t media) {
  if (VyrRateShaper* s = ValidShaper(g, media)) VyrRateShaperStart(s);
}

void VyrRateShaperGroupStop(VyrRateShaperGroup* g, uint32_t media) {
  ForEntries(g, media, [](VyrRateShaper* s) { VyrRateShaperStop(s); });
  // Stopping a single medium leaves statistics running for the others. No group function clears
  // this flag again, so after a stop of all media the rates read 0 even if a shaper is started.
  if (g && media == VYR_RATE_SHAPER_GROUP_MEDIA) g->statsStopped = true;
}

// Index 5 reaches every valid shaper. The flag goes up before the shapers are touched, the reverse
// of the order in VyrRateShaperGroupStop, so a send that finishes while the timers stop is no
// longer counted.
void VyrRateShaperGroupStopTimers(VyrRateShaperGroup* g, uint32_t media) {
  // Statistics stop first: the session stops the timers on its way out.
  if (g && media == VYR_RATE_SHAPER_GROUP_MEDIA) g->statsStopped = true;
  ForEntries(g, media, [](VyrRateShaper* s) { VyrRateShaperStopTimer(s); });
}

void VyrRateShaperGroupSetAvailableBandwidth(VyrRateShaperGroup* g, uint32_t media, uint32_t bps) {
  if (VyrRateShaper* s = ValidShaper(g, media)) VyrRateShaperSetAvailableBandwidth(s, bps);
}

// A result of 0 can mean a bandwidth of zero or that there is no such shaper.
uint32_t VyrRateShaperGroupGetAvailableBandwidth(VyrRateShaperGroup* g, uint32_t media) {
  VyrRateShaper* s = ValidShaper(g, media);
  return s ? VyrRateShaperGetAvailableBandwidth(s) : 0;
}

uint32_t VyrRateShaperGroupEraseSource(VyrRateShaperGroup* g, uint32_t media, uint32_t srcId,
                                       uint32_t protectedRtpTs, uint16_t protectedSeq) {
  VyrRateShaper* s = ValidShaper(g, media);
  return s ? VyrRateShaperEraseSource(s, VYR_RATE_SHAPER_ALL_QUEUES, srcId, protectedRtpTs, protectedSeq, 0) : 0;
}

bool VyrRateShaperGroupRegisterThreshold(VyrRateShaperGroup* g, uint32_t media, uint32_t type, uint32_t value,
                                         VyrRateShaperThresholdCb callback, void* userData) {
  VyrRateShaper* s = ValidShaper(g, media);
  return s && VyrRateShaperRegisterThreshold(s, type, value, callback, userData);
}

void VyrRateShaperGroupResetThreshold(VyrRateShaperGroup* g, uint32_t media, uint32_t type) {
  if (VyrRateShaper* s = ValidShaper(g, media)) VyrRateShaperResetThreshold(s, type);
}

uint32_t VyrRateShaperGroupGetQueueDelay(VyrRateShaperGroup* g, uint32_t media, uint32_t queue, uint32_t kind,
                                         uint32_t statistic, int64_t now) {
  VyrRateShaper* s = ValidShaper(g, media);
  return s ? VyrRateShaperGetQueueDelay(s, queue, kind, statistic, now) : 0;
}

// Without a valid shaper the output parameters are left untouched, so the caller should initialise
// them.
void VyrRateShaperGroupGetQueueStats(VyrRateShaperGroup* g, uint32_t media, uint32_t queue, uint32_t kind,
                                     uint32_t statistic, uint32_t* delay, uint32_t* packets, uint32_t* dropped,
                                     int32_t* dropLevel) {
  if (VyrRateShaper* s = ValidShaper(g, media))
    VyrRateShaperGetQueueStats(s, queue, kind, statistic, delay, packets, dropped, dropLevel);
}

// The flag is read once, without a lock, so an update already past this test can still be counted
// just after statistics stop.
void VyrRateShaperGroupUpdateRate(VyrRateShaperGroup* g, uint32_t media, uint32_t slot, uint32_t bits, int64_t now) {
  if (!g || g->statsStopped) return;
  if (VyrRateTracker* t = Tracker(g, media, slot)) VyrRateTrackerUpdate(t, bits, now);
}

// Returns 0 for a null group, stopped statistics or an unbuilt entry, the same value as an idle
// tracker.
uint32_t VyrRateShaperGroupGetRate(VyrRateShaperGroup* g, uint32_t media, uint32_t slot, int64_t now) {
  if (!g || g->statsStopped) return 0;
  VyrRateTracker* t = Tracker(g, media, slot);
  return t ? VyrRateTrackerGetRate(t, now) : 0;
}
