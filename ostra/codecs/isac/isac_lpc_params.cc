// Coding of a block's LPC parameters: 6 subframes of 12 low-band and 6
// high-band reflection coefficients and two gains, carried as log area
// ratios and log gains through the model's transforms. The encoder always
// sends model 0; the decoder reads all three.
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Turns reflection coefficients and gains into table indices for the entropy coder and back again.
// Encoding moves the values to a logarithmic scale, subtracts the model's means, transforms within
// each subframe and then across the six, and rounds to indices. Rebuilding looks up a level for
// each index and works back from there. The encoder also rebuilds from its own indices and
// overwrites its inputs, so it goes on with quantized values. The stream order is model, shapes,
// gains, and both sides must keep it.
constexpr int kShapes = 108;
constexpr int kGains = 12;
constexpr int kShapeLevelBase[3] = {0, 578, 1152};
constexpr int kGainLevelBase[3] = {0, 392, 779};

int64_t Mul16(int64_t a, int64_t b) { return (a * b) >> 16; }

void ShapeTables(int model, const uint16_t** tables) {
  for (int i = 0; i < kShapes; ++i)
    tables[i] = OstraIsacfix_kLpcShapeCdfs + OstraIsacfix_kLpcShapeCdfOffsets[model][i];
}

void GainTables(int model, const uint16_t** tables) {
  for (int i = 0; i < kGains; ++i)
    tables[i] = OstraIsacfix_kLpcGainCdfs + OstraIsacfix_kLpcGainCdfOffsets[model][i];
}

// Gain indices of model 0 from 12 gains (subframe-major, low band first).
void QuantizeGains(const int32_t* gains, int16_t* index) {
  int32_t v[kGains], rotated[kGains];
  // A gain of zero or less counts as 1, since OstraIsacfix_LogApprox(0) would return 5511, more
  // than the 1777 for a gain of 1000. The 3017 equals 256 x 17 x ln 2 rounded, which matches the
  // 2^17 scale of OstraIsacfix_ExpApprox.
  for (int i = 0; i < kGains; ++i)
    v[i] = static_cast<int16_t>(OstraIsacfix_LogApprox(static_cast<uint32_t>(gains[i] > 0 ? gains[i] : 1)) -
                                OstraIsacfix_kLpcGainMeans[0][i] - 3017);
  const int16_t* g1 = OstraIsacfix_kLpcGainPair[0];
  for (int s = 0; s < kIsacSubframes; ++s) {
    rotated[2 * s] = g1[0] * v[2 * s] + g1[1] * v[2 * s + 1];
    rotated[2 * s + 1] = g1[2] * v[2 * s] + g1[3] * v[2 * s + 1];
  }
  int32_t across[kGains];
  OstraIsacfix_kKernels.matrix_product2(OstraIsacfix_kLpcGainAcross, rotated, across, 0);
  for (int at = 0; at < kGains; ++at) {
    // Adding 65536 before the shift by 17 rounds to the nearest step: 200000 gives 2 and -70000
    // gives -1. The clamp below keeps the index within its position's range.
    const int64_t q = OstraIsacfix_kLpcGainQuantMin[0][at] + ((int64_t{across[at]} + 65536) >> 17);
    const int64_t top = OstraIsacfix_kLpcGainMaxIndex[0][at];
    index[at] = static_cast<int16_t>(q < 0 ? 0 : (q > top ? top : q));
  }
}

void RebuildGains(int model, const int16_t* index, int32_t* gains) {
  int64_t level[kGains];
  int32_t rotated[kGains];
  for (int i = 0; i < kGains; ++i)
    level[i] = OstraIsacfix_kLpcGainLevels[kGainLevelBase[model] + OstraIsacfix_kLpcGainLevelOffsets[model][i] +
                                            index[i]];
  const int16_t* g1 = OstraIsacfix_kLpcGainPair[model];
  for (int s = 0; s < kIsacSubframes; ++s) {
    rotated[2 * s] = OstraSpl_SatW64ToW32(Mul16(g1[0], level[2 * s] * 32) + Mul16(g1[1], level[2 * s + 1] * 32));
    rotated[2 * s + 1] = OstraSpl_SatW64ToW32(Mul16(g1[2], level[2 * s] * 32) + Mul16(g1[3], level[2 * s + 1] * 32));
  }
  int32_t across[kGains];
  // The final 1 transposes the matrix, which QuantizeGains applies as stored.
  OstraIsacfix_kKernels.matrix_product2(OstraIsacfix_kLpcGainAcross, rotated, across, 1);
  for (int at = 0; at < kGains; ++at)
    gains[at] = OstraIsacfix_ExpApprox(static_cast<int16_t>(OstraIsacfix_kLpcGainMeans[model][at] + (across[at] >> 11)));
}

void RebuildShapes(int model, const int16_t* index, int16_t* low, int16_t* high) {
  int64_t within[kShapes];
  for (int s = 0; s < kIsacSubframes; ++s) {
    for (int j = 0; j < 18; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 18; ++k) {
        const int at = s * 18 + k;
        const int16_t level = OstraIsacfix_kLpcShapeLevels[kShapeLevelBase[model] +
                                                          OstraIsacfix_kLpcShapeLevelOffsets[model][at] + index[at]];
        // The rebuild takes this matrix by rows where the encoder takes it by columns, so one uses
        // the transpose of the other.
        sum += (int64_t{level} * OstraIsacfix_kLpcShapeWithin[model][j * 18 + k]) >> 7;
      }
      within[s * 18 + j] = sum;
    }
  }
  for (int i = 0; i < kIsacSubframes; ++i) {
    for (int c = 0; c < 18; ++c) {
      int64_t x = 0;
      for (int k = 0; k < kIsacSubframes; ++k) x += Mul16(OstraIsacfix_kLpcShapeAcross[model][k * 6 + i], within[k * 18 + c]);
      const int32_t mean = OstraIsacfix_kLpcLarMeans[model][i * 18 + c];
      // These factors undo the scaling in OstraIsacfix_EncodeLpc: 31208 / 65536 is 1 / 2.1, and 8
      // x 18204 / 65536 is 1 / 0.45. The high band loses its fraction before the factor 8, so it
      // moves in steps of 8 around the mean.
      const int64_t lar = c < 12 ? Mul16(x, 31208) + mean : Mul16(x, 18204) * 8 + mean;
      const int32_t clamped = OstraSpl_SatW64ToW32(lar);
      if (c < 12)
        low[i * 12 + c] = OstraIsacfix_LarToReflection(clamped);
      else
        high[i * 6 + c - 12] = OstraIsacfix_LarToReflection(clamped);
    }
  }
}

}  // namespace

// Four straight lines over the magnitude, steeper toward 1, with the sign put back at the end:
// 16384 gives 172096 and -16384 gives -172096.
int32_t OstraIsacfix_ReflectionToLar(int16_t k) {
  // Widened before the negation, because 32768 does not fit in 16 bits.
  const int32_t a = k < 0 ? -int32_t{k} : k;
  int32_t v;
  if (a <= 24955)
    v = (a * 21512) >> 11;
  else if (a <= 29999)
    v = ((a * 29837) >> 10) - 465024;
  else if (a <= 32499)
    v = ((a * 31863) >> 8) - 3324784;
  else
    v = ((a * 21973) >> 3) - 88546020;
  return k < 1 ? -v : v;
}

// The inverse of OstraIsacfix_ReflectionToLar, with x first rounded to units of 64: 172096 becomes
// 2689, and (2689 x 24957) >> 12 returns 16384.
int16_t OstraIsacfix_LarToReflection(int32_t x) {
  const int64_t t = int64_t{x} + 32;
  const int16_t a = static_cast<int16_t>(t >= 0 ? t >> 6 : -(t >> 6));
  int32_t v;
  if (a <= 4096)
    v = (a * 24957) >> 12;
  else if (a <= 6392)
    v = (a * 17993 + 130738688) >> 13;
  else if (a <= 11254)
    v = (a * 16850 + 875329820) >> 15;
  else
    v = (((a * 24433) >> 16) + 515804) >> 4;
  // A coefficient of magnitude 1 or more would make the lattice unstable.
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32767;
  return static_cast<int16_t>(x >= 1 ? v : -v);
}

// A natural logarithm in units of 1/256, plus 11. The leading zeros give the whole part of log2,
// the next 8 bits its fraction, and 22713 / 32768 is ln 2. For 1000, r is 9 x 256 + 244 = 2548 and
// the result 1777.
int16_t OstraIsacfix_LogApprox(uint32_t x) {
  const int n = x == 0 ? 0 : __builtin_clz(x);
  const int32_t r = static_cast<int32_t>(((x << n) >> 23) & 0xFF) | ((31 - n) << 8);
  return static_cast<int16_t>(((r * 22713) >> 15) + 11);
}

// Approximates e^(a / 256) scaled by 2^17. Since 23637 / 16384 is 1 / ln 2, t is a power of two in
// 1/256 steps: 0 gives 131072, and 256 gives t = 369 and 2 x 369 x 512 = 377856.
int32_t OstraIsacfix_ExpApprox(int16_t a) {
  const int16_t t = static_cast<int16_t>((int32_t{a} * 23637) >> 14);
  int64_t v;
  if (a >= 0) {
    const int s = t >> 8;
    // An exponent that wrapped past 16 bits is out of range: saturate below.
    v = (s < 0 || s >= 15) ? -1 : (int64_t{1 << s} * (256 + (t & 0xFF))) << 9;
  } else {
    const int32_t u = -int32_t{t};
    const int s = 1 + (u >> 8);
    // The xor yields 511 minus the fraction, so the value falls as u grows. For a = -256, u is
    // 370, s is 2 and the result 50816.
    v = (s >= 0 && s < 16) ? ((int64_t{0x8000 >> s} * ((u & 0xFF) ^ 0x1FF)) >> 6) : 0;
  }
  // Out-of-range exponents (a damaged packet) give the extreme gains.
  if (v < 0) v = INT32_MAX;
  return OstraSpl_SatW64ToW32(v);
}

// After a coding error low, high and gains keep their input values, though *model is already 0.
int OstraIsacfix_EncodeLpc(int32_t* gains, int16_t* low, int16_t* high, int16_t* model,
                           IsacfixStreamWriter* writer, IsacfixRateSnapshot* snapshot) {
  int32_t v[kShapes];
  for (int s = 0; s < kIsacSubframes; ++s) {
    for (int c = 0; c < 18; ++c) {
      const int at = s * 18 + c;
      const int64_t dev = int64_t{c < 12 ? OstraIsacfix_ReflectionToLar(low[s * 12 + c])
                                         : OstraIsacfix_ReflectionToLar(high[s * 6 + c - 12])} -
                          OstraIsacfix_kLpcLarMeans[0][at];
      v[at] = OstraSpl_SatW64ToW32(c < 12 ? Mul16(dev * 8, 17203) : Mul16(dev * 2, 14746));
    }
  }
  // Within each subframe (S1 by columns), then across subframes (S2 by rows).
  int32_t within[kShapes];
  // Step 18 walks down a matrix column, and the zero stride feeds the same 18 inputs to every
  // output.
  for (int s = 0; s < kIsacSubframes; ++s)
    OstraIsacfix_kKernels.matrix_product1(OstraIsacfix_kLpcShapeWithin[0], v + s * 18, within + s * 18, 18, 18, 1, 18,
                                          0, 1, 1);
  int16_t shape_index[kShapes];
  for (int c = 0; c < 18; ++c) {
    int32_t across[kIsacSubframes];
    OstraIsacfix_kKernels.matrix_product1(OstraIsacfix_kLpcShapeAcross[0], within + c, across, 6, 6, 6, 1, 0, 18, 1);
    for (int i = 0; i < kIsacSubframes; ++i) {
      const int at = i * 18 + c;
      const int64_t q = OstraIsacfix_kLpcShapeQuantMin[0][at] + ((int64_t{across[i]} + 65536) >> 17);
      const int64_t top = OstraIsacfix_kLpcShapeMaxIndex[0][at];
      shape_index[at] = static_cast<int16_t>(q < 0 ? 0 : (q > top ? top : q));
    }
  }
  int16_t gain_index[kGains];
  QuantizeGains(gains, gain_index);

  *model = 0;
  const uint16_t* model_table = OstraIsacfix_kLpcModelCdf;
  int result = OstraIsacfix_EncodeCdfSymbols(writer, model, &model_table, 1);
  if (result < 0) return result;
  const uint16_t* shape_tables[kShapes];
  ShapeTables(0, shape_tables);
  result = OstraIsacfix_EncodeCdfSymbols(writer, shape_index, shape_tables, kShapes);
  if (result < 0) return result;
  // Taken between shapes and gains, so a writer put back to this state can receive new gains
  // without coding the shapes again.
  snapshot->W = writer->W;
  snapshot->V = writer->V;
  snapshot->position = writer->position;
  snapshot->half = writer->half;
  // At the end of the stream there is no word to save; index 0 keeps the read in bounds.
  snapshot->word_at = writer->stream[writer->position < kIsacStreamBytes / 2 ? writer->position : 0];
  snapshot->word_before = writer->position > 0 ? writer->stream[writer->position - 1] : 0;
  const uint16_t* gain_tables[kGains];
  GainTables(0, gain_tables);
  result = OstraIsacfix_EncodeCdfSymbols(writer, gain_index, gain_tables, kGains);
  if (result < 0) return result;
  RebuildShapes(0, shape_index, low, high);
  RebuildGains(0, gain_index, gains);
  return 0;
}

// The writer must stand where the shapes end, since the decoder reads the gains directly after
// them. The gains are replaced by their rebuilt values even when coding fails.
int OstraIsacfix_RequantizeLpcGains(int32_t* gains, IsacfixStreamWriter* writer) {
  int16_t gain_index[kGains];
  QuantizeGains(gains, gain_index);
  const uint16_t* gain_tables[kGains];
  GainTables(0, gain_tables);
  const int result = OstraIsacfix_EncodeCdfSymbols(writer, gain_index, gain_tables, kGains);
  RebuildGains(0, gain_index, gains);
  return result;
}

int OstraIsacfix_DecodeLpc(IsacfixStreamReader* reader, int32_t* gains, int16_t* low, int16_t* high,
                           int16_t* model) {
  const uint16_t* model_table = OstraIsacfix_kLpcModelCdf;
  const int16_t model_start = 1;
  int result = OstraIsacfix_DecodeCdfSymbolsStep(model, reader, &model_table, &model_start, 1);
  // The model indexes the tables used below, so its range is checked first.
  if (result < 0 || *model < 0 || *model > 2) return -6680;
  const uint16_t* shape_tables[kShapes];
  ShapeTables(*model, shape_tables);
  int16_t shape_index[kShapes];
  result = OstraIsacfix_DecodeCdfSymbolsStep(shape_index, reader, shape_tables, OstraIsacfix_kLpcShapeStart[*model],
                                             kShapes);
  if (result < 0) return -6680;
  const uint16_t* gain_tables[kGains];
  GainTables(*model, gain_tables);
  int16_t gain_index[kGains];
  result = OstraIsacfix_DecodeCdfSymbolsStep(gain_index, reader, gain_tables, OstraIsacfix_kLpcGainStart[*model],
                                             kGains);
  if (result < 0) return -6680;
  // Neither the coefficients nor the gains are written until all three reads have succeeded.
  RebuildShapes(*model, shape_index, low, high);
  RebuildGains(*model, gain_index, gains);
  return result;
}
