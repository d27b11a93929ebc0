// The encoder's expected bit rate by picture size and frame rate, and the
// RTP time-stamp increments between frames.
#include <gtest/gtest.h>

#include "Vyr/Video/H263/PlugIn/Client/VyrH263BitRate.h"

namespace rellix::test {
namespace {

TEST(H263BitRateTest, ExpectedRateBySizeAndFrameRate) {
  struct Case {
    uint32_t width, height, fps, rate;
  };
  // m = W × H × F / 256 macroblocks per second, W and H rounded up to 16.
  const Case cases[] = {
      {0, 288, 30, 300000},  // no size yet
      {352, 0, 30, 300000},
      {176, 144, 5, 90000},                               // a = 126,720, below 144,384
      {176, 144, 6, 120000 - (1440 - 594) * 5000 / 45},   // m 594
      {176, 144, 12, 120000 - (1440 - 1188) * 5000 / 45},  // m 1188
      {176, 144, 15, 70000},                              // m 1485
      {176, 144, 30, 150000},                             // m 2970
      {352, 288, 10, 200267},                             // m 3960
      {352, 288, 25, 272500},                             // m 9900
      {352, 288, 30, 300000},                             // m 11,880: CIF at 30
      {640, 480, 30, 640000},                             // m 36,000
      {1280, 720, 30, 1654925},                           // past 36,000 the line goes on
      {1920, 1080, 60, 4000000},                          // capped
      {170, 140, 6, 120000 - (1440 - 594) * 5000 / 45},   // rounded up to 176 × 144
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VyrH263ExpectedBitRate(c.width, c.height, c.fps), c.rate) << c.width << "x" << c.height << "@" << c.fps;
  }
}

TEST(H263TimestampTest, IncrementsBetweenFrames) {
  struct Case {
    const char* name;
    VyrTime previous, current;
    uint32_t increment;
  };
  constexpr VyrTime kFrame = VYR_TIME_NANOS_PER_SECOND / 30;  // 33,333,333 ns
  const Case cases[] = {
      {"1/30 s is 3000 ticks, not 2999", 0, kFrame, 3000},
      {"1/30 s later on", 7 * kFrame, 8 * kFrame, 3000},
      {"no previous frame", VYR_TIME_INFINITE, kFrame, 1},
      {"same time", kFrame, kFrame, 1},
      {"time going back", 2 * kFrame, kFrame, 1},
      {"less than half a tick", 0, 5000, 1},
      {"one tick", 0, VYR_TIME_NANOS_PER_SECOND / 90000 + 1, 1},
      {"one second", 5 * VYR_TIME_NANOS_PER_SECOND, 6 * VYR_TIME_NANOS_PER_SECOND, 90000},
      {"long after the start", 1000000 * VYR_TIME_NANOS_PER_SECOND, 1000000 * VYR_TIME_NANOS_PER_SECOND + kFrame,
       3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VyrH263TimestampIncrement(c.previous, c.current, 90000), c.increment) << c.name;
  }
}

// Ten minutes of 30 frames/s: the increments add up to the elapsed time, as
// the audio clock counts it, and each is 3000.
TEST(H263TimestampTest, NoTickIsLostOverManyFrames) {
  constexpr uint32_t kFrames = 30 * 600;
  uint64_t total = 0;
  VyrTime previous = 0;
  for (uint32_t n = 1; n <= kFrames; ++n) {
    const VyrTime current = static_cast<VyrTime>(n) * VYR_TIME_NANOS_PER_SECOND / 30;
    const uint32_t increment = VyrH263TimestampIncrement(previous, current, 90000);
    ASSERT_EQ(increment, 3000u) << "frame " << n;
    total += increment;
    previous = current;
  }
  EXPECT_EQ(total, 600u * 90000u);
}

}  // namespace
}  // namespace rellix::test
