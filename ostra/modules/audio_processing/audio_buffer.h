// One direction's view of a 10 ms block for the components: the channels, the
// two 16 kHz bands at 32 kHz with their filter states, and the mono mixes.
// Owned by the processing module and used under its lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

// Room for 10 ms at 32 kHz; at 8 or 16 kHz only the first 80 or 160 samples are used.
struct AudioChannel {
  int16_t data[320];
};

// The two bands hold 160 samples each, half of a 320-sample block. The filter states sit beside
// them because they must carry over from one block to the next; only building a new AudioBuffer
// zeroes them.
struct SplitAudioChannel {
  int16_t low_pass_data[160];
  int16_t high_pass_data[160];
  int32_t analysis_filter_state1[6];
  int32_t analysis_filter_state2[6];
  int32_t synthesis_filter_state1[6];
  int32_t synthesis_filter_state2[6];
};

class AudioBuffer {
 public:
  AudioBuffer(int max_num_channels, int samples_per_channel);

  int num_channels() const { return num_channels_; }
  int samples_per_channel() const { return samples_per_channel_; }
  int samples_per_split_channel() const { return samples_per_split_channel_; }

  // For unmixed mono this points into the frame last given to DeinterleaveFrom, so that frame must
  // outlive the use of the pointer.
  int16_t* data(int channel) const;
  int16_t* low_pass_split_data(int channel) const;
  int16_t* high_pass_split_data(int channel) const;
  int16_t* mixed_data(int channel) const;
  int16_t* mixed_low_pass_data(int channel) const;
  int16_t* low_pass_reference(int channel) const;

  // The four state accessors index split_channels_ directly, so they may be called only on a
  // buffer built for 320 samples.
  int32_t* analysis_filter_state1(int channel) const { return split_channels_[channel].analysis_filter_state1; }
  int32_t* analysis_filter_state2(int channel) const { return split_channels_[channel].analysis_filter_state2; }
  int32_t* synthesis_filter_state1(int channel) const { return split_channels_[channel].synthesis_filter_state1; }
  int32_t* synthesis_filter_state2(int channel) const { return split_channels_[channel].synthesis_filter_state2; }

  void set_activity(AudioFrame::VADActivity activity) { activity_ = activity; }
  AudioFrame::VADActivity activity() const { return activity_; }
  bool is_muted() const { return is_muted_; }

  void DeinterleaveFrom(AudioFrame* frame);
  // Pass data_changed as true after a downmix, even if no component altered the samples, or the
  // mono result never reaches the frame.
  void InterleaveTo(AudioFrame* frame, bool data_changed) const;
  void Mix(int num_mixed_channels);
  void CopyAndMix(int num_mixed_channels);
  void CopyAndMixLowPass(int num_mixed_channels);
  void CopyLowPassToReference();

 private:
  // Storage is sized by this; num_channels_ is the current block's count and drops to 1 after Mix.
  const int max_num_channels_;
  int num_channels_ = 0;
  int num_mixed_channels_ = 0;
  int num_mixed_low_pass_channels_ = 0;
  bool data_was_mixed_ = false;
  const int samples_per_channel_;
  // Not const, since the constructor lowers it to 160 once it has found a 320-sample block.
  int samples_per_split_channel_;
  bool reference_copied_ = false;
  AudioFrame::VADActivity activity_ = AudioFrame::kVadUnknown;
  bool is_muted_ = false;
  int16_t* data_ = nullptr;  // the frame's own samples while mono
  std::unique_ptr<AudioChannel[]> channels_;
  // Null unless blocks have 320 samples; the band accessors use that to choose between split and
  // full-band data.
  std::unique_ptr<SplitAudioChannel[]> split_channels_;
  std::unique_ptr<AudioChannel[]> mixed_channels_;
  std::unique_ptr<AudioChannel[]> mixed_low_pass_channels_;
  std::unique_ptr<AudioChannel[]> low_pass_reference_channels_;
};

}  // namespace ostra
