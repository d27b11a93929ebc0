// An allocator for the SDK's records that fails the n-th allocation (1-based,
// counted from construction or the last failAt) and keeps the bytes still
// allocated, so a test can see that a failed construction left nothing.
#pragma once

#include <cstdlib>
#include <mutex>

#include "Vyr/Sdk/VyrAllocator.h"

namespace vyr_test {

class FailingAllocator : public VyrAllocator {
 public:
  void* Allocate(size_t size) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (++calls_ == failAt_) return nullptr;
    live_ += size;
    return std::malloc(size == 0 ? 1 : size);
  }
  void Free(void* pointer, size_t size) override {
    std::lock_guard<std::mutex> guard(lock_);
    live_ -= size;
    std::free(pointer);
  }
  // 0: never fail.
  void failAt(long n) {
    std::lock_guard<std::mutex> guard(lock_);
    failAt_ = n;
    calls_ = 0;
  }
  long calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  size_t liveBytes() {
    std::lock_guard<std::mutex> guard(lock_);
    return live_;
  }

 private:
  std::mutex lock_;
  long calls_ = 0;
  long failAt_ = 0;
  size_t live_ = 0;
};

}  // namespace vyr_test
