/*
 * Removes echo from the near end in fixed-point arithmetic, block by block in the frequency
 * domain. Incoming frames are regrouped into blocks, each far spectrum is kept in a history, and a
 * delay estimate picks the one that matches the near end. A per-bin channel turns that spectrum
 * into an echo estimate, from which a gain per bin is derived, and comfort noise fills what the
 * gain removes. Two channels are held: one adapts, and the stored one, which makes the estimate,
 * is replaced only when the adaptive one proves better. Each spectrum carries its own Q domain,
 * which must travel with it.
 */
#include "ostra/modules/audio_processing/aecm_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/utility/delay_estimator.h"
#include "ostra/common_audio/utility/ring_buffer.h"
#include "ostra/modules/audio_processing/audio_tables.h"

namespace {

int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// A negative shift moves right. Counts are held to 31 because shifting by the full word width is
// undefined, and the left shift is done unsigned to avoid signed overflow. It does not saturate.
int32_t ShiftW32(int32_t v, int shift) {
  if (shift >= 0) return static_cast<int32_t>(static_cast<uint32_t>(v) << std::min(shift, 31));
  return v >> std::min(-shift, 31);
}

// Base-2 logarithm with 256 steps per doubling and a linear fraction, offset by 896. For 6 the
// leading bit gives 512 and the next bits 128, so the result is 1536. Zero gives the same value as
// 1.
int16_t LogOf(uint32_t x) {
  if (x == 0) return 896;
  const int z = OstraSpl_NormU32(x);
  return static_cast<int16_t>(896 + ((31 - z) << 8) + static_cast<int>(((x << z) & 0x7FFFFFFF) >> 23));
}

// Either 16-bit extreme in old means that nothing has been tracked yet, so the input is taken
// whole. A larger shift reacts more slowly: from 1000 towards 1080 with up = 3 gives 1010. Upward
// differences smaller than 1 << up do not move the value.
int16_t AsymFilt(int16_t old, int16_t in, int16_t up, int16_t down) {
  if (old == 32767 || old == -32768) return in;
  int32_t out = old;
  if (in > old) out += (in - old) >> up;
  else if (in < old) out -= (old - in) >> down;
  return static_cast<int16_t>(out);
}

struct ComplexInt16 {
  int16_t real;
  int16_t imag;
};

// Each real sample is stored with a zero imaginary part. The window table covers the rising half
// and is read backwards for the falling half. The imaginary parts are negated on the way out, and
// ProcessBlock negates them again before the inverse transform.
void WindowAndFFT(AecmCore* aecm, int16_t* fft, const int16_t* time, ComplexInt16* freq, int s) {
  int16_t out[2 * PART_LEN2];
  for (int i = 0; i < PART_LEN; ++i) {
    fft[2 * i] = static_cast<int16_t>((static_cast<int16_t>(time[i] << s) * OstraAecm_kSqrtHanning[i]) >> 14);
    fft[2 * i + 1] = 0;
    fft[2 * (PART_LEN + i)] = static_cast<int16_t>(
        (static_cast<int16_t>(time[PART_LEN + i] << s) * OstraAecm_kSqrtHanning[PART_LEN - i]) >> 14);
    fft[2 * (PART_LEN + i) + 1] = 0;
  }
  OstraSpl_RealForwardFFT(aecm->real_fft, fft, out);
  for (int i = 0; i < PART_LEN; ++i) {
    freq[i].real = out[2 * i];
    freq[i].imag = Sat16(-out[2 * i + 1]);
  }
  freq[PART_LEN].real = out[2 * PART_LEN];
  freq[PART_LEN].imag = 0;
}

// Magnitudes of a 128-sample block; returns its Q domain.
int TimeToFrequency(AecmCore* aecm, const int16_t* time, ComplexInt16* freq, uint16_t* magn, uint32_t* sum) {
  int16_t fft[2 * PART_LEN2];
  const int16_t max_abs = OstraSpl_MaxAbsValueW16(time, PART_LEN2);
  // Scaling the block up to use the full 16 bits keeps precision for quiet input. A peak of 1000
  // allows 5 shifts, so the magnitudes are in Q5. Whoever uses them must undo this shift; a silent
  // block gets 0.
  const int s = max_abs == 0 ? 0 : OstraSpl_NormW16(max_abs);
  WindowAndFFT(aecm, fft, time, freq, s);
  freq[0].imag = 0;
  freq[PART_LEN].imag = 0;
  magn[0] = static_cast<uint16_t>(std::abs(freq[0].real));
  magn[PART_LEN] = static_cast<uint16_t>(std::abs(freq[PART_LEN].real));
  *sum = magn[0] + magn[PART_LEN];
  for (int i = 1; i < PART_LEN; ++i) {
    const int32_t re = freq[i].real, im = freq[i].imag;
    if (re == 0) {
      magn[i] = static_cast<uint16_t>(std::abs(im));
    } else if (im == 0) {
      magn[i] = static_cast<uint16_t>(std::abs(re));
    } else {
      const uint32_t e = static_cast<uint32_t>(re * re) + static_cast<uint32_t>(im * im);
      magn[i] = static_cast<uint16_t>(OstraSpl_SqrtFloor(static_cast<int32_t>(std::min<uint32_t>(e, 0x7FFFFFFF))));
    }
    *sum += magn[i];
  }
  return s;
}

}  // namespace

int OstraAecm_TimeToFrequency(AecmCore* aecm, const int16_t* time, int16_t* freq, uint16_t* magn, uint32_t* sum) {
  ComplexInt16 spectrum[PART_LEN1];
  const int q = TimeToFrequency(aecm, time, spectrum, magn, sum);
  for (int i = 0; i < PART_LEN1; ++i) {
    freq[2 * i] = spectrum[i].real;
    freq[2 * i + 1] = spectrum[i].imag;
  }
  return q;
}

// Expects the far spectrum already aligned by delay, and dfaNoisyQDomain already set for this
// block. The histories hold the newest value first. A Q domain of q scales a sum by 2^q, which is
// q << 8 in the logarithm, so subtracting that makes blocks of different scaling comparable. The
// channel itself adds 12 more bits.
void OstraAecm_CalcEnergies(AecmCore* aecm, const uint16_t* far, int far_q, uint32_t near_ener, int32_t* echo_est) {
  std::memmove(aecm->nearLogEnergy + 1, aecm->nearLogEnergy, sizeof(int16_t) * (MAX_BUF_LEN - 1));
  aecm->nearLogEnergy[0] = static_cast<int16_t>(LogOf(near_ener) - (aecm->dfaNoisyQDomain << 8));
  uint32_t far_ener = 0, adapt_ener = 0, stored_ener = 0;
  for (int i = 0; i < PART_LEN1; ++i) {
    echo_est[i] = aecm->channelStored[i] * far[i];
    far_ener += far[i];
    adapt_ener += static_cast<uint32_t>(aecm->channelAdapt16[i] * far[i]);
    stored_ener += static_cast<uint32_t>(echo_est[i]);
  }
  std::memmove(aecm->echoAdaptLogEnergy + 1, aecm->echoAdaptLogEnergy, sizeof(int16_t) * (MAX_BUF_LEN - 1));
  std::memmove(aecm->echoStoredLogEnergy + 1, aecm->echoStoredLogEnergy, sizeof(int16_t) * (MAX_BUF_LEN - 1));
  aecm->farLogEnergy = static_cast<int16_t>(LogOf(far_ener) - (far_q << 8));
  aecm->echoAdaptLogEnergy[0] = static_cast<int16_t>(LogOf(adapt_ener) - ((12 + far_q) << 8));
  aecm->echoStoredLogEnergy[0] = static_cast<int16_t>(LogOf(stored_ener) - ((12 + far_q) << 8));

  if (aecm->farLogEnergy > 1025) {
    // Larger shifts are slower. The minimum falls fast and rises slowly, the maximum does the
    // opposite, so together they bracket the far level. During start-up both adapt more quickly in
    // the directions that are otherwise slow or fast by 3.
    int16_t inc_min = 11, dec_min = 3, inc_max = 4, dec_max = 11;
    if (aecm->startupState == 0) {
      inc_min = 8;
      dec_min = 2;
      inc_max = 2;
      dec_max = 11;
    }
    aecm->farEnergyMin = AsymFilt(aecm->farEnergyMin, aecm->farLogEnergy, inc_min, dec_min);
    aecm->farEnergyMax = AsymFilt(aecm->farEnergyMax, aecm->farLogEnergy, inc_max, dec_max);
    aecm->farEnergyMaxMin = static_cast<int16_t>(aecm->farEnergyMax - aecm->farEnergyMin);
    // The margin above the minimum widens when the far end is quiet. A minimum of 1536 is 1024
    // below 2560, which adds 460 and makes the margin 690.
    int32_t region = 230;
    const int32_t below = 2560 - aecm->farEnergyMin;
    if (below > 0) region += (below * 230) >> 9;
    // In start-up, or once the count has passed 1024, the threshold follows the minimum directly.
    // Otherwise it moves by a 64th of the gap, and only on blocks below it.
    if (aecm->startupState == 0 || aecm->vadUpdateCount > 1024) {
      aecm->farEnergyVAD = static_cast<int16_t>(aecm->farEnergyMin + region);
    } else if (aecm->farEnergyVAD > aecm->farLogEnergy) {
      aecm->farEnergyVAD = static_cast<int16_t>(aecm->farEnergyVAD +
                                                ((aecm->farLogEnergy + region - aecm->farEnergyVAD) >> 6));
      aecm->vadUpdateCount = 0;
    } else {
      aecm->vadUpdateCount++;
    }
    aecm->farEnergyMSE = static_cast<int16_t>(aecm->farEnergyVAD + 256);
  }
  // A level above the threshold but with too narrow a range between minimum and maximum leaves the
  // previous decision standing.
  if (aecm->farLogEnergy <= aecm->farEnergyVAD) {
    aecm->currentVADValue = 0;
  } else if (aecm->startupState == 0 || aecm->farEnergyMaxMin > 929) {
    aecm->currentVADValue = 1;
  }
  // On far-end activity the starting channel is checked against the near end. While it predicts
  // more echo than there is signal, it is divided by 8, which is 3 << 8 in the logarithm, and the
  // flag stays set so that the next active block checks again.
  if (aecm->currentVADValue && aecm->firstVAD) {
    aecm->firstVAD = 0;
    if (aecm->echoAdaptLogEnergy[0] > aecm->nearLogEnergy[0]) {
      // The default channel overestimates this room: start lower.
      for (int i = 0; i < PART_LEN1; ++i) aecm->channelAdapt16[i] >>= 3;
      aecm->echoAdaptLogEnergy[0] = static_cast<int16_t>(aecm->echoAdaptLogEnergy[0] - (3 << 8));
      aecm->firstVAD = 1;
    }
  }
}

// The result is a right shift used in UpdateChannel, so a larger number means a smaller step, and
// 0 means no adaptation. Louder far blocks adapt faster: with minimum 2000, maximum 3800 and level
// 3000, the quotient is 9000 / 1800 = 5 and the step 4. The final limit of 1 keeps the loudest
// blocks from being read as no adaptation.
int16_t OstraAecm_CalcStepSize(AecmCore* aecm) {
  if (!aecm->currentVADValue) return 0;
  if (aecm->startupState == 0) return 1;
  if (aecm->farEnergyMin >= aecm->farEnergyMax) return 10;
  const int32_t t = (aecm->farLogEnergy - aecm->farEnergyMin) * 9;
  int32_t mu = 9 - OstraSpl_DivW32W16(t, aecm->farEnergyMaxMin);
  return static_cast<int16_t>(std::max<int32_t>(mu, 1));
}

namespace {

// The echo estimate was made with the channel being replaced, so it has to be made again for the
// gain that follows.
void StoreAdaptiveChannel(AecmCore* aecm, const uint16_t* far, int32_t* echo_est) {
  std::memcpy(aecm->channelStored, aecm->channelAdapt16, sizeof(aecm->channelStored));
  for (int i = 0; i < PART_LEN1; ++i) echo_est[i] = aecm->channelStored[i] * far[i];
}

// The 32-bit copy must be reset too. UpdateChannel adapts that one and derives the 16-bit copy
// from it, so a stale value would bring the rejected channel back.
void ResetAdaptiveChannel(AecmCore* aecm) {
  std::memcpy(aecm->channelAdapt16, aecm->channelStored, sizeof(aecm->channelAdapt16));
  for (int i = 0; i < PART_LEN1; ++i) aecm->channelAdapt32[i] = static_cast<int32_t>(aecm->channelStored[i]) << 16;
}

}  // namespace

// First adapts each bin towards the near magnitude, then decides whether the stored channel should
// take over the adaptive one or the reverse. It uses the activity flag and the log energies, so
// CalcEnergies must have run for the same block.
void OstraAecm_UpdateChannel(AecmCore* aecm, const uint16_t* far, int far_q, const uint16_t* dfa, int16_t mu,
                             int32_t* echo_est) {
  if (mu) {
    for (int i = 0; i < PART_LEN1; ++i) {
      const int zc = OstraSpl_NormU32(static_cast<uint32_t>(aecm->channelAdapt32[i]));
      const int zf = OstraSpl_NormU32(far[i]);
      int sCF = 0;
      uint32_t num;
      // With 32 or more leading zeros between them, the factors multiply within 32 bits. Otherwise
      // the channel is shifted down first and sCF remembers by how much: 4 and 20 zeros give a
      // shift of 8.
      if (zc + zf > 31) {
        num = static_cast<uint32_t>(aecm->channelAdapt32[i]) * far[i];
      } else {
        // A zero channel bin over a zero far bin counts no leading zeros for
        // either, which asks for a shift by the whole word: the product is 0.
        sCF = 32 - zc - zf;
        num = sCF >= 32 ? 0 : (static_cast<uint32_t>(aecm->channelAdapt32[i]) >> sCF) * far[i];
      }
      const int zn = OstraSpl_NormU32(num);
      const int zd = dfa[i] ? OstraSpl_NormU32(dfa[i]) : 32;
      // Near magnitude and echo product must share a Q domain before they are subtracted. The
      // operand with less headroom sets the scale. With zd 20, zn 10, both block domains 5 and sCF
      // 8, t is -2: the product goes from Q25 to Q23, and the near value from Q5 up by 18 to Q23.
      const int t = zd - 2 + aecm->dfaNoisyQDomain - 28 - far_q + sCF;
      int xfaQ, dfaQ;
      if (zn > t + 1) {
        xfaQ = t;
        dfaQ = zd - 2;
      } else {
        xfaQ = zn - 2;
        dfaQ = 28 + far_q - aecm->dfaNoisyQDomain - sCF + xfaQ;
      }
      const int64_t dfa_s = dfaQ >= 0 ? int64_t{dfa[i]} << dfaQ : int64_t{dfa[i]} >> -dfaQ;
      const int64_t num_s = xfaQ >= 0 ? int64_t{num} << xfaQ : int64_t{num} >> -xfaQ;
      const int32_t e = static_cast<int32_t>(std::clamp<int64_t>(dfa_s - num_s, INT32_MIN + 1, INT32_MAX));
      // Bins where the far end is 16 or less in unscaled units carry too little signal to learn
      // from, so their channel stays as it is.
      if (e != 0 && far[i] > (16 << far_q)) {
        const int ze = OstraSpl_NormW32(e);
        int sN = 0;
        int64_t p;
        if (ze + zf > 31) {
          p = int64_t{e} * far[i];
        } else {
          sN = 32 - ze - zf;
          p = int64_t{std::abs(e) >> sN} * far[i];
          if (e < 0) p = -p;
        }
        // Dividing by the bin number makes higher bins adapt in smaller steps.
        int32_t p32 = OstraSpl_DivW32W16(static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)),
                                         static_cast<int16_t>(i + 1));
        // Gathers every pending scale change in one shift: the headroom shifts, the step size, and
        // the normalisation by the squared far magnitude. The last is taken from the leading zeros
        // of the far bin, as a power of two, which saves a division.
        const int shift = sN + sCF - xfaQ - mu - (60 - 2 * zf);
        if (OstraSpl_NormW32(p32) < shift) {
          p32 = 0x7FFFFFFF;
        } else {
          p32 = ShiftW32(p32, shift);
        }
        int64_t sum = int64_t{aecm->channelAdapt32[i]} + p32;
        // The channel holds magnitude ratios, so it is not allowed below zero.
        sum = std::clamp<int64_t>(sum, 0, INT32_MAX);
        aecm->channelAdapt32[i] = static_cast<int32_t>(sum);
        aecm->channelAdapt16[i] = static_cast<int16_t>(aecm->channelAdapt32[i] >> 16);
      }
    }
  }
  // During start-up each active block is stored at once, without waiting for the comparison below.
  if (aecm->startupState == 0 && aecm->currentVADValue) {
    StoreAdaptiveChannel(aecm, far, echo_est);
    return;
  }
  // Only an unbroken run of 30 loud enough blocks leads to a comparison, which then looks at the
  // latest 20. One quieter block starts the count again.
  if (aecm->farLogEnergy < aecm->farEnergyMSE) {
    aecm->mseChannelCount = 0;
  } else {
    aecm->mseChannelCount++;
  }
  if (aecm->mseChannelCount < 30) return;
  int32_t mse_stored = 0, mse_adapt = 0;
  for (int i = 0; i < 20; ++i) {
    mse_stored += std::abs(aecm->echoStoredLogEnergy[i] - aecm->nearLogEnergy[i]);
    mse_adapt += std::abs(aecm->echoAdaptLogEnergy[i] - aecm->nearLogEnergy[i]);
  }
  // One channel must beat the other by a factor of about 29 / 32, and the stored one must do so in
  // two comparisons running before the adaptive one is discarded. Errors of 800 stored and 1000
  // adaptive qualify, as 25600 is below 29000. Storing the adaptive channel also requires its last
  // two errors to be under the threshold.
  if ((mse_stored << 5) < 29 * mse_adapt && (aecm->mseStoredOld << 5) < 29 * aecm->mseAdaptOld) {
    ResetAdaptiveChannel(aecm);
  } else if (29 * mse_stored > (mse_adapt << 5) && mse_adapt < aecm->mseThreshold &&
             aecm->mseAdaptOld < aecm->mseThreshold) {
    StoreAdaptiveChannel(aecm, far, echo_est);
    // The largest integer marks a threshold not yet set. Later it moves towards 1.6 times the
    // adaptive error: a threshold of 1600 and an error of 900 give v = -100 and a new threshold of
    // 1519.
    if (aecm->mseThreshold == 0x7FFFFFFF) {
      aecm->mseThreshold = mse_adapt + aecm->mseAdaptOld;
    } else {
      const int16_t v =
          static_cast<int16_t>(mse_adapt - ((static_cast<int16_t>(aecm->mseThreshold) * 5) >> 3));
      aecm->mseThreshold += (v * 205) >> 8;
    }
  }
  aecm->mseChannelCount = 0;
  aecm->mseStoredOld = mse_stored;
  aecm->mseAdaptOld = mse_adapt;
}

// The closer the near level is to the predicted echo, the more likely it is echo alone and the
// stronger the suppression. The target runs in two straight pieces that meet at a difference of
// 200. In mode 3 it is 3072 at 0, 2304 at 100, 1536 at 200, and 256 from 400 on.
int16_t OstraAecm_CalcSuppressionGain(AecmCore* aecm) {
  int32_t supGain;
  if (aecm->currentVADValue) {
    const int32_t dE = std::abs(aecm->nearLogEnergy[0] - aecm->echoStoredLogEnergy[0]);
    if (dE >= 400) {
      supGain = aecm->supGainErrParamD;
    } else if (dE >= 200) {
      supGain = aecm->supGainErrParamD + (aecm->supGainErrParamDiffBD * (400 - dE) + 100) / 200;
    } else {
      supGain = aecm->supGainErrParamA - (dE * aecm->supGainErrParamDiffAB + 100) / 200;
    }
  } else {
    supGain = 0;
  }
  // Taking the larger of this target and the last one delays a release by a block. The gain then
  // covers a 16th of the remaining distance.
  const int32_t upper = std::max<int32_t>(supGain, aecm->supGainOld);
  aecm->supGainOld = static_cast<int16_t>(supGain);
  aecm->supGain = static_cast<int16_t>(aecm->supGain + ((upper - aecm->supGain) >> 4));
  return aecm->supGain;
}

// Gains are in Q14: 16384 passes a bin unchanged and 0 removes it. Each is one minus the ratio of
// the smoothed, amplified echo to the smoothed near magnitude. The return value counts the
// non-zero gains before the later squaring and cut-off.
int OstraAecm_CalcWienerGain(AecmCore* aecm, const int32_t* echoEst32, const uint16_t* dfaClean, int zerosXBuf,
                             int16_t* hnl) {
  int numPosCoef = 0;
  for (int i = 0; i < PART_LEN1; ++i) {
    aecm->echoFilt[i] += static_cast<int32_t>((int64_t{echoEst32[i] - aecm->echoFilt[i]} * 50) >> 8);
    const int z32 = OstraSpl_NormW32(aecm->echoFilt[i]) + 1;
    const int z16 = OstraSpl_NormW16(aecm->supGain) + 1;
    uint32_t gained;
    int resDiff;
    // The product must fit in 32 bits. If it might not, one factor is shifted down first, and
    // resDiff carries the matching correction to the division below.
    if (z32 + z16 > 16) {
      gained = static_cast<uint32_t>(aecm->echoFilt[i]) * static_cast<uint32_t>(aecm->supGain);
      resDiff = aecm->dfaCleanQDomain - 6 - zerosXBuf;
    } else {
      const int s = 17 - z32 - z16;
      if (z32 > s) {
        gained = static_cast<uint32_t>(aecm->echoFilt[i]) * static_cast<uint32_t>(aecm->supGain >> s);
      } else {
        gained = static_cast<uint32_t>(aecm->echoFilt[i] >> s) * static_cast<uint32_t>(aecm->supGain);
      }
      resDiff = 11 - z32 - z16 + aecm->dfaCleanQDomain - zerosXBuf;
    }

    // nearFilt is still in the previous block's Q domain and must move to the current one before
    // smoothing. If it lacks the headroom, it is shifted only as far as it can go, the new
    // magnitude is shifted down to match, and the result is scaled up afterwards, with saturation.
    const int dq = aecm->dfaCleanQDomain - aecm->dfaCleanQDomainOld;
    const int zn = OstraSpl_NormW16(aecm->nearFilt[i]);
    int32_t a, b;
    int qd;
    if (aecm->nearFilt[i] && zn < dq) {
      a = aecm->nearFilt[i] * (1 << zn);
      qd = zn - dq;
      b = dfaClean[i] >> -qd;
    } else {
      a = dq >= 0 ? aecm->nearFilt[i] * (1 << dq) : aecm->nearFilt[i] >> -dq;
      qd = 0;
      b = dfaClean[i];
    }
    const int16_t t = static_cast<int16_t>(a + ((b - a) >> 4));
    if (t != 0 && OstraSpl_NormW16(t) < -qd) {
      aecm->nearFilt[i] = 32767;
    } else {
      aecm->nearFilt[i] = static_cast<int16_t>(qd >= 0 ? t >> qd : t * (1 << -qd));
    }

    // No echo means the bin passes whole. This is tested first, so a bin with neither echo nor
    // near signal also passes.
    if (gained == 0) {
      hnl[i] = 16384;
    } else if (aecm->nearFilt[i] == 0) {
      hnl[i] = 0;
    } else {
      const uint32_t nf = static_cast<uint16_t>(aecm->nearFilt[i]);
      // Adding half the divisor rounds the quotient. Once resDiff is applied, a ratio of a quarter
      // is 4096 and leaves a gain of 12288; anything above 16384 removes the bin.
      uint32_t r = OstraSpl_DivU32U16(gained + (nf >> 1), static_cast<uint16_t>(nf));
      int64_t r64 = resDiff >= 0 ? (resDiff > 31 ? (r ? INT64_MAX / 4 : 0) : int64_t{r} << resDiff)
                                 : int64_t{r} >> std::min(-resDiff, 63);
      if (r64 > 16384) {
        hnl[i] = 0;
      } else if (r64 < 0) {
        hnl[i] = 16384;
      } else {
        hnl[i] = static_cast<int16_t>(16384 - r64);
      }
    }
    if (hnl[i]) numPosCoef++;
  }

  // Squaring deepens the suppression: 8192 becomes 4096. Bins from 24 up are then limited to the
  // mean gain of bins 4 to 24, so the upper band is never passed more freely than the lower one.
  if (aecm->mult == 2) {
    for (int i = 0; i < PART_LEN1; ++i) hnl[i] = static_cast<int16_t>((hnl[i] * hnl[i]) >> 14);
    int32_t avg = 0;
    for (int i = 4; i <= 24; ++i) avg += hnl[i];
    avg /= 21;
    for (int i = 24; i < PART_LEN1; ++i) hnl[i] = static_cast<int16_t>(std::min<int32_t>(hnl[i], avg));
  }

  // Gains up to 3276, about 0.2, are cut to zero. With fewer than 3 non-zero gains the whole block
  // is muted.
  if (aecm->nlpFlag) {
    for (int i = 0; i < PART_LEN1; ++i) {
      if (hnl[i] > 16384) hnl[i] = 16384;
      else if (hnl[i] <= 3276) hnl[i] = 0;
      if (numPosCoef < 3) hnl[i] = 0;
    }
  }
  return numPosCoef;
}

// Tracks a noise floor per bin in Q15, dropping quickly and rising slowly so that speech hardly
// lifts it. It then adds noise of that size and random phase to efw, in proportion to what the
// gain took away. The first 100 blocks use the faster rate of fall.
void OstraAecm_ComfortNoise(AecmCore* aecm, const uint16_t* dfaClean, const int16_t* hnl, int16_t* efw) {
  const int shift = 15 - aecm->dfaCleanQDomain;
  int m = 9;
  if (aecm->noiseEstCtr < 100) {
    aecm->noiseEstCtr++;
    m = 6;
  }
  for (int i = 0; i < PART_LEN1; ++i) {
    const int64_t x = shift >= 0 ? int64_t{dfaClean[i]} << shift : int64_t{dfaClean[i]} >> -shift;
    if (x < aecm->noiseEst[i]) {
      aecm->noiseEstTooLowCtr[i] = 0;
      // Below 1 << m the shifted difference would be 0 and the estimate would stick, so it falls
      // by 1 after five lower blocks instead.
      if (aecm->noiseEst[i] < (1 << m)) {
        if (++aecm->noiseEstTooHighCtr[i] >= 5) {
          aecm->noiseEst[i]--;
          aecm->noiseEstTooHighCtr[i] = 0;
        }
      } else {
        aecm->noiseEst[i] -= static_cast<int32_t>((aecm->noiseEst[i] - x) >> m);
      }
    } else {
      aecm->noiseEstTooHighCtr[i] = 0;
      // The rise is one part in 2048 per block. Large estimates are shifted before multiplying so
      // the product stays in range. Those below 2048 would gain nothing from it, so they get a
      // small step after five blocks.
      if (aecm->noiseEst[i] >= 0x80000) {
        aecm->noiseEst[i] = static_cast<int32_t>(
            std::min<int64_t>(int64_t{aecm->noiseEst[i] >> 11} * 2049, INT32_MAX));
      } else if (aecm->noiseEst[i] >= 2048) {
        aecm->noiseEst[i] = (aecm->noiseEst[i] * 2049) >> 11;
      } else if (++aecm->noiseEstTooLowCtr[i] >= 5) {
        aecm->noiseEst[i] += (aecm->noiseEst[i] >> 9) + 1;
        aecm->noiseEstTooLowCtr[i] = 0;
      }
    }
  }
  int16_t noise_magn[PART_LEN1];
  for (int i = 0; i < PART_LEN1; ++i) {
    int64_t n = shift >= 0 ? int64_t{aecm->noiseEst[i]} >> shift : int64_t{aecm->noiseEst[i]} << -shift;
    // The estimate is cut back together with the value, so it cannot run on beyond what the
    // block's Q domain can hold.
    if (n > 32767) {
      n = 32767;
      aecm->noiseEst[i] = static_cast<int32_t>(shift >= 0 ? int64_t{32767} << shift : int64_t{32767} >> -shift);
    }
    // A gain of 4096 leaves a quarter of the bin, so three quarters of the noise level is added.
    noise_magn[i] = static_cast<int16_t>(((16384 - hnl[i]) * n) >> 14);
  }
  int16_t rand_w16[PART_LEN];
  OstraSpl_RandUArray(rand_w16, PART_LEN, &aecm->seed);
  // The lowest bin gets no noise. The highest has no imaginary part, so only its real part is
  // changed.
  for (int i = 1; i < PART_LEN1; ++i) {
    const int idx = (359 * rand_w16[i - 1]) >> 15;
    const int32_t re = (noise_magn[i] * OstraAecm_kCosTable[idx]) >> 13;
    const int32_t im = (-noise_magn[i] * OstraAecm_kSinTable[idx]) >> 13;
    efw[2 * i] = Sat16(efw[2 * i] + re);
    if (i < PART_LEN) efw[2 * i + 1] = Sat16(efw[2 * i + 1] + im);
  }
}

namespace {

// Each work buffer holds the previous block in its first half and the new one in its second, so
// transforms overlap by half. The order of the steps matters: energies feed the step size, that
// feeds the channel update, and the gain needs the echo estimate the update may have renewed.
int ProcessBlock(AecmCore* aecm, const int16_t* farend, const int16_t* nearendNoisy, const int16_t* nearendClean,
                 int16_t* output) {
  uint16_t xfa[PART_LEN1], dfaNoisy[PART_LEN1], dfaClean[PART_LEN1];
  ComplexInt16 dfw[PART_LEN1];
  int32_t echoEst32[PART_LEN1];
  int16_t hnl[PART_LEN1];
  uint32_t xfaSum, dfaNoisySum, dfaCleanSum;

  // The state is 0 for the first 512 blocks, 1 up to 1024 and 2 from then on. totCount is raised
  // further down, so this sees the number of blocks already done.
  if (aecm->startupState <= 1) aecm->startupState = (aecm->totCount >= 512) + (aecm->totCount >= 1024);

  std::memcpy(aecm->xBuf + PART_LEN, farend, sizeof(int16_t) * PART_LEN);
  std::memcpy(aecm->dBufNoisy + PART_LEN, nearendNoisy, sizeof(int16_t) * PART_LEN);
  if (nearendClean) std::memcpy(aecm->dBufClean + PART_LEN, nearendClean, sizeof(int16_t) * PART_LEN);

  // dfw is reused by each transform, so what remains is the clean spectrum when there is one and
  // the noisy one otherwise. The gains are applied to that, which is why the far end has to go
  // first.
  const int far_q = TimeToFrequency(aecm, aecm->xBuf, dfw, xfa, &xfaSum);
  aecm->dfaNoisyQDomainOld = aecm->dfaNoisyQDomain;
  aecm->dfaNoisyQDomain = static_cast<int16_t>(TimeToFrequency(aecm, aecm->dBufNoisy, dfw, dfaNoisy, &dfaNoisySum));
  if (nearendClean == nullptr) {
    aecm->dfaCleanQDomainOld = aecm->dfaNoisyQDomainOld;
    aecm->dfaCleanQDomain = aecm->dfaNoisyQDomain;
    std::memcpy(dfaClean, dfaNoisy, sizeof(dfaClean));
    dfaCleanSum = dfaNoisySum;
  } else {
    aecm->dfaCleanQDomainOld = aecm->dfaCleanQDomain;
    aecm->dfaCleanQDomain = static_cast<int16_t>(TimeToFrequency(aecm, aecm->dBufClean, dfw, dfaClean, &dfaCleanSum));
  }
  (void)dfaCleanSum;

  aecm->far_history_pos = (aecm->far_history_pos + 1) % MAX_DELAY;
  std::memcpy(&aecm->far_history[aecm->far_history_pos * PART_LEN1], xfa, sizeof(uint16_t) * PART_LEN1);
  aecm->far_q_domains[aecm->far_history_pos] = far_q;

  // The far spectrum has to be added before the near one is matched against it.
  if (OstraDelayEstimator_AddFarSpectrumFix(aecm->delay_estimator_farend, xfa, PART_LEN1, far_q) == -1) return -1;
  int delay = OstraDelayEstimator_ProcessFix(aecm->delay_estimator, dfaNoisy, PART_LEN1, aecm->dfaNoisyQDomain);
  if (delay == -1) return -1;
  // A result of -2 is not a failure here; the newest far spectrum is used. A fixed delay of 0 or
  // more overrides the estimate.
  if (delay == -2) delay = 0;
  if (aecm->fixedDelay >= 0) delay = aecm->fixedDelay;
  // The remainder of a negative number is negative in C++, so MAX_DELAY is added and the remainder
  // taken again. The Q domain is read from the same slot, as the spectrum means nothing without
  // it.
  const int pos = ((aecm->far_history_pos - delay) % MAX_DELAY + MAX_DELAY) % MAX_DELAY;
  const uint16_t* far_spectrum = &aecm->far_history[pos * PART_LEN1];
  const int zerosXBuf = aecm->far_q_domains[pos];

  OstraAecm_CalcEnergies(aecm, far_spectrum, zerosXBuf, dfaNoisySum, echoEst32);
  const int16_t mu = OstraAecm_CalcStepSize(aecm);
  aecm->totCount++;
  OstraAecm_UpdateChannel(aecm, far_spectrum, zerosXBuf, dfaNoisy, mu, echoEst32);

  OstraAecm_CalcSuppressionGain(aecm);
  OstraAecm_CalcWienerGain(aecm, echoEst32, dfaClean, zerosXBuf, hnl);
  int16_t efw[2 * PART_LEN1];  // real, imaginary per bin
  for (int i = 0; i < PART_LEN1; ++i) {
    efw[2 * i] = static_cast<int16_t>((dfw[i].real * hnl[i] + 8192) >> 14);
    efw[2 * i + 1] = static_cast<int16_t>((dfw[i].imag * hnl[i] + 8192) >> 14);
  }

  if (aecm->cngMode == 1) OstraAecm_ComfortNoise(aecm, dfaClean, hnl, efw);

  // Back to time: conjugate-symmetric spectrum, inverse transform, overlap-add.
  int16_t ifft_in[2 * PART_LEN2];
  int16_t ifft_out[2 * PART_LEN2];
  // The lower half undoes the sign change made in WindowAndFFT. The mirrored bins take the
  // opposite imaginary sign, which makes the inverse transform real.
  for (int k = 0; k < PART_LEN1; ++k) {
    ifft_in[2 * k] = efw[2 * k];
    ifft_in[2 * k + 1] = Sat16(-efw[2 * k + 1]);
  }
  for (int k = 1; k < PART_LEN; ++k) {
    ifft_in[2 * (PART_LEN2 - k)] = efw[2 * k];
    ifft_in[2 * (PART_LEN2 - k) + 1] = efw[2 * k + 1];
  }
  const int outCFFT = OstraSpl_RealInverseFFT(aecm->real_fft, ifft_in, ifft_out);
  // Undoes both the scaling applied before the forward transform and the one reported by the
  // inverse.
  const int shift = outCFFT - aecm->dfaCleanQDomain;
  for (int i = 0; i < PART_LEN; ++i) {
    int32_t y = (ifft_out[2 * i] * OstraAecm_kSqrtHanning[i] + 8192) >> 14;
    y = ShiftW32(y, shift);
    // The windowed first half completes the tail saved from the last block, and the second half
    // becomes the next tail. The output therefore lags the input by one block.
    output[i] = Sat16(y + aecm->outBuf[i]);
    int32_t tail = (ifft_out[2 * (PART_LEN + i)] * OstraAecm_kSqrtHanning[PART_LEN - i]) >> 14;
    aecm->outBuf[i] = Sat16(ShiftW32(tail, shift));
  }
  std::memcpy(aecm->xBuf, aecm->xBuf + PART_LEN, sizeof(int16_t) * PART_LEN);
  std::memcpy(aecm->dBufNoisy, aecm->dBufNoisy + PART_LEN, sizeof(int16_t) * PART_LEN);
  if (nearendClean) std::memcpy(aecm->dBufClean, aecm->dBufClean + PART_LEN, sizeof(int16_t) * PART_LEN);
  return 0;
}

// Copies into the ring in up to two pieces. The write position may rest at FAR_BUF_LEN after an
// exact fit; the next call then copies an empty piece and wraps to 0.
void BufferFarFrame(AecmCore* aecm, const int16_t* farend, int len) {
  int pos = 0;
  while (aecm->farBufWritePos + len > FAR_BUF_LEN) {
    const int part = FAR_BUF_LEN - aecm->farBufWritePos;
    std::memcpy(aecm->farBuf + aecm->farBufWritePos, farend + pos, sizeof(int16_t) * part);
    aecm->farBufWritePos = 0;
    pos += part;
    len -= part;
  }
  std::memcpy(aecm->farBuf + aecm->farBufWritePos, farend + pos, sizeof(int16_t) * len);
  aecm->farBufWritePos += len;
}

// Only a change in known delay moves the read position. A longer delay steps back and repeats
// older samples, a shorter one skips ahead. The position is wrapped before reading, as the step
// may cross either end.
void FetchFarFrame(AecmCore* aecm, int16_t* farend, int len, int known_delay) {
  const int delay_change = known_delay - aecm->lastKnownDelay;
  aecm->farBufReadPos -= delay_change;
  while (aecm->farBufReadPos < 0) aecm->farBufReadPos += FAR_BUF_LEN;
  while (aecm->farBufReadPos > FAR_BUF_LEN - 1) aecm->farBufReadPos -= FAR_BUF_LEN;
  aecm->lastKnownDelay = known_delay;
  int pos = 0;
  while (aecm->farBufReadPos + len > FAR_BUF_LEN) {
    const int part = FAR_BUF_LEN - aecm->farBufReadPos;
    std::memcpy(farend + pos, aecm->farBuf + aecm->farBufReadPos, sizeof(int16_t) * part);
    aecm->farBufReadPos = 0;
    pos += part;
    len -= part;
  }
  std::memcpy(farend + pos, aecm->farBuf + aecm->farBufReadPos, sizeof(int16_t) * len);
  aecm->farBufReadPos += len;
}

}  // namespace

// The zeroed allocation lets FreeCore tell which parts were made when creation stops halfway. On
// failure the caller gets a null pointer and has nothing to free. InitCore must still run before
// any frame is processed.
int OstraAecm_CreateCore(AecmCore** aecm_ptr) {
  auto* aecm = static_cast<AecmCore*>(std::calloc(1, sizeof(AecmCore)));
  *aecm_ptr = aecm;
  if (aecm == nullptr) return -1;
  aecm->farFrameBuf = OstraRingBuffer_Create(FRAME_LEN + PART_LEN, sizeof(int16_t));
  aecm->nearNoisyFrameBuf = OstraRingBuffer_Create(FRAME_LEN + PART_LEN, sizeof(int16_t));
  aecm->nearCleanFrameBuf = OstraRingBuffer_Create(FRAME_LEN + PART_LEN, sizeof(int16_t));
  aecm->outFrameBuf = OstraRingBuffer_Create(FRAME_LEN + PART_LEN, sizeof(int16_t));
  aecm->delay_estimator_farend = OstraDelayEstimator_CreateFarend(PART_LEN1, MAX_DELAY);
  aecm->delay_estimator =
      aecm->delay_estimator_farend ? OstraDelayEstimator_Create(aecm->delay_estimator_farend, 0) : nullptr;
  aecm->real_fft = OstraSpl_CreateRealFFT(7);
  if (!aecm->farFrameBuf || !aecm->nearNoisyFrameBuf || !aecm->nearCleanFrameBuf || !aecm->outFrameBuf ||
      !aecm->delay_estimator || !aecm->real_fft) {
    OstraAecm_FreeCore(aecm);
    *aecm_ptr = nullptr;
    return -1;
  }
  return 0;
}

int OstraAecm_FreeCore(AecmCore* aecm) {
  if (aecm == nullptr) return -1;
  OstraRingBuffer_Free(aecm->farFrameBuf);
  OstraRingBuffer_Free(aecm->nearNoisyFrameBuf);
  OstraRingBuffer_Free(aecm->nearCleanFrameBuf);
  OstraRingBuffer_Free(aecm->outFrameBuf);
  // The estimator was built on the far-end part, so it is released first.
  if (aecm->delay_estimator) OstraDelayEstimator_Free(aecm->delay_estimator);
  if (aecm->delay_estimator_farend) OstraDelayEstimator_FreeFarend(aecm->delay_estimator_farend);
  OstraSpl_FreeRealFFT(aecm->real_fft);
  std::free(aecm);
  return 0;
}

// Sets both channels to the same path, including the 32-bit copy that adaptation works on, and
// forgets earlier comparisons. The largest integer tells UpdateChannel that no threshold exists
// yet.
void OstraAecm_InitEchoPathCore(AecmCore* aecm, const int16_t* echo_path) {
  std::memcpy(aecm->channelStored, echo_path, sizeof(aecm->channelStored));
  std::memcpy(aecm->channelAdapt16, echo_path, sizeof(aecm->channelAdapt16));
  for (int i = 0; i < PART_LEN1; ++i) aecm->channelAdapt32[i] = static_cast<int32_t>(echo_path[i]) << 16;
  aecm->mseAdaptOld = 1000;
  aecm->mseStoredOld = 1000;
  aecm->mseThreshold = 0x7FFFFFFF;
  aecm->mseChannelCount = 0;
}

// Each mode doubles the suppression of the one before: mode 0 has base 32 and mode 3 has 256. The
// differences are chosen so that both pieces of the curve in CalcSuppressionGain reach 6 * base
// where they meet.
void OstraAecm_SetModeGains(AecmCore* aecm, int echo_mode) {
  const int16_t base = static_cast<int16_t>(32 << echo_mode);
  aecm->supGain = base;
  aecm->supGainOld = base;
  aecm->supGainErrParamA = static_cast<int16_t>(12 * base);
  aecm->supGainErrParamD = base;
  aecm->supGainErrParamDiffAB = static_cast<int16_t>(6 * base);
  aecm->supGainErrParamDiffBD = static_cast<int16_t>(5 * base);
}

// Accepts only 8 and 16 kHz and leaves the core untouched for other rates. It also restores the
// default mode, noise and delay settings, so a caller's own choices must be set after it.
int OstraAecm_InitCore(AecmCore* aecm, int samplingFreq) {
  if (samplingFreq != 8000 && samplingFreq != 16000) return -1;
  aecm->mult = static_cast<int16_t>(samplingFreq / 8000);
  aecm->farBufWritePos = 0;
  aecm->farBufReadPos = 0;
  aecm->knownDelay = 0;
  aecm->lastKnownDelay = 0;
  OstraRingBuffer_Init(aecm->farFrameBuf);
  OstraRingBuffer_Init(aecm->nearNoisyFrameBuf);
  OstraRingBuffer_Init(aecm->nearCleanFrameBuf);
  OstraRingBuffer_Init(aecm->outFrameBuf);
  std::memset(aecm->xBuf, 0, sizeof(aecm->xBuf));
  std::memset(aecm->dBufClean, 0, sizeof(aecm->dBufClean));
  std::memset(aecm->dBufNoisy, 0, sizeof(aecm->dBufNoisy));
  std::memset(aecm->outBuf, 0, sizeof(aecm->outBuf));
  aecm->seed = 666;
  aecm->totCount = 0;
  if (OstraDelayEstimator_InitFarend(aecm->delay_estimator_farend) != 0) return -1;
  if (OstraDelayEstimator_Init(aecm->delay_estimator) != 0) return -1;
  std::memset(aecm->far_history, 0, sizeof(aecm->far_history));
  std::memset(aecm->far_q_domains, 0, sizeof(aecm->far_q_domains));
  // One past the end, but ProcessBlock advances and wraps the position before using it.
  aecm->far_history_pos = MAX_DELAY;
  aecm->nlpFlag = 1;
  aecm->fixedDelay = -1;
  aecm->dfaCleanQDomain = 0;
  aecm->dfaCleanQDomainOld = 0;
  aecm->dfaNoisyQDomain = 0;
  aecm->dfaNoisyQDomainOld = 0;
  std::memset(aecm->nearLogEnergy, 0, sizeof(aecm->nearLogEnergy));
  aecm->farLogEnergy = 0;
  std::memset(aecm->echoAdaptLogEnergy, 0, sizeof(aecm->echoAdaptLogEnergy));
  std::memset(aecm->echoStoredLogEnergy, 0, sizeof(aecm->echoStoredLogEnergy));
  OstraAecm_InitEchoPathCore(aecm, samplingFreq == 8000 ? OstraAecm_kChannelStored8kHz : OstraAecm_kChannelStored16kHz);
  std::memset(aecm->echoFilt, 0, sizeof(aecm->echoFilt));
  std::memset(aecm->nearFilt, 0, sizeof(aecm->nearFilt));
  aecm->noiseEstCtr = 0;
  aecm->cngMode = 1;
  std::memset(aecm->noiseEstTooLowCtr, 0, sizeof(aecm->noiseEstTooLowCtr));
  std::memset(aecm->noiseEstTooHighCtr, 0, sizeof(aecm->noiseEstTooHighCtr));
  // The starting noise falls with frequency and then stays level. The constant equals 34 * 34 <<
  // 8, which is what the formula gives for bin 31, so there is no jump.
  for (int i = 0; i < PART_LEN1; ++i) {
    aecm->noiseEst[i] = i < 31 ? ((65 - i) * (65 - i)) << 8 : 0x48400;
  }
  // These extremes tell AsymFilt to take the first far level as it is.
  aecm->farEnergyMin = 32767;
  aecm->farEnergyMax = -32768;
  aecm->farEnergyMaxMin = 0;
  aecm->farEnergyVAD = 1025;
  aecm->farEnergyMSE = 0;
  aecm->currentVADValue = 0;
  aecm->vadUpdateCount = 0;
  aecm->firstVAD = 1;
  aecm->startupState = 0;
  aecm->mseChannelCount = 0;
  OstraAecm_SetModeGains(aecm, 3);
  return 0;
}

// Frames and blocks differ in length, so ring buffers hold the remainder between calls. The far
// end passes through its own delay buffer first. A failing block ends the call with -1 before out
// is written.
int OstraAecm_ProcessFrame(AecmCore* aecm, const int16_t* farend, const int16_t* nearendNoisy,
                           const int16_t* nearendClean, int16_t* out) {
  int16_t far_frame[FRAME_LEN];
  BufferFarFrame(aecm, farend, FRAME_LEN);
  FetchFarFrame(aecm, far_frame, FRAME_LEN, aecm->knownDelay);
  OstraRingBuffer_Write(aecm->farFrameBuf, far_frame, FRAME_LEN);
  OstraRingBuffer_Write(aecm->nearNoisyFrameBuf, nearendNoisy, FRAME_LEN);
  if (nearendClean) OstraRingBuffer_Write(aecm->nearCleanFrameBuf, nearendClean, FRAME_LEN);

  // Near and far are written in equal amounts, so the far count alone can control the loop.
  while (OstraRingBuffer_AvailableRead(aecm->farFrameBuf) >= PART_LEN) {
    int16_t far_block[PART_LEN], noisy_block[PART_LEN], clean_block[PART_LEN], out_block[PART_LEN];
    int16_t* far_ptr = nullptr;
    int16_t* noisy_ptr = nullptr;
    int16_t* clean_ptr = nullptr;
    OstraRingBuffer_Read(aecm->farFrameBuf, reinterpret_cast<void**>(&far_ptr), far_block, PART_LEN);
    OstraRingBuffer_Read(aecm->nearNoisyFrameBuf, reinterpret_cast<void**>(&noisy_ptr), noisy_block, PART_LEN);
    if (nearendClean) {
      OstraRingBuffer_Read(aecm->nearCleanFrameBuf, reinterpret_cast<void**>(&clean_ptr), clean_block, PART_LEN);
    }
    if (ProcessBlock(aecm, far_ptr, noisy_ptr, clean_ptr, out_block) == -1) return -1;
    OstraRingBuffer_Write(aecm->outFrameBuf, out_block, PART_LEN);
  }
  const int available = static_cast<int>(OstraRingBuffer_AvailableRead(aecm->outFrameBuf));
  // When the blocks done so far do not fill a frame, the read pointer moves back by the shortfall,
  // so a full frame can still be read.
  if (available < FRAME_LEN) OstraRingBuffer_MoveReadPtr(aecm->outFrameBuf, available - FRAME_LEN);
  int16_t* out_ptr = nullptr;
  OstraRingBuffer_Read(aecm->outFrameBuf, reinterpret_cast<void**>(&out_ptr), out, FRAME_LEN);
  // The read may hand back a pointer into the ring instead of filling out, and the samples then
  // still have to be copied.
  if (out_ptr != out) std::memcpy(out, out_ptr, sizeof(int16_t) * FRAME_LEN);
  return 0;
}
