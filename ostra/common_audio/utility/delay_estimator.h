// Finds the lag, in blocks, between what the loudspeaker played and what the
// microphone picked up, comparing one-bit-per-band spectra of the two. One
// far-end history can feed several near-end estimators and has to live
// longer than all of them. Not locked: one thread per instance.
#pragma once

#include <cstdint>

struct DelayEstimatorFarend;
struct DelayEstimator;

// --- The binary layer --------------------------------------------------------
struct BinaryDelayEstimatorFarend {
  int32_t* far_bit_counts;
  uint32_t* binary_far_history;  // index 0 is the newest
  int history_size;
};

struct BinaryDelayEstimator {
  int32_t* mean_bit_counts;  // Q9, one per candidate delay
  int32_t* bit_counts;
  uint32_t* binary_near_history;
  int near_history_size;
  int32_t minimum_probability;
  int last_delay_probability;
  int last_delay;
  BinaryDelayEstimatorFarend* farend;  // not owned
};

BinaryDelayEstimatorFarend* OstraBinaryDelayEstimator_CreateFarend(int history_size);
void OstraBinaryDelayEstimator_FreeFarend(BinaryDelayEstimatorFarend* self);
void OstraBinaryDelayEstimator_InitFarend(BinaryDelayEstimatorFarend* self);
void OstraBinaryDelayEstimator_AddFarSpectrum(BinaryDelayEstimatorFarend* self, uint32_t binary_far_spectrum);
BinaryDelayEstimator* OstraBinaryDelayEstimator_Create(BinaryDelayEstimatorFarend* farend, int lookahead);
void OstraBinaryDelayEstimator_Free(BinaryDelayEstimator* self);
void OstraBinaryDelayEstimator_Init(BinaryDelayEstimator* self);
int OstraBinaryDelayEstimator_ProcessSpectrum(BinaryDelayEstimator* self, uint32_t binary_near_spectrum);
int OstraBinaryDelayEstimator_LastDelay(BinaryDelayEstimator* self);
int OstraBinaryDelayEstimator_LastDelayQuality(BinaryDelayEstimator* self);

// --- The spectrum layer -------------------------------------------------------
// Null when spectrum_size < 44 (bins 12..43 are read), history_size < 2 or memory fails.
DelayEstimatorFarend* OstraDelayEstimator_CreateFarend(int spectrum_size, int history_size);
void OstraDelayEstimator_FreeFarend(DelayEstimatorFarend* handle);
int OstraDelayEstimator_InitFarend(DelayEstimatorFarend* handle);
// far_q is the Q domain of the magnitudes (0..15). 0, or -1 for bad arguments.
int OstraDelayEstimator_AddFarSpectrumFix(DelayEstimatorFarend* handle, const uint16_t* far_spectrum,
                                          int spectrum_size, int far_q);
int OstraDelayEstimator_AddFarSpectrumFloat(DelayEstimatorFarend* handle, const float* far_spectrum,
                                            int spectrum_size);

DelayEstimator* OstraDelayEstimator_Create(DelayEstimatorFarend* farend_handle, int lookahead);
void OstraDelayEstimator_Free(DelayEstimator* handle);
int OstraDelayEstimator_Init(DelayEstimator* handle);
// The delay estimate in blocks (-2 while none exists), or -1 for bad arguments.
int OstraDelayEstimator_ProcessFix(DelayEstimator* handle, const uint16_t* near_spectrum, int spectrum_size,
                                   int near_q);
int OstraDelayEstimator_ProcessFloat(DelayEstimator* handle, const float* near_spectrum, int spectrum_size);
int OstraDelayEstimator_LastDelay(DelayEstimator* handle);
// 16384 minus the last delay probability, at least 0; -1 for a null handle.
int OstraDelayEstimator_LastDelayQuality(DelayEstimator* handle);
