// One camera of the machine as the call's camera capturer drives it: it
// starts at a requested size and delivers each image as bi-planar 4:2:0
// (NV12) bytes with the rotation the device's orientation gives.
//
// Threads: the owner starts and stops it from one thread; frames are
// delivered on the capture queue the owner passes to start, never after
// stopCapture() returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

class DispatchQueue;

enum class CameraPosition : int32_t {
  Back = 1,
  Front = 2,
};

// Result codes of the camera layer: 0 or one of these (negative, errno-like).
enum CameraResult : int {
  kCameraOk = 0,
  kCameraErrorInvalid = -22,   // bad size or no queue
  kCameraErrorBusy = -16,      // already capturing
  kCameraErrorNoDevice = -19,  // no camera at that position
  kCameraErrorIO = -5,         // the device failed while opening or running
};

struct CameraFrame {
  const uint8_t* data = nullptr;  // valid during the callback only
  size_t size = 0;
  int width = 0;
  int height = 0;
  int rotationDegrees = 0;  // 0, 90, 180 or 270
  int64_t captureTimeNs = 0;
};

class CaptureDevice {
 public:
  using FrameCallback = std::function<void(const CameraFrame& frame)>;

  virtual ~CaptureDevice() = default;

  virtual std::string name() const = 0;
  virtual CameraPosition position() const = 0;

  virtual int startCapture(int width, int height, std::shared_ptr<DispatchQueue> captureQueue,
                           FrameCallback callback) = 0;
  virtual int stopCapture() = 0;
  virtual bool isCapturing() const = 0;
};

}  // namespace plat
