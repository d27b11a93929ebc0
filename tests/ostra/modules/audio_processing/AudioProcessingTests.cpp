// The processing module's frame: configuration, block checks, channel
// mixing, band splitting at 32 kHz and the components it cannot run yet.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;

struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

ApmPtr MakeApm() { return ApmPtr(AudioProcessing::Create(0)); }

TEST(AudioProcessingModule, DefaultsAndConfigurationChecks) {
  ApmPtr apm = MakeApm();
  ASSERT_NE(apm, nullptr);
  EXPECT_EQ(apm->sample_rate_hz(), 16000);
  EXPECT_EQ(apm->num_input_channels(), 1);
  EXPECT_EQ(apm->num_output_channels(), 1);
  EXPECT_EQ(apm->num_reverse_channels(), 1);
  EXPECT_EQ(apm->TimeUntilNextProcess(), -1);
  EXPECT_EQ(apm->Process(), -1);

  EXPECT_EQ(apm->set_sample_rate_hz(44100), AudioProcessing::kBadParameterError);
  EXPECT_EQ(apm->sample_rate_hz(), 16000);
  for (int rate : {8000, 32000, 16000}) {
    EXPECT_EQ(apm->set_sample_rate_hz(rate), 0) << rate;
    EXPECT_EQ(apm->sample_rate_hz(), rate);
  }
  EXPECT_EQ(apm->set_num_channels(1, 2), AudioProcessing::kBadParameterError);
  EXPECT_EQ(apm->set_num_channels(3, 1), AudioProcessing::kBadParameterError);
  EXPECT_EQ(apm->set_num_channels(0, 0), AudioProcessing::kBadParameterError);
  EXPECT_EQ(apm->set_num_channels(2, 1), 0);
  EXPECT_EQ(apm->num_input_channels(), 2);
  EXPECT_EQ(apm->set_num_reverse_channels(3), AudioProcessing::kBadParameterError);
  EXPECT_EQ(apm->set_num_reverse_channels(2), 0);

  EXPECT_EQ(apm->StartDebugRecording(nullptr), AudioProcessing::kNullPointerError);
  EXPECT_EQ(apm->StartDebugRecording("/tmp/x"), AudioProcessing::kUnsupportedFunctionError);
  EXPECT_EQ(apm->StopDebugRecording(), AudioProcessing::kUnsupportedFunctionError);
}

TEST(AudioProcessingModule, StreamDelayIsClampedWithAWarning) {
  ApmPtr apm = MakeApm();
  struct Case {
    int offset, delay, stored, result;
  } cases[] = {
      {0, -20, 0, AudioProcessing::kBadStreamParameterWarning},
      {40, 480, 500, AudioProcessing::kBadStreamParameterWarning},
      {40, 100, 140, 0},
      {-50, 30, 0, AudioProcessing::kBadStreamParameterWarning},
      {0, 500, 500, 0},
  };
  for (const Case& c : cases) {
    apm->set_delay_offset_ms(c.offset);
    EXPECT_EQ(apm->set_stream_delay_ms(c.delay), c.result) << c.delay;
    EXPECT_EQ(apm->stream_delay_ms(), c.stored) << c.delay;
  }
}

TEST(AudioProcessingModule, FrameChecksRunInOrder) {
  ApmPtr apm = MakeApm();
  EXPECT_EQ(apm->ProcessStream(nullptr), AudioProcessing::kNullPointerError);
  EXPECT_EQ(apm->AnalyzeReverseStream(nullptr), AudioProcessing::kNullPointerError);
  AudioFrame frame;
  frame.sample_rate_hz_ = 8000;
  frame.num_channels_ = 2;
  frame.samples_per_channel_ = 80;
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kBadSampleRateError);
  frame.sample_rate_hz_ = 16000;
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kBadNumberChannelsError);
  EXPECT_EQ(apm->AnalyzeReverseStream(&frame), AudioProcessing::kBadNumberChannelsError);
  frame.num_channels_ = 1;
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kBadDataLengthError);
  EXPECT_EQ(apm->AnalyzeReverseStream(&frame), AudioProcessing::kBadDataLengthError);
  frame.samples_per_channel_ = 160;
  EXPECT_EQ(apm->ProcessStream(&frame), 0);
  EXPECT_EQ(apm->AnalyzeReverseStream(&frame), 0);
}

TEST(AudioProcessingModule, NothingEnabledLeavesTheSamplesAlone) {
  ApmPtr apm = MakeApm();
  const auto input = ostra_test::SpeechLike(16000, 160, 20000, 1);
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 1, input.data());
  frame.vad_activity_ = AudioFrame::kVadPassive;
  ASSERT_EQ(apm->ProcessStream(&frame), 0);
  EXPECT_EQ(std::vector<int16_t>(frame.data_, frame.data_ + 160), input);
  EXPECT_EQ(frame.vad_activity_, AudioFrame::kVadPassive);
}

TEST(AudioProcessingModule, StereoInMonoOutIsTheHalvedSum) {
  ApmPtr apm = MakeApm();
  ASSERT_EQ(apm->set_num_channels(2, 1), 0);
  std::vector<int16_t> stereo(320);
  for (int i = 0; i < 160; ++i) {
    stereo[2 * i] = static_cast<int16_t>(i % 2 ? 32767 : -32768);
    stereo[2 * i + 1] = static_cast<int16_t>(i % 2 ? 32767 : -7 * i);
  }
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 2, stereo.data());
  ASSERT_EQ(apm->ProcessStream(&frame), 0);
  EXPECT_EQ(frame.num_channels_, 1);
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(frame.data_[i], (stereo[2 * i] + stereo[2 * i + 1]) >> 1) << i;
  }
}

TEST(AudioProcessingModule, AnalysisOnlyComponentsAt32kHzLeaveTheFrameUnchanged) {
  ApmPtr apm = MakeApm();
  ASSERT_EQ(apm->set_sample_rate_hz(32000), 0);
  ASSERT_EQ(apm->level_estimator()->Enable(true), 0);
  ASSERT_EQ(apm->voice_detection()->Enable(true), 0);
  const auto input = ostra_test::SpeechLike(32000, 3200, 20000, 2);
  for (int block = 0; block < 10; ++block) {
    AudioFrame frame;
    ostra_test::FillFrame(&frame, 32000, 1, input.data() + 320 * block);
    ASSERT_EQ(apm->ProcessStream(&frame), 0);
    EXPECT_EQ(std::vector<int16_t>(frame.data_, frame.data_ + 320),
              std::vector<int16_t>(input.begin() + 320 * block, input.begin() + 320 * (block + 1)));
  }
  EXPECT_LT(apm->level_estimator()->RMS(), 127);
}

// At 32 kHz the filter works on the lower band only; the upper band goes
// through the band splitter untouched.
TEST(AudioProcessingModule, HighPassAt32kHzFiltersTheLowBandOnly) {
  ApmPtr apm = MakeApm();
  ASSERT_EQ(apm->set_sample_rate_hz(32000), 0);
  ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
  const int blocks = 8;
  std::vector<int16_t> input = ostra_test::SpeechLike(32000, 320 * blocks, 16000, 3);
  const auto tone = ostra_test::Sine(32000, 12000, 4000, 320 * blocks);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(input[i] / 2 + tone[i]);

  std::vector<int16_t> low(160 * blocks), high(160 * blocks);
  int32_t a1[6] = {}, a2[6] = {};
  for (int b = 0; b < blocks; ++b) {
    OstraSpl_AnalysisQMF(input.data() + 320 * b, low.data() + 160 * b, high.data() + 160 * b, a1, a2);
  }
  const auto filtered = ostra_test::RunReference("hpf_reference.py", "32000", low);
  ASSERT_EQ(filtered.size(), low.size());
  std::vector<int16_t> expected(320 * blocks);
  int32_t s1[6] = {}, s2[6] = {};
  for (int b = 0; b < blocks; ++b) {
    OstraSpl_SynthesisQMF(filtered.data() + 160 * b, high.data() + 160 * b, expected.data() + 320 * b, s1, s2);
  }

  for (int b = 0; b < blocks; ++b) {
    AudioFrame frame;
    ostra_test::FillFrame(&frame, 32000, 1, input.data() + 320 * b);
    ASSERT_EQ(apm->ProcessStream(&frame), 0);
    EXPECT_EQ(std::vector<int16_t>(frame.data_, frame.data_ + 320),
              std::vector<int16_t>(expected.begin() + 320 * b, expected.begin() + 320 * (b + 1)))
        << "block " << b;
  }
}

// A 32 kHz send stream keeps the call's chain running: the band-limited
// components work on the lower band instead of being switched off.
TEST(AudioProcessingModule, ThirtyTwoKilohertzKeepsTheCallChainOn) {
  ApmPtr apm = MakeApm();
  ASSERT_EQ(apm->echo_control_mobile()->Enable(true), 0);
  ASSERT_EQ(apm->noise_suppression()->Enable(true), 0);
  ASSERT_EQ(apm->gain_control()->set_mode(ostra::GainControl::kFixedDigital), 0);
  ASSERT_EQ(apm->gain_control()->Enable(true), 0);
  ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
  ASSERT_EQ(apm->voice_detection()->Enable(true), 0);
  ASSERT_EQ(apm->set_sample_rate_hz(32000), 0);
  EXPECT_TRUE(apm->echo_control_mobile()->is_enabled());
  EXPECT_TRUE(apm->noise_suppression()->is_enabled());
  EXPECT_TRUE(apm->gain_control()->is_enabled());
  const auto far = ostra_test::SpeechLike(32000, 32000 * 2, 16000, 8);
  const auto near = ostra_test::SpeechLike(32000, 32000 * 2, 6000, 9);
  double in = 0, out = 0;
  for (int b = 0; b < 200; ++b) {
    AudioFrame render, capture;
    ostra_test::FillFrame(&render, 32000, 1, far.data() + 320 * b);
    ostra_test::FillFrame(&capture, 32000, 1, near.data() + 320 * b);
    ASSERT_EQ(apm->AnalyzeReverseStream(&render), 0) << b;
    ASSERT_EQ(apm->set_stream_delay_ms(20), 0);
    ASSERT_EQ(apm->ProcessStream(&capture), 0) << b;
    for (int i = 0; i < 320; ++i) {
      in += double(near[320 * b + i]) * near[320 * b + i];
      out += double(capture.data_[i]) * capture.data_[i];
    }
  }
  EXPECT_GT(out, in * 0.05) << "the near end should come through";
}

// Extreme input (full-scale noise, steps, silence, a single spike) through
// everything at every rate: the sanitizers watch the fixed-point arithmetic.
TEST(AudioProcessingModule, ExtremeInputThroughEveryComponent) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> full(-32768, 32767);
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(rate);
    ApmPtr apm = MakeApm();
    ASSERT_EQ(apm->set_sample_rate_hz(rate), 0);
    ASSERT_EQ(apm->echo_control_mobile()->Enable(true), 0);
    ASSERT_EQ(apm->noise_suppression()->set_level(ostra::NoiseSuppression::kVeryHigh), 0);
    ASSERT_EQ(apm->noise_suppression()->Enable(true), 0);
    ASSERT_EQ(apm->gain_control()->set_mode(ostra::GainControl::kFixedDigital), 0);
    ASSERT_EQ(apm->gain_control()->set_compression_gain_db(90), 0);
    ASSERT_EQ(apm->gain_control()->Enable(true), 0);
    ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
    ASSERT_EQ(apm->level_estimator()->Enable(true), 0);
    ASSERT_EQ(apm->voice_detection()->Enable(true), 0);
    const int n = rate / 100;
    for (int b = 0; b < 300; ++b) {
      AudioFrame render, capture;
      render.sample_rate_hz_ = capture.sample_rate_hz_ = rate;
      render.samples_per_channel_ = capture.samples_per_channel_ = n;
      const int kind = (b / 20) % 5;
      for (int i = 0; i < n; ++i) {
        int16_t v = 0;
        if (kind == 0) v = static_cast<int16_t>(full(rng));
        if (kind == 1) v = (i / 3) % 2 ? 32767 : -32768;
        if (kind == 3) v = i == 0 ? 32767 : 0;
        if (kind == 4) v = static_cast<int16_t>(full(rng) / 256);
        capture.data_[i] = v;
        render.data_[i] = static_cast<int16_t>(full(rng));
      }
      ASSERT_EQ(apm->AnalyzeReverseStream(&render), 0);
      apm->set_stream_delay_ms(b % 7 == 0 ? 600 : 30);
      ASSERT_EQ(apm->ProcessStream(&capture), 0) << b;
    }
    EXPECT_GE(apm->level_estimator()->RMS(), 0);
  }
}

}  // namespace
