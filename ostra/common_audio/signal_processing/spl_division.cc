// Division and square roots in the library's fixed-point forms.
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

// Quotients and square roots built from integer steps. The plain divisions answer a zero divisor
// with the largest value of their result type, and the signed ones wrap a quotient that is too
// wide. The Q31 divisions expect a numerator smaller than the denominator, and the high/low one
// also needs a normalized denominator. The rounded root normalizes its input, evaluates a series
// and then undoes the normalization, while the floor root works bit by bit.
uint32_t OstraSpl_DivU32U16(uint32_t num, uint16_t den) {
  return den == 0 ? 0xFFFFFFFFu : num / den;
}

int32_t OstraSpl_DivW32W16(int32_t num, int16_t den) {
  if (den == 0) return 0x7FFFFFFF;
  // The 64-bit numerator matters for INT32_MIN / -1: the quotient 2^31 is formed without overflow
  // and then wraps to INT32_MIN.
  return OstraSpl_Wrap32(int64_t{num} / den);
}

int16_t OstraSpl_DivW32W16ResW16(int32_t num, int16_t den) {
  if (den == 0) return 0x7FFF;
  return OstraSpl_Wrap16(int64_t{num} / den);
}

int32_t OstraSpl_DivResultInQ31(int32_t num, int32_t den) {
  if (num == 0) return 0;
  int change_sign = 0;
  uint32_t l_num = static_cast<uint32_t>(num), l_den = static_cast<uint32_t>(den);
  if (num < 0) {
    ++change_sign;
    l_num = 0u - l_num;
  }
  if (den < 0) {
    ++change_sign;
    l_den = 0u - l_den;
  }
  uint32_t quotient = 0;
  // Long division, one quotient bit per pass. For 1 / 2 the first pass subtracts and sets a bit,
  // and the other 30 shift it up to 0x40000000, which is 0.5 in Q31. Equal magnitudes give
  // 0x7FFFFFFF.
  for (int k = 0; k < 31; ++k) {
    quotient <<= 1;
    l_num <<= 1;
    if (l_num >= l_den) {
      l_num -= l_den;
      quotient += 1;
    }
  }
  int32_t result = static_cast<int32_t>(quotient);
  return change_sign == 1 ? OstraSpl_Wrap32(-int64_t{result}) : result;
}

int32_t OstraSpl_DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low) {
  // First guess of 1/den in Q14. With den_hi from 0x4000 to 0x7FFF the quotient lies between 16384
  // and 32767; a smaller den_hi gives one that no longer fits 16 bits.
  const int16_t approx = OstraSpl_DivW32W16ResW16(0x1FFFFFFF, den_hi);
  int32_t t = OstraSpl_Shl32(int32_t{den_hi} * approx, 1);
  t = OstraSpl_AddWrap32(t, OstraSpl_Shl32((int32_t{den_low} * approx) >> 15, 1));
  // One Newton step, approx * (2 - den * approx). Here t holds den * approx in Q30, where
  // 0x7FFFFFFF stands for 2.0, and the product below leaves the refined reciprocal in Q29.
  t = OstraSpl_SubWrap32(0x7FFFFFFF, t);
  int16_t t_hi = static_cast<int16_t>(t >> 16);
  int16_t t_low = static_cast<int16_t>(OstraSpl_SubWrap32(t, OstraSpl_Shl32(t_hi, 16)) >> 1);
  t = OstraSpl_Shl32(OstraSpl_AddWrap32(int32_t{t_hi} * approx, (int32_t{t_low} * approx) >> 15), 1);
  t_hi = static_cast<int16_t>(t >> 16);
  t_low = static_cast<int16_t>(OstraSpl_SubWrap32(t, OstraSpl_Shl32(t_hi, 16)) >> 1);
  const int16_t num_hi = static_cast<int16_t>(num >> 16);
  const int16_t num_low = static_cast<int16_t>(OstraSpl_SubWrap32(num, OstraSpl_Shl32(num_hi, 16)) >> 1);
  int32_t result = OstraSpl_AddWrap32(int32_t{num_hi} * t_hi, (int32_t{num_hi} * t_low) >> 15);
  result = OstraSpl_AddWrap32(result, (int32_t{num_low} * t_hi) >> 15);
  // Q15 times Q13 gives Q28, so three more bits bring the quotient to Q31.
  return OstraSpl_Shl32(result, 3);
}

// sqrt(1 + x) by its series to the fifth power, for a normalized Q31 input.
// Products wrap at 32 bits, so an input outside the normalized range (a
// negative value reaches here as its wrapped magnitude) gives a wrong root but
// never undefined arithmetic.
int32_t OstraSpl_SqrtLocal(int32_t in) {
  const int32_t h = OstraSpl_SubWrap32(in >> 1, 0x40000000) >> 16;  // x/2 in Q15
  int64_t B = int64_t{in >> 1} + 0x40000000;                       // 1 + x/2, with the 1.0 as two halves
  const int32_t x2 = OstraSpl_Wrap32(int64_t{h} * h * 2);           // (x/2)^2
  B += OstraSpl_Wrap32(-int64_t{x2}) >> 1;
  const int32_t m = OstraSpl_Wrap32(-int64_t{x2}) >> 16;
  const int32_t a4 = OstraSpl_Wrap32(int64_t{m} * m * 2);           // (x/2)^4
  const int32_t t4 = static_cast<int16_t>(a4 >> 16);
  B += int64_t{-20480} * t4 * 2;
  const int32_t t5 = static_cast<int16_t>(OstraSpl_Wrap32(int64_t{h} * t4 * 2) >> 16);  // (x/2)^5
  B += int64_t{28672} * t5 * 2;
  const int32_t t3 = OstraSpl_Wrap32(int64_t{h} * static_cast<int16_t>(x2 >> 16) * 2);  // (x/2)^3
  B += t3 >> 1;
  B += 32768;
  return OstraSpl_Wrap32(B);
}

int32_t OstraSpl_Sqrt(int32_t value) {
  if (value == 0) return 0;
  const int sh = OstraSpl_NormW32(value);
  int32_t A = OstraSpl_Shl32(value, sh);
  // Rounding to the upper 16 bits adds 0x8000, which from 0x7FFF8000 on would carry into the sign
  // bit, so such values are pinned.
  if (A >= 0x7FFF8000) {
    A = 0x7FFF0000;
  } else {
    A = static_cast<int32_t>(static_cast<uint32_t>(OstraSpl_AddWrap32(A, 32768)) & 0xFFFF0000u);
  }
  A = OstraSpl_AbsW32(A);
  A = OstraSpl_SqrtLocal(A);
  if ((sh & 1) == 0) {
    // An even normalisation leaves a factor of sqrt(2) to put back.
    const int32_t scaled = OstraSpl_Wrap32(int64_t{46340} * (A >> 16) + 32768) >> 15;  // wraps like the 32-bit form
    A = scaled & ~1;
  } else {
    A = A >> 16;
  }
  A &= 0xFFFF;
  // Half the normalization shift is undone here, because a root halves exponents. For value 4, sh
  // is 28, the series gives 23188 in Q15, the sqrt(2) factor makes it 32792, and 32792 >> 14 is 2.
  return A >> (sh / 2);
}

int32_t OstraSpl_SqrtFloor(int32_t value) {
  if (value <= 0) return 0;
  uint32_t remainder = static_cast<uint32_t>(value);
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > remainder) bit >>= 2;
  // Tries root bits from high to low. For 10, bit starts at 4: the remainder becomes 6 and root 4;
  // with bit 1 the remainder becomes 1 and root 3, the result.
  while (bit != 0) {
    if (remainder >= root + bit) {
      remainder -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<int32_t>(root);
}

void OstraSpl_SqrtOfOneMinusXSquared(const int16_t* in_vector, int vector_length, int16_t* out_vector) {
  for (int i = 0; i < vector_length; ++i) {
    // The square of a Q15 input is in Q30, and the root of a Q30 value is in Q15 again. Input 0
    // gives 32767.
    const int32_t square = int32_t{in_vector[i]} * in_vector[i];
    out_vector[i] = static_cast<int16_t>(OstraSpl_Sqrt(0x3FFFFFFF - square));
  }
}
