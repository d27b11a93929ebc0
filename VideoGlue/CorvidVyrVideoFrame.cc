#include "VideoGlue/CorvidVyrVideoFrame.h"

#include <cstdlib>

#include "libdrellmobile/media/videocommon.h"
#include "yuv/planes.h"
#include "yuv/sample.h"

namespace corvid {

namespace {

constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;

bool IsQuarterTurn(int rotation) { return rotation == 90 || rotation == 270; }
int ValidRotation(int rotation) { return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0; }

}  // namespace

CorvidVyrVideoFrame::~CorvidVyrVideoFrame() { ReleaseImage(); }

void CorvidVyrVideoFrame::ReleaseImage() {
  if (image_) VyrYuvImageDestruct(image_.get());
  image_.reset();
}

uint8_t* CorvidVyrVideoFrame::Plane(VyrYuvPlane plane) const {
  if (!image_) return nullptr;
  return const_cast<uint8_t*>(VyrYuvImageGetPlane(*image_, plane));
}

size_t CorvidVyrVideoFrame::GetWidth() const { return image_ ? static_cast<size_t>(image_->width) : 0; }
size_t CorvidVyrVideoFrame::GetHeight() const { return image_ ? static_cast<size_t>(image_->height) : 0; }

bool CorvidVyrVideoFrame::EnsureImage(int width, int height) {
  if (image_ && image_->width == width && image_->height == height) return true;
  auto fresh = std::make_unique<VyrYuvImage>();
  if (!VyrYuvImageConstruct(fresh.get(), width, height, nullptr)) return false;
  ReleaseImage();
  image_ = std::move(fresh);
  return true;
}

bool CorvidVyrVideoFrame::Init(uint32_t fourcc, int width, int height, int crop_width, int crop_height,
                               const uint8_t* sample, size_t sample_size, size_t pixel_width, size_t pixel_height,
                               int64_t elapsed_time, int64_t time_stamp, int rotation) {
  const int abs_height = std::abs(height);
  if (width < crop_width || abs_height < crop_height || crop_width <= 0 || crop_height <= 0) return false;
  const uint32_t canonical = CanonicalFourCC(fourcc);
  const int out_width = IsQuarterTurn(rotation) ? crop_height : crop_width;
  const int out_height = IsQuarterTurn(rotation) ? crop_width : crop_height;
  if (!EnsureImage(out_width, out_height)) return false;
  // A reused image may still be shared with an encoder: never convert into
  // pixels someone else reads.
  if (!VyrYuvImageMakeWritable(image_.get())) {
    ReleaseImage();
    return false;
  }
  const int crop_x = ((width - crop_width) / 2) & ~1;
  const int crop_y = ((abs_height - crop_height) / 2) & ~1;
  const int result = yuv::ImportSampleAsI420(
      sample, sample_size, VyrYuvImageGetWritablePlane(image_.get(), VYR_YUV_PLANE_Y), image_->pitch[VYR_YUV_PLANE_Y],
      VyrYuvImageGetWritablePlane(image_.get(), VYR_YUV_PLANE_U), image_->pitch[VYR_YUV_PLANE_U],
      VyrYuvImageGetWritablePlane(image_.get(), VYR_YUV_PLANE_V), image_->pitch[VYR_YUV_PLANE_V], crop_x, crop_y,
      width, height, crop_width, height < 0 ? -crop_height : crop_height, rotation, canonical);
  if (result != 0) {
    ReleaseImage();
    return false;
  }
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = rotation;
  return true;
}

bool CorvidVyrVideoFrame::InitFromCapturedFrame(const CapturedFrame* frame, int crop_width, int crop_height) {
  if (frame == nullptr || frame->data_size == kUnknownDataSize) return false;
  const auto* data = static_cast<const uint8_t*>(frame->data);
  if (!VideoFrame::Validate(frame->fourcc, frame->width, frame->height, data, frame->data_size)) return false;
  return Init(frame->fourcc, frame->width, frame->height, crop_width, crop_height, data, frame->data_size,
              frame->pixel_width, frame->pixel_height, frame->elapsed_time, frame->time_stamp,
              ValidRotation(frame->rotation));
}

bool CorvidVyrVideoFrame::InitToBlack(int width, int height, size_t pixel_width, size_t pixel_height,
                                      int64_t elapsed_time, int64_t time_stamp) {
  if (!EnsureImage(width, height) || !VyrYuvImageMakeWritable(image_.get())) return false;
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = 0;
  return SetToBlack();
}

VideoFrame* CorvidVyrVideoFrame::Copy() const {
  if (!image_) return nullptr;
  auto* copy = new CorvidVyrVideoFrame;
  copy->Attach(*image_, pixel_width_, pixel_height_, elapsed_time_, time_stamp_);
  copy->rotation_ = rotation_;
  return copy;
}

bool CorvidVyrVideoFrame::MakeExclusive() { return image_ && VyrYuvImageMakeWritable(image_.get()); }

size_t CorvidVyrVideoFrame::CopyToBuffer(uint8_t* buffer, size_t size) const {
  if (!image_) return 0;
  const size_t width = GetWidth();
  const size_t height = GetHeight();
  const size_t chroma_width = (width + 1) / 2;
  const size_t chroma_height = (height + 1) / 2;
  const size_t needed = width * height + chroma_height * 2 * chroma_width;
  if (buffer == nullptr || size < needed) return needed;
  uint8_t* y = buffer;
  uint8_t* u = y + width * height;
  uint8_t* v = u + chroma_width * chroma_height;
  yuv::CopyI420Frame(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(), GetVPitch(), y,
                     static_cast<int>(width), u, static_cast<int>(chroma_width), v, static_cast<int>(chroma_width),
                     static_cast<int>(width), static_cast<int>(height));
  return needed;
}

size_t CorvidVyrVideoFrame::ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size,
                                               int stride_rgb) const {
  if (!image_) return 0;
  const size_t needed = GetHeight() * static_cast<size_t>(std::abs(stride_rgb));
  if (buffer == nullptr || size < needed) return needed;
  const int result = yuv::ExportI420AsSample(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(),
                                             GetVPitch(), buffer, stride_rgb, static_cast<int>(GetWidth()),
                                             static_cast<int>(GetHeight()), to_fourcc);
  return result == 0 ? needed : 0;
}

VideoFrame* CorvidVyrVideoFrame::CreateEmptyFrame(int width, int height, size_t pixel_width, size_t pixel_height,
                                                  int64_t elapsed_time, int64_t time_stamp) const {
  auto frame = std::make_unique<CorvidVyrVideoFrame>();
  if (!frame->EnsureImage(width, height)) return nullptr;
  frame->pixel_width_ = pixel_width;
  frame->pixel_height_ = pixel_height;
  frame->elapsed_time_ = elapsed_time;
  frame->time_stamp_ = time_stamp;
  return frame.release();
}

void CorvidVyrVideoFrame::Attach(const VyrYuvImage& image, size_t pixel_width, size_t pixel_height,
                                 int64_t elapsed_time, int64_t time_stamp) {
  auto shared = std::make_unique<VyrYuvImage>();
  VyrYuvImageConstructShared(shared.get(), image);
  ReleaseImage();
  image_ = std::move(shared);
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  elapsed_time_ = elapsed_time;
  time_stamp_ = time_stamp;
  rotation_ = 0;
}

std::unique_ptr<VyrYuvImage> CorvidVyrVideoFrame::Detach() { return std::move(image_); }

}  // namespace corvid
