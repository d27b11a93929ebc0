// The RTCP feedback fuzz target, shared by the libFuzzer entry and the test
// that replays its corpus: one datagram through the compound walk, and the
// same bytes past their first header straight into both message readers;
// every message read is written again and must read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Vyr/Rtp/VyrRtcpPacket.h"

namespace vyr_fuzz {

inline void FuzzFeedback(const uint8_t* data, size_t size) {
  std::vector<VyrRtcpFeedbackItem> items;
  VyrRtcpParseFeedback(data, size, &items);
  for (const auto& item : items) {
    std::vector<uint8_t> again;
    bool written = false;
    if (item.kind == VyrRtcpFeedbackItem::kRtpfbAbafb) written = VyrRtcpRtpfbAbafbWritePacket(item.rtpfb, &again);
    if (item.kind == VyrRtcpFeedbackItem::kPsfbAfb) written = VyrRtcpPsfbAfbWritePacket(item.afb, &again);
    std::vector<VyrRtcpFeedbackItem> back;
    if (written && (!VyrRtcpParseFeedback(again.data(), again.size(), &back) || back.size() != 1)) std::abort();
  }
  // The readers take a message from its sender SSRC on: past a 4-byte
  // header, whatever length that header claims.
  if (size < 4) return;
  const uint8_t* start = data + 4;
  const uint8_t* end = data + size;
  VyrRtcpRtpfbAbafb rtpfb;
  VyrRtcpRtpfbAbafbAssignFromBuffer(&rtpfb, start, end);
  VyrRtcpPsfbAfb afb;
  VyrRtcpPsfbAfbAssignFromBuffer(&afb, start, end);
  VyrRtcpPsfbAfbPeekType(start, end);
}

}  // namespace vyr_fuzz
