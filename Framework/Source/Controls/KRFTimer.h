// Fires a closure once, after a delay, on the main run loop. It is added in
// the common modes so it still fires during drags and scrolls. The run
// loop holds it until it has fired or been invalidated.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/Timer.h"

class KRFTimer : public std::enable_shared_from_this<KRFTimer> {
 public:
  static std::shared_ptr<KRFTimer> initWithTimeInterval_action(double seconds, std::function<void()> action);
  // Runs the action once (and drops the platform timer).
  void fire();
  // The action will not run.
  void invalidate();
  bool isValid() const { return timer_ != nullptr; }

 private:
  KRFTimer() = default;
  std::shared_ptr<plat::Timer> timer_;
  std::function<void()> action_;
};
