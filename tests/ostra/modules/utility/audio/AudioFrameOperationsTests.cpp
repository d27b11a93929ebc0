#include <gtest/gtest.h>

#include <vector>

#include "ostra/modules/utility/audio/audio_frame_operations.h"

namespace ostra {
namespace {

AudioFrame MakeFrame(int channels, const std::vector<int16_t>& samples) {
  AudioFrame f;
  f.num_channels_ = channels;
  f.samples_per_channel_ = static_cast<int>(samples.size()) / channels;
  f.sample_rate_hz_ = 16000;
  for (size_t i = 0; i < samples.size(); ++i) f.data_[i] = samples[i];
  return f;
}

std::vector<int16_t> Samples(const AudioFrame& f) {
  return std::vector<int16_t>(f.data_, f.data_ + f.samples_per_channel_ * f.num_channels_);
}

TEST(AudioFrameOperationsTest, ChannelConversions) {
  AudioFrame mono = MakeFrame(1, {1, -2, 3});
  ASSERT_EQ(0, AudioFrameOperations::MonoToStereo(&mono));
  EXPECT_EQ(2, mono.num_channels_);
  EXPECT_EQ((std::vector<int16_t>{1, 1, -2, -2, 3, 3}), Samples(mono));
  // Already stereo: refused, untouched.
  EXPECT_EQ(-1, AudioFrameOperations::MonoToStereo(&mono));
  EXPECT_EQ(6u, Samples(mono).size());

  // A 10 ms block at 32 kHz fits; 1920 samples per channel would not.
  AudioFrame wide;
  wide.samples_per_channel_ = 320;
  EXPECT_EQ(0, AudioFrameOperations::MonoToStereo(&wide));
  AudioFrame tooLong;
  tooLong.samples_per_channel_ = 1920;
  EXPECT_EQ(-1, AudioFrameOperations::MonoToStereo(&tooLong));
  EXPECT_EQ(1, tooLong.num_channels_);

  const int16_t stereo[] = {-1, 0, 32767, 32767, -32768, -32768, 3, 4};
  int16_t out[4];
  AudioFrameOperations::StereoToMono(stereo, 4, out);
  // The sum is taken in 32 bits and shifted arithmetically.
  EXPECT_EQ((std::vector<int16_t>{-1, 32767, -32768, 3}), std::vector<int16_t>(out, out + 4));

  AudioFrame swap = MakeFrame(2, {1, 2, 3, 4});
  AudioFrameOperations::SwapStereoChannels(&swap);
  EXPECT_EQ((std::vector<int16_t>{2, 1, 4, 3}), Samples(swap));
  AudioFrame monoSwap = MakeFrame(1, {1, 2});
  AudioFrameOperations::SwapStereoChannels(&monoSwap);
  EXPECT_EQ((std::vector<int16_t>{1, 2}), Samples(monoSwap));
}

TEST(AudioFrameOperationsTest, ScalingTable) {
  struct Case {
    float scale;
    int16_t in;
    int16_t out;
  };
  const Case cases[] = {
      {2.0f, 20000, 32767},   {2.0f, -20000, -32768}, {0.5f, 3, 1},        {0.5f, -3, -1},
      {1.0f, 32767, 32767},   {100.0f, 1000, 32767},  {-1.0f, -32768, 32767}, {0.0f, 1234, 0},
  };
  for (const Case& c : cases) {
    AudioFrame f = MakeFrame(1, {c.in});
    ASSERT_EQ(0, AudioFrameOperations::ScaleWithSat(c.scale, f));
    EXPECT_EQ(c.out, f.data_[0]) << "scale " << c.scale << " of " << c.in;
  }
  AudioFrame mono = MakeFrame(1, {100});
  EXPECT_EQ(-1, AudioFrameOperations::Scale(1.0f, 0.5f, mono));
  AudioFrame stereo = MakeFrame(2, {100, 101, -7, -7});
  ASSERT_EQ(0, AudioFrameOperations::Scale(1.0f, 0.5f, stereo));
  EXPECT_EQ((std::vector<int16_t>{100, 50, -7, -3}), Samples(stereo));

  AudioFrame muted = MakeFrame(2, {5, 6, 7, 8});
  AudioFrameOperations::Mute(muted);
  EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0}), Samples(muted));
  EXPECT_EQ(0u, muted.energy_);
}

TEST(AudioFrameOperationsTest, MixWithSaturation) {
  // Mono into stereo touches both samples of each pair.
  std::vector<int16_t> target(320, 0);
  target[319] = 77;
  std::vector<int16_t> source(160, 30000);
  source[0] = -1;
  std::vector<int16_t> stereoTarget(322, 5);
  MixWithSat(stereoTarget.data(), 2, source.data(), 1, 160);
  EXPECT_EQ(4, stereoTarget[0]);
  EXPECT_EQ(4, stereoTarget[1]);
  EXPECT_EQ(30005, stereoTarget[318]);
  EXPECT_EQ(30005, stereoTarget[319]);
  EXPECT_EQ(5, stereoTarget[320]) << "past the 320 samples nothing changes";

  std::vector<int16_t> sat = {30000, -30000};
  const std::vector<int16_t> add = {30000, -30000};
  MixWithSat(sat.data(), 1, add.data(), 1, 2);
  EXPECT_EQ((std::vector<int16_t>{32767, -32768}), sat);

  std::vector<int16_t> mono = {10, 10};
  const std::vector<int16_t> pair = {3, 4, -5, -6};
  MixWithSat(mono.data(), 1, pair.data(), 2, 4);
  EXPECT_EQ((std::vector<int16_t>{13, 4}), mono);
}

TEST(AudioFrameOperationsTest, FrameAdditionMergesActivityAndSaturates) {
  AudioFrame mix = MakeFrame(1, {30000, 1});
  mix.vad_activity_ = AudioFrame::kVadPassive;
  mix.speech_type_ = AudioFrame::kNormalSpeech;
  AudioFrame other = MakeFrame(1, {30000, 2});
  other.vad_activity_ = AudioFrame::kVadActive;
  other.speech_type_ = AudioFrame::kCNG;
  AddFrame(mix, other);
  EXPECT_EQ((std::vector<int16_t>{32767, 3}), Samples(mix));
  EXPECT_EQ(AudioFrame::kVadActive, mix.vad_activity_);
  EXPECT_EQ(AudioFrame::kUndefined, mix.speech_type_);
  EXPECT_EQ(0xffffffffu, mix.energy_);

  // An empty mix takes the frame's samples; different lengths otherwise add nothing.
  AudioFrame empty;
  AddFrame(empty, other);
  EXPECT_EQ((std::vector<int16_t>{30000, 2}), Samples(empty));
  AudioFrame longer = MakeFrame(1, {1, 1, 1});
  AddFrame(longer, other);
  EXPECT_EQ((std::vector<int16_t>{1, 1, 1}), Samples(longer));
  // Channel counts must agree.
  AudioFrame stereo = MakeFrame(2, {1, 1, 1, 1});
  AddFrame(stereo, other);
  EXPECT_EQ((std::vector<int16_t>{1, 1, 1, 1}), Samples(stereo));
}

}  // namespace
}  // namespace ostra
