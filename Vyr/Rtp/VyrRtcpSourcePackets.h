// What the RTCP session knows of one source's sequence numbers for its NACK
// tracker, whether or not a tracker runs yet: the earliest number heard,
// and which of the latest numbers the receive path kept (handed to the
// decoder that uses them).
//
// A packet counts as arrived only once kept: one heard but dropped (it came
// before the source was known, or with no decoder for it) may still be
// asked for, while a tracker made late starts from what was kept and never
// names a packet the decoder has. A number before the earliest one heard is
// never asked for: as far as we know the source sent nothing there.
//
// No lock: the RTCP session keeps it under its own lock.
#pragma once

#include <array>
#include <cstdint>

// The kept numbers remembered; divides 65536, so a slot keeps its numbers
// across the wrap.
constexpr uint32_t VYR_RTCP_KEPT_PACKETS = 1024;

struct VyrRtcpSourcePackets {
  bool heard = false;
  uint16_t latestHeard = 0;
  // Extended past the wraps; the earliest from where the latest is counted.
  uint64_t latestHeardExtended = uint64_t{1} << 32;
  uint64_t earliestHeardExtended = uint64_t{1} << 32;
  bool kept = false;
  uint16_t latestKept = 0;
  std::array<uint64_t, VYR_RTCP_KEPT_PACKETS / 64> keptBits{};
};

void VyrRtcpSourcePacketsHeard(VyrRtcpSourcePackets* p, uint16_t sequence);
void VyrRtcpSourcePacketsKept(VyrRtcpSourcePackets* p, uint16_t sequence);
// False for a number older than the latest kept VYR_RTCP_KEPT_PACKETS.
bool VyrRtcpSourcePacketsWasKept(const VyrRtcpSourcePackets& p, uint16_t sequence);
// True when `sequence` lies before the earliest number heard (false while
// nothing was heard).
bool VyrRtcpSourcePacketsBeforeFirst(const VyrRtcpSourcePackets& p, uint16_t sequence);
