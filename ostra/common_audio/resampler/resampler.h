// Block-by-block rate conversion of 16-bit audio (mono, or stereo with the
// channels interleaved) for the ratios listed in Reset, chained from the
// library's by-two and fractional converters; each call turns one input block
// into one output block. Owned and called by one audio path (capture or
// playout), never from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostra {

enum ResamplerType {
  kResamplerSynchronous = 0x10,
  kResamplerSynchronousStereo = 0x20,
  kResamplerInvalid = 0xFF,
};

class Resampler {
 public:
  Resampler();
  Resampler(int inFreq, int outFreq, ResamplerType type);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // 0, or -1 for an unsupported ratio (the resampler is then unconfigured).
  int Reset(int inFreq, int outFreq, ResamplerType type);
  // Keeps the filter state when the rates (in kHz) and the type are unchanged.
  int ResetIfNeeded(int inFreq, int outFreq, ResamplerType type);
  // Lengths count the samples of all channels. 0, or -1 with nothing changed:
  // the input must be a multiple of the mode's block and the output must fit.
  int Push(const int16_t* samplesIn, int lengthIn, int16_t* samplesOut, int maxLen, int& outLen);

 private:
  enum ResamplerMode {
    kResamplerMode1To1,
    kResamplerMode1To2,
    kResamplerMode1To3,
    kResamplerMode1To4,
    kResamplerMode1To6,
    kResamplerMode1To12,
    kResamplerMode2To3,
    kResamplerMode2To11,
    kResamplerMode4To11,
    kResamplerMode8To11,
    kResamplerMode11To16,
    kResamplerMode11To32,
    kResamplerMode2To1,
    kResamplerMode3To1,
    kResamplerMode4To1,
    kResamplerMode6To1,
    kResamplerMode12To1,
    kResamplerMode3To2,
    kResamplerMode11To2,
    kResamplerMode11To4,
    kResamplerMode11To8,
  };

  int PushMono(const int16_t* samplesIn, int lengthIn, int16_t* samplesOut, int maxLen, int& outLen);
  void FreeStates();

  // Filter states (32-bit words) of up to three stages.
  std::vector<int32_t> state1_;
  std::vector<int32_t> state2_;
  std::vector<int32_t> state3_;
  int my_in_frequency_khz_ = 0;
  int my_out_frequency_khz_ = 0;
  ResamplerMode my_mode_ = kResamplerMode1To1;
  int my_type_ = kResamplerInvalid;
  // Scratch of Push, kept so that a steady stream allocates nothing.
  std::vector<int32_t> work_;
  std::vector<int16_t> tmp_;
  std::vector<int16_t> half_;
  std::vector<int16_t> left_;
  std::vector<int16_t> right_;
  std::vector<int16_t> left_out_;
  std::vector<int16_t> right_out_;
  std::unique_ptr<Resampler> slave_left_;
  std::unique_ptr<Resampler> slave_right_;
};

}  // namespace ostra
