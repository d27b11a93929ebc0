// Inline fixed-point helpers of the signal processing library. Sums and
// products that may leave 32 bits are formed in 64 bits and then wrapped, so
// the results are the two's-complement ones the fixed-point code relies on
// without signed overflow in C++.
#pragma once

#include <cstdint>

constexpr int16_t kOstraSplWord16Max = 32767;
constexpr int16_t kOstraSplWord16Min = -32768;
constexpr int32_t kOstraSplWord32Max = 0x7FFFFFFF;
constexpr int32_t kOstraSplWord32Min = INT32_MIN;

// The low 32 bits of a wider value, as a signed 32-bit value.
inline int32_t OstraSpl_Wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
inline int16_t OstraSpl_Wrap16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value)));
}
inline int32_t OstraSpl_AddWrap32(int32_t a, int32_t b) { return OstraSpl_Wrap32(int64_t{a} + b); }
inline int32_t OstraSpl_SubWrap32(int32_t a, int32_t b) { return OstraSpl_Wrap32(int64_t{a} - b); }
inline int32_t OstraSpl_MulWrap32(int32_t a, int32_t b) { return OstraSpl_Wrap32(int64_t{a} * b); }
// Left shift with the bits above 32 dropped.
inline int32_t OstraSpl_Shl32(int32_t a, int shift) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << shift);
}
inline int32_t OstraSpl_AbsW32(int32_t a) {
  return a < 0 ? OstraSpl_Wrap32(-int64_t{a}) : a;
}

inline int16_t OstraSpl_SatW32ToW16(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}
inline int16_t OstraSpl_SatW64ToW16(int64_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}
inline int32_t OstraSpl_SatW64ToW32(int64_t value) {
  if (value > kOstraSplWord32Max) return kOstraSplWord32Max;
  if (value < kOstraSplWord32Min) return kOstraSplWord32Min;
  return static_cast<int32_t>(value);
}

inline int16_t OstraSpl_AddSatW16(int16_t a, int16_t b) { return OstraSpl_SatW32ToW16(int32_t{a} + b); }
inline int32_t OstraSpl_AddSatW32(int32_t a, int32_t b) { return OstraSpl_SatW64ToW32(int64_t{a} + b); }
inline int32_t OstraSpl_SubSatW32(int32_t a, int32_t b) { return OstraSpl_SatW64ToW32(int64_t{a} - b); }
inline int16_t OstraSpl_SubSatW16(int16_t a, int16_t b) { return OstraSpl_SatW32ToW16(int32_t{a} - b); }

inline int16_t OstraSpl_GetSizeInBits(uint32_t n) {
  return n == 0 ? 0 : static_cast<int16_t>(32 - __builtin_clz(n));
}
inline int16_t OstraSpl_NormU32(uint32_t a) {
  return a == 0 ? 0 : static_cast<int16_t>(__builtin_clz(a));
}
inline int16_t OstraSpl_NormW32(int32_t a) {
  if (a == 0) return 0;
  const uint32_t folded = static_cast<uint32_t>(a < 0 ? ~a : a);
  return folded == 0 ? 31 : static_cast<int16_t>(__builtin_clz(folded) - 1);
}
inline int16_t OstraSpl_NormW16(int16_t a) {
  if (a == 0) return 0;
  const uint32_t folded = static_cast<uint32_t>(a < 0 ? ~int32_t{a} : int32_t{a}) & 0xFFFF;
  return folded == 0 ? 15 : static_cast<int16_t>(__builtin_clz(folded) - 17);
}

// 16x16 products with a right shift, and the rounding form.
inline int32_t OstraSpl_MulW16W16RShift(int16_t a, int16_t b, int shift) {
  return (int32_t{a} * b) >> shift;
}
inline int32_t OstraSpl_MulW16W16RShiftRound(int16_t a, int16_t b, int shift) {
  return (int32_t{a} * b + (int32_t{1} << (shift - 1))) >> shift;
}

// C + B * A in Q16 with A an unsigned 16-bit coefficient, without a 64-bit
// product on the target; the sum wraps at 32 bits.
inline int32_t OstraSpl_ScaleDiff32(uint16_t A, int32_t B, int32_t C) {
  int64_t value = int64_t{C} + int64_t{B >> 16} * A + ((int64_t{B & 0xFFFF} * A) >> 16);
  return OstraSpl_Wrap32(value);
}

// A shift count of 32 or more means 31.
inline int OstraSpl_ClampShift(int shift) { return shift > 31 ? 31 : shift; }
