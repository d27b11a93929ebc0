// What one video source's rendered frames say: the frame number each
// picture carries (the synthetic camera's blocks), whether the numbers come
// in order and each once, the gaps between frames (freezes: over three
// frame intervals, and over one interval plus 150 ms), the last size, the
// rate over the last period and, when the sender's camera clock is known,
// each frame's glass-to-glass latency.
//
// Frames are added on the rendering thread; everything is read from any
// thread, under the sequence's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct DemoVideoFigures {
  int frames = 0;           // rendered
  int numbered = 0;         // of them, with a readable number
  int black = 0;            // black pictures (before the first key frame)
  int32_t firstNumber = -1;
  int32_t lastNumber = -1;
  int repeats = 0;          // a number rendered again
  int backwards = 0;        // a number below one rendered before it
  int missing = 0;          // numbers skipped between first and last
  int freezes = 0;          // gaps over three frame intervals
  int longFreezes = 0;      // gaps over one interval plus 150 ms
  double longestGapMs = 0;
  int width = 0;
  int height = 0;
  double framesPerSecond = 0;  // over the last period
  int latencySamples = 0;
  double latencyMeanMs = 0;
  double latencyMaxMs = 0;
  // The share of the numbers from the first to the last that were rendered.
  double coverage() const {
    if (firstNumber < 0 || lastNumber < firstNumber) return 0;
    return static_cast<double>(lastNumber - firstNumber + 1 - missing) / (lastNumber - firstNumber + 1);
  }
};

class DemoVideoSequence {
 public:
  static constexpr int64_t kFreezeSlackNanos = 150000000;  // the second freeze measure's 150 ms
  static constexpr int kFreezeIntervals = 3;

  explicit DemoVideoSequence(int64_t frameIntervalNanos) : interval_(frameIntervalNanos) {}

  // One rendered picture: its number (negative when it has none), when it
  // was rendered, its size, and when the sender's camera took it (if known).
  void add(int32_t number, int64_t renderedAtNanos, int width, int height, std::optional<int64_t> capturedAtNanos);
  // The figures, the rate over the time since the last call that asked for
  // it (`newPeriod`), as of `nowNanos`.
  DemoVideoFigures figures(int64_t nowNanos, bool newPeriod = false);
  // The earliest camera time a numbered picture implies (render time less
  // its number's intervals): for the self view, when the camera took its
  // frame 0.
  std::optional<int64_t> numberEpochNanos() const;
  // When each number was first rendered, by number; 0 for those never seen.
  std::vector<int64_t> shownTimes() const;

 private:
  const int64_t interval_;
  mutable std::mutex lock_;
  DemoVideoFigures figures_;
  std::vector<bool> seen_;  // by number
  std::vector<int64_t> shownAt_;  // by number, the first rendering
  int32_t highest_ = -1;
  int distinct_ = 0;
  int64_t lastRenderedAt_ = 0;
  int periodFrames_ = 0;
  int64_t periodStart_ = 0;
  double latencySumMs_ = 0;
  std::optional<int64_t> epoch_;
};
