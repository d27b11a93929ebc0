// Mobile echo control through the module: echo return loss enhancement on a
// far end played through a synthetic room, with and without near-end talk,
// at 8, 16 and (on the lower band) 32 kHz; the settings and the instance's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/echo_control_mobile.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;
using ostra::EchoControlMobile;

struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

struct EchoRun {
  double erle_db;        // over the last seconds, far end only
  double near_kept_db;   // near-end speech level out over in, while both talk
  double high_erle_db;   // the same above the lower band's 8 kHz (32 kHz only)
};

// The power of x's second difference: the part above a few kHz, where a
// 700 Hz formant is 34 dB down and 10 kHz 4 dB up.
double HighPower(const std::vector<int16_t>& x, size_t from, size_t to) {
  double p = 0;
  for (size_t i = std::max<size_t>(from, 2); i < to; ++i) {
    const double d = double(x[i]) - 2.0 * x[i - 1] + x[i - 2];
    p += d * d;
  }
  return p;
}

// far: the loudspeaker signal; the microphone hears its echo, delayed by
// delay_ms, plus near (may be empty). The module is told reported_ms.
EchoRun RunEcho(int rate, int delay_ms, int reported_ms, const std::vector<int16_t>& far,
            const std::vector<int16_t>& near) {
  ApmPtr apm(AudioProcessing::Create(0));
  EXPECT_EQ(apm->set_sample_rate_hz(rate), 0);
  EXPECT_EQ(apm->echo_control_mobile()->Enable(true), 0);
  EXPECT_EQ(apm->echo_control_mobile()->enable_comfort_noise(false), 0);
  const auto echo = ostra_test::Convolve(far, ostra_test::RoomResponse(rate, 3), rate * delay_ms / 1000);
  const int n = rate / 100;
  std::vector<int16_t> out;
  std::vector<int16_t> mic(far.size());
  for (size_t i = 0; i < far.size(); ++i) {
    const double v = echo[i] + (near.empty() ? 0.0 : near[i]);
    mic[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  for (size_t at = 0; at + n <= far.size(); at += n) {
    AudioFrame render, capture;
    ostra_test::FillFrame(&render, rate, 1, far.data() + at);
    ostra_test::FillFrame(&capture, rate, 1, mic.data() + at);
    EXPECT_EQ(apm->AnalyzeReverseStream(&render), 0);
    EXPECT_EQ(apm->set_stream_delay_ms(reported_ms), 0);
    EXPECT_EQ(apm->ProcessStream(&capture), 0);
    out.insert(out.end(), capture.data_, capture.data_ + n);
  }
  EchoRun r{};
  const size_t from = out.size() - 3 * rate;
  double in_p = 0, out_p = 0;
  for (size_t i = from; i < out.size(); ++i) {
    in_p += double(mic[i]) * mic[i];
    out_p += double(out[i]) * out[i];
  }
  r.erle_db = 10 * std::log10(in_p / std::max(out_p, 1.0));
  if (rate == 32000) {
    r.high_erle_db = 10 * std::log10(HighPower(mic, from, out.size()) / std::max(HighPower(out, from, out.size()), 1.0));
  }
  if (!near.empty()) {
    double ni = 0;
    for (size_t i = from; i < out.size(); ++i) ni += double(near[i]) * near[i];
    r.near_kept_db = 10 * std::log10(out_p / ni);
  }
  return r;
}

TEST(EchoControlMobile, EchoReturnLossEnhancementAfterConvergence) {
  struct Case {
    int rate, delay_ms, reported_ms;
    double floor_db;
  } cases[] = {
      {16000, 0, 0, 20.0},  {16000, 100, 100, 20.0}, {16000, 250, 240, 20.0},
      {8000, 50, 50, 20.0}, {8000, 500, 480, 20.0},  {32000, 100, 100, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, echo " << c.delay_ms << " ms, told " << c.reported_ms);
    const auto far = ostra_test::SpeechLike(c.rate, c.rate * 8, 20000, 51);
    const EchoRun r = RunEcho(c.rate, c.delay_ms, c.reported_ms, far, {});
    std::printf("mobile echo control %d Hz, echo delayed %d ms (told %d): ERLE %.1f dB\n", c.rate, c.delay_ms,
                c.reported_ms, r.erle_db);
    EXPECT_GT(r.erle_db, c.floor_db);
  }
}

// At 32 kHz the core cleans the lower band; the echo's upper band takes the
// lower band's gain, so a far end with sound above 8 kHz (a 10 kHz whistle
// in its syllables) is not heard back there either.
TEST(EchoControlMobile, AtThirtyTwoKilohertzTheUpperBandsEchoIsCutToo) {
  const int rate = 32000;
  std::vector<int16_t> far = ostra_test::SpeechLike(rate, rate * 8, 16000, 52);
  for (int i = 0; i < rate * 8; ++i) {
    const double cycle = std::fmod(static_cast<double>(i) / rate, 0.3);
    const double env = cycle < 0.2 ? std::sin(M_PI * cycle / 0.2) : 0.0;
    far[i] = static_cast<int16_t>(std::clamp(far[i] + 3000 * env * std::sin(2 * M_PI * 10000.0 * i / rate), -32768.0, 32767.0));
  }
  const EchoRun r = RunEcho(rate, 100, 100, far, {});
  std::printf("mobile echo control 32 kHz: ERLE %.1f dB, above 8 kHz %.1f dB\n", r.erle_db, r.high_erle_db);
  EXPECT_GT(r.erle_db, 20.0);
  EXPECT_GT(r.high_erle_db, 15.0);
}

TEST(EchoControlMobile, DoubleTalkKeepsTheNearEndAndDoesNotDiverge) {
  const int rate = 16000;
  const auto far = ostra_test::SpeechLike(rate, rate * 12, 20000, 61);
  // The near talker speaks from 4 to 8 s, after convergence; then the far end
  // talks alone again for 4 s, and the last 3 s show whether double talk
  // threw the echo estimate off for good.
  auto near = ostra_test::SpeechLike(rate, rate * 12, 8000, 62);
  for (int i = 0; i < rate * 12; ++i) {
    if (i < rate * 4 || i >= rate * 8) near[i] = 0;
  }
  const EchoRun after = RunEcho(rate, 100, 100, far, near);
  const EchoRun alone = RunEcho(rate, 100, 100, far, {});
  std::printf("mobile echo control: ERLE %.1f dB after double talk, %.1f dB without it\n", after.erle_db,
              alone.erle_db);
  EXPECT_GT(after.erle_db, 10.0);
  EXPECT_GT(after.erle_db, alone.erle_db - 3.0) << "double talk threw the echo estimate off";

  std::vector<int16_t> far8(far.begin(), far.begin() + rate * 8), near8(near.begin(), near.begin() + rate * 8);
  const EchoRun both = RunEcho(rate, 100, 100, far8, near8);
  std::printf("mobile echo control double talk: near end kept at %.1f dB of its level\n", both.near_kept_db);
  EXPECT_GT(both.near_kept_db, -6.0) << "the near talker was suppressed";
  EXPECT_LT(both.near_kept_db, 3.0) << "echo came back during double talk";
}

TEST(EchoControlMobile, SettingsAndEchoPath) {
  ApmPtr apm(AudioProcessing::Create(0));
  EchoControlMobile* ecm = apm->echo_control_mobile();
  EXPECT_EQ(ecm->routing_mode(), EchoControlMobile::kSpeakerphone);
  EXPECT_TRUE(ecm->is_comfort_noise_enabled());
  EXPECT_EQ(ecm->set_routing_mode(static_cast<EchoControlMobile::RoutingMode>(5)),
            AudioProcessing::kBadParameterError);
  std::vector<int16_t> path(65, 1000);
  EXPECT_EQ(ecm->SetEchoPath(nullptr, 130), AudioProcessing::kNullPointerError);
  EXPECT_EQ(ecm->SetEchoPath(path.data(), 128), AudioProcessing::kBadParameterError);
  EXPECT_EQ(ecm->SetEchoPath(path.data(), 130), 0);
  std::vector<int16_t> read(65, 0);
  EXPECT_EQ(ecm->GetEchoPath(read.data(), 130), AudioProcessing::kNotEnabledError);
  ASSERT_EQ(ecm->Enable(true), 0);
  ASSERT_EQ(ecm->GetEchoPath(read.data(), 130), 0);
  EXPECT_EQ(read, path);

  // Without a stream delay the block is refused and left alone.
  const auto speech = ostra_test::SpeechLike(16000, 160, 8000, 3);
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 1, speech.data());
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError);
  EXPECT_EQ(std::vector<int16_t>(frame.data_, frame.data_ + 160), speech);
  // A delay past 500 ms is clamped by the module with a warning, and the
  // block still runs.
  EXPECT_EQ(apm->set_stream_delay_ms(600), AudioProcessing::kBadStreamParameterWarning);
  EXPECT_EQ(apm->ProcessStream(&frame), 0);

  // 32 kHz keeps it running on the lower band instead of switching it off.
  ASSERT_EQ(apm->set_sample_rate_hz(32000), 0);
  EXPECT_TRUE(ecm->is_enabled());
}

// With a silent far end every suppression gain is one, so the output is the
// near end taken through the block transform and back; checked sample for
// sample against a second writing, start-up pass-through included.
TEST(EchoControlMobile, SilentFarEndPathMatchesTheRulesSampleForSample) {
  struct Case {
    int rate, delay_ms;
  } cases[] = {{16000, 0}, {16000, 47}, {8000, 20}, {8000, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, delay " << c.delay_ms);
    const int n = c.rate / 100;
    std::vector<int16_t> near = ostra_test::SpeechLike(c.rate, c.rate * 2, 26000, 71);
    for (int i = c.rate; i < c.rate + n * 3; ++i) near[i] = (i / 5) % 2 ? 32767 : -32768;
    void* aecm = nullptr;
    ASSERT_EQ(OstraAecm_Create(&aecm), 0);
    ASSERT_EQ(OstraAecm_Init(aecm, c.rate), 0);
    const std::vector<int16_t> silent(n, 0);
    std::vector<int16_t> out;
    for (size_t at = 0; at + n <= near.size(); at += n) {
      ASSERT_EQ(OstraAecm_BufferFarend(aecm, silent.data(), static_cast<int16_t>(n)), 0);
      int16_t block[160];
      ASSERT_EQ(OstraAecm_Process(aecm, near.data() + at, nullptr, block, static_cast<int16_t>(n),
                                  static_cast<int16_t>(c.delay_ms)),
                0);
      out.insert(out.end(), block, block + n);
    }
    OstraAecm_Free(aecm);
    const auto expected = ostra_test::RunReference(
        "aecm_reference.py", std::to_string(c.rate) + " " + std::to_string(c.delay_ms), near);
    ASSERT_EQ(expected.size(), out.size());
    size_t first = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != expected[i]) {
        first = i;
        break;
      }
    }
    EXPECT_EQ(first, out.size()) << "got " << out[first] << ", expected " << expected[first];
  }
}

TEST(EchoControlMobile, InstanceRefusals) {
  void* aecm = nullptr;
  ASSERT_EQ(OstraAecm_Create(&aecm), 0);
  EXPECT_EQ(OstraAecm_set_config(aecm, AecmConfig{1, 3}), -1);
  EXPECT_EQ(OstraAecm_get_error_code(aecm), AECM_UNINITIALIZED_ERROR);
  EXPECT_EQ(OstraAecm_Init(aecm, 32000), -1);
  EXPECT_EQ(OstraAecm_get_error_code(aecm), AECM_BAD_PARAMETER_ERROR);
  ASSERT_EQ(OstraAecm_Init(aecm, 8000), 0);
  EXPECT_EQ(OstraAecm_set_config(aecm, AecmConfig{1, 5}), -1);
  EXPECT_EQ(OstraAecm_set_config(aecm, AecmConfig{2, 3}), -1);
  EXPECT_EQ(OstraAecm_get_error_code(aecm), AECM_BAD_PARAMETER_ERROR);
  int16_t path[65];
  ASSERT_EQ(OstraAecm_GetEchoPath(aecm, path, 130), 0);
  EXPECT_EQ(path[0], 2040);
  EXPECT_EQ(path[1], 1815);
  EXPECT_EQ(path[64], 1676);
  EXPECT_EQ(OstraAecm_InitEchoPath(aecm, path, 128), -1);
  int16_t block[160] = {};
  EXPECT_EQ(OstraAecm_Process(aecm, block, nullptr, block, 100, 0), -1);
  EXPECT_EQ(OstraAecm_get_error_code(aecm), AECM_BAD_PARAMETER_ERROR);
  // A clamped delay still produces output; start-up passes the input through.
  for (int i = 0; i < 80; ++i) block[i] = static_cast<int16_t>(i * 50);
  int16_t out[80];
  EXPECT_EQ(OstraAecm_Process(aecm, block, nullptr, out, 80, 600), -1);
  EXPECT_EQ(OstraAecm_get_error_code(aecm), AECM_BAD_PARAMETER_WARNING);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(out[i], block[i]);
  OstraAecm_Free(aecm);
}

}  // namespace
