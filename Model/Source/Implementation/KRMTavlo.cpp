#include "Model/Source/Implementation/KRMTavlo.h"

namespace {

// Whole rows of `pitch` bytes: the renderer uploads every row at its pitch.
bool planeHolds(const std::vector<uint8_t>& plane, int32_t pitch, uint32_t width, uint32_t rows) {
  if (pitch < 0 || static_cast<uint32_t>(pitch) < width) return false;
  return plane.size() >= static_cast<size_t>(pitch) * rows;
}

}  // namespace

std::shared_ptr<KRMTavloIncomingVideoFrame> KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
    uint32_t width, uint32_t height, std::vector<uint8_t> yPlane, int32_t yPitch, std::vector<uint8_t> uPlane,
    int32_t uPitch, std::vector<uint8_t> vPlane, int32_t vPitch) {
  if (width == 0 || height == 0) return nullptr;
  if (!planeHolds(yPlane, yPitch, width, height) || !planeHolds(uPlane, uPitch, width / 2, height / 2) ||
      !planeHolds(vPlane, vPitch, width / 2, height / 2))
    return nullptr;
  std::shared_ptr<KRMTavloIncomingVideoFrame> frame(new KRMTavloIncomingVideoFrame());
  frame->width_ = width;
  frame->height_ = height;
  frame->yPitch_ = yPitch;
  frame->uPitch_ = uPitch;
  frame->vPitch_ = vPitch;
  frame->yPlane_ = std::move(yPlane);
  frame->uPlane_ = std::move(uPlane);
  frame->vPlane_ = std::move(vPlane);
  return frame;
}
