// The audio processing choices of the voice engine and of one voice media
// channel: each field is left alone unless it was set.
//
// A plain value; no thread affinity.
#pragma once

#include "libdrellmobile/media/settable.h"

namespace corvid {

struct AudioOptions {
  // Copies every field that is set in `change`, leaving the others.
  void SetAll(const AudioOptions& change) {
    echo_cancellation.SetFrom(change.echo_cancellation);
    auto_gain_control.SetFrom(change.auto_gain_control);
    noise_suppression.SetFrom(change.noise_suppression);
    highpass_filter.SetFrom(change.highpass_filter);
    stereo_swapping.SetFrom(change.stereo_swapping);
    typing_detection.SetFrom(change.typing_detection);
    conference_mode.SetFrom(change.conference_mode);
    adjust_agc_delta.SetFrom(change.adjust_agc_delta);
    experimental_agc.SetFrom(change.experimental_agc);
  }
  bool operator==(const AudioOptions& o) const {
    return echo_cancellation == o.echo_cancellation && auto_gain_control == o.auto_gain_control &&
           noise_suppression == o.noise_suppression && highpass_filter == o.highpass_filter &&
           stereo_swapping == o.stereo_swapping && typing_detection == o.typing_detection &&
           conference_mode == o.conference_mode && adjust_agc_delta == o.adjust_agc_delta &&
           experimental_agc == o.experimental_agc;
  }
  bool operator!=(const AudioOptions& o) const { return !(*this == o); }

  Settable<bool> echo_cancellation;
  Settable<bool> auto_gain_control;
  Settable<bool> noise_suppression;
  Settable<bool> highpass_filter;
  Settable<bool> stereo_swapping;
  Settable<bool> typing_detection;
  // Read by the voice media channel: one voice-engine channel per remote
  // stream.
  Settable<bool> conference_mode;
  // Lowers the gain control's target level by this many dB.
  Settable<int> adjust_agc_delta;
  // Kept with the set, not applied.
  Settable<bool> experimental_agc;
};

}  // namespace corvid
