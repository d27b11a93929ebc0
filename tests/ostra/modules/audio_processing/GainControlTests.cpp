// Gain control in its fixed digital mode: the compressor and limiter checked
// sample for sample against a second writing in Python, the limiter's
// ceiling, the settings and the controller's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/gain_control_core.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;
using ostra::GainControl;

// Drives gain control through whole AudioProcessing instances fed with mono 10 ms blocks, and
// through the bare OstraAgc_ functions for the refusals of the core. FixedDigitalApm builds a
// configured instance and RunThrough streams a signal through it, so the state built up in one
// block carries into the next. The fixed digital output is compared with a Python script's, while
// the other signal tests check measured levels in dB. In adaptive analog mode each block needs its
// own set_stream_analog_level call before ProcessStream, and RunAnalog closes that loop by turning
// the returned level into the next block's gain.
struct ApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using ApmPtr = std::unique_ptr<AudioProcessing, ApmDeleter>;

// The checks are EXPECT_ because gtest's ASSERT_ macros need a function that returns void. A
// refused setting is therefore reported, and the caller still goes on with the instance.
ApmPtr FixedDigitalApm(int rate, int compression, int target, bool limiter) {
  ApmPtr apm(AudioProcessing::Create(0));
  EXPECT_EQ(apm->set_sample_rate_hz(rate), 0);
  GainControl* gc = apm->gain_control();
  EXPECT_EQ(gc->set_mode(GainControl::kFixedDigital), 0);
  EXPECT_EQ(gc->set_compression_gain_db(compression), 0);
  EXPECT_EQ(gc->set_target_level_dbfs(target), 0);
  EXPECT_EQ(gc->enable_limiter(limiter), 0);
  EXPECT_EQ(gc->Enable(true), 0);
  return apm;
}

// Cuts the input into blocks of rate / 100 samples, 160 at 16 kHz, and collects what ProcessStream
// leaves in each frame. A remainder shorter than a block is dropped, so the output can be shorter
// than the input.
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

// Quiet speech, then loud speech, then full-scale tone bursts, then silence:
// the slow and fast capacitors, the gate and the limiter all get their turn.
std::vector<int16_t> Program(int rate) {
  // The pieces add up to 3.25 s, 52000 samples at 16 kHz or exactly 325 blocks, so RunThrough
  // drops no tail and the sizes can be compared. The speech after the silence makes the comparison
  // cover the state which the silence leaves behind.
  std::vector<int16_t> x = ostra_test::SpeechLike(rate, rate, 1500, 31);
  const auto loud = ostra_test::SpeechLike(rate, rate, 30000, 32);
  x.insert(x.end(), loud.begin(), loud.end());
  const auto tone = ostra_test::Sine(rate, 440, 32000, rate / 2);
  x.insert(x.end(), tone.begin(), tone.end());
  x.insert(x.end(), rate / 4, 0);
  const auto tail = ostra_test::SpeechLike(rate, rate / 2, 8000, 33);
  x.insert(x.end(), tail.begin(), tail.end());
  return x;
}

TEST(GainControl, FixedDigitalMatchesTheFormulasSampleForSample) {
  struct Case {
    int rate, compression, target;
    bool limiter;
  } cases[] = {
      {16000, 9, 3, true},   // the component's defaults
      {16000, 8, 1, true},   // what the gain-control manager asks for
      {16000, 20, 6, false},
      {8000, 9, 3, true},
      {8000, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.compression << " dB, target " << c.target
                                    << (c.limiter ? ", limiter" : ""));
    const auto input = Program(c.rate);
    ApmPtr apm = FixedDigitalApm(c.rate, c.compression, c.target, c.limiter);
    const auto out = RunThrough(apm.get(), c.rate, input);
    const auto expected = ostra_test::RunReference(
        "agc_reference.py",
        std::to_string(c.rate) + " " + std::to_string(c.compression) + " " + std::to_string(c.target) + " " +
            (c.limiter ? "1" : "0"),
        input);
    // Has to stop the test on a mismatch, since the loop below indexes both vectors up to the size
    // of out.
    ASSERT_EQ(expected.size(), out.size());
    // The size of out stands for "no difference". Stopping at the first mismatch gives one message
    // where a drifting state could give thousands.
    size_t first_difference = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != expected[i]) {
        first_difference = i;
        break;
      }
    }
    // gtest evaluates the streamed operands only when the check fails, so the index one past the
    // end is not read when the outputs agree.
    EXPECT_EQ(first_difference, out.size()) << "got " << out[first_difference] << ", expected "
                                            << expected[first_difference];
  }
}

TEST(GainControl, LimiterKeepsLoudSpeechOffFullScaleAndQuietSpeechIsRaised) {
  const int rate = 16000;
  ApmPtr apm = FixedDigitalApm(rate, 9, 3, true);
  const auto loud = ostra_test::SpeechLike(rate, rate * 3, 32767, 41);
  const auto out = RunThrough(apm.get(), rate, loud);
  int peak = 0;
  // The first 100 ms, 1600 samples, are left out so that the onset does not count. Widening to int
  // before abs lets a sample of -32768 count as 32768 and fail the check below.
  for (size_t i = rate / 10; i < out.size(); ++i) peak = std::max(peak, std::abs(int{out[i]}));
  std::printf("gain control: loud speech peak in %d, out %d\n", 32767, peak);
  EXPECT_LT(peak, 32767) << "the limiter let a sample reach full scale";

  ApmPtr quiet_apm = FixedDigitalApm(rate, 9, 3, true);
  const auto quiet = ostra_test::SpeechLike(rate, rate * 3, 1000, 42);
  const auto quiet_out = RunThrough(quiet_apm.get(), rate, quiet);
  // Both levels are taken from one second on, past the start. The bounds lie around the 9 dB
  // compression setting: 5 dB is a factor of about 1.8 and 12 dB one of about 4.
  const double gain_db = 20 * std::log10(ostra_test::Rms(quiet_out, rate, quiet_out.size()) /
                                         ostra_test::Rms(quiet, rate, quiet.size()));
  std::printf("gain control: quiet speech raised by %.1f dB\n", gain_db);
  EXPECT_GT(gain_db, 5.0);
  EXPECT_LT(gain_db, 12.0);
}

TEST(GainControl, SettingsAndLevels) {
  ApmPtr apm(AudioProcessing::Create(0));
  GainControl* gc = apm->gain_control();
  EXPECT_EQ(gc->mode(), GainControl::kAdaptiveAnalog);
  EXPECT_EQ(gc->target_level_dbfs(), 3);
  EXPECT_EQ(gc->compression_gain_db(), 9);
  EXPECT_TRUE(gc->is_limiter_enabled());
  EXPECT_EQ(gc->set_target_level_dbfs(32), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->set_compression_gain_db(91), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->set_analog_level_limits(-1, 255), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->set_analog_level_limits(10, 65536), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->set_analog_level_limits(20, 10), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->set_mode(static_cast<GainControl::Mode>(3)), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->target_level_dbfs(), 3);

  // Every mode enables, and a mode change re-initializes the running
  // controller.
  for (auto mode : {GainControl::kAdaptiveDigital, GainControl::kFixedDigital, GainControl::kAdaptiveAnalog,
                    GainControl::kFixedDigital}) {
    ASSERT_EQ(gc->set_mode(mode), 0);
    ASSERT_EQ(gc->Enable(true), 0);
    EXPECT_EQ(gc->mode(), mode);
  }
  // The mode list ends on fixed digital, so this block is accepted without a
  // set_stream_analog_level call. In adaptive analog mode it would be refused.
  AudioFrame frame;
  const auto speech = ostra_test::SpeechLike(16000, 160, 1000, 1);
  ostra_test::FillFrame(&frame, 16000, 1, speech.data());
  EXPECT_EQ(apm->ProcessStream(&frame), 0);

  // The starting level is the middle of the range.
  ASSERT_EQ(gc->set_analog_level_limits(100, 200), 0);
  EXPECT_EQ(gc->stream_analog_level(), 150);
  ASSERT_EQ(gc->set_analog_level_limits(0, 65535), 0);
  // The middle is rounded down: 65535 / 2 gives 32767, and 255 / 2 below gives 127.
  EXPECT_EQ(gc->stream_analog_level(), 32767);
  ASSERT_EQ(gc->set_analog_level_limits(0, 255), 0);
  EXPECT_EQ(gc->stream_analog_level(), 127);

  // A refused level changes nothing.
  EXPECT_EQ(gc->set_stream_analog_level(300), AudioProcessing::kBadParameterError);
  EXPECT_EQ(gc->stream_analog_level(), 127);
  EXPECT_EQ(gc->set_stream_analog_level(200), 0);
  EXPECT_EQ(gc->stream_analog_level(), 200);
}

// Adaptive analog mode with a simulated microphone whose gain follows the
// recommended level (0.2 dB per step around the starting level).
struct AnalogRun {
  // Stays -1 if no half second falls within the window, which the test's check against 0 turns
  // into a failure.
  double seconds_to_window = -1;  // first time the captured speech was within the window
  double final_dbfs = 0;
  int final_level = 0;
};

AnalogRun RunAnalog(double talker_peak, int seconds) {
  const int rate = 16000;
  ApmPtr apm(AudioProcessing::Create(0));
  GainControl* gc = apm->gain_control();
  EXPECT_EQ(gc->Enable(true), 0);
  const auto talker = ostra_test::SpeechLike(rate, rate * seconds, 1.0, 81);
  int level = gc->stream_analog_level();
  const int start = level;
  AnalogRun run;
  double power = 0;
  int count = 0;
  for (int b = 0; b < seconds * 100; ++b) {
    // With the level 50 steps above the start the gain is 10 dB, a factor of 3.16; 50 steps below
    // it is 0.316.
    const double gain = std::pow(10.0, (level - start) * 0.2 / 20);
    AudioFrame frame;
    frame.sample_rate_hz_ = rate;
    frame.samples_per_channel_ = 160;
    for (int i = 0; i < 160; ++i) {
      const double v = talker[160 * b + i] / 1.0 * talker_peak * gain;
      // Clamping makes a too loud microphone clip at full scale, and keeps the cast within the
      // range of int16_t. The power is summed from the clipped samples before ProcessStream, so it
      // measures the capture and not the processed output.
      frame.data_[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
      power += double(frame.data_[i]) * frame.data_[i];
    }
    ++count;
    // The order matters: the block gets the level it was captured with, and the recommendation
    // read after ProcessStream sets the gain of the next block.
    EXPECT_EQ(gc->set_stream_analog_level(level), 0);
    EXPECT_EQ(apm->ProcessStream(&frame), 0);
    level = gc->stream_analog_level();
    if (count == 50) {  // half a second of the captured signal
      // Mean square over 50 blocks of 160 samples, against 32768 squared as 0 dBFS. An RMS of 3277
      // gives -20 dBFS.
      const double dbfs = 10 * std::log10(power / (160.0 * count) / (32768.0 * 32768.0));
      run.final_dbfs = dbfs;
      // The time is that of the last block in the half second, so the earliest possible value is
      // 0.49. The test on a negative value keeps the first hit.
      if (run.seconds_to_window < 0 && dbfs > -30 && dbfs < -14) run.seconds_to_window = b / 100.0;
      power = 0;
      count = 0;
    }
  }
  run.final_level = level;
  return run;
}

TEST(GainControl, AdaptiveAnalogLeadsQuietAndLoudTalkersToTheTarget) {
  struct Case {
    const char* name;
    double peak;
  } cases[] = {{"quiet talker", 600}, {"loud talker", 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalogRun run = RunAnalog(c.peak, 20);
    std::printf("gain control adaptive analog, %s: within -30..-14 dBFS after %.1f s, %.1f dBFS at the end, level %d\n",
                c.name, run.seconds_to_window, run.final_dbfs, run.final_level);
    EXPECT_GE(run.seconds_to_window, 0.0);
    EXPECT_LT(run.seconds_to_window, 15.0);
    // The last half second must lie in the window too, so a level that reaches it and then drifts
    // away fails.
    EXPECT_GT(run.final_dbfs, -30.0);
    EXPECT_LT(run.final_dbfs, -14.0);
  }
}

TEST(GainControl, AdaptiveDigitalRaisesQuietAndLowersLoudTalkers) {
  const int rate = 16000;
  for (double peak : {600.0, 30000.0}) {
    SCOPED_TRACE(peak);
    ApmPtr apm(AudioProcessing::Create(0));
    ASSERT_EQ(apm->gain_control()->set_mode(GainControl::kAdaptiveDigital), 0);
    ASSERT_EQ(apm->gain_control()->Enable(true), 0);
    const auto talker = ostra_test::SpeechLike(rate, rate * 20, peak, 82);
    const auto out = RunThrough(apm.get(), rate, talker);
    // The last 3 of the 20 seconds, after the gain has had 17 s to adapt.
    const size_t from = out.size() - rate * 3;
    const double in_db = 20 * std::log10(ostra_test::Rms(talker, from, talker.size()) / 32768.0);
    const double out_db = 20 * std::log10(ostra_test::Rms(out, from, out.size()) / 32768.0);
    std::printf("gain control adaptive digital: talker at %.1f dBFS comes out at %.1f dBFS after 17 s\n", in_db,
                out_db);
    // The peaks are 50 to 1, about 34 dB apart, while this window is 24 dB wide, so one constant
    // gain would hardly bring both talkers into it.
    EXPECT_GT(out_db, -30.0);
    EXPECT_LT(out_db, -6.0);
  }
}

TEST(GainControl, AdaptiveAnalogNeedsTheBlocksLevel) {
  ApmPtr apm(AudioProcessing::Create(0));
  GainControl* gc = apm->gain_control();
  ASSERT_EQ(gc->Enable(true), 0);
  AudioFrame frame;
  const auto speech = ostra_test::SpeechLike(16000, 160, 1000, 1);
  ostra_test::FillFrame(&frame, 16000, 1, speech.data());
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError);
  EXPECT_EQ(gc->set_stream_analog_level(100), 0);
  EXPECT_EQ(apm->ProcessStream(&frame), 0);
  // The block before used up the level, so the same call without a new one is refused.
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError) << "one block only";
  // A refused level still counts as the block's level: the block runs on
  // with the level already held, block after block.
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const int held = gc->stream_analog_level();
    EXPECT_EQ(gc->set_stream_analog_level(300), AudioProcessing::kBadParameterError);
    EXPECT_EQ(gc->stream_analog_level(), held);
    EXPECT_EQ(apm->ProcessStream(&frame), 0);
  }
  EXPECT_EQ(apm->ProcessStream(&frame), AudioProcessing::kStreamParameterNotSetError) << "one block only";
}

TEST(GainControl, ControllerRefusals) {
  void* agc = nullptr;
  ASSERT_EQ(OstraAgc_Create(&agc), 0);
  OstraAgc_config_t config = {0, 9, 1};
  EXPECT_EQ(OstraAgc_set_config(agc, config), -1);
  EXPECT_EQ(OstraAgc_get_error_code(agc), kAgcUninitializedError);

  // A refused Init leaves the instance unusable, not half set up.
  EXPECT_EQ(OstraAgc_Init(agc, 255, 255, 3, 16000), -1);
  EXPECT_EQ(OstraAgc_get_error_code(agc), kAgcBadParameterError);
  EXPECT_EQ(OstraAgc_set_config(agc, config), -1);
  EXPECT_EQ(OstraAgc_get_error_code(agc), kAgcUninitializedError);
  int16_t block[320] = {};
  int32_t level = 0;
  uint8_t saturated = 0;
  EXPECT_EQ(OstraAgc_Process(agc, block, nullptr, 160, block, nullptr, 0, &level, 0, &saturated), -1);

  ASSERT_EQ(OstraAgc_Init(agc, 0, 255, 3, 16000), 0);
  // At 16 kHz a block of 240 samples, 15 ms, is refused, while 320 samples, 20 ms, are taken.
  EXPECT_EQ(OstraAgc_Process(agc, block, nullptr, 240, block, nullptr, 0, &level, 0, &saturated), -1);
  EXPECT_EQ(OstraAgc_Process(agc, block, nullptr, 320, block, nullptr, 0, &level, 0, &saturated), 0);
  config.targetLevelDbfs = 32;
  EXPECT_EQ(OstraAgc_set_config(agc, config), -1);
  EXPECT_EQ(OstraAgc_get_error_code(agc), kAgcBadParameterError);

  // Compressions whose curve lookups would pass the generator table's end are
  // refused; the last one that fits is taken.
  for (int16_t compression = 187; compression <= 191; ++compression) {
    config = {0, compression, 1};
    EXPECT_EQ(OstraAgc_set_config(agc, config), -1) << compression;
  }
  config = {0, 186, 1};
  EXPECT_EQ(OstraAgc_set_config(agc, config), 0);
  OstraAgc_Free(agc);

  void* at32 = nullptr;
  ASSERT_EQ(OstraAgc_Create(&at32), 0);
  ASSERT_EQ(OstraAgc_Init(at32, 0, 255, 3, 32000), 0);
  EXPECT_EQ(OstraAgc_Process(at32, block, nullptr, 160, block, nullptr, 0, &level, 0, &saturated), -1)
      << "no upper band at 32 kHz";
  // At 32 kHz the count is per band: 160 samples of the lower band and 160 of the upper one make
  // 10 ms. The two halves of block serve as the bands, each processed in place.
  EXPECT_EQ(OstraAgc_Process(at32, block, block + 160, 160, block, block + 160, 0, &level, 0, &saturated), 0);
  OstraAgc_Free(at32);
}

}  // namespace
