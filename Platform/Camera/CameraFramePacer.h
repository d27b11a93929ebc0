// Keeps a camera at most at a frame rate: a frame that comes sooner after
// the last one let through than the rate allows is left out. A quarter of an
// interval is forgiven, so a camera that runs at the rate with some jitter
// loses none of its frames.
//
// Threads: owned by one capture thread.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr int kCameraMaxFramesPerSecond = 10;

class CameraFramePacer {
 public:
  explicit CameraFramePacer(int maxFramesPerSecond = kCameraMaxFramesPerSecond);

  // True when the frame taken at `timeNs` goes on (and becomes the last).
  bool admit(int64_t timeNs);

 private:
  int64_t intervalNs_ = 0;
  int64_t lastNs_ = 0;
  bool any_ = false;
};

}  // namespace plat
