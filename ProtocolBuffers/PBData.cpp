/*
 * Builds byte objects either by copying a range or by taking over a vector, and gives them value
 * semantics: equality compares contents and the hash depends on contents alone, so equal objects
 * hash alike.
 */
#include "ProtocolBuffers/PBData.h"

#include "ProtocolBuffers/PBAllocator.h"

std::shared_ptr<PBData> PBData::dataWithBytes(const uint8_t* bytes, size_t length) {
  return PBMakeShared<PBData>(std::vector<uint8_t>(bytes, bytes + length));
}

std::shared_ptr<PBData> PBData::dataWithData(std::vector<uint8_t> bytes) {
  return PBMakeShared<PBData>(std::move(bytes));
}

std::string PBData::description() const {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "<";
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += kHex[bytes_[i] >> 4];
    out += kHex[bytes_[i] & 15];
  }
  out += '>';
  return out;
}

bool PBData::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* d = dynamic_cast<const PBData*>(other);
  return d != nullptr && d->bytes_ == bytes_;
}

uint32_t PBData::hash() const {
  uint32_t h = 2166136261u;
  // Stopping after 80 bytes bounds the cost; the length mixed in afterwards separates longer
  // buffers sharing those bytes.
  for (size_t i = 0; i < bytes_.size() && i < 80; ++i) h = (h ^ bytes_[i]) * 16777619u;
  return h ^ static_cast<uint32_t>(bytes_.size());
}
