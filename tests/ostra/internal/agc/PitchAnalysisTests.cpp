// Pitch analysis on synthetic voiced speech (a glottal pulse train through a
// vowel-like resonator) with a known period, on noise and on silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "ostra/internal/agc/pitch_analysis.h"

namespace {

using namespace ostra_pitch;

// Synthetic signals run through the band split and the pitch analysis, whose lags and gains are
// checked against known values or ranges. A signal goes frame by frame through
// OstraIsac_SplitWithLookahead, whose low band feeds OstraIsac_AnalyzePitch, and Result gathers
// four lag and gain pairs per frame. Both states are reset once and then carried from frame to
// frame, so the frames must be fed in order. The Levinson-Durbin recursion is checked apart, on
// autocorrelations given directly.
std::vector<float> Voiced(double f0, int samples) {
  std::vector<float> out(samples);
  const double period = 16000.0 / f0;
  double next = 0;
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  const double r = 0.95, w1 = 2 * M_PI * 600 / 16000, w2 = 2 * M_PI * 1400 / 16000;
  for (int i = 0; i < samples; ++i) {
    double x = 0;
    if (i >= next) {
      x = 1.0;
      next += period;
    }
    const double y = x + 2 * r * std::cos(w1) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    const double z = y + 2 * r * std::cos(w2) * z1 - r * r * z2;
    z2 = z1;
    z1 = z;
    out[i] = static_cast<float>(z * 300);
  }
  return out;
}

struct Result {
  std::vector<double> lags, gains;
};

Result Analyze(const std::vector<float>& x) {
  FilterBankState bank;
  PitchAnalysisState state;
  OstraIsac_ResetFilterBank(&bank);
  OstraIsac_ResetPitchAnalysis(&state);
  Result r;
  // Samples after the last whole frame are dropped.
  for (size_t at = 0; at + kFrameLen <= x.size(); at += kFrameLen) {
    double low[kFrameLenHalf], lags[4], gains[4];
    OstraIsac_SplitWithLookahead(x.data() + at, &bank, low);
    OstraIsac_AnalyzePitch(low, &state, lags, gains);
    for (int i = 0; i < 4; ++i) {
      r.lags.push_back(lags[i]);
      r.gains.push_back(gains[i]);
    }
  }
  return r;
}

TEST(PitchAnalysis, FindsTheLagOfVoicedSpeech) {
  for (double f0 : {100.0, 125.0, 160.0, 200.0}) {
    SCOPED_TRACE(f0);
    const Result r = Analyze(Voiced(f0, 16000));
    // Lags count samples of the half-rate low band, hence 8000 and not 16000: 100 Hz gives 80 and
    // 200 Hz gives 40, both inside the 20 to 140 range checked below.
    const double expected = 8000.0 / f0;
    int close = 0, total = 0;
    double gain_sum = 0;
    for (size_t i = 16; i < r.lags.size(); ++i) {  // after four frames
      ++total;
      if (std::fabs(r.lags[i] - expected) < 2.0) ++close;
      gain_sum += r.gains[i];
    }
    std::printf("pitch %.0f Hz: lag within 2 samples of %.1f in %d of %d sub-frames, mean gain %.2f\n", f0,
                expected, close, total, gain_sum / total);
    EXPECT_GT(close, total * 9 / 10);
    EXPECT_GT(gain_sum / total, 0.1);
  }
}

TEST(PitchAnalysis, StaysInRangeOnNoiseAndSilence) {
  std::mt19937 rng(3);
  std::normal_distribution<float> n(0, 3000);
  std::vector<float> noise(16000);
  for (float& v : noise) v = n(rng);
  const Result noisy = Analyze(noise);
  double mean = 0;
  for (double g : noisy.gains) mean += g;
  mean /= noisy.gains.size();
  std::printf("pitch gain on white noise: mean %.2f\n", mean);
  EXPECT_LT(mean, 0.3) << "noise has no pitch to predict";
  for (const auto& x : {noise, std::vector<float>(16000, 0.0f)}) {
    const Result r = Analyze(x);
    for (size_t i = 0; i < r.lags.size(); ++i) {
      ASSERT_GE(r.lags[i], 20.0);
      ASSERT_LE(r.lags[i], 140.0);
      ASSERT_GE(r.gains[i], 0.0);
      ASSERT_LE(r.gains[i], 0.45);
      ASSERT_FALSE(std::isnan(r.gains[i]));
    }
  }
}

TEST(PitchAnalysis, LevinsonDurbinOfSilenceIsZero) {
  const double r[3] = {0, 0, 0};
  // The nines make an output left unwritten show up as a failure.
  double a[3] = {9, 9, 9}, k[2] = {9, 9};
  EXPECT_EQ(OstraIsac_LevinsonDurbinFloat(r, a, k, 2), 0.0);
  for (double v : a) EXPECT_EQ(v, 0.0);
  // A first-order process x[n] = 0.5 x[n-1] + e: r1/r0 = 0.5.
  const double r2[3] = {4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0};
  // Worked through: the first step gives -(2/3)/(4/3) = -0.5 and an error of 4/3 * (1 - 0.25) = 1;
  // the second finds 1/3 - 0.5 * 2/3 = 0 left to predict, so a[2] stays 0.
  const double err = OstraIsac_LevinsonDurbinFloat(r2, a, k, 2);
  EXPECT_NEAR(a[1], -0.5, 1e-12);
  EXPECT_NEAR(a[2], 0.0, 1e-12);
  EXPECT_NEAR(err, 1.0, 1e-12);
}

}  // namespace
