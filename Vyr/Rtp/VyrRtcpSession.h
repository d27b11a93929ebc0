// The part of the SDK's RTCP session that queues the vendor feedback: a
// pending list in which at most one ABAFB and one ALBR wait, written out
// with the next RTCP packet.
//
// Thread-safe: every operation takes the session's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include "Vyr/Rtp/VyrRtcpPacket.h"

constexpr uint32_t VYR_RTP_PROFILE_AVP = 1;
constexpr uint32_t VYR_RTP_PROFILE_AVPF = 2;

struct VyrRtcpSession {
  std::recursive_mutex lock;
  uint32_t profile = VYR_RTP_PROFILE_AVPF;
  uint32_t localSsrc = 0;
  std::vector<std::variant<VyrRtcpRtpfbAbafb, VyrRtcpPsfbAfb>> pendingFeedback;
};

bool VyrRtcpSessionSendAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                   uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff);
bool VyrRtcpSessionSendOldAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                      uint32_t loss, uint32_t bandwidth);
bool VyrRtcpSessionSendAvailableLinkBitrate(VyrRtcpSession* session, uint32_t bitrate);
// Writes and clears the pending feedback (the transmission of the next RTCP
// packet); false when a message could not be written.
bool VyrRtcpSessionWritePendingFeedback(VyrRtcpSession* session, std::vector<uint8_t>* out);
