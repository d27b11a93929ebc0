// Coding of a block's 240 complex bins: dithered quantization, the 6th-order
// AR model of their power, the envelope both ends compute from the coded
// model, and the logistic coding of the 480 values. The envelope takes part
// in parsing, so its integer steps are fixed.
#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Counts leading zeros of the magnitude. Negative values are complemented rather than negated, so
// INT32_MIN gives 1 without overflow. Zero and -1 give 32, tested first because __builtin_clz(0)
// is undefined.
int LeadingZeros(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v < 0 ? ~v : v);
  return u == 0 ? 32 : __builtin_clz(u);
}

// Walks from start to the interval that holds value. The downward walk stops at 0, but the upward
// one has no index limit, so the table must end in a bound no value exceeds. Ties depend on the
// side: with start 5, a value equal to bounds[3] returns 3 and one equal to bounds[7] returns 6,
// so another start can change the coded index.
int QuantizeStepwise(int64_t value, const int32_t* bounds, int start) {
  int index = start;
  if (value <= bounds[index]) {
    --index;
    while (index > 0 && value < bounds[index]) --index;
  } else if (value > bounds[index + 1]) {
    ++index;
    while (value > bounds[index + 1]) ++index;
  }
  return index;
}

// Reads six reflection indices and then the gain index, the order in which
// OstraIsacfix_EncodeSpectrum writes them. a must hold 7 entries. The starts 5 and 11 only set
// where the search begins, not which symbol it finds.
int DecodeModel(IsacfixStreamReader* reader, int16_t* a, int32_t* gain) {
  const uint16_t* tables[6];
  int16_t starts[6], index[6];
  for (int i = 0; i < 6; ++i) tables[i] = OstraIsacfix_kReflectionCdfs[i], starts[i] = 5;
  if (OstraIsacfix_DecodeCdfSymbolsStep(index, reader, tables, starts, 6) < 0) return -6690;
  int16_t k[6];
  for (int i = 0; i < 6; ++i) k[i] = OstraIsacfix_kReflectionLevels[i][index[i]];
  OstraSpl_ReflCoefToLpc(k, 6, a);
  const uint16_t* gain_table = OstraIsacfix_kSpectrumGainCdf;
  const int16_t gain_start = 11;
  int16_t gain_index;
  if (OstraIsacfix_DecodeCdfSymbolsStep(&gain_index, reader, &gain_table, &gain_start, 1) < 0) return -6690;
  *gain = OstraIsacfix_kSpectrumGainLevels[gain_index];
  return 0;
}

}  // namespace

// Autocorrelates a, scales the lags by g and sums them against the cosines. Lags 1 to 6 carry
// twice the scale of lag 0, as each stands for a positive and a negative lag. With a = {4096, 0,
// 0, 0, 0, 0, 0} and g = 512, C[0] is 260, the other lags are 0 and each power is 260 << 7 =
// 33280.
void OstraIsacfix_EnvelopePowers(const int16_t* a, int32_t g, int32_t* powers) {
  int64_t squares = 0;
  for (int i = 0; i <= 6; ++i) squares += int64_t{a[i]} * a[i];
  int32_t C[7];
  C[0] = OstraSpl_Wrap32((((((squares >> 6) * 65 + 32768) >> 16) * g) + 256) >> 9);
  for (int i = 1; i <= 6; ++i) {
    int64_t c = 16384;
    for (int k = 0; k <= 6 - i; ++k) c += int64_t{a[k]} * a[k + i];
    // Above 400000 the low three bits of g are dropped before the product, so the two forms can
    // differ slightly. Moving the threshold would change the envelope for gains near it.
    C[i] = g > 400000 ? OstraSpl_Wrap32(((c >> 15) * (g >> 3) + 32) >> 6) : OstraSpl_Wrap32(((c >> 15) * g + 256) >> 9);
  }
  const int16_t(*T)[60] = OstraIsacfix_kEnvelopeCosines;
  // Odd lags are shifted down by s before the cosine products and back up on output, at the cost
  // of their low s bits. C[1] = 4194304 has 9 leading zeros, so s is 1.
  int s;
  if (C[1] == 0 && C[2] == 0) {
    s = 9;
  } else {
    const int b = LeadingZeros(C[1] != 0 ? C[1] : C[2]);
    s = b - 1 >= 9 ? 0 : 10 - b;
  }
  // At the mirrored point 119 - k the even lags keep their value and the odd lags change sign, so
  // 60 cosine columns serve 120 points.
  for (int k = 0; k < 60; ++k) {
    const int64_t e = (int64_t{C[0]} << 7) + ((int64_t{C[2]} * T[1][k] + 2) >> 2) +
                      ((int64_t{C[4]} * T[3][k] + 2) >> 2) + ((int64_t{C[6]} * T[5][k] + 2) >> 2);
    const int64_t o = (((int64_t{C[1] >> s}) * T[0][k] + 2) >> 2) + (((int64_t{C[3] >> s}) * T[2][k] + 2) >> 2) +
                      (((int64_t{C[5] >> s}) * T[4][k] + 2) >> 2);
    powers[k] = OstraSpl_Wrap32(e + o * (int64_t{1} << s));
    powers[119 - k] = OstraSpl_Wrap32(e - o * (int64_t{1} << s));
  }
}

int OstraIsacfix_EncodeSpectrum(const int16_t* real, const int16_t* imaginary, IsacfixStreamWriter* writer,
                                int16_t average_gain) {
  int16_t dither[480], values[480];
  // The seed is the coder's range before any symbol of the spectrum is coded. The decoder seeds
  // from its own range at the same point, so this call must stay ahead of the model.
  OstraIsacfix_GenerateDither(dither, writer->W, average_gain);
  for (int n = 0; n < 240; ++n) {
    for (int part = 0; part < 2; ++part) {
      const int i = 2 * n + part;
      const int16_t x = part == 0 ? real[n] : imaginary[n];
      const int16_t sum = static_cast<int16_t>(x + dither[i] + 64);
      // Rounds x plus dither to a multiple of 128, then takes the dither off: x = 100 with dither
      // 30 gives 194, 128 and finally 98. Unless the 16-bit sum wraps, the error is at most 64.
      values[i] = static_cast<int16_t>(static_cast<int16_t>(sum & 0xFF80) - dither[i]);
    }
  }
  int32_t P[120];
  for (int m = 0; m < 120; ++m) {
    int64_t sum = 0;
    for (int j = 0; j < 4; ++j) sum += int64_t{values[4 * m + j]} * values[4 * m + j];
    P[m] = static_cast<int32_t>(sum >> 2);
  }
  // Starting at 2 keeps R[0] positive for an all-zero spectrum, so the normalization below has a
  // leading bit to work on.
  int64_t R[7] = {2, 0, 0, 0, 0, 0, 0};
  for (int l = 0; l < 60; ++l) {
    const int64_t sum = (int64_t{P[l]} + 16 + P[119 - l]) >> 5;
    const int64_t diff = (int64_t{P[l]} + 16 - P[119 - l]) >> 5;
    R[0] += sum;
    for (int L = 1; L <= 6; ++L) R[L] += (OstraIsacfix_kEnvelopeCosines[L - 1][l] * (L % 2 ? diff : sum) + 256) >> 9;
  }
  int32_t Rn[7];
  for (int i = 0; i < 7; ++i) Rn[i] = OstraSpl_SatW64ToW32(R[i]);
  const int n = LeadingZeros(Rn[0]);
  // Moves the top bit of Rn[0] to bit 12: a value of 2 has 30 leading zeros and becomes 2 << 11 =
  // 4096. The other lags take the same shift, which is undone on E.
  for (int i = 0; i < 7; ++i) Rn[i] = n > 19 ? Rn[i] * (1 << (n - 19)) : Rn[i] >> (19 - n);
  int16_t k[6];
  OstraSpl_AutoCorrToReflCoef(Rn, 6, k);
  int16_t index[6];
  int32_t bounds[12];
  for (int i = 0; i < 12; ++i) bounds[i] = OstraIsacfix_kReflectionBounds[i];
  for (int i = 0; i < 6; ++i) {
    index[i] = static_cast<int16_t>(QuantizeStepwise(k[i], bounds, 5));
    // The quantized level replaces k, so the polynomial and the gain derive from the values the
    // decoder will hold.
    k[i] = OstraIsacfix_kReflectionLevels[i][index[i]];
  }
  const uint16_t* tables[6];
  for (int i = 0; i < 6; ++i) tables[i] = OstraIsacfix_kReflectionCdfs[i];
  int result = OstraIsacfix_EncodeCdfSymbols(writer, index, tables, 6);
  if (result < 0) return result;
  int16_t a[7];
  OstraSpl_ReflCoefToLpc(k, 6, a);
  int64_t E = 0;
  for (int f = 0; f <= 6; ++f)
    for (int h = 0; h <= 6; ++h) {
      const int lag = f > h ? f - h : h - f;
      // Sums a[f] * a[h] * Rn[|f - h|], the energy left after prediction. The gain falls as this
      // energy rises, which makes the envelope powers large where the spectrum is weak.
      E += (int64_t{a[f]} * ((int64_t{a[h]} * Rn[lag] + 256) >> 9) + 4) >> 3;
    }
  E = n > 19 ? E >> (n - 19) : E * (int64_t{1} << (19 - n));
  const int32_t energy = OstraSpl_SatW64ToW32(E);
  const int32_t gain_value = energy <= 131072 ? 120 : OstraSpl_DivResultInQ31(120, energy);
  const int16_t gain_index =
      static_cast<int16_t>(QuantizeStepwise(gain_value, OstraIsacfix_kSpectrumGainBounds, 11));
  const uint16_t* gain_table = OstraIsacfix_kSpectrumGainCdf;
  result = OstraIsacfix_EncodeCdfSymbols(writer, &gain_index, &gain_table, 1);
  if (result < 0) return result;
  int32_t powers[120];
  OstraIsacfix_EnvelopePowers(a, OstraIsacfix_kSpectrumGainLevels[gain_index], powers);
  uint16_t roots[120];
  OstraIsacfix_EnvelopeRoots(powers, roots, 120);
  return OstraIsacfix_EncodeLogisticSymbols(writer, values, roots, 480);
}

int OstraIsacfix_DecodeSpectrum(IsacfixStreamReader* reader, int16_t* real, int16_t* imaginary,
                                int16_t average_gain) {
  int16_t values[480];
  // values carries the dither into the logistic decoder, which overwrites it with the decoded
  // values.
  OstraIsacfix_GenerateDither(values, reader->W, average_gain);
  int16_t a[7];
  int32_t gain;
  if (DecodeModel(reader, a, &gain) < 0) return -6690;
  int32_t powers[120];
  OstraIsacfix_EnvelopePowers(a, gain, powers);
  const int length = OstraIsacfix_DecodeLogisticSymbols(values, reader, powers, 480);
  if (length < 1) return -6690;
  for (int m = 0; m < 120; ++m) {
    const bool voiced = average_gain > 614;
    // The weight falls as the envelope power grows, so weak bins are damped more. With power 0 in
    // the voiced case den is 40 and w about 921, or 0.9 after the shift by 10.
    int32_t den = (int32_t{powers[m]} + (voiced ? 0x288000 : 0x218000)) >> 16;
    // Keep the divisor a positive 16-bit value whatever the envelope held.
    den = den < 1 ? 1 : (den > 32767 ? 32767 : den);
    const int32_t w = OstraSpl_DivW32W16ResW16(voiced ? 36864 : 30720, static_cast<int16_t>(den));
    real[2 * m] = OstraSpl_SatW32ToW16((values[4 * m] * w + 512) >> 10);
    imaginary[2 * m] = OstraSpl_SatW32ToW16((values[4 * m + 1] * w + 512) >> 10);
    real[2 * m + 1] = OstraSpl_SatW32ToW16((values[4 * m + 2] * w + 512) >> 10);
    imaginary[2 * m + 1] = OstraSpl_SatW32ToW16((values[4 * m + 3] * w + 512) >> 10);
  }
  return length;
}
