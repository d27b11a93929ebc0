/*
 * Keeps the latest N sequence numbers of a stream as a ring of one-byte states, and derives NACK
 * requests and a loss figure from it. Arriving packets and requests for missing ones both move the
 * window forward through ClearEntriesBefore, which clears the slots about to be reused. A needed
 * packet turns nacked once AppendNackPackets names it, and is named again on later calls until it
 * arrives, is cleared or leaves the window. packetsNeeded and packetsReceived mirror the marks in
 * the ring, so code that changes a mark must adjust them as well.
 */
#include "Vyr/Rtp/VyrNackTracker.h"

#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrRtpNack";

// Serial order that survives the 16-bit wrap: for before(65535, 2) the difference is 65533, whose
// top bit is set, so 65535 counts as older than 2.
bool before(uint16_t a, uint16_t b) { return (static_cast<uint16_t>(a - b) & 0x8000) != 0; }
uint32_t size(const VyrNackTracker* t) { return static_cast<uint32_t>(t->state.size()); }
// `s` lies at most N - 1 before latestSeqSeen wherever a slot is taken.
uint64_t extended(const VyrNackTracker* t, uint16_t s) {
  // Counts back from the newest number: with latestSeqSeen 2 and s 65535 the distance is 3, giving
  // latestExtendedSeen - 3.
  return t->latestExtendedSeen - static_cast<uint16_t>(t->latestSeqSeen - s);
}
uint8_t& slot(VyrNackTracker* t, uint16_t s) { return t->state[extended(t, s) % t->state.size()]; }
uint8_t slotOf(const VyrNackTracker* t, uint16_t s) { return t->state[extended(t, s) % t->state.size()]; }
int64_t& neededAtOf(VyrNackTracker* t, uint16_t s) { return t->neededAt[extended(t, s) % t->state.size()]; }
// Zero must be refused as well, since slot indexes are taken modulo the size.
bool validSize(uint32_t n) { return n >= 1 && n <= VYR_NACK_TRACKER_MAX_WINDOW; }
bool isNeeded(uint8_t st) { return st == VYR_NACK_TRACKER_NEEDED || st == VYR_NACK_TRACKER_NACKED; }
bool inWindow(const VyrNackTracker* t, uint16_t s) {
  return t->sawSomething && !before(t->latestSeqSeen, s) && static_cast<uint16_t>(t->latestSeqSeen - s) < size(t);
}

// Makes `s` the newest number if it lies ahead and otherwise leaves the window alone. It has to
// run before the slot of a new `s` is taken, because extended() measures back from latestSeqSeen.
void ClearEntriesBefore(VyrNackTracker* t, uint16_t s) {
  if (!t->sawSomething) {
    t->sawSomething = true;
    t->latestSeqSeen = s;
    return;
  }
  if (!before(t->latestSeqSeen, s)) return;
  uint16_t ahead = static_cast<uint16_t>(s - t->latestSeqSeen);
  // The jump passes the whole window, so no old mark can stay. The reset leaves latestExtendedSeen
  // alone; adding the distance keeps it in step with latestSeqSeen.
  if (ahead >= size(t)) {
    VyrNackTrackerReset(t);
    t->sawSomething = true;
    t->latestSeqSeen = s;
    t->latestExtendedSeen += ahead;
    return;
  }
  // Clears the numbers that drop out, whose slots the new ones inherit. With N = 8, latest 100 and
  // s = 103 these are 93, 94 and 95, and their slots then serve 101, 102 and 103. latestSeqSeen
  // moves after the loop because slot() must still count from the old value.
  for (uint16_t k = static_cast<uint16_t>(t->latestSeqSeen - size(t) + 1), stop = static_cast<uint16_t>(s - size(t) + 1);
       k != stop; ++k) {
    uint8_t& st = slot(t, k);
    if (isNeeded(st)) t->packetsNeeded--;
    if (st == VYR_NACK_TRACKER_RECEIVED) t->packetsReceived--;
    st = VYR_NACK_TRACKER_NOT_NEEDED;
  }
  t->latestSeqSeen = s;
  t->latestExtendedSeen += ahead;
}

}  // namespace

std::unique_ptr<VyrNackTracker> VyrNackTrackerConstruct(uint32_t windowSize) {
  if (!validSize(windowSize)) return nullptr;
  auto t = std::make_unique<VyrNackTracker>();
  t->state.assign(windowSize, VYR_NACK_TRACKER_NOT_NEEDED);
  t->neededAt.assign(windowSize, 0);
  return t;
}

std::unique_ptr<VyrNackTracker> VyrNackTrackerConstructCopy(const VyrNackTracker& other) {
  return std::make_unique<VyrNackTracker>(other);
}

// Window size, tolerance and latestExtendedSeen survive. Stale neededAt times do no harm, as
// SendNack writes a new one when it marks a slot needed.
void VyrNackTrackerReset(VyrNackTracker* t) {
  std::fill(t->state.begin(), t->state.end(), VYR_NACK_TRACKER_NOT_NEEDED);
  t->sawSomething = t->receivedAny = false;
  t->packetsNeeded = t->packetsReceived = t->nackedCount = 0;
}

bool VyrNackTrackerResize(VyrNackTracker* t, uint32_t m) {
  if (!validSize(m)) return false;
  if (m == size(t)) return true;
  if (!t->sawSomething) {
    t->state.assign(m, VYR_NACK_TRACKER_NOT_NEEDED);
    t->neededAt.assign(m, 0);
    t->receivedAny = false;
    t->packetsNeeded = t->packetsReceived = 0;
    return true;
  }
  // The newest `keep` numbers move to new slots because the modulus changes: an extended count of
  // 103 sits in slot 7 of 8 but in slot 3 of 5. The counters are rebuilt from what is kept, and
  // walking from oldest to newest makes the first received number the earliest.
  std::vector<uint8_t> fresh(m, VYR_NACK_TRACKER_NOT_NEEDED);
  std::vector<int64_t> freshAt(m, 0);
  uint32_t keep = std::min(size(t), m);
  t->packetsNeeded = t->packetsReceived = 0;
  t->receivedAny = false;
  for (uint32_t i = 0; i < keep; ++i) {
    uint16_t s = static_cast<uint16_t>(t->latestSeqSeen - keep + 1 + i);
    uint8_t st = slotOf(t, s);
    fresh[extended(t, s) % m] = st;
    freshAt[extended(t, s) % m] = neededAtOf(t, s);
    if (isNeeded(st)) t->packetsNeeded++;
    if (st == VYR_NACK_TRACKER_RECEIVED) {
      t->packetsReceived++;
      if (!t->receivedAny) t->earliestSeqReceived = s;
      t->receivedAny = true;
    }
  }
  // Swapped after the copy, since the helpers index by the old size. Both vectors must keep equal
  // lengths, because neededAt is indexed modulo state.size().
  t->state.swap(fresh);
  t->neededAt.swap(freshAt);
  return true;
}

bool VyrNackTrackerPacketReceived(VyrNackTracker* t, uint16_t s) {
  // Refused before earliestSeqReceived is touched, so a packet older than the window cannot
  // stretch the range used for the loss fraction.
  if (t->sawSomething && !before(t->latestSeqSeen, s) && static_cast<uint16_t>(t->latestSeqSeen - s) >= size(t)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Not tracking packet, s=%p, seq=%d: not in range (latest seen=%d)",
           static_cast<void*>(t), s, t->latestSeqSeen);
    return false;
  }
  if (!t->receivedAny || before(s, t->earliestSeqReceived)) t->earliestSeqReceived = s;
  // A duplicate ends here without being counted twice. Needed packets and numbers ahead of the
  // window go on below.
  if (inWindow(t, s) && !isNeeded(slotOf(t, s))) {
    uint8_t& st = slot(t, s);
    if (st == VYR_NACK_TRACKER_NOT_NEEDED) {
      st = VYR_NACK_TRACKER_RECEIVED;
      t->receivedAny = true;
      t->packetsReceived++;
    }
    return true;
  }
  ClearEntriesBefore(t, s);
  uint16_t oldest = static_cast<uint16_t>(t->latestSeqSeen - size(t) + 1);
  if (before(t->earliestSeqReceived, oldest)) t->earliestSeqReceived = oldest;
  uint8_t& st = slot(t, s);
  if (isNeeded(st)) t->packetsNeeded--;
  st = VYR_NACK_TRACKER_RECEIVED;
  t->receivedAny = true;
  t->packetsReceived++;
  VyrLog(kCat, VYR_LOG_DEBUG,
         "Missing or new packet received, s=%p, seq=%d, earliest=%d, latest=%d, received=%lu, needed=%lu",
         static_cast<void*>(t), s, t->earliestSeqReceived, t->latestSeqSeen,
         static_cast<unsigned long>(t->packetsReceived), static_cast<unsigned long>(t->packetsNeeded));
  return true;
}

bool VyrNackTrackerSendNack(VyrNackTracker* t, uint16_t s) {
  // A repeated request returns early and keeps its first neededAt, so asking again does not
  // restart the tolerance. A number ahead of the window instead moves the window up to it.
  if (t->sawSomething && !before(t->latestSeqSeen, s)) {
    if (static_cast<uint16_t>(t->latestSeqSeen - s) >= size(t)) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Not sending NACK for packet, s=%p, seq=%d: not in range (latest seen=%d)",
             static_cast<void*>(t), s, t->latestSeqSeen);
      return false;
    }
    uint8_t st = slotOf(t, s);
    if (isNeeded(st)) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Packet was already being NACKed, s=%p, seq=%d", static_cast<void*>(t), s);
      return true;
    }
    if (st == VYR_NACK_TRACKER_RECEIVED) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Packet was already received, s=%p, seq=%d", static_cast<void*>(t), s);
      return true;
    }
  }
  ClearEntriesBefore(t, s);
  uint8_t& st = slot(t, s);
  // A jump that reset the window can leave a received mark here: recount it.
  if (st == VYR_NACK_TRACKER_RECEIVED) t->packetsReceived--;
  if (!isNeeded(st)) t->packetsNeeded++;
  st = VYR_NACK_TRACKER_NEEDED;
  neededAtOf(t, s) = plat::Clock::monotonicNanos();
  return true;
}

bool VyrNackTrackerIsNacking(const VyrNackTracker* t, uint16_t s) { return inWindow(t, s) && isNeeded(slotOf(t, s)); }

bool VyrNackTrackerClearNack(VyrNackTracker* t, uint16_t s) {
  if (!t->sawSomething) return true;
  if (!inWindow(t, s)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Ignoring clear nack, s=%p, seq=%d: not in range (latest seen=%d)",
           static_cast<void*>(t), s, t->latestSeqSeen);
    return true;
  }
  uint8_t& st = slot(t, s);
  // A received mark stays, so dropping a request does not undo an arrival.
  if (isNeeded(st)) {
    st = VYR_NACK_TRACKER_NOT_NEEDED;
    t->packetsNeeded--;
  }
  return true;
}

bool VyrNackTrackerAppendNackPackets(VyrNackTracker* t, uint32_t senderSsrc, uint32_t mediaSsrc,
                                     std::vector<VyrRtcpGenericNack>* list) {
  if (!t->sawSomething || t->packetsNeeded == 0) return true;
  uint32_t met = 0;
  bool open = false;
  VyrRtcpGenericNack group{senderSsrc, mediaSsrc, 0, 0};
  auto append = [&] {
    list->push_back(group);
    VyrLog(kCat, VYR_LOG_DEBUG, "Inserted NACK feedback packet: sender %lu source %lu seq %d subsequent 0x%04x.",
           static_cast<unsigned long>(senderSsrc), static_cast<unsigned long>(mediaSsrc), group.pid, group.blp);
  };
  const int64_t now = plat::Clock::monotonicNanos();
  uint16_t s = static_cast<uint16_t>(t->latestSeqSeen - size(t) + 1);
  for (uint32_t i = 0; i < size(t) && met < t->packetsNeeded; ++i, ++s) {
    uint8_t& st = slot(t, s);
    if (!isNeeded(st)) continue;
    // Counted before the tolerance check, so packets still waiting also help end the scan early.
    met++;
    // Not yet missing for the tolerance: it may still come reordered.
    if (st == VYR_NACK_TRACKER_NEEDED && now - neededAtOf(t, s) < t->reorderTolerance) continue;
    if (st == VYR_NACK_TRACKER_NEEDED) {
      st = VYR_NACK_TRACKER_NACKED;
      t->nackedCount++;
    }
    // A group covers its pid and the 16 numbers after it. For 100, 101, 103 and 120, the first
    // group has pid 100 and blp 0x0005, and 120, at distance 20, opens a second.
    uint16_t d = static_cast<uint16_t>(s - group.pid);
    if (open && d >= 1 && d <= 16) {
      group.blp = static_cast<uint16_t>(group.blp | (1u << (d - 1)));
      continue;
    }
    if (open) append();
    group.pid = s;
    group.blp = 0;
    open = true;
  }
  if (open) append();
  return true;
}

// Share of lost packets as a fraction of 2^32. With earliest 100, latest 109 and 8 received, 2 of
// 10 are missing and the result is 858993459. A total loss would be exactly 2^32, hence the clamp.
uint32_t VyrNackTrackerGetLossFraction(const VyrNackTracker* t) {
  if (!t->receivedAny) return 0;
  uint64_t expected = static_cast<uint16_t>(t->latestSeqSeen - t->earliestSeqReceived) + 1ULL;
  if (t->packetsReceived >= expected) return 0;
  uint64_t f = (expected - t->packetsReceived) * (1ULL << 32) / expected;
  return f > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(f);
}

void VyrNackTrackerSetReorderTolerance(VyrNackTracker* t, int64_t nanos) { t->reorderTolerance = nanos < 0 ? 0 : nanos; }

int64_t VyrNackTrackerNextNackTime(const VyrNackTracker* t) {
  if (!t->sawSomething || t->packetsNeeded == 0) return 0;
  int64_t next = 0;
  uint32_t met = 0;
  uint16_t s = static_cast<uint16_t>(t->latestSeqSeen - size(t) + 1);
  for (uint32_t i = 0; i < size(t) && met < t->packetsNeeded; ++i, ++s) {
    const uint8_t st = slotOf(t, s);
    if (!isNeeded(st)) continue;
    met++;
    // Packets already nacked have no pending due time. The result may lie in the past when a NACK
    // is overdue.
    if (st != VYR_NACK_TRACKER_NEEDED) continue;
    const int64_t due = t->neededAt[extended(t, s) % t->state.size()] + t->reorderTolerance;
    if (next == 0 || due < next) next = due;
  }
  return next;
}
