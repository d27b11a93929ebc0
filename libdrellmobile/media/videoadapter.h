// The video adapter turns captured frames into the frames that are encoded:
// it drops frames down to the output interval, scales each kept one by one
// of five fixed factors to the output pixel count, and can paint it black
// (mute). The coordinated adapter picks the output pixel count from the
// receivers' view requests, the encoder's bandwidth requests and the
// processor load.
//
// AdaptFrame runs on the capture thread; the requests come from the
// signalling thread, the encoder's feedback and the processor monitor. The
// adapter lock guards formats and the output frame; the coordinated adapter
// takes its request lock first and the adapter lock inside it.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/videoformat.h"

namespace corvid {

class VideoFrame;

class VideoAdapter {
 public:
  static constexpr int kMinimumPixelCount = 8040;  // 120 x 67

  VideoAdapter() = default;
  virtual ~VideoAdapter();
  VideoAdapter(const VideoAdapter&) = delete;
  VideoAdapter& operator=(const VideoAdapter&) = delete;

  void SetInputFormat(const VideoFormat& format);
  VideoFormat input_format();
  VideoFormat output_format();
  void SetBlackOutput(bool black);
  // False for a missing frame or no input format; otherwise true with *out
  // the adapted frame (owned by the adapter) or null when it was dropped.
  // The frame handed out last may still be held by an encoder (it shares the
  // pixels), so a new picture never goes into pixels someone else reads.
  bool AdaptFrame(const VideoFrame* in, const VideoFrame** out);

  static float FindClosestScale(int width, int height, int target_pixels);
  static float FindLowerScale(int width, int height, int target_pixels);

 protected:
  void SetOutputFormat(const VideoFormat& format);
  int output_num_pixels();
  void set_output_num_pixels(int pixels);

  std::mutex lock_;

 private:
  bool ProduceOutputFrame(const VideoFrame* in, int width, int height);

  VideoFormat input_format_;
  VideoFormat output_format_;
  int output_num_pixels_ = 0;
  bool black_output_ = false;
  bool is_black_ = false;
  int64_t interval_next_frame_ = 0;
  std::unique_ptr<VideoFrame> output_frame_;
};

class CoordinatedVideoAdapter : public VideoAdapter, public sigslot::has_slots<> {
 public:
  enum AdaptRequest { UPGRADE = 0, KEEP = 1, DOWNGRADE = 2 };
  static constexpr uint32_t kCpuWaitMs = 2000;

  CoordinatedVideoAdapter() = default;

  void set_cpu_adaptation(bool on) { cpu_adaptation_ = on; }
  bool cpu_adaptation() const { return cpu_adaptation_; }
  void set_encoder_adaptation(bool on) { encoder_adaptation_ = on; }
  bool encoder_adaptation() const { return encoder_adaptation_; }
  void set_view_adaptation(bool on) { view_adaptation_ = on; }
  void set_view_switch(bool on) { view_switch_ = on; }
  void set_process_threshold(float t) { process_threshold_ = t; }
  float process_threshold() const { return process_threshold_; }
  void set_low_system_threshold(float t) { low_system_threshold_ = t; }
  float low_system_threshold() const { return low_system_threshold_; }
  void set_high_system_threshold(float t) { high_system_threshold_ = t; }
  float high_system_threshold() const { return high_system_threshold_; }
  int cpu_downgrade_count() const { return cpu_downgrade_count_; }
  int encoder_desired_num_pixels() const { return encoder_desired_num_pixels_; }
  int cpu_desired_num_pixels() const { return cpu_desired_num_pixels_; }

  void OnOutputFormatRequest(const VideoFormat& format);
  void OnEncoderResolutionRequest(int width, int height, AdaptRequest request);
  void OnCpuLoadUpdated(int current_cpus, int max_cpus, float process_load, float system_load);
  bool AdaptToMinimumFormat(int* new_width, int* new_height);
  bool IsMinimumFormat(int pixels);

  sigslot::signal0<> SignalCpuAdaptationUnable;

 private:
  bool cpu_adaptation_ = false;
  bool encoder_adaptation_ = true;
  bool view_adaptation_ = true;
  bool view_switch_ = false;
  int cpu_downgrade_count_ = 0;
  uint32_t cpu_adapt_wait_time_ = 0;
  float high_system_threshold_ = 0.85f;
  float low_system_threshold_ = 0.65f;
  float process_threshold_ = 0.10f;
  int view_desired_num_pixels_ = INT_MAX;
  int64_t view_desired_interval_ = 0;
  int encoder_desired_num_pixels_ = INT_MAX;
  int cpu_desired_num_pixels_ = INT_MAX;
  std::mutex request_lock_;
};

}  // namespace corvid
