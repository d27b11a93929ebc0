// The encoder's analysis of a block: pitch lags and gains of the low band,
// and the LPC models and gains of both bands. These choices shape the sound
// and the rate but never the validity of the packet, so their integer steps
// are our own within the codec's fixed constants.
#include <cstdint>
#include <cstdlib>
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
                                     int16_t* gains) {
  // Per subframe, the signal against its own past at the lag the pitch
  // filter will use: 5 steps of 12 samples with the lag ramping toward the
  // subframe's, the past read through the 9-tap fractional delay. The sums
  // stay in 32 bits by a common right shift.
  constexpr int32_t kLimit = 1073700000;
  int16_t x[kIsacPitchHistory + 240];
  std::memcpy(x, state->gain_filter.history, sizeof(state->gain_filter.history));
  std::memcpy(x + kIsacPitchHistory, block, 240 * sizeof(int16_t));
  int32_t lag = state->gain_filter.lag;
  if (lags[0] > ((3 * lag) >> 1) || lag > ((3 * lags[0]) >> 1)) lag = lags[0];
  int done = 0;
  for (int j = 0; j < 4; ++j) {
    const int32_t lag_step = ((lags[j] - lag) * 6553 + 16384) >> 15;
    int32_t cross = 0, energy = 0;
    int shift = 0;
    for (int step = 0; step < 5; ++step) {
      lag += lag_step;
      const int L0 = (lag + 64) >> 7;
      const int L = L0 < 8 ? 8 : (L0 > kIsacPitchHistory - 3 ? kIsacPitchHistory - 3 : L0);
      const int16_t* taps = OstraIsacfix_kInterpolationFilters[(((((lag + 64) & ~127) - lag) >> 4) + 4) & 7];
      for (int n = 0; n < 12; ++n, ++done) {
        const int w = kIsacPitchHistory + done;
        int32_t sum = 0;
        for (int k = 0; k < 9; ++k) sum += x[w - L - 2 + k] * taps[k];
        const int32_t past = OstraSpl_SatW32ToW16(((sum >> 1) + 4096) >> 13);
        const int32_t c = x[w] * past, e = past * past;
        while (std::abs(int64_t{cross} + (c >> shift)) > kLimit || int64_t{energy} + (e >> shift) > kLimit) {
          ++shift;
          cross >>= 1;
          energy >>= 1;
        }
        cross += c >> shift;
        energy += e >> shift;
      }
    }
    int32_t g = 0;
    if (cross > 0 && energy > 0)
      g = cross >= energy ? 1843 : static_cast<int32_t>(((int64_t{cross} << 31) / energy) >> 20);
    gains[j] = static_cast<int16_t>(g > 1843 ? 1843 : g);
  }
  std::memcpy(state->gain_filter.history, x + 240, sizeof(state->gain_filter.history));
  state->gain_filter.lag = static_cast<int16_t>(lag);
}

void OstraIsacfix_AnalyzePitch(const int16_t* low, IsacfixPitchAnalysisState* state, int16_t* lags,
                               int16_t* gains) {
  const int16_t* block = low + kIsacLookAhead;  // 240 samples ending with the look-ahead
  OstraIsacfix_EstimateInitialPitch(block, state, lags);
  OstraIsacfix_EstimatePitchGains(block, state, lags, gains);
}
void OstraIsacfix_PrefilterForLpc(const int16_t* low, IsacfixPitchAnalysisState* state, const int16_t* lags,
                                  const int16_t* gains, int16_t* prefiltered) {
  OstraIsacfix_PitchFilter(low, prefiltered, &state->lookahead_filter, lags, gains, 2);
}
