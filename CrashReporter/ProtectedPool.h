// Page-backed memory that the crash paths read: reserved once by mmap, bump
// allocated, and kept read-only between changes so that a stray write
// elsewhere in the process cannot corrupt what a crash needs. Owned by the
// reporter (controller's queue); the crash paths only toggle protection.
#pragma once

#include <cstddef>

namespace kavora_tarnwick {

class ProtectedPool {
 public:
  // Reserves `size` bytes (rounded up to pages); valid() is false on failure.
  explicit ProtectedPool(size_t size);
  ~ProtectedPool();
  ProtectedPool(const ProtectedPool&) = delete;
  ProtectedPool& operator=(const ProtectedPool&) = delete;

  bool valid() const { return base_ != nullptr; }
  // Zeroed, 16-byte aligned bytes from the pool, or null when it is full.
  void* allocate(size_t size);
  // Async-signal-safe (mprotect).
  bool makeWritable();
  bool makeReadOnly();
  bool contains(const void* p) const;
  size_t size() const { return size_; }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

}  // namespace kavora_tarnwick
