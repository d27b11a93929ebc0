// The capturer the camera feeds: one NV12 format of the camera's current
// size, and each camera image signalled as a captured frame while running
// and while anyone listens. An image is read through its planes and their
// pitches: one whose rows are padded or whose chroma plane lies apart is
// packed first, and a packed 4:2:2 image is converted to I420, so that no
// listener reads a sheared picture.
//
// Frames arrive on the camera's queue and are signalled there under the
// frame signal's lock; the size is compared and changed on that queue only.
// Start and Stop run on the signalling thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Camera/CaptureDevice.h"
#include "libdrellmobile/media/videocapturer.h"

class KRMTavlosVideoCapturer : public corvid::VideoCapturer {
 public:
  // The camera's size where the machine has several cores, else the small
  // one; frames come at most ten a second.
  static constexpr int64_t kFrameIntervalNs = 100000000;

  KRMTavlosVideoCapturer();

  corvid::CaptureState Start(const corvid::VideoFormat& format) override;
  void Stop() override;
  bool IsRunning() override;
  bool IsScreencast() const override;
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override;

  void UpdateCaptureSize(int width, int height);
  // Camera queue.
  void ProvideFrame(const plat::CameraFrame& image, int rotation);

  int capture_width() const { return capture_width_; }
  int capture_height() const { return capture_height_; }
  int64_t start_time() const { return start_time_; }

 private:
  // The image as one block of its FourCC: the camera's own bytes where they
  // are one, else packed into packed_. False for an image without planes.
  bool PackImage(const plat::CameraFrame& image, const uint8_t** data, size_t* size, uint32_t* fourcc);

  std::atomic<bool> running_;
  int capture_width_;
  int capture_height_;
  int64_t start_time_;
  corvid::VideoFormat format_;
  std::vector<uint8_t> packed_;  // the camera queue's scratch for images that are not one block
};
