// The portable versions of iSAC's eight signal kernels and the table that
// names them (see isac_kernels.h).
#include "ostra/codecs/isac/isac_kernels.h"

#include <cstring>
#include <mutex>

#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Integer kernels that filter, multiply and measure through buffers the caller owns, reached by
// the blocks through OstraIsacfix_kKernels. The initializer is positional, so its names must
// follow the field order of IsacfixKernelTable. The allpass and lattice kernels carry state from
// one sample to the next, while the matrix and energy kernels depend on their arguments alone.
constexpr IsacfixKernelTable kPortable = {OstraIsacfix_AllpassSection, OstraIsacfix_LatticeStepKernel,
                                          OstraIsacfix_MatrixProduct1,  OstraIsacfix_MatrixProduct2,
                                          OstraIsacfix_SpectrumToTime,  OstraIsacfix_TimeToSpectrum,
                                          OstraIsacfix_AutoCorrelationKernel, OstraIsacfix_ResidualEnergyKernel};

}  // namespace

// Starts out with the portable kernels, so the blocks also work on their own.
IsacfixKernelTable OstraIsacfix_kKernels = kPortable;

void OstraIsacfix_InitKernels() {
  static std::once_flag once;
  std::call_once(once, [] { OstraIsacfix_kKernels = kPortable; });
}

// The state is the next output's carry in 1/65536 of a sample, so a block may be split over calls.
// With c = 16384, x = 1000 and a zero state, y is 500 and the state 750 x 65536, which a following
// zero sample gives out as 750.
void OstraIsacfix_AllpassSection(int16_t* samples, int count, int16_t c, int32_t* t) {
  for (int i = 0; i < count; ++i) {
    const int32_t x = samples[i];
    const int32_t y = OstraSpl_AddSatW32(OstraSpl_SatW64ToW32(int64_t{2} * c * x), *t) >> 16;
    *t = OstraSpl_SatW64ToW32(int64_t{x} * 65536 - int64_t{2} * c * y);
    samples[i] = static_cast<int16_t>(y);
  }
}

int64_t OstraIsacfix_LatticeStepKernel(int order, const int16_t* k, const int16_t* c, int32_t* state,
                                       int16_t input) {
  int32_t old[kIsacLowOrder + 1];
  // Stage i needs the previous sample's backward errors, which the loop overwrites; order may not
  // exceed kIsacLowOrder.
  std::memcpy(old, state, sizeof(int32_t) * (order + 1));
  int64_t f = int64_t{input} << 15;  // Q15
  for (int i = 1; i <= order; ++i) {
    const int32_t ci = c[i - 1] > 0 ? c[i - 1] : 1;
    f = ((f + int64_t{k[i - 1]} * old[i - 1]) * 32768) / ci;
    // A small ci can grow f by 2^15 per stage; the limit keeps the next product within 64 bits.
    if (f > (int64_t{1} << 40)) f = int64_t{1} << 40;
    if (f < -(int64_t{1} << 40)) f = -(int64_t{1} << 40);
    const int32_t fi = OstraSpl_SatW64ToW16((f + 16384) >> 15);
    state[i] = OstraSpl_SatW32ToW16((ci * old[i - 1] + k[i - 1] * fi + 16384) >> 15);
  }
  state[0] = input;
  return f;
}

void OstraIsacfix_MatrixProduct1(const int16_t* m0, const int32_t* m1, int32_t* out, int outputs, int inner,
                                 int m0_stride, int m0_step, int m1_stride, int m1_step, int shift) {
  for (int o = 0; o < outputs; ++o) {
    int64_t sum = 0;
    for (int i = 0; i < inner; ++i)
      sum += (int64_t{m0[o * m0_stride + i * m0_step]} * (int64_t{m1[i * m1_step + o * m1_stride]} << shift)) >> 16;
    // The total wraps to 32 bits here, where OstraIsacfix_MatrixProduct2 saturates.
    out[o] = OstraSpl_Wrap32(sum);
  }
}

void OstraIsacfix_MatrixProduct2(const int16_t* matrix, const int32_t* pairs, int32_t* out, int transposed) {
  for (int i = 0; i < 6; ++i) {
    for (int band = 0; band < 2; ++band) {
      int64_t sum = 0;
      for (int n = 0; n < 6; ++n) {
        const int16_t coefficient = transposed ? matrix[n * 6 + i] : matrix[i * 6 + n];
        sum += OstraSpl_SatW64ToW32((int64_t{coefficient} * pairs[2 * n + band]) >> 16);
      }
      out[2 * i + band] = OstraSpl_SatW64ToW32(sum) >> 3;
    }
  }
}

int64_t OstraIsacfix_ResidualEnergyKernel(int order, const int16_t* a, const int32_t* R) {
  // Exact products: truncating each term costs up to R[0] / 4096 per term,
  // more than the whole residual of a strongly predictable band.
  __int128 energy = 0;
  // Each coefficient pair meets the correlation at its distance, so R needs order + 1 lags. With a
  // = {4096, -2048} and R = {1000, 500} the sum is 750 x 2^24, returned as 750.
  for (int f = 0; f <= order; ++f)
    for (int h = 0; h <= order; ++h)
      energy += static_cast<__int128>(int32_t{a[f]} * a[h]) * R[f > h ? f - h : h - f];
  energy >>= 24;
  if (energy > INT64_MAX) return INT64_MAX;
  if (energy < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(energy);
}
