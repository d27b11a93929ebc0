// The message queue's first-in-first-out list of ready messages, kept as
// records of 32-byte slots, each as long as what its message carries. The
// common message, a closure capturing a pointer or two (a weak reference, a
// handler), takes one slot with its handler and id: half a cache line to
// move from the posting core to the receiving one, as a std::function in a
// plain deque. A larger closure takes two; a message with a payload, a
// time-sensitive one, or one with no closure carries those in a wider
// record. A message is whole again (a Message, closure and all) only when it
// leaves the list.
//
// Not thread-safe: the queue guards each list with a lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "Platform/Dispatch/Block.h"
#include "libdrellmobile/base/message.h"

namespace drell_base {

class MessageReadyList {
 public:
  static constexpr size_t kSlotBytes = 32;
  // In slots. Sized for a burst of closures posted while the receiver is
  // busy: a smaller cap let a 10,000-message burst's storage go each time
  // and grow it anew from fresh pages on the next (1 MB at the most per list).
  static constexpr size_t kKeptCapacity = (1 << 20) / kSlotBytes;

  MessageReadyList() = default;
  ~MessageReadyList() { Release(); }
  MessageReadyList(const MessageReadyList&) = delete;
  MessageReadyList& operator=(const MessageReadyList&) = delete;

  bool empty() const { return head_ == tail_; }
  // Messages, not slots.
  size_t size() const { return count_; }
  // Slots.
  size_t capacity() const { return capacity_; }

  // A message made of these parts at the back; the closure, if `block` holds
  // one, is moved into the list (one move, straight into its record).
  void push_back(MessageHandler* phandler, uint32_t id, MessageData* pdata, uint32_t ts_sensitive,
                 plat::Block* block);
  // The common post: a closure with no payload and no deadline, in a record
  // of one or two slots. False, with nothing done, for an empty block or one
  // whose kind a head cannot hold; push_back takes those.
  bool push_closure(MessageHandler* phandler, uint32_t id, plat::Block* block) {
    const size_t size = block->storedSize();
    const uint32_t kind = NarrowKind(*block);
    if (size == 0 || kind == kWide) return false;
    const size_t slots = SlotsFor(kNarrowClosureAt, size);
    if (tail_ + slots > capacity_) Grow(slots);
    // The receiver wrote these lines last (it drained this storage); asking
    // for one some posts ahead (about half a microsecond of posting) lets its
    // move from the receiver's core overlap the posts between.
    if (tail_ + kWriteAhead < capacity_) __builtin_prefetch(slots_ + tail_ + kWriteAhead, 1);
    Slot* record = slots_ + tail_;
    record->head.phandler = phandler;
    record->head.message_id = id;
    record->head.kind = kind;
    block->storeInto(ClosureOf(record, false));
    tail_ += slots;
    ++count_;
    return true;
  }
  void push_back(Message&& msg) { push_back(msg.phandler, msg.message_id, msg.pdata, msg.ts_sensitive, &msg.block); }

  // Moves the front message into `out` (its closure straight into the
  // caller's message, with no copy between) and gives up its slots.
  void pop_front_into(Message* out) {
    Slot* record = slots_ + head_;
    head_ += Take(record, out);
    --count_;
    if (head_ == tail_) Emptied();
  }

  // Moves every message of `other` behind ours, in order; `other` is left empty.
  void append(MessageReadyList* other);

  void swap(MessageReadyList* other);

  // Moves every message that `phandler` and `id` match (as Message::Match)
  // into `removed`, in order; the others keep theirs.
  void RemoveInto(MessageHandler* phandler, uint32_t id, std::list<Message>* removed);

  // Releases what is left unrun; storage past kKeptCapacity is let go.
  void clear();

 private:
  // The first 16 bytes of a record.
  struct Head {
    MessageHandler* phandler;
    uint32_t message_id;
    // The closure's kind as its (even) distance from the block's kind
    // origin; kWide for a record whose Extras say what it carries.
    uint32_t kind;
  };
  // Behind the head of a wide record.
  struct Extras {
    const plat::Block::Kind* kind;
    MessageData* pdata;
    uint32_t ts_sensitive;
  };
  struct alignas(kSlotBytes) Slot {
    union {
      Head head;
      unsigned char bytes[kSlotBytes];
    };
  };
  static_assert(sizeof(Slot) == kSlotBytes);

  static constexpr uint32_t kWide = 1;
  static constexpr size_t kNarrowClosureAt = sizeof(Head);
  // The closure keeps the block's alignment behind the extras.
  static constexpr size_t kWideClosureAt = 48;
  static_assert(kNarrowClosureAt % plat::Block::kStoredAlign == 0);
  static_assert(kWideClosureAt % plat::Block::kStoredAlign == 0 && kWideClosureAt >= sizeof(Head) + sizeof(Extras));

  struct Layout {
    uint32_t kind;
    size_t slots;
  };

  static constexpr size_t SlotsFor(size_t closure_at, size_t closure_size) {
    return (closure_at + plat::Block::storedRoom(closure_size) + kSlotBytes - 1) / kSlotBytes;
  }

  static Layout LayoutFor(MessageData* pdata, uint32_t ts_sensitive, const plat::Block* block) {
    const size_t size = block->storedSize();
    if (pdata == nullptr && ts_sensitive == 0 && size != 0) {
      const uint32_t kind = NarrowKind(*block);
      if (kind != kWide) return Layout{kind, SlotsFor(kNarrowClosureAt, size)};
    }
    return Layout{kWide, SlotsFor(kWideClosureAt, size)};
  }

  // The block's kind as a distance that fits a head, or kWide where it does
  // not (a kind in another loaded object, far away).
  static uint32_t NarrowKind(const plat::Block& block) {
    const intptr_t distance =
        reinterpret_cast<intptr_t>(block.kind()) - reinterpret_cast<intptr_t>(plat::Block::kindOrigin());
    if (distance != static_cast<int32_t>(distance)) return kWide;
    return static_cast<uint32_t>(static_cast<int32_t>(distance));
  }
  static const plat::Block::Kind* KindOf(const Head& head) {
    return reinterpret_cast<const plat::Block::Kind*>(reinterpret_cast<intptr_t>(plat::Block::kindOrigin()) +
                                                      static_cast<int32_t>(head.kind));
  }

  static Extras* ExtrasOf(Slot* record) { return reinterpret_cast<Extras*>(record->bytes + sizeof(Head)); }
  static void* ClosureOf(Slot* record, bool wide) {
    return reinterpret_cast<unsigned char*>(record) + (wide ? kWideClosureAt : kNarrowClosureAt);
  }
  // The closure's kind and the record's length in slots.
  static const plat::Block::Kind* StoredKind(Slot* record, size_t* slots) {
    if (record->head.kind == kWide) {
      const plat::Block::Kind* kind = ExtrasOf(record)->kind;
      *slots = SlotsFor(kWideClosureAt, plat::Block::storedSize(kind));
      return kind;
    }
    const plat::Block::Kind* kind = KindOf(record->head);
    *slots = SlotsFor(kNarrowClosureAt, plat::Block::storedSize(kind));
    return kind;
  }

  // Moves the record's message into `out`; returns its length in slots.
  static size_t Take(Slot* record, Message* out) {
    out->phandler = record->head.phandler;
    out->message_id = record->head.message_id;
    size_t slots;
    const plat::Block::Kind* kind = StoredKind(record, &slots);
    const bool wide = record->head.kind == kWide;
    out->pdata = wide ? ExtrasOf(record)->pdata : nullptr;
    out->ts_sensitive = wide ? ExtrasOf(record)->ts_sensitive : 0;
    out->block.loadFrom(kind, ClosureOf(record, wide));
    return slots;
  }

  // Copies a record to `dst` in other storage, its closure moved.
  static size_t Relocate(Slot* dst, Slot* src);
  // Releases the record's closure unrun; returns its length in slots.
  static size_t Destroy(Slot* record);

  void Emptied() {
    head_ = tail_ = 0;
    if (capacity_ > kKeptCapacity) Release();
  }
  // Room for `slots` more at the back.
  void Grow(size_t slots);
  void Release();

  static constexpr size_t kMinCapacity = 32;
  // About 2 KB ahead, as 32 whole-line messages were.
  static constexpr size_t kWriteAhead = 64;

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  // Records fill the slots [head_, tail_).
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t count_ = 0;
};

}  // namespace drell_base
