/*
 * Passes a changed capture size on to the attached capturer and remembers it, so that repeating
 * the same size returns early.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoEngine.h"

#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"

void KRMTavlosVideoEngine::SetCaptureSize(uint32_t width, uint32_t height) {
  if (width == last_width_ && height == last_height_) return;
  if (auto* capturer = dynamic_cast<KRMTavlosVideoCapturer*>(GetVideoCapturer()))
    capturer->UpdateCaptureSize(static_cast<int>(width), static_cast<int>(height));
  last_width_ = width;
  last_height_ = height;
}
