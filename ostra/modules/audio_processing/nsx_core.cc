// The fixed-point noise suppressor. Values carry their Q domain in the names
// of the comments; the block is normalized before the transform so the
// spectra use the whole 16-bit range.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/audio_tables.h"
#include "ostra/modules/audio_processing/noise_suppression_x.h"
#include "ostra/modules/audio_processing/nsx_core.h"
#include "ostra/modules/audio_processing/nsx_core_internal.h"

namespace {

using nsx_core::ComputeSpectralDifference;
using nsx_core::ComputeSpectralFlatness;
using nsx_core::FeatureParameterExtraction;
using nsx_core::Log2Q8;
using nsx_core::ShiftBy;
using nsx_core::ShrU32;
using nsx_core::SpeechNoiseProb;

// For this many non-silent blocks the noise estimate and the gains are blended with a simple model
// of the noise spectrum.
constexpr int kStartupBlocks = 50;
// Length of an estimator cycle in NoiseEstimation, and the number of blocks during which its noise
// estimate is published on each block.
constexpr int kStartupLong = 200;
// Upper limit of the signal-to-noise ratios, which count 2048 as 1.0, so just under 512.
constexpr uint32_t kSatMax = 1048575;

int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Turns one estimator's log quantiles back into linear noise magnitudes. qNoise is chosen from the
// largest bin so that the results fill 16 bits without overflowing, and it belongs to
// noiseEstQuantile: the two must change together. A largest quantile of 2048 gives qNoise = 14 -
// 12 = 2.
void UpdateNoiseEstimate(NsxInst_t_* inst, int offset) {
  const int16_t max_lq = OstraSpl_MaxValueW16(inst->noiseEstLogQuantile + offset, inst->magnLen);
  inst->qNoise = 14 - ((max_lq * 11819 + 0x100000) >> 21);
  for (int i = 0; i < inst->magnLen; ++i) {
    // 2^x by splitting x into its integer and fraction.
    const int32_t p = inst->noiseEstLogQuantile[offset + i] * 11819;
    // The fraction is simply added to 1.0 (0x200000), a straight-line approximation of the power.
    // For a quantile of 2048, p is 24205312, so the integer part is 11, v is 3233792 and the shift
    // is 11 - 21 + 2 = -8, which gives 12632.
    int32_t v = 0x200000 + (p & 0x1FFFFF);
    const int shift = (p >> 21) - 21 + inst->qNoise;
    v = static_cast<int32_t>(std::clamp<int64_t>(ShiftBy(v, shift), -32768, 32767));
    inst->noiseEstQuantile[i] = static_cast<int16_t>(v);
  }
}

// Tracks a low quantile of each bin's log magnitude as the noise floor, with several estimators
// whose counters are staggered. Each runs in cycles of 200 blocks, and the one that finishes
// publishes its estimate; because they finish at different times, the published noise is renewed
// more often than once per cycle.
void NoiseEstimation(NsxInst_t_* inst, const uint16_t* magn, uint32_t* noise, int* q_noise) {
  const int diff = inst->stages - inst->normData;
  // The logarithm of this block's scaling. Adding it to each bin makes quantiles comparable
  // between blocks that were normalized by different amounts; it is also the value given to a bin
  // of magnitude zero.
  int16_t lv = OstraNsx_kLogTable[std::abs(diff)];
  if (diff < 0) lv = static_cast<int16_t>(-lv);
  int16_t lmagn[HALF_ANAL_BLOCKL];
  for (int i = 0; i < inst->magnLen; ++i) {
    lmagn[i] = magn[i] ? static_cast<int16_t>(((Log2Q8(magn[i]) * 22713) >> 15) + lv) : lv;
  }
  int offset = 0;
  for (int s = 0; s < SIMULT; ++s) {
    offset = s * inst->magnLen;
    const int counter = inst->noiseEstCounter[s];
    // The counter is between 1 and 200 here, so the table must have an entry for 200.
    const int32_t cd = OstraNsx_kCounterDiv[counter];
    const int32_t count_prod = counter * cd;
    for (int i = 0; i < inst->magnLen; ++i) {
      int16_t& density = inst->noiseEstDensity[offset + i];
      int16_t& quantile = inst->noiseEstLogQuantile[offset + i];
      int32_t delta;
      // The more often values fall close to the quantile, the smaller the step: a density of 600
      // gives 5120, and 1100 gives 2560. At low density the step is fixed.
      if (density > 512) {
        delta = 0x280000 >> (14 - OstraSpl_NormW16(density));
      } else {
        delta = inst->blockIndex < kStartupLong ? 1024 : 5120;
      }
      const int32_t t = (delta * cd) >> 14;
      // Downward steps are three times the upward ones, so the quantile settles where about a
      // quarter of the values lie below it and short bursts of speech hardly lift it. With t = 400
      // it rises by 100 or falls by 300.
      if (lmagn[i] > quantile) {
        quantile = Sat16(quantile + ((t + 2) >> 2));
      } else {
        quantile = Sat16(quantile - ((((t + 1) >> 1) * 3) >> 1));
        // The quantile never falls below the level that stands for a zero magnitude in this block.
        if (quantile < lv) quantile = lv;
      }
      if (std::abs(lmagn[i] - quantile) < 3) {
        density = Sat16(((density * count_prod + 16384) >> 15) + ((21845 * cd + 16384) >> 15));
      }
    }
    // Publish before the counter starts over, and only after start-up. The increment below then
    // makes the first step of the new cycle 1, not 0.
    if (inst->noiseEstCounter[s] >= kStartupLong) {
      inst->noiseEstCounter[s] = 0;
      if (inst->blockIndex >= kStartupLong) UpdateNoiseEstimate(inst, offset);
    }
    inst->noiseEstCounter[s]++;
  }
  // No estimator publishes from inside the loop during start-up, so the last one does so on each
  // block; offset still points to it after the loop.
  if (inst->blockIndex < kStartupLong) UpdateNoiseEstimate(inst, offset);
  for (int i = 0; i < inst->magnLen; ++i) noise[i] = static_cast<uint32_t>(inst->noiseEstQuantile[i]);
  *q_noise = inst->qNoise;
}

// Gives the modelled noise of one bin as a power law: the log level falls by exp_avg times the log
// of the bin number. The total is the average times the number of blocks so far, to be compared
// with initMagnEst, which is a sum over blocks. Both stay 0 when the log level is not positive or
// is too large for 32 bits.
void CalcParametricNoiseEstimate(NsxInst_t_* inst, int32_t exp_avg, int32_t num_avg, int bin, uint32_t* avg,
                                 uint32_t* total) {
  *avg = 0;
  *total = 0;
  const int32_t x = num_avg - ((exp_avg * OstraNsx_kLogIndex[bin]) >> 15) + ((inst->minNorm - inst->stages) << 11);
  if (x <= 0) return;
  const int i = x >> 11;
  const int32_t f = x & 2047;
  // Approximates the fractional part of the power with two straight lines that meet at 804. For x
  // = 7168, i is 3, f is 1024 and b is 804, so the average becomes 8 + 3 = 11.
  const int32_t b = (f & 1024) ? 2048 - (((2048 - f) * 1244) >> 10) : (f * 804) >> 10;
  if (i >= 31) return;
  *avg = (1u << i) + static_cast<uint32_t>(ShiftBy(b, i - 11));
  *total = *avg * static_cast<uint32_t>(inst->blockIndex + 1);
}

// Adds the new frame to the sliding block, windows and normalizes it, and leaves the spectrum in
// real and imag and its magnitudes in magn. For an all-zero block it returns early without filling
// magn, so the caller must check zeroInputSignal before reading it.
void DataAnalysis(NsxInst_t_* inst, const int16_t* frame, uint16_t* magn) {
  int16_t win[ANAL_BLOCKL_MAX];
  // Successive blocks overlap: at 8000 Hz the 128-sample block keeps 48 old samples in front of
  // the 80 new ones.
  std::memmove(inst->analysisBuffer, inst->analysisBuffer + inst->blockLen10ms,
               (inst->anaLen - inst->blockLen10ms) * sizeof(int16_t));
  std::memcpy(inst->analysisBuffer + inst->anaLen - inst->blockLen10ms, frame, inst->blockLen10ms * sizeof(int16_t));
  for (int i = 0; i < inst->anaLen; ++i) {
    win[i] = static_cast<int16_t>((inst->analysisBuffer[i] * inst->window[i] + 8192) >> 14);
  }
  inst->energyIn = OstraSpl_Energy(win, inst->anaLen, &inst->scaleEnergyIn);
  inst->zeroInputSignal = 0;
  const int16_t max_win = OstraSpl_MaxAbsValueW16(win, inst->anaLen);
  if (max_win == 0) {
    inst->normData = 0;
    inst->zeroInputSignal = 1;
    return;
  }
  // The left shift that makes the largest sample fill 16 bits, such as 5 for a peak of 1000
  // (32000). DataSynthesis has to undo it.
  inst->normData = OstraSpl_NormW16(max_win);
  const int old_min_norm = inst->minNorm;
  // The start-up sums are kept in the scale of the loudest block so far. With minNorm at 5, a
  // block with normData 3 shifts the old sums right by 2; a following block with normData 6 is
  // itself shifted right by 3 before it is added.
  const int rs_init = std::max(inst->minNorm - inst->normData, 0);
  inst->minNorm -= rs_init;
  const int rs_magn = std::max(inst->normData - old_min_norm, 0);

  int16_t fft_in[2 * ANAL_BLOCKL_MAX];
  int16_t fft_out[2 * ANAL_BLOCKL_MAX];
  for (int i = 0; i < inst->anaLen; ++i) {
    fft_in[2 * i] = static_cast<int16_t>(win[i] * (1 << inst->normData));
    fft_in[2 * i + 1] = 0;
  }
  OstraSpl_RealForwardFFT(inst->real_fft, fft_in, fft_out);
  for (int i = 0; i <= inst->anaLen2; ++i) {
    inst->real[i] = fft_out[2 * i];
    // The imaginary part is stored with its sign flipped; DataSynthesis flips it back before the
    // inverse transform.
    inst->imag[i] = Sat16(-fft_out[2 * i + 1]);
  }
  inst->imag[0] = 0;
  inst->imag[inst->anaLen2] = 0;
  magn[0] = static_cast<uint16_t>(std::abs(inst->real[0]));
  magn[inst->anaLen2] = static_cast<uint16_t>(std::abs(inst->real[inst->anaLen2]));
  uint32_t energy = static_cast<uint32_t>(inst->real[0] * inst->real[0]) +
                    static_cast<uint32_t>(inst->real[inst->anaLen2] * inst->real[inst->anaLen2]);
  uint32_t sum = magn[0] + magn[inst->anaLen2];
  for (int i = 1; i < inst->anaLen2; ++i) {
    // Two squares of -32768 add up to 2^31, so the sum is unsigned, and it is capped before going
    // to the signed square root.
    const uint32_t e = static_cast<uint32_t>(inst->real[i] * inst->real[i]) +
                       static_cast<uint32_t>(inst->imag[i] * inst->imag[i]);
    magn[i] = static_cast<uint16_t>(OstraSpl_SqrtFloor(static_cast<int32_t>(std::min<uint32_t>(e, 0x7FFFFFFF))));
    energy += e;
    sum += magn[i];
  }
  inst->magnEnergy = energy;
  inst->sumMagn = sum;

  // blockIndex still holds the previous block's number here, as ProcessCore raises it after this
  // call. The sums therefore cover blocks 0 to 49, the same ones that ProcessCore blends with the
  // model.
  if (inst->blockIndex >= kStartupBlocks - 1) return;
  // Start-up: keep the sums for the white and pink noise models.
  int32_t sum_log = 0;
  int32_t sum_log_index = 0;
  for (int i = 0; i < inst->magnLen; ++i) {
    inst->initMagnEst[i] = (inst->initMagnEst[i] >> rs_init) + (magn[i] >> rs_magn);
    // The five lowest bins are left out of the pink noise model; ProcessCore gives them the value
    // of bin 5.
    if (i >= 5) {
      const int32_t l = Log2Q8(magn[i]);
      sum_log += l;
      sum_log_index += (OstraNsx_kLogIndex[i] * l) >> 3;
    }
  }
  inst->whiteNoiseLevel =
      (inst->whiteNoiseLevel >> rs_init) + (((inst->sumMagn * inst->overdrive) >> (inst->stages + 8)) >> rs_magn);
  const int32_t sum_log_i = inst->stages == 8 ? 22770 : 9325;
  const int32_t sum_sq = inst->stages == 8 ? 16929 : 5875;
  const int32_t det = inst->stages == 8 ? 18469 : 3198;
  const int z = std::max(16 - OstraSpl_NormW32(sum_log), 0);
  const int16_t sl16 = static_cast<int16_t>((sum_log << 1) >> z);
  const int32_t t = sum_log_index >> 12;
  int32_t a, b;
  if (sum_log_i > t) {
    a = t;
    b = (sum_log_i << 1) >> z;
  } else {
    a = t >> z;
    b = sum_log_i << 1;
  }
  int32_t num = static_cast<int32_t>(int64_t{sum_sq} * sl16 - int64_t{a} * b);
  num = OstraSpl_DivW32W16(num, static_cast<int16_t>(det >> z)) + ((inst->stages - inst->normData) << 11);
  inst->pinkNoiseNumerator += std::max(num, 0);
  const int32_t e = sum_log_i * sl16 - (sum_log_index >> (3 + z)) * (inst->magnLen - 5);
  if (e > 0) {
    inst->pinkNoiseExp += std::clamp<int32_t>(OstraSpl_DivW32W16(e, static_cast<int16_t>(det >> z)), 0, 16384);
  }
}

// Applies the gains to the spectrum, transforms it back and overlap-adds the result. The frame
// handed out is the oldest part of the block, so the output lags the input by anaLen -
// blockLen10ms samples: 48 at 8000 Hz, 96 otherwise.
void DataSynthesis(NsxInst_t_* inst, int16_t* out) {
  const int len = inst->blockLen10ms;
  // A silent block adds nothing, but the tail of earlier blocks is still waiting in the buffer and
  // has to be played out.
  if (inst->zeroInputSignal) {
    std::memcpy(out, inst->synthesisBuffer, len * sizeof(int16_t));
    std::memmove(inst->synthesisBuffer, inst->synthesisBuffer + len, (inst->anaLen - len) * sizeof(int16_t));
    std::memset(inst->synthesisBuffer + inst->anaLen - len, 0, len * sizeof(int16_t));
    return;
  }
  int16_t fft_in[2 * ANAL_BLOCKL_MAX];
  int16_t fft_out[2 * ANAL_BLOCKL_MAX];
  for (int i = 0; i <= inst->anaLen2; ++i) {
    inst->real[i] = static_cast<int16_t>((inst->real[i] * inst->noiseSupFilter[i]) >> 14);
    inst->imag[i] = static_cast<int16_t>((inst->imag[i] * inst->noiseSupFilter[i]) >> 14);
  }
  for (int k = 0; k <= inst->anaLen2; ++k) {
    fft_in[2 * k] = inst->real[k];
    fft_in[2 * k + 1] = Sat16(-inst->imag[k]);
  }
  // The upper half of the spectrum mirrors the lower half with the opposite imaginary sign, which
  // makes the inverse transform real.
  for (int k = 1; k < inst->anaLen2; ++k) {
    fft_in[2 * (inst->anaLen - k)] = inst->real[k];
    fft_in[2 * (inst->anaLen - k) + 1] = inst->imag[k];
  }
  const int f = OstraSpl_RealInverseFFT(inst->real_fft, fft_in, fft_out);
  for (int i = 0; i < inst->anaLen; ++i) {
    // From here on real holds time samples, no longer the spectrum. The shift takes out both the
    // scaling of the inverse transform and the normalization of the input.
    inst->real[i] = static_cast<int16_t>(std::clamp<int64_t>(ShiftBy(fft_out[2 * i], f - inst->normData), -32768, 32767));
  }
  // A gain of 1.0, as the product below is shifted right by 13.
  int32_t factor = 8192;
  if (inst->gainMap == 1 && inst->blockIndex > kStartupLong && inst->energyIn > 0) {
    int s = 0;
    int64_t e = OstraSpl_Energy(inst->real, inst->anaLen, &s);
    int64_t energy_in = inst->energyIn;
    // Brings both energies to a common scale so that their ratio comes out in 1/256 steps: an
    // output with a quarter of the input energy gives r = 64. The cap of 256 keeps r a valid table
    // index.
    if (s == 0 && (e & 0x7F800000) == 0) {
      e = ShiftBy(e, 8 - inst->scaleEnergyIn);
    } else {
      energy_in = ShiftBy(energy_in, -(8 + s - inst->scaleEnergyIn));
    }
    int32_t r = 256;
    if (energy_in > 0) r = static_cast<int32_t>(std::clamp<int64_t>((e + energy_in / 2) / energy_in, 0, 256));
    // Mixes the two table gains by the prior probability of non-speech, where 16384 is 1.0.
    factor = (((16384 - inst->priorNonSpeechProb) * OstraNsx_kFactor1Table[r]) >> 14) +
             ((inst->priorNonSpeechProb * inst->factor2Table[r]) >> 14);
  }
  for (int i = 0; i < inst->anaLen; ++i) {
    const int32_t w = (inst->real[i] * inst->window[i] + 8192) >> 14;
    inst->synthesisBuffer[i] = Sat16(inst->synthesisBuffer[i] + Sat16((factor * w + 4096) >> 13));
  }
  std::memcpy(out, inst->synthesisBuffer, len * sizeof(int16_t));
  std::memmove(inst->synthesisBuffer, inst->synthesisBuffer + len, (inst->anaLen - len) * sizeof(int16_t));
  // The end of the buffer must be zero, because the next block adds to it.
  std::memset(inst->synthesisBuffer + inst->anaLen - len, 0, len * sizeof(int16_t));
}

// Puts the whole instance into its starting state, including the mildest suppression mode, so
// OstraNsx_set_policy has to be called after it to get any other mode.
int InitCore(NsxInst_t_* inst, uint32_t fs) {
  if (fs != 8000 && fs != 16000 && fs != 32000) return -1;
  inst->fs = fs;
  if (fs == 8000) {
    inst->blockLen10ms = 80;
    inst->anaLen = 128;
    inst->stages = 7;
    inst->window = OstraNsx_kBlocks80w128x;
    inst->thresholdLogLrt = 131072;
    inst->maxLrt = 0x40000;
    inst->minLrt = 52429;
  } else {
    // Serves 32000 Hz as well: there the suppressor works on the lower band, which also has 160
    // samples per 10 ms.
    inst->blockLen10ms = 160;
    inst->anaLen = 256;
    inst->stages = 8;
    inst->window = OstraNsx_kBlocks160w256x;
    inst->thresholdLogLrt = 212644;
    inst->maxLrt = 0x80000;
    inst->minLrt = 104858;
  }
  inst->anaLen2 = inst->anaLen / 2;
  inst->magnLen = inst->anaLen2 + 1;
  OstraSpl_FreeRealFFT(inst->real_fft);
  inst->real_fft = OstraSpl_CreateRealFFT(inst->stages);
  if (inst->real_fft == nullptr) return -1;
  std::memset(inst->analysisBuffer, 0, sizeof(inst->analysisBuffer));
  std::memset(inst->synthesisBuffer, 0, sizeof(inst->synthesisBuffer));
  std::memset(inst->dataBufHBFX, 0, sizeof(inst->dataBufHBFX));
  std::memset(inst->noiseEstQuantile, 0, sizeof(inst->noiseEstQuantile));
  for (int i = 0; i < SIMULT * HALF_ANAL_BLOCKL; ++i) {
    inst->noiseEstLogQuantile[i] = 2048;
    inst->noiseEstDensity[i] = 153;
  }
  // Staggered starts, so that the estimators finish their 200-block cycles about a third of a
  // cycle apart.
  inst->noiseEstCounter[0] = 66;
  inst->noiseEstCounter[1] = 133;
  inst->noiseEstCounter[2] = 200;
  // 16384 is a gain of 1.0.
  for (int i = 0; i < HALF_ANAL_BLOCKL; ++i) inst->noiseSupFilter[i] = 16384;
  inst->priorNonSpeechProb = 8192;
  std::memset(inst->prevMagnU16, 0, sizeof(inst->prevMagnU16));
  std::memset(inst->prevNoiseU32, 0, sizeof(inst->prevNoiseU32));
  std::memset(inst->logLrtTimeAvgW32, 0, sizeof(inst->logLrtTimeAvgW32));
  std::memset(inst->avgMagnPause, 0, sizeof(inst->avgMagnPause));
  std::memset(inst->initMagnEst, 0, sizeof(inst->initMagnEst));
  inst->thresholdSpecDiff = 50;
  inst->thresholdSpecFlat = 20480;
  inst->featureLogLrt = inst->thresholdLogLrt;
  inst->featureSpecFlat = 20480;
  inst->featureSpecDiff = 50;
  inst->weightLogLrt = 6;
  inst->weightSpecFlat = 0;
  inst->weightSpecDiff = 0;
  inst->curAvgMagnEnergy = 0;
  inst->timeAvgMagnEnergy = 0;
  inst->timeAvgMagnEnergyTmp = 0;
  std::memset(inst->histLrt, 0, sizeof(inst->histLrt));
  std::memset(inst->histSpecFlat, 0, sizeof(inst->histSpecFlat));
  std::memset(inst->histSpecDiff, 0, sizeof(inst->histSpecDiff));
  // ProcessCore raises this before using it, so the first non-silent block is number 0.
  inst->blockIndex = -1;
  // ProcessCore averages over this many blocks with a right shift by 9, so the two have to change
  // together.
  inst->modelUpdate = 512;
  inst->cntThresUpdate = 0;
  inst->sumMagn = 0;
  inst->magnEnergy = 0;
  inst->prevQMagn = 0;
  inst->qNoise = 0;
  inst->prevQNoise = 0;
  inst->energyIn = 0;
  inst->scaleEnergyIn = 0;
  inst->whiteNoiseLevel = 0;
  inst->pinkNoiseNumerator = 0;
  inst->pinkNoiseExp = 0;
  inst->minNorm = 15;
  inst->zeroInputSignal = 0;
  inst->normData = 0;
  inst->aggrMode = 0;
  inst->overdrive = 256;
  inst->denoiseBound = 8192;
  inst->gainMap = 0;
  inst->factor2Table = nullptr;
  inst->initFlag = 1;
  return 0;
}

// Handles one frame: spectrum, noise estimate, signal-to-noise ratios, speech probability, noise
// update, gains, synthesis. The previous block's magnitudes, noise and gains feed the ratios, so
// they are replaced only after those have been computed. Noise and magnitudes carry different
// scales that change from block to block, hence the many shifts before they are compared.
void ProcessCore(NsxInst_t_* inst, const int16_t* speech, const int16_t* speech_hb, int16_t* out, int16_t* out_hb) {
  uint16_t magn[HALF_ANAL_BLOCKL];
  uint32_t noise[HALF_ANAL_BLOCKL];
  uint32_t prev_near[HALF_ANAL_BLOCKL];
  uint32_t prior[HALF_ANAL_BLOCKL];
  uint32_t post[HALF_ANAL_BLOCKL];
  uint16_t non_speech[HALF_ANAL_BLOCKL];
  uint16_t model_filter[HALF_ANAL_BLOCKL];
  const int len = inst->magnLen;

  DataAnalysis(inst, speech, magn);
  // Silent blocks bypass the estimators and do not raise blockIndex, so silence neither uses up
  // the start-up phase nor pulls the noise floor down.
  if (inst->zeroInputSignal) {
    DataSynthesis(inst, out);
    if (inst->fs == 32000) {
      // Same delay as the low band, no gain.
      std::memmove(inst->dataBufHBFX, inst->dataBufHBFX + inst->blockLen10ms,
                   (inst->anaLen - inst->blockLen10ms) * sizeof(int16_t));
      std::memcpy(inst->dataBufHBFX + inst->anaLen - inst->blockLen10ms, speech_hb,
                  inst->blockLen10ms * sizeof(int16_t));
      std::memcpy(out_hb, inst->dataBufHBFX, inst->blockLen10ms * sizeof(int16_t));
    }
    return;
  }
  inst->blockIndex++;
  const int q_magn = inst->normData - inst->stages;
  ComputeSpectralFlatness(inst, magn);
  int q_noise = 0;
  NoiseEstimation(inst, magn, noise, &q_noise);
  uint32_t prev_noise16[HALF_ANAL_BLOCKL];
  for (int i = 0; i < len; ++i) prev_noise16[i] = inst->prevNoiseU32[i] >> 11;

  if (inst->blockIndex < kStartupBlocks) {
    // The smaller of the two scales, so that both estimates are only ever shifted right to meet
    // it.
    const int q = std::min(q_noise, inst->minNorm - inst->stages);
    uint32_t model_avg = 0, model_total = 0;
    int32_t exp_avg = 0, num_avg = 0;
    const bool pink = inst->pinkNoiseExp != 0;
    if (pink) {
      exp_avg = inst->pinkNoiseExp / (inst->blockIndex + 1);
      num_avg = inst->pinkNoiseNumerator / (inst->blockIndex + 1);
      CalcParametricNoiseEstimate(inst, exp_avg, num_avg, 5, &model_avg, &model_total);
    } else {
      model_total = inst->whiteNoiseLevel;
      model_avg = inst->whiteNoiseLevel / (inst->blockIndex + 1);
    }
    for (int i = 0; i < len; ++i) {
      if (pink && i >= 5) CalcParametricNoiseEstimate(inst, exp_avg, num_avg, i, &model_avg, &model_total);
      // Model gain: one minus the ratio of modelled noise to summed magnitude, with 16384 as 1.0.
      // For a sum of 1000, a model total of 250 and an overdrive of 256, num is 192000, n is 6 and
      // the gain is 192000 * 64 / 1000 = 12288, or 0.75. Without a usable sum it stays at the
      // lowest gain.
      uint32_t f = inst->denoiseBound;
      const uint64_t est = uint64_t{inst->initMagnEst[i]} << 8;
      const uint64_t model = uint64_t{model_total} * inst->overdrive;
      if (inst->initMagnEst[i] != 0 && est > model) {
        const uint64_t num = est - model;
        const uint32_t num32 = static_cast<uint32_t>(std::min<uint64_t>(num, 0xFFFFFFFF));
        const int n = std::min<int>(OstraSpl_NormU32(num32), 6);
        const uint64_t den = std::max<uint32_t>(inst->initMagnEst[i] >> (6 - n), 1);
        f = static_cast<uint32_t>(std::clamp<uint64_t>((num << n) / den, inst->denoiseBound, 16384));
      }
      model_filter[i] = static_cast<uint16_t>(f);
      uint64_t a = ShiftBy(noise[i], -(q_noise - q));
      uint64_t b = ShiftBy(model_avg, -(inst->minNorm - inst->stages - q));
      int back = 0;
      if (a & 0xFC000000) {
        a >>= 6;
        b >>= 6;
        back = 6;
      }
      // Moves linearly from model to measurement: block 0 uses the model alone, block 25 half of
      // each.
      const uint64_t blended = (a * inst->blockIndex + b * (kStartupBlocks - inst->blockIndex)) / kStartupBlocks;
      noise[i] = static_cast<uint32_t>(std::min<uint64_t>(blended << back, 0xFFFFFFFF));
    }
    q_noise = q;
  }

  if (inst->blockIndex < kStartupLong) {
    inst->timeAvgMagnEnergyTmp += ShrU32(inst->magnEnergy, 2 * inst->normData + inst->stages - 1);
    inst->timeAvgMagnEnergy = inst->timeAvgMagnEnergyTmp / (inst->blockIndex + 1);
  }

  const int post_shifts = 6 + q_magn - q_noise;
  for (int i = 0; i < len; ++i) {
    const uint64_t n6 = static_cast<uint64_t>(ShiftBy(noise[i], post_shifts));
    post[i] = 2048;
    if ((uint64_t{magn[i]} << 6) > n6) {
      // Magnitude over noise with 2048 as 1.0: a magnitude of 400 against noise of 100 in the same
      // scale gives 8192, or 4.0. Bins at or below the noise stay at 1.0, and zero noise gives the
      // cap instead of a division by zero.
      post[i] = n6 > 0 ? static_cast<uint32_t>(std::min<uint64_t>((uint64_t{magn[i]} << 17) / n6, kSatMax)) : kSatMax;
    }
    const uint64_t near = (uint64_t{inst->prevMagnU16[i]} * inst->noiseSupFilter[i]) << 3;
    const uint64_t div = static_cast<uint64_t>(ShiftBy(inst->prevNoiseU32[i], -(5 - inst->prevQMagn + inst->prevQNoise)));
    prev_near[i] = div > 0 ? static_cast<uint32_t>(std::min<uint64_t>(near / div, kSatMax)) : kSatMax;
    // Smooths the ratio over time, with weights of 2007 and 41 out of 2048 for the previous block
    // and this one. The shift by 10 rather than 11 makes the result one plus twice the smoothed
    // ratio: prev_near = 2048 and post = 4096 give 6144, or 3.0.
    const int64_t pr = 2048 + ((int64_t{prev_near[i]} * 2007 + (int64_t{post[i]} - 2048) * 41 + 512) >> 10);
    prior[i] = static_cast<uint32_t>(std::max<int64_t>(pr, 0));
  }

  ComputeSpectralDifference(inst, magn);
  inst->cntThresUpdate++;
  const bool flag = inst->cntThresUpdate == inst->modelUpdate;
  FeatureParameterExtraction(inst, flag);
  if (flag) {
    inst->cntThresUpdate = 0;
    inst->curAvgMagnEnergy >>= 9;
    // The new reference energy is the mean of the last window's average and the old reference.
    uint32_t t = (inst->curAvgMagnEnergy + inst->timeAvgMagnEnergy + 1) >> 1;
    if (t != inst->timeAvgMagnEnergy && inst->featureSpecDiff != 0 && inst->timeAvgMagnEnergy != 0) {
      uint32_t t2 = t, d2 = inst->featureSpecDiff;
      int n = 0;
      while (t2 > 0xFFFF || d2 > 0xFFFF) {
        t2 >>= 1;
        d2 >>= 1;
        ++n;
      }
      const uint32_t p = t2 * d2 / inst->timeAvgMagnEnergy;
      if (OstraSpl_NormU32(p) < n) {
        inst->featureSpecDiff = 0x7FFFFF;
      } else {
        inst->featureSpecDiff = std::min<uint32_t>(p << n, 0x7FFFFF);
      }
    }
    inst->timeAvgMagnEnergy = t;
    inst->curAvgMagnEnergy = 0;
  }

  SpeechNoiseProb(inst, non_speech, prior, post);

  int gamma = 26;
  uint32_t max_noise = 0;
  for (int i = 0; i < len; ++i) {
    // The magnitude is brought to the scale of the previous noise before the two are compared.
    const uint32_t m = static_cast<uint32_t>(ShiftBy(magn[i], inst->prevQNoise - q_magn));
    const uint32_t prev16 = prev_noise16[i];
    const uint32_t d = m > prev16 ? m - prev16 : prev16 - m;
    auto update = [&](int g) {
      uint32_t u = inst->prevNoiseU32[i];
      if (d != 0 && non_speech[i] != 0) {
        const uint64_t p = uint64_t{d} * non_speech[i];
        // The step is the distance times the non-speech probability (256 is 1.0) times the rate g,
        // in the noise's finer scale, where 2048 is one unit. A distance of 64 with full
        // probability and g = 26 gives 13312, or 6.5 units.
        const uint64_t step = (p & 0x7C000000) ? g * (p >> 5) : (g * p) >> 5;
        if (m > prev16) {
          u = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{u} + step, 0xFFFFFFFF));
        } else {
          u = static_cast<uint32_t>(u > step ? u - step : 0);
        }
      }
      return u;
    };
    uint32_t u = update(gamma);
    // Likely speech slows the noise update from 26 to 3. The bin is first updated with the rate of
    // the bin below it; if its own probability calls for the other rate, both results are computed
    // and the smaller noise is kept.
    const int new_gamma = non_speech[i] < 205 ? 3 : 26;
    if (new_gamma != gamma) {
      gamma = new_gamma;
      u = std::min(u, update(gamma));
    }
    noise[i] = u;
    max_noise = std::max(max_noise, u);
    const int s = inst->prevQMagn - q_magn;
    int64_t a = ShiftBy(inst->avgMagnPause[i], -s);
    // The pause spectrum learns only from bins that are probably noise. The others are still
    // rescaled, because the magnitude scale they are stored in changes with each block.
    if (non_speech[i] > 205) {
      if (s < 0) {
        a += ((magn[i] - a) * 13 + 128) >> 8;
      } else {
        a += (((int64_t{magn[i]} << s) - inst->avgMagnPause[i]) * 13 + (int64_t{128} << s)) >> (8 + s);
      }
      inst->avgMagnPause[i] = static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX));
    } else {
      inst->avgMagnPause[i] = static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX));
    }
  }
  // Picks the next noise scale so that the largest bin keeps five bits of headroom. The gain loop
  // below still reads noise in the old scale, so the new one is stored only after it.
  const int nn = OstraSpl_NormU32(max_noise);
  q_noise = inst->prevQNoise + nn - 5;

  for (int i = 0; i < len; ++i) {
    const int s = inst->prevQNoise + 11 - q_magn;
    uint64_t lhs, rhs;
    if (s < 0) {
      lhs = magn[i];
      rhs = static_cast<uint64_t>(noise[i]) << -s;
    } else if (s > 17) {
      lhs = uint64_t{magn[i]} << 17;
      rhs = s - 17 >= 32 ? 0 : noise[i] >> (s - 17);
    } else {
      lhs = uint64_t{magn[i]} << s;
      rhs = noise[i];
    }
    uint64_t cur = 0;
    // The part of the magnitude above the updated noise, relative to that noise, with 2048 as 1.0.
    // It is 0 for bins at or below the noise.
    if (lhs > rhs) {
      const uint64_t d = lhs - rhs;
      const int k = std::min<int>(OstraSpl_NormU32(static_cast<uint32_t>(std::min<uint64_t>(d, 0xFFFFFFFF))), 11);
      const uint64_t div = rhs >> (11 - k);
      if (div > 0) cur = std::min<uint64_t>((d << k) / div, kSatMax);
      else cur = kSatMax;
    }
    const uint64_t prior_snr = uint64_t{prev_near[i]} * 2007 + cur * 41;  // Q22
    const uint64_t t = inst->overdrive + ((prior_snr + 8192) >> 14);
    // The gain is ratio / (overdrive + ratio), with 16384 as 1.0. With prev_near and cur both at
    // 2048 and an overdrive of 256, t is 512 and the gain 8192, or 0.5; an overdrive of 320 lowers
    // it to 7282.
    uint64_t g = (prior_snr + t / 2) / t;
    g = std::clamp<uint64_t>(g, inst->denoiseBound, 16384);
    inst->noiseSupFilter[i] = static_cast<uint16_t>(g);
    if (inst->blockIndex < kStartupBlocks) {
      inst->noiseSupFilter[i] = static_cast<uint16_t>(
          (g * inst->blockIndex + uint64_t{model_filter[i]} * (kStartupBlocks - inst->blockIndex)) / kStartupBlocks);
    }
  }

  inst->prevQNoise = q_noise;
  inst->prevQMagn = q_magn;
  for (int i = 0; i < len; ++i) {
    // The shift has to match the change made to q_noise above, or the next block would read the
    // noise at the wrong level.
    inst->prevNoiseU32[i] = static_cast<uint32_t>(std::min<int64_t>(ShiftBy(noise[i], nn - 5), 0xFFFFFFFF));
    inst->prevMagnU16[i] = magn[i];
  }
  DataSynthesis(inst, out);

  if (inst->fs == 32000) {
    std::memmove(inst->dataBufHBFX, inst->dataBufHBFX + inst->blockLen10ms,
                 (inst->anaLen - inst->blockLen10ms) * sizeof(int16_t));
    std::memcpy(inst->dataBufHBFX + inst->anaLen - inst->blockLen10ms, speech_hb, inst->blockLen10ms * sizeof(int16_t));
    int32_t sum_p = 0, sum_g = 0;
    // The upper band gets a single gain, taken from the top quarter of the lower band's bins (96
    // to 127), the nearest ones in frequency.
    for (int i = inst->anaLen2 - inst->anaLen2 / 4; i < inst->anaLen2; ++i) {
      sum_p += non_speech[i];
      sum_g += inst->noiseSupFilter[i];
    }
    const int32_t prob_speech = 4096 - (static_cast<int16_t>(sum_p) >> (inst->stages - 7));
    const int32_t gain_avg = sum_g >> (inst->stages - 3);
    const int32_t gain_mod = std::min<int32_t>(prob_speech, 3607);
    // Speech probability, with 4096 as 1.0, and average gain count half each when speech is
    // unlikely; otherwise they count a quarter and three quarters. With an average gain of 12000,
    // a probability of 1000 gives 8000 and one of 3000 gives 12000, before the limits are applied.
    int32_t gain = prob_speech < 2048 ? 2 * gain_mod + gain_avg / 2 : ((3 * gain_avg) >> 2) + gain_mod;
    gain = std::clamp<int32_t>(gain, inst->denoiseBound, 16384);
    for (int i = 0; i < inst->blockLen10ms; ++i) {
      out_hb[i] = static_cast<int16_t>((gain * inst->dataBufHBFX[i]) >> 14);
    }
  }
}

}  // namespace

int OstraNsx_Create(NsxHandle** nsx_inst) {
  if (nsx_inst == nullptr) return -1;
  // Zeroed memory leaves initFlag at 0, which makes OstraNsx_Process refuse the instance until it
  // is initialized.
  auto* inst = static_cast<NsxInst_t_*>(std::calloc(1, sizeof(NsxInst_t_)));
  if (inst == nullptr) return -1;
  OstraSpl_Init();
  *nsx_inst = inst;
  return 0;
}

int OstraNsx_Free(NsxHandle* nsx_inst) {
  if (nsx_inst == nullptr) return -1;
  OstraSpl_FreeRealFFT(nsx_inst->real_fft);
  std::free(nsx_inst);
  return 0;
}

int OstraNsx_Init(NsxHandle* nsx_inst, uint32_t fs) {
  if (nsx_inst == nullptr) return -1;
  return InitCore(nsx_inst, fs);
}

int OstraNsx_set_policy(NsxHandle* inst, int mode) {
  if (inst == nullptr || mode < 0 || mode > 3) return -1;
  // Noise weight, with 256 as 1.0: modes 2 and 3 overstate the noise by about 1.1 and 1.25.
  static const uint16_t kOverdrive[4] = {256, 256, 282, 320};
  // Lowest gain allowed, with 16384 as 1.0: from 0.5 in mode 0 to about 0.09 in mode 3.
  static const uint16_t kBound[4] = {8192, 4096, 2048, 1475};
  static const uint16_t* const kFactor2[4] = {nullptr, OstraNsx_kFactor2Aggressiveness1,
                                              OstraNsx_kFactor2Aggressiveness2, OstraNsx_kFactor2Aggressiveness3};
  inst->aggrMode = mode;
  inst->overdrive = kOverdrive[mode];
  inst->denoiseBound = kBound[mode];
  // Mode 0 has no second factor table, so the gain mapping that would read it must stay off.
  inst->gainMap = mode == 0 ? 0 : 1;
  inst->factor2Table = kFactor2[mode];
  return 0;
}

int OstraNsx_Process(NsxHandle* nsx_inst, const int16_t* speech_frame, const int16_t* speech_frame_hb,
                     int16_t* out_frame, int16_t* out_frame_hb) {
  if (nsx_inst == nullptr || nsx_inst->initFlag != 1) return -1;
  if (nsx_inst->fs == 32000 && (speech_frame_hb == nullptr || out_frame_hb == nullptr)) return -1;
  ProcessCore(nsx_inst, speech_frame, speech_frame_hb, out_frame, out_frame_hb);
  return 0;
}
