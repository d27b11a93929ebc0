#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"

#include <thread>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/logging.h"

namespace {

bool HasMultipleCores() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

KRMTavlosVideoCapturer::KRMTavlosVideoCapturer()
    : running_(false),
      capture_width_(HasMultipleCores() ? 480 : 192),
      capture_height_(HasMultipleCores() ? 360 : 144),
      start_time_(0),
      format_(capture_width_, capture_height_, kFrameIntervalNs, corvid::kFourccNv12) {
  SetSupportedFormats({format_});
}

corvid::CaptureState KRMTavlosVideoCapturer::Start(const corvid::VideoFormat&) {
  start_time_ = 0;
  running_ = true;
  return corvid::CS_RUNNING;
}

void KRMTavlosVideoCapturer::Stop() { running_ = false; }

bool KRMTavlosVideoCapturer::IsRunning() { return running_; }

bool KRMTavlosVideoCapturer::IsScreencast() const { return false; }

bool KRMTavlosVideoCapturer::GetPreferredFourccs(std::vector<uint32_t>* fourccs) {
  fourccs->clear();
  fourccs->push_back(corvid::kFourccNv12);
  return true;
}

void KRMTavlosVideoCapturer::UpdateCaptureSize(int width, int height) {
  capture_width_ = width;
  capture_height_ = height;
  format_ = corvid::VideoFormat(width, height, kFrameIntervalNs, corvid::kFourccNv12);
  SetSupportedFormats({format_});
  SetCaptureFormat(&format_);
}

void KRMTavlosVideoCapturer::ProvideFrame(const void* data, size_t length, int rotation) {
  if (!running_) {
    LOG(LS_ERROR) << "ProvideFrame called but capturer not started.";
    return;
  }
  // Nothing is built for nobody.
  if (SignalFrameCaptured.is_empty()) return;
  const int64_t now = plat::Clock::monotonicNanos();
  if (start_time_ == 0) start_time_ = now;
  corvid::CapturedFrame frame;
  frame.width = capture_width_;
  frame.height = capture_height_;
  frame.fourcc = corvid::kFourccNv12;
  frame.pixel_width = 1;
  frame.pixel_height = 1;
  frame.elapsed_time = now - start_time_;
  frame.time_stamp = now;
  frame.data_size = static_cast<uint32_t>(length);
  frame.rotation = rotation;
  frame.data = data;
  SignalFrameCaptured(this, &frame);
}
