// The value of a parsed string field: keeps the UTF-8 bytes as read and
// decodes (validates) them only when the text is first used, so a response
// with many strings costs one copy per string until a string is read.
// Bytes that are not valid UTF-8 read as the empty string.
// Thread context: immutable once made; the one-time decoding is locked, so any
// number of threads may read it at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ProtocolBuffers/PBObject.h"

class PBString : public PBObject {
 public:
  // initWithData: keeps the bytes, undecoded, in a block of their own
  // from the pool's cold stream.
  static std::shared_ptr<PBString> stringWithData(const uint8_t* bytes, size_t length);
  static std::shared_ptr<PBString> stringWithData(std::string bytes);
  // A string made from text the program already holds; it needs no decoding.
  static std::shared_ptr<PBString> stringWithString(std::string text);

  PBString(std::string bytes, bool decoded);
  PBString(const PBString&) = delete;
  PBString& operator=(const PBString&) = delete;
  ~PBString() override {
    if (ownsText_) delete text_;
  }

  // The decoded text (empty when the bytes were not UTF-8).
  const std::string& string() const {
    if (!materialized_.load(std::memory_order_acquire)) materialize();
    return text_ != nullptr ? *text_ : emptyText();
  }
  // The same text without making a std::string of it (what writing and
  // sizing need).
  std::string_view view() const {
    uint8_t state = state_.load(std::memory_order_acquire);
    if (state == kUnchecked) state = check();
    return state == kValid ? std::string_view(bytes_, length_) : std::string_view();
  }
  // The length of view() when the bytes are known to be UTF-8, else
  // kNotValid (not checked yet, or not UTF-8): generated size code then
  // leaves for its slow path instead of keeping a call (and the registers
  // it needs saved) in its hot path, and tests one state only.
  static constexpr uint64_t kNotValid = ~uint64_t{0};
  uint64_t lengthIfValid() const {
    return state_.load(std::memory_order_acquire) == kValid ? length_ : kNotValid;
  }
  // Length and characters in UTF-16 code units, as the platform counts text.
  uint32_t length() const;
  uint16_t characterAtIndex(uint32_t index) const;
  void getCharacters_range(uint16_t* buffer, uint32_t location, uint32_t length) const;
  // copyWithZone:: a copy of the decoded text, not a PBString.
  std::string copy() const { return string(); }

  const char* className() const override { return "PBString"; }
  std::string description() const override { return string(); }
  bool isEqual(const PBObject* other) const override;
  uint32_t hash() const override;

  // Whether the bytes form valid UTF-8 (RFC 3629: no overlong forms, no
  // surrogates, nothing above U+10FFFF).
  static bool isValidUTF8(const char* bytes, size_t length);

 protected:
  // Over bytes that the subclass holds.
  PBString(const char* bytes, uint32_t length) : bytes_(bytes), length_(length) {}
  const char* rawBytes() const { return bytes_; }
  uint32_t rawLength() const { return length_; }
  // Over a std::string that the subclass holds (constructed after this base).
  PBString() = default;
  void adoptText(std::string* text, bool decoded);

 private:
  static constexpr uint8_t kUnchecked = 0, kValid = 1, kInvalid = 2;
  uint8_t check() const;
  void materialize() const;
  void lock() const {
    while (lock_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() const { lock_.clear(std::memory_order_release); }

  static const std::string& emptyText();

  // The decoded text once made: for a string over a std::string, that
  // string itself (emptied when not UTF-8); for bytes in the block, a copy
  // made on first use of string(), and none while only the bytes are used
  // (most parsed strings are only written again or compared), which keeps
  // the object at 32 bytes.
  mutable std::string* text_ = nullptr;
  const char* bytes_ = nullptr;
  uint32_t length_ = 0;
  mutable std::atomic<uint8_t> state_{kUnchecked};
  mutable std::atomic<bool> materialized_{false};
  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  // Whether text_ is this string's own heap object.
  mutable bool ownsText_ = false;
};

// UTF-8 → UTF-16 code units (the text must be valid UTF-8).
std::u16string PBUTF16FromUTF8(std::string_view text);
