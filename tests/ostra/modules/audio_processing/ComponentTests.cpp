// High-pass filter, level estimator and voice detection through the module.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ostra/common_audio/vad/vad.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;
using ostra::VoiceDetection;

// Feeds synthetic audio in 10 ms frames through an AudioProcessing instance and checks three
// components against results obtained outside it: a reference script for the high-pass filter,
// levels worked out by hand for the estimator, and a detector called directly for voice detection.
// Each test owns its instance through ApmPtr, which hands it back to Destroy, and sets it up
// before the first ProcessStream call. Blocks must go in signal order, because filter history,
// level sums and partly gathered detector frames carry over from one call to the next.
struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

// Inputs meant to reach the filter's corners: speech-like noise, a low hum
// that it must remove, and full-scale steps that drive the output into its
// saturation.
std::vector<int16_t> FilterInput(int rate, int samples) {
  std::vector<int16_t> input = ostra_test::SpeechLike(rate, samples, 24000, 7);
  const auto hum = ostra_test::Sine(rate, 50, 6000, samples);
  // Halving first leaves room for the hum: a halved sample is at most 16384 in size, and with 6000
  // added the sum stays within 22384, so the cast cannot overflow.
  for (int i = 0; i < samples; ++i) input[i] = static_cast<int16_t>(input[i] / 2 + hum[i]);
  // Overwrites 20 ms from the midpoint with a square wave that flips every 7 samples. The vector
  // must hold at least rate / 25 samples, or the burst would run past its end.
  for (int i = samples / 2; i < samples / 2 + rate / 50; ++i) input[i] = (i / 7) % 2 ? 32767 : -32768;
  return input;
}

TEST(HighPassFilter, MatchesTheDifferenceEquationSampleForSample) {
  for (int rate : {8000, 16000}) {
    SCOPED_TRACE(rate);
    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->set_sample_rate_hz(rate), 0);
    ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
    EXPECT_TRUE(apm->high_pass_filter()->is_enabled());
    const int n = rate / 100;
    const int blocks = 40;
    const auto input = FilterInput(rate, n * blocks);
    const auto expected = ostra_test::RunReference("hpf_reference.py", std::to_string(rate), input);
    ASSERT_EQ(expected.size(), input.size());
    std::vector<int16_t> output;
    for (int b = 0; b < blocks; ++b) {
      AudioFrame frame;
      ostra_test::FillFrame(&frame, rate, 1, input.data() + n * b);
      ASSERT_EQ(apm->ProcessStream(&frame), 0);
      output.insert(output.end(), frame.data_, frame.data_ + n);
    }
    // Counted in the reference output, so this tests the input and not the module: without clipped
    // samples, a match would say nothing about saturation.
    int saturated = 0;
    for (int16_t v : expected) saturated += (v == 32767 || v == -32768);
    EXPECT_GT(saturated, 0) << "the input no longer reaches the saturation";
    ASSERT_EQ(output, expected);
  }
}

TEST(HighPassFilter, EachStereoChannelKeepsItsOwnState) {
  ApmPtr apm(AudioProcessing::Create(0));
  ASSERT_EQ(apm->set_num_channels(2, 2), 0);
  ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
  const int blocks = 10;
  const auto left = FilterInput(16000, 160 * blocks);
  // The right channel gets a quite different signal, so filter history shared or swapped between
  // channels would show up as a mismatch.
  const auto right = ostra_test::Sine(16000, 30, 20000, 160 * blocks);
  const auto left_out = ostra_test::RunReference("hpf_reference.py", "16000", left);
  const auto right_out = ostra_test::RunReference("hpf_reference.py", "16000", right);
  // Both sizes are checked before the loop below indexes the reference outputs sample by sample.
  ASSERT_EQ(left_out.size(), left.size());
  ASSERT_EQ(right_out.size(), right.size());
  for (int b = 0; b < blocks; ++b) {
    std::vector<int16_t> interleaved(320);
    for (int i = 0; i < 160; ++i) {
      interleaved[2 * i] = left[160 * b + i];
      interleaved[2 * i + 1] = right[160 * b + i];
    }
    AudioFrame frame;
    ostra_test::FillFrame(&frame, 16000, 2, interleaved.data());
    ASSERT_EQ(apm->ProcessStream(&frame), 0);
    for (int i = 0; i < 160; ++i) {
      ASSERT_EQ(frame.data_[2 * i], left_out[160 * b + i]) << b << ":" << i;
      ASSERT_EQ(frame.data_[2 * i + 1], right_out[160 * b + i]) << b << ":" << i;
    }
  }
}

TEST(HighPassFilter, RemovesHumAndKeepsSpeechBand) {
  ApmPtr apm(AudioProcessing::Create(0));
  ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
  // Gives the filter's gain in dB at one frequency. Both calls use the same instance, so the
  // skipped 50 blocks also let the previous tone's history die away. The 50 measured blocks are
  // 8000 samples, which hold 10 whole periods at 20 Hz and 500 at 1000 Hz, so no partial period
  // skews the sums.
  auto power = [&](double hz) {
    const auto input = ostra_test::Sine(16000, hz, 10000, 16000);
    double in = 0, out = 0;
    for (int b = 0; b < 100; ++b) {
      AudioFrame frame;
      ostra_test::FillFrame(&frame, 16000, 1, input.data() + 160 * b);
      apm->ProcessStream(&frame);
      if (b < 50) continue;  // past the filter's settling
      for (int i = 0; i < 160; ++i) {
        in += double(input[160 * b + i]) * input[160 * b + i];
        out += double(frame.data_[i]) * frame.data_[i];
      }
    }
    return 10 * std::log10(out / in);
  };
  // -20 dB means at most a tenth of the input amplitude is left; -0.5 dB means about 89% of the
  // power is kept.
  EXPECT_LT(power(20), -20.0);
  EXPECT_GT(power(1000), -0.5);
}

// Level of one block run through the module, with an energy field.
int LevelOf(AudioProcessing* apm, const std::vector<int16_t>& block, uint32_t energy) {
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 1, block.data());
  // Set after FillFrame so that the caller's value is the one that counts; zero marks the frame as
  // muted.
  frame.energy_ = energy;
  EXPECT_EQ(apm->ProcessStream(&frame), 0);
  return apm->level_estimator()->RMS();
}

TEST(LevelEstimator, LevelsInWholeDecibelsBelowFullScale) {
  ApmPtr apm(AudioProcessing::Create(0));
  EXPECT_EQ(apm->level_estimator()->RMS(), AudioProcessing::kNotEnabledError);
  ASSERT_EQ(apm->level_estimator()->Enable(true), 0);
  std::vector<int16_t> alternating(160);
  // Uses -32767 to keep both halves equal in size; the power is so close to full scale that the
  // level still rounds to 0.
  for (int i = 0; i < 160; ++i) alternating[i] = i % 2 ? 32767 : -32767;
  struct Case {
    const char* name;
    std::vector<int16_t> block;
    uint32_t energy;
    // Decibels below full scale, as a positive number, with 127 for silence. A constant 1024 is
    // 1/32 of full scale, or -30.1 dB, hence 30.
    int level;
  } cases[] = {
      {"silence", std::vector<int16_t>(160, 0), 1, 127},
      {"full scale square", alternating, 1, 0},
      // A sine of amplitude A has power A^2/2: 32768/10 gives -23.0 dB.
      {"sine at -20 dB peak", ostra_test::Sine(16000, 1000, 3276.8, 160), 1, 23},
      {"constant 1024", std::vector<int16_t>(160, 1024), 1, 30},
      {"muted frame", alternating, 0, 127},
  };
  // All cases share one instance, so these values hold only if reading RMS() starts a new
  // measurement. Otherwise the full-scale block would be averaged with the silence before it and
  // give 3 instead of 0.
  for (const Case& c : cases) EXPECT_EQ(LevelOf(apm.get(), c.block, c.energy), c.level) << c.name;

  // A muted block still counts its samples: half the time at full scale is
  // 3 dB down.
  AudioFrame loud, muted;
  ostra_test::FillFrame(&loud, 16000, 1, alternating.data());
  ostra_test::FillFrame(&muted, 16000, 1, alternating.data());
  muted.energy_ = 0;
  // RMS() is not read between these two calls, so both blocks fall into one measurement.
  ASSERT_EQ(apm->ProcessStream(&loud), 0);
  ASSERT_EQ(apm->ProcessStream(&muted), 0);
  EXPECT_EQ(apm->level_estimator()->RMS(), 3);
}

TEST(LevelEstimator, StereoIsMeasuredOnTheMix) {
  ApmPtr apm(AudioProcessing::Create(0));
  ASSERT_EQ(apm->set_num_channels(2, 2), 0);
  ASSERT_EQ(apm->level_estimator()->Enable(true), 0);
  std::vector<int16_t> interleaved(320);
  for (int i = 0; i < 160; ++i) {
    interleaved[2 * i] = 16384;
    interleaved[2 * i + 1] = -16384;  // cancels in the mix
  }
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 2, interleaved.data());
  ASSERT_EQ(apm->ProcessStream(&frame), 0);
  // Measured per channel, 16384 would be half of full scale and give 6; only the cancelled mix
  // gives 127.
  EXPECT_EQ(apm->level_estimator()->RMS(), 127);
  // The mix serves the measurement only, and the caller's stereo samples come back unchanged.
  EXPECT_EQ(frame.data_[0], 16384);
}

// Decisions of a detector run directly in the given mode.
std::vector<int> DirectDecisions(int mode, int rate, const std::vector<int16_t>& input, int frame) {
  VadInst* vad = nullptr;
  // EXPECT is used because gtest's fatal assertions work only in functions that return void.
  EXPECT_EQ(OstraVad_Create(&vad), 0);
  EXPECT_EQ(OstraVad_Init(vad), 0);
  EXPECT_EQ(OstraVad_set_mode(vad, mode), 0);
  std::vector<int> out;
  // Steps by whole frames, counted in samples, and drops a shorter remainder.
  for (size_t at = 0; at + frame <= input.size(); at += frame) out.push_back(OstraVad_Process(vad, rate, &input[at], frame));
  OstraVad_Free(vad);
  return out;
}

TEST(VoiceDetection, LikelihoodPicksTheDetectorModeAndMarksTheFrame) {
  // The scale runs backwards: the lowest likelihood goes with detector mode 3, the highest with
  // mode 0.
  struct Case {
    VoiceDetection::Likelihood likelihood;
    int mode;
  } cases[] = {{VoiceDetection::kVeryLowLikelihood, 3},
               {VoiceDetection::kLowLikelihood, 2},
               {VoiceDetection::kModerateLikelihood, 1},
               {VoiceDetection::kHighLikelihood, 0}};
  const auto speech = ostra_test::SpeechLike(16000, 16000, 12000, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh instance per case starts without history, just like the detector in DirectDecisions.
    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->voice_detection()->Enable(true), 0);
    // Set while detection is already on, so the new mode must apply from the first block.
    ASSERT_EQ(apm->voice_detection()->set_likelihood(c.likelihood), 0);
    EXPECT_EQ(apm->voice_detection()->likelihood(), c.likelihood);
    const auto expected = DirectDecisions(c.mode, 16000, speech, 160);
    int active = 0;
    for (int b = 0; b < 100; ++b) {
      AudioFrame frame;
      ostra_test::FillFrame(&frame, 16000, 1, speech.data() + 160 * b);
      ASSERT_EQ(apm->ProcessStream(&frame), 0);
      const bool voice = expected[b] != 0;
      EXPECT_EQ(apm->voice_detection()->stream_has_voice(), voice) << b;
      EXPECT_EQ(frame.vad_activity_, voice ? AudioFrame::kVadActive : AudioFrame::kVadPassive) << b;
      active += voice;
    }
    // Makes sure the signal contains voice, so that the comparisons above cover active blocks as
    // well as passive ones.
    EXPECT_GT(active, 10);
  }
}

TEST(VoiceDetection, SettingsAndTheCallersOwnDecision) {
  ApmPtr apm(AudioProcessing::Create(0));
  VoiceDetection* vd = apm->voice_detection();
  EXPECT_EQ(vd->likelihood(), VoiceDetection::kLowLikelihood);
  EXPECT_EQ(vd->frame_size_ms(), 10);
  EXPECT_EQ(vd->set_frame_size_ms(15), AudioProcessing::kBadParameterError);
  // A refused size leaves the earlier setting in force.
  EXPECT_EQ(vd->frame_size_ms(), 10);
  EXPECT_EQ(vd->set_likelihood(static_cast<VoiceDetection::Likelihood>(4)), AudioProcessing::kBadParameterError);
  ASSERT_EQ(vd->Enable(true), 0);

  // An external decision stands for one block and leaves the frame's field.
  const auto silence = std::vector<int16_t>(160, 0);
  AudioFrame frame;
  ostra_test::FillFrame(&frame, 16000, 1, silence.data());
  // Neither detector outcome writes this value, so it shows whether the field was touched.
  frame.vad_activity_ = AudioFrame::kVadUnknown;
  ASSERT_EQ(vd->set_stream_has_voice(true), 0);
  ASSERT_EQ(apm->ProcessStream(&frame), 0);
  EXPECT_TRUE(vd->stream_has_voice());
  EXPECT_EQ(frame.vad_activity_, AudioFrame::kVadUnknown);
  // No decision is supplied this time, so the detector judges the silent block itself and marks
  // the frame.
  ASSERT_EQ(apm->ProcessStream(&frame), 0);
  EXPECT_FALSE(vd->stream_has_voice());
  EXPECT_EQ(frame.vad_activity_, AudioFrame::kVadPassive);
}

// Longer detector frames are gathered over blocks, never read past the
// block's end.
TEST(VoiceDetection, LongerFramesAreGatheredOverBlocks) {
  for (int ms : {20, 30}) {
    SCOPED_TRACE(ms);
    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->voice_detection()->set_frame_size_ms(ms), 0);
    ASSERT_EQ(apm->voice_detection()->Enable(true), 0);
    ASSERT_EQ(apm->voice_detection()->set_likelihood(VoiceDetection::kHighLikelihood), 0);
    // 16320 samples are 102 blocks, which divide evenly into 51 frames of 20 ms or 34 of 30 ms.
    const auto speech = ostra_test::SpeechLike(16000, 16320, 12000, 5);
    const int per = ms / 10;
    // Mode 0 matches the high likelihood set above, and 16 * ms is the frame length in samples at
    // 16 kHz, 320 or 480.
    const auto expected = DirectDecisions(0, 16000, speech, 16 * ms);
    for (int b = 0; b < 102; ++b) {
      AudioFrame frame;
      ostra_test::FillFrame(&frame, 16000, 1, speech.data() + 160 * b);
      ASSERT_EQ(apm->ProcessStream(&frame), 0);
      // A decision is compared only on the block that completes a detector frame. At 30 ms, per is
      // 3, so block 2 is checked against expected[0] and block 5 against expected[1].
      if ((b + 1) % per == 0) {
        EXPECT_EQ(apm->voice_detection()->stream_has_voice(), expected[b / per] != 0) << b;
      }
    }
  }
}

}  // namespace
