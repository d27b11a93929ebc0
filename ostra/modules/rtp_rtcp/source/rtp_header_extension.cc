#include "ostra/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace ostra {

int32_t RtpHeaderExtensionMap::Register(RTPExtensionType type, uint8_t id) {
  if (id < 1 || id > 14) return -1;
  auto it = extensionMap_.find(id);
  if (it != extensionMap_.end()) return it->second.type == type ? 0 : -1;
  extensionMap_.emplace(id, HeaderExtension(type));
  return 0;
}

int32_t RtpHeaderExtensionMap::Deregister(RTPExtensionType type) {
  uint8_t id;
  if (GetId(type, &id) != 0) return 0;
  extensionMap_.erase(id);
  return 0;
}

int32_t RtpHeaderExtensionMap::GetType(uint8_t id, RTPExtensionType* type) const {
  auto it = extensionMap_.find(id);
  if (it == extensionMap_.end()) return -1;
  *type = it->second.type;
  return 0;
}

int32_t RtpHeaderExtensionMap::GetId(RTPExtensionType type, uint8_t* id) const {
  for (const auto& [key, extension] : extensionMap_) {
    if (extension.type == type) {
      *id = key;
      return 0;
    }
  }
  return -1;
}

uint16_t RtpHeaderExtensionMap::GetTotalLengthInBytes() const {
  uint16_t length = 0;
  for (const auto& entry : extensionMap_) length += entry.second.length;
  return length == 0 ? 0 : static_cast<uint16_t>(length + kRtpOneByteHeaderLength);
}

int32_t RtpHeaderExtensionMap::GetLengthUntilBlockStartInBytes(RTPExtensionType type) const {
  uint8_t id;
  if (GetId(type, &id) != 0) return -1;
  int32_t length = kRtpOneByteHeaderLength;
  for (const auto& [key, extension] : extensionMap_) {
    if (key == id) break;
    length += extension.length;
  }
  return length;
}

RTPExtensionType RtpHeaderExtensionMap::First() const {
  return extensionMap_.empty() ? kRtpExtensionNone : extensionMap_.begin()->second.type;
}

RTPExtensionType RtpHeaderExtensionMap::Next(RTPExtensionType type) const {
  uint8_t id;
  if (GetId(type, &id) != 0) return kRtpExtensionNone;
  auto it = extensionMap_.upper_bound(id);
  return it == extensionMap_.end() ? kRtpExtensionNone : it->second.type;
}

void RtpHeaderExtensionMap::GetCopy(RtpHeaderExtensionMap* map) const {
  for (const auto& [key, extension] : extensionMap_) map->Register(extension.type, key);
}

}  // namespace ostra
