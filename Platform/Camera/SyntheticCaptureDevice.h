// A camera without hardware, the one tests and the main job use on a
// machine with no camera: it delivers NV12 pictures of the frame pattern
// (its frame number drawn as blocks, a bar that moves) at a set rate on
// plat::Clock time, so that a virtual clock drives it in tests. Frame n is
// due at the start plus n + 1 intervals, however late the ones before it
// were delivered.
//
// Threads: start and stop from the owner's thread; frames on the capture
// queue given to startCapture, never after stopCapture returned. Stopping
// from inside the frame callback is refused (kCameraErrorBusy).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Camera/CaptureDevice.h"

namespace plat {

class SyntheticCaptureDevice : public CaptureDevice {
 public:
  static constexpr int64_t kDefaultIntervalNanos = 33333333;  // 30 frames a second

  explicit SyntheticCaptureDevice(CameraPosition position = CameraPosition::Front,
                                  int64_t intervalNanos = kDefaultIntervalNanos);
  ~SyntheticCaptureDevice() override;

  std::string name() const override { return "synthetic"; }
  CameraPosition position() const override { return position_; }
  int startCapture(int width, int height, std::shared_ptr<DispatchQueue> captureQueue,
                   FrameCallback callback) override;
  int stopCapture() override;
  bool isCapturing() const override { return capturing_.load(); }

  // Frames delivered since the device was made (the next frame's number).
  uint32_t framesDelivered() const { return next_number_.load(); }

 private:
  struct Run;
  void ScheduleNext(std::shared_ptr<Run> run, int64_t due);

  CameraPosition position_;
  int64_t interval_;
  std::atomic<bool> capturing_{false};
  std::atomic<uint32_t> next_number_{0};
  std::shared_ptr<Run> run_;  // the current capture, owner's thread
};

}  // namespace plat
