/*
 * Follows which packets of an SVC stream have arrived, which are missing and which can be done
 * without, and tells the owner through the needed and not-needed callbacks. Entries form a ring
 * indexed by distance from the newest packet, `lastIdx`; `lastCompletedIdx` marks how far the
 * stream is settled. A packet is stored, given the lowest and highest DQ of temporal layer 0, and
 * used to judge the gaps on either side. Only then does the completed mark move and are new needs
 * reported, so a gap already ruled out is not asked for.
 */
#include "Vyr/Video/H264/Payload/VyrH264SvcPacketTracker.h"

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrH264SvcPacketTracker";
using Entry = VyrH264SvcPacketEntry;

struct T {
  VyrH264SvcPacketTracker* t;
  Entry& at(uint32_t i) const { return t->packetEntries[i]; }
  uint32_t next(uint32_t i) const { return (i + 1) % t->maxEntries; }
  // Adding `maxEntries` first keeps the unsigned subtraction from wrapping at index 0.
  uint32_t prev(uint32_t i) const { return (i + t->maxEntries - 1) % t->maxEntries; }
  // Dependency 1 with quality 2 gives 18, the same scale as the DQ table.
  static uint8_t dq(const Entry& e) { return static_cast<uint8_t>(e.info.dependencyId * 16 + e.info.qualityId); }
  // The start flag alone marks the start of one layer; a picture starts at the lowest DQ, which is
  // known only once the bounds are valid.
  static bool startsTl0(const Entry& e) { return e.dqBoundsValid && e.info.startFlag && dq(e) == e.startDq; }
  static bool endsTl0(const Entry& e) { return e.dqBoundsValid && e.info.endFlag && dq(e) == e.endDq; }

  void notNeeded(uint32_t i, int reason) const {
    Entry& e = at(i);
    // Pairs the callbacks: the owner hears that a packet is not needed only if it was told that it
    // was needed, and once per such call.
    if (!e.calledNeeded) return;
    e.calledNeeded = false;
    if (t->notNeededCb) t->notNeededCb(t, e.seq, reason);
  }

  void setNotNeeded(uint32_t i) const {
    at(i).state = VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED;
    at(i).missingNew = false;
    notNeeded(i, VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED);
  }

  // Clears `calledNeeded` without a callback, so an entry with an open need must go through
  // `notNeeded` first.
  void addEntry(uint32_t i, uint16_t seq, const VyrH264SvcPacketInfo& info, const VyrH264LnpSei* lnp) const {
    Entry& e = at(i);
    e.hasLnpSei = lnp != nullptr;
    e.lnpSei = lnp ? *lnp : VyrH264LnpSei{};
    e.state = VYR_H264_SVC_PACKET_TRACKER_RECEIVED;
    e.missingNew = e.calledNeeded = e.dqBoundsValid = false;
    e.seq = seq;
    e.info = info;
  }

  // Works from the held SSEI less the layers this packet's own LNP SEI names as absent. On failure
  // the entry's bounds stay as they were.
  bool calcDqBounds(uint32_t i) const {
    Entry& e = at(i);
    if (!t->haveSsei) return false;
    VyrH264DqTable table;
    if (!VyrH264DqTableBuild(t->ssei, e.hasLnpSei ? &e.lnpSei : nullptr, &table)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Error constructing DQ table");
      return false;
    }
    if (table.tl0Dq.empty()) {
      VyrLog(kCat, VYR_LOG_ERROR, "Zero TL0 layers");
      return false;
    }
    uint8_t start = table.tl0Dq.front(), end = table.tl0Dq.back();
    if (start == 255 || end == 255) {
      VyrLog(kCat, VYR_LOG_ERROR, "Error getting start/end TL0 dq (start = %d, end = %d)", start, end);
      return false;
    }
    e.startDq = start;
    e.endDq = end;
    e.dqBoundsValid = true;
    return true;
  }

  // The nearest earlier received entry, searching back to `stop` (inclusive)
  // and never past the newest entry; maxEntries when none.
  uint32_t earlierReceived(uint32_t i, uint32_t stop) const {
    if (i == stop) return t->maxEntries;
    // Reaching `lastIdx` means the search has gone round the ring past the oldest entry.
    for (uint32_t j = prev(i); j != t->lastIdx; j = prev(j)) {
      if (at(j).state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED) return j;
      if (j == stop) break;
    }
    return t->maxEntries;
  }

  // Takes the bounds of the nearest earlier received packet when both follow the same
  // temporal-layer-0 picture, or when this packet plainly starts the next one. Otherwise the entry
  // keeps no bounds.
  void inherit(uint32_t i) const {
    uint32_t p = earlierReceived(i, t->lastCompletedIdx);
    if (p == t->maxEntries) return;
    const Entry& a = at(p);
    Entry& e = at(i);
    if (!a.dqBoundsValid || a.info.idrPicId != e.info.idrPicId) return;
    bool sameTl0 = a.info.tl0PicIdx == e.info.tl0PicIdx;
    // The index is 8 bits wide, so 0 follows 255.
    bool nextTl0 = static_cast<uint8_t>(a.info.tl0PicIdx + 1) == e.info.tl0PicIdx && e.info.temporalId == 0 &&
                   e.info.startFlag && dq(e) == a.startDq;
    if (!sameTl0 && !nextTl0) return;
    e.startDq = a.startDq;
    e.endDq = a.endDq;
    e.dqBoundsValid = true;
  }

  bool insertSsei(uint32_t i, const VyrH264Ssei& ssei) const {
    Entry& e = at(i);
    if (!e.info.idrFlag) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Received packet %d has SSEI but is not Intra", e.seq);
      return false;
    }
    // Once the SSEI's packet has left the ring `sseiValid` is false, and the numbers are no longer
    // compared.
    if (t->haveSsei && t->sseiValid && static_cast<int16_t>(e.seq - t->sseiSeq) <= 0) return true;
    t->ssei = ssei;
    t->haveSsei = t->sseiValid = true;
    t->sseiSeq = e.seq;
    return calcDqBounds(i);
  }

  // If a ends the picture with index 7 and b starts a temporal-layer-0 picture with index 8, no
  // temporal-layer-0 picture was lost between them and the gap can be skipped. For a b of a higher
  // level the index must still be 7.
  void setRangeNotNeededIfValid(uint32_t a, uint32_t b) const {
    if (a == b || next(a) == b) return;
    const Entry& ea = at(a);
    const Entry& eb = at(b);
    if (ea.info.idrPicId != eb.info.idrPicId) return;
    // The gap holds whole pictures only when a ends a picture and b starts
    // one, whatever their temporal levels: the rest of a higher level's
    // picture (its base layer or its top) is needed for that picture.
    if (!endsTl0(ea) || !startsTl0(eb)) return;
    if (eb.info.temporalId > 0) {
      if (eb.info.tl0PicIdx != ea.info.tl0PicIdx) return;
    } else if (eb.info.tl0PicIdx != static_cast<uint8_t>(ea.info.tl0PicIdx + 1)) {
      return;
    }
    for (uint32_t j = next(a); j != b; j = next(j)) {
      if (at(j).state != VYR_H264_SVC_PACKET_TRACKER_RECEIVED) setNotNeeded(j);
    }
  }

  void backwardCheck(uint32_t i) const {
    // Without a completed packet the search may go back to the oldest slot, the one after the
    // newest.
    uint32_t stop = t->completedValid ? t->lastCompletedIdx : next(t->lastIdx);
    uint32_t p = earlierReceived(i, stop);
    if (p != t->maxEntries) setRangeNotNeededIfValid(p, i);
  }

  // The nearest later received entry settles the matter, since the gap after i ends there.
  void forwardCheck(uint32_t i) const {
    if (i == t->lastIdx) return;
    for (uint32_t j = next(i);; j = next(j)) {
      if (at(j).state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED) {
        setRangeNotNeededIfValid(i, j);
        return;
      }
      if (j == t->lastIdx) return;
    }
  }

  // Every missing entry before an IDR start at i is no longer needed.
  void makeBeforeNotNeeded(uint32_t i) const {
    // With a completed mark the search can stop there, as nothing before it is still waited for.
    uint32_t stop = t->completedValid ? t->lastCompletedIdx : t->lastIdx;
    for (uint32_t j = prev(i); j != stop && j != i; j = prev(j)) {
      int s = at(j).state;
      if (s == VYR_H264_SVC_PACKET_TRACKER_MISSING || s == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) setNotNeeded(j);
    }
  }

  // Needs an empty ring, either new or just cleared, and puts the packet at `lastIdx`. An intra
  // picture's start becomes the completed mark at once.
  bool start(uint16_t seq, const VyrH264SvcPacketInfo& info, const VyrH264Ssei* ssei, const VyrH264LnpSei* lnp) const {
    uint32_t i = t->lastIdx;
    addEntry(i, seq, info, lnp);
    if (ssei && !insertSsei(i, *ssei)) return false;
    if (info.idrFlag && startsTl0(at(i))) {
      makeBeforeNotNeeded(i);
      t->completedValid = true;
      t->lastCompletedIdx = i;
      return true;
    }
    // A stream starts with an intra picture, so the packet before the first
    // one received was sent: it is asked for tentatively, and each one that
    // comes and starts no intra picture has the one before it asked for in
    // turn. Numbers before the sender's first are never named.
    askBefore(i);
    return true;
  }

  // Before an intra start is seen, for the received entry i: the packet
  // before it, and the unknown ones between it and the next received.
  void askBefore(uint32_t i) const {
    const uint32_t j = prev(i);
    // If 100 came first, 99 is asked for; when 99 arrives and starts no intra picture, 98 is. The
    // need is reported here directly, so `calledNeeded` is set and `missingNew` is not.
    if (j != t->lastIdx && at(j).state == VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED) {
      Entry& e = at(j);
      e = Entry{};
      e.state = VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING;
      e.seq = static_cast<uint16_t>(at(i).seq - 1);
      e.calledNeeded = true;
      if (t->neededCb) t->neededCb(t, e.seq);
    }
    uint16_t s = at(i).seq;
    // If 97 arrives after 100 while 99 is already asked for, 98 is still unknown and becomes
    // missing here, flagged for a later callback.
    for (uint32_t k = next(i); k != next(t->lastIdx) && at(k).state == VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED;
         k = next(k)) {
      Entry& e = at(k);
      e = Entry{};
      e.state = VYR_H264_SVC_PACKET_TRACKER_MISSING;
      e.seq = ++s;
      e.missingNew = true;
    }
  }

  // Open needs are closed as purged before their entries are wiped.
  void clear() const {
    for (uint32_t j = 0; j < t->maxEntries; ++j) {
      if (at(j).state == VYR_H264_SVC_PACKET_TRACKER_MISSING) notNeeded(j, VYR_H264_SVC_PACKET_TRACKER_PURGED);
      if (at(j).state == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) {
        notNeeded(j, VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_PURGED);
      }
      at(j) = Entry{};
    }
    t->ssei = VyrH264Ssei{};
    t->haveSsei = t->sseiValid = false;
    t->completedValid = false;
    t->lastIdx = t->lastCompletedIdx = 0;
  }

  // Moves the newest position to i and takes over the slots in between. From 10 to 13, the slots
  // of 12 and 11 become missing, and that of 13 is left for `addEntry`. Needs still open in the
  // old entries are closed first.
  void updateLastEntry(uint32_t i, uint16_t seq) const {
    uint32_t stop = t->lastIdx;
    uint16_t s = seq;
    for (uint32_t j = i; j != stop; j = prev(j), --s) {
      Entry& e = at(j);
      // The completed packet is being overwritten, so the mark moves to the oldest slot that
      // survives.
      if (j == t->lastCompletedIdx && t->completedValid) {
        t->completedValid = false;
        t->lastCompletedIdx = next(i);
      }
      if (e.state == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) {
        notNeeded(j, VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_PURGED);
      } else if (e.state == VYR_H264_SVC_PACKET_TRACKER_MISSING) {
        notNeeded(j, VYR_H264_SVC_PACKET_TRACKER_PURGED);
      }
      if (t->sseiValid && e.state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED && e.seq == t->sseiSeq) t->sseiValid = false;
      e = Entry{};
      e.seq = s;
      if (j != i) {
        e.state = VYR_H264_SVC_PACKET_TRACKER_MISSING;
        e.missingNew = true;
      }
    }
    t->lastIdx = i;
  }

  // Carries the TL0 bounds of entry i forward; false on an inconsistency with
  // no missing packet in between.
  bool setDqBoundsForward(uint32_t i) const {
    // Matters when packets arrived before the one that supplies their bounds: nothing after the
    // newest entry needs updating.
    if (i == t->lastIdx) return true;
    uint8_t startDq = at(i).startDq, endDq = at(i).endDq;
    uint8_t tl0 = at(i).info.tl0PicIdx;
    uint16_t idr = at(i).info.idrPicId;
    bool passedMissing = false;
    for (uint32_t j = next(i);; j = next(j)) {
      Entry& e = at(j);
      if (e.state == VYR_H264_SVC_PACKET_TRACKER_MISSING) passedMissing = true;
      if (e.state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED) {
        bool newPic = false;
        bool bad = false;
        if (e.info.idrPicId == idr) {
          if (e.info.tl0PicIdx == tl0) {
          } else if (e.info.tl0PicIdx == static_cast<uint8_t>(tl0 + 1)) {
            newPic = true;
            if (e.info.temporalId != 0) {
              bad = true;
              if (!passedMissing) {
                VyrLog(kCat, VYR_LOG_DEBUG,
                       "Packet %d has tl0 %d incremented from previous tl0 %d, but is t layer %d with no missing "
                       "packets.",
                       e.seq, e.info.tl0PicIdx, tl0, e.info.temporalId);
              }
            }
          } else {
            bad = true;
            if (!passedMissing) {
              VyrLog(kCat, VYR_LOG_DEBUG, "Packet %d has tl0 %d when previous tl0 was %d with no missing packets.",
                     e.seq, e.info.tl0PicIdx, tl0);
            }
          }
        } else if (e.info.idrFlag) {
          newPic = true;
        } else {
          bad = true;
          if (!passedMissing) {
            VyrLog(kCat, VYR_LOG_DEBUG,
                   "Non-Intra packet %d has idr pic id %d when previous idr pic id was %d with no missing packets.",
                   e.seq, e.info.idrPicId, idr);
          }
        }
        // A missing packet in between can explain the mismatch, so the walk just stops; without
        // one the stream contradicts itself and the call fails.
        if (bad) return passedMissing;
        // Bounds already known end the walk, and later entries are left alone.
        if (e.dqBoundsValid) return true;
        if (!e.hasLnpSei) {
          // The first packet seen of a new picture should be its start at the lowest DQ. If it is
          // not, a missing packet may have been the start, and the bounds are not carried over the
          // gap.
          if (newPic && !e.info.startFlag) {
            if (passedMissing) return true;
            VyrLog(kCat, VYR_LOG_DEBUG, "Packet %d is first with tl0 %d / idr %d, but is not start with no missing packets",
                   e.seq, e.info.tl0PicIdx, e.info.idrPicId);
            return false;
          }
          if (newPic && dq(e) != startDq) {
            if (passedMissing) return true;
            VyrLog(kCat, VYR_LOG_DEBUG,
                   "Packet %d is first with tl0 %d / idr %d, but its d/q layers %d/%d do not match startDq 0x%02x with "
                   "no missing packets",
                   e.seq, e.info.tl0PicIdx, e.info.idrPicId, e.info.dependencyId, e.info.qualityId, startDq);
            return false;
          }
          e.startDq = startDq;
          e.endDq = endDq;
          e.dqBoundsValid = true;
          // The new bounds may reveal this entry as the start or end of a picture, so the gap
          // beside it is judged again.
          if (e.info.temporalId == 0 && startsTl0(e)) backwardCheck(j);
          if (e.info.temporalId == 0 && endsTl0(e)) forwardCheck(j);
        } else {
          // Its own absent layers change the bounds, and the entries after it inherit the new
          // ones.
          if (!calcDqBounds(j)) return false;
          startDq = e.startDq;
          endDq = e.endDq;
        }
        tl0 = e.info.tl0PicIdx;
        idr = e.info.idrPicId;
      }
      if (j == t->lastIdx) return true;
    }
  }

  bool updateLastCompleted(uint32_t i, uint16_t seq) const {
    if (!t->completedValid) {
      uint32_t dist = (t->lastIdx + t->maxEntries - t->lastCompletedIdx) % t->maxEntries;
      // Equal indexes stand for a full turn of the ring, not for no distance.
      if (dist == 0) dist = t->maxEntries;
      uint16_t behind = static_cast<uint16_t>(at(t->lastIdx).seq - seq);
      // With the mark 2 slots behind the newest and this packet 3 behind, 2 - 3 is negative, so
      // the packet is older and takes the mark.
      if (static_cast<int16_t>(static_cast<uint16_t>(dist - behind)) < 0) t->lastCompletedIdx = i;
      // Some missing entry must remain before the mark, or there is no room left for the intra
      // start still being sought.
      for (uint32_t j = prev(t->lastCompletedIdx); j != t->lastIdx; j = prev(j)) {
        int s = at(j).state;
        if (s == VYR_H264_SVC_PACKET_TRACKER_MISSING || s == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) return true;
      }
      VyrLog(kCat, VYR_LOG_DEBUG,
             "No space for missing or tentative-missing packet found before earliest received packet %d when no "
             "completed packets",
             at(t->lastCompletedIdx).seq);
      return false;
    }
    // Steps over entries not needed, moves the mark to received ones and stops at the first hole.
    // A received packet with nothing missing before it must have bounds by now, or the call fails.
    for (uint32_t j = t->lastCompletedIdx; j != t->lastIdx;) {
      j = next(j);
      Entry& e = at(j);
      if (e.state == VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED) continue;
      if (e.state != VYR_H264_SVC_PACKET_TRACKER_RECEIVED) break;
      if (!e.dqBoundsValid) {
        VyrLog(kCat, VYR_LOG_DEBUG, "Received packet %d with no earlier missing packets does not have bounding DQ info",
               e.seq);
        return false;
      }
      t->lastCompletedIdx = j;
    }
    return true;
  }

  // Runs last, after the gap checks have cleared `missingNew` on entries they ruled out. Clearing
  // the flag here keeps a need from being reported twice.
  void makeNeededCallbacks() const {
    for (uint32_t j = t->lastCompletedIdx; j != t->lastIdx; j = next(j)) {
      Entry& e = at(j);
      if (!e.missingNew) continue;
      e.missingNew = false;
      e.calledNeeded = true;
      if (t->neededCb) t->neededCb(t, e.seq);
    }
  }
};

}  // namespace

bool VyrH264SvcPacketTrackerInitialize() {
  return VyrLogRegisterCategory(kCat, "State of received and non-received packets in an H.264 SVC RTP stream");
}

VyrH264SvcPacketTracker* VyrH264SvcPacketTrackerConstruct(uint32_t maxEntries, VyrH264SvcNeededCb neededCb,
                                                          VyrH264SvcNotNeededCb notNeededCb, void* userData) {
  // The ring stays below half the 16-bit range, so a signed difference can tell older from newer
  // for every entry.
  if (maxEntries == 0 || maxEntries >= 32768) return nullptr;
  auto* t = new VyrH264SvcPacketTracker;
  t->packetEntries.resize(maxEntries);
  t->maxEntries = maxEntries;
  t->neededCb = neededCb;
  t->notNeededCb = notNeededCb;
  t->userData = userData;
  return t;
}

// Needs still open are closed with their own reason while the tracker still exists. Null is
// accepted.
void VyrH264SvcPacketTrackerDestruct(VyrH264SvcPacketTracker* t) {
  if (!t) return;
  T h{t};
  for (uint32_t j = 0; j < t->maxEntries; ++j) {
    int s = t->packetEntries[j].state;
    if (s == VYR_H264_SVC_PACKET_TRACKER_MISSING || s == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) {
      h.notNeeded(j, VYR_H264_SVC_PACKET_TRACKER_DESTRUCTED);
    }
  }
  delete t;
}

// Places the packet by its distance from the newest: too far ahead restarts tracking, too far
// behind is ignored unless it starts an intra picture. False means the packet's layer or picture
// data did not fit what is known.
bool VyrH264SvcPacketTrackerPacketReceived(VyrH264SvcPacketTracker* t, uint16_t seq, const VyrH264SvcPacketInfo& info,
                                           const VyrH264Ssei* ssei, const VyrH264LnpSei* lnp, bool* ignore) {
  T h{t};
  *ignore = false;
  if (h.at(t->lastIdx).state == VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED) return h.start(seq, info, ssei, lnp);
  // The signed 16-bit difference handles the wrap: 2 after 65535 gives 3.
  int d = static_cast<int16_t>(static_cast<uint16_t>(seq - h.at(t->lastIdx).seq));
  const int span = static_cast<int>(t->maxEntries) - 1;
  if (d > span) {
    h.clear();
    return h.start(seq, info, ssei, lnp);
  }
  if (-d > span) {
    // An intra picture's first packet far behind the newest one: the newest
    // came with a wild number, or the sender started over. Tracking starts
    // again at it, as for one far ahead.
    if (info.idrFlag && info.startFlag && info.temporalId == 0 && info.dependencyId == 0 && info.qualityId == 0) {
      h.clear();
      return h.start(seq, info, ssei, lnp);
    }
    *ignore = true;
    return true;
  }
  // Both additions keep the sum positive before the modulo: newest slot 2 of 8 with d = -3 gives
  // (2 + 8 + 5) % 8 = 7.
  uint32_t i = (t->lastIdx + t->maxEntries + static_cast<uint32_t>(d + static_cast<int>(t->maxEntries))) % t->maxEntries;
  Entry& e = h.at(i);
  if (d <= 0) {
    if (e.state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED && e.seq == seq) {
      *ignore = true;
      return true;
    }
    // A late packet that was already ruled out is stored, but the gaps and the completed mark were
    // settled without it.
    if (e.state == VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED) {
      h.addEntry(i, seq, info, lnp);
      h.inherit(i);
      return true;
    }
    // Must come before `addEntry`, which would erase the record that the packet was asked for.
    h.notNeeded(i, VYR_H264_SVC_PACKET_TRACKER_RECEIVED);
  } else {
    h.updateLastEntry(i, seq);
  }

  h.addEntry(i, seq, info, lnp);
  // The bounds come from the packet's own SSEI, else from its LNP SEI with the held SSEI, else
  // from an earlier neighbour.
  if (ssei) {
    if (!h.insertSsei(i, *ssei)) return false;
  } else if (lnp && t->haveSsei) {
    if (!h.calcDqBounds(i)) return false;
  } else {
    h.inherit(i);
  }
  if (e.info.temporalId == 0 && e.dqBoundsValid && !h.setDqBoundsForward(i)) return false;

  // An intra start newer than the completed mark makes everything missing before it needless and
  // becomes the new mark.
  if (e.info.idrFlag && T::startsTl0(e) &&
      (!t->completedValid || static_cast<int16_t>(static_cast<uint16_t>(seq - h.at(t->lastCompletedIdx).seq)) > 0)) {
    bool wasValid = t->completedValid;
    h.makeBeforeNotNeeded(i);
    // With an intra start now known, packets after it that were asked for on suspicion are
    // certainly part of the stream.
    if (!wasValid) {
      for (uint32_t j = h.next(i); j != h.next(t->lastIdx); j = h.next(j)) {
        if (h.at(j).state == VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING) {
          h.at(j).state = VYR_H264_SVC_PACKET_TRACKER_MISSING;
        }
        if (j == t->lastIdx) break;
      }
    }
    t->completedValid = true;
    t->lastCompletedIdx = i;
  }
  // No intra start seen yet and an older packet came: the search goes one packet further back.
  if (!t->completedValid && d < 0) h.askBefore(i);
  h.backwardCheck(i);
  h.forwardCheck(i);
  // The gap checks come first, since the mark can only pass entries already ruled out. The needs
  // are reported even when this fails.
  bool ok = h.updateLastCompleted(i, seq);
  h.makeNeededCallbacks();
  return ok;
}
