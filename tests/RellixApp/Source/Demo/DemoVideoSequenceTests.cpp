// The read-back of a video source's frame numbers: order, repeats, gaps
// counted between the first and last number seen, the two freeze measures
// at their edges, the latency against the sender's camera clock, and the
// camera clock a self view implies.
#include "RellixApp/Source/Demo/DemoVideoSequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kInterval = 100000000;  // ten frames a second
constexpr int64_t kMs = 1000000;

struct SequenceCase {
  const char* name;
  std::vector<int32_t> numbers;  // one a frame interval apart
  int repeats;
  int backwards;
  int missing;
  double coverage;
};

class DemoVideoSequenceOrder : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(DemoVideoSequenceOrder, CountsWhatTheNumbersSay) {
  const SequenceCase& c = GetParam();
  DemoVideoSequence sequence(kInterval);
  int64_t at = 1000 * kMs;
  for (int32_t n : c.numbers) {
    sequence.add(n, at, 320, 240, std::nullopt);
    at += kInterval;
  }
  const DemoVideoFigures f = sequence.figures(at);
  EXPECT_EQ(f.repeats, c.repeats);
  EXPECT_EQ(f.backwards, c.backwards);
  EXPECT_EQ(f.missing, c.missing);
  EXPECT_DOUBLE_EQ(f.coverage(), c.coverage);
  EXPECT_EQ(f.freezes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DemoVideoSequenceOrder,
    ::testing::Values(SequenceCase{"InOrder", {5, 6, 7, 8}, 0, 0, 0, 1.0},
                      SequenceCase{"StartsLate", {40, 41, 42, 43}, 0, 0, 0, 1.0},
                      SequenceCase{"OneLost", {1, 2, 4, 5}, 0, 0, 1, 0.8},
                      SequenceCase{"Twice", {1, 2, 2, 3}, 1, 0, 0, 1.0},
                      SequenceCase{"LateOne", {1, 3, 2, 4}, 0, 1, 0, 1.0},
                      SequenceCase{"OldRepeat", {1, 2, 3, 1}, 1, 0, 0, 1.0},
                      SequenceCase{"Single", {9}, 0, 0, 0, 1.0}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(DemoVideoSequence, BlackPicturesCountButCarryNoNumber) {
  DemoVideoSequence sequence(kInterval);
  sequence.add(-1, 0 + kMs, 320, 240, std::nullopt);
  sequence.add(3, kInterval + kMs, 320, 240, std::nullopt);
  const DemoVideoFigures f = sequence.figures(2 * kInterval);
  EXPECT_EQ(f.frames, 2);
  EXPECT_EQ(f.black, 1);
  EXPECT_EQ(f.numbered, 1);
  EXPECT_EQ(f.firstNumber, 3);
  EXPECT_EQ(f.missing, 0);
}

// The gaps at each measure's edge: over 3 intervals (300 ms) and over one
// interval plus 150 ms (250 ms), each strictly over.
struct GapCase {
  int64_t gapMs;
  int freezes;
  int longFreezes;
};

class DemoVideoSequenceFreezes : public ::testing::TestWithParam<GapCase> {};

TEST_P(DemoVideoSequenceFreezes, CountGapsOverEachMeasure) {
  DemoVideoSequence sequence(kInterval);
  sequence.add(0, 1000 * kMs, 320, 240, std::nullopt);
  sequence.add(1, 1000 * kMs + GetParam().gapMs * kMs, 320, 240, std::nullopt);
  const DemoVideoFigures f = sequence.figures(5000 * kMs);
  EXPECT_EQ(f.freezes, GetParam().freezes);
  EXPECT_EQ(f.longFreezes, GetParam().longFreezes);
  EXPECT_DOUBLE_EQ(f.longestGapMs, static_cast<double>(GetParam().gapMs));
}

INSTANTIATE_TEST_SUITE_P(Gaps, DemoVideoSequenceFreezes,
                         ::testing::Values(GapCase{100, 0, 0}, GapCase{250, 0, 0}, GapCase{251, 0, 1},
                                           GapCase{300, 0, 1}, GapCase{301, 1, 1}, GapCase{2000, 1, 1}));

TEST(DemoVideoSequence, LatencyAgainstTheSendersClockAndTheSelfViewsEpoch) {
  DemoVideoSequence sequence(kInterval);
  const int64_t epoch = 5000 * kMs;
  // Frame n taken at epoch + n intervals, shown 80 then 120 ms later.
  sequence.add(10, epoch + 10 * kInterval + 80 * kMs, 320, 240, epoch + 10 * kInterval);
  sequence.add(11, epoch + 11 * kInterval + 120 * kMs, 320, 240, epoch + 11 * kInterval);
  const DemoVideoFigures f = sequence.figures(epoch + 12 * kInterval);
  EXPECT_EQ(f.latencySamples, 2);
  EXPECT_DOUBLE_EQ(f.latencyMeanMs, 100.0);
  EXPECT_DOUBLE_EQ(f.latencyMaxMs, 120.0);
  // The earliest showing gives the camera's frame 0 time.
  ASSERT_TRUE(sequence.numberEpochNanos().has_value());
  EXPECT_EQ(*sequence.numberEpochNanos(), epoch + 80 * kMs);
}

TEST(DemoVideoSequence, RateIsOverTheLastPeriod) {
  DemoVideoSequence sequence(kInterval);
  for (int i = 0; i < 10; ++i) sequence.add(i, 1000 * kMs + i * kInterval, 320, 240, std::nullopt);
  // Ten frames over the second since the first.
  EXPECT_NEAR(sequence.figures(2000 * kMs, true).framesPerSecond, 10.0, 0.01);
  for (int i = 10; i < 15; ++i) sequence.add(i, 1000 * kMs + i * kInterval, 320, 240, std::nullopt);
  // Five in the next second.
  EXPECT_NEAR(sequence.figures(3000 * kMs).framesPerSecond, 5.0, 0.01);
}

}  // namespace

// Each number's first rendering is kept, by number: a repeat or a late
// number below another does not move it, and numbers never seen read 0.
TEST(DemoVideoSequence, ShownTimesKeepEachNumbersFirstRendering) {
  DemoVideoSequence sequence(kInterval);
  sequence.add(-1, 5 * kMs, 320, 240, std::nullopt);  // black: no number
  sequence.add(2, 10 * kMs, 320, 240, std::nullopt);
  sequence.add(2, 20 * kMs, 320, 240, std::nullopt);
  sequence.add(4, 30 * kMs, 320, 240, std::nullopt);
  sequence.add(1, 40 * kMs, 320, 240, std::nullopt);
  EXPECT_EQ(sequence.shownTimes(), (std::vector<int64_t>{0, 40 * kMs, 10 * kMs, 0, 30 * kMs}));
}
