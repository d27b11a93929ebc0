/*
 * Measures a frame's level and spectral shape, packs them into a short SID payload, and on the
 * receiving side turns such payloads back into shaped random noise. When encoding, each frame's
 * energy and reflection coefficients are smoothed into the instance, and a payload is written only
 * when the interval has run out or the caller forces one. When decoding, a payload only sets
 * targets, and each generated frame moves the values in use part of the way towards them. Both
 * sides need create and then init first, and refuse to encode, load or generate until the init
 * flag is 1.
 */
#include "ostra/codecs/cng/cng.h"

#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

struct CngEncInst {
  int16_t enc_nrOfCoefs;
  uint16_t enc_sampfreq;
  int16_t enc_interval;
  // Milliseconds counted since the last SID, with the frame that carried the SID already included.
  int16_t enc_msSinceSID;
  int32_t enc_Energy;
  int16_t enc_reflCoefs[kCngMaxLpcOrder + 1];
  int16_t errorcode;
  int16_t initflag;
};

struct CngDecInst {
  uint32_t dec_seed;
  // Targets come from the last SID; the used values trail behind them and are what Generate builds
  // its filter and gain from.
  int32_t dec_target_energy;
  int32_t dec_used_energy;
  int16_t dec_target_reflCoefs[kCngMaxLpcOrder + 1];
  int16_t dec_used_reflCoefs[kCngMaxLpcOrder + 1];
  int16_t dec_filtstate[kCngMaxLpcOrder + 1];
  int16_t dec_filtstateLow[kCngMaxLpcOrder + 1];
  int16_t dec_order;
  int16_t dec_used_scale_factor;
  int16_t errorcode;
  int16_t initflag;
};

namespace {

constexpr int kDbovLevels = 94;

// Step-up with rounding, reflection coefficients (Q15) to a Q12 polynomial.
void ReflCoefToLpcRounded(const int16_t* k, int order, int16_t* a) {
  int16_t next[kCngMaxLpcOrder + 1];
  a[0] = 4096;
  a[1] = static_cast<int16_t>((k[0] + 4) >> 3);
  for (int m = 1; m < order; ++m) {
    next[m + 1] = static_cast<int16_t>((k[m] + 4) >> 3);
    // The right side needs a[] as it was for the previous order, at both i + 1 and m - i, so new
    // values collect in next and are copied back only after the loop.
    for (int i = 0; i < m; ++i) next[i + 1] = OstraSpl_Wrap16(a[i + 1] + ((int32_t{a[m - i]} * k[m] + 16384) >> 15));
    for (int i = 1; i <= m + 1; ++i) a[i] = next[i];
  }
}

}  // namespace

int16_t OstraCng_CreateEnc(CngEncInst** cng_inst) {
  if (cng_inst == nullptr) return -1;
  *cng_inst = static_cast<CngEncInst*>(std::calloc(1, sizeof(CngEncInst)));
  if (*cng_inst == nullptr) return -1;
  OstraSpl_Init();
  return 0;
}

int16_t OstraCng_CreateDec(CngDecInst** cng_inst) {
  if (cng_inst == nullptr) return -1;
  *cng_inst = static_cast<CngDecInst*>(std::calloc(1, sizeof(CngDecInst)));
  if (*cng_inst == nullptr) return -1;
  OstraSpl_Init();
  return 0;
}

int16_t OstraCng_InitEnc(CngEncInst* inst, uint16_t fs, int16_t interval, int16_t quality) {
  std::memset(inst, 0, sizeof(*inst));
  // A refused order leaves initflag at 0 after the memset, so a later Encode fails as well and
  // replaces this error code with its own.
  if (quality < 1 || quality > kCngMaxLpcOrder) {
    inst->errorcode = kCngDisallowedLpcOrder;
    return -1;
  }
  inst->enc_sampfreq = fs;
  inst->enc_interval = interval;
  inst->enc_nrOfCoefs = quality;
  inst->enc_msSinceSID = 0;
  inst->enc_Energy = 0;
  inst->initflag = 1;
  return 0;
}

int16_t OstraCng_InitDec(CngDecInst* inst) {
  std::memset(inst, 0, sizeof(*inst));
  inst->dec_seed = 7777;
  // Holds only until the first SID sets the real order; Generate does not read it and runs at the
  // full order.
  inst->dec_order = 5;
  inst->initflag = 1;
  return 0;
}

int16_t OstraCng_FreeEnc(CngEncInst* inst) {
  std::free(inst);
  return 0;
}

int16_t OstraCng_FreeDec(CngDecInst* inst) {
  std::free(inst);
  return 0;
}

int16_t OstraCng_Encode(CngEncInst* inst, const int16_t* speech, int16_t nr_of_samples, uint8_t* sid_data,
                        int16_t* bytes_out, int16_t force_sid) {
  if (inst->initflag != 1) {
    inst->errorcode = kCngEncoderNotInitialized;
    return -1;
  }
  if (nr_of_samples > kCngMaxOutsizeOrder || nr_of_samples < 1) {
    inst->errorcode = kCngDisallowedFrameSize;
    return -1;
  }
  const int n = nr_of_samples;
  const int order = inst->enc_nrOfCoefs;

  // Energy per sample, keeping at most five bits of the scaling in the divisor.
  int shifts = 0;
  int32_t energy = OstraSpl_Energy(speech, n, &shifts);
  int16_t factor = static_cast<int16_t>(n);
  // Example: n = 160 and shifts = 7 first scale the energy up by 4, then halve the divisor five
  // times to 5. The result, energy * 4 / 5, equals energy * 128 / 160.
  while (shifts > 0) {
    if (shifts > 5) {
      energy = OstraSpl_Shl32(energy, shifts - 5);
      shifts = 5;
    } else {
      factor = static_cast<int16_t>(factor / 2);
      --shifts;
    }
  }
  energy = OstraSpl_DivW32W16(energy, factor);

  int16_t refl[kCngMaxLpcOrder + 1] = {0};
  // With almost no energy the coefficients stay zero, which describes a flat spectrum.
  if (energy > 1) {
    int16_t window[kCngMaxOutsizeOrder / 2];
    int16_t windowed[kCngMaxOutsizeOrder] = {0};
    const int half = n / 2;
    OstraSpl_GetHanningWindow(window, static_cast<int16_t>(half));
    OstraSpl_ElementwiseVectorMult(windowed, speech, window, static_cast<int16_t>(half), 14);
    // Only the rising half of the window is computed; the second half of the frame reads it
    // backwards. With an odd n the last windowed sample stays 0.
    OstraSpl_ReverseOrderMultArrayElements(windowed + half, speech + half, window + half - 1,
                                           static_cast<int16_t>(half), 14);
    int32_t corr[kCngMaxLpcOrder + 1] = {0};
    int scale = 0;
    // This exit and the one after the recursion leave the smoothed values and the SID timer
    // untouched, so such a frame leaves no trace in the instance.
    if (OstraSpl_AutoCorrelation(windowed, n, order, corr, &scale) < 0) {
      *bytes_out = 0;
      return 0;
    }
    if (corr[0] == 0) corr[0] = 32767;
    // Lag window on lags 0..order-1 (magnitude times window >> 15, sign kept).
    for (int i = 0; i < order; ++i) {
      const bool negative = corr[i] < 0;
      const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(corr[i]) : static_cast<uint32_t>(corr[i]);
      const uint32_t product = static_cast<uint32_t>((uint64_t{magnitude} * static_cast<uint16_t>(OstraCng_kCorrWindow[i])) >> 15);
      const int32_t value = static_cast<int32_t>(product);
      corr[i] = negative ? OstraSpl_Wrap32(-int64_t{value}) : value;
    }
    int16_t ar[kCngMaxLpcOrder + 1];
    if (!OstraSpl_LevinsonDurbin(corr, ar, refl, static_cast<int16_t>(order))) {
      *bytes_out = 0;
      return 0;
    }
  }

  // Weights are 0.6 old and 0.4 new for the coefficients, 3/4 old and 1/4 new for the energy: 1000
  // followed by 2000 gives 250 + 500 + 500 = 1250. A forced SID drops the history and takes this
  // frame's values alone.
  if (!force_sid) {
    for (int i = 0; i < order; ++i)
      inst->enc_reflCoefs[i] = OstraSpl_Wrap16(((int32_t{inst->enc_reflCoefs[i]} * 19661) >> 15) +
                                               ((int32_t{refl[i]} * 13107) >> 15));
    inst->enc_Energy = OstraSpl_Wrap32(int64_t{inst->enc_Energy >> 2} + (inst->enc_Energy >> 1) + (energy >> 2));
  } else {
    for (int i = 0; i < order; ++i) inst->enc_reflCoefs[i] = refl[i];
    inst->enc_Energy = energy;
  }
  if (inst->enc_Energy < 1) inst->enc_Energy = 1;

  const int16_t frame_ms = static_cast<int16_t>(inst->enc_sampfreq == 0 ? 0 : 1000 * n / inst->enc_sampfreq);
  // The smoothing above has already run, so silent frames still shape the next SID. With an
  // interval of 100 and 20 ms frames the first SID comes on the sixth call, later ones on every
  // fifth, because the timer restarts at one frame and not at 0.
  if (!force_sid && inst->enc_msSinceSID < inst->enc_interval) {
    inst->enc_msSinceSID = static_cast<int16_t>(inst->enc_msSinceSID + frame_ms);
    *bytes_out = 0;
    return 0;
  }

  int index = 0;
  int i = 1;
  // Takes the first level, from entry 1 on, that the energy exceeds. The index sent is therefore 1
  // to 92, or 94 when none is exceeded; UpdateSid clamps that to its last entry.
  for (; i < 93; ++i) {
    if (inst->enc_Energy > OstraCng_kDbov[i]) {
      index = i;
      break;
    }
  }
  if (i == 93 && index == 0) index = 94;
  sid_data[0] = static_cast<uint8_t>(index);
  // The order selects the byte format, and UpdateSid infers it again from the payload length, so
  // both must change together. A coefficient of 8192 becomes 32 at full order and 32 + 127 = 159
  // below it; (159 - 127) * 256 restores 8192.
  if (order == kCngMaxLpcOrder) {
    for (int c = 0; c < order; ++c) sid_data[c + 1] = static_cast<uint8_t>((inst->enc_reflCoefs[c] + 128) >> 8);
  } else {
    for (int c = 0; c < order; ++c)
      sid_data[c + 1] = static_cast<uint8_t>(((inst->enc_reflCoefs[c] + 128) >> 8) + 127);
  }
  inst->enc_msSinceSID = frame_ms;
  *bytes_out = static_cast<int16_t>(order + 1);
  return static_cast<int16_t>(order + 1);
}

int16_t OstraCng_UpdateSid(CngDecInst* inst, const uint8_t* sid, int16_t length) {
  if (inst->initflag != 1) {
    inst->errorcode = kCngDecoderNotInitialized;
    return -1;
  }
  // A SID holds at least its level byte.
  if (sid == nullptr || length < 1) {
    inst->errorcode = kCngDisallowedFrameSize;
    return -1;
  }
  if (length > kCngMaxLpcOrder + 1) length = kCngMaxLpcOrder + 1;
  inst->dec_order = static_cast<int16_t>(length - 1);
  // The level is clamped in a copy: the caller's payload stays as it came.
  const int level = sid[0] > kDbovLevels - 1 ? kDbovLevels - 1 : sid[0];
  // Uses 5/8 of the table level: 1000 would give 500 + 125 = 625.
  inst->dec_target_energy = (OstraCng_kDbov[level] >> 1) + (OstraCng_kDbov[level] >> 3);
  for (int i = 0; i < inst->dec_order; ++i) {
    if (inst->dec_order == kCngMaxLpcOrder)
      inst->dec_target_reflCoefs[i] = static_cast<int16_t>(static_cast<uint16_t>(sid[i + 1] << 8));
    else
      inst->dec_target_reflCoefs[i] = static_cast<int16_t>((sid[i + 1] - 127) * 256);
  }
  // Generate filters with all coefficients whatever the SID's order, so those left from a longer
  // SID must be cleared.
  for (int i = inst->dec_order; i < kCngMaxLpcOrder; ++i) inst->dec_target_reflCoefs[i] = 0;
  return 0;
}

int16_t OstraCng_Generate(CngDecInst* inst, int16_t* out_data, int16_t nr_of_samples, int16_t new_period) {
  if (inst->initflag != 1) {
    inst->errorcode = kCngDecoderNotInitialized;
    return -1;
  }
  if (nr_of_samples > kCngMaxOutsizeOrder || nr_of_samples < 0) {
    inst->errorcode = kCngDisallowedFrameSize;
    return -1;
  }
  // Old and target coefficients are weighted 0.6 and 0.4 in a new period, 0.8 and 0.2 otherwise.
  // The energy below ignores new_period and always goes half of the way: from 0 towards 1000 it
  // takes 500, 750, 875.
  const int16_t beta = new_period ? 19661 : 26214;
  const int16_t beta_c = new_period ? 13107 : 6553;

  inst->dec_used_energy = (inst->dec_target_energy >> 1) + (inst->dec_used_energy >> 1);
  for (int i = 0; i < kCngMaxLpcOrder; ++i)
    inst->dec_used_reflCoefs[i] = OstraSpl_Wrap16(((int32_t{inst->dec_used_reflCoefs[i]} * beta) >> 15) +
                                                  ((int32_t{inst->dec_target_reflCoefs[i]} * beta_c) >> 15));

  int16_t lpc[kCngMaxLpcOrder + 1];
  ReflCoefToLpcRounded(inst->dec_used_reflCoefs, kCngMaxLpcOrder, lpc);

  // The filter's energy gain, prod(1 - k^2) in Q13.
  int16_t en = 8192;
  // A single coefficient of 0.5 (16384) gives 32767 - 8192 = 24575 and takes en from 8192 to 6143.
  for (int i = 0; i < kCngMaxLpcOrder; ++i) {
    const int32_t k = inst->dec_used_reflCoefs[i];
    // A coefficient of -1.0 (a SID byte that decodes to -32768) makes 1 - k^2 negative
    // and the gain the root of a negative number: such a filter passes nothing.
    int32_t one_minus_k2 = 32767 - (k * k) / 32768;
    if (one_minus_k2 < 0) one_minus_k2 = 0;
    const int16_t one_minus = static_cast<int16_t>(one_minus_k2);
    en = OstraSpl_Wrap16((int32_t{en} * one_minus) >> 15);
  }
  const int32_t target = OstraSpl_Sqrt(inst->dec_used_energy);
  // The root of a Q13 value has 6.5 fraction bits; the shift by 6 and the factor for sqrt(2) bring
  // it back to Q13. A gain near 1.0 has a root of about 90, and 90 * 64 * 1.5 = 8640.
  int16_t gain = OstraSpl_Wrap16(int32_t{static_cast<int16_t>(OstraSpl_Sqrt(en))} << 6);
  gain = OstraSpl_Wrap16((int32_t{gain} * 3) >> 1);  // 1.5 stands for sqrt(2)
  inst->dec_used_scale_factor = OstraSpl_Wrap16(OstraSpl_MulWrap32(gain, target) >> 12);

  int16_t excitation[kCngMaxOutsizeOrder];
  int16_t low[kCngMaxOutsizeOrder];
  for (int i = 0; i < nr_of_samples; ++i) excitation[i] = static_cast<int16_t>(OstraSpl_RandN(&inst->dec_seed) >> 1);
  OstraSpl_ScaleVector(excitation, excitation, inst->dec_used_scale_factor, nr_of_samples, 13);
  // The two filter states last from call to call, so that consecutive blocks join without a break;
  // low is scratch for this call.
  OstraSpl_FilterAR(lpc, kCngMaxLpcOrder + 1, excitation, nr_of_samples, inst->dec_filtstate, kCngMaxLpcOrder,
                    inst->dec_filtstateLow, kCngMaxLpcOrder, out_data, low, nr_of_samples);
  return 0;
}

// The code stays until another failure overwrites it or an init clears it; a successful call does
// not reset it.
int16_t OstraCng_GetErrorCodeEnc(CngEncInst* inst) { return inst->errorcode; }
int16_t OstraCng_GetErrorCodeDec(CngDecInst* inst) { return inst->errorcode; }
