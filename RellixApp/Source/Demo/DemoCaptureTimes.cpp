#include "RellixApp/Source/Demo/DemoCaptureTimes.h"

#include <algorithm>

namespace {

// 16 bits of frame number: a longer call wraps, and a wrapped number's
// stamp must not overwrite the first one.
constexpr int32_t kNumbers = 1 << 16;

}  // namespace

void DemoCaptureTimes::record(int32_t number, int64_t capturedAtNanos) {
  if (number < 0 || number >= kNumbers || capturedAtNanos <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  if (static_cast<size_t>(number) >= times_.size()) times_.resize(static_cast<size_t>(number) + 1, 0);
  if (times_[number] == 0) times_[number] = capturedAtNanos;
}

std::vector<int64_t> DemoCaptureTimes::times() const {
  std::lock_guard<std::mutex> g(lock_);
  return times_;
}

std::optional<int64_t> DemoCaptureTimes::epochNanos(int64_t intervalNanos) const {
  std::lock_guard<std::mutex> g(lock_);
  std::optional<int64_t> epoch;
  for (size_t n = 0; n < times_.size(); ++n) {
    if (times_[n] == 0) continue;
    const int64_t e = times_[n] - static_cast<int64_t>(n) * intervalNanos;
    epoch = epoch ? std::min(*epoch, e) : e;
  }
  return epoch;
}
