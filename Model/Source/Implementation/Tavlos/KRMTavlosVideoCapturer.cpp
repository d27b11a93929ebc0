/*
 * Turns camera images into captured frames for the video engine's listeners. ProvideFrame drops an
 * image while the capturer is stopped or nobody listens, has PackImage find or build one
 * contiguous block of pixels, then stamps and signals it synchronously. Start and Stop flip the
 * atomic running flag that ProvideFrame reads, and UpdateCaptureSize changes the advertised format
 * without touching the frames themselves.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"

#include <cstring>
#include <thread>

#include "Platform/Camera/CameraFrameBounds.h"
#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/logging.h"
#include "yuv/convert.h"

namespace {

// hardware_concurrency() may return 0 when the count is unknown; that counts as a single core and
// picks the small size.
bool HasMultipleCores() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

// format_ is built from the two capture sizes, so they must stay declared before it: members are
// initialized in declaration order.
KRMTavlosVideoCapturer::KRMTavlosVideoCapturer()
    : running_(false),
      capture_width_(HasMultipleCores() ? 480 : 192),
      capture_height_(HasMultipleCores() ? 360 : 144),
      start_time_(0),
      format_(capture_width_, capture_height_, kFrameIntervalNs, corvid::kFourccNv12) {
  SetSupportedFormats({format_});
}

corvid::CaptureState KRMTavlosVideoCapturer::Start(const corvid::VideoFormat&) {
  // Zero marks that no frame has come yet: ProvideFrame puts the first frame's time here, so
  // elapsed_time counts from 0 again after each Start.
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

bool KRMTavlosVideoCapturer::PackImage(const plat::CameraFrame& image, const uint8_t** data, size_t* size,
                                       uint32_t* fourcc) {
  // Every row read below must lie in the frame's own buffer.
  if (!plat::cameraFrameFitsItsBuffer(image)) return false;
  const int width = image.width;
  const int height = image.height;
  // Odd sizes round the chroma up: 5 by 3 gives 3 by 2 chroma samples and 15 luma bytes, so either
  // output format takes 15 + 2 * 6 = 27 bytes.
  const size_t chromaWidth = static_cast<size_t>((width + 1) / 2);
  const size_t chromaRows = static_cast<size_t>((height + 1) / 2);
  const size_t luma = static_cast<size_t>(width) * height;
  if (image.format == plat::CameraPixelFormat::Yuyv) {
    packed_.resize(luma + 2 * chromaWidth * chromaRows);
    uint8_t* y = packed_.data();
    uint8_t* u = y + luma;
    uint8_t* v = u + chromaWidth * chromaRows;
    if (yuv::Yuy2FrameToI420(image.planes[0].data, image.planes[0].stride, y, width, u, static_cast<int>(chromaWidth),
                             v, static_cast<int>(chromaWidth), width, height) != 0)
      return false;
    *data = packed_.data();
    *size = packed_.size();
    *fourcc = corvid::kFourccI420;
    return true;
  }
  const size_t chromaRowBytes = chromaWidth * 2;
  // The camera's own bytes serve without a copy only if neither plane has row padding and the
  // chroma starts right where the luma ends. *data then points into the image and is valid only as
  // long as it is.
  const bool oneBlock = image.planes[0].stride == width && static_cast<size_t>(image.planes[1].stride) == chromaRowBytes &&
                        image.planes[1].data == image.planes[0].data + luma;
  *fourcc = corvid::kFourccNv12;
  if (oneBlock) {
    *data = image.planes[0].data;
    *size = luma + chromaRowBytes * chromaRows;
    return true;
  }
  packed_.resize(luma + chromaRowBytes * chromaRows);
  for (int row = 0; row < height; ++row)
    std::memcpy(packed_.data() + static_cast<size_t>(row) * width,
                image.planes[0].data + static_cast<size_t>(row) * image.planes[0].stride, static_cast<size_t>(width));
  uint8_t* uv = packed_.data() + luma;
  for (size_t row = 0; row < chromaRows; ++row)
    std::memcpy(uv + row * chromaRowBytes, image.planes[1].data + row * image.planes[1].stride, chromaRowBytes);
  *data = packed_.data();
  *size = packed_.size();
  return true;
}

void KRMTavlosVideoCapturer::ProvideFrame(const plat::CameraFrame& image, int rotation) {
  if (!running_) {
    LOG(LS_ERROR) << "ProvideFrame called but capturer not started.";
    return;
  }
  // Nothing is built for nobody.
  if (SignalFrameCaptured.is_empty()) return;
  const uint8_t* data = nullptr;
  size_t length = 0;
  uint32_t fourcc = 0;
  // The sizes are tested first because PackImage casts them to size_t, where a negative one would
  // become huge.
  if (image.width <= 0 || image.height <= 0 || !PackImage(image, &data, &length, &fourcc)) return;
  const int64_t now = plat::Clock::monotonicNanos();
  if (start_time_ == 0) start_time_ = now;
  corvid::CapturedFrame frame;
  // The image's own size: the capture size follows it, but an image is
  // never described by another's.
  frame.width = image.width;
  frame.height = image.height;
  frame.fourcc = fourcc;
  frame.pixel_width = 1;
  frame.pixel_height = 1;
  frame.elapsed_time = now - start_time_;
  frame.time_stamp = now;
  frame.data_size = static_cast<uint32_t>(length);
  frame.rotation = rotation;
  frame.data = data;
  // The frame is a local and its data lies in the image or in packed_, which a later image may
  // overwrite, so a listener must copy what it keeps beyond this call.
  SignalFrameCaptured(this, &frame);
}
