/*
 * Works on 16-bit samples held in frames or plain arrays. Stereo is interleaved, left at 2 * i and
 * right at 2 * i + 1, so some loops count samples per channel and others the total over both
 * channels. Sums are formed in 32 bits and then halved or clamped, which keeps them from wrapping.
 * A frame whose channel count does not suit an operation is left unchanged.
 */
#include "ostra/modules/utility/audio/audio_frame_operations.h"

#include <algorithm>
#include <cstring>

namespace ostra {

namespace {
// Saturates instead of wrapping: 30000 + 10000 = 40000 becomes 32767.
int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}
}  // namespace

int AudioFrameOperations::MonoToStereo(AudioFrame* frame) {
  if (frame->num_channels_ != 1) return -1;
  // Bounds the doubled write below, and with it the copy into the local array.
  if (2 * frame->samples_per_channel_ >= AudioFrame::kMaxDataSizeSamples) return -1;
  // Expanding in place would overwrite samples before they are read: writing pair 0 already
  // replaces sample 1.
  int16_t copy[AudioFrame::kMaxDataSizeSamples];
  std::memcpy(copy, frame->data_, sizeof(int16_t) * frame->samples_per_channel_);
  for (int i = 0; i < frame->samples_per_channel_; ++i) {
    frame->data_[2 * i] = copy[i];
    frame->data_[2 * i + 1] = copy[i];
  }
  frame->num_channels_ = 2;
  return 0;
}

// dst may be the same array as src, since index i is written only after 2 * i and 2 * i + 1 were
// read. The shift rounds down: 3 and 4 give 3.
void AudioFrameOperations::StereoToMono(const int16_t* src, int samplesPerChannel, int16_t* dst) {
  for (int i = 0; i < samplesPerChannel; ++i) {
    dst[i] = static_cast<int16_t>((static_cast<int32_t>(src[2 * i]) + src[2 * i + 1]) >> 1);
  }
}

void AudioFrameOperations::SwapStereoChannels(AudioFrame* frame) {
  if (frame->num_channels_ != 2) return;
  for (int i = 0; i < frame->samples_per_channel_ * 2; i += 2) {
    std::swap(frame->data_[i], frame->data_[i + 1]);
  }
}

void AudioFrameOperations::Mute(AudioFrame& frame) {
  std::memset(frame.data_, 0, sizeof(int16_t) * frame.samples_per_channel_ * frame.num_channels_);
  frame.energy_ = 0;
}

int AudioFrameOperations::Scale(float left, float right, AudioFrame& frame) {
  if (frame.num_channels_ != 2) return -1;
  for (int i = 0; i < frame.samples_per_channel_; ++i) {
    // There is no clamp here, so the result stays in range only for factors within the documented
    // 0..1.
    frame.data_[2 * i] = static_cast<int16_t>(left * frame.data_[2 * i]);
    frame.data_[2 * i + 1] = static_cast<int16_t>(right * frame.data_[2 * i + 1]);
  }
  return 0;
}

int AudioFrameOperations::ScaleWithSat(float scale, AudioFrame& frame) {
  const int n = frame.samples_per_channel_ * frame.num_channels_;
  for (int i = 0; i < n; ++i) {
    // Clamp in float: a large factor would overflow an int conversion.
    const float v = scale * frame.data_[i];
    if (v >= 32767.0f) {
      frame.data_[i] = 32767;
    } else if (v <= -32768.0f) {
      frame.data_[i] = -32768;
    } else {
      frame.data_[i] = static_cast<int16_t>(v);
    }
  }
  return 0;
}

// sourceLength counts samples over all source channels: a stereo source of 320 yields 160 mono
// sums, while a mono source of 160 updates 320 target samples.
void MixWithSat(int16_t* target, int targetChannels, const int16_t* source, int sourceChannels,
                int sourceLength) {
  if (targetChannels == 2 && sourceChannels == 1) {
    for (int i = 0; i < sourceLength; ++i) {
      target[2 * i] = Clamp16(static_cast<int32_t>(target[2 * i]) + source[i]);
      target[2 * i + 1] = Clamp16(static_cast<int32_t>(target[2 * i + 1]) + source[i]);
    }
  } else if (targetChannels == 1 && sourceChannels == 2) {
    for (int i = 0; i < sourceLength / 2; ++i) {
      const int32_t mono = (static_cast<int32_t>(source[2 * i]) + source[2 * i + 1]) >> 1;
      target[i] = Clamp16(static_cast<int32_t>(target[i]) + mono);
    }
  } else {
    for (int i = 0; i < sourceLength; ++i) {
      target[i] = Clamp16(static_cast<int32_t>(target[i]) + source[i]);
    }
  }
}

AudioFrame& AddFrame(AudioFrame& dst, const AudioFrame& rhs) {
  if (dst.num_channels_ > 2 || dst.num_channels_ < 1) return dst;
  if (dst.num_channels_ != rhs.num_channels_) return dst;
  // An empty dst takes over the length of rhs and its samples are copied, so whatever its buffer
  // held before is not mixed in.
  bool noPrevData = false;
  if (dst.samples_per_channel_ != rhs.samples_per_channel_) {
    if (dst.samples_per_channel_ == 0) {
      dst.samples_per_channel_ = rhs.samples_per_channel_;
      noPrevData = true;
    } else {
      return dst;
    }
  }
  // Active on either side wins, then unknown; otherwise dst keeps its value.
  if (dst.vad_activity_ == AudioFrame::kVadActive || rhs.vad_activity_ == AudioFrame::kVadActive) {
    dst.vad_activity_ = AudioFrame::kVadActive;
  } else if (dst.vad_activity_ == AudioFrame::kVadUnknown || rhs.vad_activity_ == AudioFrame::kVadUnknown) {
    dst.vad_activity_ = AudioFrame::kVadUnknown;
  }
  if (dst.speech_type_ != rhs.speech_type_) dst.speech_type_ = AudioFrame::kUndefined;
  const int n = dst.samples_per_channel_ * dst.num_channels_;
  if (noPrevData) {
    std::memcpy(dst.data_, rhs.data_, sizeof(int16_t) * n);
  } else {
    for (int i = 0; i < n; ++i) dst.data_[i] = Clamp16(static_cast<int32_t>(dst.data_[i]) + rhs.data_[i]);
  }
  // The earlier energy described dst before the mix, so it is replaced.
  dst.energy_ = 0xffffffffu;
  return dst;
}

void CopyFrame(AudioFrame& dst, const AudioFrame& src) {
  if (&dst == &src) return;
  dst.id_ = src.id_;
  dst.timestamp_ = src.timestamp_;
  dst.samples_per_channel_ = src.samples_per_channel_;
  dst.sample_rate_hz_ = src.sample_rate_hz_;
  dst.speech_type_ = src.speech_type_;
  dst.vad_activity_ = src.vad_activity_;
  dst.num_channels_ = src.num_channels_;
  dst.energy_ = src.energy_;
  // The cap keeps the copy inside the buffer whatever the source's counts say, and the test below
  // stops a negative count from turning into a huge size.
  const int n = std::min(src.samples_per_channel_ * src.num_channels_, AudioFrame::kMaxDataSizeSamples);
  if (n > 0) std::memcpy(dst.data_, src.data_, sizeof(int16_t) * n);
}

}  // namespace ostra
