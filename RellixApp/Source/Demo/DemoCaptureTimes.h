// When the camera took each numbered picture, as the capture device stamped
// it: the demo's figures file writes these out so that a reader on the same
// machine times each picture from the camera to the other side's screen,
// not from this side's self view.
//
// Any thread, under the record's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class DemoCaptureTimes {
 public:
  // The first stamp of a number counts; a number seen again keeps it.
  void record(int32_t number, int64_t capturedAtNanos);
  // By frame number, 0 where none was taken.
  std::vector<int64_t> times() const;
  // When frame 0 would have been taken on the camera's grid: the earliest
  // stamp less its number's intervals.
  std::optional<int64_t> epochNanos(int64_t intervalNanos) const;

 private:
  mutable std::mutex lock_;
  std::vector<int64_t> times_;
};
