// Shares video capturers between their users: each start request names the
// format it wants, a capturer is started once, with its best format for the
// first request, and stopped when its last request is withdrawn; renderers
// and frame processors attach to a started capturer. The render adapter
// fans a capturer's converted frames out to its renderers, each told the
// frame size first.
//
// The manager and its records: signalling thread only. A render adapter's
// renderer list is also read on the capturer's frame thread (the camera's
// queue), so it sits behind the adapter's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/videoformat.h"

namespace corvid {

class VideoCapturer;
class VideoFrame;
class VideoProcessor;
class VideoRenderer;

class CaptureRenderAdapter : public sigslot::has_slots<> {
 public:
  // Null for a null capturer; otherwise connected to its converted frames.
  static std::unique_ptr<CaptureRenderAdapter> Create(VideoCapturer* capturer);
  // Disconnects from the capturer, which outlives the adapter.
  ~CaptureRenderAdapter() override;
  CaptureRenderAdapter(const CaptureRenderAdapter&) = delete;
  CaptureRenderAdapter& operator=(const CaptureRenderAdapter&) = delete;

  // False for null or a renderer already listed.
  bool AddRenderer(VideoRenderer* renderer);
  // False for null or a renderer not listed.
  bool RemoveRenderer(VideoRenderer* renderer);
  // Frame thread: tells each renderer a new size (a refusal is asked again
  // with the next frame), then gives the frame to every renderer in order.
  void OnVideoFrame(VideoCapturer* capturer, const VideoFrame* frame);

  VideoCapturer* video_capturer() const { return capturer_; }

 private:
  explicit CaptureRenderAdapter(VideoCapturer* capturer);

  struct RendererEntry {
    VideoRenderer* renderer;  // not owned; removed by its owner before it goes
    int width;
    int height;
  };
  std::mutex lock_;
  std::vector<RendererEntry> renderers_;  // under lock_
  VideoCapturer* capturer_;               // not owned
};

// One registered capturer: its adapter, how many starts hold it and the
// formats asked for with their counts.
class CaptureRecord {
 public:
  explicit CaptureRecord(std::unique_ptr<CaptureRenderAdapter> adapter) : adapter_(std::move(adapter)) {}

  // An equal format listed already counts once more; otherwise it is added.
  void AddFormat(const VideoFormat& format);
  // False when no equal format is listed; the last count removes it.
  bool RemoveFormat(const VideoFormat& format);
  // The largest width and height asked for (each on its own) at the fastest
  // rate asked for, any FourCC; 640x360 at 30 a second when none is listed.
  VideoFormat HighestFormat() const;

  CaptureRenderAdapter* adapter() const { return adapter_.get(); }
  int start_count() const { return start_count_; }
  void IncrementStartCount() { ++start_count_; }
  void DecrementStartCount() {
    if (start_count_ > 0) --start_count_;
  }
  const std::vector<std::pair<VideoFormat, int>>& formats() const { return formats_; }

 private:
  std::unique_ptr<CaptureRenderAdapter> adapter_;
  int start_count_ = 1;
  std::vector<std::pair<VideoFormat, int>> formats_;
};

class CaptureManager : public sigslot::has_slots<> {
 public:
  // The format asked of a capturer when no request names one.
  static constexpr int kDefaultWidth = 640;
  static constexpr int kDefaultHeight = 360;
  static constexpr int64_t kDefaultInterval = 33333333;

  CaptureManager() {}
  // Stops every registered capturer, whatever its start count.
  ~CaptureManager() override;
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  // The first request registers and starts the capturer; later ones are
  // only recorded. False for a null capturer, a format without a size, or a
  // capturer that cannot start (which is then not kept).
  virtual bool StartVideoCapture(VideoCapturer* capturer, const VideoFormat& desired_format);
  // Withdraws one request of that format; the last request stops the
  // capturer. False for an unknown capturer or format.
  virtual bool StopVideoCapture(VideoCapturer* capturer, const VideoFormat& format);
  virtual bool AddVideoRenderer(VideoCapturer* capturer, VideoRenderer* video_renderer);
  virtual bool RemoveVideoRenderer(VideoCapturer* capturer, VideoRenderer* video_renderer);
  virtual bool AddVideoProcessor(VideoCapturer* capturer, VideoProcessor* video_processor);
  virtual bool RemoveVideoProcessor(VideoCapturer* capturer, VideoProcessor* video_processor);

  // Whether the capturer is registered, and its record (null when not).
  bool IsCapturerRegistered(VideoCapturer* capturer) const { return records_.count(capturer) != 0; }
  const CaptureRecord* GetCaptureRecord(VideoCapturer* capturer) const;

  // Repeats the state changes of every registered capturer.
  sigslot::repeater2<VideoCapturer*, CaptureState> SignalCapturerStateChange;

 private:
  bool RegisterVideoCapturer(VideoCapturer* capturer);
  void UnregisterVideoCapturer(VideoCapturer* capturer);
  bool StartWithBestCaptureFormat(const CaptureRecord& record, VideoCapturer* capturer);

  std::map<VideoCapturer*, std::unique_ptr<CaptureRecord>> records_;
};

}  // namespace corvid
