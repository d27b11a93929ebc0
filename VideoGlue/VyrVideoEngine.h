// The video engine as the call's media engine sees it: it keeps the codec
// list and header extensions the descriptions offer, owns the SDK thread on
// which every channel's media session runs its timers, registers the
// transport through which the SDK's packets travel, attaches the camera
// capturer, decides when it runs and at which format, and fans every
// captured frame out to the processors, the local preview and the sending
// channels.
//
// Everything but the frame path runs on the signalling thread; captured
// frames arrive on the capturer's thread. The channel lock orders channel
// registration against frame delivery, the processor lock processors, the
// renderer lock the local renderer and the format lock the output format;
// the frame path takes them one after the other, never two at once, except
// the channel lock around a channel's own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Vyr/Sdk/VyrTimer.h"
#include "VideoGlue/VyrTransportPlugIn.h"
#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/mediaprocessor.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/media/videoencoderconfig.h"
#include "libdrellmobile/media/videoformat.h"
#include "libdrellmobile/media/videoframe.h"
#include "libdrellmobile/media/videorenderer.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

class VoiceMediaChannel;
class VideoMediaChannel;
class VyrVideoMediaChannel;

class VyrVideoEngine : public sigslot::has_slots<> {
 public:
  static constexpr uint32_t kProcessorSsrc = 0xFFFFFFFF;
  static constexpr int kTfrcExtensionId = 6;
  static constexpr const char* kTfrcExtensionUri = "http://www.veyra.com/rtp-hdrext/#tfrc";
  static constexpr const char* kThreadName = "VyrVideoEngine";
  static constexpr int kClockRate = 90000;

  VyrVideoEngine();
  virtual ~VyrVideoEngine();
  VyrVideoEngine(const VyrVideoEngine&) = delete;
  VyrVideoEngine& operator=(const VyrVideoEngine&) = delete;

  bool Init();
  void Terminate();
  bool initialized() const { return initialized_; }
  bool SetLogging(int level, const char* filter);
  // The log levels applied last (level text, then filter tokens).
  const std::vector<std::string>& applied_log_levels() const { return applied_log_levels_; }
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config);
  const std::vector<VideoCodec>& GetCodecs() const { return codecs_; }
  const std::vector<RtpHeaderExtension>& GetRtpHeaderExtensions() const { return rtp_header_extensions_; }
  bool SetLocalRenderer(VideoRenderer* renderer);
  int GetCapabilities() const { return VIDEO_RECV | VIDEO_SEND; }
  VideoMediaChannel* CreateChannel(VoiceMediaChannel* voice_channel);
  bool SetOptions(int) { return true; }
  bool SetVideoCapturer(VideoCapturer* capturer);
  VideoCapturer* GetVideoCapturer() const { return capturer_; }
  bool SetCapture(bool capture);
  void UpdateOutputFormat(int aspect_width, int aspect_height, const VideoFormat* capture_format);
  VideoFormat output_format() const;
  int output_width() const { return output_format().width; }
  int output_height() const { return output_format().height; }
  const VideoFormat& default_format() const { return default_format_; }
  bool RegisterProcessor(VideoProcessor* processor);
  bool UnregisterProcessor(VideoProcessor* processor);
  virtual bool HasFrameListeners() const;

  static void InitSupportedFormats(const VideoFormat* formats, int count);
  static void InitSupportedFormats(const std::vector<VideoFormat>& formats) {
    InitSupportedFormats(formats.data(), static_cast<int>(formats.size()));
  }
  static std::vector<VideoFormat> SupportedFormats();
  // For tests of the process-wide list.
  static void ResetSupportedFormatsForTesting();

  // Fits a codec the peer offered to what the engine sends; `current` is
  // the channel's send codec while it sends, else empty.
  bool FitSendCodec(const VideoCodec& requested, const VideoCodec& current, VideoCodec* out) const;

  // Channel registration (the channel's frame and format slots).
  void ConnectChannel(VyrVideoMediaChannel* channel);
  void DisconnectChannel(VyrVideoMediaChannel* channel);

  VyrTimerManager* timer_manager() const { return thread_.get(); }

  // Capture-state changes of the attached capturer, repeated.
  sigslot::repeater2<VideoCapturer*, CaptureState> SignalCapturerState;
  // The name the call model knows.
  sigslot::repeater2<VideoCapturer*, CaptureState>& SignalCaptureStateChange() { return SignalCapturerState; }
  sigslot::signal3<uint32_t, VideoFrame*, bool*> SignalProcessFrame;
  sigslot::signal2<VideoCapturer*, const VideoFrame*> SignalChannelFrame;
  sigslot::signal2<VideoCapturer*, const VideoFormat&> SignalOutputFormat;

  // The capture-state evaluation, run after every change that can alter the
  // need for frames.
  CaptureState EvaluateCaptureState();
  void OnCapturedFrame(VideoCapturer* capturer, const CapturedFrame* frame);

 private:
  bool SelectDefaultCodec(const VideoCodec& codec);
  bool IsSupportedCodec(const VideoCodec& codec) const;
  bool ApplyLogLevels(bool with_filter);
  void ConnectCapturer(VideoCapturer* capturer);
  void DisconnectCapturer(VideoCapturer* capturer);
  // Output size for an aspect against a format; the format lock held.
  void ComputeOutputSizeLocked(int aspect_width, int aspect_height, const VideoFormat& format);
  void TellLocalRendererSize();

  bool initialized_ = false;
  bool capturing_ = false;
  int log_level_ = 0;
  std::string log_filter_;
  std::vector<std::string> applied_log_levels_;
  std::vector<VideoCodec> codecs_;
  std::vector<RtpHeaderExtension> rtp_header_extensions_;
  std::unique_ptr<VyrTimerLoop> thread_;
  bool transport_registered_ = false;
  bool client_started_ = false;  // the client library's start is ours to undo
  uint32_t channel_index_ = 0;
  mutable drell_base::CriticalSection channel_lock_;
  drell_base::CriticalSection processor_lock_;
  // The preview is used on the capture thread: a renderer let go returns
  // only once no frame is being drawn into it.
  std::mutex renderer_lock_;
  VideoRenderer* local_renderer_ = nullptr;
  mutable std::mutex format_lock_;
  VideoFormat output_format_;
  VideoFormat default_format_;
  VideoCodec default_encoder_codec_;
  int encoder_num_threads_ = -1;
  int encoder_cpu_profile_ = -1;
  VideoCapturer* capturer_ = nullptr;  // not owned; connected while set
  int frame_listeners_ = 0;            // channels on SignalChannelFrame, under the channel lock
};

}  // namespace corvid
