// Where a call's camera comes from: whether the machine has a camera at a
// position, and a device for it. The machine's own source runs the first
// Video4Linux2 capture node at the call's rate, or the synthetic camera
// where there is none; a Linux machine has no back camera.
//
// Any thread; the functions are called on the signalling thread.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Camera/CaptureDevice.h"

struct KRMTavlosCameraSource {
  std::function<bool(plat::CameraPosition)> hasCamera;
  // Null when there is no camera at the position.
  std::function<std::unique_ptr<plat::CaptureDevice>(plat::CameraPosition)> makeDevice;

  // The machine's cameras at `maxFramesPerSecond`; with `syntheticOnly`
  // the synthetic camera even where a capture node exists.
  static KRMTavlosCameraSource machine(int maxFramesPerSecond, bool syntheticOnly = false);
};
