// One camera of the machine as the call's camera capturer drives it: it
// starts at a requested size and delivers each image as bi-planar 4:2:0
// (NV12) or packed 4:2:2 (YUYV) planes with their pitches, and the rotation
// the device's orientation gives (none where a device has no orientation).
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

// How a frame's bytes are laid out: bi-planar 4:2:0 (a luma plane, then an
// interleaved Cb/Cr plane at half height) or packed 4:2:2 (Y0 Cb Y1 Cr).
enum class CameraPixelFormat : int32_t {
  Nv12 = 1,
  Yuyv = 2,
};

// One plane of a frame: its first byte and the distance between the starts
// of two rows, which may exceed the row's bytes when a device pads them.
struct CameraPlane {
  const uint8_t* data = nullptr;
  int stride = 0;
};

struct CameraFrame {
  const uint8_t* data = nullptr;  // the whole buffer; valid during the callback only
  size_t size = 0;
  int width = 0;
  int height = 0;
  int rotationDegrees = 0;  // 0, 90, 180 or 270
  int64_t captureTimeNs = 0;
  // Read the pixels through the planes, never as one width x height block:
  // rows can be padded and the chroma plane need not follow the luma rows.
  CameraPixelFormat format = CameraPixelFormat::Nv12;
  CameraPlane planes[2];  // NV12: luma, chroma; YUYV: the packed plane only
  int planeCount = 0;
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
