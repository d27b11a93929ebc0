// Where the planes of a V4L2 capture buffer lie, from what the driver said
// of its format, and the frame that reads one buffer through them. A driver
// may pad each row (its bytes per line exceed the row's bytes), so the
// chroma plane of NV12 starts after `height` padded luma rows, not after
// width x height bytes.
//
// Threads: plain values and functions, usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Platform/Camera/CaptureDevice.h"

namespace plat {

struct V4l2FrameLayout {
  CameraPixelFormat format = CameraPixelFormat::Nv12;
  int width = 0;
  int height = 0;
  int planeCount = 0;
  int strides[2] = {0, 0};
  size_t offsets[2] = {0, 0};
  size_t minimumSize = 0;  // the bytes a buffer must hold to have every row
};

// The layout of a single-planar buffer; `bytesPerLine` 0 means unpadded and
// `sizeImage` 0 means unknown. None when the pitch cannot hold a row, the
// size cannot hold the planes, or the size is not one the format can take.
std::optional<V4l2FrameLayout> v4l2FrameLayout(CameraPixelFormat format, int width, int height, int bytesPerLine,
                                               size_t sizeImage);

// The frame that views `buffer` (of which `bytesUsed` bytes were filled)
// through `layout`, unrotated; none when the buffer is too short.
std::optional<CameraFrame> v4l2Frame(const V4l2FrameLayout& layout, const uint8_t* buffer, size_t bytesUsed,
                                     int64_t captureTimeNs);

}  // namespace plat
