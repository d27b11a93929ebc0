// The video channel's processing choices; each field is left alone unless
// it was set.
//
// A plain value; no thread affinity.
#pragma once

#include "libdrellmobile/media/settable.h"

namespace corvid {

struct VideoOptions {
  void SetAll(const VideoOptions& change) {
    adapt_input_to_encoder.SetFrom(change.adapt_input_to_encoder);
    adapt_input_to_cpu_usage.SetFrom(change.adapt_input_to_cpu_usage);
    adapt_view_switch.SetFrom(change.adapt_view_switch);
    video_three_layers.SetFrom(change.video_three_layers);
    video_one_layer_screencast.SetFrom(change.video_one_layer_screencast);
    process_adaptation_threshhold.SetFrom(change.process_adaptation_threshhold);
    system_low_adaptation_threshhold.SetFrom(change.system_low_adaptation_threshhold);
    system_high_adaptation_threshhold.SetFrom(change.system_high_adaptation_threshhold);
    conference_mode.SetFrom(change.conference_mode);
    buffered_mode_latency.SetFrom(change.buffered_mode_latency);
  }
  bool operator==(const VideoOptions& o) const {
    return adapt_input_to_encoder == o.adapt_input_to_encoder &&
           adapt_input_to_cpu_usage == o.adapt_input_to_cpu_usage && adapt_view_switch == o.adapt_view_switch &&
           video_three_layers == o.video_three_layers &&
           video_one_layer_screencast == o.video_one_layer_screencast &&
           process_adaptation_threshhold == o.process_adaptation_threshhold &&
           system_low_adaptation_threshhold == o.system_low_adaptation_threshhold &&
           system_high_adaptation_threshhold == o.system_high_adaptation_threshhold &&
           conference_mode == o.conference_mode && buffered_mode_latency == o.buffered_mode_latency;
  }
  bool operator!=(const VideoOptions& o) const { return !(*this == o); }

  // The resolution follows the encoder's requests.
  Settable<bool> adapt_input_to_encoder;
  Settable<bool> adapt_input_to_cpu_usage;
  Settable<bool> adapt_view_switch;
  // Three scalable layers from above 480x360 rather than above 640x480.
  Settable<bool> video_three_layers;
  // A screencast is encoded in one layer, whatever its size.
  Settable<bool> video_one_layer_screencast;
  // Percentages of CPU use.
  Settable<float> process_adaptation_threshhold;
  Settable<float> system_low_adaptation_threshhold;
  Settable<float> system_high_adaptation_threshhold;
  Settable<bool> conference_mode;
  Settable<int> buffered_mode_latency;
};

}  // namespace corvid
