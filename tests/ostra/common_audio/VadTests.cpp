// The voice activity detector: argument checks, the rate paths, hangover and
// behaviour on synthetic speech and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <random>
#include <vector>

#include "ostra/common_audio/vad/vad.h"
#include "ostra/common_audio/vad/vad_core.h"

namespace {

struct Vad {
  Vad() {
    EXPECT_EQ(OstraVad_Create(&handle), 0);
    EXPECT_EQ(OstraVad_Init(handle), 0);
  }
  ~Vad() { OstraVad_Free(handle); }
  VadInst* handle = nullptr;
};

TEST(Vad, RefusesBadArgumentsWithoutChangingState) {
  EXPECT_EQ(OstraVad_Create(nullptr), -1);
  EXPECT_EQ(OstraVad_Free(nullptr), -1);
  EXPECT_EQ(OstraVad_Init(nullptr), -1);
  VadInst* raw = nullptr;
  ASSERT_EQ(OstraVad_Create(&raw), 0);
  std::vector<int16_t> frame(1440, 1000);
  EXPECT_EQ(OstraVad_Process(raw, 8000, frame.data(), 80), -1) << "not initialized";
  EXPECT_EQ(OstraVad_set_mode(raw, 1), -1) << "not initialized";
  OstraVad_Free(raw);

  Vad vad;
  const OstraVadInst before = *vad.handle;
  const std::pair<int, int> bad[] = {{8000, 100}, {8000, 170}, {44100, 441}, {16000, 80}, {48000, 481}, {8000, 0}};
  for (auto [rate, length] : bad) EXPECT_EQ(OstraVad_Process(vad.handle, rate, frame.data(), length), -1) << rate << " " << length;
  EXPECT_EQ(OstraVad_Process(vad.handle, 8000, nullptr, 80), -1);
  EXPECT_EQ(OstraVad_set_mode(vad.handle, 4), -1);
  EXPECT_EQ(OstraVad_set_mode(vad.handle, -1), -1);
  EXPECT_EQ(std::memcmp(&before, vad.handle, sizeof(before)), 0);
  for (int rate : {8000, 16000, 32000, 48000})
    for (int ms : {10, 20, 30}) EXPECT_GE(OstraVad_Process(vad.handle, rate, frame.data(), rate / 1000 * ms), 0);
  EXPECT_EQ(OstraVad_set_mode(vad.handle, 3), 0);
  EXPECT_EQ(vad.handle->total[0], 1100);
}

TEST(Vad, DigitalSilenceNeverReachesTheModels) {
  Vad vad;
  std::vector<int16_t> zeros(240, 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(OstraVad_Process(vad.handle, 8000, zeros.data(), 80), 0);
  EXPECT_EQ(vad.handle->frame_counter, 0);
  int16_t features[6];
  OstraVadInst copy = *vad.handle;
  EXPECT_EQ(OstraVad_CalculateFeatures(&copy, zeros.data(), 80, features), 0);
  const int16_t offsets[6] = {368, 368, 272, 176, 176, 176};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(features[c], offsets[c]);
}

// Loud broadband frames are speech; after them digital silence keeps answering
// 1 for the hangover: 8 frames after a short run, 14 after more than six.
TEST(Vad, HangoverAfterShortAndLongRuns) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 6000);
  std::vector<int16_t> loud(80), zeros(80, 0);
  for (int run : {3, 20}) {
    Vad vad;
    int speech = 0;
    for (int i = 0; i < run; ++i) {
      for (auto& v : loud) v = int16_t(std::clamp(noise(rng), -32000.0, 32000.0));
      speech += OstraVad_Process(vad.handle, 8000, loud.data(), 80);
    }
    ASSERT_EQ(speech, run) << "every loud frame counts as speech";
    const int expected = run > 6 ? 14 : 8;
    EXPECT_EQ(vad.handle->over_hang, expected);
    // The first silent frame still carries the split filters' tail and is speech itself.
    int hang = 0;
    while (OstraVad_Process(vad.handle, 8000, zeros.data(), 80) == 1) ++hang;
    EXPECT_EQ(hang, expected + 1) << run;
    EXPECT_EQ(OstraVad_Process(vad.handle, 8000, zeros.data(), 80), 0);
  }
}

std::vector<int16_t> SpeechLike(int rate, double seconds, uint32_t seed, double noise_level) {
  // Voiced syllables (a 120 Hz pulse train through two formant resonators,
  // 200 ms on, 200 ms off) over stationary noise.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  const int n = int(rate * seconds);
  std::vector<int16_t> out(n);
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  auto resonator = [rate](double f, double bw, double& a1, double& a2) {
    const double r = std::exp(-M_PI * bw / rate);
    a1 = 2 * r * std::cos(2 * M_PI * f / rate);
    a2 = -r * r;
  };
  double a1, a2, b1, b2;
  resonator(700, 100, a1, a2);
  resonator(1200, 150, b1, b2);
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const bool on = std::fmod(t, 0.4) < 0.2;
    const double envelope = on ? std::sin(M_PI * std::fmod(t, 0.4) / 0.2) : 0;
    const double pulse = (i % (rate / 120) == 0) ? 1.0 : 0.0;
    const double y = pulse * envelope * 6000 + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    const double z = y + b1 * z1 + b2 * z2;
    z2 = z1;
    z1 = z;
    out[i] = int16_t(std::clamp(z * 0.05 + noise(rng) * noise_level, -32000.0, 32000.0));
  }
  return out;
}

// On syllables over noise, most frames inside syllables are active and most
// frames in the gaps between them (past the hangover) are not, at every rate.
TEST(Vad, SeparatesSyllablesFromNoise) {
  for (int rate : {8000, 16000, 32000, 48000}) {
    Vad vad;
    const auto signal = SpeechLike(rate, 6.0, 9, 150);
    const int frame = rate / 100;
    int in_syllable = 0, active_in_syllable = 0, in_gap = 0, active_in_gap = 0;
    for (int f = 0; (f + 1) * frame <= int(signal.size()); ++f) {
      const int result = OstraVad_Process(vad.handle, rate, signal.data() + f * frame, frame);
      ASSERT_GE(result, 0);
      const double t = f * 0.01;
      if (t < 2.0) continue;  // let the models adapt
      const double phase = std::fmod(t, 0.4);
      if (phase > 0.04 && phase < 0.16) {
        ++in_syllable;
        active_in_syllable += result;
      } else if (phase > 0.36) {
        ++in_gap;
        active_in_gap += result;
      }
    }
    EXPECT_GT(active_in_syllable, in_syllable * 9 / 10) << rate;
    EXPECT_LT(active_in_gap, in_gap / 2) << rate;
  }
}

// The 16 and 48 kHz paths are the 8 kHz classifier on the down-converted frame;
// a 30 ms frame at 48 kHz uses its three 10 ms blocks in order.
TEST(Vad, WideRatesClassifyTheDownConvertedFrame) {
  const auto signal = SpeechLike(48000, 1.0, 4, 300);
  Vad direct;
  OstraVadInst manual = *direct.handle;
  for (int f = 0; f < 30; ++f) {
    const int16_t* frame = signal.data() + f * 1440;
    const int result = OstraVad_Process(direct.handle, 48000, frame, 1440);
    int16_t narrow[240];
    for (int b = 0; b < 3; ++b) {
      int32_t scratch[736] = {0};
      OstraSpl_Resample48khzTo8khz(frame + 480 * b, narrow + 80 * b, &manual.state_48_to_8, scratch);
    }
    EXPECT_EQ(result, OstraVad_CalcVad8khz(&manual, narrow, 240) > 0 ? 1 : 0);
  }
  EXPECT_EQ(std::memcmp(&manual, direct.handle, sizeof(manual)), 0);

  const auto wide = SpeechLike(16000, 1.0, 5, 300);
  Vad sixteen;
  OstraVadInst by_hand = *sixteen.handle;
  for (int f = 0; f < 50; ++f) {
    int16_t narrow[80];
    OstraVad_Downsampling(wide.data() + 160 * f, narrow, &by_hand.downsampling_filter_states[2], 160);
    EXPECT_EQ(OstraVad_Process(sixteen.handle, 16000, wide.data() + 160 * f, 160),
              OstraVad_CalcVad8khz(&by_hand, narrow, 80) > 0 ? 1 : 0);
  }
  EXPECT_EQ(std::memcmp(&by_hand, sixteen.handle, sizeof(by_hand)), 0);
}

// The half-rate step and the log energy worked out by hand from their formulas.
TEST(Vad, DownsamplingStepByHand) {
  int32_t state[2] = {0, 0};
  const int16_t in[4] = {1000, -2000, 3000, 500};
  int16_t out[2];
  OstraVad_Downsampling(in, out, state, 4);
  // t0 = (0 >> 1) + (5243 * 1000 >> 14) = 320; a = 1000 - (5243 * 320 >> 12) = 591
  // t1 = (0 >> 1) + (1392 * -2000 >> 14) = -170; b = -2000 - (1392 * -170 >> 12) = -2000 + 58 = -1942
  EXPECT_EQ(out[0], 150);
  // t0 = (591 >> 1) + (5243 * 3000 >> 14) = 295 + 960 = 1255; t1 = (-1942 >> 1) + (1392 * 500 >> 14) = -971 + 42 = -929
  EXPECT_EQ(out[1], 326);
  // a = 3000 - (5243 * 1255 >> 12) = 3000 - 1606; b = 500 - (1392 * -929 >> 12) = 500 + 316
  EXPECT_EQ(state[0], 1394);
  EXPECT_EQ(state[1], 816);
}

}  // namespace

namespace {

// Every decision of the 8 kHz classifier, hangover included, agrees with a
// second writing of its formulas in Python (vad_reference.py), on syllables
// over noise, for each mode and frame length.
TEST(Vad, DecisionsAgreeWithTheSecondWriting) {
  const auto signal = SpeechLike(8000, 4.0, 12, 200);
  for (int mode : {0, 3}) {
    for (int length : {80, 160, 240}) {
      Vad vad;
      ASSERT_EQ(OstraVad_set_mode(vad.handle, mode), 0);
      std::vector<int8_t> ours;
      for (size_t at = 0; at + length <= signal.size(); at += length)
        ours.push_back(int8_t(OstraVad_CalcVad8khz(vad.handle, signal.data() + at, length)));
      char in_name[] = "/tmp/ostra-vad-in-XXXXXX";
      char out_name[] = "/tmp/ostra-vad-out-XXXXXX";
      const int fd = mkstemp(in_name);
      close(mkstemp(out_name));
      ASSERT_EQ(write(fd, signal.data(), signal.size() * 2), ssize_t(signal.size() * 2));
      close(fd);
      const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                                  "/tests/ostra/common_audio/vad_reference.py " + std::to_string(mode) + " " +
                                  std::to_string(length) + " " + in_name + " " + out_name;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::ifstream file(out_name, std::ios::binary);
      std::vector<int8_t> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      unlink(in_name);
      unlink(out_name);
      ASSERT_EQ(ours.size(), expected.size());
      size_t first = ours.size();
      for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != expected[i]) {
          first = i;
          break;
        }
      EXPECT_EQ(first, ours.size()) << "mode " << mode << " length " << length << ": first difference at frame " << first;
      int active = 0;
      for (int8_t d : ours) active += d > 0;
      EXPECT_GT(active, 0);
      EXPECT_LT(active, int(ours.size()));
    }
  }
}

}  // namespace
