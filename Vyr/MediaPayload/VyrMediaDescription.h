// The media description map of one received packet: what the header
// extension parsers found, by 32-bit format key; plus the retransmission
// payload format (RFC 4588) used for NACK answers.
//
// A map belongs to the packet's receive path (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using VyrMediaFormatKey = uint32_t;

struct VyrMediaDescription {
  VyrMediaFormatKey key = 0;
  std::vector<uint8_t> data;
};

class VyrMediaDescriptionMap {
 public:
  VyrMediaDescriptionMap();
  // The stored description, or null.
  const VyrMediaDescription* Find(VyrMediaFormatKey key) const;
  // Copies the description in; false when the key is already present (the
  // old entry stays).
  bool Insert(const VyrMediaDescription& description);
  bool Erase(VyrMediaFormatKey key);
  void Clear();
  size_t size() const { return count_; }
  size_t bucketCount() const { return buckets_.size(); }

  static uint32_t Hash(VyrMediaFormatKey key);

 private:
  std::vector<std::vector<VyrMediaDescription>> buckets_;
  size_t count_ = 0;
};

bool VyrRtxPayloadWrite(uint16_t originalSeq, const uint8_t* payload, size_t size, std::vector<uint8_t>* out);
bool VyrRtxPayloadRead(const uint8_t* payload, size_t size, uint16_t* originalSeq, const uint8_t** rest,
                       size_t* restSize);
