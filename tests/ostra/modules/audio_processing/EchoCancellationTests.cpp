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
#include "ostra/modules/audio_processing/aec_resampler.h"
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
  int echo_blocks = 0;  // blocks the canceller said held echo
  int quality_count = 0;
  float quality_mean = 0, quality_min = 0, quality_max = 0;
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
    if (ec->stream_has_echo()) ++r.echo_blocks;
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
  if (s.metrics) {
    r.quality_count = ostra::OstraAec_GetQualityMetrics(ostra::OstraAec_GetQualityInst(ec->aec_core()),
                                                        &r.quality_mean, &r.quality_min, &r.quality_max);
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
    const auto far = ostra_test::SpeechLike(c.rate, c.rate * 6, 20000, 51);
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
  const auto& m = r.metrics;
  std::printf("echo canceller metrics: ERL %d dB (average %d), ERLE %d dB (average %d), A_NLP %d dB; delay median %d ms\n",
              m.echo_return_loss.instant, m.echo_return_loss.average, m.echo_return_loss_enhancement.instant,
              m.echo_return_loss_enhancement.average, m.a_nlp.instant, r.delay_median_ms);
  EXPECT_TRUE(r.finite);
  // The room loses about 6 dB on the way to the microphone.
  EXPECT_GE(m.echo_return_loss.instant, 3);
  EXPECT_LE(m.echo_return_loss.instant, 10);
  EXPECT_GT(m.echo_return_loss_enhancement.instant, 10);
  EXPECT_GE(m.echo_return_loss.maximum, m.echo_return_loss.minimum);
  if (m.echo_return_loss.average > -100 && m.echo_return_loss_enhancement.average > -100) {
    EXPECT_EQ(m.residual_echo_return_loss.average,
              m.echo_return_loss.average + m.echo_return_loss_enhancement.average);
  } else {
    EXPECT_EQ(m.residual_echo_return_loss.average, -100);
  }
  // The far end is aligned to the told delay, so what is left is the room's
  // direct path: a few partitions at most.
  EXPECT_GE(r.delay_median_ms, -60);
  EXPECT_LE(r.delay_median_ms, 60);
  // The gain control hears of the echo through this flag.
  EXPECT_GT(r.echo_blocks, 100);
  // 10 s at 16 kHz are 2500 partitions: past the 1250 the quality figure
  // waits for, one value per partition.
  std::printf("echo quality: %d values, mean %.3f in %.3f..%.3f; echo in %d blocks\n", r.quality_count,
              r.quality_mean, r.quality_min, r.quality_max, r.echo_blocks);
  EXPECT_GT(r.quality_count, 1000);
  EXPECT_GE(r.quality_min, 0.0f);
  EXPECT_LE(r.quality_min, r.quality_mean);
  EXPECT_LE(r.quality_mean, r.quality_max);
  EXPECT_LE(r.quality_max, 1.0f);
  EXPECT_GT(r.quality_mean, 0.9f);

  // Told nothing of a 150 ms echo, the canceller leaves it in; the output
  // then follows the far end and the quality figure says so.
  EchoSetup wrong{rate, 150, 0};
  wrong.metrics = true;
  const EchoRun bad = RunEcho(wrong, far, {});
  std::printf("echo quality with the delay told wrong: mean %.3f, ERLE %.1f dB\n", bad.quality_mean, bad.erle_db);
  EXPECT_GT(bad.quality_count, 1000);
  EXPECT_LT(bad.quality_mean, 0.5f);
  EXPECT_TRUE(bad.finite);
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

// At 32 kHz the upper band gets no filter of its own: with nothing to
// suppress (silent far end and lower band) it leaves as it came, one
// partition late (the previous partition's samples) behind the 48 samples of
// output lead, with no sample repeated or dropped while the output buffer
// fills up in the first frames.
TEST(EchoCore32k, UpperBandComesFromThePreviousPartition) {
  ostra::AecCore* raw = nullptr;
  ASSERT_EQ(ostra::OstraAec_CreateAec(&raw), 0);
  std::unique_ptr<ostra::AecCore, void (*)(ostra::AecCore*)> core(raw, ostra::OstraAec_FreeAec);
  ASSERT_EQ(ostra::OstraAec_InitAec(raw, 32000), 0);
  std::vector<float> silence(ostra::kAecPartLen2, 0.0f);
  for (int p = 0; p < 20; ++p) {
    ostra::OstraAec_SetSystemDelay(raw, ostra::OstraAec_system_delay(raw) + ostra::kAecPartLen);
    ostra::OstraAec_BufferFarendPartition(raw, silence.data());
  }
  const auto high = ostra_test::SpeechLike(16000, 80 * 30, 12000, 12);
  const std::vector<int16_t> low(80, 0);
  std::vector<int16_t> out_high;
  for (int f = 0; f < 30; ++f) {
    int16_t out[80], out_h[80];
    ostra::OstraAec_ProcessFrame(raw, low.data(), high.data() + 80 * f, 0, out, out_h);
    out_high.insert(out_high.end(), out_h, out_h + 80);
  }
  for (size_t t = 0; t < out_high.size(); ++t) {
    ASSERT_EQ(out_high[t], t < 112 ? 0 : high[t - 112]) << t;
  }
}

// Level figures whose reference is silent or whose floor estimate lies above
// its average have no dB value; they must not turn the statistics into NaN.
TEST_F(EchoCoreTest, UndefinedLevelRatiosStayOutOfTheStatistics) {
  const std::vector<int16_t> silence(64 * 40, 0);
  BufferFar(silence, 30);
  ostra::OstraAec_SetConfigCore(core_, 1, 1, 0);
  // Set the levels so that the next partition closes a far-end frame and the
  // metrics run: a loud far end, and a near "echo" below its own floor.
  core_->stateCounter = 200;
  core_->farlevel.sfrcounter = 4;
  core_->farlevel.sfrsum = 256e9f;
  core_->farlevel.frcounter = 50;
  core_->farlevel.frsum = 49e9f;
  core_->farlevel.minlevel = 1;
  core_->nearlevel.averagelevel = 10;
  core_->nearlevel.minlevel = 1e12f;
  core_->linoutlevel.averagelevel = 5;
  core_->linoutlevel.minlevel = 1;
  core_->nlpoutlevel.averagelevel = 5;
  core_->nlpoutlevel.minlevel = 1;
  int16_t out[80];
  const std::vector<int16_t> near(80, 0);
  ostra::OstraAec_ProcessFrame(core_, near.data(), nullptr, 0, out, nullptr);
  ostra::AecStats erl, erle, a_nlp;
  ostra::OstraAec_GetEchoStats(core_, &erl, &erle, &a_nlp);
  EXPECT_EQ(erl.counter, 1) << "the metrics did not run";
  EXPECT_NEAR(erl.instant, 80.0f, 0.1f);
  EXPECT_EQ(a_nlp.counter, 1);
  EXPECT_NEAR(a_nlp.average, 0.0f, 0.1f);
  EXPECT_TRUE(std::isfinite(a_nlp.instant));
  EXPECT_EQ(erle.counter, 0);
  EXPECT_EQ(erle.instant, -100.0f);
  EXPECT_TRUE(std::isfinite(erle.average));
}

// The drift estimate: a steady raw drift of r samples per block is a slope
// of r; values far outside the sound card's range are left out; until 400
// values are in, nothing is estimated.
TEST(EchoCancellationDrift, SkewEstimateAndLinearResampling) {
  struct Case {
    int drift;
    bool outlier_every_10th;
    float expected;
    int result;
  } cases[] = {{3, false, 3.0f, 0}, {-7, false, -7.0f, 0}, {3, true, 3.0f, 0}, {5000, false, 0.0f, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drift);
    ostra::AecResampler* r = nullptr;
    ASSERT_EQ(ostra::OstraAec_CreateResampler(&r), 0);
    ASSERT_EQ(ostra::OstraAec_InitResampler(r, 48000), 0);
    float estimate = 42;
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(ostra::OstraAec_GetSkew(r, c.outlier_every_10th && i % 10 == 0 ? 3000 : c.drift, &estimate), 0);
    }
    EXPECT_EQ(estimate, 42.0f) << "estimated before 400 values";
    EXPECT_EQ(ostra::OstraAec_GetSkew(r, 0, &estimate), c.result);
    EXPECT_NEAR(estimate, c.expected, 1e-3f);
    EXPECT_EQ(ostra::OstraAec_GetSkew(r, 99, &estimate), c.result);  // estimated once
    EXPECT_NEAR(estimate, c.expected, 1e-3f);
    ostra::OstraAec_FreeResampler(r);
  }

  // A ramp resampled at step 1 + skew keeps its slope per output sample, and
  // the output count follows the skew.
  ostra::AecResampler* r = nullptr;
  ASSERT_EQ(ostra::OstraAec_CreateResampler(&r), 0);
  ASSERT_EQ(ostra::OstraAec_InitResampler(r, 48000), 0);
  int16_t in[160], out[322];
  int count = 0, total_in = 0, total_out = 0;
  for (int call = 0; call < 20; ++call) {
    for (int i = 0; i < 160; ++i) in[i] = static_cast<int16_t>((total_in + i) % 20000);
    ASSERT_EQ(ostra::OstraAec_ResampleLinear(r, in, 160, 0.25f, out, &count), 0);
    for (int i = 1; i < count; ++i) {
      if (out[i] > out[i - 1]) {
        EXPECT_NEAR(out[i] - out[i - 1], 1.25, 1.0) << call << " " << i;
      }
    }
    total_in += 160;
    total_out += count;
  }
  EXPECT_NEAR(total_out, total_in / 1.25, 2.0);
  ASSERT_EQ(ostra::OstraAec_ResampleLinear(r, in, 160, -0.5f, out, &count), 0);
  EXPECT_LE(count, 322);
  EXPECT_GE(count, 318);
  ostra::OstraAec_FreeResampler(r);
}

// The sound card's render clock runs slow by the skew the reported drift
// implies (-1 sample per block against 480 at 48 kHz), so the microphone
// hears the far end slowly stretched; compensation resamples the far end to
// match and the canceller keeps up.
TEST(EchoCancellationDrift, CancelsWithDriftCompensationOn) {
  const int rate = 16000;
  const double skew = -1.0 / (3.0 * 160.0);
  const auto far = ostra_test::SpeechLike(rate, rate * 10, 20000, 81);
  std::vector<int16_t> played(far.size());
  for (size_t i = 0; i < far.size(); ++i) {
    const double t = i * (1.0 + skew);
    const size_t k = static_cast<size_t>(t);
    played[i] = k + 1 < far.size() ? static_cast<int16_t>(far[k] + (far[k + 1] - far[k]) * (t - k)) : 0;
  }
  const auto echo = ostra_test::Convolve(played, ostra_test::RoomResponse(rate, 3), rate * 60 / 1000);
  std::vector<int16_t> mic(far.size());
  for (size_t i = 0; i < far.size(); ++i) mic[i] = static_cast<int16_t>(std::clamp(echo[i], -32768.0, 32767.0));
  for (bool compensate : {false, true}) {
    ApmPtr apm(AudioProcessing::Create(0));
    EchoCancellation* ec = apm->echo_cancellation();
    ASSERT_EQ(apm->set_sample_rate_hz(rate), 0);
    ASSERT_EQ(ec->Enable(true), 0);
    ASSERT_EQ(ec->enable_drift_compensation(compensate), 0);
    std::vector<int16_t> out;
    for (size_t at = 0; at + 160 <= far.size(); at += 160) {
      AudioFrame render, capture;
      ostra_test::FillFrame(&render, rate, 1, far.data() + at);
      ostra_test::FillFrame(&capture, rate, 1, mic.data() + at);
      ASSERT_EQ(apm->AnalyzeReverseStream(&render), 0);
      apm->set_stream_delay_ms(60);
      ec->set_stream_drift_samples(-1);
      ASSERT_EQ(apm->ProcessStream(&capture), 0);
      out.insert(out.end(), capture.data_, capture.data_ + 160);
    }
    const double erle = 20 * std::log10(ostra_test::Rms(mic, out.size() - 2 * rate, out.size()) /
                                        std::max(ostra_test::Rms(out, out.size() - 2 * rate, out.size()), 1e-3));
    std::printf("echo canceller on a drifting sound card, compensation %s: ERLE %.1f dB\n", compensate ? "on" : "off",
                erle);
    if (compensate) {
      EXPECT_GT(erle, 15.0);
    }
  }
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
