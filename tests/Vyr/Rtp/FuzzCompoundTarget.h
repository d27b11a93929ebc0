// The RTCP compound fuzz target, shared by the libFuzzer entry and the test
// that replays its corpus: a datagram the parser accepts is taken in by an
// RTCP session, and the reports, SDES, BYE and FIR in it are written again
// and must read back as many messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpSession.h"

namespace vyr_fuzz {

inline void FuzzCompound(const uint8_t* data, size_t size) {
  std::vector<VyrRtcpMessage> messages;
  if (!VyrRtcpParseCompound(data, size, &messages)) return;
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, 1, "fuzz", "", 90000);
  std::vector<VyrRtcpMessage> taken = messages;
  VyrRtcpSessionOnRtcpReceived(&session, &taken, 0, 0);
  std::vector<uint8_t> again;
  size_t written = 0;
  for (const auto& m : messages) {
    bool ok = false;
    switch (m.packetType) {
      case VYR_RTCP_SR: ok = VyrRtcpWriteSenderReport(m.senderSsrc, m.senderInfo, m.reportBlocks, &again); break;
      case VYR_RTCP_RR: ok = VyrRtcpWriteReceiverReport(m.senderSsrc, m.reportBlocks, &again); break;
      case VYR_RTCP_SDES: {
        bool clean = true;
        for (const auto& c : m.chunks) {
          for (const auto& item : c.items) clean = clean && item.type != VYR_RTCP_SDES_END;
        }
        ok = clean && VyrRtcpWriteSdes(m.chunks, &again);
        break;
      }
      case VYR_RTCP_BYE: ok = VyrRtcpWriteBye(m.byeSsrcs, m.byeReason, &again); break;
      case VYR_RTCP_PSFB:
        if (m.format == VYR_RTCP_PSFB_FIR) ok = VyrRtcpWriteFir(m.senderSsrc, m.firs, &again);
        break;
      default: break;
    }
    if (ok) written++;
  }
  std::vector<uint8_t> out;
  VyrRtcpSessionBuildCompound(&session, 0, "fuzz", &out);
  std::vector<VyrRtcpMessage> back;
  if (!VyrRtcpParseCompound(out.data(), out.size(), &back)) std::abort();
  if (written == 0) return;
  if (!VyrRtcpParseCompound(again.data(), again.size(), &back) || back.size() != written) std::abort();
}

}  // namespace vyr_fuzz
