// The keyframed border colour of layers (the red flash of a refused code).
#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Platform/UI/Layer.h"

namespace plat {

// One running group. Keyframe times are seconds counted from beginNanos, which is on the monotonic
// clock.
struct Layer::BorderKeyframes {
  std::vector<BorderColorKeyframe> keyframes;  // by begin time
  int64_t beginNanos = 0;
  int64_t durationNanos = 0;
  Color startColor;  // shown when the group began
};

namespace {

constexpr double kNanosPerSecond = 1e9;

Color mix(Color a, Color b, double t) {
  return Color{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
               a.alpha + (b.alpha - a.alpha) * t};
}

}  // namespace

void Layer::addBorderColorKeyframes(std::vector<BorderColorKeyframe> keyframes, double groupDurationSeconds) {
  auto group = std::make_shared<BorderKeyframes>();
  // Read before the old group is replaced, so a group that interrupts another starts from the
  // colour then showing.
  group->startColor = presentedBorderColor();
  // presentedBorderColor() stops at the first keyframe not yet begun, so it needs this order;
  // equal begin times keep the caller's order.
  std::stable_sort(keyframes.begin(), keyframes.end(),
                   [](const BorderColorKeyframe& a, const BorderColorKeyframe& b) { return a.beginSeconds < b.beginSeconds; });
  group->keyframes = std::move(keyframes);
  group->beginNanos = Clock::monotonicNanos();
  group->durationNanos = static_cast<int64_t>(std::max(0.0, groupDurationSeconds) * kNanosPerSecond);
  // An empty list or a duration of zero or less also drops a running group, and the layer's own
  // colour shows again.
  borderKeyframes_ = group->keyframes.empty() || group->durationNanos <= 0 ? nullptr : group;
}

// An expired group is not removed; the clock alone decides that it no longer counts.
bool Layer::hasBorderColorKeyframes() const {
  return borderKeyframes_ && Clock::monotonicNanos() < borderKeyframes_->beginNanos + borderKeyframes_->durationNanos;
}

Color Layer::presentedBorderColor() const {
  if (!hasBorderColorKeyframes()) return borderColor_;
  const auto& group = *borderKeyframes_;
  const double t = static_cast<double>(Clock::monotonicNanos() - group.beginNanos) / kNanosPerSecond;
  Color shown = group.startColor;
  for (const auto& k : group.keyframes) {
    if (t < k.beginSeconds) break;
    // Without a colour of its own to start from, a keyframe continues from where the ones before
    // it ended.
    const Color from = k.from.value_or(shown);
    if (k.durationSeconds <= 0 || t >= k.beginSeconds + k.durationSeconds) {
      shown = k.to;
      continue;
    }
    // A keyframe beginning at 0.2 s and lasting 0.4 s is a quarter mixed at 0.3 s: (0.3 - 0.2) /
    // 0.4. While it runs, later overlapping ones wait.
    return mix(from, k.to, (t - k.beginSeconds) / k.durationSeconds);
  }
  return shown;
}

}  // namespace plat
