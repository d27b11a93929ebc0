// The full echo canceller: echo return loss enhancement on a far end played
// through a synthetic room at 8, 16 and 32 kHz with delays up to 500 ms, with
// and without near-end talk; the component's settings and refusals; the
// instance layer's start-up and refusals; and properties of the core that a
// wrong sign or a wrong index would break.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ostra/modules/audio_processing/aec_core.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/echo_cancellation.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;
using ostra::EchoCancellation;

struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

struct AecDeleter {
  void operator()(void* aec) const { ostra::OstraAec_Free(aec); }
};
using AecPtr = std::unique_ptr<void, AecDeleter>;

struct EchoRun {
  double erle_db = 0;       // over the last 3 s
  double near_kept_db = 0;  // output level over the near talker's, while both talk
  bool finite = true;       // no NaN or infinity in the metrics
  EchoCancellation::Metrics metrics;
  int delay_median_ms = -1;
};

struct EchoSetup {
  int rate;
  int delay_ms;
  int reported_ms;
  EchoCancellation::SuppressionLevel level = EchoCancellation::kModerateSuppression;
  bool metrics = false;
};

EchoRun RunEcho(const EchoSetup& s, const std::vector<int16_t>& far, const std::vector<int16_t>& near) {
  ApmPtr apm(AudioProcessing::Create(0));
  EchoCancellation* ec = apm->echo_cancellation();
  EXPECT_EQ(apm->set_sample_rate_hz(s.rate), 0);
  EXPECT_EQ(ec->Enable(true), 0);
  EXPECT_EQ(ec->set_suppression_level(s.level), 0);
  if (s.metrics) {
    EXPECT_EQ(ec->enable_metrics(true), 0);
    EXPECT_EQ(ec->enable_delay_logging(true), 0);
  }
  const auto echo = ostra_test::Convolve(far, ostra_test::RoomResponse(s.rate, 3), s.rate * s.delay_ms / 1000);
  const int n = s.rate / 100;
  std::vector<int16_t> mic(far.size()), out;
  for (size_t i = 0; i < far.size(); ++i) {
    const double v = echo[i] + (near.empty() ? 0.0 : near[i]);
    mic[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  EchoRun r;
  for (size_t at = 0; at + n <= far.size(); at += n) {
    AudioFrame render, capture;
    ostra_test::FillFrame(&render, s.rate, 1, far.data() + at);
    ostra_test::FillFrame(&capture, s.rate, 1, mic.data() + at);
    EXPECT_EQ(apm->AnalyzeReverseStream(&render), 0);
    EXPECT_EQ(apm->set_stream_delay_ms(s.reported_ms), 0);
    EXPECT_EQ(apm->ProcessStream(&capture), 0);
    out.insert(out.end(), capture.data_, capture.data_ + n);
    for (int i = 0; i < n; ++i) r.finite = r.finite && std::isfinite(static_cast<double>(capture.data_[i]));
    if (s.metrics && (at / n) % 50 == 49) {
      EXPECT_EQ(ec->GetMetrics(&r.metrics), 0);
      int median = 0, spread = 0;
      EXPECT_EQ(ec->GetDelayMetrics(&median, &spread), 0);
      r.delay_median_ms = median;
      const ostra::AecCore* core = ec->aec_core();
      for (int b = 0; b < ostra::kAecPartLen1; ++b) {
        r.finite = r.finite && std::isfinite(core->xPow[b]) && std::isfinite(core->sd[b]) &&
                   std::isfinite(core->se[b]) && std::isfinite(core->wfBuf[0][b]);
      }
    }
  }
  const size_t from = out.size() - 3 * s.rate;
  double in_p = 0, out_p = 0;
  for (size_t i = from; i < out.size(); ++i) {
    in_p += double(mic[i]) * mic[i];
    out_p += double(out[i]) * out[i];
  }
  r.erle_db = 10 * std::log10(in_p / std::max(out_p, 1.0));
  if (!near.empty()) {
    double ni = 0;
    for (size_t i = from; i < out.size(); ++i) ni += double(near[i]) * near[i];
    r.near_kept_db = 10 * std::log10(std::max(out_p, 1.0) / ni);
  }
  return r;
}

TEST(EchoCancellation, EchoReturnLossEnhancementAfterConvergence) {
  // The canceller reckons with 10 ms of device buffering on top of the told
  // delay, so the shortest echo path arrives 10 ms after a told 0; an echo
  // ahead of that would lie before the filter's first tap.
  const EchoSetup cases[] = {
      {16000, 10, 0}, {16000, 100, 100}, {16000, 250, 240}, {16000, 500, 500},
      {8000, 10, 0},  {8000, 500, 480},  {32000, 10, 0},    {32000, 200, 200},
  };
  const double kFloorDb = 20.0;
  for (const EchoSetup& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, echo " << c.delay_ms << " ms, told " << c.reported_ms);
    const auto far = ostra_test::SpeechLike(c.rate, c.rate * 8, 20000, 51);
    const EchoRun r = RunEcho(c, far, {});
    std::printf("echo canceller %d Hz, echo delayed %d ms (told %d): ERLE %.1f dB\n", c.rate, c.delay_ms,
                c.reported_ms, r.erle_db);
    EXPECT_GT(r.erle_db, kFloorDb);
  }
}

TEST(EchoCancellation, DoubleTalkKeepsTheNearEndAndDoesNotDiverge) {
  const int rate = 16000;
  const auto far = ostra_test::SpeechLike(rate, rate * 12, 20000, 61);
  // The near talker speaks from 4 to 8 s, after convergence; the last 3 s,
  // far end alone again, show whether double talk threw the filter off.
  auto near = ostra_test::SpeechLike(rate, rate * 12, 8000, 62);
  for (int i = 0; i < rate * 12; ++i) {
    if (i < rate * 4 || i >= rate * 8) near[i] = 0;
  }
  const EchoSetup setup{rate, 100, 100};
  const EchoRun after = RunEcho(setup, far, near);
  const EchoRun alone = RunEcho(setup, far, {});
  std::printf("echo canceller: ERLE %.1f dB after double talk, %.1f dB without it\n", after.erle_db, alone.erle_db);
  EXPECT_GT(after.erle_db, 15.0);
  EXPECT_GT(after.erle_db, alone.erle_db - 6.0) << "double talk threw the echo estimate off";

  std::vector<int16_t> far8(far.begin(), far.begin() + rate * 8), near8(near.begin(), near.begin() + rate * 8);
  const EchoRun both = RunEcho(setup, far8, near8);
  std::printf("echo canceller double talk: near end kept at %.1f dB of its level\n", both.near_kept_db);
  EXPECT_GT(both.near_kept_db, -10.0) << "the near talker was suppressed";
  EXPECT_LT(both.near_kept_db, 3.0) << "echo came back during double talk";
}

TEST(EchoCancellation, MetricsAndDelayLoggingStayFiniteAndMeasureTheEcho) {
  const int rate = 16000;
  const auto far = ostra_test::SpeechLike(rate, rate * 10, 20000, 71);
  EchoSetup setup{rate, 120, 120};
  setup.metrics = true;
  const EchoRun r = RunEcho(setup, far, {});
  std::printf("echo canceller metrics: ERL %d, ERLE %d (instant %d), A_NLP %d, RERL %d dB; delay median %d ms\n",
              r.metrics.echo_return_loss.average, r.metrics.echo_return_loss_enhancement.average,
              r.metrics.echo_return_loss_enhancement.instant, r.metrics.a_nlp.average,
              r.metrics.residual_echo_return_loss.average, r.delay_median_ms);
  EXPECT_TRUE(r.finite);
  // The room loses about 6 dB on the way to the microphone.
  EXPECT_GT(r.metrics.echo_return_loss.average, 0);
  EXPECT_GT(r.metrics.echo_return_loss_enhancement.average, 10);
  EXPECT_EQ(r.metrics.residual_echo_return_loss.average,
            r.metrics.echo_return_loss.average + r.metrics.echo_return_loss_enhancement.average);
  // The far end is aligned to the told delay, so what is left is the room's
  // direct path: a few partitions at most.
  EXPECT_GE(r.delay_median_ms, -60);
  EXPECT_LE(r.delay_median_ms, 60);
}

TEST(EchoCancellation, ComponentSettingsAndRefusals) {
  ApmPtr apm(AudioProcessing::Create(0));
  EchoCancellation* ec = apm->echo_cancellation();
  EXPECT_EQ(ec->suppression_level(), EchoCancellation::kModerateSuppression);
  EXPECT_EQ(ec->device_sample_rate_hz(), 48000);
  EXPECT_EQ(ec->aec_core(), nullptr);

  // Only one of the two echo controllers at a time.
  ASSERT_EQ(apm->echo_control_mobile()->Enable(true), 0);
  EXPECT_EQ(ec->Enable(true), AudioProcessing::kBadParameterError);
  EXPECT_FALSE(ec->is_enabled());
  ASSERT_EQ(apm->echo_control_mobile()->Enable(false), 0);
  ASSERT_EQ(ec->Enable(true), 0);
  EXPECT_EQ(apm->echo_control_mobile()->Enable(true), AudioProcessing::kBadParameterError);
  EXPECT_NE(ec->aec_core(), nullptr);

  struct RateCase {
    int rate;
    int expected;
  } rates[] = {{7999, -6}, {8000, 0}, {96000, 0}, {96001, -6}};
  for (const RateCase& c : rates) EXPECT_EQ(ec->set_device_sample_rate_hz(c.rate), c.expected) << c.rate;
  EXPECT_EQ(ec->set_suppression_level(static_cast<EchoCancellation::SuppressionLevel>(3)),
            AudioProcessing::kBadParameterError);
  EXPECT_EQ(ec->set_suppression_level(EchoCancellation::kHighSuppression), 0);

  EchoCancellation::Metrics metrics;
  int median = 0, spread = 0;
  EXPECT_EQ(ec->GetMetrics(nullptr), AudioProcessing::kNullPointerError);
  EXPECT_EQ(ec->GetMetrics(&metrics), AudioProcessing::kNotEnabledError);
  EXPECT_EQ(ec->GetDelayMetrics(nullptr, &spread), AudioProcessing::kNullPointerError);
  EXPECT_EQ(ec->GetDelayMetrics(&median, &spread), AudioProcessing::kNotEnabledError);
  ASSERT_EQ(ec->enable_delay_logging(true), 0);
  EXPECT_EQ(ec->GetDelayMetrics(&median, &spread), 0);
  EXPECT_EQ(median, -1);
  EXPECT_EQ(spread, -1);
  ASSERT_EQ(ec->enable_metrics(true), 0);
  EXPECT_EQ(ec->GetMetrics(&metrics), 0);
  EXPECT_EQ(metrics.echo_return_loss_enhancement.average, -100);

  // Per-block parameters: the delay always, the drift with compensation on.
  AudioFrame frame;
  const auto samples = ostra_test::Sine(16000, 440, 3000, 160);
  ostra_test::FillFrame(&frame, 16000, 1, samples.data());
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError);
  ASSERT_EQ(ec->enable_drift_compensation(true), 0);
  apm->set_stream_delay_ms(20);
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError);
  apm->set_stream_delay_ms(20);
  ec->set_stream_drift_samples(0);
  EXPECT_EQ(apm->ProcessStream(&frame), 0);
  // The drift is good for one block only.
  apm->set_stream_delay_ms(20);
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError);

  // A delay beyond what the canceller takes is used clamped; the component
  // does not pass the core's warning on.
  ASSERT_EQ(ec->enable_drift_compensation(false), 0);
  EXPECT_EQ(apm->set_stream_delay_ms(600), AudioProcessing::kBadStreamParameterWarning);
  EXPECT_EQ(apm->ProcessStream(&frame), 0);

  ASSERT_EQ(ec->Enable(false), 0);
  EXPECT_EQ(ec->aec_core(), nullptr);
  EXPECT_EQ(ec->GetMetrics(&metrics), AudioProcessing::kNotEnabledError);
}

TEST(EchoCancellation, InstanceRefusals) {
  void* raw = nullptr;
  ASSERT_EQ(ostra::OstraAec_Create(&raw), 0);
  AecPtr aec(raw);
  int16_t block[160] = {};
  int16_t high[160] = {};
  int status = 0;
  // Not initialized yet.
  EXPECT_EQ(ostra::OstraAec_BufferFarend(raw, block, 160), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_UNINITIALIZED_ERROR);

  struct InitCase {
    int rate, device_rate, error;
  } inits[] = {{44100, 48000, ostra::AEC_BAD_PARAMETER_ERROR}, {16000, 0, ostra::AEC_BAD_PARAMETER_ERROR},
               {16000, 96001, ostra::AEC_BAD_PARAMETER_ERROR}};
  for (const InitCase& c : inits) {
    EXPECT_EQ(ostra::OstraAec_Init(raw, c.rate, c.device_rate), -1) << c.rate << " " << c.device_rate;
    EXPECT_EQ(ostra::OstraAec_get_error_code(raw), c.error);
  }

  ASSERT_EQ(ostra::OstraAec_Init(raw, 32000, 48000), 0);
  EXPECT_EQ(ostra::OstraAec_BufferFarend(raw, block, 100), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_BAD_PARAMETER_ERROR);
  EXPECT_EQ(ostra::OstraAec_BufferFarend(raw, nullptr, 160), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_NULL_POINTER_ERROR);
  EXPECT_EQ(ostra::OstraAec_Process(raw, block, high, block, high, 100, 0, 0), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_BAD_PARAMETER_ERROR);
  // At 32 kHz the upper band is required.
  EXPECT_EQ(ostra::OstraAec_Process(raw, block, nullptr, block, nullptr, 160, 0, 0), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_NULL_POINTER_ERROR);
  // Out-of-range delays are clamped with a warning, and processing goes on.
  EXPECT_EQ(ostra::OstraAec_Process(raw, block, high, block, high, 160, 600, 0), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_BAD_PARAMETER_WARNING);
  EXPECT_EQ(ostra::OstraAec_Process(raw, block, high, block, high, 160, 100, 0), 0);

  struct ConfigCase {
    ostra::AecConfig config;
    int result;
  } configs[] = {
      {{1, 0, 0, 0}, 0},  {{3, 0, 0, 0}, -1}, {{-1, 0, 0, 0}, -1},
      {{1, 2, 0, 0}, -1}, {{1, 0, 2, 0}, -1}, {{1, 0, 0, 2}, -1},
  };
  for (const ConfigCase& c : configs) {
    EXPECT_EQ(ostra::OstraAec_set_config(raw, c.config), c.result) << c.config.nlpMode << c.config.skewMode;
    if (c.result != 0) {
      EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_BAD_PARAMETER_ERROR);
    }
  }
  int median = 0, spread = 0;
  EXPECT_EQ(ostra::OstraAec_GetDelayMetrics(raw, &median, &spread), -1);
  EXPECT_EQ(ostra::OstraAec_get_error_code(raw), ostra::AEC_UNSUPPORTED_FUNCTION_ERROR);
  EXPECT_EQ(ostra::OstraAec_get_echo_status(raw, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ostra::OstraAec_Process(nullptr, block, high, block, high, 160, 0, 0), -1);
}

// Until the sound card's delay has held still, the canceller hands the
// microphone block back as it came.
TEST(EchoCancellation, StartUpPassesTheNearEndThrough) {
  void* raw = nullptr;
  ASSERT_EQ(ostra::OstraAec_Create(&raw), 0);
  AecPtr aec(raw);
  ASSERT_EQ(ostra::OstraAec_Init(raw, 16000, 48000), 0);
  const auto far = ostra_test::SpeechLike(16000, 16000, 20000, 5);
  const auto near = ostra_test::SpeechLike(16000, 16000, 9000, 6);
  // The delay jumps about, so start-up lasts its full half second.
  for (int b = 0; b < 50; ++b) {
    ASSERT_EQ(ostra::OstraAec_BufferFarend(raw, far.data() + 160 * b, 160), 0);
    int16_t out[160];
    ASSERT_EQ(ostra::OstraAec_Process(raw, near.data() + 160 * b, nullptr, out, nullptr, 160, b % 2 ? 40 : 200, 0),
              0);
    ASSERT_EQ(std::memcmp(out, near.data() + 160 * b, sizeof(out)), 0) << "block " << b;
  }
  // The core then runs and changes the block.
  bool changed = false;
  for (int b = 50; b < 100 && !changed; ++b) {
    ASSERT_EQ(ostra::OstraAec_BufferFarend(raw, far.data() + 160 * b, 160), 0);
    int16_t out[160];
    ASSERT_EQ(ostra::OstraAec_Process(raw, near.data() + 160 * b, nullptr, out, nullptr, 160, 40, 0), 0);
    changed = std::memcmp(out, near.data() + 160 * b, sizeof(out)) != 0;
  }
  EXPECT_TRUE(changed);
}

class EchoCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ostra::OstraAec_CreateAec(&core_), 0);
    ASSERT_EQ(ostra::OstraAec_InitAec(core_, 16000), 0);
  }
  void TearDown() override { ostra::OstraAec_FreeAec(core_); }

  // Buffers far-end partitions of 128 samples (half overlapping) from x.
  void BufferFar(const std::vector<int16_t>& x, int partitions) {
    for (int p = 0; p < partitions; ++p) {
      float part[ostra::kAecPartLen2];
      for (int i = 0; i < ostra::kAecPartLen2; ++i) part[i] = x[p * ostra::kAecPartLen + i];
      ostra::OstraAec_SetSystemDelay(core_, ostra::OstraAec_system_delay(core_) + ostra::kAecPartLen);
      ostra::OstraAec_BufferFarendPartition(core_, part);
    }
  }

  ostra::AecCore* core_ = nullptr;
};

TEST_F(EchoCoreTest, SilentFarEndLeavesTheFilterAtZeroAndTheErrorEqualToTheNearEnd) {
  const std::vector<int16_t> silence(64 * 40, 0);
  BufferFar(silence, 30);
  const auto near = ostra_test::SpeechLike(16000, 80 * 20, 9000, 8);
  int16_t out[80];
  for (int f = 0; f < 20; ++f) {
    ostra::OstraAec_ProcessFrame(core_, near.data() + 80 * f, nullptr, 0, out, nullptr);
    for (float w : core_->wfBuf[0]) ASSERT_EQ(w, 0.0f);
    for (float w : core_->wfBuf[1]) ASSERT_EQ(w, 0.0f);
    // The halves of the last partition moved to the front.
    for (int i = 0; i < ostra::kAecPartLen; ++i) ASSERT_FLOAT_EQ(core_->eBuf[i], core_->dBuf[i]) << f << " " << i;
  }
}

TEST_F(EchoCoreTest, AFilterThatMakesTheErrorLouderIsCleared) {
  const auto far = ostra_test::SpeechLike(16000, 64 * 40, 20000, 9);
  BufferFar(far, 30);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> big(-50.0f, 50.0f);
  for (float& w : core_->wfBuf[0]) w = big(rng);
  for (float& w : core_->wfBuf[1]) w = big(rng);
  const std::vector<int16_t> quiet(160, 10);
  int16_t out[80];
  ostra::OstraAec_ProcessFrame(core_, quiet.data(), nullptr, 0, out, nullptr);
  for (float w : core_->wfBuf[0]) ASSERT_EQ(w, 0.0f);
  for (float w : core_->wfBuf[1]) ASSERT_EQ(w, 0.0f);
  // With the filter empty the next partition estimates no echo at all.
  ostra::OstraAec_ProcessFrame(core_, quiet.data() + 80, nullptr, 0, out, nullptr);
  for (int i = 0; i < ostra::kAecPartLen; ++i) ASSERT_FLOAT_EQ(core_->eBuf[i], core_->dBuf[i]);
}

TEST_F(EchoCoreTest, DelayAndQualityFiguresBeforeAnyEvidence) {
  int median = 0, spread = 0;
  EXPECT_EQ(ostra::OstraAec_GetDelayMetricsCore(core_, &median, &spread), -1);  // logging off
  ostra::OstraAec_SetConfigCore(core_, 1, 0, 1);
  EXPECT_EQ(ostra::OstraAec_GetDelayMetricsCore(core_, &median, &spread), 0);
  EXPECT_EQ(median, -1);
  EXPECT_EQ(spread, -1);

  ostra::AecQuality* quality = ostra::OstraAec_GetQualityInst(core_);
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(ostra::OstraAec_GetQualityInst(nullptr), nullptr);
  float mean = 0, minimum = 0, maximum = 0;
  EXPECT_EQ(ostra::OstraAec_GetQualityMetrics(quality, nullptr, &minimum, &maximum), -1);
  // 1250 partitions are 5 s at 16 kHz; 200 frames come nowhere near.
  const auto far = ostra_test::SpeechLike(16000, 64 * 260, 20000, 10);
  BufferFar(far, 250);
  int16_t out[80];
  for (int f = 0; f < 200; ++f) ostra::OstraAec_ProcessFrame(core_, far.data() + 80 * f, nullptr, 0, out, nullptr);
  EXPECT_EQ(ostra::OstraAec_GetQualityMetrics(quality, &mean, &minimum, &maximum), 0);
  EXPECT_EQ(mean, 1.0f);
  EXPECT_EQ(minimum, 1.0f);
  EXPECT_EQ(maximum, 1.0f);
}

// The transform the core stands on: a round trip scales by 64, and a real
// cosine lands in its own bin with the layout's sign convention.
TEST(EchoCoreTransform, RoundTripAndLayout) {
  float a[128], x[128];
  for (int i = 0; i < 128; ++i) x[i] = a[i] = static_cast<float>(std::sin(0.3 * i) + 0.1 * i);
  ostra::OstraAec_RdftForward128(a);
  ostra::OstraAec_RdftInverse128(a);
  for (int i = 0; i < 128; ++i) EXPECT_NEAR(a[i], 64.0f * x[i], 1e-2f) << i;
  for (int i = 0; i < 128; ++i) a[i] = static_cast<float>(std::sin(2 * M_PI * 5 * i / 128));
  ostra::OstraAec_RdftForward128(a);
  EXPECT_NEAR(a[10], 0.0f, 1e-3f);
  EXPECT_NEAR(a[11], 64.0f, 1e-3f);  // the sum of x sin, positive for a sine
}

}  // namespace
