// A singular string field's slot in a message's storage, 16 bytes. The
// length and the result of the UTF-8 check sit in the slot itself, so sizing
// a message reads none of its strings' memory (a parsed tree's strings were
// a quarter of what a size pass touched); the bytes sit in a block of their
// own from the pool's cold stream, shared by the slots of message copies and
// freed with the last of them. Bytes that are not valid UTF-8 read as the
// empty string, as a PBString's do.
// Thread context: a slot belongs to its message's thread; a message sized or
// read from two threads at once (a sub-message shared by two trees) may check
// and decode its strings from both, so the check's result and the decoded
// text are published atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class PBStringSlot {
 public:
  PBStringSlot() = default;
  PBStringSlot(const PBStringSlot&) = delete;
  PBStringSlot& operator=(const PBStringSlot&) = delete;
  ~PBStringSlot() { release(); }

  // A copy of bytes as read, checked for UTF-8 on first use.
  void setParsed(const uint8_t* bytes, size_t length);
  // Text the program holds: used as it is, never checked.
  void setText(std::string text);
  // The other slot's value, sharing its block.
  void share(const PBStringSlot& other);
  // No value (the empty string).
  void reset() {
    release();
    block_ = nullptr;
    length_ = 0;
    state_.store(kValid, std::memory_order_relaxed);
  }

  // The length of view() when the bytes are known to be UTF-8, else
  // kNotValid (not checked yet, or not UTF-8).
  static constexpr uint64_t kNotValid = ~uint64_t{0};
  uint64_t lengthIfValid() const { return state_.load(std::memory_order_acquire) == kValid ? length_ : kNotValid; }
  std::string_view view() const {
    uint8_t state = state_.load(std::memory_order_acquire);
    if (state == kUnchecked) state = check();
    return state == kValid ? std::string_view(bytes(), length_) : std::string_view();
  }
  // The decoded text, made on first use (most parsed strings are only
  // written again or compared).
  const std::string& string() const;

 private:
  // Zeroed storage is an empty slot.
  static constexpr uint8_t kValid = 0, kUnchecked = 1, kInvalid = 2;
  struct Block;
  const char* bytes() const;
  uint8_t check() const;
  void release() noexcept;

  Block* block_ = nullptr;
  uint32_t length_ = 0;
  mutable std::atomic<uint8_t> state_{kValid};
};

static_assert(sizeof(PBStringSlot) == 16, "a string slot takes the place of an object reference");
