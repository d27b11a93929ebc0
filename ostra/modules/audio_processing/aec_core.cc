/*
 * Cancels echo in 80-sample capture frames, working on 64-sample partitions. Far-end spectra are
 * queued beforehand by OstraAec_BufferFarendPartition. OstraAec_ProcessFrame queues the near end,
 * realigns the far read position and runs ProcessBlock for each whole partition, which subtracts
 * the adaptive filter's echo estimate, adapts the filter and passes the error to
 * NonLinearProcessing for suppression and comfort noise. Ring buffers bridge the two block sizes,
 * and all signal state lives in AecCore. An instance must go through OstraAec_CreateAec and then
 * OstraAec_InitAec before any frame, with OstraAec_SetConfigCore after the init, which resets the
 * configuration.
 */
#include "ostra/modules/audio_processing/aec_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/utility/fft4g.h"
#include "ostra/modules/audio_processing/aec_core_metrics.h"

namespace ostra {
namespace {

using aec_metrics::InitMetrics;
using aec_metrics::InitQuality;
using aec_metrics::UpdateLevel;
using aec_metrics::UpdateMetrics;
using aec_metrics::UpdateQuality;

// Both tables are indexed by nlp_mode, so their length and the 0 to 2 range check in
// OstraAec_SetConfigCore must change together.
constexpr float kMinOverDrive[3] = {1.0f, 2.0f, 5.0f};
// Natural logarithms: overDrive is picked so that hNlFbMin raised to that power comes out near
// exp(target).
constexpr float kTargetSupp[3] = {-6.9f, -11.5f, -18.4f};
// One ring buffer element: 65 real parts followed by 65 imaginary parts, the memory layout of a
// float[2][65].
constexpr int kSpectrumFloats = 2 * kAecPartLen1;
// 3 * (80 - 64) = 48. After one, two and three frames the partitions have yielded 64, 128 and 192
// samples against 80, 160 and 240 wanted, so the shortfall peaks at 48; the fourth frame completes
// two partitions and closes it.
constexpr int kOutputLead = 3 * (kAecFrameLen - kAecPartLen);

struct Tables {
  float window[kAecPartLen1];
  float weight_curve[kAecPartLen1];
  float overdrive_curve[kAecPartLen1];
  size_t ip[4];
  float w[kAecPartLen];
};

// Rounds to four decimals, so weight_curve[1 + 1] is 0.1378 rather than 0.137796...
float Round4(double v) { return static_cast<float>(std::round(v * 10000.0) / 10000.0); }

// Calls Ostra_rdft directly because OstraAec_RdftForward128 goes through T(), whose static is
// still being initialised while this runs; re-entering it would be undefined behaviour.
Tables* BuildTables() {
  static Tables t;
  for (int i = 0; i < kAecPartLen1; ++i) {
    // The rising half of a sine, 65 points so that the falling half can be read backwards as
    // window[64 - i]. The squares of window[i] and window[64 - i] add up to 1, which the
    // overlap-add in NonLinearProcessing relies on.
    t.window[i] = static_cast<float>(std::sin(M_PI * i / kAecPartLen2));
    // Runs from 0.1 at bin 1 to 0.4 at bin 64. Bin 0 is set apart because i - 1 would put a
    // negative number under the root.
    t.weight_curve[i] = i == 0 ? 0.0f : Round4(0.1 + 0.3 * std::sqrt((i - 1) / 63.0));
    // Grows from 1 at bin 0 to 2 at bin 64, so high bins are suppressed harder for the same gain.
    t.overdrive_curve[i] = Round4(1.0 + std::sqrt(i / 64.0));
  }
  t.ip[0] = 0;
  float probe[kAecPartLen2] = {};
  Ostra_rdft(kAecPartLen2, 1, probe, t.ip, t.w);  // builds ip and w once
  return &t;
}

// Built on first use; afterwards only read, so concurrent cores share them.
const Tables& T() {
  // A function-local static is initialised once even when several threads arrive together.
  static Tables* t = BuildTables();
  return *t;
}

// The per-partition steps that an optimized build would swap; chosen once.
using FilterFarFn = void (*)(AecCore*, float yf[2][kAecPartLen1]);
using ScaleErrorFn = void (*)(AecCore*, float ef[2][kAecPartLen1]);
using FilterAdaptationFn = void (*)(AecCore*, float* fft, float ef[2][kAecPartLen1]);
using OverdriveAndSuppressFn = void (*)(AecCore*, float hNl[kAecPartLen1], float hNlFb, float efw[2][kAecPartLen1]);

// Adds up the product of far spectrum and filter over the partitions. The result accumulates in
// yf, so the caller must pass it zeroed.
void FilterFar(AecCore* aec, float yf[2][kAecPartLen1]) {
  for (int p = 0; p < kAecNumPartitions; ++p) {
    // xfBuf is circular with its newest spectrum at xfBufBlockPos, while wfBuf is in plain order.
    // With position 11 and p = 3, row 14 wraps to row 2, offset 130.
    int xPos = (p + aec->xfBufBlockPos) * kAecPartLen1;
    const int pos = p * kAecPartLen1;
    if (p + aec->xfBufBlockPos >= kAecNumPartitions) xPos -= kAecNumPartitions * kAecPartLen1;
    for (int j = 0; j < kAecPartLen1; ++j) {
      const float xr = aec->xfBuf[0][xPos + j], xi = aec->xfBuf[1][xPos + j];
      const float wr = aec->wfBuf[0][pos + j], wi = aec->wfBuf[1][pos + j];
      yf[0][j] += xr * wr - xi * wi;
      yf[1][j] += xr * wi + xi * wr;
    }
  }
}

// Turns the error spectrum into the adaptation step, in place: normalised by far-end power,
// limited in magnitude, then scaled by mu. Whatever needs the true error must read ef before this
// call.
void ScaleErrorSignal(AecCore* aec, float ef[2][kAecPartLen1]) {
  for (int i = 0; i < kAecPartLen1; ++i) {
    // The small constant keeps the division finite when the far end has been silent and xPow is 0.
    ef[0][i] /= (aec->xPow[i] + 1e-10f);
    ef[1][i] /= (aec->xPow[i] + 1e-10f);
    float abs_ef = std::sqrt(ef[0][i] * ef[0][i] + ef[1][i] * ef[1][i]);
    if (abs_ef > aec->errThresh) {
      // abs_ef is reused as a gain here, which shortens the vector but keeps its phase. With
      // errThresh 2e-6 and a magnitude of 8e-6 the factor is 0.25.
      abs_ef = aec->errThresh / (abs_ef + 1e-10f);
      ef[0][i] *= abs_ef;
      ef[1][i] *= abs_ef;
    }
    ef[0][i] *= aec->mu;
    ef[1][i] *= aec->mu;
  }
}

// Correlates the scaled error with each partition's far spectrum and adds the result to that
// partition's filter. fft is scratch space of 128 floats and its old content is lost.
void FilterAdaptation(AecCore* aec, float* fft, float ef[2][kAecPartLen1]) {
  for (int p = 0; p < kAecNumPartitions; ++p) {
    int xPos = (p + aec->xfBufBlockPos) * kAecPartLen1;
    const int pos = p * kAecPartLen1;
    if (p + aec->xfBufBlockPos >= kAecNumPartitions) xPos -= kAecNumPartitions * kAecPartLen1;
    for (int j = 0; j < kAecPartLen; ++j) {
      const float xr = aec->xfBuf[0][xPos + j], xi = aec->xfBuf[1][xPos + j];
      // conj(X) * E
      fft[2 * j] = xr * ef[0][j] + xi * ef[1][j];
      fft[2 * j + 1] = xr * ef[1][j] - xi * ef[0][j];
    }
    // The packed layout keeps the real value of bin 64 in slot 1. The loop has just written bin
    // 0's imaginary part there, so this must come after it.
    fft[1] = aec->xfBuf[0][xPos + kAecPartLen] * ef[0][kAecPartLen] +
             aec->xfBuf[1][xPos + kAecPartLen] * ef[1][kAecPartLen];
    OstraAec_RdftInverse128(fft);
    // Keep the gradient causal: a partition's filter spans 64 taps only.
    std::memset(fft + kAecPartLen, 0, sizeof(float) * kAecPartLen);
    // Undoes the factor of 64 that a forward and inverse pair introduces: 2 / 128 = 1 / 64.
    for (int j = 0; j < kAecPartLen; ++j) fft[j] *= 2.0f / kAecPartLen2;
    OstraAec_RdftForward128(fft);
    // Bins 0 and 64 of a real signal have no imaginary part, so just their real weights are
    // updated; the imaginary ones stay at the zero set by OstraAec_InitAec.
    aec->wfBuf[0][pos] += fft[0];
    aec->wfBuf[0][pos + kAecPartLen] += fft[1];
    for (int j = 1; j < kAecPartLen; ++j) {
      aec->wfBuf[0][pos + j] += fft[2 * j];
      aec->wfBuf[1][pos + j] += fft[2 * j + 1];
    }
  }
}

// Bends the gains hNl, applies them to efw and leaves the final gains in hNl for the comfort
// noise. At bin 64, a gain of 0.9 with hNlFb 0.5 becomes 0.4 * 0.5 + 0.6 * 0.9 = 0.74; with
// overDriveSm at 2 the exponent is 4, giving about 0.30.
void OverdriveAndSuppress(AecCore* aec, float hNl[kAecPartLen1], float hNlFb, float efw[2][kAecPartLen1]) {
  const Tables& t = T();
  for (int i = 0; i < kAecPartLen1; ++i) {
    // Gains above the feedback level are pulled down towards it; lower ones are left alone, so
    // this step can't weaken the suppression.
    if (hNl[i] > hNlFb) hNl[i] = t.weight_curve[i] * hNlFb + (1 - t.weight_curve[i]) * hNl[i];
    hNl[i] = std::pow(hNl[i], aec->overDriveSm * t.overdrive_curve[i]);
    efw[0][i] *= hNl[i];
    // The output step negates the imaginary parts back.
    efw[1][i] = -(efw[1][i] * hNl[i]);
  }
}

// Fixed before any core runs; never written afterwards.
const FilterFarFn g_filter_far = FilterFar;
const ScaleErrorFn g_scale_error = ScaleErrorSignal;
const FilterAdaptationFn g_filter_adaptation = FilterAdaptation;
const OverdriveAndSuppressFn g_overdrive_and_suppress = OverdriveAndSuppress;

// Transforms 128 samples and unpacks them into separate real and imaginary rows of 65 bins.
// time_data is overwritten, so callers pass a copy of anything they still need.
void TimeToFrequency(float time_data[kAecPartLen2], float freq_data[2][kAecPartLen1], bool window) {
  const Tables& t = T();
  if (window) {
    for (int i = 0; i < kAecPartLen; ++i) {
      time_data[i] *= t.window[i];
      time_data[kAecPartLen + i] *= t.window[kAecPartLen - i];
    }
  }
  OstraAec_RdftForward128(time_data);
  freq_data[1][0] = 0;
  freq_data[1][kAecPartLen] = 0;
  // The transform packs the two purely real bins, 0 and 64, into the first two slots.
  freq_data[0][0] = time_data[0];
  freq_data[0][kAecPartLen] = time_data[1];
  for (int i = 1; i < kAecPartLen; ++i) {
    freq_data[0][i] = time_data[2 * i];
    freq_data[1][i] = time_data[2 * i + 1];
  }
}

void Magnitude(float spectrum[2][kAecPartLen1], float out[kAecPartLen1]) {
  for (int i = 0; i < kAecPartLen1; ++i) {
    out[i] = std::sqrt(spectrum[0][i] * spectrum[0][i] + spectrum[1][i] * spectrum[1][i]);
  }
}

// Clamps before the cast, since converting an out-of-range float to int16_t is undefined. The cast
// drops the fraction: 40000 gives 32767 and -3.7 gives -3.
int16_t Saturate(float v) { return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)); }

// Derives a gain per bin from two coherences, microphone against error and microphone against far
// end, then rebuilds 64 samples by overlap-add. It expects the current partition in the second
// halves of dBuf, eBuf and dBufH, and shifts them down before returning. The output is one
// partition late, as it completes the previous half.
void NonLinearProcessing(AecCore* aec, int16_t* output, int16_t* outputH, float efw_out[2][kAecPartLen1]) {
  const Tables& t = T();
  float efw[2][kAecPartLen1], dfw[2][kAecPartLen1];
  float fft[kAecPartLen2];
  float cohde[kAecPartLen1], cohxd[kAecPartLen1];
  float hNl[kAecPartLen1], hNlPref[kAecPartLen1];
  float hNlFb = 0, hNlFbLow = 0;
  const float prefBandQuant = 0.75f, prefBandQuantLow = 0.5f;
  // The band that drives the decisions covers about the same frequencies at either rate: bins 4 to
  // 27 of 62.5 Hz at 8 kHz, bins 2 to 13 of 125 Hz at 16 kHz.
  const int prefBandSize = 24 / aec->mult;
  const int minPrefBand = 4 / aec->mult;
  static const float kCoh8k[2] = {0.9f, 0.1f};
  static const float kCoh16k[2] = {0.93f, 0.07f};
  // Partitions last 8 ms at 8 kHz and 4 ms at 16 kHz, so the faster rate forgets less per
  // partition.
  const float* ptrGCoh = aec->mult == 1 ? kCoh8k : kCoh16k;

  aec->delayEstCtr++;
  // The search below runs once in 10 partitions at 8 kHz and once in 20 at 16 kHz, which is 80 ms
  // either way.
  if (aec->delayEstCtr == 10 * aec->mult) aec->delayEstCtr = 0;
  if (aec->delayEstCtr == 0) {
    float wfEnMax = 0;
    aec->delayIdx = 0;
    for (int p = 0; p < kAecNumPartitions; ++p) {
      const int pos = p * kAecPartLen1;
      float wfEn = 0;
      for (int j = 0; j < kAecPartLen1; ++j) {
        wfEn += aec->wfBuf[0][pos + j] * aec->wfBuf[0][pos + j] + aec->wfBuf[1][pos + j] * aec->wfBuf[1][pos + j];
      }
      // The partition with the most filter energy marks where the echo path is strongest. The
      // strict comparison keeps the earliest on a tie and index 0 for an all-zero filter.
      if (wfEn > wfEnMax) {
        wfEnMax = wfEn;
        aec->delayIdx = p;
      }
    }
  }

  // The windowed far spectrum of this partition joins the history.
  float xfw_read[kSpectrumFloats] = {};
  float* xfw_ptr = nullptr;
  if (OstraRingBuffer_Read(aec->far_buf_windowed, reinterpret_cast<void**>(&xfw_ptr), xfw_read, 1) == 1) {
    std::memcpy(&aec->xfwBuf[0][0], xfw_ptr, sizeof(float) * kAecPartLen1);
    std::memcpy(&aec->xfwBuf[1][0], xfw_ptr + kAecPartLen1, sizeof(float) * kAecPartLen1);
  } else {
    // No far spectrum is queued, so this partition counts as far-end silence.
    std::memset(&aec->xfwBuf[0][0], 0, sizeof(float) * kAecPartLen1);
    std::memset(&aec->xfwBuf[1][0], 0, sizeof(float) * kAecPartLen1);
  }
  // Since xfwBuf is ordered newest first, row delayIdx is the far spectrum from that many
  // partitions ago, lined up with the echo now in the microphone signal.
  const float* xfw_re = &aec->xfwBuf[0][aec->delayIdx * kAecPartLen1];
  const float* xfw_im = &aec->xfwBuf[1][aec->delayIdx * kAecPartLen1];

  std::memcpy(fft, aec->dBuf, sizeof(fft));
  TimeToFrequency(fft, dfw, true);
  std::memcpy(fft, aec->eBuf, sizeof(fft));
  TimeToFrequency(fft, efw, true);

  float sdSum = 0, seSum = 0;
  for (int i = 0; i < kAecPartLen1; ++i) {
    aec->sd[i] = ptrGCoh[0] * aec->sd[i] + ptrGCoh[1] * (dfw[0][i] * dfw[0][i] + dfw[1][i] * dfw[1][i]);
    aec->se[i] = ptrGCoh[0] * aec->se[i] + ptrGCoh[1] * (efw[0][i] * efw[0][i] + efw[1][i] * efw[1][i]);
    // The floor of 15 keeps the far power away from zero, so a nearly silent far end can't produce
    // a high coherence from tiny numbers.
    aec->sx[i] = ptrGCoh[0] * aec->sx[i] +
                 ptrGCoh[1] * std::max(xfw_re[i] * xfw_re[i] + xfw_im[i] * xfw_im[i], 15.0f);
    // Smoothed cross spectra, conj(d) * e here and conj(d) * x below; their squared magnitudes
    // feed the coherences.
    aec->sde[i][0] = ptrGCoh[0] * aec->sde[i][0] + ptrGCoh[1] * (dfw[0][i] * efw[0][i] + dfw[1][i] * efw[1][i]);
    aec->sde[i][1] = ptrGCoh[0] * aec->sde[i][1] + ptrGCoh[1] * (dfw[0][i] * efw[1][i] - dfw[1][i] * efw[0][i]);
    aec->sxd[i][0] = ptrGCoh[0] * aec->sxd[i][0] + ptrGCoh[1] * (dfw[0][i] * xfw_re[i] + dfw[1][i] * xfw_im[i]);
    aec->sxd[i][1] = ptrGCoh[0] * aec->sxd[i][1] + ptrGCoh[1] * (dfw[0][i] * xfw_im[i] - dfw[1][i] * xfw_re[i]);
    sdSum += aec->sd[i];
    seSum += aec->se[i];
  }

  // A filter that makes the error louder than the microphone is worse than
  // none: suppress on the microphone signal until it recovers.
  if (aec->divergeState == 0) {
    // The two thresholds form a hysteresis. With sdSum at 100 the state is entered once seSum
    // passes 100 and left once it falls below about 95.2.
    if (seSum > sdSum) aec->divergeState = 1;
  } else if (seSum * 1.05f < sdSum) {
    aec->divergeState = 0;
  }
  // The smoothed spectra above already include the real error, so the swap changes what is
  // suppressed but not this partition's coherence or the next divergence test.
  if (aec->divergeState == 1) std::memcpy(efw, dfw, sizeof(efw));
  // At roughly 13 dB more error than microphone power the filter is past recovery by adaptation,
  // so it restarts from zero.
  if (seSum > 19.95f * sdSum) std::memset(aec->wfBuf, 0, sizeof(aec->wfBuf));

  for (int i = 0; i < kAecPartLen1; ++i) {
    // cohde near 1 means the error still matches the microphone, so little echo was removed. cohxd
    // near 1 means the microphone matches the far end, so it is mostly echo.
    cohde[i] = (aec->sde[i][0] * aec->sde[i][0] + aec->sde[i][1] * aec->sde[i][1]) / (aec->sd[i] * aec->se[i] + 1e-10f);
    cohxd[i] = (aec->sxd[i][0] * aec->sxd[i][0] + aec->sxd[i][1] * aec->sxd[i][1]) / (aec->sx[i] * aec->sd[i] + 1e-10f);
  }
  float hNlXdAvg = 0, hNlDeAvg = 0;
  for (int i = minPrefBand; i < minPrefBand + prefBandSize; ++i) {
    hNlXdAvg += cohxd[i];
    hNlDeAvg += cohde[i];
  }
  // Inverted so that both averages read alike: high means near-end speech, low means echo.
  hNlXdAvg = 1 - hNlXdAvg / prefBandSize;
  hNlDeAvg /= prefBandSize;

  if (hNlXdAvg < 0.75f && hNlXdAvg < aec->hNlXdAvgMin) aec->hNlXdAvgMin = hNlXdAvg;
  // Near-end speech needs both averages high, while either one falling low ends it. Values in
  // between keep the previous state.
  if (hNlDeAvg > 0.98f && hNlXdAvg > 0.9f) {
    aec->stNearState = 1;
  } else if (hNlDeAvg < 0.95f || hNlXdAvg < 0.8f) {
    aec->stNearState = 0;
  }

  // The exact comparison works because the creep further down is clamped to 1.0f. It holds until
  // the first far-end coherence is seen, and again after a long stretch without any.
  if (aec->hNlXdAvgMin == 1) {
    aec->echoState = 0;
    aec->overDrive = kMinOverDrive[aec->nlp_mode];
    if (aec->stNearState == 1) {
      std::memcpy(hNl, cohde, sizeof(hNl));
      hNlFb = hNlFbLow = hNlDeAvg;
    } else {
      for (int i = 0; i < kAecPartLen1; ++i) hNl[i] = 1 - cohxd[i];
      hNlFb = hNlFbLow = hNlXdAvg;
    }
  } else if (aec->stNearState == 1) {
    aec->echoState = 0;
    std::memcpy(hNl, cohde, sizeof(hNl));
    hNlFb = hNlFbLow = hNlDeAvg;
  } else {
    aec->echoState = 1;
    // Echo is likely, so each bin takes the more pessimistic of the two estimates.
    for (int i = 0; i < kAecPartLen1; ++i) hNl[i] = std::min(cohde[i], 1 - cohxd[i]);
    std::memcpy(hNlPref, &hNl[minPrefBand], sizeof(float) * prefBandSize);
    std::sort(hNlPref, hNlPref + prefBandSize);
    // Order statistics of the preferred band. With 24 bins the indices are floor(0.75 * 23) = 17
    // and floor(0.5 * 23) = 11; with 12 bins they are 8 and 5. Only the copy is sorted, so hNl
    // keeps its bin order.
    hNlFb = hNlPref[static_cast<int>(std::floor(prefBandQuant * (prefBandSize - 1)))];
    hNlFbLow = hNlPref[static_cast<int>(std::floor(prefBandQuantLow * (prefBandSize - 1)))];
  }

  if (hNlFbLow < 0.6f && hNlFbLow < aec->hNlFbLocalMin) {
    aec->hNlFbLocalMin = hNlFbLow;
    aec->hNlFbMin = hNlFbLow;
    aec->hNlNewMin = 1;
    aec->hNlMinCtr = 0;
  }
  // Both minima creep back towards 1 so that old echo is forgotten; dividing by mult keeps the
  // speed per second equal at both rates. From 0.75, hNlXdAvgMin takes about 417 partitions of 8
  // ms, some 3.3 seconds.
  aec->hNlFbLocalMin = std::min(aec->hNlFbLocalMin + 0.0008f / aec->mult, 1.0f);
  aec->hNlXdAvgMin = std::min(aec->hNlXdAvgMin + 0.0006f / aec->mult, 1.0f);
  // A new minimum is counted once in its own partition and again in the next, so it takes effect
  // after one partition without a lower one.
  if (aec->hNlNewMin == 1) aec->hNlMinCtr++;
  if (aec->hNlMinCtr == 2) {
    aec->hNlNewMin = 0;
    aec->hNlMinCtr = 0;
    // Both logarithms are negative, so the quotient is positive. In mode 1 a minimum of 0.1 gives
    // -11.5 / -2.303, about 5, while 0.01 gives about 2.5. The small constant inside the logarithm
    // covers a minimum of 0.
    aec->overDrive = std::max(kTargetSupp[aec->nlp_mode] / (std::log(aec->hNlFbMin + 1e-10f) + 1e-10f),
                              kMinOverDrive[aec->nlp_mode]);
  }
  if (aec->overDrive < aec->overDriveSm) {
    // Suppression eases off slowly and tightens quickly: going from 5 to 2 the first step reaches
    // 4.97, going from 2 to 5 it reaches 2.3.
    aec->overDriveSm = 0.99f * aec->overDriveSm + 0.01f * aec->overDrive;
  } else {
    aec->overDriveSm = 0.9f * aec->overDriveSm + 0.1f * aec->overDrive;
  }

  g_overdrive_and_suppress(aec, hNl, hNlFb, efw);

  // Comfort noise where the suppressor took the signal away.
  int16_t randW16[kAecPartLen];
  float rand[kAecPartLen];
  OstraSpl_RandUArray(randW16, kAecPartLen, &aec->seed);
  for (int i = 0; i < kAecPartLen; ++i) rand[i] = static_cast<float>(randW16[i]) / 32768;
  float noise[kAecPartLen1], u[2][kAecPartLen1];
  for (int i = 0; i < kAecPartLen1; ++i) noise[i] = std::sqrt(aec->noisePow[i]);
  u[0][0] = 0;
  u[1][0] = 0;
  for (int i = 1; i < kAecPartLen1; ++i) {
    const float phase = 2.0f * static_cast<float>(M_PI) * rand[i - 1];
    u[0][i] = noise[i] * std::cos(phase);
    // The sign follows the negated imaginary parts that OverdriveAndSuppress leaves in efw, so the
    // noise can be added before both are flipped back.
    u[1][i] = -noise[i] * std::sin(phase);
  }
  u[1][kAecPartLen] = 0;
  for (int i = 0; i < kAecPartLen1; ++i) {
    // Fills in the power the gain removed: a gain of 0.6 lets through 0.36 of it, so the noise is
    // scaled by 0.8. The max guards the root against a gain slightly above 1.
    const float tmp = std::sqrt(std::max(1 - hNl[i] * hNl[i], 0.0f));
    efw[0][i] += tmp * u[0][i];
    efw[1][i] += tmp * u[1][i];
  }

  // The upper band has no adaptive filter of its own. It gets a single gain, the mean of hNl over
  // bins 32 to 63, and noise at the average level of the lower band's upper half. uH is filled and
  // read at 32000 alone.
  float nlpGainHband = 0;
  float uH[2][kAecPartLen1];
  if (aec->sampFreq == 32000) {
    float noiseAvg = 0, tmpAvg = 0;
    for (int i = kAecPartLen / 2; i < kAecPartLen1; ++i) {
      noiseAvg += noise[i];
      tmpAvg += std::sqrt(std::max(1 - hNl[i] * hNl[i], 0.0f));
    }
    noiseAvg /= static_cast<float>(kAecPartLen1 - kAecPartLen / 2);
    tmpAvg /= static_cast<float>(kAecPartLen1 - kAecPartLen / 2);
    uH[0][0] = 0;
    uH[1][0] = 0;
    for (int i = 1; i < kAecPartLen1; ++i) {
      const float phase = 2.0f * static_cast<float>(M_PI) * rand[i - 1];
      uH[0][i] = tmpAvg * noiseAvg * std::cos(phase);
      uH[1][i] = -tmpAvg * noiseAvg * std::sin(phase);
    }
    uH[1][kAecPartLen] = 0;
    for (int i = kAecPartLen / 2; i < kAecPartLen; ++i) nlpGainHband += hNl[i];
    nlpGainHband /= static_cast<float>(kAecPartLen - kAecPartLen / 2);
  }

  // The copy still has negated imaginary parts, which does not matter for magnitudes but would for
  // any use of the phase.
  std::memcpy(efw_out, efw, sizeof(efw));

  fft[0] = efw[0][0];
  fft[1] = efw[0][kAecPartLen];
  for (int i = 1; i < kAecPartLen; ++i) {
    fft[2 * i] = efw[0][i];
    fft[2 * i + 1] = -efw[1][i];
  }
  OstraAec_RdftInverse128(fft);
  const float scale = 2.0f / kAecPartLen2;
  for (int i = 0; i < kAecPartLen; ++i) {
    // The sine window is applied again here, so its square weights each half and overlapping
    // halves sum to unity. The second half waits in outBuf for the next partition.
    output[i] = Saturate(fft[i] * scale * t.window[i] + aec->outBuf[i]);
    aec->outBuf[i] = fft[kAecPartLen + i] * scale * t.window[kAecPartLen - i];
  }

  if (aec->sampFreq == 32000) {
    fft[0] = uH[0][0];
    fft[1] = uH[0][kAecPartLen];
    for (int i = 1; i < kAecPartLen; ++i) {
      fft[2 * i] = uH[0][i];
      fft[2 * i + 1] = uH[1][i];
    }
    OstraAec_RdftInverse128(fft);
    for (int i = 0; i < kAecPartLen; ++i) {
      // Reads the first half of dBufH, the previous partition, to match the one-partition delay of
      // the lower band's overlap-add.
      outputH[i] = Saturate(aec->dBufH[i] * nlpGainHband + 0.4f * scale * fft[i]);
    }
  }

  // The shift has to follow the output step, which still needed the old first half of dBufH.
  std::memcpy(aec->dBuf, aec->dBuf + kAecPartLen, sizeof(float) * kAecPartLen);
  std::memcpy(aec->eBuf, aec->eBuf + kAecPartLen, sizeof(float) * kAecPartLen);
  if (aec->sampFreq == 32000) std::memcpy(aec->dBufH, aec->dBufH + kAecPartLen, sizeof(float) * kAecPartLen);
  // Source and destination overlap, hence memmove. Row 0 keeps a stale copy until the next
  // partition overwrites it.
  std::memmove(&aec->xfwBuf[0][kAecPartLen1], &aec->xfwBuf[0][0],
               sizeof(float) * (kAecNumPartitions - 1) * kAecPartLen1);
  std::memmove(&aec->xfwBuf[1][kAecPartLen1], &aec->xfwBuf[1][0],
               sizeof(float) * (kAecNumPartitions - 1) * kAecPartLen1);
}

// Handles one partition and must be called with at least 64 near samples queued, which
// OstraAec_ProcessFrame checks. It consumes one far spectrum from each far buffer, keeping the
// plain and windowed histories in step.
void ProcessBlock(AecCore* aec) {
  float fft[kAecPartLen2];
  float xf[2][kAecPartLen1], df[2][kAecPartLen1], ef[2][kAecPartLen1], yf[2][kAecPartLen1] = {};
  float efw[2][kAecPartLen1];
  int16_t nearend[kAecPartLen], output[kAecPartLen], outputH[kAecPartLen] = {};
  int16_t* nearend_ptr = nullptr;

  const float gPow[2] = {0.9f, 0.1f};
  const int noiseInitBlocks = 500 * aec->mult;

  // The read may return a pointer into the ring buffer instead of filling the local array, so the
  // data is taken through the pointer.
  OstraRingBuffer_Read(aec->nearFrBuf, reinterpret_cast<void**>(&nearend_ptr), nearend, kAecPartLen);
  for (int i = 0; i < kAecPartLen; ++i) aec->dBuf[kAecPartLen + i] = nearend_ptr[i];
  if (aec->sampFreq == 32000) {
    int16_t nearH[kAecPartLen];
    int16_t* nearH_ptr = nullptr;
    OstraRingBuffer_Read(aec->nearFrBufH, reinterpret_cast<void**>(&nearH_ptr), nearH, kAecPartLen);
    for (int i = 0; i < kAecPartLen; ++i) aec->dBufH[kAecPartLen + i] = nearH_ptr[i];
  }

  float far_read[kSpectrumFloats] = {};
  float* far_ptr = nullptr;
  if (OstraRingBuffer_Read(aec->far_buf, reinterpret_cast<void**>(&far_ptr), far_read, 1) == 1) {
    std::memcpy(xf[0], far_ptr, sizeof(float) * kAecPartLen1);
    std::memcpy(xf[1], far_ptr + kAecPartLen1, sizeof(float) * kAecPartLen1);
  } else {
    // On far-end underrun the partition is processed as silence, and a zero spectrum enters the
    // filter history.
    std::memset(xf, 0, sizeof(xf));
  }

  std::memcpy(fft, aec->dBuf, sizeof(fft));
  TimeToFrequency(fft, df, false);

  for (int i = 0; i < kAecPartLen1; ++i) {
    const float far_spectrum = xf[0][i] * xf[0][i] + xf[1][i] * xf[1][i];
    // Scaled by the 12 partitions because the filter's total input power is the sum over all of
    // them; a steady far power P settles at 12 * P.
    aec->xPow[i] = gPow[0] * aec->xPow[i] + gPow[1] * kAecNumPartitions * far_spectrum;
    const float near_spectrum = df[0][i] * df[0][i] + df[1][i] * df[1][i];
    aec->dPow[i] = gPow[0] * aec->dPow[i] + gPow[1] * near_spectrum;
  }

  const float ramp = 1.0002f;
  if (aec->noiseEstCtr > 50) {
    for (int i = 0; i < kAecPartLen1; ++i) {
      if (aec->dPow[i] < aec->dMinPow[i]) {
        // A lower value closes 90 percent of the gap at once, otherwise the floor rises 0.02
        // percent per partition. With a floor of 200 and a power of 100 the result is 110 *
        // 1.0002, about 110.02.
        aec->dMinPow[i] = (aec->dPow[i] + 0.1f * (aec->dMinPow[i] - aec->dPow[i])) * ramp;
      } else {
        aec->dMinPow[i] *= ramp;
      }
    }
  }
  if (aec->noiseEstCtr < noiseInitBlocks) {
    aec->noiseEstCtr++;
    for (int i = 0; i < kAecPartLen1; ++i) {
      if (aec->dMinPow[i] > aec->dInitMinPow[i]) {
        // For the first 4 seconds the noise level climbs from 0 in small steps and drops at once.
        // This hides the 1.0e6 start value of dMinPow, which would otherwise come out as loud
        // comfort noise.
        aec->dInitMinPow[i] = 0.999f * aec->dInitMinPow[i] + 0.001f * aec->dMinPow[i];
      } else {
        aec->dInitMinPow[i] = aec->dMinPow[i];
      }
    }
    aec->noisePow = aec->dInitMinPow;
  } else {
    aec->noisePow = aec->dMinPow;
  }

  float abs_spectrum[kAecPartLen1];
  if (aec->delay_logging_enabled) {
    Magnitude(xf, abs_spectrum);
    // The far spectrum must enter the shared history before the three estimators are run against
    // it in this partition.
    if (OstraDelayEstimator_AddFarSpectrumFloat(aec->delay_estimator_farend, abs_spectrum, kAecPartLen1) == 0) {
      Magnitude(df, abs_spectrum);
      const int delay = OstraDelayEstimator_ProcessFloat(aec->delay_estimator[0], abs_spectrum, kAecPartLen1);
      // A negative delay means no estimate and is not counted; the upper bound protects the
      // histogram array.
      if (delay >= 0 && delay < kAecHistogramSize) aec->delay_histogram[delay]++;
    }
  }

  // The position moves backwards so that partition p of the filter meets the spectrum from p
  // partitions ago. The new spectrum has to be stored before filtering, or partition 0 would work
  // on the oldest one.
  aec->xfBufBlockPos -= 1;
  if (aec->xfBufBlockPos == -1) aec->xfBufBlockPos = kAecNumPartitions - 1;
  std::memcpy(aec->xfBuf[0] + aec->xfBufBlockPos * kAecPartLen1, xf[0], sizeof(float) * kAecPartLen1);
  std::memcpy(aec->xfBuf[1] + aec->xfBufBlockPos * kAecPartLen1, xf[1], sizeof(float) * kAecPartLen1);

  g_filter_far(aec, yf);

  fft[0] = yf[0][0];
  fft[1] = yf[0][kAecPartLen];
  for (int i = 1; i < kAecPartLen; ++i) {
    fft[2 * i] = yf[0][i];
    fft[2 * i + 1] = yf[1][i];
  }
  OstraAec_RdftInverse128(fft);
  const float scale = 2.0f / kAecPartLen2;
  float e[kAecPartLen];
  // Overlap-save: multiplying spectra gives a circular convolution, and the last 64 of the 128
  // samples are the ones free of wrap-around.
  for (int i = 0; i < kAecPartLen; ++i) e[i] = aec->dBuf[kAecPartLen + i] - fft[kAecPartLen + i] * scale;
  std::memcpy(aec->eBuf + kAecPartLen, e, sizeof(e));
  // Zeros in front of the error match the half discarded above, so the gradient is based on valid
  // samples alone.
  std::memset(fft, 0, sizeof(float) * kAecPartLen);
  std::memcpy(fft + kAecPartLen, e, sizeof(e));
  TimeToFrequency(fft, ef, false);

  if (aec->delay_logging_enabled) {
    // Done before g_scale_error, which replaces the error with the adaptation step; the same holds
    // for the level update below.
    Magnitude(ef, abs_spectrum);
    OstraDelayEstimator_ProcessFloat(aec->delay_estimator[1], abs_spectrum, kAecPartLen1);
  }
  if (aec->metricsMode == 1) UpdateLevel(&aec->linoutlevel, ef);

  g_scale_error(aec, ef);
  g_filter_adaptation(aec, fft, ef);

  NonLinearProcessing(aec, output, outputH, efw);

  if (aec->delay_logging_enabled) {
    Magnitude(efw, abs_spectrum);
    OstraDelayEstimator_ProcessFloat(aec->delay_estimator[2], abs_spectrum, kAecPartLen1);
  }
  if (aec->metricsMode == 1) {
    UpdateLevel(&aec->nlpoutlevel, efw);
    UpdateLevel(&aec->farlevel, xf);
    UpdateLevel(&aec->nearlevel, df);
    UpdateMetrics(aec);
  }
  if (aec->delay_logging_enabled) UpdateQuality(aec->quality);

  OstraRingBuffer_Write(aec->outFrBuf, output, kAecPartLen);
  if (aec->sampFreq == 32000) OstraRingBuffer_Write(aec->outFrBufH, outputH, kAecPartLen);
}

}  // namespace

void OstraAec_RdftInit() { (void)T(); }

void OstraAec_RdftForward128(float* a) {
  const Tables& t = T();
  Ostra_rdft(kAecPartLen2, 1, a, const_cast<size_t*>(t.ip), const_cast<float*>(t.w));
}

void OstraAec_RdftInverse128(float* a) {
  const Tables& t = T();
  Ostra_rdft(kAecPartLen2, -1, a, const_cast<size_t*>(t.ip), const_cast<float*>(t.w));
}

// On failure *aecInst is null and the return value is -1. A created instance is not ready to
// process: mult is still 0, and NonLinearProcessing divides by it.
int OstraAec_CreateAec(AecCore** aecInst) {
  if (aecInst == nullptr) return -1;
  *aecInst = nullptr;
  // Zeroed memory leaves null in the pointers not yet assigned, so the cleanup below sees no
  // garbage in a half-built instance.
  auto* aec = static_cast<AecCore*>(std::calloc(1, sizeof(AecCore)));
  if (aec == nullptr) return -1;
  const size_t frame_buf = kAecFrameLen + kAecPartLen;
  aec->nearFrBuf = OstraRingBuffer_Create(frame_buf, sizeof(int16_t));
  aec->outFrBuf = OstraRingBuffer_Create(frame_buf, sizeof(int16_t));
  aec->nearFrBufH = OstraRingBuffer_Create(frame_buf, sizeof(int16_t));
  aec->outFrBufH = OstraRingBuffer_Create(frame_buf, sizeof(int16_t));
  aec->far_buf = OstraRingBuffer_Create(kAecFarHistory, sizeof(float) * kSpectrumFloats);
  aec->far_buf_windowed = OstraRingBuffer_Create(kAecFarHistory, sizeof(float) * kSpectrumFloats);
  aec->delay_estimator_farend = OstraDelayEstimator_CreateFarend(kAecPartLen1, kAecHistogramSize);
  if (aec->delay_estimator_farend != nullptr) {
    for (DelayEstimator*& d : aec->delay_estimator) {
      d = OstraDelayEstimator_Create(aec->delay_estimator_farend, kAecLookahead);
    }
  }
  aec->quality = static_cast<AecQuality*>(std::calloc(1, sizeof(AecQuality)));
  if (aec->nearFrBuf == nullptr || aec->outFrBuf == nullptr || aec->nearFrBufH == nullptr ||
      aec->outFrBufH == nullptr || aec->far_buf == nullptr || aec->far_buf_windowed == nullptr ||
      aec->delay_estimator_farend == nullptr || aec->delay_estimator[0] == nullptr ||
      aec->delay_estimator[1] == nullptr || aec->delay_estimator[2] == nullptr || aec->quality == nullptr) {
    OstraAec_FreeAec(aec);
    return -1;
  }
  // Borrowed pointers: the estimators belong to the core, so freeing the quality struct must not
  // free them.
  aec->quality->estimator_a = aec->delay_estimator[0];
  aec->quality->estimator_b = aec->delay_estimator[1];
  aec->quality->estimator_c = aec->delay_estimator[2];
  InitQuality(aec->quality);
  OstraAec_RdftInit();
  *aecInst = aec;
  return 0;
}

void OstraAec_FreeAec(AecCore* aec) {
  if (aec == nullptr) return;
  OstraRingBuffer_Free(aec->nearFrBuf);
  OstraRingBuffer_Free(aec->outFrBuf);
  OstraRingBuffer_Free(aec->nearFrBufH);
  OstraRingBuffer_Free(aec->outFrBufH);
  OstraRingBuffer_Free(aec->far_buf);
  OstraRingBuffer_Free(aec->far_buf_windowed);
  // The estimators go before the far-end state they were created on.
  for (DelayEstimator* d : aec->delay_estimator) OstraDelayEstimator_Free(d);
  OstraDelayEstimator_FreeFarend(aec->delay_estimator_farend);
  std::free(aec->quality);
  std::free(aec);
}

// Resets an instance for a sampling rate and can be called again to restart it. A -1 after the
// rate check leaves the state partly reset, so another call has to succeed before processing.
int OstraAec_InitAec(AecCore* aec, int sampFreq) {
  if (aec == nullptr) return -1;
  if (sampFreq != 8000 && sampFreq != 16000 && sampFreq != 32000) return -1;
  aec->sampFreq = sampFreq;
  if (sampFreq == 8000) {
    aec->mu = 0.6f;
    aec->errThresh = 2e-6f;
    aec->mult = 1;
  } else {
    // At 32000 the filter works on the lower band, which runs at 16 kHz, so both rates share these
    // settings.
    aec->mu = 0.5f;
    aec->errThresh = 1.5e-6f;
    aec->mult = 2;
  }
  if (OstraRingBuffer_Init(aec->nearFrBuf) != 0 || OstraRingBuffer_Init(aec->outFrBuf) != 0 ||
      OstraRingBuffer_Init(aec->nearFrBufH) != 0 || OstraRingBuffer_Init(aec->outFrBufH) != 0 ||
      OstraRingBuffer_Init(aec->far_buf) != 0 || OstraRingBuffer_Init(aec->far_buf_windowed) != 0) {
    return -1;
  }
  // Frames of 80 against partitions of 64 leave the output short in the
  // first three frames. Starting with 48 zero samples covers exactly that,
  // so the start is padded with silence instead of re-reading samples already
  // handed out; the steady latency is the same.
  const int16_t zeros[kOutputLead] = {};
  OstraRingBuffer_Write(aec->outFrBuf, zeros, kOutputLead);
  OstraRingBuffer_Write(aec->outFrBufH, zeros, kOutputLead);
  aec->system_delay = 0;
  if (OstraDelayEstimator_InitFarend(aec->delay_estimator_farend) != 0) return -1;
  for (DelayEstimator* d : aec->delay_estimator) {
    if (OstraDelayEstimator_Init(d) != 0) return -1;
  }
  aec->delay_logging_enabled = 0;
  std::memset(aec->delay_histogram, 0, sizeof(aec->delay_histogram));
  InitQuality(aec->quality);

  aec->knownDelay = 0;
  aec->delayEstCtr = 0;
  std::memset(aec->dBuf, 0, sizeof(aec->dBuf));
  std::memset(aec->eBuf, 0, sizeof(aec->eBuf));
  std::memset(aec->dBufH, 0, sizeof(aec->dBufH));
  for (int i = 0; i < kAecPartLen1; ++i) {
    aec->xPow[i] = 0;
    aec->dPow[i] = 0;
    aec->dMinPow[i] = 1.0e6f;
    aec->dInitMinPow[i] = 0;
    aec->sx[i] = 1.0f;
    aec->sd[i] = 1.0f;
    aec->se[i] = 0;
    aec->sde[i][0] = aec->sde[i][1] = 0;
    aec->sxd[i][0] = aec->sxd[i][1] = 0;
  }
  // Points into this same struct, so a bytewise copy of an AecCore would go on using the
  // original's noise estimate.
  aec->noisePow = aec->dInitMinPow;
  aec->noiseEstCtr = 0;
  std::memset(aec->xfBuf, 0, sizeof(aec->xfBuf));
  std::memset(aec->wfBuf, 0, sizeof(aec->wfBuf));
  std::memset(aec->xfwBuf, 0, sizeof(aec->xfwBuf));
  aec->xfBufBlockPos = 0;
  aec->hNlFbMin = 1;
  aec->hNlFbLocalMin = 1;
  aec->hNlXdAvgMin = 1;
  aec->hNlNewMin = 0;
  aec->hNlMinCtr = 0;
  aec->overDrive = 2;
  aec->overDriveSm = 2;
  aec->nlp_mode = 1;
  std::memset(aec->outBuf, 0, sizeof(aec->outBuf));
  aec->delayIdx = 0;
  aec->stNearState = 0;
  aec->echoState = 0;
  aec->divergeState = 0;
  aec->seed = 777;
  aec->metricsMode = 0;
  InitMetrics(aec);
  OstraAec_RdftInit();
  return 0;
}

// An nlp_mode outside 0 to 2 rejects the whole call, leaving metrics and delay logging unchanged
// as well. Enabling delay logging again clears the histogram.
void OstraAec_SetConfigCore(AecCore* aec, int nlp_mode, int metrics_mode, int delay_logging) {
  if (aec == nullptr || nlp_mode < 0 || nlp_mode > 2) return;
  aec->nlp_mode = nlp_mode;
  aec->metricsMode = metrics_mode;
  if (aec->metricsMode) InitMetrics(aec);
  aec->delay_logging_enabled = delay_logging;
  if (aec->delay_logging_enabled) std::memset(aec->delay_histogram, 0, sizeof(aec->delay_histogram));
}

// system_delay is not raised here; the caller accounts for the new samples through
// OstraAec_SetSystemDelay.
void OstraAec_BufferFarendPartition(AecCore* aec, const float* farend) {
  float fft[kAecPartLen2];
  float xf[2][kAecPartLen1];
  // A full history loses its oldest spectrum, and with it 64 buffered samples.
  if (OstraRingBuffer_AvailableWrite(aec->far_buf) < 1) OstraAec_MoveFarReadPtr(aec, 1);
  std::memcpy(fft, farend, sizeof(fft));
  TimeToFrequency(fft, xf, false);
  OstraRingBuffer_Write(aec->far_buf, &xf[0][0], 1);
  // Copied afresh because the first transform overwrote fft.
  std::memcpy(fft, farend, sizeof(fft));
  TimeToFrequency(fft, xf, true);
  OstraRingBuffer_Write(aec->far_buf_windowed, &xf[0][0], 1);
}

// Moves both far histories together, forwards to skip spectra or backwards to reuse old ones.
// system_delay follows the count really moved: 1 forwards lowers it by 64, 3 backwards raises it
// by 192.
int OstraAec_MoveFarReadPtr(AecCore* aec, int elements) {
  const int moved = OstraRingBuffer_MoveReadPtr(aec->far_buf, elements);
  OstraRingBuffer_MoveReadPtr(aec->far_buf_windowed, elements);
  aec->system_delay -= moved * kAecPartLen;
  return moved;
}

// Takes 80 samples per band; nearendH and outH are touched at 32000 alone. Leftovers of 16, 32 and
// 48 near samples build up over three frames, so the fourth runs two partitions instead of one.
void OstraAec_ProcessFrame(AecCore* aec, const int16_t* nearend, const int16_t* nearendH, int knownDelay,
                           int16_t* out, int16_t* outH) {
  OstraRingBuffer_Write(aec->nearFrBuf, nearend, kAecFrameLen);
  if (aec->sampFreq == 32000) OstraRingBuffer_Write(aec->nearFrBufH, nearendH, kAecFrameLen);

  // Keep at least a frame of far end ahead of the near end, re-reading old
  // spectra when the render side has fallen behind.
  if (aec->system_delay < kAecFrameLen) OstraAec_MoveFarReadPtr(aec, -(aec->mult + 1));

  // Follows changes in the reported delay in whole partitions. Going from 0 to 100 gives -132 / 64
  // = -2, so two old spectra are read again and knownDelay becomes 128; the next call computes -4
  // / 64 = 0 and stays put.
  const int move_elements = (aec->knownDelay - knownDelay - 32) / kAecPartLen;
  // Goes to the ring buffers directly because this is realignment: unlike in
  // OstraAec_MoveFarReadPtr, system_delay must stay as it is.
  const int moved = OstraRingBuffer_MoveReadPtr(aec->far_buf, move_elements);
  OstraRingBuffer_MoveReadPtr(aec->far_buf_windowed, move_elements);
  aec->knownDelay -= moved * kAecPartLen;

  while (OstraRingBuffer_AvailableRead(aec->nearFrBuf) >= static_cast<size_t>(kAecPartLen)) ProcessBlock(aec);

  aec->system_delay -= kAecFrameLen;
  const int available = static_cast<int>(OstraRingBuffer_AvailableRead(aec->outFrBuf));
  if (available < kAecFrameLen) {
    // A negative count steps back over samples already handed out, so the read below can still
    // deliver a full frame.
    OstraRingBuffer_MoveReadPtr(aec->outFrBuf, available - kAecFrameLen);
    if (aec->sampFreq == 32000) OstraRingBuffer_MoveReadPtr(aec->outFrBufH, available - kAecFrameLen);
  }
  int16_t* ptr = nullptr;
  if (OstraRingBuffer_Read(aec->outFrBuf, reinterpret_cast<void**>(&ptr), out, kAecFrameLen) == kAecFrameLen &&
      ptr != out) {
    // Needed when the read returned a pointer into the ring buffer and left out unfilled.
    std::memcpy(out, ptr, sizeof(int16_t) * kAecFrameLen);
  }
  if (aec->sampFreq == 32000) {
    ptr = nullptr;
    if (OstraRingBuffer_Read(aec->outFrBufH, reinterpret_cast<void**>(&ptr), outH, kAecFrameLen) == kAecFrameLen &&
        ptr != outH) {
      std::memcpy(outH, ptr, sizeof(int16_t) * kAecFrameLen);
    }
  }
}

int OstraAec_system_delay(const AecCore* aec) { return aec->system_delay; }
void OstraAec_SetSystemDelay(AecCore* aec, int delay) { aec->system_delay = delay; }
// Reflects the last partition processed, so when a frame ran two, the first one's result is not
// visible.
int OstraAec_echo_state(const AecCore* aec) { return aec->echoState; }

}  // namespace ostra
