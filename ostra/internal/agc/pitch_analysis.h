// Double-precision pitch analysis of 30 ms of 16 kHz speech: a look-ahead
// split to the 0-4 kHz band at 8 kHz, then four lags and four gains. The
// state belongs to one caller (the gain controller's feature extractor) and
// is used from one thread at a time.
#pragma once

namespace ostra_pitch {

constexpr int kFrameLen = 480;      // 30 ms at 16 kHz
constexpr int kFrameLenHalf = 240;  // the low band at 8 kHz
constexpr int kSubFrames = 4;
constexpr int kSubFrameLen = 60;
constexpr int kBufferSize = 190;
constexpr int kDampOrder = 5;
constexpr int kFracOrder = 9;
constexpr int kDecimatedKept = 72;
constexpr int kWhitenedTail = 24;

struct FilterBankState {
  float hp_state[2];
  float odd_state[2];
  float even_state[2];
};

struct PitchFilterState {
  double ubuf[kBufferSize];
  double ystate[kDampOrder];
  double oldlagp;
  double oldgainp;
};

struct WeightingState {
  double buffer[kFrameLenHalf];
  double weostate[6];
  double whostate[6];
  double window[kFrameLenHalf];
};

struct PitchAnalysisState {
  double dec_buffer[kDecimatedKept];
  double decimator_state[5];
  double hp_state[2];
  double whitened_buf[kWhitenedTail];
  WeightingState weighting;
  PitchFilterState filter;
};

}  // namespace ostra_pitch

void OstraIsac_ResetFilterBank(ostra_pitch::FilterBankState* state);
void OstraIsac_ResetPitchAnalysis(ostra_pitch::PitchAnalysisState* state);
void OstraIsac_ResetWeighting(ostra_pitch::WeightingState* state);
// 480 samples at 16 kHz in, 240 low-band samples at 8 kHz out.
void OstraIsac_SplitWithLookahead(const float* in, ostra_pitch::FilterBankState* state, double* low_band);
// Four lags (8 kHz samples, 20..140) and four gains (0..0.45) for 240
// low-band samples.
void OstraIsac_AnalyzePitch(const double* in, ostra_pitch::PitchAnalysisState* state, double* lags, double* gains);
void OstraIsac_Autocorrelation(const double* x, int n, int order, double* r);
// LPC a[0..order] (a[0] = 1) and reflection coefficients k[0..order-1];
// returns the final prediction error, 0 (all zero) for r[0] < 1e-10.
double OstraIsac_LevinsonDurbinFloat(const double* r, double* a, double* k, int order);
void OstraIsac_AllPoleFilter(double* in_out, const double* coef, int length, int order);
