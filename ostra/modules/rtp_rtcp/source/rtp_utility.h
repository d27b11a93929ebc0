// RTP header parsing, RTP time from NTP time, names and big-endian fields.
// Stateless; the parser is a view over one datagram on the caller's stack.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

constexpr int kRtpHeaderSize = 12;
constexpr int kIpPacketSize = 1500;

uint32_t CurrentRtpTime(Clock* clock, uint32_t freq);
uint32_t ConvertNTPTimeToRTP(uint32_t NTPsec, uint32_t NTPfrac, uint32_t freq);
uint32_t NtpToMs(uint32_t seconds, uint32_t fraction);
// The middle 32 bits of an NTP time (the form of LSR and DLSR).
inline uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) { return (seconds << 16) | (fraction >> 16); }
bool NameEquals(const char* a, const char* b, size_t length);

inline void WriteBigEndian32(uint8_t* buffer, uint32_t value) {
  buffer[0] = static_cast<uint8_t>(value >> 24);
  buffer[1] = static_cast<uint8_t>(value >> 16);
  buffer[2] = static_cast<uint8_t>(value >> 8);
  buffer[3] = static_cast<uint8_t>(value);
}
inline void WriteBigEndian24(uint8_t* buffer, uint32_t value) {
  buffer[0] = static_cast<uint8_t>(value >> 16);
  buffer[1] = static_cast<uint8_t>(value >> 8);
  buffer[2] = static_cast<uint8_t>(value);
}
inline void WriteBigEndian16(uint8_t* buffer, uint16_t value) {
  buffer[0] = static_cast<uint8_t>(value >> 8);
  buffer[1] = static_cast<uint8_t>(value);
}
inline uint32_t ReadBigEndian32(const uint8_t* buffer) {
  return (static_cast<uint32_t>(buffer[0]) << 24) | (static_cast<uint32_t>(buffer[1]) << 16) |
         (static_cast<uint32_t>(buffer[2]) << 8) | buffer[3];
}
inline uint16_t ReadBigEndian16(const uint8_t* buffer) {
  return static_cast<uint16_t>((buffer[0] << 8) | buffer[1]);
}

inline const uint8_t* PayloadStart(const OstraRTPHeader& header, const uint8_t* packet) {
  return packet + header.header.headerLength;
}
inline uint16_t PayloadLength(const OstraRTPHeader& header, uint16_t packetLength) {
  return static_cast<uint16_t>(packetLength - header.header.paddingLength - header.header.headerLength);
}

// RTCP packet types a second byte can carry (RFC 2032 FIR and NACK, RFC 3550
// and its feedback and XR packets).
bool IsRtcpPacketType(uint8_t secondByte);

class RTPHeaderParser {
 public:
  RTPHeaderParser(const uint8_t* rtpData, uint32_t rtpDataLength)
      : ptrRTPDataBegin_(rtpData), ptrRTPDataEnd_(rtpData != nullptr ? rtpData + rtpDataLength : nullptr) {}

  // The caller makes sure that at least 8 bytes are there.
  bool RTCP() const { return IsRtcpPacketType(ptrRTPDataBegin_[1]); }
  bool Parse(OstraRTPHeader& parsedPacket, const RtpHeaderExtensionMap* ptrExtensionMap = nullptr) const;

 private:
  void ParseOneByteExtensionHeader(OstraRTPHeader& parsedPacket, const RtpHeaderExtensionMap* ptrExtensionMap,
                                   const uint8_t* ptrRTPDataExtensionEnd, const uint8_t* ptr) const;

  const uint8_t* const ptrRTPDataBegin_;
  const uint8_t* const ptrRTPDataEnd_;
};

}  // namespace ostra
