/*
 * Keeps running totals for one source's rendered frames, plus tables indexed by frame number that
 * tell a first showing from a repeat. add() updates them under the lock; figures() copies the
 * totals and works out the missing count and the frame rate only when asked.
 */
#include "RellixApp/Source/Demo/DemoVideoSequence.h"

#include <algorithm>

namespace {

constexpr double kNanosPerMilli = 1e6;
constexpr double kNanosPerSecond = 1e9;

}  // namespace

void DemoVideoSequence::add(int32_t number, int64_t renderedAtNanos, int width, int height,
                            std::optional<int64_t> capturedAtNanos) {
  std::lock_guard<std::mutex> g(lock_);
  DemoVideoFigures& f = figures_;
  if (f.frames > 0) {
    const int64_t gap = renderedAtNanos - lastRenderedAt_;
    f.longestGapMs = std::max(f.longestGapMs, static_cast<double>(gap) / kNanosPerMilli);
    // At a 100 ms interval this counts gaps over 300 ms and the next line those over 250 ms, so a
    // 280 ms gap is a long freeze only.
    if (gap > kFreezeIntervals * interval_) ++f.freezes;
    if (gap > interval_ + kFreezeSlackNanos) ++f.longFreezes;
  } else {
    periodStart_ = renderedAtNanos;
  }
  ++f.frames;
  ++periodFrames_;
  lastRenderedAt_ = renderedAtNanos;
  f.width = width;
  f.height = height;
  if (number < 0) {
    ++f.black;
    return;
  }
  ++f.numbered;
  if (static_cast<size_t>(number) >= seen_.size()) {
    seen_.resize(static_cast<size_t>(number) + 1, false);
    shownAt_.resize(seen_.size(), 0);
  }
  if (seen_[number]) {
    ++f.repeats;
  } else {
    seen_[number] = true;
    shownAt_[number] = renderedAtNanos;
    ++distinct_;
    if (number < highest_) ++f.backwards;
  }
  f.firstNumber = f.firstNumber < 0 ? number : std::min(f.firstNumber, number);
  highest_ = std::max(highest_, number);
  f.lastNumber = highest_;
  const int64_t epoch = renderedAtNanos - static_cast<int64_t>(number) * interval_;
  // Delay can only make the estimate later, so the smallest is the closest: at 100 ms, frame 10
  // shown at 1,030 ms gives 30 and frame 11 at 1,105 ms gives 5.
  epoch_ = epoch_ ? std::min(*epoch_, epoch) : epoch;
  if (capturedAtNanos) {
    const double latency = static_cast<double>(renderedAtNanos - *capturedAtNanos) / kNanosPerMilli;
    ++f.latencySamples;
    latencySumMs_ += latency;
    f.latencyMeanMs = latencySumMs_ / f.latencySamples;
    f.latencyMaxMs = std::max(f.latencyMaxMs, latency);
  }
}

DemoVideoFigures DemoVideoSequence::figures(int64_t nowNanos, bool newPeriod) {
  std::lock_guard<std::mutex> g(lock_);
  DemoVideoFigures out = figures_;
  // Numbers 3, 4 and 6 give 6 - 3 + 1 - 3 = 1 missing; repeats do not count in distinct_.
  if (out.firstNumber >= 0) out.missing = out.lastNumber - out.firstNumber + 1 - distinct_;
  const int64_t span = nowNanos - periodStart_;
  out.framesPerSecond = periodStart_ != 0 && span > 0 ? periodFrames_ * kNanosPerSecond / static_cast<double>(span) : 0;
  if (newPeriod) {
    periodFrames_ = 0;
    periodStart_ = nowNanos;
  }
  return out;
}

std::optional<int64_t> DemoVideoSequence::numberEpochNanos() const {
  std::lock_guard<std::mutex> g(lock_);
  return epoch_;
}

std::vector<int64_t> DemoVideoSequence::shownTimes() const {
  std::lock_guard<std::mutex> g(lock_);
  return shownAt_;
}
