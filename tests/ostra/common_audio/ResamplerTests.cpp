// The resampler against a direct windowed-sinc reference on sines and white
// noise at the rates the engine uses, and its block, capacity and reset rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ostra/common_audio/resampler/resampler.h"

namespace {

using ostra::Resampler;

// Ideal band-limited resampling: a Blackman-windowed sinc 48 input samples
// wide on each side, cut off at 0.95 of the lower Nyquist frequency.
std::vector<double> SincReference(const std::vector<double>& x, int fin, int fout) {
  // For 48000 to 16000 this is 0.95 * 0.5 / 3, about 0.158 cycles per input sample or 7600 Hz.
  // When converting up, the input rate is the lower one and the result is 0.475.
  const double cutoff = 0.95 * 0.5 * std::min(fin, fout) / fin;  // cycles per input sample
  // The integer quotient widens the sum as the cutoff falls: 48000 to 16000 takes 144 input
  // samples on each side. For 48000 to 32000 it is 1, and converting up it is 0, which max lifts
  // to 1, so both keep 48.
  const int half = 48 * std::max(1, fin / fout);
  const size_t count = x.size() * fout / fin;
  std::vector<double> y(count);
  for (size_t m = 0; m < count; ++m) {
    // Output sample m sits at this position in input samples. From 48000 to 32000, m = 3 lands on
    // 4.5, halfway between samples 4 and 5.
    const double t = double(m) * fin / fout;
    const int center = int(std::floor(t));
    double sum = 0;
    for (int k = center - half; k <= center + half; ++k) {
      // Samples outside the input count as zero, so the reference fades at its edges. Callers skip
      // the start for this reason.
      if (k < 0 || k >= int(x.size())) continue;
      const double tau = t - k;
      const double arg = 2 * cutoff * tau;
      // At whole positions t equals k and the quotient would be 0 / 0; its limit is 1.
      const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
      // The Blackman window reaches zero at tau = half + 1. Since t - center lies in [0, 1), tau
      // stays between -half and half + 1 and never passes that zero.
      const double w = 0.42 + 0.5 * std::cos(M_PI * tau / (half + 1)) + 0.08 * std::cos(2 * M_PI * tau / (half + 1));
      // The factor 2 * cutoff brings the sum of the weights close to 1, so a constant input keeps
      // its level at any ratio.
      sum += x[k] * 2 * cutoff * sinc * w;
    }
    y[m] = sum;
  }
  return y;
}

// One resampler takes all the blocks in turn, so its filter state runs on across block borders and
// the joined output is one continuous signal.
std::vector<int16_t> Convert(int fin, int fout, const std::vector<int16_t>& in) {
  Resampler r(fin, fout, ostra::kResamplerSynchronous);
  const int block = fin / 100;  // 10 ms blocks, as the engine feeds it
  std::vector<int16_t> out;
  // The 8 spare samples let a push that gives too many show up as a wrong length below, not as a
  // capacity error.
  std::vector<int16_t> chunk(fout / 100 + 8);
  // A tail shorter than a block is dropped. The inputs here last 0.25 s, which is 25 whole blocks
  // at each rate in use.
  for (size_t at = 0; at + block <= in.size(); at += block) {
    int length = 0;
    EXPECT_EQ(r.Push(in.data() + at, block, chunk.data(), int(chunk.size()), length), 0) << fin << "->" << fout;
    EXPECT_EQ(length, fout / 100);
    out.insert(out.end(), chunk.begin(), chunk.begin() + length);
  }
  return out;
}

// Amplitude of the component at f (Hz) by least squares, skipping the start-up.
double Amplitude(const std::vector<double>& y, int fs, double f, size_t skip) {
  // These sums are the normal equations for fitting y = a * sin + b * cos. The fit needs no whole
  // number of periods in the stretch, unlike a single DFT bin.
  double ss = 0, sc = 0, s2 = 0, c2 = 0, cs = 0;
  for (size_t n = skip; n < y.size(); ++n) {
    const double s = std::sin(2 * M_PI * f * n / fs), c = std::cos(2 * M_PI * f * n / fs);
    ss += y[n] * s;
    sc += y[n] * c;
    s2 += s * s;
    c2 += c * c;
    cs += s * c;
  }
  // The determinant vanishes when the sine or the cosine is zero at every sample, as at 0 Hz or
  // half the rate, so f must lie strictly between them.
  const double det = s2 * c2 - cs * cs;
  const double a = (ss * c2 - sc * cs) / det, b = (sc * s2 - ss * cs) / det;
  // Taking the length of (a, b) drops the phase, so the resampler's delay does not count against
  // it.
  return std::hypot(a, b);
}

// skip must be smaller than y.size(): the difference is unsigned, and equal values would divide by
// zero.
double Rms(const std::vector<double>& y, size_t skip) {
  double e = 0;
  for (size_t n = skip; n < y.size(); ++n) e += y[n] * y[n];
  return std::sqrt(e / double(y.size() - skip));
}

std::vector<double> ToDouble(const std::vector<int16_t>& v) { return {v.begin(), v.end()}; }

struct Ratio {
  int fin, fout;
};
// Each pair stands beside its reverse. All rates are multiples of 100, so a 10 ms block is a whole
// number of samples on both sides.
const Ratio kRatios[] = {{8000, 16000},  {16000, 8000},  {16000, 32000}, {32000, 16000},
                         {32000, 48000}, {48000, 32000}, {8000, 32000},  {32000, 8000},
                         {16000, 48000}, {48000, 16000}, {8000, 48000},  {48000, 8000}};

// Pass band: sines up to 0.8 of the lower Nyquist frequency keep their level
// as the reference does (measured: within 0.07 dB).
TEST(Resampler, PassBandOnSinesMatchesSincReference) {
  for (const Ratio& r : kRatios) {
    const double nyquist = 0.5 * std::min(r.fin, r.fout);
    for (double fraction : {0.05, 0.25, 0.5, 0.8}) {
      const double f = fraction * nyquist;
      std::vector<int16_t> in(r.fin / 4);  // 0.25 s
      for (size_t n = 0; n < in.size(); ++n) in[n] = int16_t(std::lround(10000 * std::sin(2 * M_PI * f * n / r.fin)));
      const auto out = ToDouble(Convert(r.fin, r.fout, in));
      const auto ref = SincReference(ToDouble(in), r.fin, r.fout);
      // 50 ms of the 250 ms output is left out, far more than the reference's 48 samples of
      // fade-in at 8000 Hz, which last 6 ms.
      const size_t skip = r.fout / 20;
      const double ours = 20 * std::log10(Amplitude(out, r.fout, f, skip) / 10000);
      const double theirs = 20 * std::log10(Amplitude(ref, r.fout, f, skip) / 10000);
      if (std::getenv("OSTRA_PRINT_FIGURES")) std::printf("pass %d->%d %.0f Hz: %.3f dB (reference %.3f)\n", r.fin, r.fout, f, ours, theirs);
      // The tolerance is wider at 0.8 of Nyquist, where the two filters' roll-offs begin to
      // differ.
      EXPECT_NEAR(ours, theirs, fraction <= 0.5 ? 0.1 : 0.25) << r.fin << "->" << r.fout << " at " << f << " Hz";
    }
  }
}

// Stop band: when converting down, sines above the new Nyquist frequency are
// removed instead of folding back (measured: -80 dB or below).
TEST(Resampler, StopBandRejectsWhatWouldAlias) {
  for (const Ratio& r : kRatios) {
    if (r.fout >= r.fin) continue;
    const double out_nyquist = 0.5 * r.fout, in_nyquist = 0.5 * r.fin;
    // For 48000 to 16000 the tones are 10000, 16000 and 22800 Hz: just above the new limit,
    // midway, and near the top of the input band.
    for (double f : {out_nyquist * 1.25, out_nyquist + 0.5 * (in_nyquist - out_nyquist), in_nyquist * 0.95}) {
      std::vector<int16_t> in(r.fin / 4);
      for (size_t n = 0; n < in.size(); ++n) in[n] = int16_t(std::lround(10000 * std::sin(2 * M_PI * f * n / r.fin)));
      const auto out = ToDouble(Convert(r.fin, r.fout, in));
      // The whole RMS is measured instead of the amplitude at f, because an alias appears
      // elsewhere: 10000 Hz sampled at 16000 folds to 6000. The factor sqrt(2) turns RMS into sine
      // amplitude. Pure silence gives minus infinity and passes.
      const double level = 20 * std::log10(Rms(out, r.fout / 20) * std::sqrt(2.0) / 10000);
      if (std::getenv("OSTRA_PRINT_FIGURES")) std::printf("stop %d->%d %.0f Hz: %.1f dB\n", r.fin, r.fout, f, level);
      EXPECT_LT(level, -70.0) << r.fin << "->" << r.fout << " at " << f << " Hz";
    }
  }
}

// White noise: the output spectrum follows the reference's band by band up to
// 0.75 of the lower Nyquist frequency (measured: within 0.45 dB).
TEST(Resampler, WhiteNoiseSpectrumFollowsReference) {
  // The generator runs on through all the ratios, so adding or reordering entries in kRatios
  // changes the noise the later ones get.
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 4000);
  for (const Ratio& r : kRatios) {
    std::vector<int16_t> in(r.fin / 4);
    for (auto& v : in) v = int16_t(std::lround(std::clamp(noise(rng), -32000.0, 32000.0)));
    const auto out = ToDouble(Convert(r.fin, r.fout, in));
    const auto ref = SincReference(ToDouble(in), r.fin, r.fout);
    const size_t skip = r.fout / 20;
    const int bands = 8;
    const double nyquist = 0.5 * std::min(r.fin, r.fout);
    // Band powers from a plain DFT over the steady part, bands up to 0.75 of the lower Nyquist.
    const size_t length = std::min<size_t>(1024, out.size() - skip);
    for (int b = 0; b < bands; ++b) {
      double ours = 0, theirs = 0;
      const double low = 0.75 * nyquist * b / bands, high = 0.75 * nyquist * (b + 1) / bands;
      // The upper bound is exclusive, so no bin falls in two bands. From 8000 to 48000 a band is
      // 375 Hz and a bin 46.875 Hz, which puts bins 0 to 7 in band 0.
      for (int k = int(std::ceil(low * length / r.fout)); k < high * length / r.fout; ++k) {
        std::complex<double> a = 0, c = 0;
        for (size_t n = 0; n < length; ++n) {
          const std::complex<double> w = std::polar(1.0, -2 * M_PI * k * double(n) / length);
          a += out[skip + n] * w;
          c += ref[skip + n] * w;
        }
        // Only power is summed, so a phase difference between the resampler and the reference does
        // not matter.
        ours += std::norm(a);
        theirs += std::norm(c);
      }
      if (std::getenv("OSTRA_PRINT_FIGURES")) std::printf("noise %d->%d band %d: %.2f dB\n", r.fin, r.fout, b, 10 * std::log10(ours / theirs));
      EXPECT_NEAR(10 * std::log10(ours / theirs), 0.0, 0.75) << r.fin << "->" << r.fout << " band " << b;
    }
  }
}

TEST(Resampler, BlockAndCapacityRules) {
  Resampler r(32000, 16000, ostra::kResamplerSynchronous);
  std::vector<int16_t> in(960, 100), out(960);
  int length = -7;
  EXPECT_EQ(r.Push(in.data(), 320, out.data(), 160, length), 0);
  EXPECT_EQ(length, 160);
  length = -7;
  // One sample short of the 160 needed is refused outright; nothing is cut to fit.
  EXPECT_EQ(r.Push(in.data(), 320, out.data(), 159, length), -1);
  EXPECT_EQ(length, -7) << "a failed push leaves the length unwritten";

  Resampler third(48000, 16000, ostra::kResamplerSynchronous);
  // 441 is a multiple of 3, yet it is refused: dividing evenly by the ratio is not enough.
  EXPECT_EQ(third.Push(in.data(), 441, out.data(), 960, length), -1);
  EXPECT_EQ(third.Push(in.data(), 960, out.data(), 960, length), 0);
  EXPECT_EQ(length, 320);

  Resampler copy(16000, 16000, ostra::kResamplerSynchronous);
  // Equal rates still have to respect the output capacity.
  EXPECT_EQ(copy.Push(in.data(), 160, out.data(), 159, length), -1);

  Resampler unsupported;
  EXPECT_EQ(unsupported.Push(in.data(), 160, out.data(), 960, length), -1);
  EXPECT_EQ(unsupported.Reset(44100, 48000, ostra::kResamplerSynchronous), -1);
  // A failed Reset leaves the object refusing pushes, as it did before any rates were set.
  EXPECT_EQ(unsupported.Push(in.data(), 160, out.data(), 960, length), -1);
  EXPECT_EQ(unsupported.Reset(0, 48000, ostra::kResamplerSynchronous), -1);
  // 44000 to 16000 is 11:4, so 440 samples give 160, and the same object works after its earlier
  // failures.
  EXPECT_EQ(unsupported.Reset(44000, 16000, ostra::kResamplerSynchronous), 0);
  EXPECT_EQ(unsupported.Push(in.data(), 440, out.data(), 960, length), 0);
  EXPECT_EQ(length, 160);
}

TEST(Resampler, StereoSplitsChannelsAndKeepsThemApart) {
  // In stereo, lengths and capacity count samples of both channels: 320 in is 160 pairs, which
  // become 480 pairs or 960 samples.
  Resampler r(16000, 48000, ostra::kResamplerSynchronousStereo);
  std::vector<int16_t> in(320), out(960);
  for (int i = 0; i < 160; ++i) {
    in[2 * i] = int16_t(8000 * std::sin(2 * M_PI * 500 * i / 16000.0));
    in[2 * i + 1] = 0;
  }
  int length = 0;
  ASSERT_EQ(r.Push(in.data(), 320, out.data(), 960, length), 0);
  EXPECT_EQ(length, 960);
  double left = 0, right = 0;
  for (int i = 0; i < 480; ++i) {
    left += std::abs(out[2 * i]);
    right += std::abs(out[2 * i + 1]);
  }
  // A settled tone of this level would sum to about 2.4 million, so the bound leaves ample room
  // for start-up. The right channel must be exactly zero: one leaked unit fails.
  EXPECT_GT(left, 100000);
  EXPECT_EQ(right, 0);
  // An odd count cannot be split into pairs.
  EXPECT_EQ(r.Push(in.data(), 319, out.data(), 960, length), -1);
}

TEST(Resampler, ResetIfNeededKeepsStateOnlyForSameSettings) {
  std::vector<int16_t> in(160), out_a(320), out_b(320);
  for (int i = 0; i < 160; ++i) in[i] = int16_t(9000 * std::sin(i * 0.3));
  // b is the control: it gets the same pushes but no ResetIfNeeded, so equal second outputs show
  // that a kept its filter state.
  Resampler a(16000, 32000, ostra::kResamplerSynchronous), b(16000, 32000, ostra::kResamplerSynchronous);
  int length = 0;
  a.Push(in.data(), 160, out_a.data(), 320, length);
  b.Push(in.data(), 160, out_b.data(), 320, length);
  EXPECT_EQ(a.ResetIfNeeded(16000, 32000, ostra::kResamplerSynchronous), 0);
  // 16500 and 32999 fall to 16 and 32 in whole kHz, the rates already set.
  EXPECT_EQ(a.ResetIfNeeded(16500, 32999, ostra::kResamplerSynchronous), 0) << "rates count in whole kHz";
  a.Push(in.data(), 160, out_a.data(), 320, length);
  b.Push(in.data(), 160, out_b.data(), 320, length);
  EXPECT_EQ(out_a, out_b) << "the state carried over";
  // The rates are unchanged here; the new type alone must bring in stereo handling, seen in 320
  // samples giving 640.
  EXPECT_EQ(a.ResetIfNeeded(16000, 32000, ostra::kResamplerSynchronousStereo), 0);
  std::vector<int16_t> stereo_in(320, 0), stereo_out(640);
  EXPECT_EQ(a.Push(stereo_in.data(), 320, stereo_out.data(), 640, length), 0);
  EXPECT_EQ(length, 640);
}

// A refused 3:2 push (input not a multiple of 240) must not touch the state:
// the next good pushes give what a fresh resampler gives.
TEST(Resampler, FailedThreeToTwoPushLeavesStateAsItWas) {
  std::vector<int16_t> in(480);
  for (int i = 0; i < 480; ++i) in[i] = int16_t(12000 * std::sin(i * 0.05) + 3000 * std::cos(i * 0.9));
  Resampler tried(48000, 32000, ostra::kResamplerSynchronous), fresh(48000, 32000, ostra::kResamplerSynchronous);
  std::vector<int16_t> out_a(320), out_b(320);
  int length = 0;
  EXPECT_EQ(tried.Push(in.data(), 250, out_a.data(), 320, length), -1);
  // The second refusal has a good length but room for only 160 of the 320 output samples, so both
  // kinds of error are tried before the comparison.
  EXPECT_EQ(tried.Push(in.data(), 480, out_a.data(), 160, length), -1);
  ASSERT_EQ(tried.Push(in.data(), 480, out_a.data(), 320, length), 0);
  ASSERT_EQ(fresh.Push(in.data(), 480, out_b.data(), 320, length), 0);
  EXPECT_EQ(out_a, out_b);
}

}  // namespace
