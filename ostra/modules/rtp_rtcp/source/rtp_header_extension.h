// The map from one-byte header-extension ids (1-14) to extension types that
// the RTP sender and receiver each keep. Not locked: its owner locks.
#pragma once

#include <cstdint>
#include <map>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

constexpr uint16_t kRtpOneByteHeaderExtensionId = 0xBEDE;
constexpr size_t kRtpOneByteHeaderLength = 4;
constexpr size_t kTransmissionTimeOffsetLength = 4;
constexpr size_t kAudioLevelLength = 0;

struct HeaderExtension {
  explicit HeaderExtension(RTPExtensionType extensionType)
      : type(extensionType),
        length(extensionType == kRtpExtensionTransmissionTimeOffset ? kTransmissionTimeOffsetLength : 0) {}
  RTPExtensionType type;
  uint8_t length;
};

class RtpHeaderExtensionMap {
 public:
  int32_t Register(RTPExtensionType type, uint8_t id);
  int32_t Deregister(RTPExtensionType type);
  int32_t GetType(uint8_t id, RTPExtensionType* type) const;
  int32_t GetId(RTPExtensionType type, uint8_t* id) const;
  uint16_t GetTotalLengthInBytes() const;
  int32_t GetLengthUntilBlockStartInBytes(RTPExtensionType type) const;
  int32_t Size() const { return static_cast<int32_t>(extensionMap_.size()); }
  RTPExtensionType First() const;
  RTPExtensionType Next(RTPExtensionType type) const;
  void GetCopy(RtpHeaderExtensionMap* map) const;
  void Erase() { extensionMap_.clear(); }

 private:
  std::map<uint8_t, HeaderExtension> extensionMap_;
};

}  // namespace ostra
