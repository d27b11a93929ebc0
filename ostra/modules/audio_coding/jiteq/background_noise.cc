// The background-noise model: an order-8 LPC fit of low-energy speech-buffer
// history and the noise generator that plays it during long concealment.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {

// BgnUpdate refits the noise model in BGNState when recent history passes its quietness checks,
// and BgnNoise plays it by scaling table noise and running it through the stored all-pole filter.
// An adaptive energy threshold helps decide what counts as quiet. Until a first fit sets
// w16_initialized, playback is silence. GenerateBgn fills a buffer by calling Expand in noise-only
// mode, which calls BgnNoise, so filter memory and seed carry over between blocks.
void BgnInit(BGNState* bgn) {
  const int16_t mode = bgn->bgnMode;
  std::memset(bgn, 0, sizeof(*bgn));
  bgn->bgnMode = mode;
  bgn->pw16_filter[0] = 4096;
  bgn->w32_energy = 2500;
  bgn->w32_energyUpdate = 500000;
  bgn->w16_scale = 20000;
  bgn->w16_scaleShift = 24;
}

void BgnUpdate(DSPInst* dsp) {
  BGNState* bgn = &dsp->BGNInst;
  if (dsp->VADInst.VADEnabled && dsp->VADInst.VADDecision) return;
  const int16_t* x = dsp->speechBuffer + dsp->endPosition - 256;
  int32_t R[9];
  int scale = 0;
  if (OstraSpl_AutoCorrelation(x, 256, 8, R, &scale) < 0) return;
  // Undoes the correlation's scaling and divides by the 256 samples, which gives mean power per
  // sample.
  const int64_t energy64 = (int64_t{R[0]} << scale) >> 8;
  const int32_t energy = static_cast<int32_t>(std::min<int64_t>(energy64, INT32_MAX));
  const bool vadActive = dsp->VADInst.VADEnabled && dsp->VADInst.VADDecision;
  if ((!dsp->VADInst.VADEnabled && energy >= bgn->w32_energyUpdate) || vadActive) {
    // Speech-like: let the threshold creep up and track the decaying maximum.
    const int64_t grown = int64_t{bgn->w32_energyUpdate} * 65536 + bgn->w32_energyUpdateLow +
                          int64_t{bgn->w32_energyUpdate} * 229;
    // The threshold rises by 229/65536, about 0.35%, and the low word keeps the fraction: 500000
    // becomes 501747 with 8608 carried. Without the carry this growth could never lift a threshold
    // of 1.
    bgn->w32_energyUpdate = static_cast<int32_t>(std::min<int64_t>(grown >> 16, INT32_MAX));
    bgn->w32_energyUpdateLow = static_cast<int32_t>(grown & 0xFFFF);
    bgn->w32_energyMax -= bgn->w32_energyMax >> 10;
    bgn->w32_energyMax = std::max(bgn->w32_energyMax, energy);
    const int32_t floor = static_cast<int32_t>((int64_t{bgn->w32_energyMax} + (1 << 19)) >> 20);
    bgn->w32_energyUpdate = std::max(bgn->w32_energyUpdate, floor);
    return;
  }
  if (R[0] <= 0) return;
  if (energy < bgn->w32_energyUpdate) {
    bgn->w32_energyUpdate = std::max(energy, 1);
    bgn->w32_energyUpdateLow = 0;
  }
  int16_t A[9], K[9];
  if (OstraSpl_LevinsonDurbin(R, A, K, 8) != 1) return;
  const int16_t* tail = dsp->speechBuffer + dsp->endPosition - 64;
  int64_t resSum = 0;
  for (int i = 0; i < 64; ++i) {
    int64_t acc = 0;
    for (int j = 0; j <= 8; ++j) acc += int64_t{A[j]} * tail[i - j];
    const int64_t e = (acc + 2048) >> 12;
    resSum += e * e;
  }
  // Keeps the old model when the residual's mean power is under a twentieth of the signal's, as
  // with strongly tonal input. For energy 2000, resSum must reach 6400.
  if (20 * resSum < 64 * int64_t{energy} || energy <= 0) return;
  std::memcpy(bgn->pw16_filter, A, sizeof(A));
  for (int i = 0; i < 8; ++i) bgn->pw16_filterState[i] = tail[64 - 8 + i];
  bgn->w32_energy = std::max(energy, 1);
  bgn->w32_energyUpdate = bgn->w32_energy;
  // Noise = random (Q13, unit spread) × scale >> shift with the residual's spread.
  const double spread = std::sqrt(static_cast<double>(resSum) / 64.0);
  int shift = 13;
  double s = spread;
  // Doubles the spread into 16384..32767 for precision and raises the shift to match. A spread of
  // 100 becomes 25600 with shift 21, so a random value of 8192 (1.0 in Q13) scales back to 100.
  while (s < 16384.0 && shift < 40) {
    s *= 2.0;
    ++shift;
  }
  while (s >= 32768.0 && shift > 0) {
    s /= 2.0;
    --shift;
  }
  bgn->w16_scale = static_cast<int16_t>(s);
  bgn->w16_scaleShift = static_cast<int16_t>(shift);
  bgn->w16_initialized = 1;
}

// One stretch of background noise, without muting.
void BgnNoise(DSPInst* dsp, int16_t* out, int len) {
  BGNState* bgn = &dsp->BGNInst;
  if (!bgn->w16_initialized) {
    std::fill(out, out + len, 0);
    return;
  }
  dsp->w16_seedInc = static_cast<int16_t>((dsp->w16_seedInc + 2) & 255);
  int16_t rnd[kAlgorithmBufferSamples];
  len = std::min(len, kAlgorithmBufferSamples);
  RandomVector(&dsp->uw16_seed, rnd, len, dsp->w16_seedInc);
  for (int i = 0; i < len; ++i) {
    const int64_t v = (int64_t{rnd[i]} * bgn->w16_scale + (int64_t{1} << (bgn->w16_scaleShift - 1))) >>
                      bgn->w16_scaleShift;
    rnd[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
  }
  int16_t work[8 + kAlgorithmBufferSamples];
  std::memcpy(work, bgn->pw16_filterState, sizeof(bgn->pw16_filterState));
  OstraSpl_FilterARFastQ12(rnd, work + 8, bgn->pw16_filter, 9, len);
  std::memcpy(out, work + 8, sizeof(int16_t) * len);
  // The last 8 outputs sit at work + len because work starts with the 8 old ones; saving them lets
  // the next block continue without a step.
  std::memcpy(bgn->pw16_filterState, work + len, sizeof(bgn->pw16_filterState));
}

void GenerateBgn(DSPInst* dsp, int16_t* out, int len) {
  int done = 0;
  while (done < len) {
    int16_t n = 0;
    int16_t tmp[kAlgorithmBufferSamples];
    Expand(dsp, tmp, &n, 1);
    if (n <= 0) break;
    // Expand picks its own block length, so the last block may be cut: blocks of 20 fill 50
    // samples as 20, 20 and 10.
    const int take = std::min<int>(n, len - done);
    std::memcpy(out + done, tmp, sizeof(int16_t) * take);
    done += take;
  }
  std::fill(out + done, out + len, 0);
}

}  // namespace jiteq
