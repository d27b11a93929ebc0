// The signal processing library's arithmetic: saturation, norms, division and
// roots, linear prediction, filters, windows and the band splitter, with
// expected values worked out from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

TEST(Spl, SaturationAndNorms) {
  EXPECT_EQ(OstraSpl_AddSatW16(30000, 30000), 32767);
  EXPECT_EQ(OstraSpl_AddSatW16(-30000, -30000), -32768);
  EXPECT_EQ(OstraSpl_AddSatW32(0x7FFFFFF0, 0x100), 0x7FFFFFFF);
  EXPECT_EQ(OstraSpl_SubSatW32(INT32_MIN + 5, 10), INT32_MIN);
  EXPECT_EQ(OstraSpl_SatW32ToW16(-40000), -32768);
  // The norm counts the left shifts a value can take before its sign would change: 255 << 23 is
  // 0x7F800000, and one more would reach the sign bit. Negative values may go down to INT32_MIN,
  // hence 31 for -1 and 1 for -0x40000000. Zero has no such limit and is given 0.
  const std::pair<int32_t, int> norms[] = {{0, 0}, {1, 30}, {-1, 31}, {0x40000000, 0}, {-0x40000000, 1}, {0x7FFFFFFF, 0}, {INT32_MIN, 0}, {255, 23}};
  for (auto [value, expected] : norms) EXPECT_EQ(OstraSpl_NormW32(value), expected) << value;
  EXPECT_EQ(OstraSpl_NormW16(1), 14);
  EXPECT_EQ(OstraSpl_NormW16(-1), 15);
  EXPECT_EQ(OstraSpl_NormW16(0x4000), 0);
  // Without a sign bit, 1 can move up 31 places. Zero again gives 0, not 32, so callers cannot
  // tell it from a full-scale value by the norm alone.
  EXPECT_EQ(OstraSpl_NormU32(1), 31);
  EXPECT_EQ(OstraSpl_NormU32(0), 0);
  EXPECT_EQ(OstraSpl_GetSizeInBits(0), 0);
  // 480 lies between 256 and 511 and so needs 9 bits. The energy scaling further down rests on the
  // same count.
  EXPECT_EQ(OstraSpl_GetSizeInBits(480), 9);
  // C + B * A in Q16 without a 64-bit product.
  EXPECT_EQ(OstraSpl_ScaleDiff32(32768, 1000, 7), 7 + 500);
  // The first factor is taken as unsigned: 65535 * -65536 / 65536 is exactly -65535. Read as a
  // signed 16-bit value it would be -1 and give 1.
  EXPECT_EQ(OstraSpl_ScaleDiff32(65535, -65536, 0), -65535);
}

TEST(Spl, DivisionAndRoots) {
  // Division by zero does not trap: each variant returns the largest value of its result type.
  EXPECT_EQ(OstraSpl_DivW32W16(1000, 0), 0x7FFFFFFF);
  EXPECT_EQ(OstraSpl_DivW32W16ResW16(1000, 0), 32767);
  EXPECT_EQ(OstraSpl_DivU32U16(1000, 0), 0xFFFFFFFFu);
  EXPECT_EQ(OstraSpl_DivW32W16(-7, 2), -3) << "truncates towards zero";
  // Q31 puts 1.0 at 2^31, so one half is 2^30 and minus a quarter is -2^29.
  EXPECT_EQ(OstraSpl_DivResultInQ31(1, 2), 0x40000000);
  EXPECT_EQ(OstraSpl_DivResultInQ31(-1, 4), -0x20000000);
  EXPECT_EQ(OstraSpl_DivResultInQ31(0, 5), 0);
  // 0.25 / 0.5 in Q31 through the split denominator, close to 0.5.
  const int32_t half = OstraSpl_DivW32HiLow(0x20000000, 0x4000, 0);
  // The allowed error of 2^16 is about 0.00003 in Q31, since the quotient is an approximation.
  EXPECT_NEAR(half, 0x40000000, 1 << 16);
  EXPECT_EQ(OstraSpl_Sqrt(0), 0);
  // 46340 squared is 2147395600, and 46341 squared already exceeds the 32-bit maximum.
  EXPECT_EQ(OstraSpl_SqrtFloor(0x7FFFFFFF), 46340);
  EXPECT_EQ(OstraSpl_SqrtFloor(0), 0);
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    // The mask keeps the value non-negative, and the random shift of 0 to 30 spreads the tests
    // over all magnitudes; without it nearly all values would be large.
    const int32_t v = int32_t(rng() & 0x7FFFFFFF) >> (rng() % 31);
    const double exact = std::sqrt(double(v));
    // The floor root must be exact, while the other root is only held to 2 plus a thousandth of
    // the value.
    EXPECT_EQ(OstraSpl_SqrtFloor(v), int32_t(std::floor(exact))) << v;
    EXPECT_NEAR(OstraSpl_Sqrt(v), exact, 2 + exact * 0.001) << v;
  }
}

TEST(Spl, MinMaxAndVectors) {
  const int16_t v16[] = {3, -32768, 7, 7};
  // The magnitude of -32768 does not fit in 16 bits and is clipped to 32767. Its index is still
  // found, as the check for MaxAbsIndexW16 shows.
  EXPECT_EQ(OstraSpl_MaxAbsValueW16(v16, 4), 32767);
  EXPECT_EQ(OstraSpl_MaxAbsValueW16(v16, 0), -1);
  EXPECT_EQ(OstraSpl_MaxAbsValueW16(nullptr, 4), -1);
  const int32_t v32[] = {INT32_MIN, 5};
  EXPECT_EQ(OstraSpl_MaxAbsValueW32(v32, 2), 0x7FFFFFFF);
  // An empty vector gives the type's opposite extreme, so a maximum of -32768 may mean either no
  // data or that very value.
  EXPECT_EQ(OstraSpl_MaxValueW16(v16, 0), -32768);
  EXPECT_EQ(OstraSpl_MinValueW32(v32, 0), 0x7FFFFFFF);
  EXPECT_EQ(OstraSpl_MaxIndexW16(v16, 4), 2) << "the first of the largest";
  EXPECT_EQ(OstraSpl_MaxAbsIndexW16(v16, 4), 1);
  EXPECT_EQ(OstraSpl_MinIndexW32(v32, 2), 0);
  int16_t out[4];
  const int16_t a[] = {100, -100, 300, 32767}, b[] = {1, 2, 3, 4};
  // Each element is (a * 3 + b * 5 + 2) >> 2, where the 2 is half of the divisor 4. The first
  // gives 307 >> 2 = 76.
  OstraSpl_ScaleAndAddVectorsWithRound(a, 3, b, 5, 2, out, 4);
  EXPECT_EQ(out[0], (300 + 5 + 2) >> 2);
  EXPECT_EQ(out[1], (-300 + 10 + 2) >> 2);
  // A negative shift moves left, here without saturation: 32767 becomes 65534, whose low 16 bits
  // read as -2.
  OstraSpl_VectorBitShiftW16(out, 4, a, -1);
  EXPECT_EQ(out[3], -2) << "low 16 bits of the shifted value";
  int16_t sat[2];
  const int32_t wide[] = {0x7FFFFFFF, -70000};
  // A positive shift moves right and the result is then saturated: -70000 becomes -35000, which is
  // clipped to -32768.
  OstraSpl_VectorBitShiftW32ToW16(sat, 2, wide, 1);
  EXPECT_EQ(sat[0], 32767);
  EXPECT_EQ(sat[1], -32768);
  int16_t reversed[3];
  const int16_t source[] = {1, 2, 3};
  // The destination pointer names the last element to fill, and writing goes downwards from there.
  // Passing the start of the array would write before it.
  OstraSpl_MemCpyReversedOrder(reversed + 2, source, 3);
  EXPECT_EQ(reversed[0], 3);
  EXPECT_EQ(reversed[2], 1);
}

TEST(Spl, EnergyAndCorrelation) {
  std::vector<int16_t> zeros(100, 0);
  EXPECT_EQ(OstraSpl_GetScalingSquare(zeros.data(), 100, 100), 0);
  std::vector<int16_t> loud(480, -32768);
  int scale = -1;
  // Squares of 2^30 leave no headroom (norm 0) and 480 of them need 9 bits: shift 9.
  EXPECT_EQ(OstraSpl_GetScalingSquare(loud.data(), 480, 480), 9);
  // Each square is 2^30 >> 9 = 2^21, and 480 of them make 1006632960, which still fits in 32 bits.
  const int32_t energy = OstraSpl_Energy(loud.data(), 480, &scale);
  EXPECT_EQ(scale, 9);
  EXPECT_EQ(energy, 480 << 21);
  int32_t r[5] = {9, 9, 9, 9, 9};
  // An all-zero signal is reported as -1, so the caller must check the result before using r,
  // which keeps its old content.
  EXPECT_EQ(OstraSpl_AutoCorrelation(zeros.data(), 3, 4, r, &scale), -1);
  EXPECT_EQ(r[0], 9) << "writes nothing";
  const int16_t x[] = {1000, 2000, -1000, 500};
  // On success the return value is the number of lags written, the order plus one.
  EXPECT_EQ(OstraSpl_AutoCorrelation(x, 4, 2, r, &scale), 3);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(r[0], 1000000 + 4000000 + 1000000 + 250000);
  EXPECT_EQ(r[1], 2000000 - 2000000 - 500000);
  int32_t cc[2];
  const int16_t s2[] = {1, 2, 3, 4, 5};
  // The second sequence moves on by 2 for each lag, so lag 1 pairs x with 3, 4, 5. The shift of -1
  // doubles the sums: 2000 becomes 4000 and 6000 becomes 12000.
  OstraSpl_CrossCorrelation(cc, x, s2, 3, 2, -1, 2);
  EXPECT_EQ(cc[0], (1000 + 4000 - 3000) * 2);
  EXPECT_EQ(cc[1], (3000 + 8000 - 5000) * 2);
}

// Levinson-Durbin on the autocorrelation of a known AR(2) process gives back
// its coefficients; an unstable set stops at the offending coefficient.
TEST(Spl, LinearPrediction) {
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0, 1000);
  std::vector<int16_t> x(4000);
  double y1 = 0, y2 = 0;
  for (auto& v : x) {
    // The recursion runs on the unrounded, unclipped doubles, so 16-bit rounding does not feed
    // back into the process.
    const double y = noise(rng) + 1.2 * y1 - 0.5 * y2;
    y2 = y1;
    y1 = y;
    v = int16_t(std::clamp(y, -32000.0, 32000.0));
  }
  int32_t R[3];
  int scale;
  OstraSpl_AutoCorrelation(x.data(), int(x.size()), 2, R, &scale);
  int16_t A[3], K[2];
  // A result of 1 means a stable filter. A is in Q12 with 4096 as 1.0 and holds the prediction
  // error filter, so the process's 1.2 and -0.5 come back with their signs turned, near -4915 and
  // 2048.
  ASSERT_EQ(OstraSpl_LevinsonDurbin(R, A, K, 2), 1);
  EXPECT_EQ(A[0], 4096);
  EXPECT_NEAR(A[1], -1.2 * 4096, 120);
  EXPECT_NEAR(A[2], 0.5 * 4096, 120);
  // The Schur recursion and the step-down agree with the reflection coefficients.
  int16_t K2[2];
  OstraSpl_AutoCorrToReflCoef(R, 2, K2);
  EXPECT_NEAR(K2[0], K[0], 4);
  EXPECT_NEAR(K2[1], K[1], 4);
  // The step-down works on a copy because A is compared again below.
  int16_t A_copy[3] = {A[0], A[1], A[2]}, K3[2];
  OstraSpl_LpcToReflCoef(A_copy, 2, K3);
  EXPECT_NEAR(K3[1], K[1], 64);
  int16_t A2[3];
  OstraSpl_ReflCoefToLpc(K, 2, A2);
  EXPECT_NEAR(A2[1], A[1], 8);
  EXPECT_NEAR(A2[2], A[2], 8);

  // R[2] = -R[0] (a tone at a quarter of the rate) makes the second coefficient hit the limit.
  int32_t tone[3] = {1 << 20, 0, -((1 << 20) - 8)};
  // With R[1] = 0 the first coefficient is 0 and the second has the size of R[2] / R[0], just
  // under 1. The marks 11, 22 and 33 show whether A is written.
  int16_t A3[3] = {11, 22, 33}, K4[2] = {0, 0};
  EXPECT_EQ(OstraSpl_LevinsonDurbin(tone, A3, K4, 2), 0);
  EXPECT_EQ(A3[1], 22) << "A is left as it was";
  // K is filled in up to the offending coefficient even though A is not, so on a result of 0 only
  // K has changed.
  EXPECT_GT(std::abs(K4[1]), 32750);
}

// With fewer new samples than the state holds, both the high and the low state
// move on in step with their own new values.
TEST(Spl, FilterARKeepsHighAndLowStatesApart) {
  // In Q12 these are 1, -0.5 and 0.25, so each output is the input plus half the last output minus
  // a quarter of the one before.
  const int16_t a[3] = {4096, -2048, 1024};
  int16_t state[2] = {0, 0}, state_low[2] = {0, 0};
  int16_t x[1] = {1000}, filtered[1], filtered_low[1];
  ASSERT_EQ(OstraSpl_FilterAR(a, 3, x, 1, state, 2, state_low, 2, filtered, filtered_low, 1), 1);
  EXPECT_EQ(filtered[0], 1000);
  // The newest output is stored last in the state. A one-sample block has to move the older entry
  // down first, which the second call checks through state[0].
  EXPECT_EQ(state[1], filtered[0]);
  EXPECT_EQ(state_low[1], filtered_low[0]);
  x[0] = 333;
  OstraSpl_FilterAR(a, 3, x, 1, state, 2, state_low, 2, filtered, filtered_low, 1);
  // o = 333 * 4096 + 2048 * 1000; high part rounded, low part the remainder.
  const int32_t o = 333 * 4096 + 2048 * 1000;
  // 333 + 500 gives 833 exactly, so the low part is 0 here.
  EXPECT_EQ(filtered[0], (o + 2048) >> 12);
  EXPECT_EQ(filtered_low[0], int16_t(o - (filtered[0] << 12)));
  EXPECT_EQ(state[0], 1000);
  EXPECT_EQ(state_low[1], filtered_low[0]);
}

TEST(Spl, FastFiltersAndDecimation) {
  // out = sat16((4096 * in - 2048 * out[-1] + 2048) >> 12)
  int16_t buffer[4] = {100, 0, 0, 0};
  const int16_t in[3] = {1000, 1000, 32767};
  const int16_t coef[2] = {4096, 2048};
  // The filter reads its past outputs just before the output pointer, so buffer[0] = 100 serves as
  // history and the call starts one further on. The first output is 950, and the second, 525, is
  // built from it.
  OstraSpl_FilterARFastQ12(in, buffer + 1, coef, 2, 3);
  EXPECT_EQ(buffer[1], (4096 * 1000 - 2048 * 100 + 2048) >> 12);
  EXPECT_EQ(buffer[2], (4096 * 1000 - 2048 * buffer[1] + 2048) >> 12);
  const int16_t ma_in[4] = {0, 32767, 32767, 32767};
  int16_t ma_out[3];
  const int16_t B[2] = {4096, 4096};
  OstraSpl_FilterMAFastQ12(ma_in + 1, ma_out, B, 2, 3);
  EXPECT_EQ(ma_out[0], 32767) << "saturates";
  int16_t down[2];
  const int16_t signal[6] = {4096, 0, 4096, 0, 4096, 0};
  const int16_t taps[1] = {4096};
  EXPECT_EQ(OstraSpl_DownsampleFast(signal, 6, down, 2, taps, 1, 2, 0), 0);
  EXPECT_EQ(down[1], 4096);
  // With delay 1 and factor 2 the second output needs input sample 3, one past the end of a
  // three-sample signal, so the call is refused.
  EXPECT_EQ(OstraSpl_DownsampleFast(signal, 3, down, 2, taps, 1, 2, 1), -1);
  EXPECT_EQ(OstraSpl_DownsampleFast(signal, 6, down, 0, taps, 1, 2, 0), -1);
}

TEST(Spl, TablesRandomAndWindow) {
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(OstraSpl_kHanningTable[k], std::lround(16384 * std::pow(std::sin(M_PI * (k + 1) / 512), 2))) << k;
  for (int j = 0; j <= 512; ++j) {
    // Q31 holds -1.0 as INT32_MIN but has no +1.0, and at j = 0 the negated cosine is exactly
    // -1.0.
    EXPECT_EQ(OstraSpl_kOmxTwiddleTableQ31[j][0], std::max<long long>(INT32_MIN, std::llround(-std::cos(2 * M_PI * j / 4096) * 2147483648.0)));
    EXPECT_EQ(OstraSpl_kOmxTwiddleTableQ31[j][1], std::llround(std::sin(2 * M_PI * j / 4096) * 2147483648.0));
  }
  double sum = 0, square = 0;
  for (int16_t v : OstraSpl_kRandNTable) {
    sum += v;
    square += double(v) * v;
  }
  EXPECT_NEAR(sum / 256, 0, 300);
  EXPECT_NEAR(std::sqrt(square / 256), 7900, 400);
  int16_t u[2];
  uint32_t seed = 1;
  OstraSpl_RandUArray(u, 2, &seed);
  EXPECT_EQ(u[0], 69070 >> 16);
  // RandUArray receives the seed by address and moves it on, so it is set back for the next check
  // to start from the same state.
  seed = 1;
  EXPECT_EQ(OstraSpl_RandN(&seed), OstraSpl_kRandNTable[69070 >> 23]);
  int16_t window[256];
  OstraSpl_GetHanningWindow(window, 256);
  EXPECT_EQ(window[255], 16384);
  // The window only rises: it is the first half of a Hanning window, with its peak at the last
  // sample.
  for (int i = 1; i < 256; ++i) EXPECT_GE(window[i], window[i - 1]);
  std::vector<int16_t> longer(2000);
  OstraSpl_GetHanningWindow(longer.data(), 2000);  // stays inside the table
  EXPECT_EQ(longer.back(), 16384);
}

TEST(Spl, ZeroInZeroOutForTheRateAndBandFilters) {
  // out starts as ones, so a zero found later must have been written by the filter.
  std::vector<int16_t> zeros(640, 0), out(1280, 1);
  int32_t state8[8] = {0};
  OstraSpl_DownsampleBy2(zeros.data(), 640, out.data(), state8);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(out[i], 0);
  // The state is used again without clearing: after zeros through the downsampler it must still be
  // zero, or the output here would not be.
  OstraSpl_UpsampleBy2(zeros.data(), 640, out.data(), state8);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  int32_t s1[6] = {0}, s2[6] = {0}, s3[6] = {0}, s4[6] = {0};
  int16_t low[160], high[160], back[320];
  OstraSpl_AnalysisQMF(zeros.data(), low, high, s1, s2);
  OstraSpl_SynthesisQMF(low, high, back, s3, s4);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(low[i] | high[i], 0);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(back[i], 0);
}

// The band splitter puts a low tone in the low band and a high one in the high
// band, and synthesis after analysis gives the signal back (delayed).
TEST(Spl, BandSplitterSeparatesAndReconstructs) {
  for (double f : {1000.0, 12000.0}) {
    // The states live outside the frame loop so the filters run on across frames. Analysis and
    // synthesis have a pair each; clearing or mixing them would break the signal at every frame
    // border.
    int32_t a1[6] = {0}, a2[6] = {0}, b1[6] = {0}, b2[6] = {0};
    double low_energy = 0, high_energy = 0, best = 0;
    std::vector<int16_t> input, output;
    for (int frame = 0; frame < 20; ++frame) {
      int16_t in[320], low[160], high[160], out[320];
      // The phase counts from the first frame, so the tone has no jumps that would spread energy
      // into the other band.
      for (int n = 0; n < 320; ++n) in[n] = int16_t(10000 * std::sin(2 * M_PI * f * (frame * 320 + n) / 32000));
      OstraSpl_AnalysisQMF(in, low, high, a1, a2);
      OstraSpl_SynthesisQMF(low, high, out, b1, b2);
      // The first two frames, 20 ms, are left out of the band energies because the filters are
      // still settling.
      if (frame >= 2)
        for (int n = 0; n < 160; ++n) {
          low_energy += double(low[n]) * low[n];
          high_energy += double(high[n]) * high[n];
        }
      input.insert(input.end(), in, in + 320);
      output.insert(output.end(), out, out + 320);
    }
    // The bands meet at 8000 Hz, a quarter of the 32000 rate. The ratio of 1e4 asks for at least
    // 40 dB between them.
    EXPECT_GT(f < 8000 ? low_energy / high_energy : high_energy / low_energy, 1e4) << f;
    // Best alignment of output against input: nearly all the energy comes back.
    for (int lag = 0; lag < 8; ++lag) {
      double cross = 0, energy = 0;
      for (size_t n = 1000; n + lag < input.size(); ++n) {
        cross += double(output[n + lag]) * input[n];
        energy += double(input[n]) * input[n];
      }
      // cross / energy is the gain at this lag: 1 for a perfect copy, about 0.5 for one at half
      // level. A loss of level fails as well as a loss of shape.
      best = std::max(best, cross / energy);
    }
    EXPECT_GT(best, 0.98) << f;
  }
}

}  // namespace
