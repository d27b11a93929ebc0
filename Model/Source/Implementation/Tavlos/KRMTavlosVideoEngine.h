// The call's video engine: the video engine over the SDK, told the size of
// each camera frame so that the attached capturer follows it.
//
// SetCaptureSize runs on the camera's queue; the rest on the signalling
// thread.
#pragma once

#include <cstdint>

#include "VideoGlue/VyrVideoEngine.h"

class KRMTavlosVideoEngine : public corvid::VyrVideoEngine {
 public:
  KRMTavlosVideoEngine() : last_width_(0), last_height_(0) {}

  // Tells the attached capturer a new size; the same size again changes
  // nothing.
  void SetCaptureSize(uint32_t width, uint32_t height);

 private:
  uint32_t last_width_;
  uint32_t last_height_;
};
