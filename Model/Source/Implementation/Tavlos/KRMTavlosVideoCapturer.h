// The capturer the camera feeds: one NV12 format of the camera's current
// size, and each camera buffer signalled as a captured frame while running
// and while anyone listens.
//
// Frames arrive on the camera's queue and are signalled there under the
// frame signal's lock; the size is compared and changed on that queue only.
// Start and Stop run on the signalling thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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
  void ProvideFrame(const void* data, size_t length, int rotation);

  int capture_width() const { return capture_width_; }
  int capture_height() const { return capture_height_; }
  int64_t start_time() const { return start_time_; }

 private:
  std::atomic<bool> running_;
  int capture_width_;
  int capture_height_;
  int64_t start_time_;
  corvid::VideoFormat format_;
};
