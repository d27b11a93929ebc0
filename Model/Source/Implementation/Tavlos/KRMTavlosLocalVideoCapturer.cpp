/*
 * Opens a camera, passes its images to the call with a rotation, and closes it again. Starting,
 * stopping and switching run on the owner's thread and manage captureSession_, while images arrive
 * on captureQueue_ and meet that thread's state through atomics. An image is checked against its
 * buffer, counted, and sent only while the call still exists. The weak references from camera to
 * capturer and from capturer to call keep either from being held alive by a running camera.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosLocalVideoCapturer.h"

#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Platform/Camera/CameraFrameBounds.h"
#include "Platform/Dispatch/Queue.h"

namespace {

// hardware_concurrency may return 0 when the count is unknown; that counts as a single core and so
// selects the low preset.
bool hasMultipleCores() { return std::thread::hardware_concurrency() > 1; }

// The rotations of the orientations, in degrees.
constexpr int32_t kRotationNone = 0;
constexpr int32_t kRotationQuarter = 90;
constexpr int32_t kRotationHalf = 180;
constexpr int32_t kRotationThreeQuarters = 270;

// The range test needs the four stored orientations to stay contiguous: 1 to 4 pass, while 0 and 5
// do not.
bool isStoredOrientation(int32_t orientation) {
  return orientation >= KRMTavlosDeviceOrientationPortrait && orientation <= KRMTavlosDeviceOrientationLandscapeRight;
}

}  // namespace

std::shared_ptr<KRMTavlosLocalVideoCapturer> KRMTavlosLocalVideoCapturer::initWithTavlo(
    std::weak_ptr<KRMTavlos> tavlo) {
  KRMTavlosCameraSource source = KRMTavlosGetMediaSettings().cameraSource;
  // Settings that bring no device factory fall back to the machine's own cameras, limited to
  // kMaxFrameRate.
  if (!source.makeDevice) source = KRMTavlosCameraSource::machine(kMaxFrameRate);
  return initWithTavlo_cameraSource(std::move(tavlo), std::move(source));
}

std::shared_ptr<KRMTavlosLocalVideoCapturer> KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource(
    std::weak_ptr<KRMTavlos> tavlo, KRMTavlosCameraSource source) {
  // The constructor is private, so make_shared cannot reach it. The object must be owned by a
  // shared_ptr, because openCamera takes weak_from_this.
  return std::shared_ptr<KRMTavlosLocalVideoCapturer>(
      new KRMTavlosLocalVideoCapturer(std::move(tavlo), std::move(source)));
}

// Preset, width and height follow the same core test and so agree: "medium" with 480 by 360, or
// "low" with 192 by 144.
KRMTavlosLocalVideoCapturer::KRMTavlosLocalVideoCapturer(std::weak_ptr<KRMTavlos> tavlo,
                                                         KRMTavlosCameraSource source)
    : tavlo_(std::move(tavlo)),
      source_(std::move(source)),
      captureSessionPreset_(hasMultipleCores() ? kPresetMedium : kPresetLow),
      captureWidth_(hasMultipleCores() ? kMediumWidth : kLowWidth),
      captureHeight_(hasMultipleCores() ? kMediumHeight : kLowHeight),
      orientationSource_([] { return KRMTavlosDeviceOrientationNone; }) {}

KRMTavlosLocalVideoCapturer::~KRMTavlosLocalVideoCapturer() {
  if (captureSession_) captureSession_->stopCapture();
}

void KRMTavlosLocalVideoCapturer::startCapturing() {
  RELLIX_CHECK_AFFINITY(ownerAffinity_);
  // An existing session blocks a second start, even one whose camera failed to open; stopCapturing
  // has to clear it before another attempt.
  if (captureSession_ || !source_.makeDevice) return;
  // The front camera is preferred. Without one, or when the source cannot tell, the back position
  // is tried.
  const bool front = source_.hasCamera && source_.hasCamera(plat::CameraPosition::Front);
  cameraPosition_ = front ? plat::CameraPosition::Front : plat::CameraPosition::Back;
  captureQueue_ = plat::DispatchQueue::serialQueueWithLabel(kCaptureQueueLabel);
  // No camera source: nothing runs.
  if (!openCamera(cameraPosition_.load())) captureQueue_.reset();
}

bool KRMTavlosLocalVideoCapturer::openCamera(plat::CameraPosition position) {
  std::unique_ptr<plat::CaptureDevice> device = source_.makeDevice ? source_.makeDevice(position) : nullptr;
  if (!device) return false;
  // The device belongs to this object and keeps the callback, so a strong reference here would
  // form a cycle and the capturer would never be destroyed.
  std::weak_ptr<KRMTavlosLocalVideoCapturer> weak = weak_from_this();
  const int result = device->startCapture(captureWidth_, captureHeight_, captureQueue_,
                                          [weak](const plat::CameraFrame& frame) {
                                            if (auto self = weak.lock()) {
                                              self->provideCapturedBuffer(frame);
                                              self->updateFrameRate();
                                            }
                                          });
  captureSession_ = std::move(device);
  // A camera that cannot be opened leaves a session without images, as the
  // platform's does; stopping it still tears it down.
  isCapturing_ = result == plat::kCameraOk;
  return true;
}

void KRMTavlosLocalVideoCapturer::stopCapturing() {
  RELLIX_CHECK_AFFINITY(ownerAffinity_);
  if (!captureSession_) return;
  // Returns once no image is being delivered; none comes after it.
  captureSession_->stopCapture();
  captureSession_.reset();
  // Released after the session, since the device delivers on this queue until its stopCapture has
  // returned.
  captureQueue_.reset();
  isCapturing_ = false;
}

void KRMTavlosLocalVideoCapturer::setIsUsingFrontCamera(bool front) {
  RELLIX_CHECK_AFFINITY(ownerAffinity_);
  // A wish for a front camera the machine lacks becomes the back one. With the back camera
  // running, asking for the front then gives false on both sides of the next test, and the running
  // camera is not restarted.
  const bool wanted = front && source_.hasCamera && source_.hasCamera(plat::CameraPosition::Front);
  if (wanted == isUsingFrontCamera()) return;
  const plat::CameraPosition position = wanted ? plat::CameraPosition::Front : plat::CameraPosition::Back;
  cameraPosition_ = position;
  if (!captureSession_) return;
  // One change: the old camera stops before the new one starts on the same
  // queue, so the call never gets two cameras' images at once.
  captureSession_->stopCapture();
  captureSession_.reset();
  // With no camera at the new position captureSession_ stays null, so a later startCapturing is
  // not blocked.
  if (!openCamera(position)) isCapturing_ = false;
}

int32_t KRMTavlosLocalVideoCapturer::deviceOrientation() {
  const int32_t current = orientationSource_ ? orientationSource_() : KRMTavlosDeviceOrientationNone;
  // Stored only when it is one of the four: after 3, a report of 0 still returns 3. Before any
  // known orientation the result is 0. This runs during image delivery, so the source must be
  // callable from the capture queue.
  if (isStoredOrientation(current)) deviceOrientation_ = current;
  return deviceOrientation_.load();
}

// Portrait turns do not depend on the camera, but the two landscape ones swap, because the front
// camera looks the opposite way. Landscape left gives 180 degrees for the front camera and 0 for
// the back.
int32_t KRMTavlosLocalVideoCapturer::outputRotationForDeviceOrientation() {
  const bool front = isUsingFrontCamera();
  switch (deviceOrientation()) {
    case KRMTavlosDeviceOrientationPortrait:
      return kRotationQuarter;
    case KRMTavlosDeviceOrientationPortraitUpsideDown:
      return kRotationThreeQuarters;
    case KRMTavlosDeviceOrientationLandscapeLeft:
      return front ? kRotationHalf : kRotationNone;
    case KRMTavlosDeviceOrientationLandscapeRight:
      return front ? kRotationNone : kRotationHalf;
    default:
      // No orientation known: a desktop camera's picture is upright as it
      // comes (a phone held upright would need the quarter turn).
      return kRotationNone;
  }
}

void KRMTavlosLocalVideoCapturer::provideCapturedBuffer(const plat::CameraFrame& frame) {
  // Checked before anything reads the planes: an image whose described layout exceeds its buffer
  // is counted as dropped and goes no further.
  if (!plat::cameraFrameFitsItsBuffer(frame)) {
    ++imagesDropped_;
    return;
  }
  provide420ImageBuffer(frame);
}

void KRMTavlosLocalVideoCapturer::provide420ImageBuffer(const plat::CameraFrame& frame) {
  // The strong reference keeps the call alive through the whole send. Once the call is gone,
  // images are neither sent nor counted.
  std::shared_ptr<KRMTavlos> tavlo = tavlo_.lock();
  if (!tavlo) return;
  ++imagesProvided_;
  tavlo->sendOutgoingVideoFrameWithData_ofSize_width_height_rotation(frame, frame.size, frame.width, frame.height,
                                                                     outputRotationForDeviceOrientation());
  // The call goes on the signalling thread, never here: its going stops
  // this camera, which cannot stop from inside its own delivery.
  if (tavlo.use_count() == 1) KRCSharedAsyncQueues()->dispatchOnSignalingThread([tavlo] {});
}
