/*
 * Drives the output and transmit mixers block by block, ten milliseconds at a time, and checks the
 * samples that come out. On the playout side a participant of constant level is mixed and Playout
 * asks for the result in a device format, so expected values follow by simple arithmetic. On the
 * capture side Capture pushes microphone blocks in, and the mixer's CaptureFrame shows what was
 * made of them. Mute, pan, recordings and played files stay in the mixers between blocks, so the
 * order of calls matters, and several tests run a few blocks before they look. Error codes are
 * read from the engine's shared statistics.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;
using ostra::CodecInst;

// A source whose every sample is `level_`, so any change in the output comes from the mixer. Rate
// and channel count are public for tests to change between blocks.
class ConstantParticipant : public ostra::MixerParticipant {
 public:
  explicit ConstantParticipant(int16_t level) : level_(level) {}
  int32_t GetAudioFrame(const int32_t, AudioFrame& frame) override {
    frame.id_ = 1;
    // The caller must have set the frame's sample rate: the length is taken from it, 320 samples
    // per channel at 32000 Hz.
    frame.samples_per_channel_ = frame.sample_rate_hz_ / 100;
    frame.num_channels_ = channels_;
    frame.vad_activity_ = AudioFrame::kVadActive;
    frame.speech_type_ = AudioFrame::kNormalSpeech;
    for (int i = 0; i < frame.samples_per_channel_ * channels_; ++i) frame.data_[i] = level_;
    return 0;
  }
  int32_t NeededFrequency(const int32_t) override { return rate_; }
  int16_t level_;
  int rate_ = 32000;
  int channels_ = 1;
};

class OutputMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, engine_.outputMixer_->SetMixabilityStatus(participant_, true));
  }
  // `participant_` is declared after `engine_` and so is destroyed before it. Without this call
  // the mixer would still have it registered while the engine shuts down.
  void TearDown() override { engine_.outputMixer_->SetMixabilityStatus(participant_, false); }
  Engine engine_;
  ConstantParticipant participant_{1000};
};

TEST_F(OutputMixerTest, ConvertsToTheDeviceFormat) {
  AudioFrame out;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, engine_.Playout(48000, 2, out));
  // A 32 kHz mono mix at 48 kHz stereo: 480 samples of duplicated mono.
  EXPECT_EQ(480, out.samples_per_channel_);
  EXPECT_EQ(2, out.num_channels_);
  // The start of the block is left out and a difference of 3 allowed, as a resampled constant need
  // not be exactly 1000. Left and right must still match exactly, being copies of one sample.
  for (int i = 100; i < 480; ++i) {
    ASSERT_EQ(out.data_[2 * i], out.data_[2 * i + 1]);
    ASSERT_NEAR(1000, out.data_[2 * i], 3);
  }
}

TEST_F(OutputMixerTest, AFailedConversionGivesSilenceOfTheAskedLength) {
  AudioFrame out;
  ASSERT_EQ(0, engine_.Playout(16000, 1, out));
  // The whole buffer is filled with a nonzero value, so the zeros checked below must have been
  // written by the failing call.
  for (int i = 0; i < AudioFrame::kMaxDataSizeSamples; ++i) out.data_[i] = 77;
  // No resampler path from 32 kHz to 12.3 kHz.
  EXPECT_EQ(-1, engine_.Playout(12300, 2, out));
  // 12300 / 100 gives 123 samples per channel, 246 in stereo, where the 32 kHz mix would have 320.
  EXPECT_EQ(123, out.samples_per_channel_) << "the length the device asked for, not the mix's";
  EXPECT_EQ(2, out.num_channels_);
  for (int i = 0; i < 246; ++i) ASSERT_EQ(0, out.data_[i]) << i;
}

TEST_F(OutputMixerTest, PanMakesStereo) {
  AudioFrame out;
  ASSERT_EQ(0, engine_.outputMixer_->SetOutputVolumePan(1.0f, 1.0f));
  for (int i = 0; i < 3; ++i) engine_.Playout(32000, 2, out);
  ASSERT_EQ(0, engine_.outputMixer_->SetOutputVolumePan(1.0f, 0.5f));
  // The second block is the one examined, so the new gain has a full block to take hold.
  for (int i = 0; i < 2; ++i) engine_.Playout(32000, 2, out);
  // Indexes 200 and 201 are the left and right sample of pair 100: 1000 * 1.0 and 1000 * 0.5.
  EXPECT_EQ(1000, out.data_[200]);
  EXPECT_EQ(500, out.data_[201]);
  float left = 0, right = 0;
  engine_.outputMixer_->GetOutputVolumePan(left, right);
  EXPECT_EQ(0.5f, right);
}

TEST_F(OutputMixerTest, LocalToneGoesLeftAndLastsWholeFrames) {
  participant_.rate_ = 16000;
  participant_.channels_ = 2;
  AudioFrame out;
  for (int i = 0; i < 3; ++i) engine_.Playout(16000, 2, out);
  ASSERT_EQ(0, engine_.outputMixer_->PlayDtmfTone(3, 25, 0));
  // DTMF events run from 0 to 15. The refused one must leave the tone just started untouched,
  // which the frame count below confirms.
  EXPECT_EQ(-1, engine_.outputMixer_->PlayDtmfTone(16, 25, 0));
  int toneFrames = 0;
  // Six blocks are twice what the tone needs, so the test also sees it stop.
  for (int i = 0; i < 6; ++i) {
    engine_.Playout(16000, 2, out);
    std::vector<int16_t> left, right;
    for (int s = 0; s < out.samples_per_channel_; ++s) {
      left.push_back(out.data_[2 * s]);
      right.push_back(out.data_[2 * s + 1]);
    }
    // DTMF 3 is the pair 697 and 1477 Hz. The participant's constant level adds very little at
    // either, so the threshold picks out just the blocks with the tone.
    const double tone = Goertzel(left, 697, 16000) + Goertzel(left, 1477, 16000);
    if (tone > 1e9) {
      toneFrames++;
      // The participant alone would put 1000 here, so zeros show that the tone takes the place of
      // the mix and is not added to it.
      for (int16_t r : right) ASSERT_EQ(0, r) << "silence on the right under the tone";
    }
  }
  EXPECT_EQ(3, toneFrames) << "25 ms rounds up to three frames";
}

TEST_F(OutputMixerTest, PlayoutRecording) {
  EXPECT_EQ(-1, engine_.outputMixer_->StopRecordingPlayout()) << "nothing to stop";
  rellix::test::TemporaryFolder folder("voe-out");
  CodecInst stereoL16;
  std::strcpy(stereoL16.plname, "L16");
  stereoL16.pltype = 100;
  stereoL16.plfreq = 16000;
  stereoL16.pacsize = 160;
  stereoL16.channels = 2;
  stereoL16.rate = 512000;
  // A typed null selects the stream overload; a bare nullptr would fit the file name overload as
  // well.
  ostra::OutStream* nullStream = nullptr;
  EXPECT_EQ(-1, engine_.outputMixer_->StartRecordingPlayout(nullStream, &stereoL16));
  EXPECT_EQ(10021, engine_.statistics_.LastError()) << "a stream takes mono only";
  const std::string path = folder.file("playout.wav");
  ASSERT_EQ(0, engine_.outputMixer_->StartRecordingPlayout(path.c_str(), &stereoL16));
  // Starting again while recording answers 0 and leaves the running recording alone.
  EXPECT_EQ(0, engine_.outputMixer_->StartRecordingPlayout(path.c_str(), &stereoL16)) << "already recording";
  AudioFrame out;
  for (int i = 0; i < 20; ++i) engine_.Playout(16000, 1, out);
  ASSERT_EQ(0, engine_.outputMixer_->StopRecordingPlayout());
  // The file follows the codec's format, not the mono device: 160 samples * 2 channels * 2 bytes
  // is 640 bytes a block. Beyond the 44 byte WAV header it must hold more than 19 of the 20
  // blocks.
  EXPECT_GT(std::filesystem::file_size(path), 44u + 19 * 640u);
}

// A stream that takes `room` bytes, then refuses every write.
class FillingStream : public ostra::OutStream {
 public:
  explicit FillingStream(int room) : room_(room) {}
  bool Write(const void*, int len) override {
    // A write that does not fit is refused whole, and `room_` stays as it was.
    if (len > room_) return false;
    room_ -= len;
    return true;
  }

 private:
  int room_;
};

// A recording whose stream fills up ends there: the recorder says so from
// inside the write, and the mixer marks it stopped.
TEST_F(OutputMixerTest, APlayoutRecordingEndsWhenItsStreamRefusesAWrite) {
  CodecInst monoL16;
  std::strcpy(monoL16.plname, "L16");
  monoL16.pltype = 100;
  monoL16.plfreq = 16000;
  monoL16.pacsize = 160;
  monoL16.channels = 1;
  monoL16.rate = 256000;
  // A 10 ms block of 16 kHz mono is 160 samples, or 320 bytes, so three blocks fit and the fourth
  // is refused, well within the ten played.
  FillingStream stream(3 * 320);
  ASSERT_EQ(0, engine_.outputMixer_->StartRecordingPlayout(&stream, &monoL16));
  AudioFrame out;
  for (int i = 0; i < 10; ++i) engine_.Playout(16000, 1, out);
  EXPECT_EQ(-1, engine_.outputMixer_->StopRecordingPlayout()) << "it ended by itself";
}

class TransmitMixerTest : public ::testing::Test {
 protected:
  // Declared before the engine so that it is destroyed after it, since channels are given this
  // transport by reference.
  LoopTransport transport_;
  Engine engine_;
};

TEST_F(TransmitMixerTest, FrameRateFollowsTheSendingCodecs) {
  ostra::TransmitMixer& tx = *engine_.transmitMixer_;
  // No channel sends: at most 8 kHz, mono.
  engine_.Capture(std::vector<int16_t>(960, 100), 48000, 2);
  EXPECT_EQ(8000, tx.CaptureFrame().sample_rate_hz_);
  EXPECT_EQ(80, tx.CaptureFrame().samples_per_channel_);
  EXPECT_EQ(1, tx.CaptureFrame().num_channels_) << "stereo mixed down for a mono codec";
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport_);
  CodecInst l16;
  ASSERT_EQ(0, ostra::AudioCodingModule::Codec("L16", l16, 32000, 1));
  ASSERT_EQ(0, ch->SetSendCodec(l16));
  ASSERT_EQ(0, ch->StartSend());
  engine_.Capture(std::vector<int16_t>(480, 100), 48000);
  // The frame takes the lower of the device and codec rates: 32000 from 48000 and 32000 here,
  // 16000 once the device drops to 16000.
  EXPECT_EQ(32000, tx.CaptureFrame().sample_rate_hz_);
  EXPECT_EQ(320, tx.CaptureFrame().samples_per_channel_);
  engine_.Capture(std::vector<int16_t>(160, 100), 16000);
  EXPECT_EQ(16000, tx.CaptureFrame().sample_rate_hz_) << "never above the device rate";
}

TEST_F(TransmitMixerTest, MuteForAWhileAndStereoSwap) {
  ostra::TransmitMixer& tx = *engine_.transmitMixer_;
  tx.UpdateMuteMicrophoneTime(25);
  int muted = 0;
  // Mute time is used up in whole blocks, so 25 ms covers three, and the remaining two show that
  // the sound returns.
  for (int i = 0; i < 5; ++i) {
    engine_.Capture(std::vector<int16_t>(80, 1000), 8000);
    if (tx.CaptureFrame().data_[10] == 0) muted++;
  }
  EXPECT_EQ(3, muted) << "25 ms mutes three frames";
  tx.SetMute(true);
  engine_.Capture(std::vector<int16_t>(80, 1000), 8000);
  EXPECT_EQ(0, tx.CaptureFrame().data_[10]);
  tx.SetMute(false);

  // A stereo codec must be sending first; otherwise the frame is mixed down to mono and there is
  // nothing to swap.
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport_);
  CodecInst stereo;
  ASSERT_EQ(0, ostra::AudioCodingModule::Codec("L16", stereo, 16000, 2));
  ASSERT_EQ(0, ch->SetSendCodec(stereo));
  ASSERT_EQ(0, ch->StartSend());
  std::vector<int16_t> block(320);
  for (int i = 0; i < 160; ++i) {
    block[2 * i] = 100;
    block[2 * i + 1] = -100;
  }
  engine_.Capture(block, 16000, 2);
  EXPECT_EQ(2, tx.CaptureFrame().num_channels_);
  // Index 100 is the left sample of pair 50 and index 101 its right one.
  EXPECT_EQ(100, tx.CaptureFrame().data_[100]);
  tx.EnableStereoChannelSwapping(true);
  engine_.Capture(block, 16000, 2);
  EXPECT_EQ(-100, tx.CaptureFrame().data_[100]);
  EXPECT_EQ(100, tx.CaptureFrame().data_[101]);
}

TEST_F(TransmitMixerTest, FileAsMicrophoneReplacesOrMixes) {
  ostra::TransmitMixer& tx = *engine_.transmitMixer_;
  rellix::test::TemporaryFolder folder("voe-tx");
  const std::string path = folder.file("mic.pcm");
  {
    ostra::FileRecorder* rec = ostra::FileRecorder::CreateFileRecorder(1, ostra::kFileFormatPcm16kHz);
    CodecInst l16;
    std::strcpy(l16.plname, "L16");
    l16.pltype = 100;
    l16.plfreq = 16000;
    l16.pacsize = 320;
    l16.rate = 320000;
    ASSERT_EQ(0, rec->StartRecordingAudioFile(path.c_str(), l16, 0));
    AudioFrame f;
    f.sample_rate_hz_ = 16000;
    f.samples_per_channel_ = 160;
    for (int i = 0; i < 160; ++i) f.data_[i] = 2000;
    // 100 blocks of 160 samples make one second of audio, a length the end of this test relies on.
    for (int b = 0; b < 100; ++b) rec->RecordAudioToFile(f);
    rec->StopRecording();
    ostra::FileRecorder::DestroyFileRecorder(rec);
  }
  ASSERT_EQ(0, tx.StartPlayingFileAsMicrophone(path.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0, nullptr));
  // A second start is only a warning: it returns 0, records 8020 and lets the first file play on.
  EXPECT_EQ(0, tx.StartPlayingFileAsMicrophone(path.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(8020, engine_.statistics_.LastError());
  for (int i = 0; i < 3; ++i) engine_.Capture(std::vector<int16_t>(80, 500), 8000);
  EXPECT_NEAR(2000, tx.CaptureFrame().data_[40], 20) << "the file replaces the microphone";
  tx.SetMixWithMicStatus(true);
  for (int i = 0; i < 3; ++i) engine_.Capture(std::vector<int16_t>(80, 500), 8000);
  // 2000 from the file plus 500 from the microphone.
  EXPECT_NEAR(2500, tx.CaptureFrame().data_[40], 20) << "or is added to it";
  ASSERT_EQ(0, tx.StopPlayingFileAsMicrophone());
  EXPECT_EQ(0, tx.StopPlayingFileAsMicrophone()) << "not playing: a warning, 0";

  // Not looped, the file ends by itself: its player says so from inside
  // the read that reached the end.
  ASSERT_EQ(0, tx.StartPlayingFileAsMicrophone(path.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(1, tx.IsPlayingFileAsMicrophone());
  // 120 blocks run past the 100 that the file holds.
  for (int i = 0; i < 120; ++i) engine_.Capture(std::vector<int16_t>(80, 500), 8000);
  EXPECT_EQ(0, tx.IsPlayingFileAsMicrophone());
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

class WarningLog : public ostra::VoiceEngineObserver {
 public:
  void CallbackOnError(int channel, int errCode) override { errors.emplace_back(channel, errCode); }
  std::vector<std::pair<int, int>> errors;
};

TEST_F(TransmitMixerTest, SaturationIsWarnedOncePerPeriod) {
  ostra::TransmitMixer& tx = *engine_.transmitMixer_;
  ostra::AudioProcessing* apm = ostra::AudioProcessing::Create(0);
  ASSERT_EQ(0, apm->gain_control()->set_mode(ostra::GainControl::kAdaptiveAnalog));
  ASSERT_EQ(0, apm->gain_control()->Enable(true));
  tx.SetAudioProcessingModule(apm);
  WarningLog log;
  ASSERT_EQ(0, tx.RegisterVoiceEngineObserver(log));
  // There is room for one observer, so registering while one is set is refused.
  EXPECT_EQ(-1, tx.RegisterVoiceEngineObserver(log));
  std::vector<int16_t> clipped(80);
  for (size_t i = 0; i < clipped.size(); ++i) clipped[i] = i % 2 ? 32767 : -32768;
  // The device follows the level the gain control asks for, down to its
  // lowest: then a clipped input is a saturation the engine warns of.
  uint16_t micLevel = 255;
  // Each block goes through the three steps in this order, and the level the gain control asks for
  // is fed back as the next block's microphone level, which lets it fall over the 1000 blocks.
  for (int block = 0; block < 1000; ++block) {
    tx.PrepareDemux(clipped.data(), 80, 1, 8000, 0, 0, micLevel);
    micLevel = static_cast<uint16_t>(tx.CaptureLevel());
    tx.DemuxAndMix();
    tx.EncodeAndSend();
  }
  // Saturation is noted while blocks are processed, but the observer hears of it only here, once
  // however many blocks clipped. Channel -1 stands for the engine as a whole.
  tx.OnPeriodicProcess();
  ASSERT_EQ(1u, log.errors.size());
  EXPECT_EQ(std::make_pair(-1, 8108), log.errors[0]);
  tx.OnPeriodicProcess();
  EXPECT_EQ(1u, log.errors.size()) << "not again until another block saturates";
  // The mixer must let go of the processing module before it is destroyed, and of the observer
  // before `log` goes out of scope.
  tx.SetAudioProcessingModule(nullptr);
  tx.DeRegisterVoiceEngineObserver();
  ostra::AudioProcessing::Destroy(apm);
}

}  // namespace
}  // namespace voetest
