// The capture device against a stand-in driver: what a camera on a machine
// without one would otherwise leave untested.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Camera/V4l2CaptureDevice.h"
#include "Platform/Dispatch/Queue.h"
#include "tests/Platform/Camera/FakeV4l2Driver.h"
#include "tests/Support/Latch.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

// Frame times are in nanoseconds, so 100 * kMs is a tenth of a second. At that spacing these tests
// expect the device to pass every frame on.
constexpr int64_t kMs = 1'000'000;

// What one callback saw. The samples are copied out during the call, while the buffer still
// belongs to the frame; the plane pointers inside `frame` are later compared but never read
// through.
struct Seen {
  uint8_t luma = 0;
  uint8_t chroma = 0;
  uint8_t pastRow = 0;  // the first byte after a luma row: padding
  CameraFrame frame;
  bool onQueue = false;
};

class V4l2CaptureLoop : public ::testing::Test {
 protected:
  std::shared_ptr<test::FakeV4l2Driver> driver_ = std::make_shared<test::FakeV4l2Driver>();
  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::serialQueueWithLabel("captureQueue");
  // Guards seen_, which the queue fills and the test thread reads.
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::atomic<size_t> count_{0};
  rellix::test::Latch enough_;
  size_t wanted_ = 0;

  V4l2DeviceInfo info() {
    V4l2DeviceInfo info;
    info.path = driver_->path;
    return info;
  }

  // Notes every frame; the latch opens at the `wanted`th.
  CaptureDevice::FrameCallback recorder(size_t wanted) {
    // Written on the test thread and read on the queue, so it has to be set before frames flow. A
    // test that calls recorder() twice must pass the same number, or it moves the latch of the
    // capture already running.
    wanted_ = wanted;
    return [this](const CameraFrame& frame) {
      Seen s;
      s.frame = frame;
      s.luma = frame.planes[0].data[0];
      // The pitch less the padding is the length of the row itself: for NV12 at 320 wide this
      // reads index 320, the first byte that is no longer picture.
      s.pastRow = frame.planes[0].data[driver_->bytesPerLine() - driver_->padding];
      if (frame.planeCount > 1) s.chroma = frame.planes[1].data[0];
      s.onQueue = queue_->isCurrent();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(s);
      }
      // Counted after the push, so once the latch opens all the wanted frames are in seen_. The
      // equality opens it once, at the wanted frame and not again for later ones.
      if (++count_ == wanted_) enough_.set();
    };
  }
};

TEST_F(V4l2CaptureLoop, Nv12FramesComeOnTheQueueWithBothPlanesAndTheirPitch) {
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  ASSERT_EQ(device.startCapture(640, 480, queue_, recorder(3)), kCameraOk);
  // A second start is refused and must leave the running capture as it was: the three frames below
  // still arrive.
  EXPECT_EQ(device.startCapture(640, 480, queue_, recorder(3)), kCameraErrorBusy);
  for (uint8_t n = 1; n <= 3; ++n) ASSERT_TRUE(driver_->produce(n, n * 100 * kMs));
  // Waiting comes before stopping, because a frame still queued when the device stops is not
  // delivered.
  ASSERT_TRUE(enough_.wait());
  ASSERT_EQ(device.stopCapture(), kCameraOk);
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(seen_.size(), 3u);
  // 640x480 was asked for but the driver settles on 320x240, so the pitch is built from 320.
  const int pitch = 320 + driver_->padding;
  for (size_t i = 0; i < seen_.size(); ++i) {
    SCOPED_TRACE(i);
    const Seen& s = seen_[i];
    EXPECT_TRUE(s.onQueue);
    EXPECT_EQ(s.frame.format, CameraPixelFormat::Nv12);
    EXPECT_EQ(s.frame.width, 320) << "the size the driver gave";
    EXPECT_EQ(s.frame.height, 240);
    EXPECT_EQ(s.frame.rotationDegrees, 0);
    EXPECT_EQ(s.frame.captureTimeNs, static_cast<int64_t>(i + 1) * 100 * kMs);
    ASSERT_EQ(s.frame.planeCount, 2);
    EXPECT_EQ(s.frame.planes[0].stride, pitch);
    EXPECT_EQ(s.frame.planes[1].stride, pitch);
    // Chroma starts after 240 whole rows of luma, padding included; 320 * 240 would point into the
    // luma.
    EXPECT_EQ(s.frame.planes[1].data - s.frame.planes[0].data, pitch * 240);
    EXPECT_EQ(s.luma, i + 1);
    // The driver's chroma runs against its luma: frame 1 carries 1 and 254, frame 3 carries 3 and
    // 252. Mixed-up planes or frames therefore show.
    EXPECT_EQ(s.chroma, 255 - (i + 1));
    EXPECT_EQ(s.pastRow, test::FakeV4l2Driver::kPadding);
  }
}

TEST_F(V4l2CaptureLoop, ADeviceWithoutNv12GivesYuyv) {
  driver_->formats = {V4L2_PIX_FMT_YUYV};
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  ASSERT_EQ(device.startCapture(320, 240, queue_, recorder(1)), kCameraOk);
  ASSERT_TRUE(driver_->produce(7, 0));
  ASSERT_TRUE(enough_.wait());
  device.stopCapture();
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].frame.format, CameraPixelFormat::Yuyv);
  EXPECT_EQ(seen_[0].frame.planeCount, 1);
  // YUYV packs two bytes a pixel into its one plane: 640 bytes of picture, then the padding.
  EXPECT_EQ(seen_[0].frame.planes[0].stride, 2 * 320 + driver_->padding);
  EXPECT_EQ(seen_[0].luma, 7);
}

// Frame 1 is stamped 33,333,333 ns and frame 3 exactly 100,000,000 ns, so every third frame falls
// on a tenth of a second and the two between come too early.
TEST_F(V4l2CaptureLoop, AFasterCameraIsHeldAtTheRate) {
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  ASSERT_EQ(device.startCapture(320, 240, queue_, recorder(4)), kCameraOk);
  // Thirty a second for a third of a second and one more: frames 0, 3, 6, 9 go on.
  for (uint8_t n = 0; n <= 9; ++n) ASSERT_TRUE(driver_->produce(n, n * 100 * kMs / 3));
  ASSERT_TRUE(enough_.wait());
  device.stopCapture();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> numbers;
  for (const Seen& s : seen_) numbers.push_back(s.luma);
  EXPECT_EQ(numbers, (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(device.framesDelivered(), 4u);
  // Ten frames produced, four delivered: the other six must be counted, not lost silently.
  EXPECT_EQ(device.framesDropped(), 6u);
}

// With every buffer out on a slow capture queue the driver reports an error
// when polled; capture goes on once the queue gives buffers back.
TEST_F(V4l2CaptureLoop, CaptureLivesThroughASlowQueueHoldingEveryBuffer) {
  rellix::test::Latch release;
  // Blocks the serial queue before capture starts, so each frame delivered to it waits there and
  // keeps its buffer.
  queue_->async([&] { release.wait(); });
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  ASSERT_EQ(device.startCapture(320, 240, queue_, recorder(5)), kCameraOk);
  for (uint8_t n = 1; n <= 4; ++n) ASSERT_TRUE(driver_->produce(n, n * 100 * kMs));
  // Releasing earlier could hand a buffer back before the driver ever ran dry, and the polling
  // error would go untested.
  ASSERT_TRUE(driver_->waitStarved());
  release.set();
  ASSERT_TRUE(driver_->produce(5, 500 * kMs)) << "no buffer came back";
  EXPECT_TRUE(enough_.wait()) << "the fifth frame never came";
  device.stopCapture();
}

TEST_F(V4l2CaptureLoop, NoFrameAfterStopAndEverythingUndone) {
  rellix::test::Latch release;
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  ASSERT_EQ(device.startCapture(320, 240, queue_, recorder(1)), kCameraOk);
  ASSERT_TRUE(driver_->produce(1, 0));
  ASSERT_TRUE(enough_.wait());
  // A frame still on its way when the owner stops is not delivered.
  queue_->async([&] { release.wait(); });
  ASSERT_TRUE(driver_->produce(2, 100 * kMs));
  // Makes sure the device has taken frame 2 from the driver. Otherwise the stop might come before
  // the frame was on its way, and the test would prove nothing.
  ASSERT_TRUE(driver_->waitDequeued(2));
  // The queue is still blocked here, so the stop has to return without waiting for it.
  ASSERT_EQ(device.stopCapture(), kCameraOk);
  EXPECT_FALSE(device.isCapturing());
  EXPECT_FALSE(driver_->streaming());
  release.set();
  // The queue is serial, so when this empty block has run, whatever was queued before it has run
  // too, and the count below is final.
  dispatchSyncForTesting(queue_, [] {});
  EXPECT_EQ(count_.load(), 1u);
  // Without a mapping made in the first place, the next check would hold for nothing.
  EXPECT_GT(driver_->mapped(), 0);
  EXPECT_TRUE(driver_->allUndone()) << "buffers unmapped and the node closed";
  EXPECT_EQ(device.stopCapture(), kCameraOk) << "stopping twice is harmless";
}

// The start fails partway, after the device has begun with the driver, so the failing path itself
// has to undo what was done.
TEST_F(V4l2CaptureLoop, ADriverThatGivesNoBuffersFailsAndLeavesNothingOpen) {
  driver_->refuseBuffers = true;
  V4l2CaptureDevice device(info(), kCameraMaxFramesPerSecond, driver_);
  EXPECT_EQ(device.startCapture(320, 240, queue_, recorder(1)), kCameraErrorIO);
  EXPECT_FALSE(device.isCapturing());
  EXPECT_TRUE(driver_->allUndone());
}

TEST_F(V4l2CaptureLoop, EnumerationListsTheNodeWithItsFormatsNv12First) {
  rellix::test::TemporaryFolder folder("v4l2");
  std::ofstream(folder.path() + "/video0") << "node";
  std::ofstream(folder.path() + "/video1") << "node";
  // Both files exist, but the driver answers only for video1; video0 must be left out of the list.
  driver_->path = folder.path() + "/video1";
  auto found = V4l2CaptureDevice::enumerate(folder.path(), driver_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, driver_->path);
  EXPECT_EQ(found[0].card, "Fake camera");
  EXPECT_EQ(found[0].formats, (std::vector<CameraPixelFormat>{CameraPixelFormat::Nv12, CameraPixelFormat::Yuyv}));
  EXPECT_EQ(V4l2CaptureDevice(found[0]).name(), "Fake camera");
}

}  // namespace
}  // namespace plat
