// Media engine and data engine stand-ins for the call object tests, over the
// channel tests' recording voice media channel: they record what the
// channels ask of them, can be told to refuse, and keep no audio.
// Single-threaded, like the code they serve.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/media/datamediachannel.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/voicemediachannel.h"
#include "libdrellmobile/media/audiooptions.h"
#include "tests/libdrellmobile/media/ChannelFakes.h"

namespace calltest {

// The channel tests' recording voice media channel, with what the call
// tests add: the live channels of an engine, receive streams in the order
// they came (a set would hide a stream added twice), the levels the audio
// monitor reads, and codec lists it can refuse.
class FakeVoiceMediaChannel : public corvid::test::FakeVoiceMediaChannel {
 public:
  explicit FakeVoiceMediaChannel(std::vector<FakeVoiceMediaChannel*>* live) : live_(live) { live_->push_back(this); }
  ~FakeVoiceMediaChannel() override { std::erase(*live_, this); }

  bool AddRecvStream(const corvid::StreamParams& sp) override {
    recv_ssrc_log.push_back(sp.first_ssrc());
    return corvid::test::FakeVoiceMediaChannel::AddRecvStream(sp);
  }
  bool RemoveRecvStream(uint32_t ssrc) override {
    removed_ssrcs.push_back(ssrc);
    return corvid::test::FakeVoiceMediaChannel::RemoveRecvStream(ssrc);
  }
  bool MuteStream(uint32_t ssrc, bool on) override {
    mutes.push_back({ssrc, on});
    return corvid::test::FakeVoiceMediaChannel::MuteStream(ssrc, on);
  }
  bool GetActiveStreams(corvid::AudioStreamLevels* actives) override {
    *actives = active_streams;
    return true;
  }

  std::vector<uint32_t> recv_ssrc_log;
  std::vector<uint32_t> removed_ssrcs;
  std::vector<std::pair<uint32_t, bool>> mutes;
  corvid::AudioStreamLevels active_streams;

 private:
  std::vector<FakeVoiceMediaChannel*>* live_;
};

class FakeMediaEngine : public corvid::MediaEngineInterface {
 public:
  FakeMediaEngine() {
    audio_codecs_ = {corvid::AudioCodec(111, "opus", 48000, 0, 2, 3), corvid::AudioCodec(0, "PCMU", 8000, 64000, 1, 1)};
    video_codecs_ = {corvid::VideoCodec(100, "VP8", 640, 360, 30, 2), corvid::VideoCodec(96, "RTX", 0, 0, 0, 1),
                     corvid::VideoCodec(116, "red", 0, 0, 0, 0)};
  }
  bool Init() override {
    ++inits;
    return init_result;
  }
  void Terminate() override { ++terminates; }
  int GetCapabilities() override { return corvid::AUDIO_SEND | corvid::AUDIO_RECV; }
  corvid::VoiceMediaChannel* CreateChannel() override {
    ++voice_creates;
    return refuse_voice ? nullptr : new FakeVoiceMediaChannel(&voice_channels);
  }
  // No video engine here: a video content gets no channel.
  corvid::VideoMediaChannel* CreateVideoChannel(corvid::VoiceMediaChannel*) override { return nullptr; }
  corvid::SoundclipMedia* CreateSoundclip() override { return nullptr; }
  bool SetAudioOptions(int options) override {
    calls.push_back("options " + std::to_string(options));
    return options_result;
  }
  bool SetVideoOptions(int) override { return true; }
  bool SetAudioDelayOffset(int offset) override {
    calls.push_back("delay " + std::to_string(offset));
    return delay_result;
  }
  bool SetDefaultVideoEncoderConfig(const corvid::VideoEncoderConfig&) override { return true; }
  bool SetSoundDevices(const corvid::Device*, const corvid::Device*) override {
    calls.push_back("devices");
    return true;
  }
  bool SetVideoCapturer(corvid::VideoCapturer*) override { return true; }
  corvid::VideoCapturer* GetVideoCapturer() const override { return nullptr; }
  bool GetOutputVolume(int*) override { return false; }
  bool SetOutputVolume(int) override { return false; }
  int GetInputLevel() override { return 0; }
  bool SetLocalMonitor(bool) override { return true; }
  bool SetLocalRenderer(corvid::VideoRenderer* renderer) override {
    calls.push_back(renderer != nullptr ? "renderer" : "no renderer");
    return true;
  }
  bool SetVideoCapture(bool capture) override {
    calls.push_back(capture ? "capture on" : "capture off");
    return capture_result;
  }
  const std::vector<corvid::AudioCodec>& audio_codecs() override { return audio_codecs_; }
  const std::vector<corvid::RtpHeaderExtension>& audio_rtp_header_extensions() override { return extensions_; }
  const std::vector<corvid::VideoCodec>& video_codecs() override { return video_codecs_; }
  const std::vector<corvid::RtpHeaderExtension>& video_rtp_header_extensions() override { return extensions_; }
  void SetVoiceLogging(int, const char*) override {}
  void SetVideoLogging(int, const char*) override {}
  bool RegisterVideoProcessor(corvid::VideoProcessor*) override { return false; }
  bool UnregisterVideoProcessor(corvid::VideoProcessor*) override { return false; }
  bool RegisterVoiceProcessor(uint32_t, corvid::VoiceProcessor*, corvid::MediaProcessorDirection) override {
    return false;
  }
  bool UnregisterVoiceProcessor(uint32_t, corvid::VoiceProcessor*, corvid::MediaProcessorDirection) override {
    return false;
  }
  corvid::VideoFormat GetStartCaptureFormat() const override { return corvid::VideoFormat(); }
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState>& SignalVideoCaptureStateChange() override {
    return capture_state_;
  }

  const std::vector<corvid::AudioCodec>& audio_codecs() const { return audio_codecs_; }

  bool init_result = true;
  bool options_result = true;
  bool delay_result = true;
  bool capture_result = true;
  bool refuse_voice = false;
  int inits = 0;
  int terminates = 0;
  int voice_creates = 0;
  std::vector<std::string> calls;
  std::vector<FakeVoiceMediaChannel*> voice_channels;  // the live ones

 private:
  std::vector<corvid::AudioCodec> audio_codecs_;
  std::vector<corvid::VideoCodec> video_codecs_;
  std::vector<corvid::RtpHeaderExtension> extensions_;
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState> capture_state_;
};

class FakeDataEngine : public corvid::DataEngineInterface {
 public:
  corvid::DataMediaChannel* CreateChannel() override { return nullptr; }
  const std::vector<corvid::DataCodec>& data_codecs() override { return codecs_; }

 private:
  std::vector<corvid::DataCodec> codecs_{corvid::DataCodec(101, "kavora-data", 0)};
};

}  // namespace calltest
