// A growable byte buffer. The media channels copy a packet into one, the
// base channel protects it in place up to its capacity and hands its contents
// on to the transport thread.
//
// A plain value; owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace drell_base {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const void* data, size_t length) : Buffer(data, length, length) {}
  // Copies `length` bytes into a buffer that can hold `capacity` (at least
  // `length`).
  Buffer(const void* data, size_t length, size_t capacity) {
    SetCapacity(capacity < length ? length : capacity);
    SetData(data, length);
  }
  Buffer(const Buffer& other) : Buffer(other.data(), other.length(), other.capacity()) {}
  Buffer& operator=(const Buffer& other) {
    if (this != &other) {
      Buffer copy(other);
      swap(copy);
    }
    return *this;
  }
  Buffer(Buffer&& other) noexcept { swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    Buffer taken(std::move(other));
    swap(taken);
    return *this;
  }

  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }

  // Replaces the contents, growing the capacity when needed.
  void SetData(const void* data, size_t length) {
    if (length > capacity_) SetCapacity(length);
    if (length > 0) std::memcpy(data_.get(), data, length);
    length_ = length;
  }
  void AppendData(const void* data, size_t length) {
    size_t old = length_;
    SetLength(old + length);
    if (length > 0) std::memcpy(data_.get() + old, data, length);
  }
  // Sets the length, growing the capacity when needed; new bytes are zero.
  void SetLength(size_t length) {
    if (length > capacity_) SetCapacity(length);
    if (length > length_) std::memset(data_.get() + length_, 0, length - length_);
    length_ = length;
  }
  // Grows the capacity (never shrinks it), keeping the contents.
  void SetCapacity(size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]());
    if (length_ > 0) std::memcpy(grown.get(), data_.get(), length_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  // Moves the contents to `other`, leaving this buffer empty.
  void TransferTo(Buffer* other) {
    other->data_ = std::move(data_);
    other->length_ = length_;
    other->capacity_ = capacity_;
    length_ = 0;
    capacity_ = 0;
  }
  void swap(Buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

}  // namespace drell_base
