/*
 * Feeds the pacer timestamps from an imagined camera and counts the frames it lets through, with
 * no real clock involved.
 */
#include "Platform/Camera/CameraFramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat {
namespace {

constexpr int64_t kMs = 1'000'000;

int admitted(int maxFramesPerSecond, int cameraFramesPerSecond, int seconds, int64_t jitterNs = 0) {
  CameraFramePacer pacer(maxFramesPerSecond);
  int count = 0;
  // At 30 frames a second this rounds down to 33,333,333 ns, so three intervals fall 1 ns short of
  // 100 ms. With 5 ms of jitter a 10 frames a second camera has gaps of 110 and 90 ms in turn. The
  // pacer must not drop frames over either shortfall.
  const int64_t interval = 1000 * kMs / cameraFramesPerSecond;
  for (int i = 0; i < cameraFramesPerSecond * seconds; ++i)
    if (pacer.admit(i * interval + ((i % 2) ? jitterNs : -jitterNs))) ++count;
  return count;
}

TEST(CameraFramePacer, HoldsACameraAtTheRate) {
  struct Case {
    const char* what;
    int cameraRate;
    int64_t jitter;
    int expected;
  } cases[] = {
      {"a 30 frames a second camera gives 10", 30, 0, 20},
      {"a 10 frames a second camera loses none", 10, 0, 20},
      {"nor with 5 ms of jitter", 10, 5 * kMs, 20},
      {"a slower camera loses none", 5, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(admitted(kCameraMaxFramesPerSecond, c.cameraRate, 2, c.jitter), c.expected);
  }
}

TEST(CameraFramePacer, TheFirstFrameAlwaysGoesAndNoRateMeansAll) {
  CameraFramePacer pacer;
  EXPECT_TRUE(pacer.admit(-5));
  EXPECT_FALSE(pacer.admit(-5 + 10 * kMs));
  CameraFramePacer unpaced(0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(unpaced.admit(i));
}

}  // namespace
}  // namespace plat
