// Dispatch-once: runs a block exactly once per token for the life of the
// process, however many threads race to it; the others wait until it has
// run. The token must have static storage (or outlive every caller).
//
// Thread-safe. A block that calls dispatchOnce on its own token deadlocks,
// as it would on the platform.
#pragma once

#include <atomic>

#include "Platform/Dispatch/Block.h"

namespace plat {

class OnceToken {
 public:
  constexpr OnceToken() = default;
  OnceToken(const OnceToken&) = delete;
  OnceToken& operator=(const OnceToken&) = delete;
  bool isDone() const { return state_.load(std::memory_order_acquire) == kDone; }

 private:
  friend void dispatchOnceSlow(OnceToken& token, Block block);
  static constexpr int kIdle = 0, kRunning = 1, kDone = 2;
  std::atomic<int> state_{kIdle};
};

void dispatchOnceSlow(OnceToken& token, Block block);

template <class F>
inline void dispatchOnce(OnceToken& token, F&& block) {
  if (token.isDone()) return;  // the common path: no allocation, one load
  dispatchOnceSlow(token, Block(std::forward<F>(block)));
}

}  // namespace plat
