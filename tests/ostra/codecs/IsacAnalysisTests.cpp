// The encoder's analysis steps: the 32-bit Levinson recursion and the
// step-down to reflection coefficients against double-precision references,
// the variability factor, the correlation reshaping and the subframe gain on
// fixed inputs, and the pitch gains through the fractional delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ostra/codecs/isac/isac_analysis.h"
#include "ostra/codecs/isac/isac_kernels.h"

namespace {

// Correlations of the AR process 1 / A(z), from its reflection coefficients
// (the inverse recursion), scaled so that lag 0 is `r0`.
std::vector<double> CorrelationsFromReflections(const std::vector<double>& k, int lags, double r0) {
  const int p = static_cast<int>(k.size());
  std::vector<double> a = {1.0}, R(lags + 1, 0.0);
  R[0] = 1.0;
  double error = 1.0;
  for (int m = 1; m <= lags; ++m) {
    if (m <= p) {
      // R[m] from the order-m polynomial: sum a[i] R[m - i] = -k error.
      double acc = 0;
      for (int i = 1; i < m; ++i) acc += a[i] * R[m - i];
      R[m] = -k[m - 1] * error - acc;
      std::vector<double> next(m + 1);
      next[0] = 1;
      for (int i = 1; i < m; ++i) next[i] = a[i] + k[m - 1] * a[m - i];
      next[m] = k[m - 1];
      a = next;
      error *= 1 - k[m - 1] * k[m - 1];
    } else {
      double acc = 0;
      for (int i = 1; i <= p; ++i) acc += a[i] * R[m - i];
      R[m] = -acc;
    }
  }
  for (auto& r : R) r *= r0;
  return R;
}

// Double-precision Levinson: A (A[0] = 1) and K, false when unstable.
bool ReferenceLevinson(const std::vector<double>& R, int order, std::vector<double>* A, std::vector<double>* K) {
  std::vector<double> a = {1.0};
  double error = R[0];
  K->clear();
  for (int m = 1; m <= order; ++m) {
    double acc = 0;
    for (int i = 0; i < m; ++i) acc += a[i] * R[m - i];
    const double k = -acc / error;
    if (std::fabs(k) >= 1) return false;
    std::vector<double> next(m + 1);
    next[0] = 1;
    for (int i = 1; i < m; ++i) next[i] = a[i] + k * a[m - i];
    next[m] = k;
    a = next;
    error *= 1 - k * k;
    K->push_back(k);
  }
  *A = a;
  return true;
}

struct ModelCase {
  const char* name;
  std::vector<double> reflections;
  double r0;
};

const std::vector<ModelCase>& Models() {
  static const std::vector<ModelCase> cases = {
      {"white", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1e9},
      {"gentle tilt", {-0.5, 0.2, -0.1, 0.05, 0, 0, 0, 0, 0, 0, 0, 0}, 3e8},
      {"sharp formant", {-0.98, 0.9, -0.3, 0.2, -0.1, 0.1, 0, 0, 0, 0, 0, 0}, 2e9},
      {"speech-like", {-0.95, 0.6, 0.3, -0.4, 0.2, -0.15, 0.1, -0.1, 0.05, 0.05, -0.02, 0.01}, 1e8},
      {"alternating", {0.7, -0.6, 0.5, -0.4, 0.3, -0.2, 0.1, 0, 0, 0, 0, 0}, 5e5},
      {"quiet", {-0.8, 0.4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3000},
  };
  return cases;
}

TEST(IsacAnalysisTest, Levinson32MatchesTheDoubleRecursion) {
  for (const auto& c : Models()) {
    for (int order : {12, 8}) {
      const auto Rd = CorrelationsFromReflections(c.reflections, order, c.r0);
      int32_t R[13];
      for (int i = 0; i <= order; ++i) R[i] = static_cast<int32_t>(std::lround(Rd[i]));
      std::vector<double> A, K;
      std::vector<double> Rq(R, R + order + 1);
      ASSERT_TRUE(ReferenceLevinson(Rq, order, &A, &K)) << c.name;
      int16_t a[13], k[12];
      ASSERT_TRUE(OstraIsacfix_LpcLevinson32(R, order, a, k)) << c.name << " order " << order;
      EXPECT_EQ(a[0], 4096);
      for (int i = 1; i <= order; ++i) EXPECT_NEAR(a[i], A[i] * 4096, 1.0) << c.name << " a" << i;
      for (int i = 0; i < order; ++i) EXPECT_NEAR(k[i], K[i] * 32768, 2.0) << c.name << " k" << i;
    }
  }
}

TEST(IsacAnalysisTest, Levinson32RefusesWhatHasNoStableModel) {
  int16_t a[13], k[12];
  const int32_t silent[13] = {0};
  EXPECT_FALSE(OstraIsacfix_LpcLevinson32(silent, 12, a, k));
  const int32_t negative[13] = {-5, 1};
  EXPECT_FALSE(OstraIsacfix_LpcLevinson32(negative, 12, a, k));
  // |R1| > R0 is no correlation sequence.
  int32_t impossible[13] = {1000, 1200};
  EXPECT_FALSE(OstraIsacfix_LpcLevinson32(impossible, 12, a, k));
  EXPECT_FALSE(OstraIsacfix_LpcLevinson32(impossible, 1, a, k));
}

// Double step-down of a polynomial to its reflection coefficients.
bool ReferenceStepDown(std::vector<double> a, std::vector<double>* K) {
  const int order = static_cast<int>(a.size()) - 1;
  K->assign(order, 0);
  for (int m = order; m >= 1; --m) {
    const double k = a[m];
    (*K)[m - 1] = k;
    if (std::fabs(k) >= 1) return false;
    std::vector<double> next(m);
    next[0] = 1;
    for (int i = 1; i < m; ++i) next[i] = (a[i] - k * a[m - i]) / (1 - k * k);
    a = next;
  }
  return true;
}

TEST(IsacAnalysisTest, PolyToReflectionMatchesTheDoubleStepDown) {
  for (const auto& c : Models()) {
    // The polynomial of the case's model, in Q12 as the analysis hands it over.
    std::vector<double> A, K;
    const auto Rd = CorrelationsFromReflections(c.reflections, 12, 1e9);
    ASSERT_TRUE(ReferenceLevinson(Rd, 12, &A, &K));
    int16_t a[13];
    std::vector<double> quantized(13);
    for (int i = 0; i <= 12; ++i) {
      a[i] = static_cast<int16_t>(std::lround(A[i] * 4096));
      quantized[i] = a[i] / 4096.0;
    }
    std::vector<double> expected;
    ASSERT_TRUE(ReferenceStepDown(quantized, &expected)) << c.name;
    int16_t k[12];
    EXPECT_TRUE(OstraIsacfix_PolyToReflection(a, 12, k)) << c.name;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(k[i], expected[i] * 32768, 2.0) << c.name << " k" << i;
  }
  // 1 + 1.25 z^-1 has its zero outside the unit circle.
  const int16_t unstable[3] = {4096, 0, 5120};
  int16_t k[2] = {7, 7};
  EXPECT_FALSE(OstraIsacfix_PolyToReflection(unstable, 2, k));
  EXPECT_EQ(k[1], 32767);
  EXPECT_EQ(k[0], 0);
}

// 60 samples of each level give log2 energies a whole number of octaves apart.
std::vector<int16_t> Segments(std::initializer_list<int16_t> levels) {
  std::vector<int16_t> x;
  for (int16_t level : levels)
    for (int i = 0; i < 60; ++i) x.push_back(static_cast<int16_t>(i % 2 ? level : -level));
  return x;
}

TEST(IsacAnalysisTest, VariabilityFollowsTheLevelStepsAndThePitch) {
  // 60 x 64^2: log2 = 17 + 224 / 256 in Q8 (linear mantissa) = 4576.
  const int32_t level64 = 4576, level128 = 4576 + 512;
  struct Case {
    const char* name;
    std::vector<int16_t> low;
    int16_t pitch;
    int32_t previous;
    double v;  // the Q12 variability before the pitch
  } cases[] = {
      {"steady", Segments({64, 64, 64, 64}), 0, level64, 2926},
      {"one step up", Segments({64, 64, 128, 128}), 0, level64, ((512 * 3523) >> 10) + 2926},
      {"up and down", Segments({128, 64, 128, 64}), 0, level64, ((2048 * 3523) >> 10) + 2926},
      {"steady, voiced", Segments({64, 64, 64, 64}), 1843, level64, 2926},
      {"steady, half voiced", Segments({64, 64, 64, 64}), 900, level64, 2926},
      {"after silence", Segments({64, 64, 64, 64}), 0, 10, ((std::abs(level64 - 10) * 3523) >> 10) + 2926},
  };
  for (const auto& c : cases) {
    int32_t previous = c.previous;
    const int16_t gains[4] = {c.pitch, c.pitch, c.pitch, c.pitch};
    const int16_t f = OstraIsacfix_SpectralVariability(c.low.data(), gains, &previous);
    const double expected = std::min(c.v, 8191.0) / 4096 * std::exp(-4.0 * c.pitch / 4096 * 5 / 8) * 16384;
    EXPECT_NEAR(f, expected, std::max(2.0, expected * 0.01)) << c.name;
    EXPECT_EQ(previous, c.low[180] == 64 || c.low[180] == -64 ? level64 : level128) << c.name;
  }
}

TEST(IsacAnalysisTest, ReshapingAndGainOnFixedInputs) {
  // A white low band: lag 0 keeps x / 2^17 of itself, lag 1 gets -w / 2^19
  // of lag 0; f = 1.0 gives w = 5735, x = 4597, high scale 7464 (Q14).
  int32_t low[14] = {1 << 24}, high[7] = {1 << 24, 1 << 20};
  OstraIsacfix_ReshapeCorrelations(16384, low, high);
  EXPECT_EQ(low[0], 4597 * 128 + 1);
  EXPECT_EQ(low[1], -5735 * 32);
  for (int j = 2; j <= 12; ++j) EXPECT_EQ(low[j], 0) << j;
  EXPECT_EQ(high[0], 7464 * 1024 + 7 + 1);
  EXPECT_EQ(high[1], 7464 * 64);
  // A low factor reshapes less: f = 0.25.
  int32_t low2[14] = {1 << 24}, high2[7] = {1 << 24};
  OstraIsacfix_ReshapeCorrelations(4096, low2, high2);
  const int32_t w = ((2048 * 22938) + 0xB33C000) >> 16;
  EXPECT_EQ(low2[1], -static_cast<int32_t>((int64_t{w} << 23) >> 18));
  EXPECT_LT(-low2[1], -low[1]);

  struct GainCase {
    int64_t residual;
    int q;
    int32_t factor, noise;
    int scale;
    double expected;
  } gains[] = {
      {1 << 20, 0, 16384, 100, 12, 100.0 * 4096 / (1024 + 16)},
      {1 << 22, 2, 16384, 100, 12, 100.0 * 4096 / (1024 + 16)},  // same true residual
      {int64_t{1} << 40, 0, 8192, 285, 12, 0.5 * 285 * 4096 / ((1 << 20) + 8)},
      {400, -6, 16384, 285, 12, 285.0 * 4096 / (160 + 16)},  // 400 x 64, small values
      {1 << 20, 0, 16384, 100, 10, 100.0 * 1024 / (1024 + 16)},
  };
  for (const auto& g : gains) {
    const int32_t got = OstraIsacfix_LpcGain(g.residual, g.q, g.factor, g.noise, g.scale);
    EXPECT_NEAR(got, g.expected, g.expected * 0.01 + 1) << g.residual << " Q" << g.q;
  }
  EXPECT_EQ(OstraIsacfix_LpcGain(0, 0, 16384, 100, 12), 100);
  EXPECT_EQ(OstraIsacfix_LpcGain(-5, 0, 16384, 100, 12), 100);
  // The noise level: 2^(y / 1024) x 285 / 1024 with y = level x 172 / 1024.
  EXPECT_EQ(OstraIsacfix_NoiseLevel(0), 285);
  EXPECT_EQ(OstraIsacfix_NoiseLevel(5954), (2024 * 285) >> 10);
}

// A band-limited pulse train of `period` samples (fractional), 8 kHz.
std::vector<int16_t> Pulses(double period, int samples, int sign_flip = 1) {
  std::vector<int16_t> x(samples);
  const double f0 = 8000.0 / period;
  for (int n = 0; n < samples; ++n) {
    double s = 0;
    for (int h = 1; h * f0 < 3400; ++h) {
      const double harmonic = sign_flip < 0 ? (2 * h - 1) : h;
      if (harmonic * f0 >= 3400) break;
      s += std::cos(2 * M_PI * harmonic * f0 * n / 8000);
    }
    x[n] = static_cast<int16_t>(std::lround(600 * s));
  }
  return x;
}

TEST(IsacAnalysisTest, PitchGainsUseTheFractionalLag) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
    int16_t lag;  // Q7; the filter's taps read the past from lag - 2 samples
    int16_t min_gain, max_gain;
  } cases[] = {
      // Off an integer lag: only the interpolated past matches. (Exactly
      // half a sample is phase 8, read as phase 0 a sample further back.)
      {"period 100.375", Pulses(100.375, 480), 13104, 1843, 1843},
      {"period 60.25", Pulses(60.25, 480), 7968, 1843, 1843},
      // Odd harmonics of a doubled period: the past at the lag is inverted.
      {"inverted", Pulses(2 * 45.5, 480, -1), 6080, 0, 0},
  };
  for (const auto& c : cases) {
    IsacfixPitchAnalysisState state;
    OstraIsacfix_InitPitchAnalysis(&state);
    const int16_t lags[4] = {c.lag, c.lag, c.lag, c.lag};
    int16_t gains[4];
    OstraIsacfix_EstimatePitchGains(c.signal.data(), &state, lags, gains);  // fills the history
    OstraIsacfix_EstimatePitchGains(c.signal.data() + 240, &state, lags, gains);
    for (int j = 0; j < 4; ++j) {
      EXPECT_GE(gains[j], c.min_gain) << c.name << " subframe " << j;
      EXPECT_LE(gains[j], c.max_gain) << c.name << " subframe " << j;
    }
    EXPECT_NEAR(state.gain_filter.lag, c.lag, 3) << c.name;
  }
  // Noise has no pitch: the gains stay low.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 3000);
  std::vector<int16_t> x(480);
  for (auto& v : x) v = static_cast<int16_t>(std::lround(std::clamp(noise(rng), -32000.0, 32000.0)));
  IsacfixPitchAnalysisState state;
  OstraIsacfix_InitPitchAnalysis(&state);
  const int16_t lags[4] = {9000, 9000, 9000, 9000};
  int16_t gains[4];
  OstraIsacfix_EstimatePitchGains(x.data(), &state, lags, gains);
  OstraIsacfix_EstimatePitchGains(x.data() + 240, &state, lags, gains);
  for (int j = 0; j < 4; ++j) EXPECT_LT(gains[j], 300) << j;
}

// The lag moves a fifth of the way per 12 samples from the last block's:
// after a jump from 102 to 106 the first subframe is still on its way,
// while a lag set at once would match there too.
TEST(IsacAnalysisTest, PitchGainsFollowTheLagRamp) {
  const auto x = Pulses(104, 480);
  IsacfixPitchAnalysisState state;
  OstraIsacfix_InitPitchAnalysis(&state);
  const int16_t before[4] = {13056, 13056, 13056, 13056};
  int16_t gains[4];
  OstraIsacfix_EstimatePitchGains(x.data(), &state, before, gains);
  const int16_t after[4] = {13568, 13568, 13568, 13568};
  OstraIsacfix_EstimatePitchGains(x.data() + 240, &state, after, gains);
  for (int j = 1; j < 4; ++j) EXPECT_EQ(gains[j], 1843) << j;
  EXPECT_LT(gains[0], 1500);
  EXPECT_NEAR(state.gain_filter.lag, 13568, 3);
}

}  // namespace
