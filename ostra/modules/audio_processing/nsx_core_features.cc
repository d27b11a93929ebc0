// The noise suppressor's speech features (spectral flatness and difference,
// the likelihood-ratio histograms and their thresholds) and the per-bin
// speech probability drawn from them, in fixed point as the block processing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/nsx_core_internal.h"

namespace {

// The two highest peaks of a histogram, merged when adjacent and similar.
void HistogramPeak(const int16_t* hist, int* position, int* weight) {
  int first_pos = 0, first_w = 0, second_pos = 0, second_w = 0;
  for (int i = 0; i < HIST_PAR_EST; ++i) {
    // Positions are in half bin widths, so bin i has the odd centre 2i + 1 and neighbours differ
    // by 2.
    const int centre = 2 * i + 1;
    if (hist[i] > first_w) {
      second_w = first_w;
      second_pos = first_pos;
      first_w = hist[i];
      first_pos = centre;
    } else if (hist[i] > second_w) {
      second_w = hist[i];
      second_pos = centre;
    }
  }
  // An empty histogram fails the weight test (0 > 0), which also keeps the division below from
  // seeing a zero sum. Example: weight 100 at 51 and 60 at 49 merge into position 8040 / 160 = 50
  // with weight 160.
  if (static_cast<uint32_t>(first_pos - second_pos) <= 3 && 2 * second_w > first_w) {
    first_pos = (first_pos * first_w + second_pos * second_w) / (first_w + second_w);
    first_w += second_w;
  }
  *position = first_pos;
  *weight = first_w;
}

// Sigmoid indicator in Q14 from a signed distance and its Q14 magnitude.
int32_t Indicator(int64_t d, int64_t x, bool round) {
  // The integer part of x picks the table entry and the low 14 bits interpolate towards the next,
  // so x must not be negative and the table needs 17 entries. From 16.0 on the result saturates at
  // 0 or 16384.
  const int64_t k = x >> 14;
  if (k >= 16) return d >= 0 ? 16384 : 0;
  const int32_t lo = OstraNsx_kIndicatorTable[k];
  const int32_t hi = OstraNsx_kIndicatorTable[k + 1];
  const int32_t v = lo + static_cast<int32_t>(((hi - lo) * (x & 0x3FFF) + (round ? 8192 : 0)) >> 14);
  return d >= 0 ? 8192 + v : 8192 - v;
}

}  // namespace

namespace nsx_core {

// Compares geometric with arithmetic mean in the log domain, leaving out bin 0. Needs sumMagn for
// the same spectrum.
void ComputeSpectralFlatness(NsxInst_t_* inst, const uint16_t* magn) {
  int32_t num = 0;
  for (int i = 1; i < inst->magnLen; ++i) {
    // One zero bin makes the geometric mean zero, so the feature just decays by about 0.3 (4915 /
    // 16384) and no logarithm of zero is taken.
    if (magn[i] == 0) {
      inst->featureSpecFlat -= (inst->featureSpecFlat * 4915) >> 14;
      return;
    }
    num += Log2Q8(magn[i]);
  }
  const uint32_t den = inst->sumMagn - magn[0];
  // With N = 2^(stages-1) bins this is N times (mean log2 minus log2 of the mean) in Q8; the added
  // term accounts for dividing den by N.
  int32_t l = num + ((inst->stages - 1) << (inst->stages + 7)) - (Log2Q8(den) << (inst->stages - 1));
  l *= 1 << (10 - inst->stages);  // Q17
  const int32_t frac = 0x20000 | (std::abs(l) & 0x1FFFF);
  const int shift = 7 - (l >> 17);
  // The result is Q10: equal means give l = 0, and 0x20000 shifted down by 7 is 1024, or 1.0.
  const int32_t cur = static_cast<int32_t>(ShiftBy(frac, -shift));
  inst->featureSpecFlat = static_cast<uint32_t>(
      static_cast<int32_t>(inst->featureSpecFlat) +
      static_cast<int32_t>((int64_t{cur - static_cast<int32_t>(inst->featureSpecFlat)} * 4915) >> 14));
}

// Measures the part of the magnitude variance that the pause spectrum cannot explain: var(magn) -
// cov^2 / var(pause), smoothed into featureSpecDiff.
void ComputeSpectralDifference(NsxInst_t_* inst, const uint16_t* magn) {
  const int len = inst->magnLen;
  int32_t max_pause = 0, min_pause = inst->avgMagnPause[0];
  int64_t sum_pause = 0;
  for (int i = 0; i < len; ++i) {
    sum_pause += inst->avgMagnPause[i];
    max_pause = std::max(max_pause, inst->avgMagnPause[i]);
    min_pause = std::min(min_pause, inst->avgMagnPause[i]);
  }
  const int32_t avg_pause = static_cast<int32_t>(sum_pause >> (inst->stages - 1));
  const int32_t avg_magn = static_cast<int32_t>(inst->sumMagn >> (inst->stages - 1));
  const int32_t spread = std::max(max_pause - avg_pause, avg_pause - min_pause);
  // Scales the pause deviations down before squaring; the shift s must be undone later, which s2
  // does.
  const int s = std::max(0, 10 + inst->stages - OstraSpl_NormW32(spread));
  uint64_t var_magn = 0;
  int64_t cov = 0;
  uint64_t var_pause = 0;
  for (int i = 0; i < len; ++i) {
    const int32_t dm = static_cast<int16_t>(magn[i] - avg_magn);
    const int32_t dp = inst->avgMagnPause[i] - avg_pause;
    var_magn += static_cast<uint64_t>(int64_t{dm} * dm);
    cov += int64_t{dp} * dm;
    const int64_t dps = dp >> s;
    var_pause += static_cast<uint64_t>(dps * dps);
  }
  // Accumulates over calls rather than replacing the value; the shift removes the block
  // normalisation and averages over the bins.
  inst->curAvgMagnEnergy += ShrU32(inst->magnEnergy, 2 * inst->normData + inst->stages - 1);
  uint64_t diff = var_magn;
  if (var_pause != 0 && cov != 0) {
    const uint64_t abs_cov = static_cast<uint64_t>(cov < 0 ? -cov : cov);
    const uint32_t cov32 = static_cast<uint32_t>(std::min<uint64_t>(abs_cov, 0xFFFFFFFF));
    // Brings the covariance to 16 significant bits so that its square fits 32. Example: 0x12345
    // has 15 leading zeros, so k = -1 and c = 0x91A2.
    const int k = OstraSpl_NormU32(cov32) - 16;
    const uint64_t c = k >= 0 ? uint64_t{cov32} << k : uint64_t{cov32} >> -k;
    // Squaring doubles both scalings, hence 2 * (s + k). A negative total shrinks the divisor
    // instead of enlarging the quotient.
    int s2 = 2 * (s + k);
    if (s2 < 0) {
      var_pause >>= -s2;
      s2 = 0;
    }
    if (var_pause == 0) {
      diff = 0;
    } else {
      // Capping the subtrahend at diff stops the unsigned value from wrapping below zero.
      diff -= std::min<uint64_t>(diff, ((c * c) / var_pause) >> std::min(s2, 63));
    }
  }
  const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(diff >> (2 * inst->normData), 0xFFFFFFFF));
  // Both branches move about 0.3 (77 / 256) of the way to x; they are split because the values are
  // unsigned.
  if (inst->featureSpecDiff > x) {
    inst->featureSpecDiff -= static_cast<uint32_t>((uint64_t{inst->featureSpecDiff - x} * 77) >> 8);
  } else {
    inst->featureSpecDiff += static_cast<uint32_t>((uint64_t{x - inst->featureSpecDiff} * 77) >> 8);
  }
}

// With flag false it adds one sample per feature to the histograms; with flag true it derives
// thresholds and weights from them, then clears them. Values beyond the last bin are dropped.
void FeatureParameterExtraction(NsxInst_t_* inst, bool flag) {
  if (!flag) {
    if (inst->featureLogLrt >= 0 && inst->featureLogLrt < HIST_PAR_EST) inst->histLrt[inst->featureLogLrt]++;
    const uint32_t flat = (inst->featureSpecFlat * 5) >> 8;
    if (flat < HIST_PAR_EST) inst->histSpecFlat[flat]++;
    if (inst->timeAvgMagnEnergy != 0) {
      const uint32_t d = ((inst->featureSpecDiff * 5) >> inst->stages) / inst->timeAvgMagnEnergy;
      if (d < HIST_PAR_EST) inst->histSpecDiff[d]++;
    }
    return;
  }
  int64_t n = 0, a = 0, ac = 0, sq = 0;
  for (int i = 0; i < HIST_PAR_EST; ++i) {
    const int64_t j = 2 * i + 1;
    n += inst->histLrt[i];
    if (i < 10) a += inst->histLrt[i] * j;
    ac += inst->histLrt[i] * j;
    sq += inst->histLrt[i] * j * j;
  }
  const int64_t fluct = sq * n - a * ac;
  bool use_diff = true;
  if (fluct < 10240 * n) use_diff = false;
  // Little fluctuation in the likelihood ratio selects the highest threshold. Example: 500 samples
  // all in bin 2 give fluct = 12500 * 500 - 2500 * 2500 = 0. The n == 0 test must precede the
  // division below.
  if (fluct < 10240 * n || n == 0 || 6 * a > 100 * n) {
    inst->thresholdLogLrt = inst->maxLrt;
  } else {
    const int64_t v = ((6 * a) << (inst->stages + 9)) / n / 25;
    inst->thresholdLogLrt = static_cast<int32_t>(std::clamp<int64_t>(v, inst->minLrt, inst->maxLrt));
  }
  int used = 1;
  int pos, weight;
  HistogramPeak(inst->histSpecFlat, &pos, &weight);
  const bool use_flat = weight >= 154 && pos >= 24;
  if (use_flat) {
    inst->thresholdSpecFlat = std::clamp<uint32_t>(static_cast<uint32_t>(pos) * 922, 4096, 38912);
    ++used;
  }
  if (use_diff) {
    HistogramPeak(inst->histSpecDiff, &pos, &weight);
    inst->thresholdSpecDiff = std::clamp<uint32_t>(6 * static_cast<uint32_t>(pos), 16, 100);
    use_diff = weight >= 154;
    if (use_diff) ++used;
  }
  // Weights sum to 6 whether one, two or three features are used (6, 3 + 3 or 2 + 2 + 2), which
  // SpeechNoiseProb relies on when it divides by 6.
  const int16_t w = static_cast<int16_t>(6 / used);
  inst->weightLogLrt = w;
  inst->weightSpecFlat = use_flat ? w : 0;
  inst->weightSpecDiff = use_diff ? w : 0;
  std::memset(inst->histLrt, 0, sizeof(inst->histLrt));
  std::memset(inst->histSpecFlat, 0, sizeof(inst->histSpecFlat));
  std::memset(inst->histSpecDiff, 0, sizeof(inst->histSpecDiff));
}

// Updates each bin's likelihood ratio, blends the features into a smoothed noise prior, then
// combines both by Bayes' rule into a Q8 noise probability per bin.
void SpeechNoiseProb(NsxInst_t_* inst, uint16_t* non_speech, const uint32_t* prior, const uint32_t* post) {
  int64_t sum_lrt = 0;
  for (int i = 0; i < inst->magnLen; ++i) {
    const int n = OstraSpl_NormU32(post[i]);
    const int64_t divisor = n > 10 ? int64_t{prior[i]} << (n - 11) : int64_t{prior[i]} >> (11 - n);
    const int64_t numer = int64_t{post[i]} << n;
    // Computes post - post / prior in Q11, normalised by n to keep precision. Example: post =
    // prior = 4096 (2.0) gives 4096 - 2048 = 2048.
    const int64_t b = post[i] - (divisor > 0 ? numer / divisor : numer);
    const int z = OstraSpl_NormU32(prior[i]);
    const int32_t f = static_cast<int32_t>(((prior[i] << z) & 0x7FFFFFFF) >> 19);
    const int32_t fq = ((f * f * -43) >> 19) + ((f * 5412) >> 12) + 37;
    const int32_t l2 = ((31 - z) << 12) + fq - (11 << 12);
    // 178 / 256 approximates ln 2 and turns the Q12 log2 into a natural logarithm.
    const int32_t log_prior = (l2 * 178) >> 8;
    // Halving the Q12 terms while b is Q11 yields an even average of old and new values in Q12.
    // For the example above, starting from 0: 2048 - (2873 >> 1) = 612.
    const int64_t next = inst->logLrtTimeAvgW32[i] + b - ((log_prior + inst->logLrtTimeAvgW32[i]) >> 1);
    inst->logLrtTimeAvgW32[i] = static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
    sum_lrt += inst->logLrtTimeAvgW32[i];
  }
  // Ten times the mean ratio, used as the histLrt bin index by FeatureParameterExtraction.
  inst->featureLogLrt = static_cast<int32_t>((5 * sum_lrt) >> (inst->stages + 10));

  int64_t d = sum_lrt - inst->thresholdLogLrt;
  // Negative distances get twice the slope of positive ones, here and for the other two features.
  int64_t x = d >= 0 ? ShiftBy(d, 7 - inst->stages) : ShiftBy(-d, 8 - inst->stages);
  int64_t sum = int64_t{inst->weightLogLrt} * Indicator(d, x, false);
  if (inst->weightSpecFlat != 0) {
    // The sign is reversed against the other features, because a flatter spectrum points to noise.
    d = int64_t{inst->thresholdSpecFlat} - 400 * int64_t{inst->featureSpecFlat};
    x = d >= 0 ? (d << 4) / 25 : ((-d) << 5) / 25;
    sum += int64_t{inst->weightSpecFlat} * Indicator(d, x, false);
  }
  if (inst->weightSpecDiff != 0) {
    int64_t v = 0;
    if (inst->featureSpecDiff != 0) {
      // Capping m keeps the energy's shift count from going negative; v is the difference over the
      // energy in Q(20 - stages).
      const int m = std::min(20 - inst->stages, static_cast<int>(OstraSpl_NormU32(inst->featureSpecDiff)));
      const uint32_t div = inst->timeAvgMagnEnergy >> (20 - inst->stages - m);
      v = div > 0 ? (int64_t{inst->featureSpecDiff} << m) / div : 0x7FFFFFFF;
    }
    d = v - (int64_t{inst->thresholdSpecDiff} << 17) / 25;
    x = d >= 0 ? d >> 1 : -d;
    sum += int64_t{inst->weightSpecDiff} * Indicator(d, x, true);
  }
  // 98307 is 6 * 16384 + 3: one minus the weighted mean indicator, with 3 to round the division by
  // 6.
  const int16_t ind_prior =
      OstraSpl_DivW32W16ResW16(static_cast<int32_t>(std::clamp<int64_t>(98307 - sum, INT32_MIN, INT32_MAX)), 6);
  inst->priorNonSpeechProb =
      static_cast<int16_t>(inst->priorNonSpeechProb + (((ind_prior - inst->priorNonSpeechProb) * 1638) >> 14));

  // Zero means speech, and stays for bins skipped below or when the prior is not positive.
  for (int i = 0; i < inst->magnLen; ++i) non_speech[i] = 0;
  if (inst->priorNonSpeechProb <= 0) return;
  const int32_t p = inst->priorNonSpeechProb;
  for (int i = 0; i < inst->magnLen; ++i) {
    // Below this limit xx stays under 23 * 4096, so ip is at most 22 and the Q8 exponential fits
    // 31 bits.
    if (inst->logLrtTimeAvgW32[i] >= 65300) continue;
    // 23637 / 16384 approximates log2(e), so the exponential becomes a power of two. The floor of
    // -8 on ip keeps 8 + ip from going negative.
    const int32_t xx = static_cast<int32_t>((int64_t{inst->logLrtTimeAvgW32[i]} * 23637) >> 14);
    const int ip = std::max(xx >> 12, -8);
    const int32_t f = xx & 4095;
    int64_t inv = (int64_t{1} << (8 + ip)) + ShiftBy(((f * f * 44) >> 19) + ((f * 84) >> 7), ip - 4);
    const int a = OstraSpl_NormW32(static_cast<int32_t>(std::min<int64_t>(inv, INT32_MAX)));
    const int bb = OstraSpl_NormW16(static_cast<int16_t>(16384 - p));
    // Multiplies by one minus the prior and shifts right by 8 in total, shifting first when
    // headroom is short. Under 7 bits of headroom inv is at least 2^24, so the quotient is 0 even
    // unscaled.
    if (a + bb >= 7) {
      if (a + bb < 15) {
        inv = ShiftBy((inv >> (15 - a - bb)) * (16384 - p), 7 - a - bb);
      } else {
        inv = (inv * (16384 - p)) >> 8;
      }
    }
    // Example: ratio 0 and p = 8192 give inv = 256 * 8192 >> 8 = 8192, so the result is 128, or
    // 0.5. It can reach 256, which needs more than 8 bits.
    non_speech[i] = static_cast<uint16_t>((int64_t{p} << 8) / (p + inv));
  }
}

}  // namespace nsx_core
