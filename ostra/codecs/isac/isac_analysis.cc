// The encoder's analysis of a block: pitch lags and gains of the low band,
// and the LPC models and gains of both bands. These choices shape the sound
// and the rate but never the validity of the packet, so their integer steps
// are our own within the codec's fixed constants.
#include <cstdint>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_analysis.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

constexpr int kMinLag4k = 10, kMaxLag4k = 70;  // 20..140 samples at 8 kHz
constexpr int kFirstLag4k = 8, kPitchLags = 65;  // correlations kept, with neighbours

uint64_t Isqrt64(uint64_t v) {
  uint64_t r = 0, bit = uint64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Normalized correlation of x[0..n) with x[-lag..n-lag), Q12 (negative kept).
int32_t NormalizedCorrelation(const int16_t* x, int n, int lag) {
  int64_t c = 0, e0 = 0, e1 = 0;
  for (int i = 0; i < n; ++i) {
    c += int32_t{x[i]} * x[i - lag];
    e0 += int32_t{x[i]} * x[i];
    e1 += int32_t{x[i - lag]} * x[i - lag];
  }
  if (e0 == 0 || e1 == 0) return 0;
  const uint64_t root = Isqrt64(static_cast<uint64_t>(e0)) * Isqrt64(static_cast<uint64_t>(e1));
  if (root == 0) return 0;
  return static_cast<int32_t>((c * 4096) / static_cast<int64_t>(root));
}

}  // namespace

void OstraIsacfix_InitPitchAnalysis(IsacfixPitchAnalysisState* state) {
  std::memset(state, 0, sizeof(*state));
  state->previous_lag = 6400;
  OstraIsacfix_InitPitchFilter(&state->gain_filter);
  OstraIsacfix_InitPitchFilter(&state->lookahead_filter);
}

void OstraIsacfix_PitchCorrelations(const int16_t* x, int32_t* correlations) {
  for (int L = kFirstLag4k; L < kFirstLag4k + kPitchLags; ++L)
    correlations[L - kFirstLag4k] = NormalizedCorrelation(x, 60, L);
}

int OstraIsacfix_PickPitchPeaks(const int32_t* correlations, int16_t previous_lag, int16_t previous_peak) {
  int best = -1;
  int32_t best_value = -32768;
  const int32_t previous4k = previous_lag >> 8;  // Q7 at 8 kHz to whole samples at 4 kHz
  for (int L = kMinLag4k; L <= kMaxLag4k; ++L) {
    int32_t value = correlations[L - kFirstLag4k];
    const int32_t distance = L > previous4k ? L - previous4k : previous4k - L;
    // A small pull toward the last lag keeps voiced runs steady.
    if (distance <= 3) value += (previous_peak >> 4) * (4 - distance) / 4;
    // Octave errors: prefer the shorter lag unless the longer is clearly better.
    if (best >= 0 && value <= best_value + 200 && L >= 2 * best - 2 && L <= 2 * best + 2) continue;
    if (value > best_value) best_value = value, best = L;
  }
  return best;
}

int32_t OstraIsacfix_InterpolatePitchPeak(const int32_t* correlations, int peak) {
  // Parabolic refinement around the peak, in 1/64 of a 4 kHz sample.
  const int32_t a = correlations[peak - 1 - kFirstLag4k], b = correlations[peak - kFirstLag4k],
                c = correlations[peak + 1 - kFirstLag4k];
  const int32_t den = 2 * (a - 2 * b + c);
  int32_t frac = den < 0 ? ((a - c) * 64) / den : 0;
  frac = frac < -32 ? -32 : (frac > 32 ? 32 : frac);
  return (peak * 64 + frac) * 4;  // Q7 at 8 kHz: 2 x 128 / 64
}

int32_t OstraIsacfix_EstimateInitialPitch(const int16_t* block, IsacfixPitchAnalysisState* state, int16_t* lags) {
  // At 4 kHz over the decimated, tilted block, half a block at a time.
  int16_t decimated[120];
  OstraIsacfix_DecimateForPitch(block, state, 240, decimated);
  int16_t buffer[72 + 120];
  std::memcpy(buffer, state->decimated_history, sizeof(state->decimated_history));
  static const int16_t kTilt[3] = {4096, -3072, 1024};
  OstraSpl_FilterARFastQ12(decimated, buffer + 72, kTilt, 3, 120);
  std::memcpy(state->decimated_history, buffer + 120, sizeof(state->decimated_history));
  int32_t half_lag[2], half_strength[2];
  for (int h = 0; h < 2; ++h) {
    int32_t correlations[kPitchLags];
    OstraIsacfix_PitchCorrelations(buffer + 72 + 60 * h, correlations);
    const int peak = OstraIsacfix_PickPitchPeaks(correlations, state->previous_lag, state->previous_peak);
    half_lag[h] = OstraIsacfix_InterpolatePitchPeak(correlations, peak);
    half_strength[h] = correlations[peak - kFirstLag4k];
  }
  const int32_t strength = (half_strength[0] + half_strength[1]) >> 1;
  for (int j = 0; j < 4; ++j) {
    int32_t lag = half_lag[j < 2 ? 0 : 1];
    if (strength < 1000) lag = state->previous_lag;  // no clear peak: hold the lag
    lag = lag < 20 * 128 ? 20 * 128 : (lag > 140 * 128 ? 140 * 128 : lag);
    lags[j] = static_cast<int16_t>(lag);
  }
  state->previous_lag = lags[3];
  state->previous_peak = static_cast<int16_t>(strength < 0 ? 0 : (strength > 4096 ? 4096 : strength));
  return strength;
}

void OstraIsacfix_EstimatePitchGains(const int16_t* block, IsacfixPitchAnalysisState* state, const int16_t* lags,
                                     int32_t strength, int16_t* gains) {
  // Normalized prediction from the integer lag over each 60-sample
  // subframe, with the block's low band and the kept history.
  int16_t history[kIsacPitchHistory + 240];
  std::memcpy(history, state->gain_filter.history, sizeof(state->gain_filter.history));
  std::memcpy(history + kIsacPitchHistory, block, 240 * sizeof(int16_t));
  for (int j = 0; j < 4; ++j) {
    const int L = (lags[j] + 64) >> 7;
    const int16_t* x = history + kIsacPitchHistory + 60 * j;
    int64_t cross = 0, energy = 0;
    for (int n = 0; n < 60; ++n) {
      cross += int32_t{x[n]} * x[n - L];
      energy += int32_t{x[n - L]} * x[n - L];
    }
    int32_t g = 0;
    if (cross > 0 && energy > 0) g = cross >= energy ? 1843 : static_cast<int32_t>((cross * 4096) / energy);
    if (strength < 1000) g >>= 2;
    gains[j] = static_cast<int16_t>(g > 1843 ? 1843 : g);
  }
  std::memcpy(state->gain_filter.history, history + 240, sizeof(state->gain_filter.history));
}

void OstraIsacfix_AnalyzePitch(const int16_t* low, IsacfixPitchAnalysisState* state, int16_t* lags,
                               int16_t* gains) {
  const int16_t* block = low + kIsacLookAhead;  // 240 samples ending with the look-ahead
  const int32_t strength = OstraIsacfix_EstimateInitialPitch(block, state, lags);
  OstraIsacfix_EstimatePitchGains(block, state, lags, strength, gains);
}

void OstraIsacfix_PrefilterForLpc(const int16_t* low, IsacfixPitchAnalysisState* state, const int16_t* lags,
                                  const int16_t* gains, int16_t* prefiltered) {
  OstraIsacfix_PitchFilter(low, prefiltered, &state->lookahead_filter, lags, gains, 2);
}

void OstraIsacfix_InitLpcAnalysis(IsacfixLpcAnalysisState* state) {
  std::memset(state, 0, sizeof(*state));
  state->previous_energy = 10;
}

int16_t OstraIsacfix_NoiseLevel(int16_t target_level) {
  const int16_t y = static_cast<int16_t>((int32_t{target_level} * 172) >> 10);
  const int32_t mantissa = 1024 + (y & 1023);
  const int shift = y >> 10;
  const int32_t m = shift >= 0 ? mantissa << (shift > 14 ? 14 : shift) : mantissa >> (-shift > 31 ? 31 : -shift);
  return static_cast<int16_t>(OstraSpl_SatW32ToW16((m * 285) >> 10));
}

namespace {

constexpr int16_t kLowExpansion[12] = {29491, 26542, 23888, 21499, 19349, 17414,
                                       15673, 14106, 12695, 11425, 10283, 9255};
constexpr int16_t kHighExpansion[6] = {26214, 20972, 16777, 13422, 10737, 8590};
// Residual levels per unit of the noise level: the rate follows the
// target level through these.
constexpr int32_t kLowResidualScale = 6;
constexpr int32_t kHighResidualScale = 3;

// One band's model and gain for one subframe from its 256-sample history.
void AnalyzeSubframe(const int16_t* history, int order, const int16_t* expansion, int32_t target_rms,
                     int16_t* reflection, int32_t* gain) {
  int16_t windowed[256];
  for (int i = 0; i < 256; ++i) windowed[i] = static_cast<int16_t>((history[i] * OstraIsacfix_kLpcWindow[i]) >> 15);
  int32_t R[kIsacLowOrder + 1];
  int shift = 0;
  OstraIsacfix_kKernels.autocorrelation(R, windowed, 256, order, &shift);
  // A floor keeps the recursion stable on silence; near full scale the
  // correlations give up a bit to make room for it.
  if (R[0] > INT32_MAX - (R[0] >> 10) - 1) {
    for (int i = 0; i <= order; ++i) R[i] >>= 1;
    ++shift;
  }
  R[0] += (R[0] >> 10) + 1;
  int16_t A[kIsacLowOrder + 1], K[kIsacLowOrder];
  if (!OstraSpl_LevinsonDurbin(R, A, K, static_cast<int16_t>(order))) {
    const int lower = order == kIsacLowOrder ? 8 : order;
    std::memset(A, 0, sizeof(A));
    if (!OstraSpl_LevinsonDurbin(R, A, K, static_cast<int16_t>(lower))) {
      std::memset(A, 0, sizeof(A));
      A[0] = 4096;
    }
    for (int i = lower + 1; i <= order; ++i) A[i] = 0;
  }
  for (int i = 1; i <= order; ++i) A[i] = static_cast<int16_t>((A[i] * expansion[i - 1] + 16384) >> 15);
  OstraSpl_LpcToReflCoef(A, order, reflection);
  for (int i = 0; i < order; ++i) {
    if (reflection[i] > 32000) reflection[i] = 32000;
    if (reflection[i] < -32000) reflection[i] = -32000;
  }
  // Residual energy of the expanded polynomial against the correlations.
  const int64_t energy = OstraIsacfix_kKernels.residual_energy(order, A, R);
  if (energy <= 0) {
    *gain = 100;
    return;
  }
  // Per sample: the window's energy is fixed (kLpcWindowEnergy, Q15 squared / 2^15).
  const uint64_t per_sample = (static_cast<uint64_t>(energy) << (15 + shift)) / OstraIsacfix_kLpcWindowEnergy[0];
  const uint64_t rms = Isqrt64(per_sample) + 1;
  const int64_t g = (int64_t{256} * target_rms) / static_cast<int64_t>(rms);
  *gain = static_cast<int32_t>(g < 1 ? 1 : (g > 1000000 ? 1000000 : g));
}

}  // namespace

void OstraIsacfix_AnalyzeLpc(const int16_t* low, const int16_t* high, IsacfixLpcAnalysisState* state,
                             int16_t target_level, int16_t* low_reflection, int16_t* high_reflection,
                             int32_t* gains) {
  const int32_t noise = OstraIsacfix_NoiseLevel(target_level);
  for (int sub = 0; sub < kIsacSubframes; ++sub) {
    std::memmove(state->low_history, state->low_history + 40, 216 * sizeof(int16_t));
    std::memmove(state->high_history, state->high_history + 40, 216 * sizeof(int16_t));
    std::memcpy(state->low_history + 216, low + 40 * sub + kIsacLookAhead, 40 * sizeof(int16_t));
    std::memcpy(state->high_history + 216, high + 40 * sub + kIsacLookAhead, 40 * sizeof(int16_t));
    AnalyzeSubframe(state->low_history, kIsacLowOrder, kLowExpansion, noise * kLowResidualScale,
                    low_reflection + sub * kIsacLowOrder, &gains[2 * sub]);
    AnalyzeSubframe(state->high_history, kIsacHighOrder, kHighExpansion, noise * kHighResidualScale,
                    high_reflection + sub * kIsacHighOrder, &gains[2 * sub + 1]);
  }
}
