// The engine's 10 ms block of interleaved 16-bit audio, as the processing
// module reads and writes it. Owned by whoever captures or mixes the block.
#pragma once

#include <cstdint>
#include <cstring>

namespace ostra {

class AudioFrame {
 public:
  static constexpr int kMaxDataSizeSamples = 3840;
  enum SpeechType { kNormalSpeech = 0, kPLC = 1, kCNG = 2, kPLCCNG = 3, kUndefined = 4 };
  enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

  AudioFrame() { std::memset(data_, 0, sizeof(data_)); }

  int32_t id_ = -1;
  uint32_t timestamp_ = 0;
  int16_t data_[kMaxDataSizeSamples];
  int samples_per_channel_ = 0;
  int sample_rate_hz_ = 0;
  int num_channels_ = 1;
  SpeechType speech_type_ = kUndefined;
  VADActivity vad_activity_ = kVadUnknown;
  // All bits set means the energy was not computed.
  uint32_t energy_ = 0xffffffffu;
};

}  // namespace ostra
