// Per-10-ms features of 16 kHz speech for the gain controller's analysis:
// RMS, pitch gain and frequency, and the first peak of the LPC envelope,
// produced every third block. Owned by ostra::Agc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostra/internal/agc/pitch_analysis.h"

namespace ostra {

struct AgcFrameFeatures {
  double log_pitch_gain[3];
  double pitch_hz[3];
  double spectral_peak_hz[3];
  double rms[3];
  int num_frames;
  bool silence;
};

// y = b x - a y over 16-bit input, orders up to 24; history kept between
// blocks.
class PoleZeroIirFilter {
 public:
  PoleZeroIirFilter(const float* numerator, int numerator_order, const float* denominator, int denominator_order);
  int Filter(const int16_t* in, int length, float* out);

 private:
  float b_[25];
  float a_[25];
  int nb_;
  int na_;
  float past_in_[25] = {};
  float past_out_[25] = {};
};

class AgcFeatureExtractor {
 public:
  AgcFeatureExtractor();
  int ExtractFeatures(const int16_t* block, int length, AgcFrameFeatures* features);

 private:
  double SpectralPeak(const float* frame);

  float buffer_[560];
  int count_ = 80;
  double previous_log_gain_ = -2.0;
  double previous_lag_ = 50.0;
  size_t ip_[32] = {};
  float w_[256] = {};
  ostra_pitch::PitchAnalysisState pitch_;
  ostra_pitch::FilterBankState bank_;
  PoleZeroIirFilter high_pass_;
};

}  // namespace ostra
