// A camera in front of another that notes, for each picture it passes on,
// the frame number the picture shows and the capture time the device
// stamped on it (DemoCaptureTimes). Everything else is the inner camera's.
//
// Threads: as the inner camera's; the note is taken on its capture queue.
#pragma once

#include <memory>
#include <string>

#include "Platform/Camera/CaptureDevice.h"
#include "RellixApp/Source/Demo/DemoCaptureTimes.h"

class DemoStampedCamera : public plat::CaptureDevice {
 public:
  DemoStampedCamera(std::unique_ptr<plat::CaptureDevice> inner, std::shared_ptr<DemoCaptureTimes> times)
      : inner_(std::move(inner)), times_(std::move(times)) {}

  std::string name() const override { return inner_->name(); }
  plat::CameraPosition position() const override { return inner_->position(); }
  int startCapture(int width, int height, std::shared_ptr<plat::DispatchQueue> captureQueue,
                   FrameCallback callback) override;
  int stopCapture() override { return inner_->stopCapture(); }
  bool isCapturing() const override { return inner_->isCapturing(); }

 private:
  std::unique_ptr<plat::CaptureDevice> inner_;
  std::shared_ptr<DemoCaptureTimes> times_;
};
