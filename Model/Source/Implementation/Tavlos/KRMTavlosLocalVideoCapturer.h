// The call's camera: runs one camera of the machine while the call sends
// video, at most ten frames a second, at the capture size the processor
// count allows, and hands each image (both planes with their pitches) to
// the call from the capture queue "captureQueue", with the rotation the
// device's orientation gives: none where the machine reports none.
//
// startCapturing, stopCapturing and setIsUsingFrontCamera run on the
// signalling thread (the call's own steps); images arrive on the capture
// queue, where the call is read through its weak reference. A camera's
// buffer lives only through its callback and the engine converts it before
// the call returns, so no image is kept past its delivery.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Tavlos/KRMTavlosCameraSource.h"
#include "Platform/Camera/CaptureDevice.h"
#include "Platform/Dispatch/Affinity.h"

class KRMTavlos;

namespace plat {
class DispatchQueue;
}  // namespace plat

// The device orientations that are stored; others (face up or down, none)
// keep the last stored one.
enum : int32_t {
  KRMTavlosDeviceOrientationNone = 0,
  KRMTavlosDeviceOrientationPortrait = 1,
  KRMTavlosDeviceOrientationPortraitUpsideDown = 2,
  KRMTavlosDeviceOrientationLandscapeLeft = 3,
  KRMTavlosDeviceOrientationLandscapeRight = 4,
};

class KRMTavlosLocalVideoCapturer : public std::enable_shared_from_this<KRMTavlosLocalVideoCapturer> {
 public:
  static constexpr int32_t kMaxFrameRate = 10;
  static constexpr char kCaptureQueueLabel[] = "captureQueue";
  // The session presets: medium on a machine with several cores, else low.
  static constexpr char kPresetMedium[] = "medium";
  static constexpr char kPresetLow[] = "low";
  static constexpr int kMediumWidth = 480;
  static constexpr int kMediumHeight = 360;
  static constexpr int kLowWidth = 192;
  static constexpr int kLowHeight = 144;

  // The images go to the call while it exists. The camera source is the
  // one of the media settings unless a test gives its own.
  static std::shared_ptr<KRMTavlosLocalVideoCapturer> initWithTavlo(std::weak_ptr<KRMTavlos> tavlo);
  static std::shared_ptr<KRMTavlosLocalVideoCapturer> initWithTavlo_cameraSource(std::weak_ptr<KRMTavlos> tavlo,
                                                                                KRMTavlosCameraSource source);
  ~KRMTavlosLocalVideoCapturer();
  KRMTavlosLocalVideoCapturer(const KRMTavlosLocalVideoCapturer&) = delete;
  KRMTavlosLocalVideoCapturer& operator=(const KRMTavlosLocalVideoCapturer&) = delete;

  void startCapturing();
  void stopCapturing();
  bool isCapturing() const { return isCapturing_.load(); }
  bool isUsingFrontCamera() const { return cameraPosition_.load() == plat::CameraPosition::Front; }
  void setIsUsingFrontCamera(bool front);

  const std::string& captureSessionPreset() const { return captureSessionPreset_; }
  int32_t maxFrameRate() const { return maxFrameRate_; }

  // The device's current orientation (a test sets its own source); where
  // the machine has none it reports KRMTavlosDeviceOrientationNone.
  void setDeviceOrientationSource(std::function<int32_t()> source) { orientationSource_ = std::move(source); }
  // The current orientation when it is one of the four, stored; else the
  // stored one.
  int32_t deviceOrientation();
  int32_t outputRotationForDeviceOrientation();

  // Capture queue: one camera image.
  void provideCapturedBuffer(const plat::CameraFrame& frame);
  // Images handed to the call, and those left out as malformed.
  uint64_t imagesProvided() const { return imagesProvided_.load(); }
  uint64_t imagesDropped() const { return imagesDropped_.load(); }

 private:
  // Opens the camera at `position` on the capture queue and starts it;
  // false when the source gives no camera there.
  bool openCamera(plat::CameraPosition position);
  KRMTavlosLocalVideoCapturer(std::weak_ptr<KRMTavlos> tavlo, KRMTavlosCameraSource source);
  void provide420ImageBuffer(const plat::CameraFrame& frame);
  void updateFrameRate() {}

  std::weak_ptr<KRMTavlos> tavlo_;
  KRMTavlosCameraSource source_;
  std::unique_ptr<plat::CaptureDevice> captureSession_;  // null while not capturing
  std::shared_ptr<plat::DispatchQueue> captureQueue_;
  std::string captureSessionPreset_;
  int captureWidth_;
  int captureHeight_;
  int32_t maxFrameRate_ = kMaxFrameRate;
  std::atomic<int32_t> deviceOrientation_{KRMTavlosDeviceOrientationNone};
  std::atomic<plat::CameraPosition> cameraPosition_{plat::CameraPosition::Front};
  std::atomic<bool> isCapturing_{false};
  std::function<int32_t()> orientationSource_;
  std::atomic<uint64_t> imagesProvided_{0};
  std::atomic<uint64_t> imagesDropped_{0};
  plat::AffinityChecker ownerAffinity_;
};
