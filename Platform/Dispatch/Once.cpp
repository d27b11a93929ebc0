#include "Platform/Dispatch/Once.h"

namespace plat {

void dispatchOnceSlow(OnceToken& token, Block block) {
  int expected = OnceToken::kIdle;
  if (token.state_.compare_exchange_strong(expected, OnceToken::kRunning, std::memory_order_acq_rel)) {
    block();
    block.reset();
    token.state_.store(OnceToken::kDone, std::memory_order_release);
    token.state_.notify_all();
    return;
  }
  // Someone else runs it: wait until it is done (futex-backed, no spinning).
  int state;
  while ((state = token.state_.load(std::memory_order_acquire)) != OnceToken::kDone) token.state_.wait(state);
}

}  // namespace plat
