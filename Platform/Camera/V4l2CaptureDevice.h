// A camera of a Linux machine through Video4Linux2: the capture nodes under
// /dev are found by asking each video node what it can do, and one is run
// with memory-mapped buffers in NV12 (or YUYV when it has no NV12) at most
// at the capturer's frame rate. Frames carry their planes with the pitches
// the driver gave and no rotation.
//
// Threads: the owner calls start, stop and the accessors from one thread
// (never from the capture queue, since stopping waits for a frame being
// delivered there). A thread of its own ("V4l2Capture") waits for the
// device; each frame is delivered on the capture queue, never after
// stopCapture() returned. The counters may be read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Camera/CameraFramePacer.h"
#include "Platform/Camera/CaptureDevice.h"
#include "Platform/Camera/V4l2Driver.h"

namespace plat {

struct V4l2DeviceInfo {
  std::string path;     // "/dev/video0"
  std::string card;     // the driver's name for the camera
  std::string busInfo;  // where it is plugged in
  std::vector<CameraPixelFormat> formats;  // those of ours it offers, NV12 first
};

class V4l2CaptureDevice : public CaptureDevice {
 public:
  // The video nodes of `directory` ("videoN") that capture in a format we
  // read and can stream; none on a machine without a camera.
  static std::vector<V4l2DeviceInfo> enumerate(const std::string& directory = "/dev",
                                               const std::shared_ptr<V4l2Driver>& driver = V4l2Driver::system());

  // A null driver is the system's.
  explicit V4l2CaptureDevice(V4l2DeviceInfo info, int maxFramesPerSecond = kCameraMaxFramesPerSecond,
                             std::shared_ptr<V4l2Driver> driver = nullptr);
  ~V4l2CaptureDevice() override;
  V4l2CaptureDevice(const V4l2CaptureDevice&) = delete;
  V4l2CaptureDevice& operator=(const V4l2CaptureDevice&) = delete;

  std::string name() const override;
  // A desktop camera faces its user.
  CameraPosition position() const override { return CameraPosition::Front; }

  // Opens the device: kCameraErrorNoDevice when the node is missing or is no
  // capture device, kCameraErrorIO when it cannot be set up.
  int startCapture(int width, int height, std::shared_ptr<DispatchQueue> captureQueue,
                   FrameCallback callback) override;
  int stopCapture() override;
  bool isCapturing() const override { return stream_ != nullptr; }

  uint64_t framesDelivered() const { return framesDelivered_.load(); }
  // Frames left out: too soon after the last one, or too short for their format.
  uint64_t framesDropped() const { return framesDropped_.load(); }

 private:
  struct Stream;

  void captureLoop(std::shared_ptr<Stream> stream);
  // False when the owner stops (or the wait fails) first.
  static bool waitForRequeue(Stream& stream);

  const V4l2DeviceInfo info_;
  const int maxFramesPerSecond_;
  const std::shared_ptr<V4l2Driver> driver_;
  std::shared_ptr<Stream> stream_;
  std::thread thread_;
  std::atomic<uint64_t> framesDelivered_{0};
  std::atomic<uint64_t> framesDropped_{0};
};

}  // namespace plat
