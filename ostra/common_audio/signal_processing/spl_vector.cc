// Vector utilities, minimum and maximum, and element-wise arithmetic.
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

void OstraSpl_MemSetW16(int16_t* vector, int16_t set_value, int length) {
  for (int i = 0; i < length; ++i) vector[i] = set_value;
}

void OstraSpl_MemSetW32(int32_t* vector, int32_t set_value, int length) {
  for (int i = 0; i < length; ++i) vector[i] = set_value;
}

// destination_end is the last element of the destination, not one past it; writing runs down to
// destination_end[-(length - 1)]. The buffers must not overlap, or source samples could be
// overwritten before they are read.
void OstraSpl_MemCpyReversedOrder(int16_t* destination_end, const int16_t* source, int length) {
  for (int i = 0; i < length; ++i) destination_end[-i] = source[i];
}

int16_t OstraSpl_CopyFromEndW16(const int16_t* in_vector, int16_t in_vector_length, int16_t samples,
                                int16_t* out_vector) {
  // The caller keeps samples within in_vector_length, since a larger count would start the copy
  // before the vector. With zero or a negative count nothing is copied, yet the count is still
  // returned as given.
  if (samples > 0) std::memcpy(out_vector, in_vector + in_vector_length - samples, sizeof(int16_t) * samples);
  return samples;
}

int16_t OstraSpl_ZerosArrayW16(int16_t* vector, int16_t vector_length) {
  OstraSpl_MemSetW16(vector, 0, vector_length);
  return vector_length;
}

int16_t OstraSpl_ZerosArrayW32(int32_t* vector, int16_t vector_length) {
  OstraSpl_MemSetW32(vector, 0, vector_length);
  return vector_length;
}

// --- Minimum and maximum --------------------------------------------------

int16_t OstraSpl_MaxAbsValueW16C(const int16_t* vector, int length) {
  // A magnitude cannot be negative, so -1 marks a null or empty vector apart from one that is all
  // zeros.
  if (vector == nullptr || length <= 0) return -1;
  int maximum = 0;
  for (int i = 0; i < length; ++i) {
    // Widening to int first lets -32768 become 32768, which the return then clips to 32767.
    const int magnitude = std::abs(int{vector[i]});
    if (magnitude > maximum) maximum = magnitude;
  }
  return static_cast<int16_t>(maximum > kOstraSplWord16Max ? kOstraSplWord16Max : maximum);
}

int32_t OstraSpl_MaxAbsValueW32C(const int32_t* vector, int length) {
  if (vector == nullptr || length <= 0) return -1;
  uint32_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    // Negating in unsigned arithmetic keeps the most negative value defined: -2147483648 becomes
    // 2147483648, which is clipped to 2147483647 on return. A signed negation would overflow.
    const uint32_t magnitude = vector[i] < 0 ? 0u - static_cast<uint32_t>(vector[i]) : static_cast<uint32_t>(vector[i]);
    if (magnitude > maximum) maximum = magnitude;
  }
  return static_cast<int32_t>(maximum > 0x7FFFFFFFu ? 0x7FFFFFFFu : maximum);
}

int16_t OstraSpl_MaxValueW16C(const int16_t* vector, int length) {
  // The lowest value is both the starting point of the search and the answer for a null or empty
  // vector, so a caller cannot tell that case from a vector holding only -32768.
  int16_t maximum = kOstraSplWord16Min;
  if (vector == nullptr || length <= 0) return maximum;
  for (int i = 0; i < length; ++i)
    if (vector[i] > maximum) maximum = vector[i];
  return maximum;
}

int32_t OstraSpl_MaxValueW32C(const int32_t* vector, int length) {
  int32_t maximum = kOstraSplWord32Min;
  if (vector == nullptr || length <= 0) return maximum;
  for (int i = 0; i < length; ++i)
    if (vector[i] > maximum) maximum = vector[i];
  return maximum;
}

int16_t OstraSpl_MinValueW16C(const int16_t* vector, int length) {
  // Mirrors the maximum search: a null or empty vector yields 32767, the same as a vector filled
  // with that value.
  int16_t minimum = kOstraSplWord16Max;
  if (vector == nullptr || length <= 0) return minimum;
  for (int i = 0; i < length; ++i)
    if (vector[i] < minimum) minimum = vector[i];
  return minimum;
}

int32_t OstraSpl_MinValueW32C(const int32_t* vector, int length) {
  int32_t minimum = kOstraSplWord32Max;
  if (vector == nullptr || length <= 0) return minimum;
  for (int i = 0; i < length; ++i)
    if (vector[i] < minimum) minimum = vector[i];
  return minimum;
}

// Finds the position of the largest magnitude, with the first one winning a tie. Magnitudes are
// compared unclipped, so {32767, -32768} gives index 1 although OstraSpl_MaxAbsValueW16C reports
// 32767 for either element.
int16_t OstraSpl_MaxAbsIndexW16(const int16_t* vector, int length) {
  if (vector == nullptr || length <= 0) return -1;
  int index = 0, maximum = -1;
  for (int i = 0; i < length; ++i) {
    const int magnitude = std::abs(int{vector[i]});
    if (magnitude > maximum) {
      maximum = magnitude;
      index = i;
    }
  }
  // The index is returned in 16 bits, so it is only meaningful for positions up to 32767; the
  // other index searches share this limit.
  return static_cast<int16_t>(index);
}

int16_t OstraSpl_MaxIndexW16(const int16_t* vector, int length) {
  if (vector == nullptr || length <= 0) return -1;
  int index = 0;
  // The strict comparison keeps the earliest of equal maxima: {4, 9, 9} gives 1.
  for (int i = 1; i < length; ++i)
    if (vector[i] > vector[index]) index = i;
  return static_cast<int16_t>(index);
}

int16_t OstraSpl_MaxIndexW32(const int32_t* vector, int length) {
  if (vector == nullptr || length <= 0) return -1;
  int index = 0;
  for (int i = 1; i < length; ++i)
    if (vector[i] > vector[index]) index = i;
  return static_cast<int16_t>(index);
}

int16_t OstraSpl_MinIndexW32(const int32_t* vector, int length) {
  if (vector == nullptr || length <= 0) return -1;
  int index = 0;
  // As in the maximum searches, a later equal value does not replace the first one found.
  for (int i = 1; i < length; ++i)
    if (vector[i] < vector[index]) index = i;
  return static_cast<int16_t>(index);
}

// --- Element-wise arithmetic ---------------------------------------------

static inline int32_t ShiftBy(int32_t value, int right_shifts) {
  // A positive count shifts right with the sign kept, so negative values round down: -5 by 1 gives
  // -3. Zero or a negative count goes to the left shift with its sign turned.
  if (right_shifts > 0) return value >> OstraSpl_ClampShift(right_shifts);
  return OstraSpl_Shl32(value, OstraSpl_ClampShift(-right_shifts));
}

void OstraSpl_VectorBitShiftW16(int16_t* out_vector, int16_t vector_length, const int16_t* in_vector,
                                int16_t right_shifts) {
  // The shifted value is formed in 32 bits and then wrapped, not saturated: 20000 with a count of
  // -1 becomes 40000 and is stored as -25536.
  for (int i = 0; i < vector_length; ++i) out_vector[i] = OstraSpl_Wrap16(ShiftBy(in_vector[i], right_shifts));
}

void OstraSpl_VectorBitShiftW32(int32_t* out_vector, int16_t vector_length, const int32_t* in_vector,
                                int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i) out_vector[i] = ShiftBy(in_vector[i], right_shifts);
}

void OstraSpl_VectorBitShiftW32ToW16(int16_t* out_vector, int vector_length, const int32_t* in_vector,
                                     int right_shifts) {
  for (int i = 0; i < vector_length; ++i) {
    // A left shift saturates as well, so it is formed in 64 bits.
    const int64_t value = right_shifts >= 0
                              ? int64_t{in_vector[i] >> OstraSpl_ClampShift(right_shifts)}
                              : int64_t{in_vector[i]} * (int64_t{1} << OstraSpl_ClampShift(-right_shifts));
    // Unlike OstraSpl_VectorBitShiftW16, values outside the 16-bit range stop at the limits, so
    // 20000 shifted left by one is stored as 32767.
    out_vector[i] = OstraSpl_SatW64ToW16(value);
  }
}

// The product of two 16-bit values is at most 2^30 and fits 32 bits. The shift count is used as
// passed, so it must lie in 0 to 31. Results beyond 16 bits wrap.
void OstraSpl_ScaleVector(const int16_t* in_vector, int16_t* out_vector, int16_t gain, int16_t vector_length,
                          int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16((int32_t{in_vector[i]} * gain) >> right_shifts);
}

// Same arithmetic as OstraSpl_ScaleVector, but a result too large for 16 bits is held at the
// limit: 20000 * 4 >> 1 = 40000 is stored as 32767.
void OstraSpl_ScaleVectorWithSat(const int16_t* in_vector, int16_t* out_vector, int16_t gain,
                                 int16_t vector_length, int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_SatW32ToW16((int32_t{in_vector[i]} * gain) >> right_shifts);
}

// Each product is shifted on its own before the addition, so two fractions are dropped. With gains
// of 1, inputs of 3 and shifts of 1 the result is 1 + 1 = 2, where shifting the sum would give 3.
void OstraSpl_ScaleAndAddVectors(const int16_t* in_vector1, int16_t gain1, int right_shifts1,
                                 const int16_t* in_vector2, int16_t gain2, int right_shifts2,
                                 int16_t* out_vector, int vector_length) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16(((int32_t{gain1} * in_vector1[i]) >> right_shifts1) +
                                    ((int32_t{gain2} * in_vector2[i]) >> right_shifts2));
}

void OstraSpl_ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1, int16_t in_vector1_scale,
                                           const int16_t* in_vector2, int16_t in_vector2_scale,
                                           int right_shifts, int16_t* out_vector, int length) {
  // Bad arguments leave the output untouched, and the caller gets no signal of it.
  if (in_vector1 == nullptr || in_vector2 == nullptr || out_vector == nullptr || length <= 0 || right_shifts < 0)
    return;
  // Half of the divisor, for rounding to nearest. Shifting up and then back down by one also
  // covers a count of 0, where it gives 0; a count of 4 gives 8.
  const int64_t round = (int64_t{1} << OstraSpl_ClampShift(right_shifts)) >> 1;
  for (int i = 0; i < length; ++i) {
    // Two products of -32768 by -32768 add up to 2^31, one more than a signed 32-bit word can
    // hold, so the sum is made in 64 bits before it is wrapped.
    const int64_t sum = int64_t{in_vector1[i]} * in_vector1_scale + int64_t{in_vector2[i]} * in_vector2_scale;
    out_vector[i] = OstraSpl_Wrap16(OstraSpl_Wrap32(sum + round) >> OstraSpl_ClampShift(right_shifts));
  }
}

void OstraSpl_ElementwiseVectorMult(int16_t* out_vector, const int16_t* in_vector, const int16_t* window,
                                    int16_t vector_length, int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16((int32_t{in_vector[i]} * window[i]) >> right_shifts);
}

// window_end is the last window element and is read backwards, so the first input sample meets the
// last window value. The window needs vector_length elements ending there.
void OstraSpl_ReverseOrderMultArrayElements(int16_t* out_vector, const int16_t* in_vector,
                                            const int16_t* window_end, int16_t vector_length,
                                            int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16((int32_t{in_vector[i]} * window_end[-i]) >> right_shifts);
}

// The addition happens in 32 bits before the shift, so averaging 32767 and 32767 with a count of 1
// gives 32767 without overflow.
void OstraSpl_AddVectorsAndShift(int16_t* out_vector, const int16_t* in_vector1, const int16_t* in_vector2,
                                 int16_t vector_length, int16_t right_shifts) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16((int32_t{in_vector1[i]} + in_vector2[i]) >> right_shifts);
}

// add_constant is added at the scale of the product, before the shift, so it can also carry the
// rounding: 3 * 5 + 4 = 19 shifted by 3 gives 2, while 15 alone would give 1.
void OstraSpl_AffineTransformVector(int16_t* out_vector, const int16_t* in_vector, int16_t gain,
                                    int32_t add_constant, int16_t right_shifts, int vector_length) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16(OstraSpl_Wrap32(int64_t{in_vector[i]} * gain + add_constant) >> right_shifts);
}

// The output is read as well as written, so it must hold valid samples beforehand. The transformed
// value is shifted before it is added, which leaves the existing samples at their own scale.
void OstraSpl_AddAffineVectorToVector(int16_t* out_vector, const int16_t* in_vector, int16_t gain,
                                      int32_t add_constant, int16_t right_shifts, int vector_length) {
  for (int i = 0; i < vector_length; ++i)
    out_vector[i] = OstraSpl_Wrap16(
        out_vector[i] + (OstraSpl_Wrap32(int64_t{in_vector[i]} * gain + add_constant) >> right_shifts));
}
