/*
 * Chooses an output size and rate for video and makes each captured frame fit them. AdaptFrame
 * does the per-frame work from the output pixel count and the output interval, and needs an input
 * format first. The coordinated class only steers those two values: each request handler stores
 * its own limit, then AdaptToMinimumFormat takes the smallest and rounds it to a scale factor. The
 * handlers hold request_lock_ throughout, while lock_ is taken and released inside each accessor,
 * because neither mutex can be locked twice by one thread.
 */
#include "libdrellmobile/media/videoadapter.h"

#include <algorithm>
#include <cstdlib>

#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/media/videoframe.h"

namespace corvid {

namespace {

// Ordered from large to small: the searches below replace their best only on a strictly smaller
// difference, so a tie goes to the larger picture. No factor is above 1, so a frame is never
// enlarged.
constexpr float kScaleFactors[] = {1.f, 3.f / 4.f, 1.f / 2.f, 3.f / 8.f, 1.f / 4.f};
constexpr int kMaxDowngradeShift = 31;
constexpr int kMaxCpuDowngrades = 2;

// The factor applies to both sides, so the count falls with its square: 640x480 at 3/4 gives
// 172800 pixels, not 230400.
int ScaledPixels(int width, int height, float factor) {
  return static_cast<int>((static_cast<float>(width) * factor) * static_cast<float>(height) * factor);
}

}  // namespace

VideoAdapter::~VideoAdapter() = default;

// Takes the factor whose pixel count is nearest the target, above or below it. For 640x480 and a
// target of 153600, 3/4 gives 172800 (19200 off) and 1/2 gives 76800 (76800 off), so 3/4 wins. A
// target of 0 gives 0, meaning no picture.
float VideoAdapter::FindClosestScale(int width, int height, int target_pixels) {
  if (target_pixels == 0) return 0.f;
  float best = kScaleFactors[0];
  int64_t best_diff = INT64_MAX;
  for (float factor : kScaleFactors) {
    const int64_t diff = std::llabs(static_cast<int64_t>(ScaledPixels(width, height, factor)) - target_pixels);
    if (diff < best_diff) {
      best_diff = diff;
      best = factor;
      if (diff == 0) break;
    }
  }
  return best;
}

// Considers only factors that do not exceed the target: for 640x480 and 153600 it returns 1/2,
// where FindClosestScale returns 3/4.
float VideoAdapter::FindLowerScale(int width, int height, int target_pixels) {
  if (target_pixels == 0) return 0.f;
  float best = 1.f;
  int64_t best_diff = INT64_MAX;
  for (float factor : kScaleFactors) {
    const int pixels = ScaledPixels(width, height, factor);
    if (pixels > target_pixels) continue;
    const int64_t diff = static_cast<int64_t>(target_pixels) - pixels;
    if (diff < best_diff) {
      best_diff = diff;
      best = factor;
      if (diff == 0) break;
    }
  }
  return best;
}

void VideoAdapter::SetInputFormat(const VideoFormat& format) {
  std::lock_guard<std::mutex> g(lock_);
  input_format_ = format;
  // The output can't run faster than the input. SetOutputFormat applies the same rule, so it holds
  // whichever format is set last.
  output_format_.interval = std::max(output_format_.interval, input_format_.interval);
}

VideoFormat VideoAdapter::input_format() {
  std::lock_guard<std::mutex> g(lock_);
  return input_format_;
}

VideoFormat VideoAdapter::output_format() {
  std::lock_guard<std::mutex> g(lock_);
  return output_format_;
}

void VideoAdapter::SetBlackOutput(bool black) {
  std::lock_guard<std::mutex> g(lock_);
  black_output_ = black;
}

void VideoAdapter::SetOutputFormat(const VideoFormat& format) {
  std::lock_guard<std::mutex> g(lock_);
  output_format_ = format;
  output_num_pixels_ = format.width * format.height;
  output_format_.interval = std::max(output_format_.interval, input_format_.interval);
}

int VideoAdapter::output_num_pixels() {
  std::lock_guard<std::mutex> g(lock_);
  return output_num_pixels_;
}

void VideoAdapter::set_output_num_pixels(int pixels) {
  std::lock_guard<std::mutex> g(lock_);
  output_num_pixels_ = pixels;
}

bool VideoAdapter::AdaptFrame(const VideoFrame* in, const VideoFrame** out) {
  std::lock_guard<std::mutex> g(lock_);
  if (in == nullptr || out == nullptr || input_format_.IsSize0x0()) return false;
  // A pixel count of 0, as left by a 0x0 view request, drops every frame; this is a success, not
  // an error.
  if (output_num_pixels_ == 0) {
    *out = nullptr;
    return true;
  }
  // Time is added up per input frame and a frame is kept once a whole output interval has
  // gathered. With 40 ms in and 60 ms out: 40 drops, 80 keeps and leaves 20, 60 keeps and leaves
  // 0, so two of three frames pass. Carrying the remainder keeps the average rate right.
  interval_next_frame_ += input_format_.interval;
  if (output_format_.interval > 0) {
    if (interval_next_frame_ < output_format_.interval) {
      *out = nullptr;
      return true;
    }
    interval_next_frame_ %= output_format_.interval;
  }
  const int width = static_cast<int>(in->GetWidth());
  const int height = static_cast<int>(in->GetHeight());
  const float factor = FindClosestScale(width, height, output_num_pixels_);
  if (!ProduceOutputFrame(in, static_cast<int>(factor * width), static_cast<int>(factor * height))) return false;
  *out = output_frame_.get();
  return true;
}

bool VideoAdapter::ProduceOutputFrame(const VideoFrame* in, int width, int height) {
  bool fresh = false;
  if (!output_frame_ || static_cast<int>(output_frame_->GetWidth()) != width ||
      static_cast<int>(output_frame_->GetHeight()) != height) {
    output_frame_.reset(in->Stretch(width, height, true, true));
    if (!output_frame_) return false;
    // Stretch has already filled the new frame with the picture, so the copy below is skipped;
    // under black output it still has to be painted, hence is_black_ is cleared.
    fresh = true;
    is_black_ = false;
  } else if (!output_frame_->MakeExclusive()) {
    // The last output still travels with an encoder: it keeps its pixels
    // and this frame gets pixels of its own.
    return false;
  }
  if (!black_output_) {
    if (!fresh) in->StretchToFrame(output_frame_.get(), true, true);
    is_black_ = false;
  } else {
    // A frame that is already black is not painted again, but it still needs the times of the
    // current input.
    if (!is_black_) {
      output_frame_->SetToBlack();
      is_black_ = true;
    }
    output_frame_->SetElapsedTime(in->GetElapsedTime());
    output_frame_->SetTimeStamp(in->GetTimeStamp());
  }
  return true;
}

// Picks the smallest of the view, encoder and processor limits, and returns whether the output
// pixel count changed. It does not lock request_lock_, as the handlers call it with that mutex
// held.
bool CoordinatedVideoAdapter::AdaptToMinimumFormat(int* new_width, int* new_height) {
  VideoFormat in = input_format();
  if (in.IsSize0x0()) in = output_format();
  const int old_pixels = output_num_pixels();
  int view = view_desired_num_pixels_;
  if (!in.IsSize0x0()) {
    // The view limit is first rounded down to a reachable size, so the later nearest-match can't
    // overshoot it. For 1280x720 input and an 800x600 view (480000), 1/2 gives 230400; the nearest
    // match alone would take 3/4, 518400.
    const float f = FindLowerScale(in.width, in.height, view_desired_num_pixels_);
    view = static_cast<int>(f * f * static_cast<float>(in.width * in.height));
  }
  int min_pixels = view;
  if (encoder_desired_num_pixels_ != 0 && encoder_desired_num_pixels_ < min_pixels)
    min_pixels = encoder_desired_num_pixels_;
  if (cpu_adaptation_ && cpu_desired_num_pixels_ != 0 && cpu_desired_num_pixels_ < min_pixels) {
    // The wait restarts whenever the processor limit is the lowest; OnCpuLoadUpdated makes no
    // further downgrade until it has passed.
    min_pixels = cpu_desired_num_pixels_;
    cpu_adapt_wait_time_ = drell_base::TimeAfter(kCpuWaitMs);
  }
  // Small limits are raised to the floor, but 0 stays 0 because it means sending nothing.
  if (min_pixels > 0 && min_pixels < kMinimumPixelCount) min_pixels = kMinimumPixelCount;
  set_output_num_pixels(min_pixels);
  const float factor = in.IsSize0x0() ? 1.f : FindClosestScale(in.width, in.height, min_pixels);
  const int width = static_cast<int>(factor * in.width);
  const int height = static_cast<int>(factor * in.height);
  if (new_width) *new_width = width;
  if (new_height) *new_height = height;
  // This also replaces the pixel count with that of the scaled size, which is the value compared
  // with old_pixels.
  SetOutputFormat(VideoFormat(width, height, std::max(view_desired_interval_, in.interval), output_format().fourcc));
  return output_num_pixels() != old_pixels;
}

bool CoordinatedVideoAdapter::IsMinimumFormat(int pixels) {
  VideoFormat in = input_format();
  if (in.IsSize0x0()) in = output_format();
  const float factor = in.IsSize0x0() ? 1.f : FindClosestScale(in.width, in.height, pixels);
  // True when the output is no smaller than this limit would make it, so the limit may be what
  // holds the picture down. If another limit has pushed the output lower, lifting this one would
  // gain nothing.
  return output_num_pixels() >= static_cast<int>(factor * in.height) * static_cast<int>(factor * in.width);
}

void CoordinatedVideoAdapter::OnOutputFormatRequest(const VideoFormat& format) {
  std::lock_guard<std::mutex> g(request_lock_);
  if (!view_adaptation_) return;
  const int kept = output_num_pixels();
  SetOutputFormat(format);
  // SetOutputFormat overwrites the pixel count; the old one is put back so that
  // AdaptToMinimumFormat decides the new one with the other limits in view.
  set_output_num_pixels(kept);
  view_desired_num_pixels_ = format.width * format.height;
  view_desired_interval_ = format.interval;
  AdaptToMinimumFormat(nullptr, nullptr);
}

void CoordinatedVideoAdapter::OnEncoderResolutionRequest(int width, int height, AdaptRequest request) {
  std::lock_guard<std::mutex> g(request_lock_);
  if (!encoder_adaptation_) return;
  const int kept = encoder_desired_num_pixels_;
  // A request made for a size no longer in use is ignored. From 640x480 a downgrade asks for
  // 153600, which lands on 480x360.
  if (request != KEEP && width * height == output_num_pixels()) {
    encoder_desired_num_pixels_ = request == UPGRADE ? width * height * 2 : width * height / 2;
  }
  const bool changed = AdaptToMinimumFormat(nullptr, nullptr);
  if (request == DOWNGRADE) return;
  // With view switching on, an upgrade that changed nothing is taken back, so the encoder limit
  // does not climb unseen.
  if (view_switch_ && !changed) encoder_desired_num_pixels_ = kept;
}

void CoordinatedVideoAdapter::OnCpuLoadUpdated(int current_cpus, int max_cpus, float process_load,
                                               float system_load) {
  std::lock_guard<std::mutex> g(request_lock_);
  if (!cpu_adaptation_) return;
  // The load thresholds are per processor: 0.85 with 4 processors means a load of 3.4. Both tests
  // must hold, so a system kept busy by others causes no downgrade.
  if (system_load >= high_system_threshold_ * max_cpus && process_load >= process_threshold_ * current_cpus) {
    if (cpu_downgrade_count_ >= kMaxCpuDowngrades) {
      // Emitted with request_lock_ held: a listener must not call these request handlers from its
      // slot.
      SignalCpuAdaptationUnable();
    } else if (cpu_adapt_wait_time_ != 0 && drell_base::TimeIsLater(drell_base::Time(), cpu_adapt_wait_time_)) {
      AdaptToMinimumFormat(nullptr, nullptr);
      return;
    } else {
      ++cpu_downgrade_count_;
    }
  } else if (system_load < low_system_threshold_ * max_cpus) {
    if (cpu_downgrade_count_ > 0 && IsMinimumFormat(cpu_desired_num_pixels_)) --cpu_downgrade_count_;
  } else {
    AdaptToMinimumFormat(nullptr, nullptr);
    return;
  }
  const VideoFormat in = input_format();
  // Each downgrade halves the input pixels: 307200 becomes 153600, then 76800. Without an input
  // format this is 0, which AdaptToMinimumFormat takes as no processor limit.
  cpu_desired_num_pixels_ = (in.width * in.height) >> std::min(cpu_downgrade_count_, kMaxDowngradeShift);
  AdaptToMinimumFormat(nullptr, nullptr);
}

}  // namespace corvid
