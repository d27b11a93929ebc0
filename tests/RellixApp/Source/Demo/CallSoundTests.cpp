// The main job's measure of what a call played: the tones found in it,
// their level, and their SNR against everything else, on signals made here
// with a known answer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "RellixApp/Source/Demo/CallSound.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// `seconds` of the tones (each at `amplitude` of full scale) in their turns
// plus white noise `snrDb` below the tones' power.
std::vector<int16_t> signal(const std::vector<double>& tones, double amplitude, double seconds, double snrDb,
                            bool turns) {
  const size_t count = static_cast<size_t>(seconds * kRate);
  std::vector<double> x(count, 0.0);
  for (size_t t = 0; t < tones.size(); ++t) {
    for (size_t i = 0; i < count; ++i) {
      // In turns: tone t sounds in the t-th of each two seconds, with ramps.
      double gain = 1.0;
      if (turns) {
        const double at = std::fmod(static_cast<double>(i) / kRate, 2.0 * tones.size());
        const double into = at - 2.0 * t;
        // Raised-cosine edges of 50 ms, as the synthetic microphone's.
        const double edge = into < 0 || into >= 2.0 ? 0.0 : std::min(1.0, std::min(into, 2.0 - into) / 0.05);
        gain = 0.5 - 0.5 * std::cos(kPi * edge);
      }
      x[i] += gain * amplitude * 32767.0 * std::sin(2.0 * kPi * tones[t] * i / kRate);
    }
  }
  double power = 0;
  for (double v : x) power += v * v;
  power /= static_cast<double>(count);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, std::sqrt(power / std::pow(10.0, snrDb / 10.0)));
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] + noise(random), -32768.0, 32767.0)));
  return out;
}

TEST(CallSoundMeasure, FindsTheTonesTheirLevelAndTheirSnr) {
  struct Case {
    const char* name;
    std::vector<double> tones;
    double snrDb;
    bool turns;
    double expectedSnrDb;  // within 2 dB
    double expectedDbfs;   // each tone's level while it sounds, within 1 dB
  } cases[] = {
      {"one tone, 30 dB", {660}, 30, false, 30, -12.0},
      {"one tone, 15 dB", {440}, 15, false, 15, -12.0},
      {"two tones at once, 25 dB", {440, 660}, 25, false, 25, -12.0},
      {"two tones in turns, 30 dB", {440, 880}, 30, true, 30, -12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = signal(c.tones, 0.25, 6.0, c.snrDb, c.turns);
    const CallSoundMeasure m = CallSound::measureSamples(samples.data(), samples.size(), kRate);
    std::printf("%s: SNR %.1f dB, %zu tone(s)\n", c.name, m.snrDb, m.tones.size());
    EXPECT_NEAR(m.seconds, 6.0, 0.01);
    ASSERT_EQ(m.tones.size(), c.tones.size());
    for (size_t t = 0; t < c.tones.size(); ++t) {
      EXPECT_NEAR(m.tones[t].hz, c.tones[t], 0.5);
      EXPECT_NEAR(m.tones[t].dbfs, c.expectedDbfs, 1.0);
    }
    // White noise over the whole band: a little of it falls in the tones'
    // own bins, which counts as signal.
    EXPECT_NEAR(m.snrDb, c.expectedSnrDb, 2.0);
  }
}

TEST(CallSoundMeasure, SilenceAndTooLittleHoldNoTone) {
  const std::vector<int16_t> silence(kRate * 2, 0);
  CallSoundMeasure m = CallSound::measureSamples(silence.data(), silence.size(), kRate);
  EXPECT_TRUE(m.tones.empty());
  EXPECT_EQ(m.snrDb, 0.0);
  EXPECT_LT(m.levelDbfs, -100.0);
  // Less than one 100 ms window measures nothing.
  const auto shortTone = signal({440}, 0.25, 0.05, 40, false);
  m = CallSound::measureSamples(shortTone.data(), shortTone.size(), kRate);
  EXPECT_EQ(m.seconds, 0.0);
  EXPECT_TRUE(m.tones.empty());
}

}  // namespace
