// The message queue's first-in-first-out list of ready messages. Messages
// are move-only (one may carry its closure inline), so the list builds and
// destroys them in its own storage: a message taken from the front is
// destroyed in place at once, while its line is still at hand, and an
// emptied list has nothing left to walk.
//
// Not thread-safe: the queue guards each list with a lock of its own.
#pragma once

#include <cstddef>
#include <list>
#include <new>
#include <utility>

#include "libdrellmobile/base/message.h"

namespace drell_base {

class MessageReadyList {
 public:
  // Sized for a burst of closures posted while the receiver is busy: a
  // smaller cap let a 10,000-message burst's storage go each time and grow
  // it anew from fresh pages on the next (1 MB at the most per list).
  static constexpr size_t kKeptCapacity = 16384;

  MessageReadyList() = default;
  ~MessageReadyList() { Release(); }
  MessageReadyList(const MessageReadyList&) = delete;
  MessageReadyList& operator=(const MessageReadyList&) = delete;

  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  size_t capacity() const { return capacity_; }

  void push_back(Message&& msg) { emplace_back() = std::move(msg); }
  // A new empty message at the back, for the caller to fill in place: a
  // post writes its message once, into the list itself.
  Message& emplace_back() {
    if (tail_ == capacity_) Grow();
    // The receiver wrote these lines last (it drained this storage); asking
    // for one some posts ahead (about half a microsecond of posting) lets
    // its move from the receiver's core overlap the posts between.
    if (tail_ + kWriteAhead < capacity_) __builtin_prefetch(slots_ + tail_ + kWriteAhead, 1);
    Message* msg = ::new (static_cast<void*>(slots_ + tail_)) Message();
    ++tail_;
    return *msg;
  }

  // Moves the front message into `out` (straight into the caller's message,
  // with no copy between) and destroys its slot.
  void pop_front_into(Message* out) {
    Message* front = At(head_);
    *out = std::move(*front);
    front->~Message();
    if (++head_ == tail_) clear();
  }

  // Moves every message of `other` behind ours, in order; `other` is left empty.
  void append(MessageReadyList* other) {
    for (size_t i = other->head_; i < other->tail_; ++i) {
      push_back(std::move(*other->At(i)));
      other->At(i)->~Message();
    }
    other->head_ = other->tail_ = 0;
    other->clear();
  }

  void swap(MessageReadyList* other) {
    std::swap(slots_, other->slots_);
    std::swap(capacity_, other->capacity_);
    std::swap(head_, other->head_);
    std::swap(tail_, other->tail_);
  }

  // Moves every message that `match` accepts into `removed`, in order; the
  // others keep theirs.
  template <class Match>
  void RemoveInto(Match match, std::list<Message>* removed) {
    size_t keep = head_;
    for (size_t i = head_; i < tail_; ++i) {
      Message* msg = At(i);
      if (match(*msg)) {
        removed->push_back(std::move(*msg));
        msg->~Message();
      } else {
        if (keep != i) {
          ::new (static_cast<void*>(slots_ + keep)) Message(std::move(*msg));
          msg->~Message();
        }
        ++keep;
      }
    }
    tail_ = keep;
    if (empty()) clear();
  }

  // Destroys what is left; storage past kKeptCapacity is let go.
  void clear() {
    for (size_t i = head_; i < tail_; ++i) At(i)->~Message();
    head_ = tail_ = 0;
    if (capacity_ > kKeptCapacity) Release();
  }

 private:
  // Raw storage for one message, aligned as a message is: a slot is one
  // cache line.
  struct alignas(Message) Slot {
    unsigned char bytes[sizeof(Message)];
  };

  Message* At(size_t i) { return std::launder(reinterpret_cast<Message*>(slots_ + i)); }

  void Grow() {
    const size_t count = size();
    const size_t capacity = capacity_ < kMinCapacity ? kMinCapacity : 2 * capacity_;
    Slot* grown = new Slot[capacity];
    for (size_t i = 0; i < count; ++i) {
      ::new (static_cast<void*>(grown + i)) Message(std::move(*At(head_ + i)));
      At(head_ + i)->~Message();
    }
    delete[] slots_;
    slots_ = grown;
    capacity_ = capacity;
    head_ = 0;
    tail_ = count;
  }

  void Release() {
    for (size_t i = head_; i < tail_; ++i) At(i)->~Message();
    delete[] slots_;
    slots_ = nullptr;
    capacity_ = head_ = tail_ = 0;
  }

  static constexpr size_t kMinCapacity = 16;
  static constexpr size_t kWriteAhead = 32;

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  // Messages live in [head_, tail_).
  size_t head_ = 0;
  size_t tail_ = 0;
};

}  // namespace drell_base
