/*
 * Reads and builds RTP headers and reads two RTCP fields directly in the caller's buffer, keeping
 * no state between calls. The Get functions that take a length compare it with a minimum first;
 * multi-byte fields then go through ReadBE16 or GetBE32, which check no length themselves. Those
 * Get functions write their output only on success.
 */
#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {

const size_t kRtpSeqNumOffset = 2;
const size_t kRtpTimestampOffset = 4;
const size_t kRtpSsrcOffset = 8;
const size_t kRtcpSsrcOffset = 4;
const size_t kRtcpMinSsrcLen = 8;
// RTP keeps its version in the top two bits, so version 2 is 2 << 6 = 0x80, which leaves the
// padding, extension and CSRC count bits zero.
const uint8_t kRtpVersion2 = 0x80;
const int kMaxRtpPayloadType = 126;

uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void WriteBE16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

}  // namespace

// Knows no buffer length: the caller must make sure that four bytes exist from `offset` on.
bool GetBE32(const void* data, size_t offset, uint32_t* value) {
  if (data == nullptr || value == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data) + offset;
  *value = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  return true;
}

bool SetBE32(void* data, size_t offset, uint32_t value) {
  if (data == nullptr) return false;
  uint8_t* p = static_cast<uint8_t*>(data) + offset;
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
  return true;
}

bool GetRtpSeqNum(const void* data, size_t len, int* value) {
  if (data == nullptr || value == nullptr || len < kMinRtpPacketLen) return false;
  *value = ReadBE16(static_cast<const uint8_t*>(data) + kRtpSeqNumOffset);
  return true;
}

bool GetRtpSsrc(const void* data, size_t len, uint32_t* value) {
  if (data == nullptr || value == nullptr || len < kMinRtpPacketLen) return false;
  return GetBE32(data, kRtpSsrcOffset, value);
}

bool GetRtpHeader(const void* data, size_t len, RtpHeader* header) {
  if (data == nullptr || header == nullptr || len < kMinRtpPacketLen) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The mask drops the marker bit: a byte of 0xE0 gives 0x60, payload type 96.
  header->payload_type = p[1] & 0x7F;
  header->seq_num = ReadBE16(p + kRtpSeqNumOffset);
  GetBE32(p, kRtpTimestampOffset, &header->timestamp);
  GetBE32(p, kRtpSsrcOffset, &header->ssrc);
  return true;
}

// Counts the CSRC list and the header extension too, checking each growth against `len` before
// anything further in is read. With a first byte of 0x92 and an extension length field of 3, 12 +
// 4 * 2 = 20, and 4 + 4 * 3 more makes 36.
bool GetRtpHeaderLen(const void* data, size_t len, size_t* value) {
  if (data == nullptr || value == nullptr || len < kMinRtpPacketLen) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t header_len = kMinRtpPacketLen + 4 * (p[0] & 0x0F);
  if (header_len > len) return false;
  if (p[0] & 0x10) {
    if (header_len + 4 > len) return false;
    header_len += 4 + 4 * static_cast<size_t>(ReadBE16(p + header_len + 2));
    if (header_len > len) return false;
  }
  *value = header_len;
  return true;
}

bool GetRtcpType(const void* data, size_t len, int* value) {
  if (data == nullptr || value == nullptr || len < kMinRtcpPacketLen) return false;
  *value = static_cast<const uint8_t*>(data)[1];
  return true;
}

bool GetRtcpSsrc(const void* data, size_t len, uint32_t* value) {
  // The SSRC ends at byte 8, beyond the four bytes that GetRtcpType() asks for.
  if (data == nullptr || value == nullptr || len < kRtcpMinSsrcLen) return false;
  int type = 0;
  if (!GetRtcpType(data, len, &type) || type == kRtcpTypeSdes) return false;
  return GetBE32(data, kRtcpSsrcOffset, value);
}

bool WriteRtpHeader(void* data, size_t len, const RtpHeader& header) {
  (void)len;
  if (data == nullptr) return false;
  uint8_t* p = static_cast<uint8_t*>(data);
  p[0] = kRtpVersion2;
  if (header.payload_type < 0 || header.payload_type > kMaxRtpPayloadType) return false;
  p[1] = static_cast<uint8_t>(header.payload_type);
  // Keeps the low 16 bits, so a seq_num of 65536 is written as 0.
  WriteBE16(p + kRtpSeqNumOffset, static_cast<uint16_t>(header.seq_num));
  SetBE32(p, kRtpTimestampOffset, header.timestamp);
  SetBE32(p, kRtpSsrcOffset, header.ssrc);
  return true;
}

}  // namespace corvid
