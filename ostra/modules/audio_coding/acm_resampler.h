// Rate conversion of 10 ms blocks for the audio coding module: one on the
// send path (capture thread) and one on the playout path, each with its own
// lock since configuration may reach it from the API thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

class ACMResampler {
 public:
  ACMResampler();
  ~ACMResampler();
  // Gives the samples per channel written, or -1.
  int16_t Resample10Msec(const int16_t* in_audio, int32_t in_freq_hz, int16_t* out_audio, int32_t out_freq_hz,
                         uint8_t num_audio_channels);

 private:
  std::unique_ptr<CriticalSectionWrapper> resampler_crit_sect_;
  Resampler resampler_;
};

}  // namespace ostra
