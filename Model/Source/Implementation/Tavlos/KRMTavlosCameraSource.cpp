/*
 * Builds a camera source from two closures that answer for the front position only. The frame rate
 * and the synthetic choice are captured when the source is made, while capture nodes are
 * enumerated anew for each device request.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosCameraSource.h"

#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "Platform/Camera/V4l2CaptureDevice.h"

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

KRMTavlosCameraSource KRMTavlosCameraSource::machine(int maxFramesPerSecond, bool syntheticOnly) {
  KRMTavlosCameraSource source;
  source.hasCamera = [](plat::CameraPosition position) { return position == plat::CameraPosition::Front; };
  source.makeDevice = [maxFramesPerSecond,
                       syntheticOnly](plat::CameraPosition position) -> std::unique_ptr<plat::CaptureDevice> {
    // Refusing a rate of zero or less also protects the division below.
    if (position != plat::CameraPosition::Front || maxFramesPerSecond <= 0) return nullptr;
    if (!syntheticOnly) {
      std::vector<plat::V4l2DeviceInfo> nodes = plat::V4l2CaptureDevice::enumerate();
      if (!nodes.empty()) return std::make_unique<plat::V4l2CaptureDevice>(nodes.front(), maxFramesPerSecond);
    }
    // The interval is in whole nanoseconds, rounded down: 30 frames a second gives 33333333.
    return std::make_unique<plat::SyntheticCaptureDevice>(plat::CameraPosition::Front,
                                                          kNanosPerSecond / maxFramesPerSecond);
  };
  return source;
}
