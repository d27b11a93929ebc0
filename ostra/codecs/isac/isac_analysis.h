// The encoder's pitch and LPC analysis of one block (isac_analysis.cc). The
// states live in the instance's encoder record and are used from its thread.
#pragma once

#include "ostra/codecs/isac/isac_internal.h"

void OstraIsacfix_InitPitchAnalysis(IsacfixPitchAnalysisState* state);
// low: the block's 264 low-band samples (240 and the look-ahead). Gives four
// Q7 lags and four Q12 gains for the block.
void OstraIsacfix_AnalyzePitch(const int16_t* low, IsacfixPitchAnalysisState* state, int16_t* lags,
                               int16_t* gains);
// Its steps: the lags from the decimated block (returns the peak strength,
// Q12), and the gains at those lags.
int32_t OstraIsacfix_EstimateInitialPitch(const int16_t* block, IsacfixPitchAnalysisState* state, int16_t* lags);
void OstraIsacfix_EstimatePitchGains(const int16_t* block, IsacfixPitchAnalysisState* state, const int16_t* lags,
                                     int16_t* gains);
// Normalized correlations (Q12) of 60 samples at 4 kHz with lags 8..72.
void OstraIsacfix_PitchCorrelations(const int16_t* x, int32_t* correlations);
// The lag (10..70 at 4 kHz) of the strongest peak, pulled toward the last lag.
int OstraIsacfix_PickPitchPeaks(const int32_t* correlations, int16_t previous_lag, int16_t previous_peak);
// The peak refined between its neighbours, as a Q7 lag at 8 kHz.
int32_t OstraIsacfix_InterpolatePitchPeak(const int32_t* correlations, int peak);
// The look-ahead pre-filter: 264 samples in, 264 out, for the LPC analysis.
void OstraIsacfix_PrefilterForLpc(const int16_t* low, IsacfixPitchAnalysisState* state, const int16_t* lags,
                                  const int16_t* gains, int16_t* prefiltered);
void OstraIsacfix_InitLpcAnalysis(IsacfixLpcAnalysisState* state);
int16_t OstraIsacfix_NoiseLevel(int16_t target_level);
// Levinson-Durbin with Q28 coefficients: A (Q12, order + 1 values, A[0] =
// 4096) and K (Q15) from R[0..order]; false when the model is unstable or
// does not fit Q12.
bool OstraIsacfix_LpcLevinson32(const int32_t* R, int order, int16_t* A, int16_t* K);
// Reflection coefficients (Q15) of a Q12 polynomial by the step-down
// recursion in Q28; false (and zeros below) when it meets |k| >= 1.
bool OstraIsacfix_PolyToReflection(const int16_t* A, int order, int16_t* K);
// The block's Q14 variability factor from the log energies of four
// 60-sample segments of the 240 pre-filtered low-band samples and the four
// Q12 pitch gains; the last segment's log energy (Q8) is kept.
int16_t OstraIsacfix_SpectralVariability(const int16_t* low, const int16_t* pitch_gains, int32_t* previous_energy);
// Reshapes the low band's lags 0..12 (from 0..13) and scales the high
// band's 0..6 by the variability factor, with the floor added to lag 0.
void OstraIsacfix_ReshapeCorrelations(int16_t factor, int32_t* low, int32_t* high);
// A band's subframe gain: (factor (Q14) x noise level x 2^scale_log2) /
// (sqrt(residual x 2^-q) + factor / 1024); 100 for a residual <= 0.
int32_t OstraIsacfix_LpcGain(int64_t residual, int q, int32_t factor, int32_t noise, int scale_log2);
// 6 subframes of 12 + 6 reflection coefficients and 2 gains (low, high),
// from the pre-filtered low band, the high band and the block's pitch gains.
void OstraIsacfix_AnalyzeLpc(const int16_t* low, const int16_t* high, const int16_t* pitch_gains,
                             IsacfixLpcAnalysisState* state, int16_t target_level, int16_t* low_reflection,
                             int16_t* high_reflection, int32_t* gains);
