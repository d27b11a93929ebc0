// The RTCP feedback fuzz target, shared by the libFuzzer entry and the test
// that replays its corpus: one datagram through the compound walk, and the
// same bytes straight into both message readers; every message read is
// written again and must read back.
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
  const uint8_t* end = data ? data + size : nullptr;
  VyrRtcpRtpfbAbafb rtpfb;
  VyrRtcpRtpfbAbafbAssignFromBuffer(&rtpfb, data, end);
  VyrRtcpPsfbAfb afb;
  VyrRtcpPsfbAfbAssignFromBuffer(&afb, data, end);
  VyrRtcpPsfbAfbPeekType(data, end);
}

}  // namespace vyr_fuzz
