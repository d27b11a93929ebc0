// The least of a video capturer that the call model's camera needs until
// the video engine comes: supported and current formats, start and stop,
// and the captured-frame and state signals. The captured-frame record
// carries one camera buffer, not copied.
//
// Frames are signalled on the camera's queue, under the signal's lock;
// everything else runs on the signalling thread, the thread that made the
// capturer, where SetCaptureState's notices are posted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/videoformat.h"

namespace drell_base {
class Thread;
}  // namespace drell_base

namespace corvid {

class VideoFrame;
class VideoProcessor;

// FourCC codes as little-endian byte strings.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr uint32_t kFourccNv12 = MakeFourCC('N', 'V', '1', '2');
inline constexpr uint32_t kFourccI420 = MakeFourCC('I', '4', '2', '0');

struct CapturedFrame {
  int width = 0;
  int height = 0;
  uint32_t fourcc = 0;
  uint32_t pixel_width = 1;
  uint32_t pixel_height = 1;
  int64_t elapsed_time = 0;  // ns since the first frame after the last start
  int64_t time_stamp = 0;    // ns, monotonic
  uint32_t data_size = 0;
  int rotation = 0;  // degrees
  const void* data = nullptr;

  static constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;
  // False when the capturer could not tell the buffer's size.
  bool GetDataSize(uint32_t* size) const {
    if (data_size == kUnknownDataSize) return false;
    *size = data_size;
    return true;
  }
};

class VideoCapturer : public sigslot::has_slots<>, public drell_base::MessageHandler {
 public:
  // Makes the empty frames captured buffers are converted into; the video
  // engine names its frame type once per process.
  using FrameFactory = std::unique_ptr<VideoFrame> (*)();
  static void SetFrameFactory(FrameFactory factory);

  VideoCapturer();
  ~VideoCapturer() override;
  VideoCapturer(const VideoCapturer&) = delete;
  VideoCapturer& operator=(const VideoCapturer&) = delete;

  // The supported format closest to `desired` (FourCC, then size, then
  // rate; a larger picture is preferred to a smaller one), at the slower of
  // the two rates. False without formats or when no format's FourCC fits.
  virtual bool GetBestCaptureFormat(const VideoFormat& desired, VideoFormat* best);
  // The distance of a supported format from a wanted one; the largest
  // value when the FourCC does not fit.
  int64_t GetFormatDistance(const VideoFormat& desired, const VideoFormat& supported);
  virtual CaptureState Start(const VideoFormat& format) = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsScreencast() const = 0;
  virtual bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) = 0;

  // Starts the capturer; true when starting or running. A capturer that is
  // running at once is stored as running (its notice posted as any state
  // change is); one still starting tells its state when it gets there.
  bool StartCapturing(const VideoFormat& format) {
    const CaptureState state = Start(format);
    if (state == CS_RUNNING) SetCaptureState(CS_RUNNING);
    return state == CS_STARTING || state == CS_RUNNING;
  }
  // The aspect wanted of converted frames; a 0 in either term keeps the
  // one before.
  void SetAspectRatio(int width, int height) {
    if (width == 0 || height == 0) return;
    aspect_width_ = width;
    aspect_height_ = height;
  }
  int aspect_width() const { return aspect_width_; }
  int aspect_height() const { return aspect_height_; }
  // Taps on the converted frames, before they are signalled.
  void AddVideoProcessor(VideoProcessor* processor);
  bool RemoveVideoProcessor(VideoProcessor* processor);
  // Converts a captured buffer for the listeners of SignalVideoFrame (none:
  // nothing is converted), cropped to the wanted aspect.
  void OnFrameCaptured(VideoCapturer* capturer, const CapturedFrame* frame);
  void SetSupportedFormats(const std::vector<VideoFormat>& formats) { supported_formats_ = formats; }
  const std::vector<VideoFormat>& GetSupportedFormats() const { return supported_formats_; }
  void SetCaptureFormat(const VideoFormat* format) {
    capture_format_.reset(format ? new VideoFormat(*format) : nullptr);
  }
  const VideoFormat* GetCaptureFormat() const { return capture_format_.get(); }
  // Stores a new state and posts its notice (SignalStateChange) to the
  // capturer's thread, so that a capturer may change state from any of its
  // own threads; the same state again tells nobody. Without a thread of the
  // call stack the notice goes at once.
  void SetCaptureState(CaptureState state);
  CaptureState capture_state() const { return capture_state_; }
  void OnMessage(drell_base::Message* message) override;

  sigslot::signal2<VideoCapturer*, const CapturedFrame*, sigslot::multi_threaded_local> SignalFrameCaptured;
  sigslot::signal2<VideoCapturer*, CaptureState> SignalStateChange;
  // Converted frames, for those bound to this capturer rather than to the
  // engine (emitted by whoever converts the captured buffers).
  sigslot::signal2<VideoCapturer*, const VideoFrame*, sigslot::multi_threaded_local> SignalVideoFrame;

 private:
  std::vector<VideoFormat> supported_formats_;
  std::unique_ptr<VideoFormat> capture_format_;
  drell_base::Thread* thread_;  // the creating thread, where notices go
  std::atomic<CaptureState> capture_state_{CS_STOPPED};
  int aspect_width_ = 0;
  int aspect_height_ = 0;
  std::mutex processors_lock_;
  std::vector<VideoProcessor*> processors_;  // not owned, under processors_lock_
};

}  // namespace corvid
