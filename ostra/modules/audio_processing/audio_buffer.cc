/*
 * Holds one 10 ms block per direction and moves it between the interleaved frame and the
 * per-channel layout the components work on. DeinterleaveFrom starts each block and resets its
 * flags, the mixing and copying methods follow in between, and InterleaveTo puts the result back.
 * Mono blocks stay in the frame's own memory through data_, while stereo blocks, and mono made
 * from them by Mix, live in channels_. The band accessors fall back to the full block when the
 * buffer was not built for 320 samples.
 */
#include "ostra/modules/audio_processing/audio_buffer.h"

#include <algorithm>

namespace ostra {
namespace {

// The sums passed in are formed in int, so two loud samples do not wrap before the shift: (32767 +
// 32767) >> 1 is 32767.
int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

}  // namespace

// Array sizes are fixed here. Full-band and mix storage exists only for more than one channel,
// because mono uses the frame. The split size stays equal to the block size (80 or 160) except at
// 320 samples, where each band gets 160.
AudioBuffer::AudioBuffer(int max_num_channels, int samples_per_channel)
    : max_num_channels_(max_num_channels),
      samples_per_channel_(samples_per_channel),
      samples_per_split_channel_(samples_per_channel) {
  // make_unique<T[]> value-initialises, so every array starts zeroed.
  if (max_num_channels_ > 1) {
    channels_ = std::make_unique<AudioChannel[]>(max_num_channels_);
    mixed_channels_ = std::make_unique<AudioChannel[]>(max_num_channels_);
    mixed_low_pass_channels_ = std::make_unique<AudioChannel[]>(max_num_channels_);
  }
  low_pass_reference_channels_ = std::make_unique<AudioChannel[]>(max_num_channels_);
  if (samples_per_channel_ == 320) {
    split_channels_ = std::make_unique<SplitAudioChannel[]>(max_num_channels_);
    samples_per_split_channel_ = 160;
  }
}

// A null data_ means the samples are in channels_. That also holds after Mix, when the count is
// one but the block came in as stereo.
int16_t* AudioBuffer::data(int channel) const {
  if (data_ != nullptr) return data_;
  return channels_[channel].data;
}

int16_t* AudioBuffer::low_pass_split_data(int channel) const {
  if (split_channels_ == nullptr) return data(channel);
  return split_channels_[channel].low_pass_data;
}

// Null tells the caller there is no upper band, unlike the low band, which falls back to the whole
// block.
int16_t* AudioBuffer::high_pass_split_data(int channel) const {
  if (split_channels_ == nullptr) return nullptr;
  return split_channels_[channel].high_pass_data;
}

int16_t* AudioBuffer::mixed_data(int channel) const { return mixed_channels_[channel].data; }

int16_t* AudioBuffer::mixed_low_pass_data(int channel) const { return mixed_low_pass_channels_[channel].data; }

// Null until CopyLowPassToReference has run for the current block, so a reference from an earlier
// block is never handed out.
int16_t* AudioBuffer::low_pass_reference(int channel) const {
  if (!reference_copied_) return nullptr;
  return low_pass_reference_channels_[channel].data;
}

// The loop counts with the buffer's own block size, so the caller must have checked the frame's
// size and channel count first. In stereo, sample 3 of channel 1 comes from data_[3 * 2 + 1],
// index 7.
void AudioBuffer::DeinterleaveFrom(AudioFrame* frame) {
  num_channels_ = frame->num_channels_;
  num_mixed_channels_ = 0;
  num_mixed_low_pass_channels_ = 0;
  data_was_mixed_ = false;
  reference_copied_ = false;
  activity_ = frame->vad_activity_;
  // Only an energy of exactly 0 counts as muted; the "not computed" value has all bits set and so
  // reads as not muted.
  is_muted_ = frame->energy_ == 0;
  if (num_channels_ == 1) {
    // Mono blocks are worked on in the frame's own memory.
    data_ = frame->data_;
    return;
  }
  data_ = nullptr;
  for (int i = 0; i < num_channels_; ++i) {
    int16_t* out = channels_[i].data;
    for (int j = 0; j < samples_per_channel_; ++j) out[j] = frame->data_[j * num_channels_ + i];
  }
}

// The activity goes out even when the samples did not change. The frame's channel count is left to
// the caller.
void AudioBuffer::InterleaveTo(AudioFrame* frame, bool data_changed) const {
  frame->vad_activity_ = activity_;
  if (!data_changed) return;
  if (num_channels_ == 1) {
    // Unmixed mono was edited in place and needs no copy; a downmix sits in channels_[0] and has
    // to be brought back.
    if (data_was_mixed_) std::copy(channels_[0].data, channels_[0].data + samples_per_channel_, frame->data_);
    return;
  }
  for (int i = 0; i < num_channels_; ++i) {
    const int16_t* in = channels_[i].data;
    for (int j = 0; j < samples_per_channel_; ++j) frame->data_[j * num_channels_ + i] = in[j];
  }
}

void AudioBuffer::Mix(int num_mixed_channels) {
  // Only two channels down to one is ever asked for.
  if (num_channels_ != 2 || num_mixed_channels != 1) return;
  for (int i = 0; i < samples_per_channel_; ++i) {
    // The shift rounds down: 100 and 201 give 150, -1 and -2 give -2.
    channels_[0].data[i] = Saturate((channels_[0].data[i] + channels_[1].data[i]) >> 1);
  }
  num_channels_ = num_mixed_channels;
  data_was_mixed_ = true;
}

// Unlike Mix, leaves the channels and their count as they were and writes the average to separate
// storage.
void AudioBuffer::CopyAndMix(int num_mixed_channels) {
  if (num_channels_ != 2 || num_mixed_channels != 1) return;
  for (int i = 0; i < samples_per_channel_; ++i) {
    mixed_channels_[0].data[i] = Saturate((channels_[0].data[i] + channels_[1].data[i]) >> 1);
  }
  num_mixed_channels_ = num_mixed_channels;
}

void AudioBuffer::CopyAndMixLowPass(int num_mixed_channels) {
  if (num_mixed_channels != 1) return;
  const int16_t* left = low_pass_split_data(0);
  // For mono both pointers are the same, and (x + x) >> 1 returns x, so the loop becomes a plain
  // copy.
  const int16_t* right = num_channels_ > 1 ? low_pass_split_data(1) : left;
  for (int i = 0; i < samples_per_split_channel_; ++i) {
    mixed_low_pass_channels_[0].data[i] = Saturate((left[i] + right[i]) >> 1);
  }
  num_mixed_low_pass_channels_ = num_mixed_channels;
}

// Takes a snapshot of the low band as it is now; later stages can change the band without touching
// it.
void AudioBuffer::CopyLowPassToReference() {
  reference_copied_ = true;
  for (int i = 0; i < num_channels_; ++i) {
    const int16_t* in = low_pass_split_data(i);
    std::copy(in, in + samples_per_split_channel_, low_pass_reference_channels_[i].data);
  }
}

}  // namespace ostra
