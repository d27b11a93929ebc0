#include "RellixApp/Source/Demo/DemoStampedCamera.h"

#include "Platform/Camera/FramePattern.h"

int DemoStampedCamera::startCapture(int width, int height, std::shared_ptr<plat::DispatchQueue> captureQueue,
                                    FrameCallback callback) {
  std::shared_ptr<DemoCaptureTimes> times = times_;
  return inner_->startCapture(
      width, height, std::move(captureQueue), [times, callback = std::move(callback)](const plat::CameraFrame& frame) {
        // NV12's luma is the first plane; a YUYV picture carries no number
        // this reader can take.
        if (frame.format == plat::CameraPixelFormat::Nv12 && frame.planeCount > 0 && frame.planes[0].data) {
          times->record(plat::FramePattern::Read(frame.planes[0].data, frame.planes[0].stride, frame.width,
                                                 frame.height),
                        frame.captureTimeNs);
        }
        callback(frame);
      });
}
