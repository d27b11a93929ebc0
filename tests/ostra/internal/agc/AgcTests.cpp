// The gain controller's analysis: a quiet and a loud talker (voiced,
// syllable-shaped synthetic speech) led to the target loudness through the
// recommended microphone level, the histogram's short-burst rule, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "ostra/internal/agc/agc.h"
#include "tests/Support/AudioSignals.h"

namespace {

// Plays `seconds` of the talker at a given RMS through a microphone whose
// gain follows the recommended level (0.39 dB per step around 128); returns
// the talker's RMS as captured at the end and the seconds until it first
// came within 3 dB of the target.
double Converge(double talker_rms, int seconds, double* seconds_to_target, int* final_level) {
  ostra::Agc agc;
  const auto talker = rellix::test::voicedTalker(16000 * seconds);
  const double target_rms = std::exp(ostra::AgcDbfsToLoudness(agc.target_level_dbfs()) / 5.8195460575138);
  int level = agc.MicLevel();
  *seconds_to_target = -1;
  double captured = 0;
  for (int block = 0; block < seconds * 100; ++block) {
    const double gain = std::pow(10.0, (level - 128) * 0.392156862745098 / 20);
    captured = talker_rms * gain;
    int16_t frame[160];
    for (int i = 0; i < 160; ++i) {
      frame[i] = static_cast<int16_t>(std::clamp(talker[160 * block + i] * talker_rms * gain, -32768.0, 32767.0));
    }
    EXPECT_EQ(agc.Process(frame, 160, 16000, 1), 0);
    level = agc.MicLevel();
    if (*seconds_to_target < 0 && std::fabs(20 * std::log10(captured / target_rms)) < 3.0) {
      *seconds_to_target = block / 100.0;
    }
  }
  *final_level = level;
  return 20 * std::log10(captured / target_rms);
}

TEST(Agc, QuietAndLoudTalkersReachTheTarget) {
  struct Case {
    const char* name;
    double rms;
  } cases[] = {{"quiet talker", 250}, {"loud talker", 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double to_target = 0;
    int level = 0;
    const double off_db = Converge(c.rms, 20, &to_target, &level);
    std::printf("agc %s (RMS %.0f): within 3 dB of the target after %.1f s, %.1f dB off after 20 s, level %d\n",
                c.name, c.rms, to_target, off_db, level);
    EXPECT_GE(to_target, 0.0) << "never reached the target";
    EXPECT_LT(to_target, 10.0);
    EXPECT_LT(std::fabs(off_db), 4.0) << "the dead zone leaves at most a few dB";
  }
}

TEST(Agc, RefusalsAndDefaults) {
  ostra::Agc agc;
  EXPECT_EQ(agc.MicLevel(), 128);
  EXPECT_EQ(agc.target_level_dbfs(), -25);
  EXPECT_EQ(agc.set_target_level_dbfs(0), -1);
  EXPECT_EQ(agc.set_target_level_dbfs(-100), -1);
  EXPECT_EQ(agc.set_target_level_dbfs(-10), 0);
  std::vector<int16_t> block(960, 100);
  EXPECT_EQ(agc.Process(block.data(), 480, 48000, 1), -1);
  EXPECT_EQ(agc.Process(block.data(), 160, 16000, 3), -1);
  EXPECT_EQ(agc.Process(block.data(), 80, 8000, 1), 0);
  EXPECT_EQ(agc.Process(block.data(), 320, 32000, 2), 0);
  EXPECT_EQ(agc.MicLevel(), 128) << "too little audio for a recommendation";
  agc.SetMicLevel(200);
  EXPECT_EQ(agc.MicLevel(), 200);
}

TEST(LoudnessHistogram, ShortBurstsDoNotCount) {
  ostra::LoudnessHistogram h(100);
  // Seven likely-speech frames between unlikely ones vanish...
  h.Update(1000, 0.1);
  for (int i = 0; i < 7; ++i) h.Update(1000, 0.9);
  h.Update(1000, 0.1);
  EXPECT_EQ(h.AudioContent(), 0.0);
  // ...an eighth makes the run stay.
  for (int i = 0; i < 8; ++i) h.Update(1000, 0.9);
  h.Update(1000, 0.1);
  EXPECT_NEAR(h.AudioContent(), 8 * 921 / 1024.0, 1e-9);
  EXPECT_NEAR(ostra::LoudnessHistogram::BinCentre(15), 1.0, 1e-9);
  EXPECT_NEAR(ostra::LoudnessHistogram::BinCentre(76), 35664.7189489147, 1e-6);
}

}  // namespace
