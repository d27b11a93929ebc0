/*
 * Pins the encoder's bit rate, packet class and quality level functions to fixed figures. Each is
 * called directly with plain numbers, so no encoder or clock is set up and the tests can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderRates.h"

namespace {

TEST(H264EncoderRates, BitRateFiguresOfTheTable) {
  // Rows 1 and 2 differ only in layer count: a third layer lifts nominal from 320000 to 368000 and
  // max from 950000 to 1092000.
  struct Case {
    uint32_t w, h, fps, layers, nominal, max;
  } cases[] = {
      {640, 480, 30, 2, 320000, 950000},   {640, 480, 30, 3, 368000, 1092000},
      {1280, 720, 30, 3, 1150000, 2300000}, {320, 240, 15, 1, 60000, 304000},
      {160, 120, 30, 1, 50000, 200000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VyrH264SvcEncoderBitRate(VYR_H264_BIT_RATE_NOMINAL, c.w, c.h, c.fps, c.layers), c.nominal)
        << c.w << "x" << c.h << "@" << c.fps << " L" << c.layers;
    EXPECT_EQ(VyrH264SvcEncoderBitRate(VYR_H264_BIT_RATE_MAX, c.w, c.h, c.fps, c.layers), c.max)
        << c.w << "x" << c.h << "@" << c.fps << " L" << c.layers;
  }
}

TEST(H264EncoderRates, FrameRateAbove122KeepsThirty) {
  EXPECT_EQ(VyrH264SvcEncoderBitRate(VYR_H264_BIT_RATE_NOMINAL, 640, 480, 200, 2),
            VyrH264SvcEncoderBitRate(VYR_H264_BIT_RATE_NOMINAL, 640, 480, 30, 2));
  // 320000 is the 30 fps figure from the table above, so 60 fps must still raise the rate.
  EXPECT_GT(VyrH264SvcEncoderBitRate(VYR_H264_BIT_RATE_NOMINAL, 640, 480, 60, 2), 320000u);
}

TEST(H264EncoderRates, PriorityAndDropCategoryByLayer) {
  // An intra start forces drop category 0 but leaves priority alone: 1/3/0 goes from 6 to 0 and
  // stays at priority 0. Type 2 lowers 1/1 from 3 to 2.
  struct Case {
    uint32_t s, t, type;
    bool intraStart;
    uint32_t priority;
    uint8_t drop;
  } cases[] = {
      {0, 0, 0, false, 2, 1}, {0, 1, 0, false, 1, 2}, {0, 2, 0, false, 1, 3}, {0, 3, 0, false, 0, 5},
      {1, 0, 0, false, 2, 1}, {1, 1, 0, false, 1, 3}, {1, 2, 0, false, 0, 4}, {1, 3, 0, false, 0, 6},
      {1, 1, 2, false, 1, 2}, {1, 2, 2, false, 0, 3}, {1, 3, 2, false, 0, 5}, {2, 0, 0, false, 2, 1},
      {2, 2, 0, false, 0, 7}, {0, 4, 0, false, 0, 7}, {0, 0, 0, true, 2, 0},  {1, 3, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    const VyrH264PacketClass k = VyrH264SvcPacketClassify(c.s, c.t, c.type, c.intraStart);
    EXPECT_EQ(k.priority, c.priority) << c.s << "/" << c.t << "/" << c.type;
    EXPECT_EQ(k.dropCategory, c.drop) << c.s << "/" << c.t << "/" << c.type;
  }
}

TEST(H264EncoderRates, QualityLevelBands) {
  // Pairs straddle each band edge: 17 gives 4, 18 gives 3.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 4}, {17, 4}, {18, 3}, {22, 3}, {23, 2}, {32, 2}, {33, 1}, {51, 1}};
  for (const auto& [qp, level] : cases) EXPECT_EQ(VyrH264QualityLevel(qp), level) << qp;
}

}  // namespace
