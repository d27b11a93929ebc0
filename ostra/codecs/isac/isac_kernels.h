// The eight signal kernels of iSAC, reached through one process-wide table
// so that a vector build can install its own versions. The table is filled
// once (the first instance initialization does it, under a once-flag) and
// never changed afterwards, so every thread and instance reads the same
// entries without locking.
#pragma once

#include <cstdint>

struct IsacfixKernelTable {
  // One first-order allpass section over `count` samples, in place.
  void (*allpass_section)(int16_t* samples, int count, int16_t coefficient, int32_t* state);
  // One sample through the whitening lattice: the forward error out (Q15),
  // the backward errors of the state advanced.
  int64_t (*lattice_step)(int order, const int16_t* reflection, const int16_t* c, int32_t* state, int16_t input);
  // out[o] = sum over i < inner of (m0[o * m0_stride + i * m0_step] x (m1[i * m1_step + o * m1_stride] << shift)) >> 16.
  void (*matrix_product1)(const int16_t* m0, const int32_t* m1, int32_t* out, int outputs, int inner, int m0_stride,
                          int m0_step, int m1_stride, int m1_step, int shift);
  // A 6 x 6 matrix (transposed when asked) over 6 pairs: ((c x v) >> 16, saturated, summed) >> 3.
  void (*matrix_product2)(const int16_t* matrix, const int32_t* pairs, int32_t* out, int transposed);
  void (*spectrum_to_time)(int16_t* real, int16_t* imaginary, int32_t* low, int32_t* high);
  void (*time_to_spectrum)(int16_t* low, int16_t* high, int16_t* real, int16_t* imaginary);
  int (*autocorrelation)(int32_t* out, const int16_t* samples, int count, int highest_lag, int* shift);
  // The quadratic form of a Q12 polynomial against correlations, Q0.
  int64_t (*residual_energy)(int order, const int16_t* polynomial, const int32_t* correlations);
};

extern IsacfixKernelTable OstraIsacfix_kKernels;

// Fills the table with the portable kernels (once per process).
void OstraIsacfix_InitKernels();

void OstraIsacfix_AllpassSection(int16_t* samples, int count, int16_t coefficient, int32_t* state);
int64_t OstraIsacfix_LatticeStepKernel(int order, const int16_t* reflection, const int16_t* c, int32_t* state,
                                       int16_t input);
void OstraIsacfix_MatrixProduct1(const int16_t* m0, const int32_t* m1, int32_t* out, int outputs, int inner,
                                 int m0_stride, int m0_step, int m1_stride, int m1_step, int shift);
void OstraIsacfix_MatrixProduct2(const int16_t* matrix, const int32_t* pairs, int32_t* out, int transposed);
int64_t OstraIsacfix_ResidualEnergyKernel(int order, const int16_t* polynomial, const int32_t* correlations);
