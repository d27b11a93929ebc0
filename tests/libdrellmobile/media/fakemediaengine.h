// Media engine, voice media channel and data engine stand-ins for the call
// object tests: they record what the channels ask of them, can be told to
// refuse, and keep no audio. Single-threaded, like the code they serve.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/media/datamediachannel.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/voicemediachannel.h"
#include "libdrellmobile/media/audiooptions.h"

namespace calltest {

class FakeVoiceMediaChannel : public corvid::VoiceMediaChannel {
 public:
  explicit FakeVoiceMediaChannel(std::vector<FakeVoiceMediaChannel*>* live) : live_(live) { live_->push_back(this); }
  ~FakeVoiceMediaChannel() override { std::erase(*live_, this); }

  void OnPacketReceived(drell_base::Buffer* packet) override {
    received.emplace_back(packet->data(), packet->data() + packet->length());
  }
  void OnRtcpReceived(drell_base::Buffer*) override {}
  bool AddSendStream(const corvid::StreamParams& sp) override {
    send_streams.push_back(sp);
    return true;
  }
  bool RemoveSendStream(uint32_t) override { return true; }
  bool AddRecvStream(const corvid::StreamParams& sp) override {
    recv_ssrcs.push_back(sp.first_ssrc());
    return true;
  }
  bool RemoveRecvStream(uint32_t ssrc) override {
    removed_ssrcs.push_back(ssrc);
    return true;
  }
  bool MuteStream(uint32_t ssrc, bool on) override {
    mutes.push_back({ssrc, on});
    return true;
  }
  bool SetRecvRtpHeaderExtensions(const std::vector<corvid::RtpHeaderExtension>&) override { return true; }
  bool SetSendRtpHeaderExtensions(const std::vector<corvid::RtpHeaderExtension>&) override { return true; }
  bool SetSendBandwidth(bool, int) override { return true; }
  bool SetRecvCodecs(const std::vector<corvid::AudioCodec>& codecs) override {
    if (refuse_codecs) return false;
    recv_codecs = codecs;
    return true;
  }
  bool SetSendCodecs(const std::vector<corvid::AudioCodec>& codecs) override {
    if (refuse_codecs) return false;
    send_codecs = codecs;
    return true;
  }
  bool SetPlayout(bool on) override {
    playout = on;
    return true;
  }
  bool SetSend(corvid::SendFlags flag) override {
    send = flag;
    return true;
  }
  bool GetActiveStreams(corvid::AudioStreamLevels* actives) override {
    *actives = active_streams;
    return true;
  }
  int GetOutputLevel() override { return 0; }
  int GetTimeSinceLastTyping() override { return -1; }
  void SetTypingDetectionParameters(int, int, int, int, int) override {}
  bool SetOutputScaling(uint32_t, double, double) override { return false; }
  bool GetOutputScaling(uint32_t, double*, double*) override { return false; }
  bool SetRingbackTone(const char*, int) override { return true; }
  bool PlayRingbackTone(uint32_t, bool, bool) override { return true; }
  bool InsertDtmf(uint32_t, int event, int, int) override {
    dtmf.push_back(event);
    return true;
  }
  bool GetStats(corvid::VoiceMediaInfo*) override { return true; }
  bool SetOptions(const corvid::AudioOptions&) override { return true; }
  bool GetOptions(corvid::AudioOptions*) const override { return true; }

  // Sends one RTP packet through the channel's network interface, as the
  // voice engine's transport would.
  bool SendRtp(const std::vector<uint8_t>& bytes) {
    drell_base::Buffer packet(bytes.data(), bytes.size());
    return network_interface() != nullptr && network_interface()->SendPacket(&packet);
  }

  std::vector<corvid::AudioCodec> recv_codecs;
  std::vector<corvid::AudioCodec> send_codecs;
  std::vector<corvid::StreamParams> send_streams;
  std::vector<uint32_t> recv_ssrcs;
  std::vector<uint32_t> removed_ssrcs;
  std::vector<std::pair<uint32_t, bool>> mutes;
  std::vector<int> dtmf;
  std::vector<std::vector<uint8_t>> received;
  corvid::AudioStreamLevels active_streams;
  bool playout = false;
  bool refuse_codecs = false;
  corvid::SendFlags send = corvid::SEND_NOTHING;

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
