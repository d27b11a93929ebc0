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
                                     int32_t strength, int16_t* gains);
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
// 6 subframes of 12 + 6 reflection coefficients and 2 gains (low, high).
void OstraIsacfix_AnalyzeLpc(const int16_t* low, const int16_t* high, IsacfixLpcAnalysisState* state,
                             int16_t target_level, int16_t* low_reflection, int16_t* high_reflection,
                             int32_t* gains);
