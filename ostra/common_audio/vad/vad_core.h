// The detector's instance and its narrow-band classifier.
#pragma once

#include <cstdint>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

constexpr int kOstraVadNumChannels = 6;
constexpr int kOstraVadNumGaussians = 2;
constexpr int kOstraVadTableSize = kOstraVadNumChannels * kOstraVadNumGaussians;
constexpr int kOstraVadMinTrackerSize = 16;
constexpr int kOstraVadInitCheck = 42;

struct OstraVadInst {
  int32_t downsampling_filter_states[4];  // 32 -> 16 kHz pair, then 16 -> 8 kHz pair
  OstraSpl_State48khzTo8khz state_48_to_8;
  int16_t noise_means[kOstraVadTableSize];
  int16_t speech_means[kOstraVadTableSize];
  int16_t noise_stds[kOstraVadTableSize];
  int16_t speech_stds[kOstraVadTableSize];
  int32_t frame_counter;
  int16_t over_hang;
  int16_t num_of_speech;
  int16_t index_vector[kOstraVadMinTrackerSize * kOstraVadNumChannels];      // ages
  int16_t low_value_vector[kOstraVadMinTrackerSize * kOstraVadNumChannels];  // sorted minima
  int16_t mean_value[kOstraVadNumChannels];
  int16_t upper_state[5];
  int16_t lower_state[5];
  int16_t hp_filter_state[4];
  int16_t over_hang_max_1[3];
  int16_t over_hang_max_2[3];
  int16_t individual[3];
  int16_t total[3];
  int init_flag;
};

// Halves the rate of in (length samples) into out with one all-pass pair.
void OstraVad_Downsampling(const int16_t* signal_in, int16_t* signal_out, int32_t* filter_state, int in_length);
// The six log-energy features (Q4) of an 8 kHz frame; returns the total-energy indicator.
int16_t OstraVad_CalculateFeatures(OstraVadInst* self, const int16_t* data_in, int data_length, int16_t* features);
// The Gaussian mixture decision on an 8 kHz frame of 80, 160 or 240 samples, with adaptation and hangover.
int OstraVad_CalcVad8khz(OstraVadInst* self, const int16_t* speech_frame, int frame_length);
int OstraVad_InitCore(OstraVadInst* self);
int OstraVad_set_mode_core(OstraVadInst* self, int mode);
