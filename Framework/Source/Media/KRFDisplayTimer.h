// Calls its target once per screen refresh through a display link while
// scheduled and not paused; the target is held weakly.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class DisplayLink;
}

class KRFDisplayTimer : public std::enable_shared_from_this<KRFDisplayTimer> {
 public:
  // `selector` is sent with the timer; it is not sent once `target` is gone.
  template <class Target>
  static std::shared_ptr<KRFDisplayTimer> initWithTarget_selector(const std::shared_ptr<Target>& target,
                                                                  void (Target::*selector)(KRFDisplayTimer&)) {
    std::weak_ptr<Target> weak = target;
    return initWithAction([weak, selector](KRFDisplayTimer& timer) {
      if (auto strong = weak.lock()) ((*strong).*selector)(timer);
    });
  }
  ~KRFDisplayTimer();

  void scheduleWithFrameInterval(int32_t frameInterval);
  void invalidate();
  bool isScheduled() const { return displayLink_ != nullptr; }
  bool isPaused() const { return isPaused_; }
  void setIsPaused(bool paused);
  void onTimerFired();

 private:
  static std::shared_ptr<KRFDisplayTimer> initWithAction(std::function<void(KRFDisplayTimer&)> action);
  KRFDisplayTimer() = default;
  std::function<void(KRFDisplayTimer&)> action_;
  std::shared_ptr<plat::DisplayLink> displayLink_;
  bool isPaused_ = false;
};
