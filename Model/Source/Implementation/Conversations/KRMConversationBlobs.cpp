/*
 * Turns serialized participant and watermark lists into plain vectors, by a quick direct read of
 * the wire bytes or, failing that, through the generated protobuf classes. The direct readers walk
 * the outer list with one cursor and open a second cursor on each entry. As soon as something
 * falls outside the simple form, the walk stops and the whole blob is parsed again by the matching
 * message reader, so a result never mixes the two. Nothing is kept between calls, and a blob that
 * the parser rejects by throwing gives an empty vector.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"

#include <exception>
#include <optional>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

// A cursor over wire-format bytes. Every read says whether it succeeded; a
// failed read means "not the simple case", never a guess.
class Wire {
 public:
  // Borrows the bytes without copying, so the blob must outlive the cursor and the spans it hands
  // out.
  explicit Wire(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool atEnd() const { return p_ == end_; }

  // Reads base-128 groups, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. On failure `out` is
  // untouched but the cursor has moved, so callers give up on the blob.
  bool varint(uint64_t* out) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const uint8_t byte = *p_++;
      // The tenth byte has room for bit 63 only, so a larger value or a further continuation bit
      // is refused.
      if (shift == 63 && byte > 1) return false;  // more than 64 bits
      value |= uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) {
        *out = value;
        return true;
      }
    }
    return false;
  }
  bool bytes(std::span<const uint8_t>* out) {
    uint64_t length = 0;
    // Comparing with the bytes left, before the pointer moves, keeps a huge length from carrying
    // `p_` past `end_`.
    if (!varint(&length) || length > static_cast<uint64_t>(end_ - p_)) return false;
    *out = {p_, static_cast<size_t>(length)};
    p_ += length;
    return true;
  }
  // The low three bits are the wire type and the rest the field number: 0x0A is field 1, type 2
  // (length-delimited).
  bool tag(uint32_t* field, uint32_t* wireType) {
    uint64_t key = 0;
    if (!varint(&key) || key > UINT32_MAX) return false;
    *field = static_cast<uint32_t>(key >> 3);
    *wireType = static_cast<uint32_t>(key & 7);
    return *field != 0;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Walks `blob` as a list of entries in field 1, handing each entry's bytes
// to `entry`; false when anything is not the plain form our own writes
// make (another field, another wire type, a repeated scalar).
template <class Entry>
bool forEachEntry(std::span<const uint8_t> blob, Entry&& entry) {
  Wire wire(blob);
  while (!wire.atEnd()) {
    uint32_t field = 0, wireType = 0;
    if (!wire.tag(&field, &wireType)) return false;
    if (field != 1 || wireType != 2) return false;
    std::span<const uint8_t> bytes;
    // Entries before the failing one have already been handed over, so the caller must discard
    // what it gathered.
    if (!wire.bytes(&bytes) || !entry(bytes)) return false;
  }
  return true;
}

// Only ASCII ids are read here: how other text is checked is the
// generated parser's business.
bool isAscii(std::span<const uint8_t> text) {
  for (const uint8_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::vector<KRMPersonId> KRMPersonIdsFromParticipantsBlobByMessage(std::span<const uint8_t> blob) {
  std::vector<KRMPersonId> personIds;
  try {
    auto list = KRPBConversationParticipantsList::parseFromData(std::vector<uint8_t>(blob.begin(), blob.end()));
    auto array = list->participantArray();
    for (uint32_t i = 0; array && i < array->count(); ++i) {
      if (auto participant = array->objectAtIndexAs<KRPBConversationParticipant>(i)) {
        personIds.push_back(KRMPersonId(participant->personId()));
      }
    }
  } catch (const std::exception&) {
    // Drops ids gathered before the exception: the answer is the full list or none.
    personIds.clear();
  }
  return personIds;
}

std::vector<KRMParticipantWatermark> KRMWatermarksFromBlobByMessage(std::span<const uint8_t> blob) {
  std::vector<KRMParticipantWatermark> watermarks;
  try {
    auto list =
        KRPBConversationParticipantWatermarkList::parseFromData(std::vector<uint8_t>(blob.begin(), blob.end()));
    auto array = list->participantWatermarkArray();
    for (uint32_t i = 0; array && i < array->count(); ++i) {
      if (auto entry = array->objectAtIndexAs<KRPBConversationParticipantWatermark>(i)) {
        watermarks.push_back({KRMPersonId(entry->personId()), static_cast<int64_t>(entry->latestReadTimestamp())});
      }
    }
  } catch (const std::exception&) {
    watermarks.clear();
  }
  return watermarks;
}

std::vector<KRMPersonId> KRMPersonIdsFromParticipantsBlob(std::span<const uint8_t> blob) {
  std::vector<KRMPersonId> personIds;
  const bool plain = forEachEntry(blob, [&](std::span<const uint8_t> entry) {
    Wire wire(entry);
    std::string personId;
    bool seen = false;
    while (!wire.atEnd()) {
      uint32_t field = 0, wireType = 0;
      // A second id in one entry goes to the parser, which settles repeats.
      if (!wire.tag(&field, &wireType) || field != 1 || wireType != 2 || seen) return false;
      std::span<const uint8_t> text;
      if (!wire.bytes(&text) || !isAscii(text)) return false;
      personId.assign(reinterpret_cast<const char*>(text.data()), text.size());
      seen = true;
    }
    // An entry without an id still adds one, built from an empty string, so there is one result
    // per entry.
    personIds.push_back(KRMPersonId(std::move(personId)));
    return true;
  });
  return plain ? personIds : KRMPersonIdsFromParticipantsBlobByMessage(blob);
}

std::vector<KRMParticipantWatermark> KRMWatermarksFromBlob(std::span<const uint8_t> blob) {
  std::vector<KRMParticipantWatermark> watermarks;
  const bool plain = forEachEntry(blob, [&](std::span<const uint8_t> entry) {
    Wire wire(entry);
    KRMParticipantWatermark watermark;
    bool seenId = false, seenTime = false;
    while (!wire.atEnd()) {
      uint32_t field = 0, wireType = 0;
      if (!wire.tag(&field, &wireType)) return false;
      // The two fields may come in either order, each at most once.
      if (field == 1 && wireType == 2 && !seenId) {
        std::span<const uint8_t> text;
        if (!wire.bytes(&text) || !isAscii(text)) return false;
        watermark.personId = KRMPersonId(std::string(reinterpret_cast<const char*>(text.data()), text.size()));
        seenId = true;
      } else if (field == 2 && wireType == 0 && !seenTime) {
        uint64_t value = 0;
        if (!wire.varint(&value)) return false;
        // Keeps the 64-bit pattern, so a varint with all 64 bits set becomes -1.
        watermark.latestReadTimestamp = static_cast<int64_t>(value);
        seenTime = true;
      } else {
        return false;
      }
    }
    watermarks.push_back(std::move(watermark));
    return true;
  });
  return plain ? watermarks : KRMWatermarksFromBlobByMessage(blob);
}
