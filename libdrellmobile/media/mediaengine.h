// The media engine: the voice and video engines and the camera behind one
// interface for the channel manager.
//
// Used on the channel manager's worker thread (the signalling thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediaprocessor.h"
#include "libdrellmobile/media/videoformat.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

struct Device;
class VideoCapturer;
class VideoRenderer;
class VideoProcessor;
struct VideoEncoderConfig;
class VoiceMediaChannel;
class VideoMediaChannel;

// Capability bits of engines and device managers.
enum MediaCapabilities {
  AUDIO_RECV = 1 << 0,
  AUDIO_SEND = 1 << 1,
  VIDEO_RECV = 1 << 2,
  VIDEO_SEND = 1 << 3,
};

// Audio option flags of SetAudioOptions.
enum AudioOptionFlags {
  ECHO_CANCELLATION = 1 << 0,
  AUTO_GAIN_CONTROL = 1 << 1,
  NOISE_SUPPRESSION = 1 << 2,
  HIGHPASS_FILTER = 1 << 3,
  STEREO_FLIPPING = 1 << 4,
  DEFAULT_AUDIO_OPTIONS = ECHO_CANCELLATION | AUTO_GAIN_CONTROL,
};

class MediaEngineInterface {
 public:
  virtual ~MediaEngineInterface() {}

  virtual bool Init() = 0;
  virtual void Terminate() = 0;
  virtual int GetCapabilities() = 0;
  // New channels, owned by the caller; null on failure.
  virtual VoiceMediaChannel* CreateChannel() = 0;
  virtual VideoMediaChannel* CreateVideoChannel(VoiceMediaChannel* voice_media_channel) = 0;
  virtual SoundclipMedia* CreateSoundclip() = 0;
  virtual bool SetAudioOptions(int options) = 0;
  virtual bool SetVideoOptions(int options) = 0;
  virtual bool SetAudioDelayOffset(int offset) = 0;
  virtual bool SetDefaultVideoEncoderConfig(const VideoEncoderConfig& config) = 0;
  virtual bool SetSoundDevices(const Device* in_device, const Device* out_device) = 0;
  virtual bool SetVideoCapturer(VideoCapturer* capturer) = 0;
  virtual VideoCapturer* GetVideoCapturer() const = 0;
  virtual bool GetOutputVolume(int* level) = 0;
  virtual bool SetOutputVolume(int level) = 0;
  virtual int GetInputLevel() = 0;
  virtual bool SetLocalMonitor(bool enable) = 0;
  virtual bool SetLocalRenderer(VideoRenderer* renderer) = 0;
  virtual bool SetVideoCapture(bool capture) = 0;
  virtual const std::vector<AudioCodec>& audio_codecs() = 0;
  virtual const std::vector<RtpHeaderExtension>& audio_rtp_header_extensions() = 0;
  virtual const std::vector<VideoCodec>& video_codecs() = 0;
  virtual const std::vector<RtpHeaderExtension>& video_rtp_header_extensions() = 0;
  virtual void SetVoiceLogging(int min_sev, const char* filter) = 0;
  virtual void SetVideoLogging(int min_sev, const char* filter) = 0;
  virtual bool RegisterVideoProcessor(VideoProcessor* video_processor) = 0;
  virtual bool UnregisterVideoProcessor(VideoProcessor* video_processor) = 0;
  virtual bool RegisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* voice_processor,
                                      MediaProcessorDirection direction) = 0;
  virtual bool UnregisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* voice_processor,
                                        MediaProcessorDirection direction) = 0;
  virtual VideoFormat GetStartCaptureFormat() const = 0;
  virtual sigslot::repeater2<VideoCapturer*, CaptureState>& SignalVideoCaptureStateChange() = 0;
};

}  // namespace corvid
