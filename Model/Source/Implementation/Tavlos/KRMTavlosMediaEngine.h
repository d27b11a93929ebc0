// The call's media engine: the voice media engine, the video engine and the
// camera behind the one interface the channel manager works with. The call
// model makes one per media session and hands it camera frames, route
// changes and the start of outgoing video.
//
// Init, Terminate and the interface run on the signalling thread (the
// channel manager's worker); ProvideFrame runs on the camera's queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoEngine.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/ostravoiceengine.h"

namespace plat {
struct CameraFrame;
}  // namespace plat

class KRMTavlosMediaEngine : public corvid::MediaEngineInterface {
 public:
  KRMTavlosMediaEngine();
  ~KRMTavlosMediaEngine() override;

  bool Init() override;
  void Terminate() override;
  int GetCapabilities() override;
  corvid::VoiceMediaChannel* CreateChannel() override;
  corvid::VideoMediaChannel* CreateVideoChannel(corvid::VoiceMediaChannel* voice_media_channel) override;
  corvid::SoundclipMedia* CreateSoundclip() override;
  bool SetAudioOptions(int options) override;
  bool SetVideoOptions(int options) override;
  bool SetAudioDelayOffset(int offset) override;
  bool SetDefaultVideoEncoderConfig(const corvid::VideoEncoderConfig& config) override;
  bool SetSoundDevices(const corvid::Device* in_device, const corvid::Device* out_device) override;
  bool SetVideoCapturer(corvid::VideoCapturer* capturer) override;
  corvid::VideoCapturer* GetVideoCapturer() const override;
  bool GetOutputVolume(int* level) override;
  bool SetOutputVolume(int level) override;
  int GetInputLevel() override;
  bool SetLocalMonitor(bool enable) override;
  bool SetLocalRenderer(corvid::VideoRenderer* renderer) override;
  bool SetVideoCapture(bool capture) override;
  const std::vector<corvid::AudioCodec>& audio_codecs() override;
  const std::vector<corvid::RtpHeaderExtension>& audio_rtp_header_extensions() override;
  const std::vector<corvid::VideoCodec>& video_codecs() override;
  const std::vector<corvid::RtpHeaderExtension>& video_rtp_header_extensions() override;
  void SetVoiceLogging(int min_sev, const char* filter) override;
  void SetVideoLogging(int min_sev, const char* filter) override;
  bool RegisterVideoProcessor(corvid::VideoProcessor* video_processor) override;
  bool UnregisterVideoProcessor(corvid::VideoProcessor* video_processor) override;
  bool RegisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* voice_processor,
                              corvid::MediaProcessorDirection direction) override;
  bool UnregisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* voice_processor,
                                corvid::MediaProcessorDirection direction) override;
  corvid::VideoFormat GetStartCaptureFormat() const override;
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState>& SignalVideoCaptureStateChange() override;

  // The three capture formats of this machine, handed to the video engine
  // once per process.
  static void RegisterDefaultFormats();
  static std::vector<corvid::VideoFormat> DefaultFormats();
  // One camera image, read through its planes; a size the capturer was not
  // given yet is given to it first (the call model does so on the
  // signalling thread, before the images of that size come).
  void ProvideFrame(const plat::CameraFrame& frame, int rotation);
  // Signalling thread: the camera's size for the attached capturer.
  void SetCaptureSize(int width, int height) {
    video_engine_.SetCaptureSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  void PrepareOutgoingVideo();
  void OnAudioRouteChanged(bool not_built_in_speaker);

  // The voice engine of the media engine that last completed Init, or null.
  static corvid::OstraVoiceEngine* CurrentVoiceEngine();

  corvid::OstraVoiceEngine& voice_engine() { return voice_engine_; }
  KRMTavlosVideoEngine& video_engine() { return video_engine_; }

 protected:
  // Starts the video engine (a test replaces it with a failing one).
  virtual bool InitVideoEngine() { return video_engine_.Init(); }

 private:
  // The machine's capture formats go to the video engine before it is
  // built, since it reads them once at construction.
  struct DefaultFormatsRegistered {
    DefaultFormatsRegistered() { RegisterDefaultFormats(); }
  };
  DefaultFormatsRegistered default_formats_registered_;
  std::vector<corvid::VideoCodec> video_codecs_;
  sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState> signal_state_change_;
  corvid::OstraVoiceEngine voice_engine_;
  KRMTavlosVideoEngine video_engine_;
};
