// The kernels behind concealment and time stretching, checked on values
// worked out by hand: the table-driven peak refinement and the Q14 rates of
// the network statistics.
#include <gtest/gtest.h>

#include <vector>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace {

struct PeakCase {
  const char* what;
  int16_t fsMult;
  std::vector<int16_t> data;
  int16_t index;
  int16_t value;
};

TEST(JitEqKernels, PeakRefinementReadsTheParabolaTable) {
  const PeakCase cases[] = {
      // a=100 b=200 c=150: vertex 1/6 lag right, too little for one 1/2-lag
      // step; the value is the table's row, not the peak of the true parabola.
      {"8 kHz, centre row", 1, {0, 100, 200, 150, 0, 0}, 4, 200},
      // Same values at 32 kHz: one 1/8-lag step to the right (row 270).
      {"32 kHz, one step right", 4, {0, 100, 200, 150, 0, 0}, 17, 201},
      // a=0 b=200 c=180: vertex 0.41 lag right, two 1/4-lag steps (row 360).
      {"16 kHz, two steps right", 2, {0, 200, 180, 20, 0, 0}, 6, 217},
      // a=180 b=200 c=50: vertex 0.21 lag left, one 1/2-lag step (row 120).
      {"8 kHz, one step left", 1, {0, 180, 200, 50, 0, 0}, 3, 211},
      // Peaks at either end are not refined.
      {"peak at the start", 2, {300, 100, 50, 20, 0, 0}, 0, 300},
      {"peak at the end", 1, {0, 10, 20, 30, 40, 500}, 10, 500},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> d = c.data;
    int16_t index = -1, value = -1;
    jiteq::PeakDetection(d.data(), static_cast<int>(d.size()), 1, c.fsMult, &index, &value);
    EXPECT_EQ(index, c.index) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
}

TEST(JitEqKernels, SecondPeakIsSoughtAwayFromTheFirst) {
  std::vector<int16_t> d = {0, 50, 400, 390, 380, 0, 0, 0, 100, 300, 100, 0};
  int16_t index[2] = {}, value[2] = {};
  jiteq::PeakDetection(d.data(), static_cast<int>(d.size()), 2, 1, index, value);
  // The neighbours of the first peak (390, 380) are cleared, so the second
  // one is the lone peak at 9, exactly centred (a = c).
  EXPECT_EQ(index[1], 18);
  EXPECT_EQ(value[1], 300);
}

TEST(JitEqKernels, RatesDivideOnFifteenBitDivisors) {
  struct {
    uint64_t num, den;
    uint16_t q14;
  } const cases[] = {
      {0, 1000, 0},
      {5, 0, 0},
      {1000, 1000, 16384},
      {2000, 1000, 16384},
      {1, 4, 4096},
      {100, 32767, 50},
      // Divisors beyond 15 bits lose their low bits with the dividend:
      // 7 / 98303 is 1.17 in Q14 exactly, but 1 / 24575 after two shifts.
      {7, 98303, 0},
      // 131070 / 131071 keeps 16383 exactly, the shifted form rounds it up.
      {131070, 131071, 16384},
  };
  for (const auto& c : cases) EXPECT_EQ(jiteq::Q14Rate(c.num, c.den), c.q14) << c.num << " / " << c.den;
}

}  // namespace

namespace {

TEST(JitEqDelay, LevelFilterCountsWholePackets) {
  jiteq::Automode am{};
  jiteq::AutomodeReset(&am, 240);
  ASSERT_EQ(jiteq::AutomodeSetPacketSpeechLen(&am, 160, 8000), 0);
  am.levelFiltFact = 0;
  // 5.9 packets of 20 ms at 8 kHz (944 samples, in ms x 8) count as 5.
  ASSERT_EQ(jiteq::AutomodeBufferLevelFilter(&am, 944, 80, 1), 0);
  EXPECT_EQ(am.buffLevelFilt, 5 << 8);
  // With the factor, the whole packets are weighed in: 253/256 of 5 packets
  // plus 3/256 of 7.
  am.levelFiltFact = 253;
  am.timescaleHoldOff = 0;
  ASSERT_EQ(jiteq::AutomodeBufferLevelFilter(&am, 1150, 80, 1), 0);
  EXPECT_EQ(am.buffLevelFilt, ((253 * (5 << 8)) >> 8) + 3 * 7);
}

}  // namespace
