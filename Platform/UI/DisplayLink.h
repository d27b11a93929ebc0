// A display link: a handler called once per frame (60 a second) on the main
// run loop, with the frame's timestamp, on the process clock (virtual in
// tests, so frames come only as the clock is advanced).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

class Timer;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  using Handler = std::function<void(DisplayLink& link)>;
  static std::shared_ptr<DisplayLink> displayLinkWithHandler(Handler handler);
  ~DisplayLink();

  // Starts the frames on the main run loop.
  void addToMainRunLoop();
  // Stops for good and releases the handler.
  void invalidate();
  bool isPaused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }
  // Frames per call: 1 is every frame, 2 every other one.
  int frameInterval() const { return frameInterval_; }
  void setFrameInterval(int interval) { frameInterval_ = interval < 1 ? 1 : interval; }
  // Seconds of the last frame (process clock) and of one frame.
  double timestamp() const { return timestamp_; }
  double duration() const { return 1.0 / 60; }

 private:
  explicit DisplayLink(Handler handler) : handler_(std::move(handler)) {}
  void tick();
  Handler handler_;
  std::shared_ptr<Timer> timer_;
  bool paused_ = false;
  int frameInterval_ = 1;
  int64_t frames_ = 0;
  double timestamp_ = 0;
};

}  // namespace plat
