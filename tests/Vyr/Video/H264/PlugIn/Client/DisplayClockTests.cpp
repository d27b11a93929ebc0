#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

// Frames 9000 samples apart (100 ms of RTP time), so that the cutoff of
// 180,000 samples a second falls on a whole number of nanoseconds: 50 ms.
constexpr uint32_t kTicksPerFrame = 9000;
constexpr int64_t kNormal = 100 * VYR_TIME_NANOS_PER_MILLI;  // 90,000 a second
constexpr int64_t kAtCutoff = 50 * VYR_TIME_NANOS_PER_MILLI;  // 180,000: not above
constexpr int64_t kFast = kAtCutoff - 1;                     // just above
constexpr int64_t kLongPause = 15 * 3600 * VYR_TIME_NANOS_PER_SECOND;

// A frame whose display clock rate has been above 180,000 samples a second
// for three frames in a row is decoded but not shown; one at or below the
// cutoff shows and starts the count over.
TEST(H264DisplayClock, FramesShownTooFastInARowAreNotShown) {
  struct Case {
    const char* name;
    std::vector<int64_t> gaps;  // platform time before each frame after the first
    std::vector<int32_t> hidden;
  };
  const Case cases[] = {
      {"below", {kNormal, kNormal, kNormal, kNormal, kNormal}, {}},
      {"at the cutoff", {kAtCutoff, kAtCutoff, kAtCutoff, kAtCutoff, kAtCutoff}, {}},
      {"above for 2 frames", {kNormal, kFast, kFast, kNormal, kNormal, kNormal}, {}},
      {"above for 3 frames", {kNormal, kFast, kFast, kFast, kNormal, kNormal}, {4}},
      {"above for 5 frames, then back", {kNormal, kFast, kFast, kFast, kFast, kFast, kNormal, kNormal}, {4, 5, 6}},
      {"above for 3 frames in the same instant", {kNormal, 0, 0, 0, kNormal}, {4}},
      {"back in between", {kFast, kFast, kNormal, kFast, kFast, kAtCutoff, kFast, kFast}, {}},
      {"a long pause after", {kFast, kFast, kFast, kLongPause, kFast, kFast}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderHarness enc("H264");
    enc.Configure(320, 240, 1);
    enc.Send(320, 240, 0, static_cast<uint32_t>(c.gaps.size() + 1));
    std::map<uint32_t, std::vector<WirePacket>> byFrame;
    for (WirePacket& p : enc.Take()) byFrame[p.header.timestamp].push_back(std::move(p));
    ASSERT_EQ(byFrame.size(), c.gaps.size() + 1);

    DecoderHarness dec("H264");
    dec.paceOnTheClock = false;
    uint32_t frame = 0;
    for (auto& [timestamp, packets] : byFrame) {
      if (frame > 0) plat::VirtualClock::advance(c.gaps[frame - 1]);
      for (WirePacket& p : packets) {
        p.header.timestamp = frame * kTicksPerFrame;
        dec.Feed(p);
        dec.Drain();
      }
      ++frame;
    }
    std::vector<int32_t> expected;
    for (int32_t n = 0; n < static_cast<int32_t>(frame); ++n) {
      if (std::find(c.hidden.begin(), c.hidden.end(), n) == c.hidden.end()) expected.push_back(n);
    }
    EXPECT_EQ(dec.Frames(), expected);
    std::lock_guard<std::recursive_mutex> g(dec.svc()->lock);
    EXPECT_EQ(dec.svc()->framesTooFast, c.hidden.size());
    EXPECT_EQ(dec.svc()->framesTooLate, 0u);
  }
}

}  // namespace
}  // namespace rellix::test
