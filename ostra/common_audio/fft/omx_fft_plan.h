// The stage driver of the fixed-point FFT, shared by the portable routine and
// the vector kernels: a kernel set supplies the stage and the magnitude scan,
// the driver chooses the stages and their scaling. Stateless; a plan serves
// one transform at a time (it holds the work buffer).
#pragma once

#include <cstdint>

#include "ostra/common_audio/fft/omx_fft.h"

namespace ostra_fft {

struct VectorTwiddles;

struct Transform {
  int n;
  int order;
  bool inverse;
  const int16_t* twiddle;
  const VectorTwiddles* vector;  // the vector layouts, looked up once per transform; null for the portable stages
};

// Turns n/L transforms of size L into n/(radix*L) of size radix*L; bit l-1 of
// halve set means level l of the butterfly halves its sums.
using StageFn = void (*)(const Transform& t, const int16_t* in, int16_t* out, int radix, int L, int halve);
// The largest |value| over n interleaved complex values.
using MaxMagnitudeFn = int (*)(const int16_t* data, int n);

struct Kernels {
  StageFn stage;
  MaxMagnitudeFn maxMagnitude;
  bool vectorTwiddles;  // the stages read Transform::vector
};

// The portable routines, the reference every kernel set must equal bit for bit.
void ScalarStage(const Transform& t, const int16_t* in, int16_t* out, int radix, int L, int halve);
int ScalarMaxMagnitude(const int16_t* data, int n);

int Forward(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor, const Kernels& k);
int Inverse(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor, const Kernels& k);

// The twiddles of one order laid out for 16-bit multiply-add: per table entry
// (tr, ti) the 32-bit pairs a product's real and imaginary parts take, and per
// factor m = 1..3 of the last radix-4 stage the entries m * k in k order, so
// that stage loads them contiguously. Built once per order, then only read.
struct VectorTwiddles {
  // True when an entry's ti is -32768 (the largest orders, where a rounded
  // cosine wraps): -ti does not fit the pair, so the negated forms hold ~ti
  // = -ti - 1 instead and the kernels add the missing im (forward) or re
  // (inverse) back.
  bool corrected;
  const uint32_t* forwardRe;  // (tr, -ti): re * tr - im * ti   [corrected: (tr, ~ti), + im]
  const uint32_t* forwardIm;  // (ti, tr):  re * ti + im * tr
  const uint32_t* inverseRe;  // (tr, ti):  re * tr + im * ti
  const uint32_t* inverseIm;  // (-ti, tr): im * tr - re * ti   [corrected: (~ti, tr), + re]
  // last[form][m - 1][k], form 0..3 as the four above, k < n / 4.
  const uint32_t* last[4][3];
  // The radix-4 stage with four butterflies per k (L = n / 16), two k's per
  // eight-pair row: paired[form][m - 1][4 * k + lane] = the entry m * k' * 4,
  // k' = k for lanes 0..3 of row k / 2 and k + 1 for lanes 4..7.
  const uint32_t* paired[4][3];
};
const VectorTwiddles& VectorTwiddlesFor(int order);

}  // namespace ostra_fft
