// The call's video engine: the video engine over the SDK, told the size of
// each camera frame so that the attached capturer follows it.
//
// SetCaptureSize runs on the signalling thread, where the capturer's
// formats are read; the camera's queue only asks it again for the size it
// already has, which changes nothing (the last size is atomic for that).
// The rest runs on the signalling thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "VideoGlue/VyrVideoEngine.h"

class KRMTavlosVideoEngine : public corvid::VyrVideoEngine {
 public:
  KRMTavlosVideoEngine() : last_width_(0), last_height_(0) {}

  // Tells the attached capturer a new size; the same size again changes
  // nothing.
  void SetCaptureSize(uint32_t width, uint32_t height);

 private:
  std::atomic<uint32_t> last_width_;
  std::atomic<uint32_t> last_height_;
};
