/*
 * Turns the driver's format numbers into plane offsets, pitches and a minimum size, then lays that
 * result over a filled buffer without copying pixels. The checks are split between the two steps:
 * v4l2FrameLayout refuses geometry that cannot work, and v4l2Frame compares the bytes actually
 * filled with the minimum, so that the planes it points at end inside them.
 */
#include "Platform/Camera/V4l2FrameLayout.h"

#include <limits>

namespace plat {

namespace {

constexpr int kYuyvBytesPerPixel = 2;

}  // namespace

std::optional<V4l2FrameLayout> v4l2FrameLayout(CameraPixelFormat format, int width, int height, int bytesPerLine,
                                               size_t sizeImage) {
  // Both formats share one chroma sample between two columns (and NV12 between two rows).
  if (width <= 0 || height <= 0 || width % 2 != 0 || bytesPerLine < 0) return std::nullopt;
  if (format == CameraPixelFormat::Yuyv) {
    // A driver's width is outside input: a row's bytes must fit a pitch.
    if (width > std::numeric_limits<int>::max() / kYuyvBytesPerPixel) return std::nullopt;
    const int rowBytes = width * kYuyvBytesPerPixel;
    // A 640-pixel row takes 1280 bytes: a reported pitch of 1344 is kept, 0 becomes 1280, and 1000
    // is refused below.
    const int stride = bytesPerLine == 0 ? rowBytes : bytesPerLine;
    if (stride < rowBytes) return std::nullopt;
    V4l2FrameLayout layout;
    layout.format = format;
    layout.width = width;
    layout.height = height;
    layout.planeCount = 1;
    layout.strides[0] = stride;
    layout.minimumSize = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (sizeImage != 0 && sizeImage < layout.minimumSize) return std::nullopt;
    return layout;
  }
  if (format != CameraPixelFormat::Nv12 || height % 2 != 0) return std::nullopt;
  const int stride = bytesPerLine == 0 ? width : bytesPerLine;
  if (stride < width) return std::nullopt;
  V4l2FrameLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  layout.planeCount = 2;
  layout.strides[0] = stride;
  layout.strides[1] = stride;  // the interleaved chroma rows have the luma's pitch
  // Widened before multiplying, so the product is not computed in int. At 640x480 with a pitch of
  // 704, chroma starts at 337920 and the minimum is 337920 + 704 * 240 = 506880.
  const size_t lumaBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  layout.offsets[1] = lumaBytes;
  layout.minimumSize = lumaBytes + static_cast<size_t>(stride) * static_cast<size_t>(height / 2);
  if (sizeImage != 0 && sizeImage < layout.minimumSize) return std::nullopt;
  return layout;
}

std::optional<CameraFrame> v4l2Frame(const V4l2FrameLayout& layout, const uint8_t* buffer, size_t bytesUsed,
                                     int64_t captureTimeNs) {
  // A default-constructed layout has a minimum of 0, which any length would meet; its plane count
  // of 0 is what refuses it.
  if (buffer == nullptr || layout.planeCount == 0 || bytesUsed < layout.minimumSize) return std::nullopt;
  CameraFrame frame;
  // Borrowed, not copied: the frame is valid only while the buffer stays mapped and unrefilled.
  frame.data = buffer;
  frame.size = bytesUsed;
  frame.width = layout.width;
  frame.height = layout.height;
  frame.rotationDegrees = 0;  // a desktop camera has no orientation to follow
  frame.captureTimeNs = captureTimeNs;
  frame.format = layout.format;
  frame.planeCount = layout.planeCount;
  for (int i = 0; i < layout.planeCount; ++i) {
    frame.planes[i].data = buffer + layout.offsets[i];
    frame.planes[i].stride = layout.strides[i];
  }
  return frame;
}

}  // namespace plat
