// A singular string field's slot in a message's storage, 16 bytes. The
// length and the result of the UTF-8 check sit in the slot itself, so sizing
// a message reads none of its strings' memory (a parsed tree's strings were
// a quarter of what a size pass touched), and the slot points at the bytes
// themselves, so writing one reads only its bytes. The bytes sit in a block
// of their own from the pool's cold stream, after a small header, shared by
// the slots of message copies and freed with the last of them. Bytes that
// are not valid UTF-8 read as the empty string, as a PBString's do.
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
  void setText(const std::string& text) {
    set(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kValid);
  }
  // The other slot's value, sharing its block.
  void share(const PBStringSlot& other);
  // No value (the empty string).
  void reset() {
    release();
    bytes_ = "";
    length_ = 0;
    state_.store(kValid, std::memory_order_relaxed);
  }

  // The length of view() when the bytes are known to be UTF-8, else
  // kNotValid (not checked yet, or not UTF-8).
  static constexpr uint64_t kNotValid = ~uint64_t{0};
  uint64_t lengthIfValid() const { return state_.load(std::memory_order_acquire) == kValid ? length_ : kNotValid; }
  std::string_view view() const {
    uint8_t state = state_.load(std::memory_order_acquire);
    if (state == kUnchecked) [[unlikely]] state = check();
    return state == kValid ? std::string_view(bytes_, length_) : std::string_view();
  }
  // The decoded text, made on first use (most parsed strings are only
  // written again or compared).
  const std::string& string() const;

 private:
  static constexpr uint8_t kValid = 0, kUnchecked = 1, kInvalid = 2;
  // The header of the block whose bytes a non-empty slot points at.
  struct Block {
    std::atomic<uint32_t> refs;
    std::atomic<bool> materialized;
    std::atomic_flag lock;
    // The decoded text, a copy made on first use of string(), published by
    // materialized.
    std::string* text;
  };
  Block* block() const { return reinterpret_cast<Block*>(const_cast<char*>(bytes_) - sizeof(Block)); }
  void set(const uint8_t* bytes, size_t length, uint8_t state);
  void releaseShared() noexcept;
  uint8_t check() const;
  void release() noexcept {
    if (length_ != 0) releaseBlock();
  }
  void releaseBlock() noexcept;

  // The bytes: "" when empty, else just past the header of their block.
  const char* bytes_ = "";
  uint32_t length_ = 0;
  mutable std::atomic<uint8_t> state_{kValid};
};

static_assert(sizeof(PBStringSlot) == 16, "a string slot takes the place of an object reference");
