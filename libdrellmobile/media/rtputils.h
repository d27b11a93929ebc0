// Get and set single RTP and RTCP header fields in a packet's bytes
// (network byte order). Each answers false for missing bytes or output and for a
// packet too short for the field.
//
// Plain functions; no thread affinity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvid {

struct RtpHeader {
  int payload_type = 0;
  int seq_num = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

inline constexpr size_t kMinRtpPacketLen = 12;
inline constexpr size_t kMinRtcpPacketLen = 4;
inline constexpr size_t kMaxRtpPacketLen = 2048;
inline constexpr int kRtcpTypeSdes = 202;

bool GetBE32(const void* data, size_t offset, uint32_t* value);
bool SetBE32(void* data, size_t offset, uint32_t value);

bool GetRtpSeqNum(const void* data, size_t len, int* value);
bool GetRtpSsrc(const void* data, size_t len, uint32_t* value);
bool GetRtpHeader(const void* data, size_t len, RtpHeader* header);
bool GetRtpHeaderLen(const void* data, size_t len, size_t* value);
bool GetRtcpType(const void* data, size_t len, int* value);
// False for SDES packets, whose byte 4 starts a chunk, not a sender SSRC.
bool GetRtcpSsrc(const void* data, size_t len, uint32_t* value);
// The 12-byte fixed header (version 2, no padding, extension, CSRCs or
// marker); the caller provides at least 12 bytes.
bool WriteRtpHeader(void* data, size_t len, const RtpHeader& header);

}  // namespace corvid
