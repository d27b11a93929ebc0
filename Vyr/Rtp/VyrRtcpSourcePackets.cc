#include "Vyr/Rtp/VyrRtcpSourcePackets.h"

namespace {

// Where `sequence` lies on the extended count of the heard numbers: within
// half the sequence space of the latest, as serial order goes.
uint64_t ExtendedHeard(const VyrRtcpSourcePackets& p, uint16_t sequence) {
  const int16_t ahead = static_cast<int16_t>(static_cast<uint16_t>(sequence - p.latestHeard));
  return static_cast<uint64_t>(static_cast<int64_t>(p.latestHeardExtended) + ahead);
}

void SetKept(VyrRtcpSourcePackets* p, uint16_t sequence, bool on) {
  const uint32_t slot = sequence % VYR_RTCP_KEPT_PACKETS;
  const uint64_t bit = uint64_t{1} << (slot % 64);
  uint64_t& word = p->keptBits[slot / 64];
  word = on ? word | bit : word & ~bit;
}

}  // namespace

void VyrRtcpSourcePacketsHeard(VyrRtcpSourcePackets* p, uint16_t sequence) {
  if (!p->heard) {
    p->heard = true;
    p->latestHeard = sequence;
    p->earliestHeardExtended = p->latestHeardExtended;
    return;
  }
  const uint64_t at = ExtendedHeard(*p, sequence);
  if (at > p->latestHeardExtended) {
    p->latestHeard = sequence;
    p->latestHeardExtended = at;
  }
  // A packet the network held back may come before the first one that came.
  if (at < p->earliestHeardExtended) p->earliestHeardExtended = at;
}

void VyrRtcpSourcePacketsKept(VyrRtcpSourcePackets* p, uint16_t sequence) {
  const uint16_t ahead = static_cast<uint16_t>(sequence - p->latestKept);
  if (p->kept && ahead == 0) return;
  if (!p->kept || (ahead < 0x8000 && ahead >= VYR_RTCP_KEPT_PACKETS)) {
    p->keptBits.fill(0);
  } else if (ahead >= 0x8000) {
    // An older one: marked while the record still reaches it.
    if (static_cast<uint16_t>(p->latestKept - sequence) < VYR_RTCP_KEPT_PACKETS) SetKept(p, sequence, true);
    return;
  } else {
    // The numbers passed over take the slots of ones that left the record.
    for (uint16_t s = static_cast<uint16_t>(p->latestKept + 1); s != sequence; ++s) SetKept(p, s, false);
  }
  p->kept = true;
  p->latestKept = sequence;
  SetKept(p, sequence, true);
}

bool VyrRtcpSourcePacketsWasKept(const VyrRtcpSourcePackets& p, uint16_t sequence) {
  const uint16_t back = static_cast<uint16_t>(p.latestKept - sequence);
  if (!p.kept || back >= VYR_RTCP_KEPT_PACKETS) return false;
  const uint32_t slot = sequence % VYR_RTCP_KEPT_PACKETS;
  return (p.keptBits[slot / 64] >> (slot % 64) & 1) != 0;
}

bool VyrRtcpSourcePacketsBeforeFirst(const VyrRtcpSourcePackets& p, uint16_t sequence) {
  return p.heard && ExtendedHeard(p, sequence) < p.earliestHeardExtended;
}
