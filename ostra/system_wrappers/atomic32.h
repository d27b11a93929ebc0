// A signed 32-bit counter whose increment and decrement are atomic with a
// full barrier. Usable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostra {

class Atomic32 {
 public:
  explicit Atomic32(int32_t initialValue = 0) : value_(initialValue) {}
  int32_t operator++() { return value_.fetch_add(1, std::memory_order_seq_cst) + 1; }
  int32_t operator--() { return value_.fetch_sub(1, std::memory_order_seq_cst) - 1; }
  Atomic32& operator=(int32_t value) {
    value_.store(value, std::memory_order_seq_cst);
    return *this;
  }
  int32_t Value() const { return value_.load(std::memory_order_seq_cst); }

 private:
  Atomic32(const Atomic32&) = delete;
  Atomic32& operator=(const Atomic32&) = delete;
  std::atomic<int32_t> value_;
};

}  // namespace ostra
