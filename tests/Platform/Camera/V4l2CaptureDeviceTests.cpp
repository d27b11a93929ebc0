/*
 * Exercises the Video4Linux2 camera against the real file system and whatever devices the machine
 * has. Temporary folders with lookalike entries show what enumeration leaves out, and hand-made
 * device infos aim starts at paths that are not cameras. The last test streams from a real camera
 * if there is one, and is skipped otherwise.
 */
#include "Platform/Camera/V4l2CaptureDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Platform/Dispatch/Queue.h"
#include "tests/Support/Latch.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

void noFrame(const CameraFrame&) {}

// Builds an info without going through enumerate, so a test can start a path that enumeration
// would never list. Only the path is filled in.
V4l2DeviceInfo infoAt(const std::string& path) {
  V4l2DeviceInfo info;
  info.path = path;
  return info;
}

TEST(V4l2CaptureDevice, EnumerationSkipsWhatIsNoCamera) {
  rellix::test::TemporaryFolder folder("v4l2");
  EXPECT_TRUE(V4l2CaptureDevice::enumerate(folder.path()).empty());
  for (const char* name : {"video0", "video12", "videoX", "video", "media0"}) std::ofstream(folder.path() + "/" + name) << "x";
  std::filesystem::create_directory(folder.path() + "/video3");
  // The link has a fitting name and leads to a character device, so neither the name nor the file
  // type is enough to rule it out.
  std::filesystem::create_symlink("/dev/null", folder.path() + "/video4");
  EXPECT_TRUE(V4l2CaptureDevice::enumerate(folder.path()).empty());
  EXPECT_TRUE(V4l2CaptureDevice::enumerate(folder.path() + "/missing").empty());
}

TEST(V4l2CaptureDevice, WhatTheMachineHasIsCaptureNodes) {
  // On a machine with no camera the loop has nothing to visit and the test passes.
  for (const V4l2DeviceInfo& info : V4l2CaptureDevice::enumerate()) {
    SCOPED_TRACE(info.path);
    EXPECT_EQ(info.path.rfind("/dev/video", 0), 0u);
    ASSERT_FALSE(info.formats.empty());
  }
}

TEST(V4l2CaptureDevice, StartingWhatIsNoCameraFailsCleanly) {
  rellix::test::TemporaryFolder folder("v4l2");
  std::ofstream(folder.path() + "/video0") << "not a device";
  struct Case {
    const char* what;
    std::string path;
    int expected;
  } cases[] = {
      {"a missing node", folder.path() + "/video7", kCameraErrorNoDevice},
      {"a node under a file", folder.path() + "/video0/video1", kCameraErrorNoDevice},
      {"a plain file", folder.path() + "/video0", kCameraErrorNoDevice},
      {"a character device that is no camera", "/dev/null", kCameraErrorNoDevice},
  };
  auto queue = DispatchQueue::serialQueueWithLabel("captureQueue");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V4l2CaptureDevice device(infoAt(c.path));
    EXPECT_EQ(device.startCapture(640, 480, queue, noFrame), c.expected);
    EXPECT_FALSE(device.isCapturing());
    EXPECT_EQ(device.stopCapture(), kCameraOk);
    // With no name in the info, the device goes by its path.
    EXPECT_EQ(device.name(), c.path);
    EXPECT_EQ(device.position(), CameraPosition::Front);
  }
}

TEST(V4l2CaptureDevice, BadArgumentsAreRefusedBeforeTheDeviceIsTouched) {
  auto queue = DispatchQueue::serialQueueWithLabel("captureQueue");
  // The path does not exist, so a start that got as far as opening it would give
  // kCameraErrorNoDevice, as in the test above. Getting kCameraErrorInvalid shows that the
  // arguments are checked first.
  V4l2CaptureDevice device(infoAt("/dev/video-that-is-not-there"));
  EXPECT_EQ(device.startCapture(0, 480, queue, noFrame), kCameraErrorInvalid);
  EXPECT_EQ(device.startCapture(640, -1, queue, noFrame), kCameraErrorInvalid);
  EXPECT_EQ(device.startCapture(640, 480, nullptr, noFrame), kCameraErrorInvalid);
  EXPECT_EQ(device.startCapture(640, 480, queue, nullptr), kCameraErrorInvalid);
  EXPECT_FALSE(device.isCapturing());
}

// Runs only where the machine has a camera.
TEST(V4l2CaptureDevice, ARealCameraDeliversPlanesOnTheQueueUntilStopped) {
  auto devices = V4l2CaptureDevice::enumerate();
  if (devices.empty()) GTEST_SKIP() << "no camera on this machine";
  auto queue = DispatchQueue::serialQueueWithLabel("captureQueue");
  V4l2CaptureDevice device(devices.front());
  rellix::test::Latch threeFrames;
  std::atomic<int> count{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> lateFrame{false};
  std::atomic<bool> offQueue{false};
  // The callback holds references to the locals above and runs on the queue, so the flags are
  // atomic, and capture must be stopped and the queue drained before the test returns.
  ASSERT_EQ(device.startCapture(640, 480, queue, [&](const CameraFrame& frame) {
    if (stopped.load()) lateFrame = true;
    if (!queue->isCurrent()) offQueue = true;
    EXPECT_EQ(frame.rotationDegrees, 0);
    EXPECT_GT(frame.planeCount, 0);
    EXPECT_GE(frame.planes[0].stride, frame.width);
    // Testing for exactly 3 sets the latch once, however many frames follow.
    if (++count == 3) threeFrames.set();
  }), kCameraOk);
  EXPECT_EQ(device.startCapture(640, 480, queue, noFrame), kCameraErrorBusy);
  EXPECT_TRUE(threeFrames.wait());
  EXPECT_EQ(device.stopCapture(), kCameraOk);
  stopped = true;
  // Flushes the queue after stopped is set, so a frame block still waiting there would run now and
  // raise lateFrame before it is read.
  dispatchSyncForTesting(queue, [] {});
  EXPECT_FALSE(lateFrame.load());
  EXPECT_FALSE(offQueue.load());
  EXPECT_FALSE(device.isCapturing());
}

}  // namespace
}  // namespace plat
