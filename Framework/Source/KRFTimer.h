// A one-shot timer that runs a closure on the main run loop, in the common
// modes so that it also fires while the user drags or scrolls. The run
// loop keeps it until it fires or is invalidated.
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
