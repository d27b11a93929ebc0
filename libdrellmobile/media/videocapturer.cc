#include "libdrellmobile/media/videocapturer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "libdrellmobile/media/videocommon.h"

namespace corvid {

namespace {

constexpr int64_t kNoMatch = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInterval = 100000;  // ns: 10,000 frames per second
constexpr int64_t kSlowRate = 14;         // below this a slower format is much worse
constexpr int kLowRateFlagBit = 62;
constexpr int kRateFlagBit = 15;
constexpr int64_t kShrinkPenalty = 3;

int64_t FrameRate(int64_t interval) { return VideoFormat::kNumNanosecsPerSec / std::max(interval, kMinInterval); }

}  // namespace

int64_t VideoCapturer::GetFormatDistance(const VideoFormat& desired, const VideoFormat& supported) {
  int64_t delta_fourcc = 0;
  if (desired.fourcc == kFourccAny) {
    std::vector<uint32_t> preferred;
    if (!GetPreferredFourccs(&preferred)) return kNoMatch;
    const uint32_t canonical = CanonicalFourCC(supported.fourcc);
    auto it = std::find_if(preferred.begin(), preferred.end(),
                           [canonical](uint32_t f) { return CanonicalFourCC(f) == canonical; });
    if (it == preferred.end()) return kNoMatch;
    delta_fourcc = it - preferred.begin();
  } else if (CanonicalFourCC(desired.fourcc) != CanonicalFourCC(supported.fourcc)) {
    return kNoMatch;
  }
  const int64_t supported_fps = FrameRate(supported.interval);
  int64_t delta_fps = supported_fps - FrameRate(desired.interval);
  int64_t delta_w = supported.width - desired.width;
  const int32_t aspect_height =
      desired.width != 0 ? static_cast<int32_t>(supported.width * desired.height / desired.width) : desired.height;
  int64_t delta_h = supported.height - aspect_height;
  if (delta_w < 0) delta_w *= -kShrinkPenalty;
  if (delta_h < 0) delta_h *= -kShrinkPenalty;
  int64_t flag = 0;
  if (delta_fps < 0) {
    delta_fps = -delta_fps;
    flag = supported_fps < kSlowRate ? (int64_t{1} << kLowRateFlagBit) : (int64_t{1} << kRateFlagBit);
  }
  return delta_fourcc | (delta_w << 28) | (delta_h << 16) | (delta_fps << 8) | flag;
}

bool VideoCapturer::GetBestCaptureFormat(const VideoFormat& desired, VideoFormat* best) {
  if (best == nullptr || supported_formats_.empty()) return false;
  const VideoFormat* winner = nullptr;
  int64_t best_distance = kNoMatch;
  for (const VideoFormat& f : supported_formats_) {
    const int64_t distance = GetFormatDistance(desired, f);
    if (distance < best_distance) {
      best_distance = distance;
      winner = &f;
    }
  }
  if (winner == nullptr) return false;
  *best = VideoFormat(winner->width, winner->height, std::max(winner->interval, desired.interval), winner->fourcc);
  return true;
}

}  // namespace corvid
