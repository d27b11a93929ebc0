// The camera's own stamps by frame number: the stamped camera reads each
// picture's number as it passes and keeps the device's capture stamp, the
// first of a number counting, and the camera clock they imply.
#include "RellixApp/Source/Demo/DemoCaptureTimes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "RellixApp/Source/Demo/DemoStampedCamera.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A camera whose frames the test hands over, each with its number drawn
// and the stamp the test gives.
class HandCamera : public plat::CaptureDevice {
 public:
  std::string name() const override { return "hand"; }
  plat::CameraPosition position() const override { return plat::CameraPosition::Front; }
  int startCapture(int, int, std::shared_ptr<plat::DispatchQueue>, FrameCallback callback) override {
    callback_ = std::move(callback);
    return plat::kCameraOk;
  }
  int stopCapture() override {
    callback_ = nullptr;
    return plat::kCameraOk;
  }
  bool isCapturing() const override { return callback_ != nullptr; }

  void deliver(uint32_t number, int64_t stamp, plat::CameraPixelFormat format = plat::CameraPixelFormat::Nv12) {
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 3 / 2, plat::FramePattern::kChroma);
    plat::FramePattern::Draw(number, buffer.data(), kWidth, kWidth, kHeight);
    plat::CameraFrame frame;
    frame.data = buffer.data();
    frame.size = buffer.size();
    frame.width = kWidth;
    frame.height = kHeight;
    frame.captureTimeNs = stamp;
    frame.format = format;
    frame.planes[0] = {buffer.data(), kWidth};
    frame.planes[1] = {buffer.data() + kWidth * kHeight, kWidth};
    frame.planeCount = 2;
    callback_(frame);
  }

 private:
  FrameCallback callback_;
};

TEST(DemoStampedCamera, KeepsTheDevicesStampByTheNumberEachPictureShows) {
  auto times = std::make_shared<DemoCaptureTimes>();
  auto inner = std::make_unique<HandCamera>();
  HandCamera* hand = inner.get();
  DemoStampedCamera camera(std::move(inner), times);
  std::vector<int64_t> passedOn;
  ASSERT_EQ(camera.startCapture(kWidth, kHeight, nullptr,
                                [&](const plat::CameraFrame& frame) { passedOn.push_back(frame.captureTimeNs); }),
            plat::kCameraOk);
  EXPECT_TRUE(camera.isCapturing());
  hand->deliver(0, 1000 * kMs);
  hand->deliver(1, 1103 * kMs);
  hand->deliver(3, 1297 * kMs);
  hand->deliver(1, 1400 * kMs);  // a number again keeps its first stamp
  // A packed picture carries no number this reader takes: passed on only.
  hand->deliver(4, 1500 * kMs, plat::CameraPixelFormat::Yuyv);
  EXPECT_EQ(passedOn.size(), 5u);
  EXPECT_EQ(times->times(), (std::vector<int64_t>{1000 * kMs, 1103 * kMs, 0, 1297 * kMs}));
  EXPECT_EQ(camera.stopCapture(), plat::kCameraOk);
  EXPECT_FALSE(camera.isCapturing());
}

TEST(DemoCaptureTimes, EpochIsTheEarliestStampLessItsIntervals) {
  DemoCaptureTimes times;
  EXPECT_FALSE(times.epochNanos(100 * kMs).has_value());
  times.record(3, 1310 * kMs);
  times.record(1, 1105 * kMs);
  times.record(-1, 5 * kMs);  // no number
  times.record(70000, 5 * kMs);  // past the pattern's 16 bits
  times.record(5, 0);  // no stamp: nothing kept for it
  ASSERT_TRUE(times.epochNanos(100 * kMs).has_value());
  EXPECT_EQ(*times.epochNanos(100 * kMs), 1005 * kMs);
  EXPECT_EQ(times.times(), (std::vector<int64_t>{0, 1105 * kMs, 0, 1310 * kMs}));
}

}  // namespace
