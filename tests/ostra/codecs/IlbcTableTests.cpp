// iLBC's tables: those the codec's design gives are checked value for value
// here, independently of the data file. The larger ones are our own (RFC
// 3951's cannot be had here), so our frames decode only with our decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostra/codecs/codec_tables.h"

namespace {

// Compares iLBC's constant tables with values written out here, so that a changed entry fails by
// name. Values widens a whole table to int64_t, which lets tables of different element types and
// lengths share one list of cases; a missing or extra entry fails as well. Tables that are
// two-dimensional or checked only in part are handled after that list.
template <typename T, size_t N>
std::vector<int64_t> Values(const T (&table)[N]) {
  return std::vector<int64_t>(table, table + N);
}

TEST(IlbcTableTest, GivenTablesHoldTheirValues) {
  struct Case {
    const char* name;
    std::vector<int64_t> actual;
    std::vector<int64_t> expected;
  } cases[] = {
      {"mean LSF", Values(OstraIlbcfix_kLsfMean), {2308, 3652, 5434, 7885, 10255, 12559, 15160, 17513, 20328, 22752}},
      {"mean LSP", Values(OstraIlbcfix_kLspMean),
       {31476, 29565, 25819, 18725, 10276, 1236, -9049, -17600, -25884, -30618}},
      {"high-pass in", Values(OstraIlbcfix_kHpInCoefficients), {3798, -7596, 3798, 7807, -3733}},
      {"high-pass out", Values(OstraIlbcfix_kHpOutCoefficients), {3849, -7699, 3849, 7918, -3833}},
      {"codebook filter", Values(OstraIlbcfix_kCbFilter), {-140, 446, -755, 3302, 2922, -590, 343, -138}},
      {"join weights", Values(OstraIlbcfix_kAlpha), {6554, 13107, 19661, 26214}},
      {"start weights 30", Values(OstraIlbcfix_kStartWeights30), {1638, 1843, 2048, 1843, 1638}},
      {"start weights 20", Values(OstraIlbcfix_kStartWeights20), {1843, 2048, 1843}},
      {"interpolation 20", Values(OstraIlbcfix_kLsfWeights20), {12288, 8192, 4096, 0}},
      {"interpolation 30", Values(OstraIlbcfix_kLsfWeights30), {8192, 16384, 10923, 5461, 0, 0}},
      {"enhancer down-sampling", Values(OstraIlbcfix_kEnhancerDownsample), {-273, 512, 1297, 1696, 1297, 512, -273}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // Only the first three entries are compared. They are successive powers in Q15: 29573 / 32768 is
  // about 0.9025, whose square gives 26690, and 1.0 is held as 32767, the largest signed 16-bit
  // value.
  EXPECT_EQ(std::vector<int64_t>(OstraIlbcfix_kChirpSyntDenum, OstraIlbcfix_kChirpSyntDenum + 3),
            (std::vector<int64_t>{32767, 29573, 26690}));
  EXPECT_EQ(std::vector<int64_t>(OstraIlbcfix_kChirpWeightDenum, OstraIlbcfix_kChirpWeightDenum + 3),
            (std::vector<int64_t>{32767, 13835, 5841}));
  const int16_t pitch[6][3] = {{839, 0, 26667},     {1343, 5462, 18729},  {2048, 10922, 13653},
                               {2998, 16384, 10258}, {4247, 21846, 7901}, {5849, 27306, 6214}};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(OstraIlbcfix_kPlcPitchFactor[i][j], pitch[i][j]) << i << "," << j;
  // The last threshold is the largest int32_t, so every 32-bit value is at or below some entry.
  EXPECT_EQ(OstraIlbcfix_kScaleThresholds[63], 2147483647);
  // The order must be strict; two equal neighbours fail too.
  for (int i = 1; i < 64; ++i) EXPECT_LT(OstraIlbcfix_kScaleThresholds[i - 1], OstraIlbcfix_kScaleThresholds[i]);
}

}  // namespace
