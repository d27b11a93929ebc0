// The synthetic camera on the virtual clock: one frame an interval, each
// reading back its number, none after stop, and the refused starts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int64_t kInterval = plat::SyntheticCaptureDevice::kDefaultIntervalNanos;

// Runs the camera on virtual time and records the number and capture time of each frame. The
// callback runs on the queue while the test reads from its own thread, so both lists are guarded
// by lock_.
class SyntheticCameraTest : public ::testing::Test {
 protected:
  int Start() {
    return camera_.startCapture(kWidth, kHeight, queue_, [this](const plat::CameraFrame& f) {
      std::lock_guard<std::mutex> g(lock_);
      EXPECT_EQ(f.size, static_cast<size_t>(kWidth * kHeight * 3 / 2));
      // The width is passed as the stride too, which holds because the size checked above leaves
      // no room for row padding.
      numbers_.push_back(plat::FramePattern::Read(f.data, f.width, f.width, f.height));
      times_.push_back(f.captureTimeNs);
      changed_.notify_all();
    });
  }
  // The 30 seconds are real time, not virtual, so a missing frame ends in false rather than a
  // hang.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(30), [&] { return numbers_.size() >= count; });
  }

  // Declared first so that virtual time is in force before the queue and the camera are built, and
  // until both are gone.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::DispatchQueue> queue_ = plat::DispatchQueue::serialQueueWithLabel("camera-test");
  plat::SyntheticCaptureDevice camera_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int32_t> numbers_;
  std::vector<int64_t> times_;
};

TEST_F(SyntheticCameraTest, OneNumberedFrameEachInterval) {
  ASSERT_EQ(Start(), plat::kCameraOk);
  EXPECT_TRUE(camera_.isCapturing());
  for (int i = 0; i < 3; ++i) {
    plat::VirtualClock::advance(kInterval);
    // Waiting before the next advance matters: a frame carries the time at which it is delivered,
    // so a clock that had already moved on could spoil the spacing checked below.
    ASSERT_TRUE(WaitFor(static_cast<size_t>(i + 1)));
  }
  ASSERT_EQ(camera_.stopCapture(), plat::kCameraOk);
  plat::VirtualClock::advance(10 * kInterval);
  std::lock_guard<std::mutex> g(lock_);
  EXPECT_EQ(numbers_, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(times_[2] - times_[1], kInterval);
  EXPECT_FALSE(camera_.isCapturing());
}

// The frames keep to their grid of deadlines: a clock that arrives late
// delivers the overdue frame at once, and the next one is still due at its
// own time, not an interval after the late one.
TEST_F(SyntheticCameraTest, FramesKeepToTheirDeadlinesWhenTheClockArrivesLate) {
  const int64_t start = plat::Clock::monotonicNanos();
  ASSERT_EQ(Start(), plat::kCameraOk);
  auto delivered = [this] {
    // An empty block on the serial queue returns once the work queued ahead of it has run. The
    // count is then settled, which also lets the test show that no frame came.
    queue_->syncForTesting([] {});
    std::lock_guard<std::mutex> g(lock_);
    return numbers_.size();
  };
  plat::VirtualClock::advance(kInterval - 1);
  EXPECT_EQ(0u, delivered());
  plat::VirtualClock::advance(1);
  EXPECT_EQ(1u, delivered()) << "frame 0 at one interval";
  const int64_t late = kInterval / 2;
  // The clock goes from 1 to 2.5 intervals, past frame 1's deadline at 2.
  plat::VirtualClock::advance(kInterval + late);
  EXPECT_EQ(2u, delivered()) << "frame 1, half an interval late";
  // This stops 1 ns short of three intervals. Subtracting the same late value cancels any rounding
  // from the halving, so the next step lands exactly on the deadline.
  plat::VirtualClock::advance(kInterval - late - 1);
  EXPECT_EQ(2u, delivered());
  plat::VirtualClock::advance(1);
  EXPECT_EQ(3u, delivered()) << "frame 2 at three intervals, on the grid";
  ASSERT_EQ(camera_.stopCapture(), plat::kCameraOk);
  std::lock_guard<std::mutex> g(lock_);
  EXPECT_EQ(numbers_, (std::vector<int32_t>{0, 1, 2}));
  // Frame 1 is stamped with its late arrival, not its deadline, while frame 2 is back on the grid.
  EXPECT_EQ(times_, (std::vector<int64_t>{start + kInterval, start + 2 * kInterval + late, start + 3 * kInterval}));
}

TEST_F(SyntheticCameraTest, RefusedStarts) {
  auto noop = [](const plat::CameraFrame&) {};
  EXPECT_EQ(camera_.startCapture(0, kHeight, queue_, noop), plat::kCameraErrorInvalid);
  EXPECT_EQ(camera_.startCapture(kWidth, kHeight, nullptr, noop), plat::kCameraErrorInvalid);
  // This start succeeds after two refusals, so a refused start must not leave the camera marked as
  // busy.
  ASSERT_EQ(Start(), plat::kCameraOk);
  EXPECT_EQ(camera_.startCapture(kWidth, kHeight, queue_, noop), plat::kCameraErrorBusy);
  EXPECT_EQ(camera_.stopCapture(), plat::kCameraOk);
}

TEST(FramePatternTest, NumbersAndBlackReadBack) {
  // Only a luma plane is needed. The numbers include 0x8001, which sets just the two outer bits of
  // 16, and 0xFFFE, which clears just the lowest.
  std::vector<uint8_t> y(64 * 48);
  for (uint32_t n : {0u, 1u, 0x8001u, 0xFFFEu, 12345u}) {
    plat::FramePattern::Draw(n, y.data(), 64, 64, 48);
    EXPECT_EQ(plat::FramePattern::Read(y.data(), 64, 64, 48), static_cast<int32_t>(n));
  }
  std::fill(y.begin(), y.end(), plat::FramePattern::kBlackLuma);
  EXPECT_EQ(plat::FramePattern::Read(y.data(), 64, 64, 48), plat::FramePattern::kBlackFrame);
}

}  // namespace
