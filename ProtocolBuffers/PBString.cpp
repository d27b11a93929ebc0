/*
 * Holds a string's UTF-8 bytes and settles their validity at first use. The factories choose
 * between bytes in a pool block and a std::string of the object's own; adoptText() sets the base
 * up for the latter. view() goes through check(), which moves state_ once from unchecked to valid
 * or invalid, and string() goes through materialize(), which relies on that result. Both take the
 * same spin lock and publish with release stores. The UTF-16 methods, equality and hash all work
 * on view(), so invalid bytes behave as empty text there too.
 */
#include "ProtocolBuffers/PBString.h"

#include <cstring>
#include <functional>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBCopyBytes.h"
#include "ProtocolBuffers/PBException.h"

namespace {

// A parsed string: the object among the tree's objects, its bytes apart in
// the pool's cold stream, so walks over the tree that need only its length
// (sizing) pass over fewer lines.
class PBStringOverBytes final : public PBString {
 public:
  PBStringOverBytes(const char* bytes, uint32_t length) : PBString(bytes, length) {}
  ~PBStringOverBytes() override {
    // An empty string has a null pointer and no block, so only a nonzero length is given back,
    // with the size it was allocated with.
    if (rawLength() != 0) pbpool::deallocate(const_cast<char*>(rawBytes()), rawLength());
  }
};

// A string over a std::string of its own, in the same block.
class PBStringOverText final : public PBString {
 public:
  // The base is built before text_ exists, so it starts empty and adopts the text here. ownsText_
  // stays false, since text_ is destroyed as a member and the base destructor must not delete it.
  PBStringOverText(std::string text, bool decoded) : text_(std::move(text)) { adoptText(&text_, decoded); }

 private:
  std::string text_;
};

}  // namespace

std::shared_ptr<PBString> PBString::stringWithData(const uint8_t* bytes, size_t length) {
  static_assert(sizeof(PBString) == 32, "the string object is meant to be 32 bytes");
  // length_ has 32 bits, so a longer input is refused rather than cut.
  if (length > UINT32_MAX) throw std::bad_alloc();
  char* copy = nullptr;
  if (length != 0) {
    copy = static_cast<char*>(pbpool::allocateCold(length));
    if (copy == nullptr) throw std::bad_alloc();
    PBCopyBytes(copy, bytes, length);
  }
  try {
    return PBMakeShared<PBStringOverBytes>(copy, static_cast<uint32_t>(length));
  } catch (...) {
    // Until the object exists nobody else owns the copy, so a failed allocation of the object has
    // to give it back here.
    if (copy != nullptr) pbpool::deallocate(copy, length);
    throw;
  }
}

std::shared_ptr<PBString> PBString::stringWithData(std::string bytes) {
  return PBMakeShared<PBStringOverText>(std::move(bytes), false);
}

std::shared_ptr<PBString> PBString::stringWithString(std::string text) {
  return PBMakeShared<PBStringOverText>(std::move(text), true);
}

PBString::PBString(std::string bytes, bool decoded) {
  adoptText(new std::string(std::move(bytes)), decoded);
  ownsText_ = true;
}


void PBString::adoptText(std::string* text, bool decoded) {
  text_ = text;
  bytes_ = text->data();
  length_ = static_cast<uint32_t>(text->size());
  // Decoded text is marked valid without a look at its bytes; the caller vouches that it is UTF-8.
  state_.store(decoded ? kValid : kUnchecked, std::memory_order_relaxed);
  materialized_.store(decoded, std::memory_order_relaxed);
}

const std::string& PBString::emptyText() {
  static const std::string empty;
  return empty;
}

// The bytes are checked once; a std::string holding bytes that are not
// UTF-8 becomes the empty text.
uint8_t PBString::check() const {
  lock();
  uint8_t state = state_.load(std::memory_order_relaxed);
  // Looked at again under the lock, because another thread may have finished the check while this
  // one waited.
  if (state == kUnchecked) {
    // A string over a std::string has text_ from the start; one in the
    // block gets it only from materialize().
    bool inBlock = text_ == nullptr;
    state = isValidUTF8(bytes_, length_) ? kValid : kInvalid;
    if (!inBlock) {
      if (state == kInvalid) std::string().swap(*text_);
      materialized_.store(true, std::memory_order_release);
    } else if (state == kInvalid) {
      materialized_.store(true, std::memory_order_release);
    }
    // Stored last, so a reader that acquires the result also sees the text emptied or kept as
    // decided above.
    state_.store(state, std::memory_order_release);
  }
  unlock();
  return state;
}

void PBString::materialize() const {
  // view() has to come before lock(): it may call check(), which takes the same lock, and the lock
  // is not recursive.
  std::string_view text = view();
  lock();
  if (!materialized_.load(std::memory_order_relaxed)) {
    // Invalid bytes keep no text: string() answers the empty one.
    if (state_.load(std::memory_order_relaxed) == kValid) {
      text_ = new std::string(text.data(), text.size());
      ownsText_ = true;
    }
    materialized_.store(true, std::memory_order_release);
  }
  unlock();
}

bool PBString::isValidUTF8(const char* text, size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint32_t cp;
    // Leads 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
    // rejection, as do stray continuation bytes and leads above 0xF4.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead and its need continuation bytes must all fit: E2 82 at the end leaves 2 bytes where
    // 3 are wanted, and 2 <= 2 rejects it before the loop reads past the end.
    if (length - i <= need) return false;
    for (size_t k = 1; k <= need; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Three-byte leads still admit overlong forms and surrogates, so the finished code point is
    // tested: E0 80 80 gives 0 and is refused.
    if (need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += need + 1;
  }
  return true;
}

std::u16string PBUTF16FromUTF8(std::string_view text) {
  std::u16string out;
  // The byte count is an upper bound on the units: one to three bytes give one unit, four bytes
  // give two.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    uint32_t c = s[i];
    size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k <= extra && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D
      // give 0xD83D and lower bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

uint32_t PBString::length() const { return static_cast<uint32_t>(PBUTF16FromUTF8(view()).size()); }

uint16_t PBString::characterAtIndex(uint32_t index) const {
  // The whole text is converted at each call, so a loop over many characters is better served by
  // one getCharacters_range().
  std::u16string u = PBUTF16FromUTF8(view());
  if (index >= u.size()) {
    PBRaise(NSRangeException, "idx (%lu) beyond bounds (%lu)", static_cast<unsigned long>(index),
            static_cast<unsigned long>(u.size()));
  }
  return u[index];
}

void PBString::getCharacters_range(uint16_t* buffer, uint32_t location, uint32_t length) const {
  std::u16string u = PBUTF16FromUTF8(view());
  // Added in 64 bits because the 32-bit sum could wrap: location 4294967295 with length 2 would
  // become 1 and pass.
  if (static_cast<uint64_t>(location) + length > u.size()) {
    PBRaise(NSRangeException, "idx (%lu) beyond bounds (%lu)",
            static_cast<unsigned long>(static_cast<uint64_t>(location) + length), static_cast<unsigned long>(u.size()));
  }
  for (uint32_t i = 0; i < length; ++i) buffer[i] = u[location + i];
}

bool PBString::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* s = dynamic_cast<const PBString*>(other);
  return s != nullptr && s->view() == view();
}

// Hashes the same view that isEqual() compares, so equal strings hash alike, including invalid
// ones and the empty string.
uint32_t PBString::hash() const { return static_cast<uint32_t>(std::hash<std::string_view>()(view())); }
