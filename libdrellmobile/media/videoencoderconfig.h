// The default encoder settings the media engine hands to the video engine:
// the largest codec to send and two engine settings kept as given.
//
// Plain value; no thread affinity.
#pragma once

#include "libdrellmobile/session/codec.h"

namespace corvid {

struct VideoEncoderConfig {
  VideoEncoderConfig() : num_threads(-1), cpu_profile(-1) {}
  explicit VideoEncoderConfig(const VideoCodec& codec) : max_codec(codec), num_threads(-1), cpu_profile(-1) {}

  VideoCodec max_codec;
  int num_threads;
  int cpu_profile;
};

}  // namespace corvid
