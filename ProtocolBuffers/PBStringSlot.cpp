/*
 * Stores a message's string field as a pointer to bytes that sit right behind a reference-counted
 * header. Setting copies the bytes into a new block, sharing adds a reference, and releasing frees
 * the block with its last holder. The check's result lives in each slot, while the decoded
 * std::string lives in the block and serves all its holders. A length of zero means there is no
 * block, so block() may be used only on a non-empty slot.
 */
#include "ProtocolBuffers/PBStringSlot.h"

#include <new>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBCopyBytes.h"
#include "ProtocolBuffers/PBString.h"

namespace {
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}
}  // namespace

// The common parse: a short string into an empty slot, its block cut in
// place. Nothing here calls out, so nothing is saved; the rest takes set().
void PBStringSlot::setParsed(const uint8_t* bytes, size_t length) {
  // Length 0 wraps to the largest size_t, so this one comparison admits 1 to 32. The slot must be
  // empty because nothing is released on this path.
  if (length - 1 < 32 && length_ == 0) {
    if (void* memory = pbpool::tryAllocateColdInPlace(sizeof(Block) + length)) {
      auto* block = new (memory) Block{{1}, {false}, ATOMIC_FLAG_INIT, nullptr};
      char* inlineBytes = reinterpret_cast<char*>(block + 1);
      PBCopyBytes(inlineBytes, bytes, length);
      bytes_ = inlineBytes;
      length_ = static_cast<uint32_t>(length);
      state_.store(kUnchecked, std::memory_order_relaxed);
      return;
    }
  }
  set(bytes, length, kUnchecked);
}

void PBStringSlot::set(const uint8_t* bytes, size_t length, uint8_t state) {
  static_assert(sizeof(Block) == 16, "a string's block is a 16-byte header and its bytes");
  if (length > UINT32_MAX) throw std::bad_alloc();
  const char* copy = "";
  if (length != 0) {
    void* memory = pbpool::allocateCold(sizeof(Block) + length);
    if (memory == nullptr) throw std::bad_alloc();
    auto* block = new (memory) Block{{1}, {false}, ATOMIC_FLAG_INIT, nullptr};
    char* inlineBytes = reinterpret_cast<char*>(block + 1);
    PBCopyBytes(inlineBytes, bytes, length);
    copy = inlineBytes;
  }
  // The old block goes only after the new one is filled, so a failed allocation leaves the value
  // as it was and bytes may even point into the old block. It must also precede the change of
  // length_, from which the freed size is computed.
  release();
  bytes_ = copy;
  length_ = static_cast<uint32_t>(length);
  state_.store(length == 0 ? kValid : state, std::memory_order_relaxed);
}

void PBStringSlot::share(const PBStringSlot& other) {
  if (&other == this) return;
  // Relaxed order is enough, since the other slot's own reference keeps the block alive meanwhile.
  if (other.length_ != 0) other.block()->refs.fetch_add(1, std::memory_order_relaxed);
  release();
  bytes_ = other.bytes_;
  length_ = other.length_;
  state_.store(other.state_.load(std::memory_order_acquire), std::memory_order_relaxed);
}

void PBStringSlot::releaseBlock() noexcept {
  Block* b = block();
  // The only holder needs no read-modify-write: nobody else can take a
  // reference to a block that only this slot holds.
  if (b->refs.load(std::memory_order_acquire) == 1 && b->text == nullptr) [[likely]] {
    // The size must match the allocation: 5 bytes of text make a block of 21.
    pbpool::deallocate(b, sizeof(Block) + length_);
    return;
  }
  releaseShared();
}

void PBStringSlot::releaseShared() noexcept {
  Block* b = block();
  // A count of 1 means this is the last holder and skips the decrement. Otherwise the decrement
  // decides: of two holders leaving at once, only the one that gets 1 back goes on to free.
  if (b->refs.load(std::memory_order_acquire) != 1 && b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete b->text;
  pbpool::deallocate(b, sizeof(Block) + length_);
}

uint8_t PBStringSlot::check() const {
  uint8_t state = PBString::isValidUTF8(bytes_, length_) ? kValid : kInvalid;
  // No lock is needed: the bytes do not change, so two threads checking at once store the same
  // answer.
  state_.store(state, std::memory_order_release);
  return state;
}

const std::string& PBStringSlot::string() const {
  uint8_t state = state_.load(std::memory_order_acquire);
  if (state == kUnchecked) state = check();
  // Must return before block() is called, because an empty slot points at a literal with no header
  // in front.
  if (state != kValid || length_ == 0) return emptyText();
  Block* b = block();
  if (!b->materialized.load(std::memory_order_acquire)) {
    while (b->lock.test_and_set(std::memory_order_acquire)) {
    }
    // Tested again under the lock, so that threads arriving together make one text between them.
    // The lock sits in the block because slots of different messages may share it.
    if (!b->materialized.load(std::memory_order_relaxed)) {
      b->text = new std::string(bytes_, length_);
      b->materialized.store(true, std::memory_order_release);
    }
    b->lock.clear(std::memory_order_release);
  }
  return *b->text;
}
