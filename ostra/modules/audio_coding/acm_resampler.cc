/*
 * Converts 10 ms blocks of audio from one sample rate to another, copying them straight through
 * when the rates match. The lock is held for the whole call because the resampler keeps state
 * between blocks.
 */
#include "ostra/modules/audio_coding/acm_resampler.h"

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

ACMResampler::ACMResampler() : resampler_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()) {}

ACMResampler::~ACMResampler() = default;

int16_t ACMResampler::Resample10Msec(const int16_t* in_audio, int32_t in_freq_hz, int16_t* out_audio,
                                     int32_t out_freq_hz, uint8_t num_audio_channels) {
  CriticalSectionScoped lock(*resampler_crit_sect_);
  if (in_freq_hz == out_freq_hz) {
    std::memcpy(out_audio, in_audio, in_freq_hz / 100 * num_audio_channels * sizeof(int16_t));
    return static_cast<int16_t>(in_freq_hz / 100);
  }
  const ResamplerType type = num_audio_channels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  if (resampler_.ResetIfNeeded(in_freq_hz, out_freq_hz, type) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, 0, "Error in reset of resampler");
    return -1;
  }
  // Output room is 480 samples per channel, which is 10 ms at 48 kHz; out_audio must be that
  // large.
  const int max_len = 480 * num_audio_channels;
  int out_len = 0;
  if (resampler_.Push(in_audio, num_audio_channels * (in_freq_hz / 100), out_audio, max_len, out_len) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, 0, "Error in resampler: resampler.Push");
    return -1;
  }
  // Push counts samples over all channels, so 960 in stereo is returned as 480.
  return static_cast<int16_t>(out_len / num_audio_channels);
}

}  // namespace ostra
