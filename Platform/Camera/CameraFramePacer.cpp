/*
 * Thins a stream of frames by comparing each timestamp with that of the last admitted frame.
 */
#include "Platform/Camera/CameraFramePacer.h"

namespace plat {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kForgivenParts = 4;  // a quarter of an interval

}  // namespace

CameraFramePacer::CameraFramePacer(int maxFramesPerSecond)
    : intervalNs_(maxFramesPerSecond > 0 ? kNanosPerSecond / maxFramesPerSecond : 0) {}

bool CameraFramePacer::admit(int64_t timeNs) {
  // At 10 frames a second the interval is 100 ms: a gap of 75 ms passes, 74 ms does not.
  if (any_ && timeNs - lastNs_ < intervalNs_ - intervalNs_ / kForgivenParts) return false;
  any_ = true;
  lastNs_ = timeNs;
  return true;
}

}  // namespace plat
