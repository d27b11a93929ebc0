// The least of a video engine that the call's media engine needs until the
// real one comes: it starts and stops, attaches a capturer and a local
// renderer, keeps the output size, and makes video media channels that
// accept every setting and move no video. Video calls are inert with it;
// it offers no codecs and no header extensions.
//
// Used on the signalling thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/nullvideomediachannel.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

class NullVideoEngine : public sigslot::has_slots<> {
 public:
  NullVideoEngine() {}
  virtual ~NullVideoEngine() {}

  virtual bool Init() { return true; }
  virtual void Terminate() {
    capturer_ = nullptr;
    local_renderer_ = nullptr;
    capturing_ = false;
  }
  int GetCapabilities() const { return VIDEO_RECV | VIDEO_SEND; }
  VideoMediaChannel* CreateChannel(VoiceMediaChannel*) { return new NullVideoMediaChannel(); }
  bool SetOptions(int) { return true; }
  bool SetDefaultEncoderConfig(const VideoEncoderConfig&) { return true; }
  bool SetVideoCapturer(VideoCapturer* capturer) {
    if (capturer_) capturer_->SignalStateChange.disconnect(this);
    capturer_ = capturer;
    if (capturer_) capturer_->SignalStateChange.connect(this, &NullVideoEngine::OnStateChange);
    return true;
  }
  VideoCapturer* GetVideoCapturer() const { return capturer_; }
  bool SetLocalRenderer(VideoRenderer* renderer) {
    local_renderer_ = renderer;
    return true;
  }
  // Turns capturing on or off; false (the flag kept) when the capturer
  // cannot start.
  bool SetCapture(bool capture) {
    if (capture == capturing_) return true;
    if (capture) {
      if (!capturer_) return false;
      VideoFormat best;
      const VideoFormat* current = capturer_->GetCaptureFormat();
      if (!capturer_->GetBestCaptureFormat(current ? *current : VideoFormat(), &best) ||
          !capturer_->StartCapturing(best))
        return false;
    } else if (capturer_) {
      capturer_->Stop();
    }
    capturing_ = capture;
    return true;
  }
  void UpdateOutputFormat(int width, int height, const VideoFormat*) {
    // A width that is a multiple of 4 and an even height.
    output_width_ = width & ~3;
    output_height_ = height & ~1;
  }
  int output_width() const { return output_width_; }
  int output_height() const { return output_height_; }
  const std::vector<VideoCodec>& GetCodecs() const { return codecs_; }
  const std::vector<RtpHeaderExtension>& GetRtpHeaderExtensions() const { return rtp_header_extensions_; }
  void SetLogging(int, const char*) {}
  bool RegisterProcessor(VideoProcessor*) { return true; }
  bool UnregisterProcessor(VideoProcessor*) { return true; }
  virtual bool HasFrameListeners() const { return false; }

  // The process-wide supported capture formats: filled by the first call,
  // kept after.
  static void InitSupportedFormats(const std::vector<VideoFormat>& formats) {
    std::lock_guard<std::mutex> lock(FormatsMutex());
    if (Formats().empty()) Formats() = formats;
  }
  static std::vector<VideoFormat> SupportedFormats() {
    std::lock_guard<std::mutex> lock(FormatsMutex());
    return Formats();
  }

  // The capturer's state changes, repeated.
  sigslot::signal2<VideoCapturer*, CaptureState> SignalCaptureStateChange;

 private:
  static std::vector<VideoFormat>& Formats() {
    static std::vector<VideoFormat> formats;
    return formats;
  }
  static std::mutex& FormatsMutex() {
    static std::mutex mutex;
    return mutex;
  }
  void OnStateChange(VideoCapturer* capturer, CaptureState state) { SignalCaptureStateChange(capturer, state); }

  VideoCapturer* capturer_ = nullptr;
  VideoRenderer* local_renderer_ = nullptr;
  bool capturing_ = false;
  int output_width_ = 0;
  int output_height_ = 0;
  std::vector<VideoCodec> codecs_;
  std::vector<RtpHeaderExtension> rtp_header_extensions_;
};

}  // namespace corvid
