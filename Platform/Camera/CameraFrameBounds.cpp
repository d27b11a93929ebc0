#include "Platform/Camera/CameraFrameBounds.h"

namespace plat {

namespace {

// Two pixels share one chroma sample pair in both formats.
size_t evenWidth(int width) { return (static_cast<size_t>(width) + 1) & ~static_cast<size_t>(1); }

bool planeInside(const CameraFrame& frame, int plane, size_t rows) {
  const CameraPlane& p = frame.planes[plane];
  const size_t rowBytes = cameraFrameRowBytes(frame, plane);
  if (p.data == nullptr || p.stride < 0 || static_cast<size_t>(p.stride) < rowBytes) return false;
  // Compared as addresses: a plane outside the buffer is not part of its array.
  const uintptr_t start = reinterpret_cast<uintptr_t>(frame.data);
  const uintptr_t at = reinterpret_cast<uintptr_t>(p.data);
  if (at < start || at - start > frame.size) return false;
  const size_t offset = static_cast<size_t>(at - start);
  const size_t room = frame.size - offset;
  if (rowBytes > room) return false;
  // The last row needs only its own bytes, not a whole stride.
  return rows <= 1 || static_cast<size_t>(p.stride) <= (room - rowBytes) / (rows - 1);
}

}  // namespace

size_t cameraFrameRowBytes(const CameraFrame& frame, int plane) {
  if (frame.width <= 0) return 0;
  if (frame.format == CameraPixelFormat::Yuyv) return evenWidth(frame.width) * 2;
  return plane == 0 ? static_cast<size_t>(frame.width) : evenWidth(frame.width);
}

bool cameraFrameFitsItsBuffer(const CameraFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.data == nullptr) return false;
  const size_t rows = static_cast<size_t>(frame.height);
  switch (frame.format) {
    case CameraPixelFormat::Nv12:
      return frame.planeCount >= 2 && planeInside(frame, 0, rows) && planeInside(frame, 1, (rows + 1) / 2);
    case CameraPixelFormat::Yuyv:
      return frame.planeCount >= 1 && planeInside(frame, 0, rows);
  }
  return false;
}

}  // namespace plat
