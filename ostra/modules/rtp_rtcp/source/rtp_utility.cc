#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"

#include <strings.h>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

uint32_t ConvertNTPTimeToRTP(uint32_t NTPsec, uint32_t NTPfrac, uint32_t freq) {
  const float ftemp = static_cast<float>(NTPfrac) / static_cast<float>(kMagicNtpFractionalUnit);
  const uint32_t tmp = static_cast<uint32_t>(ftemp * static_cast<float>(freq));
  return NTPsec * freq + tmp;
}

uint32_t CurrentRtpTime(Clock* clock, uint32_t freq) {
  uint32_t secs = 0, frac = 0;
  clock->CurrentNtp(secs, frac);
  return ConvertNTPTimeToRTP(secs, frac, freq);
}

uint32_t NtpToMs(uint32_t seconds, uint32_t fraction) {
  const float ftemp = static_cast<float>(fraction) / static_cast<float>(kMagicNtpFractionalUnit);
  return seconds * 1000 + static_cast<uint32_t>(ftemp * 1000.0f);
}

bool NameEquals(const char* a, const char* b, size_t length) { return strncasecmp(a, b, length) == 0; }

bool IsRtcpPacketType(uint8_t secondByte) {
  return secondByte == 192 || secondByte == 195 || (secondByte >= 200 && secondByte <= 207);
}

bool RTPHeaderParser::Parse(OstraRTPHeader& parsedPacket, const RtpHeaderExtensionMap* ptrExtensionMap) const {
  if (ptrRTPDataBegin_ == nullptr) return false;
  const ptrdiff_t length = ptrRTPDataEnd_ - ptrRTPDataBegin_;
  if (length < kRtpHeaderSize) return false;
  const uint8_t* ptr = ptrRTPDataBegin_;
  if ((ptr[0] >> 6) != 2) return false;
  const bool P = (ptr[0] & 0x20) != 0;
  const bool X = (ptr[0] & 0x10) != 0;
  const uint8_t CC = ptr[0] & 0x0f;
  const ptrdiff_t csrcBytes = 4 * CC;
  if (length < kRtpHeaderSize + csrcBytes) return false;

  parsedPacket.header.markerBit = (ptr[1] & 0x80) != 0;
  parsedPacket.header.payloadType = ptr[1] & 0x7f;
  parsedPacket.header.sequenceNumber = ReadBigEndian16(ptr + 2);
  parsedPacket.header.timestamp = ReadBigEndian32(ptr + 4);
  parsedPacket.header.ssrc = ReadBigEndian32(ptr + 8);
  parsedPacket.header.numCSRCs = CC;
  for (int i = 0; i < CC; ++i) parsedPacket.header.arrOfCSRCs[i] = ReadBigEndian32(ptr + 12 + 4 * i);
  parsedPacket.header.paddingLength = P ? ptrRTPDataEnd_[-1] : 0;
  parsedPacket.audio.numEnergy = CC;
  parsedPacket.header.headerLength = static_cast<uint16_t>(kRtpHeaderSize + csrcBytes);
  parsedPacket.extension.transmissionTimeOffset = 0;

  if (X) {
    const ptrdiff_t remain = length - parsedPacket.header.headerLength;
    if (remain < 4) return false;
    const uint8_t* extension = ptrRTPDataBegin_ + parsedPacket.header.headerLength;
    parsedPacket.header.headerLength += 4;
    const uint16_t definedByProfile = ReadBigEndian16(extension);
    const uint16_t XLen = static_cast<uint16_t>(ReadBigEndian16(extension + 2) * 4);
    if (remain - 4 < XLen) return false;
    if (definedByProfile == kRtpOneByteHeaderExtensionId && ptrExtensionMap != nullptr) {
      ParseOneByteExtensionHeader(parsedPacket, ptrExtensionMap, extension + 4 + XLen, extension + 4);
    }
    parsedPacket.header.headerLength = static_cast<uint16_t>(parsedPacket.header.headerLength + XLen);
  }
  return true;
}

void RTPHeaderParser::ParseOneByteExtensionHeader(OstraRTPHeader& parsedPacket,
                                                  const RtpHeaderExtensionMap* ptrExtensionMap,
                                                  const uint8_t* ptrRTPDataExtensionEnd, const uint8_t* ptr) const {
  while (ptrRTPDataExtensionEnd - ptr > 0) {
    const uint8_t id = (*ptr & 0xf0) >> 4;
    const uint8_t len = *ptr & 0x0f;
    ptr++;
    if (id == 15) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "Ext id: 15 encountered, parsing terminated.");
      return;
    }
    RTPExtensionType type;
    if (ptrExtensionMap->GetType(id, &type) != 0) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "Failed to find extension id: %d", id);
      return;
    }
    // The element's data must lie inside the block.
    if (ptrRTPDataExtensionEnd - ptr < len + 1) return;
    switch (type) {
      case kRtpExtensionTransmissionTimeOffset: {
        if (len != 2) {
          Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "Incorrect transmission time offset len: %d", len);
          return;
        }
        int32_t offset = (ptr[0] << 16) | (ptr[1] << 8) | ptr[2];
        if ((offset & 0x800000) != 0) offset |= static_cast<int32_t>(0xff000000);
        parsedPacket.extension.transmissionTimeOffset = offset;
        break;
      }
      case kRtpExtensionAudioLevel:
        break;
      default:
        Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "Extension type not implemented.");
        return;
    }
    ptr += len + 1;
    while (ptrRTPDataExtensionEnd - ptr > 0 && *ptr == 0) ptr++;
  }
}

}  // namespace ostra
