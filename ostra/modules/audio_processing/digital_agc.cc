#include "ostra/modules/audio_processing/digital_agc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/audio_tables.h"

namespace ostra_agc {
namespace {

// Leading zeros of a non-negative 32-bit value; 31 for zero as the level
// curve expects.
int Zeros(int32_t v) { return v == 0 ? 31 : __builtin_clz(static_cast<uint32_t>(v)); }
// The bits after the leading one, left-aligned below bit 31.
uint32_t Frac(int32_t v) {
  return v == 0 ? 0 : (static_cast<uint32_t>(v) << Zeros(v)) & 0x7FFFFFFF;
}

// v times factor / 65536, formed from the two halves so it stays in 32 bits.
int32_t MulHigh(int32_t v, int32_t factor) {
  return (v >> 16) * factor + static_cast<int32_t>((static_cast<int64_t>(v & 0xFFFF) * factor) >> 16);
}

}  // namespace

void InitVad(AgcVad* state) {
  std::memset(state->downState, 0, sizeof(state->downState));
  state->HPstate = 0;
  state->counter = 3;
  state->logRatio = 0;
  state->meanLongTerm = 15360;
  state->varianceLongTerm = 128000;
  state->stdLongTerm = 0;
  state->meanShortTerm = 15360;
  state->varianceShortTerm = 128000;
  state->stdShortTerm = 0;
}

int16_t ProcessVad(AgcVad* state, const int16_t* in, int samples) {
  int16_t buf1[80];
  const int16_t* x = in;
  if (samples == 160) {
    for (int k = 0; k < 80; ++k) buf1[k] = static_cast<int16_t>((in[2 * k] + in[2 * k + 1]) >> 1);
    x = buf1;
  }
  // Full-scale input takes the high-passed samples past 16 bits; the sum is
  // kept wide and capped at 32 bits for the level.
  int64_t energy = 0;
  for (int sub = 0; sub < 10; ++sub) {
    int16_t buf2[4];
    OstraSpl_DownsampleBy2(x + 8 * sub, 8, buf2, state->downState);
    for (int k = 0; k < 4; ++k) {
      const int32_t t = buf2[k] + state->HPstate;
      energy += (int64_t{t} * t) >> 6;
      state->HPstate = static_cast<int16_t>(((t * 600) >> 10) - buf2[k]);
    }
  }
  if (energy > INT32_MAX) energy = INT32_MAX;
  const int zeros = energy == 0 ? 31 : __builtin_clz(static_cast<uint32_t>(energy));
  const int16_t level = static_cast<int16_t>((15 - zeros) * 2048);
  if (state->counter < 250) state->counter++;
  const int32_t c = state->counter;

  state->meanShortTerm = static_cast<int16_t>((level + 15 * state->meanShortTerm) >> 4);
  state->varianceShortTerm = (15 * state->varianceShortTerm + ((level * level) >> 12)) >> 4;
  state->stdShortTerm = static_cast<int16_t>(
      OstraSpl_Sqrt(state->varianceShortTerm * 4096 - state->meanShortTerm * state->meanShortTerm));
  state->meanLongTerm = static_cast<int16_t>((level + state->meanLongTerm * c) / (c + 1));
  state->varianceLongTerm = (c * state->varianceLongTerm + ((level * level) >> 12)) / (c + 1);
  state->stdLongTerm = static_cast<int16_t>(
      OstraSpl_Sqrt(state->varianceLongTerm * 4096 - state->meanLongTerm * state->meanLongTerm));

  const int16_t d = static_cast<int16_t>(level - state->meanLongTerm);
  const int32_t q = OstraSpl_DivW32W16(d * 12288, state->stdLongTerm);
  int32_t ratio = static_cast<int16_t>((q + 52 * state->logRatio) >> 6);
  state->logRatio = static_cast<int16_t>(std::clamp<int32_t>(ratio, -2048, 2048));
  return state->logRatio;
}

int InitDigital(DigitalAgc* stt, int16_t agc_mode) {
  stt->capacitorSlow = agc_mode == kAgcModeFixedDigital ? 0 : 134217728;
  stt->capacitorFast = 0;
  stt->gain = 65536;
  stt->gatePrevious = 0;
  stt->agcMode = agc_mode;
  InitVad(&stt->vadNearend);
  InitVad(&stt->vadFarend);
  return 0;
}

int AddFarendToDigital(DigitalAgc* stt, const int16_t* in_far, int samples) {
  if (samples != 80 && samples != 160) return -1;
  ProcessVad(&stt->vadFarend, in_far, samples);
  return 0;
}

int CalculateGainTable(int32_t* gain_table, int16_t compression_db, int16_t target_dbfs, uint8_t limiter_enable,
                       int16_t analog_target) {
  const uint16_t* kGen = OstraAgc_kGenFuncTable;
  const int32_t kLog10_2 = 49321;  // Q14, 10 log10(2)
  const int32_t kLog2E = 23637;    // Q14
  const int32_t kLog2_10 = 54426;  // Q14
  const int16_t t = target_dbfs;
  const int16_t a = analog_target;
  const int16_t c = compression_db;

  const int16_t base = static_cast<int16_t>(a - t);
  const int16_t max_gain = std::max<int16_t>(
      static_cast<int16_t>(base + OstraSpl_DivW32W16ResW16(2 * (c - a) + 1, 3)), base);
  const int16_t diff_gain = OstraSpl_DivW32W16ResW16(2 * c + 1, 3);
  // The first entry looks diff_gain + 3 steps into the curve; beyond 124
  // that is past its 128 values.
  if (diff_gain < 0 || diff_gain > 124) return -1;

  const int16_t limiter_idx = static_cast<int16_t>(2 + OstraSpl_DivW32W16ResW16(a * 8192, 24660));
  const int32_t den = 20 * kGen[diff_gain];            // Q8
  const int32_t num_base = (max_gain * kGen[diff_gain]) * 64;  // Q14

  for (int i = 0; i < 32; ++i) {
    const int32_t v = (diff_gain * 16384) - OstraSpl_DivW32W16(2 * (i - 1) * kLog10_2 + 1, 3);
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    const uint32_t k = m >> 14;
    const uint32_t f = m & 16383;
    uint32_t p = (static_cast<uint32_t>(kGen[k + 1] - kGen[k])) * f + (static_cast<uint32_t>(kGen[k]) << 14);
    uint32_t log_term = p >> 8;
    if (v < 0) {
      const int z = m == 0 ? 32 : __builtin_clz(m);
      int s = 0;
      uint32_t q;
      if (z < 15) {
        q = (m >> (15 - z)) * kLog2E;
        if (z < 9) {
          p >>= (9 - z);
          s = 9 - z;
        } else {
          q >>= (z - 9);
        }
      } else {
        q = (m * kLog2E) >> 6;
      }
      log_term = q < p ? (p - q) >> (8 - s) : 0;
    }
    int32_t n = num_base - static_cast<int32_t>(log_term) * diff_gain;
    int shift;
    if (n > (den >> 8)) {
      shift = OstraSpl_NormW32(n);
    } else {
      shift = OstraSpl_NormW32(den) + 8;
    }
    // A rounded division. A negative numerator (a target above the analog
    // target, or no maximum gain at all) shifted up by the denominator's
    // normalisation passes 32 bits and would wrap into a wrong gain (0 dB
    // where the curve attenuates), so the quotient is formed in 64 bits.
    const int64_t nn = int64_t{n} * (int64_t{1} << shift);
    const int64_t den_shifted = shift >= 8 ? int64_t{den} << (shift - 8) : int64_t{den} >> (8 - shift);
    const int64_t rounded = nn < 0 ? nn - (den_shifted >> 1) : nn + (den_shifted >> 1);
    int32_t y = static_cast<int32_t>(rounded / den_shifted);  // Q14
    if (limiter_enable && i < limiter_idx) {
      y = OstraSpl_DivW32W16((i - 1) * kLog10_2 - (t << 14) + 10, 20);
    }
    int32_t e;
    if (y > 39000) {
      e = static_cast<int32_t>(((int64_t{y >> 1} * kLog2_10) + 4096) >> 13);
    } else {
      e = static_cast<int32_t>((int64_t{y} * kLog2_10 + 8192) >> 14);
    }
    e += 16 << 14;
    if (e <= 0) {
      gain_table[i] = 0;
      continue;
    }
    const int32_t ip = e >> 14;
    const int32_t fp = e & 16383;
    int32_t frac;
    if (fp >= 8192) {
      frac = 16384 - (((16384 - fp) * 9951) >> 13);
    } else {
      frac = (fp * 6433) >> 13;
    }
    gain_table[i] = (1 << ip) + (ip >= 14 ? frac << (ip - 14) : frac >> (14 - ip));
  }
  return 0;
}

int ProcessDigital(DigitalAgc* stt, const int16_t* in_near, const int16_t* in_near_h, int16_t* out, int16_t* out_h,
                   uint32_t fs, int16_t low_level_signal) {
  int L;
  if (fs == 8000) {
    L = 8;
  } else if (fs == 16000 || fs == 32000) {
    L = 16;
  } else {
    return -1;
  }
  const int L2 = L == 8 ? 3 : 4;
  if (in_near != out) std::memmove(out, in_near, 10 * L * sizeof(int16_t));
  if (fs == 32000 && in_near_h != out_h) std::memmove(out_h, in_near_h, 10 * L * sizeof(int16_t));

  int32_t log_ratio = ProcessVad(&stt->vadNearend, out, L * 10);
  if (stt->vadFarend.counter > 10) log_ratio = (3 * log_ratio - stt->vadFarend.logRatio) >> 2;

  int32_t decay;
  if (log_ratio > 1024) {
    decay = -65;
  } else if (log_ratio < 0) {
    decay = 0;
  } else {
    decay = (-log_ratio * 65) >> 10;
  }
  if (stt->agcMode != kAgcModeFixedDigital) {
    if (stt->vadNearend.stdLongTerm < 4000) {
      decay = 0;
    } else if (stt->vadNearend.stdLongTerm < 8096) {
      decay = ((stt->vadNearend.stdLongTerm - 4000) * decay) >> 12;
    }
    if (low_level_signal != 0) decay = 0;
  }

  int32_t env[10];
  for (int k = 0; k < 10; ++k) {
    int32_t peak = 0;
    for (int n = 0; n < L; ++n) peak = std::max(peak, out[k * L + n] * out[k * L + n]);
    env[k] = peak;
  }

  int32_t gains[11];
  gains[0] = stt->gain;
  int32_t level = 0;
  for (int k = 0; k < 10; ++k) {
    stt->capacitorFast += MulHigh(stt->capacitorFast, -1000);
    if (stt->capacitorFast < env[k]) stt->capacitorFast = env[k];
    if (env[k] > stt->capacitorSlow) {
      stt->capacitorSlow += MulHigh(env[k] - stt->capacitorSlow, 500);
    } else {
      stt->capacitorSlow += MulHigh(stt->capacitorSlow, decay);
    }
    level = std::max(stt->capacitorSlow, stt->capacitorFast);
    const int z = Zeros(level);
    const int32_t f = static_cast<int32_t>(Frac(level) >> 19);
    gains[k + 1] = stt->gainTable[z] +
                  static_cast<int32_t>((int64_t{f} * (stt->gainTable[z - 1] - stt->gainTable[z])) >> 12);
  }

  // The gate holds the gain at its floor while the input looks stationary.
  const int32_t g = 1000 + ((Zeros(stt->capacitorFast) << 9) - static_cast<int32_t>(Frac(stt->capacitorFast) >> 22)) -
                    ((Zeros(level) << 9) - static_cast<int32_t>(Frac(level) >> 22)) - stt->vadNearend.stdShortTerm;
  int32_t gate = 0;
  if (g < 0) {
    stt->gatePrevious = 0;
  } else {
    gate = (g + 7 * stt->gatePrevious) >> 3;
    stt->gatePrevious = static_cast<int16_t>(gate);
  }
  if (gate > 0) {
    const int32_t m = 178 + (gate < 2500 ? (2500 - gate) >> 5 : 0);
    for (int k = 0; k < 10; ++k) {
      const int32_t d = gains[k + 1] - stt->gainTable[0];
      gains[k + 1] = stt->gainTable[0] + static_cast<int32_t>(d <= 8388608 ? (int64_t{d} * m) >> 8 : int64_t{d >> 8} * m);
    }
  }

  for (int k = 0; k < 10; ++k) {
    const int s = gains[k + 1] >= 47453133 ? 17 - Zeros(gains[k + 1]) : 10;
    const int64_t a = (env[k] >> 12) + 1;
    const int64_t bound = 22 - 2 * s >= 0 ? int64_t{32767} << (22 - 2 * s) : int64_t{32767} >> (2 * s - 22);
    for (;;) {
      const int64_t gs = (gains[k + 1] >> s) + 1;
      const int64_t b = gs * gs;
      const int64_t p = a * (b >> 13) + ((a * (b & 8191)) >> 13);
      if (p <= bound) break;
      gains[k + 1] = gains[k + 1] < 8388608 ? (gains[k + 1] * 253) >> 8 : (gains[k + 1] >> 8) * 253;
    }
  }

  for (int k = 1; k < 10; ++k) gains[k] = std::min(gains[k], gains[k + 1]);
  stt->gain = gains[10];

  // Q20 gain ramped sample by sample across each 1 ms piece.
  int64_t gq = int64_t{gains[0]} * 16;
  int64_t delta = ((int64_t{gains[1]} - gains[0]) * 16) >> L2;
  for (int i = 0; i < L; ++i) {
    const int64_t test = int64_t{out[i]} * ((gq + 127) >> 7);
    if (test >= (int64_t{1} << 28)) {
      out[i] = 32767;
    } else if (test < -(int64_t{1} << 28)) {
      out[i] = -32768;
    } else {
      out[i] = static_cast<int16_t>((int64_t{out[i]} * (gq >> 4)) >> 16);
    }
    if (fs == 32000) {
      const int64_t th = int64_t{out_h[i]} * ((gq + 127) >> 7);
      if (th >= (int64_t{1} << 28)) {
        out_h[i] = 32767;
      } else if (th < -(int64_t{1} << 28)) {
        out_h[i] = -32768;
      } else {
        out_h[i] = static_cast<int16_t>((int64_t{out_h[i]} * (gq >> 4)) >> 16);
      }
    }
    gq += delta;
  }
  for (int k = 1; k < 10; ++k) {
    gq = int64_t{gains[k]} * 16;
    delta = ((int64_t{gains[k + 1]} - gains[k]) * 16) >> L2;
    for (int n = 0; n < L; ++n) {
      const int i = k * L + n;
      out[i] = static_cast<int16_t>((int64_t{out[i]} * (gq >> 4)) >> 16);
      if (fs == 32000) out_h[i] = static_cast<int16_t>((int64_t{out_h[i]} * (gq >> 4)) >> 16);
      gq += delta;
    }
  }
  return 0;
}

}  // namespace ostra_agc
