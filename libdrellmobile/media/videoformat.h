// A capture or send format (size, frame interval, FourCC) and the states a
// capturer reports.
//
// Plain values; no thread affinity.
#pragma once

#include <cstdint>

#include "libdrellmobile/media/videocommon.h"

namespace corvid {

struct VideoFormat {
  static constexpr int64_t kNumNanosecsPerSec = 1000000000;

  VideoFormat() : width(0), height(0), interval(0), fourcc(0) {}
  VideoFormat(int w, int h, int64_t interval_ns, uint32_t cc)
      : width(w), height(h), interval(interval_ns), fourcc(cc) {}
  static int64_t FpsToInterval(int fps) { return fps > 0 ? kNumNanosecsPerSec / fps : kNumNanosecsPerSec; }
  bool IsSize0x0() const { return width == 0 && height == 0; }
  bool operator==(const VideoFormat& o) const {
    return width == o.width && height == o.height && interval == o.interval && fourcc == o.fourcc;
  }
  bool operator!=(const VideoFormat& o) const { return !(*this == o); }

  int width;
  int height;
  int64_t interval;  // ns between frames
  uint32_t fourcc;
};

enum CaptureState {
  CS_STOPPED = 0,
  CS_STARTING = 1,
  CS_RUNNING = 2,
  CS_PAUSED = 3,
  CS_FAILED = 4,
  CS_NO_DEVICE = 5,
};

}  // namespace corvid
