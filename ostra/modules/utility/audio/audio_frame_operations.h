// Helpers that modify a 10 ms audio frame directly: mono/stereo
// conversion, left/right swap, muting, gain and mixing with saturation.
// They touch only the frame passed in, hold no state, and are safe to call
// from any thread without locking.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

class AudioFrameOperations {
 public:
  // -1 unless the frame is mono and its stereo form fits the buffer.
  static int MonoToStereo(AudioFrame* frame);
  // dst[i] = (left + right) >> 1, summed in 32 bits.
  static void StereoToMono(const int16_t* src, int samplesPerChannel, int16_t* dst);
  // Nothing unless the frame is stereo.
  static void SwapStereoChannels(AudioFrame* frame);
  static void Mute(AudioFrame& frame);
  // -1 unless stereo; factors of 0..1, truncated toward zero.
  static int Scale(float left, float right, AudioFrame& frame);
  // Every sample times scale, truncated and clamped to 16 bits.
  static int ScaleWithSat(float scale, AudioFrame& frame);
};

// Adds source into target, each sum clamped to 16 bits. A mono source goes
// into both samples of a stereo pair; a stereo source into a mono target is
// averaged first.
void MixWithSat(int16_t* target, int targetChannels, const int16_t* source, int sourceChannels,
                int sourceLength);

// Frame addition of the mixer: equal channel counts of 1 or 2 only; the
// activity and speech type merge; samples add with saturation.
AudioFrame& AddFrame(AudioFrame& dst, const AudioFrame& rhs);

// Copies every field and samples per channel x channels samples.
void CopyFrame(AudioFrame& dst, const AudioFrame& src);

}  // namespace ostra
