// Noise suppression through the module: the SNR it gains on speech in
// stationary noise, its gain floors per level, silence and the upper band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/noise_suppression_x.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;
using ostra::NoiseSuppression;

// Measures what noise suppression does to synthetic signals sent through an AudioProcessing
// instance in 10 ms blocks. RunThrough produces the output, and the tests compare its level or its
// speech-to-pause ratio with that of the input, leaving out the first seconds while the noise
// estimate settles. PauseSnr needs the suppressor's delay to line the output up with the input's
// syllables, whereas the plain RMS comparisons do without it. The last test calls the OstraNsx_
// core directly for its refusals.
struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

// Input that does not fill a last block of rate / 100 samples is dropped. The output keeps the
// suppressor's delay, which callers must allow for when they compare positions.
std::vector<int16_t> RunThrough(AudioProcessing* apm, int rate, const std::vector<int16_t>& input) {
  const int n = rate / 100;
  std::vector<int16_t> out;
  for (size_t at = 0; at + n <= input.size(); at += n) {
    AudioFrame frame;
    ostra_test::FillFrame(&frame, rate, 1, input.data() + at);
    EXPECT_EQ(apm->ProcessStream(&frame), 0);
    out.insert(out.end(), frame.data_, frame.data_ + n);
  }
  return out;
}

// SNR from the signal's own pauses: power in the middle of the syllables
// less the power in the gaps, over the power in the gaps (the speech-like
// signal has 200 ms syllables every 300 ms). The suppressor's delay is
// taken out first.
double PauseSnr(const std::vector<int16_t>& x, int rate, size_t from, int delay) {
  double active = 0, pause = 0;
  size_t na = 0, np = 0;
  for (size_t i = from; i + delay < x.size(); ++i) {
    // The place in the 300 ms cycle comes from i, the undelayed time, while the sample is read
    // delay positions later. At 16 kHz, i = 35200 is 2.2 s, 0.1 s into a cycle and so active; i =
    // 37600 is 2.35 s, 0.25 s into it and so a pause.
    const double cycle = std::fmod(double(i) / rate, 0.3);
    const double v = x[i + delay];
    // Both windows keep clear of the syllable's edges at 0 and 0.2 s, so rises, decays and
    // processing tails count for neither side.
    if (cycle > 0.05 && cycle < 0.15) {
      active += v * v;
      ++na;
    } else if (cycle > 0.22 && cycle < 0.28) {
      pause += v * v;
      ++np;
    }
  }
  // The signal must run past from for long enough to reach both windows, or a count of zero makes
  // the result NaN.
  active /= double(na);
  pause /= double(np);
  // The active part holds speech and noise, so the pause power is subtracted first. With means of
  // 1100 and 100 the result is 10 * log10(10) = 10 dB.
  return 10 * std::log10((active - pause) / pause);
}

TEST(NoiseSuppression, GainsSnrOnSpeechInPinkNoise) {
  struct Case {
    int rate;
    double input_snr;
    double min_gain_db;
  } cases[] = {
      {16000, 0, 4.0}, {16000, 10, 5.0}, {16000, 20, 5.0},
      {8000, 0, 3.0},  {8000, 10, 4.0},  {8000, 20, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.input_snr << " dB");
    const int samples = c.rate * 6;
    const auto speech = ostra_test::SpeechLike(c.rate, samples, 16000, 21);
    const double speech_rms = ostra_test::Rms(speech, 0, speech.size());
    // An input SNR of 20 dB asks for noise at a tenth of the speech RMS, 0 dB for equal levels.
    // That RMS includes the gaps, so the figure PauseSnr measures need not equal input_snr.
    const auto noise = ostra_test::PinkNoise(samples, speech_rms * std::pow(10.0, -c.input_snr / 20), 22);
    std::vector<int16_t> noisy(samples);
    for (int i = 0; i < samples; ++i) noisy[i] = static_cast<int16_t>(std::clamp(speech[i] + noise[i], -32768.0, 32767.0));

    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->set_sample_rate_hz(c.rate), 0);
    ASSERT_EQ(apm->noise_suppression()->set_level(NoiseSuppression::kModerate), 0);
    ASSERT_EQ(apm->noise_suppression()->Enable(true), 0);
    const auto out = RunThrough(apm.get(), c.rate, noisy);
    const size_t from = 2 * c.rate;  // past the noise estimator's start-up
    // Both values are 6 ms at their rate.
    const int delay = c.rate == 8000 ? 48 : 96;
    const double snr_in = PauseSnr(noisy, c.rate, from, 0);
    const double snr_out = PauseSnr(out, c.rate, from, delay);
    std::printf("noise suppression %d Hz input %4.1f dB: measured in %5.1f dB, out %5.1f dB, gained %4.1f dB\n", c.rate,
                c.input_snr, snr_in, snr_out, snr_out - snr_in);
    EXPECT_GT(snr_out - snr_in, c.min_gain_db);
  }
}

TEST(NoiseSuppression, LevelSetsHowDeepStationaryNoiseIsCut) {
  const auto noise = ostra_test::PinkNoise(16000 * 5, 1000, 5);
  std::vector<int16_t> input(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) input[i] = static_cast<int16_t>(noise[i]);
  // So high that the first level passes the comparison with its predecessor.
  double previous = 1e9;
  for (auto level : {NoiseSuppression::kLow, NoiseSuppression::kModerate, NoiseSuppression::kHigh,
                     NoiseSuppression::kVeryHigh}) {
    // A new instance per level, so that no noise estimate carries over from the level before.
    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->noise_suppression()->set_level(level), 0);
    ASSERT_EQ(apm->noise_suppression()->Enable(true), 0);
    const auto out = RunThrough(apm.get(), 16000, input);
    const double att = 20 * std::log10(ostra_test::Rms(out, 48000, out.size()) / ostra_test::Rms(input, 48000, input.size()));
    std::printf("noise suppression level %d: stationary noise %5.1f dB\n", level, att);
    if (level == NoiseSuppression::kLow) {
      // A gain of one half is -6.02 dB, which leaves about 1 dB of slack.
      EXPECT_GT(att, -7.0) << "the mild level floors its gain at one half";
    }
    EXPECT_LT(att, -2.0);
    // The levels must be listed from mild to strong: each may cut at most 0.5 dB less than the one
    // before.
    EXPECT_LE(att, previous + 0.5);
    previous = att;
  }
}

TEST(NoiseSuppression, SettingsSilenceAndTheUpperBand) {
  ApmPtr apm(AudioProcessing::Create(0));
  NoiseSuppression* ns = apm->noise_suppression();
  EXPECT_EQ(ns->level(), NoiseSuppression::kModerate);
  EXPECT_EQ(ns->set_level(static_cast<NoiseSuppression::Level>(4)), AudioProcessing::kBadParameterError);
  EXPECT_EQ(ns->level(), NoiseSuppression::kModerate);
  // Reads the same before and after Enable, so callers must not take the value for a probability
  // between 0 and 1.
  EXPECT_EQ(ns->speech_probability(), -4.0f);
  ASSERT_EQ(ns->Enable(true), 0);
  EXPECT_EQ(ns->speech_probability(), -4.0f);

  // Digital silence stays silence.
  const auto out = RunThrough(apm.get(), 16000, std::vector<int16_t>(16000, 0));
  for (int16_t v : out) ASSERT_EQ(v, 0);

  // At 32 kHz both bands run; a tone in the upper band comes through delayed,
  // scaled by one gain per block, never boosted.
  ASSERT_EQ(apm->set_sample_rate_hz(32000), 0);
  // The rate change on a running instance must keep the suppressor enabled.
  EXPECT_TRUE(ns->is_enabled());
  // At 32 kHz the bands meet at 8 kHz, so 12 kHz lies in the upper one.
  const auto tone = ostra_test::Sine(32000, 12000, 8000, 32000 * 2);
  const auto out32 = RunThrough(apm.get(), 32000, tone);
  ASSERT_EQ(out32.size(), tone.size());
  const double ratio = ostra_test::Rms(out32, 32000, out32.size()) / ostra_test::Rms(tone, 32000, tone.size());
  EXPECT_GT(ratio, 0.05);
  EXPECT_LT(ratio, 1.05);
}

TEST(NoiseSuppression, CoreRefusesBadArguments) {
  NsxHandle* nsx = nullptr;
  ASSERT_EQ(OstraNsx_Create(&nsx), 0);
  int16_t frame[160] = {};
  EXPECT_EQ(OstraNsx_Process(nsx, frame, nullptr, frame, nullptr), -1) << "not initialized";
  // A refused rate does not spoil the handle: the next Init with 32000 succeeds.
  EXPECT_EQ(OstraNsx_Init(nsx, 44100), -1);
  EXPECT_EQ(OstraNsx_Init(nsx, 32000), 0);
  EXPECT_EQ(OstraNsx_Process(nsx, frame, nullptr, frame, nullptr), -1) << "no upper band at 32 kHz";
  EXPECT_EQ(OstraNsx_set_policy(nsx, 4), -1);
  EXPECT_EQ(OstraNsx_set_policy(nsx, 3), 0);
  EXPECT_EQ(OstraNsx_Init(nullptr, 16000), -1);
  OstraNsx_Free(nsx);
}

}  // namespace
