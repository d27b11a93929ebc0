// A media engine for tests that is the voice media engine alone: video gets
// no channel. It does not own the voice engine, so two media session clients
// of one test can share it (the voice engine keeps process-wide state); the
// test starts and ends it.
//
// Used on the channel manager's worker thread, like the engine it wraps.
#pragma once

#include <vector>

#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/ostravoiceengine.h"

namespace calltest {

// Forwards the audio half of the media engine interface to a voice engine passed in from outside
// and answers the video half with fixed values. Audio calls go straight through, so clients that
// wrap the same voice engine also share its volume, options and logging. Starting is guarded and
// ending does nothing here, which lets each client run its own start and end without disturbing
// the other.
class VoiceOnlyEngine : public corvid::MediaEngineInterface {
 public:
  explicit VoiceOnlyEngine(corvid::OstraVoiceEngine* voice) : voice_(voice) {}

  // The first wrapper to get here starts the shared engine; a second one, or one whose test has
  // already called Init on the engine, finds it initialized and just reports success.
  bool Init() override { return voice_->initialized() || voice_->Init(); }
  // Passing this on would shut the engine down under the other client. SecureCallTest instead
  // destroys both parties first and then terminates the engine itself.
  void Terminate() override {}
  int GetCapabilities() override { return voice_->GetCapabilities(); }
  corvid::VoiceMediaChannel* CreateChannel() override { return voice_->CreateChannel(); }
  corvid::VideoMediaChannel* CreateVideoChannel(corvid::VoiceMediaChannel*) override { return nullptr; }
  corvid::SoundclipMedia* CreateSoundclip() override { return nullptr; }
  bool SetAudioOptions(int options) override { return voice_->SetOptions(options); }
  // The video setters report success though they drop their arguments, so a caller that checks the
  // result carries on with audio alone.
  bool SetVideoOptions(int) override { return true; }
  bool SetAudioDelayOffset(int) override { return true; }
  bool SetDefaultVideoEncoderConfig(const corvid::VideoEncoderConfig&) override { return true; }
  // The devices asked for are ignored as well: a true here does not mean that the voice engine
  // switched to them.
  bool SetSoundDevices(const corvid::Device*, const corvid::Device*) override { return true; }
  bool SetVideoCapturer(corvid::VideoCapturer*) override { return true; }
  corvid::VideoCapturer* GetVideoCapturer() const override { return nullptr; }
  bool GetOutputVolume(int* level) override { return voice_->GetOutputVolume(level); }
  bool SetOutputVolume(int level) override { return voice_->SetOutputVolume(level); }
  int GetInputLevel() override { return voice_->GetInputLevel(); }
  bool SetLocalMonitor(bool enable) override { return voice_->SetLocalMonitor(enable); }
  bool SetLocalRenderer(corvid::VideoRenderer*) override { return true; }
  bool SetVideoCapture(bool) override { return true; }
  const std::vector<corvid::AudioCodec>& audio_codecs() override { return voice_->codecs(); }
  const std::vector<corvid::RtpHeaderExtension>& audio_rtp_header_extensions() override {
    return voice_->rtp_header_extensions();
  }
  const std::vector<corvid::VideoCodec>& video_codecs() override { return no_video_codecs_; }
  const std::vector<corvid::RtpHeaderExtension>& video_rtp_header_extensions() override { return no_extensions_; }
  void SetVoiceLogging(int min_sev, const char* filter) override { voice_->SetLogging(min_sev, filter); }
  void SetVideoLogging(int, const char*) override {}
  // Unlike the setters, these report failure, so a caller is not led to believe that its processor
  // will be handed frames.
  bool RegisterVideoProcessor(corvid::VideoProcessor*) override { return false; }
  bool UnregisterVideoProcessor(corvid::VideoProcessor*) override { return false; }
  bool RegisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* processor,
                              corvid::MediaProcessorDirection direction) override {
    return voice_->RegisterProcessor(ssrc, processor, direction);
  }
  bool UnregisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* processor,
                                corvid::MediaProcessorDirection direction) override {
    return voice_->UnregisterProcessor(ssrc, processor, direction);
  }
  corvid::VideoFormat GetStartCaptureFormat() const override { return corvid::VideoFormat(); }
  // Callers can connect to this signal, but nothing in this class ever fires it.
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState>& SignalVideoCaptureStateChange() override {
    return capture_state_;
  }

 private:
  // Must outlive this wrapper and must not be null: the forwarding methods use it unchecked.
  corvid::OstraVoiceEngine* voice_;  // not owned
  // Stays empty, so no video codec is on offer. It is a member because video_codecs returns a
  // reference, which a local vector would leave dangling; the same goes for the extensions below.
  std::vector<corvid::VideoCodec> no_video_codecs_;
  std::vector<corvid::RtpHeaderExtension> no_extensions_;
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState> capture_state_;
};

}  // namespace calltest
