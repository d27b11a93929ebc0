// The rate converters, the band splitter and the square root against a second
// writing of their formulas in Python (fixed_point_reference.py): every output
// sample must agree exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Each test runs the library on generated input, passes the same input to the Python script
// through RunReference, and compares the two results value by value. The exchange goes through two
// temporary files of raw values in the machine's own layout: T is the type written, U the type
// read back. The script writes its results in the order in which the test collects its own, so a
// change to either order must be made on both sides. A script that fails is reported, and the test
// goes on with whatever the output file holds.
template <typename T, typename U = T>
std::vector<U> RunReference(const std::string& mode, const std::vector<T>& input) {
  char in_name[] = "/tmp/ostra-fixed-in-XXXXXX";
  char out_name[] = "/tmp/ostra-fixed-out-XXXXXX";
  const int in_fd = mkstemp(in_name);
  // The script opens the output by name, so just the name mkstemp fills in is needed and the
  // descriptor is closed at once.
  close(mkstemp(out_name));
  const ssize_t bytes = static_cast<ssize_t>(input.size() * sizeof(T));
  EXPECT_EQ(write(in_fd, input.data(), bytes), bytes);
  close(in_fd);
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/common_audio/fixed_point_reference.py " + mode + " " + in_name + " " +
                              out_name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name, std::ios::binary);
  std::vector<U> result;
  // Reading stops at the first incomplete value; an output file left empty gives an empty result,
  // which the callers' size or equality checks catch.
  U value;
  while (file.read(reinterpret_cast<char*>(&value), sizeof(U))) result.push_back(value);
  unlink(in_name);
  unlink(out_name);
  return result;
}

// Noise and a tone, with stretches driven to full scale so saturation is reached.
std::vector<int16_t> Signal(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 4000);
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    double x = noise(rng) + 9000 * std::sin(0.07 * double(i));
    // Samples 600 to 799 of every 1000 are raised eightfold; the tone alone then peaks at 72000,
    // far beyond 16 bits.
    if ((i / 200) % 5 == 3) x *= 8;
    // Clamped before the cast, because converting an out-of-range double to int16_t is undefined.
    v[i] = int16_t(std::clamp(x, -32768.0, 32767.0));
  }
  return v;
}

// One state is carried through all blocks, so errors at block borders show up too. The length of
// `in` must be a multiple of block_in: `out` has room for whole blocks, while the loop would also
// start on a remainder. With 1920 samples and blocks of 480 to 160, four calls give 640 samples.
template <typename State, typename Fn>
std::vector<int16_t> Convert(Fn fn, const std::vector<int16_t>& in, int block_in, int block_out, int work) {
  State state;
  std::memset(&state, 0, sizeof(state));
  std::vector<int32_t> scratch(work);
  std::vector<int16_t> out(in.size() / block_in * block_out);
  for (size_t b = 0; b * block_in < in.size(); ++b) fn(in.data() + b * block_in, out.data() + b * block_out, &state, scratch.data());
  return out;
}

TEST(BitExact, RateConvertersAgreeWithTheSecondWriting) {
  const auto in = Signal(1920, 3);  // a multiple of every block size below (480, 160, 220 excepted)
  const auto in22 = Signal(1760, 4);  // 8 blocks of 220
  struct Case {
    const char* mode;
    std::vector<int16_t> ours;
  };
  std::vector<Case> cases = {
      {"48to16", Convert<OstraSpl_State48khzTo16khz>(OstraSpl_Resample48khzTo16khz, in, 480, 160, kOstraSplWork48To16)},
      {"16to48", Convert<OstraSpl_State16khzTo48khz>(OstraSpl_Resample16khzTo48khz, in, 160, 480, kOstraSplWork16To48)},
      {"48to8", Convert<OstraSpl_State48khzTo8khz>(OstraSpl_Resample48khzTo8khz, in, 480, 80, kOstraSplWork48To8)},
      {"16to22", Convert<OstraSpl_State16khzTo22khz>(OstraSpl_Resample16khzTo22khz, in, 160, 220, kOstraSplWork16To22)},
      {"8to22", Convert<OstraSpl_State8khzTo22khz>(OstraSpl_Resample8khzTo22khz, in, 80, 220, kOstraSplWork8To22)},
  };
  cases.push_back({"22to16", Convert<OstraSpl_State22khzTo16khz>(OstraSpl_Resample22khzTo16khz, in22, 220, 160, kOstraSplWork22To16)});
  cases.push_back({"22to8", Convert<OstraSpl_State22khzTo8khz>(OstraSpl_Resample22khzTo8khz, in22, 220, 80, kOstraSplWork22To8)});
  for (const Case& c : cases) {
    // The reference must get the signal the case was converted from. Searching at position 0
    // matches the prefix alone, so "16to22" doesn't count as 22 kHz input.
    const bool is22 = std::string(c.mode).rfind("22to", 0) == 0;
    const auto expected = RunReference(c.mode, is22 ? in22 : in);
    ASSERT_EQ(c.ours.size(), expected.size()) << c.mode;
    // The size stands for "no difference", so the check below names the first bad sample or
    // passes.
    size_t first = c.ours.size();
    for (size_t i = 0; i < c.ours.size(); ++i)
      if (c.ours[i] != expected[i]) {
        first = i;
        break;
      }
    EXPECT_EQ(first, c.ours.size()) << c.mode << ": first difference at sample " << first;
  }

  // Halving and doubling with 16-bit data, over two calls so the state carries.
  int32_t down_state[8] = {0}, up_state[8] = {0};
  std::vector<int16_t> down(960), up(3840);
  OstraSpl_DownsampleBy2(in.data(), 960, down.data(), down_state);
  // Continues with the state and output position of the first call, while the reference is handed
  // all 1920 samples together.
  OstraSpl_DownsampleBy2(in.data() + 960, 960, down.data() + 480, down_state);
  OstraSpl_UpsampleBy2(in.data(), 960, up.data(), up_state);
  OstraSpl_UpsampleBy2(in.data() + 960, 960, up.data() + 1920, up_state);
  EXPECT_EQ(down, RunReference("down2", in));
  EXPECT_EQ(up, RunReference("up2", in));
}

TEST(BitExact, BandSplitterAgreesWithTheSecondWriting) {
  const auto in = Signal(1920, 5);
  // Declared outside the loop so the filter history runs on through all six blocks of 320.
  int32_t a1[6] = {0}, a2[6] = {0}, s1[6] = {0}, s2[6] = {0};
  std::vector<int16_t> ours;
  for (size_t b = 0; b < in.size(); b += 320) {
    int16_t low[160], high[160], out[320];
    OstraSpl_AnalysisQMF(in.data() + b, low, high, a1, a2);
    OstraSpl_SynthesisQMF(low, high, out, s1, s2);
    // Each block adds 160 low, 160 high and 320 rejoined samples, so a fault in the split can be
    // told from one in the synthesis.
    ours.insert(ours.end(), low, low + 160);
    ours.insert(ours.end(), high, high + 160);
    ours.insert(ours.end(), out, out + 320);
  }
  EXPECT_EQ(ours, RunReference("qmf", in));
}

TEST(BitExact, SquareRootAgreesWithTheSecondWriting) {
  std::mt19937 rng(6);
  // Edge values: 0x7FFFFFFF is the largest input, and 46340 * 46340 = 2147395600 the largest
  // perfect square that fits in int32_t.
  std::vector<int32_t> values = {1, 2, 3, 4, 0x7FFFFFFF, 0x7FFF8000, 0x7FFF7FFF, 0x40000000, 65536, 46340 * 46340};
  // The mask keeps the value non-negative, and a shift of 0 to 30 bits spreads the inputs over all
  // magnitudes instead of mostly huge ones.
  for (int i = 0; i < 3000; ++i) values.push_back(int32_t(rng() & 0x7FFFFFFF) >> (rng() % 31));
  std::vector<int32_t> ours;
  for (int32_t v : values) ours.push_back(OstraSpl_Sqrt(v));
  EXPECT_EQ(ours, RunReference("sqrt", values));
}

}  // namespace

namespace {

// Levinson-Durbin, including its early stop, on the autocorrelations of
// random AR signals and of tones, against the second writing.
TEST(BitExact, LevinsonDurbinAgreesWithTheSecondWriting) {
  std::mt19937 rng(7);
  std::vector<int32_t> records;
  std::vector<int16_t> ours;
  int stopped = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // At most 12, which the arrays of 13 and 12 below are sized for.
    const int order = 1 + int(rng() % 12);
    std::normal_distribution<double> noise(0, 2000);
    std::vector<int16_t> x(240);
    double y1 = 0, y2 = 0;
    // Every third trial is a sharp resonance: its poles have radius sqrt(0.995), about 0.9975, so
    // weak noise is enough to make it ring like a tone.
    const double a1 = (trial % 3 == 0) ? 1.9 : std::uniform_real_distribution<double>(-1.5, 1.5)(rng);
    const double a2 = (trial % 3 == 0) ? -0.995 : std::uniform_real_distribution<double>(-0.7, 0.0)(rng);
    for (auto& v : x) {
      const double y = noise(rng) * (trial % 3 == 0 ? 0.01 : 1.0) + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      // Some random pairs are unstable: 1.5 and 0 grow by half with each sample. The recursion
      // goes on in double, and just the stored copy is limited.
      v = int16_t(std::clamp(y, -32000.0, 32000.0));
    }
    int32_t R[13];
    int scale;
    OstraSpl_AutoCorrelation(x.data(), 240, order, R, &scale);
    if (trial % 5 == 4) {
      // Not a correlation at all: most such sets are unstable somewhere.
      R[0] = int32_t(rng() % 0x3FFFFFFF) + 1;
      // The scaling keeps every R[k] within R[0] in size. For R[0] = 5500000 the factor is 5 and
      // the range is 5000000 either way; below 1000000 the factor is 0 and so are all R[k].
      for (int k = 1; k <= order; ++k) R[k] = int32_t(int64_t(rng() % 2000001) - 1000000) * (R[0] / 1000000);
    }
    // Skipped before anything is recorded, so the input records and our results stay in step.
    if (R[0] == 0) continue;
    // The order comes first because it tells the script how many values follow: order + 1.
    records.push_back(order);
    records.insert(records.end(), R, R + order + 1);
    int16_t A[13] = {0}, K[12] = {0};
    const int16_t flag = OstraSpl_LevinsonDurbin(R, A, K, int16_t(order));
    ours.push_back(flag);
    if (flag) {
      ours.insert(ours.end(), A, A + order + 1);
      ours.insert(ours.end(), K, K + order);
    } else {
      ++stopped;
      // K is written up to the coefficient that stopped it.
      int written = 0;
      while (written < order && !(K[written] > 32750 || K[written] < -32750)) ++written;
      // A is left out for a stopped run. If K[2] is the first value beyond the limit, `written` is
      // 2 and three coefficients are recorded.
      ours.insert(ours.end(), K, K + written + 1);
    }
  }
  // Without this check the early stop could go untested unnoticed.
  EXPECT_GT(stopped, 0) << "some cases reach the stability limit";
  const auto expected = RunReference<int32_t, int16_t>("levinson", records);
  EXPECT_EQ(ours.size(), expected.size());
  // Limited to the shorter length, so the first difference can still be located when the sizes
  // differ.
  size_t first = std::min(ours.size(), expected.size());
  for (size_t i = 0; i < first; ++i)
    if (ours[i] != expected[i]) {
      first = i;
      break;
    }
  EXPECT_EQ(first, std::min(ours.size(), expected.size())) << "first difference at value " << first;
}

}  // namespace
