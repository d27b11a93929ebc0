/*
 * Turns raw camera buffers into converted frames, ranks the camera's formats against a wanted one,
 * and reports state changes. A buffer signalled on SignalFrameCaptured reaches OnFrameCaptured,
 * which shrinks screencasts, works out the crop, converts, lets the processors look and then emits
 * SignalVideoFrame. A frame factory has to be set beforehand, or buffers are dropped. State takes
 * a separate path: SetCaptureState stores it and posts a message, and OnMessage tells the
 * listeners.
 */
#include "libdrellmobile/media/videocapturer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <limits>

#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/mediaprocessor.h"
#include "libdrellmobile/media/videocommon.h"
#include "libdrellmobile/media/videoframe.h"
#include "yuv/scale.h"

namespace corvid {

namespace {

// The largest value, so the strict comparison in GetBestCaptureFormat can never choose such a
// format.
constexpr int64_t kNoMatch = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInterval = 100000;  // ns: 10,000 frames per second
constexpr int64_t kSlowRate = 14;         // below this a slower format is much worse
// Bit 62 outweighs all size differences; bit 15 lies just below the height field, so there a
// slower rate matters only between formats of equal size distance.
constexpr int kLowRateFlagBit = 62;
constexpr int kRateFlagBit = 15;
constexpr int64_t kShrinkPenalty = 3;

constexpr uint32_t kProcessorSsrc = 0xFFFFFFFF;
constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;
constexpr uint32_t kFourccMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr uint32_t kFourccArgb = MakeFourCC('A', 'R', 'G', 'B');
constexpr int kArgbBytes = 4;
constexpr uint32_t kCaptureStateMessage = 0;

// One factory for the process, made on first use. It is atomic because frames are converted on the
// camera's queue while the factory may be set elsewhere.
std::atomic<VideoCapturer::FrameFactory>& Factory() {
  static std::atomic<VideoCapturer::FrameFactory> factory{nullptr};
  return factory;
}

// The lower bound on the interval also keeps an interval of 0 from dividing by zero.
int64_t FrameRate(int64_t interval) { return VideoFormat::kNumNanosecsPerSec / std::max(interval, kMinInterval); }

}  // namespace

// Packs the differences into one number so that a plain comparison ranks formats: width from bit
// 28, height from 16, rate from 8, and the FourCC's place in the preferred list lowest, where it
// only settles ties. The fields stay apart while the height term is below 4096 and the rate gap
// below 128.
int64_t VideoCapturer::GetFormatDistance(const VideoFormat& desired, const VideoFormat& supported) {
  int64_t delta_fourcc = 0;
  if (desired.fourcc == kFourccAny) {
    std::vector<uint32_t> preferred;
    if (!GetPreferredFourccs(&preferred)) return kNoMatch;
    const uint32_t canonical = CanonicalFourCC(supported.fourcc);
    auto it = std::find_if(preferred.begin(), preferred.end(),
                           [canonical](uint32_t f) { return CanonicalFourCC(f) == canonical; });
    if (it == preferred.end()) return kNoMatch;
    delta_fourcc = it - preferred.begin();
  } else if (CanonicalFourCC(desired.fourcc) != CanonicalFourCC(supported.fourcc)) {
    return kNoMatch;
  }
  const int64_t supported_fps = FrameRate(supported.interval);
  int64_t delta_fps = supported_fps - FrameRate(desired.interval);
  int64_t delta_w = supported.width - desired.width;
  // Height is judged against the wanted aspect at the supported width, not against the wanted
  // height.
  const int32_t aspect_height =
      desired.width != 0 ? static_cast<int32_t>(supported.width * desired.height / desired.width) : desired.height;
  int64_t delta_h = supported.height - aspect_height;
  // Being too small costs three times as much. For a wanted 640x480, 1280x720 has a width term of
  // 640, while 320x240 has 320 * 3 = 960, so the larger one wins.
  if (delta_w < 0) delta_w *= -kShrinkPenalty;
  if (delta_h < 0) delta_h *= -kShrinkPenalty;
  int64_t flag = 0;
  if (delta_fps < 0) {
    delta_fps = -delta_fps;
    // When 30 frames per second are wanted, a 15 fps format gets the mild flag and a 10 fps one
    // the heavy flag, losing to any matching format without it.
    flag = supported_fps < kSlowRate ? (int64_t{1} << kLowRateFlagBit) : (int64_t{1} << kRateFlagBit);
  }
  return delta_fourcc | (delta_w << 28) | (delta_h << 16) | (delta_fps << 8) | flag;
}

VideoCapturer::VideoCapturer() : thread_(drell_base::Thread::Current()) {
  SignalFrameCaptured.connect(this, &VideoCapturer::OnFrameCaptured);
}

// The handler's own destructor takes back the notices still queued.
VideoCapturer::~VideoCapturer() = default;

void VideoCapturer::SetCaptureState(CaptureState state) {
  // The exchange stores and compares in one step, so of two threads setting the same state only
  // one sends the notice.
  if (capture_state_.exchange(state) == state) return;
  if (thread_ == nullptr) {
    SignalStateChange(this, state);
    return;
  }
  // The message carries the state of this call, so listeners hear each change even if
  // capture_state_ has moved on. OnMessage deletes the data.
  thread_->Post(this, kCaptureStateMessage, new drell_base::TypedMessageData<CaptureState>(state));
}

void VideoCapturer::OnMessage(drell_base::Message* message) {
  auto* data = static_cast<drell_base::TypedMessageData<CaptureState>*>(message->pdata);
  if (message->message_id == kCaptureStateMessage && data != nullptr) SignalStateChange(this, data->data());
  delete data;
  message->pdata = nullptr;
}

void VideoCapturer::SetFrameFactory(FrameFactory factory) { Factory() = factory; }

void VideoCapturer::AddVideoProcessor(VideoProcessor* processor) {
  // OnFrameCaptured holds this lock while it calls the processors. Once RemoveVideoProcessor
  // returns, no call into that processor is running; a processor must not add or remove processors
  // from OnFrame.
  std::lock_guard<std::mutex> g(processors_lock_);
  if (std::find(processors_.begin(), processors_.end(), processor) == processors_.end())
    processors_.push_back(processor);
}

bool VideoCapturer::RemoveVideoProcessor(VideoProcessor* processor) {
  std::lock_guard<std::mutex> g(processors_lock_);
  auto it = std::find(processors_.begin(), processors_.end(), processor);
  if (it == processors_.end()) return false;
  processors_.erase(it);
  return true;
}

void VideoCapturer::OnFrameCaptured(VideoCapturer*, const CapturedFrame* captured) {
  if (SignalVideoFrame.is_empty() || captured == nullptr) return;
  const FrameFactory factory = Factory().load();
  if (factory == nullptr || captured->data_size == kUnknownDataSize) return;
  // A shallow copy: the pixels stay the camera's, but size and data can be redirected to the
  // resampled buffer, which is declared out here to live until the conversion is done.
  CapturedFrame frame = *captured;
  std::vector<uint8_t> resampled;
  if (IsScreencast()) {
    int width = frame.width;
    // A captured height may be negative, so sizes and ratios use its absolute value.
    int height = std::abs(frame.height);
    ComputeScale(frame.width, std::abs(frame.height), &width, &height);
    if (frame.fourcc == kFourccArgb && (width != frame.width || height != std::abs(frame.height))) {
      resampled.resize(static_cast<size_t>(width) * height * kArgbBytes);
      if (yuv::ResampleArgbFrame(static_cast<const uint8_t*>(frame.data), frame.width * kArgbBytes, frame.width,
                                 std::abs(frame.height), resampled.data(), width * kArgbBytes, width, height,
                                 yuv::kResampleBilinear) != 0)
        return;
      frame.width = width;
      frame.height = height;
      frame.data = resampled.data();
      frame.data_size = static_cast<uint32_t>(resampled.size());
    }
  }
  int crop_width = frame.width;
  int crop_height = std::abs(frame.height);
  // An MJPG frame wider than the wanted aspect keeps its full size: 1280x720 (1.78) is not cropped
  // to 4:3 (1.33), while a 640x480 one is still cropped for 16:9.
  const bool wider_mjpg = frame.fourcc == kFourccMjpg && aspect_height_ != 0 &&
                          static_cast<float>(frame.width) / static_cast<float>(std::abs(frame.height)) >
                              static_cast<float>(aspect_width_) / static_cast<float>(aspect_height_);
  if (!IsScreencast() && !wider_mjpg && aspect_width_ != 0 && aspect_height_ != 0) {
    ComputeCrop(aspect_width_, aspect_height_, frame.width, std::abs(frame.height),
                static_cast<int>(frame.pixel_width), static_cast<int>(frame.pixel_height), frame.rotation,
                &crop_width, &crop_height);
  }
  std::unique_ptr<VideoFrame> converted = factory();
  // A rotation other than a quarter, half or three-quarter turn counts as none.
  const int rotation = frame.rotation == 90 || frame.rotation == 180 || frame.rotation == 270 ? frame.rotation : 0;
  if (!converted ||
      !VideoFrame::Validate(frame.fourcc, frame.width, frame.height, static_cast<const uint8_t*>(frame.data),
                            frame.data_size) ||
      !converted->Reset(frame.fourcc, frame.width, frame.height, crop_width, crop_height,
                        const_cast<uint8_t*>(static_cast<const uint8_t*>(frame.data)), frame.data_size,
                        frame.pixel_width, frame.pixel_height, frame.elapsed_time, frame.time_stamp, rotation))
    return;
  {
    std::lock_guard<std::mutex> g(processors_lock_);
    for (VideoProcessor* processor : processors_) {
      bool drop = false;
      processor->OnFrame(kProcessorSsrc, converted.get(), &drop);
      // The first processor to ask for a drop ends the frame: later ones don't see it and nothing
      // is signalled.
      if (drop) return;
    }
  }
  // Emitted after processors_lock_ is released. The frame is destroyed on return, so a listener
  // that keeps it needs its own copy.
  SignalVideoFrame(this, converted.get());
}

bool VideoCapturer::GetBestCaptureFormat(const VideoFormat& desired, VideoFormat* best) {
  if (best == nullptr || supported_formats_.empty()) return false;
  const VideoFormat* winner = nullptr;
  int64_t best_distance = kNoMatch;
  for (const VideoFormat& f : supported_formats_) {
    const int64_t distance = GetFormatDistance(desired, f);
    // Between equal distances the format listed first stays.
    if (distance < best_distance) {
      best_distance = distance;
      winner = &f;
    }
  }
  if (winner == nullptr) return false;
  *best = VideoFormat(winner->width, winner->height, std::max(winner->interval, desired.interval), winner->fourcc);
  return true;
}

}  // namespace corvid
