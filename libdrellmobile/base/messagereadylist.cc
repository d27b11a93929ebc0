#include "libdrellmobile/base/messagereadylist.h"

#include <cstring>
#include <utility>

namespace drell_base {

void MessageReadyList::push_back(MessageHandler* phandler, uint32_t id, MessageData* pdata, uint32_t ts_sensitive,
                                 plat::Block* block) {
  const Layout layout = LayoutFor(pdata, ts_sensitive, block);
  if (tail_ + layout.slots > capacity_) Grow(layout.slots);
  if (tail_ + kWriteAhead < capacity_) __builtin_prefetch(slots_ + tail_ + kWriteAhead, 1);
  Slot* record = slots_ + tail_;
  record->head.phandler = phandler;
  record->head.message_id = id;
  record->head.kind = layout.kind;
  if (layout.kind == kWide) {
    Extras* extras = ExtrasOf(record);
    extras->pdata = pdata;
    extras->ts_sensitive = ts_sensitive;
    extras->kind = block->storeInto(ClosureOf(record, true));
  } else {
    block->storeInto(ClosureOf(record, false));
  }
  tail_ += layout.slots;
  ++count_;
}

size_t MessageReadyList::Relocate(Slot* dst, Slot* src) {
  size_t slots;
  const plat::Block::Kind* kind = StoredKind(src, &slots);
  const bool wide = src->head.kind == kWide;
  std::memcpy(dst->bytes, src->bytes, wide ? kWideClosureAt : kNarrowClosureAt);
  plat::Block::relocateStored(kind, ClosureOf(dst, wide), ClosureOf(src, wide));
  return slots;
}

size_t MessageReadyList::Destroy(Slot* record) {
  size_t slots;
  const plat::Block::Kind* kind = StoredKind(record, &slots);
  plat::Block::destroyStored(kind, ClosureOf(record, record->head.kind == kWide));
  return slots;
}

void MessageReadyList::append(MessageReadyList* other) {
  if (other->empty()) return;
  const size_t incoming = other->tail_ - other->head_;
  if (tail_ + incoming > capacity_) Grow(incoming);
  for (size_t i = other->head_; i < other->tail_;) {
    const size_t slots = Relocate(slots_ + tail_, other->slots_ + i);
    tail_ += slots;
    i += slots;
  }
  count_ += other->count_;
  other->count_ = 0;
  other->Emptied();
}

void MessageReadyList::swap(MessageReadyList* other) {
  std::swap(slots_, other->slots_);
  std::swap(capacity_, other->capacity_);
  std::swap(head_, other->head_);
  std::swap(tail_, other->tail_);
  std::swap(count_, other->count_);
}

void MessageReadyList::RemoveInto(MessageHandler* phandler, uint32_t id, std::list<Message>* removed) {
  size_t keep = head_;
  for (size_t i = head_; i < tail_;) {
    Slot* record = slots_ + i;
    const bool match =
        (phandler == nullptr || phandler == record->head.phandler) && (id == kMessageIdAny || id == record->head.message_id);
    if (match) {
      removed->emplace_back();
      i += Take(record, &removed->back());
      --count_;
      continue;
    }
    size_t slots;
    const plat::Block::Kind* kind = StoredKind(record, &slots);
    if (keep != i) {
      // The record moves toward the front and may overlap where it lands:
      // its closure goes through a block of its own on the way.
      const bool wide = record->head.kind == kWide;
      plat::Block closure;
      closure.loadFrom(kind, ClosureOf(record, wide));
      std::memmove(slots_[keep].bytes, record->bytes, wide ? kWideClosureAt : kNarrowClosureAt);
      closure.storeInto(ClosureOf(slots_ + keep, wide));
    }
    keep += slots;
    i += slots;
  }
  tail_ = keep;
  if (empty()) Emptied();
}

void MessageReadyList::clear() {
  for (size_t i = head_; i < tail_;) i += Destroy(slots_ + i);
  count_ = 0;
  Emptied();
}

void MessageReadyList::Grow(size_t slots) {
  const size_t used = tail_ - head_;
  // A list that never empties (the batch, while delayed messages keep the
  // receiver on its slow path) reaches the end with its front long drained.
  // Where what it holds and the new record fill at most half, they move to the
  // front of the same storage; the two ranges cannot overlap then, since the
  // drained front is at least half.
  if (used + slots <= capacity_ / 2) {
    size_t at = 0;
    for (size_t i = head_; i < tail_;) {
      const size_t moved = Relocate(slots_ + at, slots_ + i);
      at += moved;
      i += moved;
    }
    head_ = 0;
    tail_ = used;
    return;
  }
  size_t capacity = capacity_ < kMinCapacity ? kMinCapacity : 2 * capacity_;
  while (capacity < used + slots) capacity *= 2;
  Slot* grown = new Slot[capacity];
  size_t at = 0;
  for (size_t i = head_; i < tail_;) {
    const size_t moved = Relocate(grown + at, slots_ + i);
    at += moved;
    i += moved;
  }
  delete[] slots_;
  slots_ = grown;
  capacity_ = capacity;
  head_ = 0;
  tail_ = used;
}

void MessageReadyList::Release() {
  for (size_t i = head_; i < tail_;) i += Destroy(slots_ + i);
  delete[] slots_;
  slots_ = nullptr;
  capacity_ = head_ = tail_ = count_ = 0;
}

}  // namespace drell_base
