// A fixed-capacity ring that keeps the newest `capacity` objects and walks
// them oldest first (the analytics keep their last call samples in one).
// A capacity of 0 is refused: the factory answers null.
//
// One context at a time; no lock.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

template <class T>
class KRCCircularBuffer {
 public:
  static std::shared_ptr<KRCCircularBuffer> initWithCapacity(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    return std::shared_ptr<KRCCircularBuffer>(new KRCCircularBuffer(capacity));
  }

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return static_cast<uint32_t>(store_.size()); }

  // A null object is ignored; when full the oldest is replaced.
  void addObject(T object) {
    if constexpr (requires { object == nullptr; }) {
      if (object == nullptr) return;
    }
    if (store_.size() < capacity_) {
      store_.push_back(std::move(object));
      return;
    }
    store_[head_] = std::move(object);
    head_ = (head_ + 1) % capacity_;
  }

  // Position i from the oldest.
  const T& objectAtIndex(uint32_t i) const { return store_[(i + head_) % capacity_]; }

  // Oldest first. Adding while walking a full buffer shifts what the walk
  // sees; the mutation marker tells it.
  uint32_t mutationMarker() const { return head_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator(const KRCCircularBuffer* buffer, uint32_t position) : buffer_(buffer), position_(position) {}
    const T& operator*() const { return buffer_->objectAtIndex(position_); }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }

   private:
    const KRCCircularBuffer* buffer_;
    uint32_t position_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count()); }

 private:
  explicit KRCCircularBuffer(uint32_t capacity) : capacity_(capacity) { store_.reserve(capacity); }
  uint32_t capacity_;
  uint32_t head_ = 0;
  std::vector<T> store_;
};
