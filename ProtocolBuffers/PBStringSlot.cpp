#include "ProtocolBuffers/PBStringSlot.h"

#include <cstddef>
#include <new>
#include <utility>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBCopyBytes.h"
#include "ProtocolBuffers/PBString.h"

// The bytes' block: a parsed string's bytes follow the header (one cold
// block, exact size); program text lives in a std::string of the block's
// own, which is its decoded text from the start.
struct PBStringSlot::Block {
  enum Kind : uint8_t { kParsed, kText };
  std::atomic<uint32_t> refs;
  std::atomic<bool> materialized;
  std::atomic_flag lock;
  Kind kind;
  // The decoded text: for program text the block's own; for parsed bytes a
  // copy made on first use of string(), published by materialized.
  std::string* text;

  char* inlineBytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace {
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

// Program text: the block and its std::string in one heap object.
struct PBTextStringBlock {
  // The block's header, made in place.
  alignas(8) unsigned char header[16];
  std::string text;
};
}  // namespace

void PBStringSlot::setParsed(const uint8_t* bytes, size_t length) {
  static_assert(sizeof(Block) == 16, "a parsed string's block is its header and its bytes");
  if (length > UINT32_MAX) throw std::bad_alloc();
  Block* block = nullptr;
  if (length != 0) {
    block = static_cast<Block*>(pbpool::allocateCold(sizeof(Block) + length));
    if (block == nullptr) throw std::bad_alloc();
    new (block) Block{{1}, {false}, ATOMIC_FLAG_INIT, Block::kParsed, nullptr};
    PBCopyBytes(block->inlineBytes(), bytes, length);
  }
  release();
  block_ = block;
  length_ = static_cast<uint32_t>(length);
  state_.store(length == 0 ? kValid : kUnchecked, std::memory_order_relaxed);
}

void PBStringSlot::setText(std::string text) {
  auto* holder = new PBTextStringBlock{{}, std::move(text)};
  auto* block = new (holder->header) Block{{1}, {true}, ATOMIC_FLAG_INIT, Block::kText, &holder->text};
  release();
  block_ = block;
  length_ = static_cast<uint32_t>(holder->text.size());
  state_.store(kValid, std::memory_order_relaxed);
}

void PBStringSlot::share(const PBStringSlot& other) {
  if (&other == this) return;
  if (other.block_ != nullptr) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
  release();
  block_ = other.block_;
  length_ = other.length_;
  state_.store(other.state_.load(std::memory_order_acquire), std::memory_order_relaxed);
}

void PBStringSlot::release() noexcept {
  Block* block = block_;
  if (block == nullptr) return;
  // The only holder needs no read-modify-write: nobody else can take a
  // reference to a block that only this slot holds.
  if (block->refs.load(std::memory_order_acquire) != 1 && block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  if (block->kind == Block::kText) {
    auto* holder = reinterpret_cast<PBTextStringBlock*>(reinterpret_cast<unsigned char*>(block) -
                                                         offsetof(PBTextStringBlock, header));
    delete holder;
    return;
  }
  delete block->text;
  pbpool::deallocate(block, sizeof(Block) + length_);
}

const char* PBStringSlot::bytes() const {
  if (block_ == nullptr) return "";
  return block_->kind == Block::kText ? block_->text->data() : block_->inlineBytes();
}

uint8_t PBStringSlot::check() const {
  uint8_t state = PBString::isValidUTF8(bytes(), length_) ? kValid : kInvalid;
  state_.store(state, std::memory_order_release);
  return state;
}

const std::string& PBStringSlot::string() const {
  uint8_t state = state_.load(std::memory_order_acquire);
  if (state == kUnchecked) state = check();
  if (state != kValid || block_ == nullptr) return emptyText();
  Block* block = block_;
  if (!block->materialized.load(std::memory_order_acquire)) {
    while (block->lock.test_and_set(std::memory_order_acquire)) {
    }
    if (!block->materialized.load(std::memory_order_relaxed)) {
      block->text = new std::string(block->inlineBytes(), length_);
      block->materialized.store(true, std::memory_order_release);
    }
    block->lock.clear(std::memory_order_release);
  }
  return *block->text;
}
