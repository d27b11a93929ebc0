// iSAC's 240-point complex transform and the two transforms around it that
// turn the block's two band residuals into 240 complex bins and back. They
// shape the sound, not the parsing; the fixed scalings keep both ends in the
// same Q domains.
#include <cstdint>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// (a x b x 2) >> 32, saturating at the one product that overflows.
int32_t MulDoubleHigh(int32_t a, int32_t b) {
  const int64_t p = (int64_t{a} * b) >> 31;
  return OstraSpl_SatW64ToW32(p);
}

// A positive shift goes left, a negative one right with halves rounded up. This is the opposite
// sign convention to ShiftRight, which also rounds down instead of to nearest.
int32_t RoundShift(int64_t v, int shift) {
  if (shift >= 0) return OstraSpl_SatW64ToW32(v << (shift > 62 ? 62 : shift));
  const int s = -shift > 62 ? 62 : -shift;
  return OstraSpl_SatW64ToW32((v + (int64_t{1} << (s - 1))) >> s);
}

// A negative shift multiplies by a power of two, since v may be negative and shifting such a value
// left is not portable.
int32_t ShiftRight(int64_t v, int shift) {
  return OstraSpl_SatW64ToW32(shift >= 0 ? v >> (shift > 62 ? 62 : shift) : v * (int64_t{1} << -shift));
}

// Normalizes 480 values into 16 bits with eight bits of headroom for the
// transform; returns the shift.
int Normalize(const int32_t* values, int16_t* out) {
  int32_t max = 0;
  for (int i = 0; i < 480; ++i) {
    // INT32_MIN has no positive counterpart in 32 bits, so it counts as INT32_MAX.
    const int32_t a = values[i] == INT32_MIN ? INT32_MAX : OstraSpl_AbsW32(values[i]);
    if (a > max) max = a;
  }
  // Brings the peak to between 64 and 128, which 240 additions can then raise without leaving 16
  // bits. A peak of 1000000 has 11 spare bits, so s is -13 and the peak becomes 122.
  const int s = OstraSpl_NormW32(max) - 24;
  for (int i = 0; i < 480; ++i) out[i] = OstraSpl_SatW32ToW16(RoundShift(values[i], s));
  return s;
}

}  // namespace

int OstraIsacfix_Fft240(int16_t* real, int16_t* imaginary, int direction) {
  // Mixed-radix DIF transform: 240 factors as 4*3*5*4, one stage per factor,
  // followed by reordering the mixed-radix digit-reversed output. Inputs are
  // scaled up by 2^8 while working so that per-stage rounding error never
  // reaches the least significant bit of the 16-bit output.
  constexpr int kRadix[4] = {4, 3, 5, 4};
  int32_t re[240], im[240];
  // A peak of 128 from Normalize becomes 32768 here, and sums over 240 such bins stay far inside
  // 32 bits.
  for (int n = 0; n < 240; ++n) re[n] = real[n] * 256, im[n] = imaginary[n] * 256;
  auto rotate = [direction](int32_t& x, int32_t& y, int index) {
    index %= 240;
    const int64_t c = OstraIsacfix_kTwiddles[index];
    // The table holds one turn of cosine in 240 steps. Sixty steps are a quarter turn, and cos(x +
    // 90 degrees) is -sin(x), hence the minus sign.
    const int64_t s = -OstraIsacfix_kTwiddles[(index + 60) % 240];  // sin
    const int64_t sd = direction < 0 ? -s : s;
    // Both products are formed before x is written, because the second one still needs the old x.
    const int64_t nx = int64_t{x} * c - int64_t{y} * sd;
    const int64_t ny = int64_t{y} * c + int64_t{x} * sd;
    x = static_cast<int32_t>((nx + 8192) >> 14);
    y = static_cast<int32_t>((ny + 8192) >> 14);
  };
  int length = 240;
  for (int stage = 0; stage < 4; ++stage) {
    const int r = kRadix[stage], m = length / r, step = 240 / length;
    for (int block = 0; block < 240; block += length) {
      for (int j = 0; j < m; ++j) {
        int32_t xr[5], xi[5];
        // The butterfly writes its results over its own inputs, so these are copied out first.
        for (int k = 0; k < r; ++k) xr[k] = re[block + j + k * m], xi[k] = im[block + j + k * m];
        for (int q = 0; q < r; ++q) {
          int32_t yr = xr[0], yi = xi[0];
          for (int k = 1; k < r; ++k) {
            int32_t tr = xr[k], ti = xi[k];
            const int w = (q * k) % r;
            // One r-th of a turn is 240 / r table steps: for r = 5, q = 2, k = 3 the product 6
            // leaves w = 1, index 48, or 72 degrees.
            if (w) rotate(tr, ti, w * (240 / r));
            yr += tr;
            yi += ti;
          }
          if (q && j) rotate(yr, yi, q * j * step);
          re[block + j + q * m] = yr;
          im[block + j + q * m] = yi;
        }
      }
    }
    length = m;
  }
  for (int d3 = 0; d3 < 4; ++d3)
    for (int d2 = 0; d2 < 5; ++d2)
      for (int d1 = 0; d1 < 3; ++d1)
        for (int d0 = 0; d0 < 4; ++d0) {
          // The stages leave the bins in digit order with the first radix most significant. Bin 5
          // has d0 = 1 and d1 = 1, so it is fetched from 60 + 20 = 80.
          const int from = 60 * d0 + 20 * d1 + 4 * d2 + d3, to = d0 + 4 * d1 + 12 * d2 + 60 * d3;
          real[to] = OstraSpl_Wrap16((int64_t{re[from]} + 128) >> 8);
          imaginary[to] = OstraSpl_Wrap16((int64_t{im[from]} + 128) >> 8);
        }
  return 0;
}

// Treats the two bands as real and imaginary part of one signal, rotates it sample by sample and
// runs a single transform. Folding bin k with bin 239 - k then fills both ends of the output in
// one pass, which is why the loop stops at 120.
void OstraIsacfix_TimeToSpectrum(int16_t* low, int16_t* high, int16_t* real, int16_t* imaginary) {
  int32_t rotated[480];
  for (int k = 0; k < 240; ++k) {
    const int32_t a = OstraIsacfix_kRotationCos[k], b = OstraIsacfix_kRotationSin[k];
    rotated[k] = MulDoubleHigh(a * low[k] + b * high[k], 541472);
    rotated[240 + k] = MulDoubleHigh(a * high[k] - b * low[k], 541472);
  }
  int16_t work[480];
  const int s = Normalize(rotated, work);
  int16_t* xr = work;
  int16_t* xi = work + 240;
  OstraIsacfix_Fft240(xr, xi, -1);
  for (int k = 0; k < 120; ++k) {
    const int kk = 239 - k;
    const int32_t a = OstraSpl_AddSatW16(xr[k], xr[kk]);
    const int32_t b = OstraSpl_SubSatW16(xi[k], xi[kk]);
    const int32_t c = OstraSpl_AddSatW16(xi[k], xi[kk]);
    const int32_t d = OstraSpl_SubSatW16(xr[kk], xr[k]);
    const int32_t p = OstraIsacfix_kRotationFold[k];
    const int32_t q = -OstraIsacfix_kRotationFold[119 - k];
    // The bins still carry Normalize's factor 2^s, so the final shift takes s back together with
    // the 23 fixed bits: s = -13 gives a right shift by 10.
    const int shift = s + 23;
    real[k] = OstraSpl_SatW32ToW16(ShiftRight(int64_t{q} * a - int64_t{p} * b, shift));
    imaginary[k] = OstraSpl_SatW32ToW16(ShiftRight(int64_t{p} * a + int64_t{q} * b, shift));
    real[kk] = OstraSpl_SatW32ToW16(ShiftRight(-(int64_t{p} * c + int64_t{q} * d), shift));
    imaginary[kk] = OstraSpl_SatW32ToW16(ShiftRight(int64_t{p} * d - int64_t{q} * c, shift));
  }
}

// Runs the steps of OstraIsacfix_TimeToSpectrum backwards: unfold the bin pairs, transform with
// the opposite direction, then rotate the other way. Each pair is read in full before z is
// written, and the inputs stay unchanged.
void OstraIsacfix_SpectrumToTime(int16_t* real, int16_t* imaginary, int32_t* low, int32_t* high) {
  int32_t z[480];
  int32_t* zr = z;
  int32_t* zi = z + 240;
  for (int k = 0; k < 120; ++k) {
    const int kk = 239 - k;
    const int32_t p = OstraIsacfix_kRotationFold[k];
    const int32_t q = -OstraIsacfix_kRotationFold[119 - k];
    const int32_t a = (p * imaginary[k] + q * real[k]) >> 5;
    const int32_t b = (q * imaginary[k] - p * real[k]) >> 5;
    const int32_t d = (p * imaginary[kk] - q * real[kk]) >> 5;
    const int32_t e = (-(q * imaginary[kk] + p * real[kk])) >> 5;
    zr[k] = a - d;
    zr[kk] = a + d;
    zi[k] = b + e;
    zi[kk] = e - b;
  }
  int16_t work[480];
  const int s = Normalize(z, work);
  int16_t* xr = work;
  int16_t* xi = work + 240;
  OstraIsacfix_Fft240(xr, xi, 1);
  for (int k = 0; k < 240; ++k) {
    // Shifting by -s restores the scale that Normalize took away, though not the bits it rounded
    // off: with s = -13, a 122 comes back as 999424.
    const int32_t re = MulDoubleHigh(RoundShift(xr[k], -s), 8945664);
    const int32_t im = MulDoubleHigh(RoundShift(xi[k], -s), 8945664);
    // Held in 64 bits because re and im fill up to 32 bits, so their products with the table
    // values would not fit in 32.
    const int64_t a = OstraIsacfix_kRotationCos[k], b = OstraIsacfix_kRotationSin[k];
    low[k] = MulDoubleHigh(OstraSpl_SatW64ToW32((a * re - b * im + 512) >> 10), 0x7BEF0000);
    high[k] = MulDoubleHigh(OstraSpl_SatW64ToW32((a * im + b * re + 512) >> 10), 0x7BEF0000);
  }
}
