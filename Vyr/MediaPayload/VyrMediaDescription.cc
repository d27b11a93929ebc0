/*
 * Keeps media descriptions in a chained hash table keyed by format, and writes and reads the
 * two-byte sequence number in front of a retransmission payload. Find, Insert and Erase choose a
 * bucket by Hash modulo the bucket count, then compare full keys along it. Insert first grows the
 * table when the entries would outnumber the buckets.
 */
#include "Vyr/MediaPayload/VyrMediaDescription.h"

namespace {

constexpr uint32_t kPrimes[] = {2,        3,        7,         17,        31,        61,        127,       257,
                                509,      1021,     2053,      4093,      8191,      16381,     32771,     65537,
                                131071,   262147,   524287,    1048573,   2097143,   4194301,   8388617,   16777213,
                                33554467, 67108859, 134217757, 268435459, 536870909, 1073741827, 2147483647, 4294967291u};

// Takes the first prime that fits, so kPrimes must stay ascending: the third insert takes the
// table from 2 buckets to 3, the fourth to 7.
uint32_t bucketsFor(size_t needed) {
  for (uint32_t p : kPrimes) {
    if (p >= needed) return p;
  }
  return kPrimes[31];
}

}  // namespace

VyrMediaDescriptionMap::VyrMediaDescriptionMap() : buckets_(2) {}

// The weights make byte order count: 0x52465423 gives 35 + 2*84 + 3*70 + 4*82 = 741. The largest
// sum is 2550, so it cannot overflow.
uint32_t VyrMediaDescriptionMap::Hash(VyrMediaFormatKey key) {
  return (key & 0xFF) + 2 * ((key >> 8) & 0xFF) + 3 * ((key >> 16) & 0xFF) + 4 * (key >> 24);
}

const VyrMediaDescription* VyrMediaDescriptionMap::Find(VyrMediaFormatKey key) const {
  for (const auto& d : buckets_[Hash(key) % buckets_.size()]) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

bool VyrMediaDescriptionMap::Insert(const VyrMediaDescription& description) {
  if (Find(description.key)) return false;
  if (buckets_.size() < count_ + 1) {
    std::vector<std::vector<VyrMediaDescription>> grown(bucketsFor(count_ + 1));
    for (auto& bucket : buckets_) {
      // An entry's bucket depends on the bucket count, so each one is placed anew. Pointers from
      // an earlier Find are invalid after this.
      for (auto& d : bucket) grown[Hash(d.key) % grown.size()].push_back(std::move(d));
    }
    buckets_.swap(grown);
  }
  buckets_[Hash(description.key) % buckets_.size()].push_back(description);
  count_++;
  return true;
}

bool VyrMediaDescriptionMap::Erase(VyrMediaFormatKey key) {
  auto& bucket = buckets_[Hash(key) % buckets_.size()];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (it->key == key) {
      bucket.erase(it);
      count_--;
      return true;
    }
  }
  return false;
}

void VyrMediaDescriptionMap::Clear() {
  for (auto& bucket : buckets_) bucket.clear();
  count_ = 0;
}

// payload must not point into out, which is cleared first; it may be null when size is 0.
bool VyrRtxPayloadWrite(uint16_t originalSeq, const uint8_t* payload, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  out->push_back(static_cast<uint8_t>(originalSeq >> 8));
  out->push_back(static_cast<uint8_t>(originalSeq));
  if (size) out->insert(out->end(), payload, payload + size);
  return true;
}

bool VyrRtxPayloadRead(const uint8_t* payload, size_t size, uint16_t* originalSeq, const uint8_t** rest,
                       size_t* restSize) {
  // Exactly two bytes are accepted and give restSize 0; on failure the outputs stay untouched.
  if (!payload || size < 2) return false;
  *originalSeq = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
  *rest = payload + 2;
  *restSize = size - 2;
  return true;
}
