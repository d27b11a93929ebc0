// Dot products, energies, auto- and cross-correlation.
#include <cstdlib>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

// Sums of 16-bit products, scaled by right shifts to fit 32 bits. The energy and autocorrelation
// routines derive their shift from the peak and the number of terms and hand it back through a
// pointer, since the sums mean nothing without it. The other two sums take the shift from the
// caller. Totals that still outgrow 32 bits wrap instead of saturating.
int32_t OstraSpl_DotProductWithScale(const int16_t* vector1, const int16_t* vector2, int length, int scaling) {
  int32_t sum = 0;
  for (int i = 0; i < length; ++i)
    sum = OstraSpl_AddWrap32(sum, (int32_t{vector1[i]} * vector2[i]) >> scaling);
  return sum;
}

int16_t OstraSpl_GetScalingSquare(const int16_t* in_vector, int in_vector_length, int times) {
  int maximum = 0;
  for (int i = 0; i < in_vector_length; ++i) {
    const int magnitude = std::abs(int{in_vector[i]});
    if (magnitude > maximum) maximum = magnitude;
  }
  if (maximum == 0) return 0;
  // The shift is the bit count of times less the headroom of the squared peak, so that many
  // worst-case terms still fit. A peak of 32767 has headroom 1, and 160 terms need 8 bits, giving
  // a shift of 7; a peak of 1000 has headroom 11 and needs none.
  const int16_t t = OstraSpl_NormW32(maximum * maximum);
  const int16_t bits = OstraSpl_GetSizeInBits(static_cast<uint32_t>(times));
  return bits < t ? 0 : static_cast<int16_t>(bits - t);
}

int32_t OstraSpl_Energy(const int16_t* vector, int vector_length, int* scale_factor) {
  const int scaling = OstraSpl_GetScalingSquare(vector, vector_length, vector_length);
  int32_t energy = 0;
  for (int i = 0; i < vector_length; ++i)
    energy = OstraSpl_AddWrap32(energy, (int32_t{vector[i]} * vector[i]) >> scaling);
  *scale_factor = scaling;
  return energy;
}

int OstraSpl_AutoCorrelation(const int16_t* in_vector, int in_vector_length, int order, int32_t* result,
                             int* scale) {
  if (in_vector_length < order) return -1;
  // A negative order asks for every lag, and the result then needs in_vector_length + 1 entries.
  if (order < 0) order = in_vector_length;
  const int16_t maximum = OstraSpl_MaxAbsValueW16(in_vector, in_vector_length);
  int scaling = 0;
  if (maximum > 0) {
    const int nbits = OstraSpl_GetSizeInBits(static_cast<uint32_t>(in_vector_length));
    const int t = OstraSpl_NormW32(int32_t{maximum} * maximum);
    scaling = nbits > t ? nbits - t : 0;
  }
  for (int k = 0; k <= order; ++k) {
    int32_t sum = 0;
    for (int i = 0; i < in_vector_length - k; ++i)
      sum = OstraSpl_AddWrap32(sum, (int32_t{in_vector[i]} * in_vector[i + k]) >> scaling);
    result[k] = sum;
  }
  *scale = scaling;
  return order + 1;
}

void OstraSpl_CrossCorrelationC(int32_t* cross_correlation, const int16_t* seq1, const int16_t* seq2,
                                   int16_t dim_seq, int16_t dim_cross_correlation, int16_t right_shifts,
                                   int16_t step_seq2) {
  for (int k = 0; k < dim_cross_correlation; ++k) {
    int64_t sum = 0;
    const int16_t* s2 = seq2 + k * step_seq2;
    // The full sum is kept in 64 bits and shifted once, so low bits are not lost per product as in
    // the dot product.
    for (int i = 0; i < dim_seq; ++i) sum += int64_t{seq1[i]} * s2[i];
    if (right_shifts >= 0)
      sum >>= (right_shifts > 63 ? 63 : right_shifts);
    else
      sum = static_cast<int64_t>(static_cast<uint64_t>(sum) << (-right_shifts > 63 ? 63 : -right_shifts));
    cross_correlation[k] = OstraSpl_Wrap32(sum);
  }
}
