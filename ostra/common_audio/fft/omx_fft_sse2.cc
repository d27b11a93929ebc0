// The fixed-point FFT on SSE2, which every x86-64 processor has.
#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/fft/omx_fft_plan.h"

#if defined(__SSE2__)
#include "ostra/common_audio/fft/omx_fft_vector.h"
#include "ostra/common_audio/fft/omx_fft_x86.h"

namespace {
// Both vector slots name Sse2, so a stage shape that Sse2 cannot take drops to ScalarStage. The
// closing true says these stages read Transform::vector; with that pointer null, VectorStage runs
// every stage in portable form.
constexpr ostra_fft::Kernels kKernels{ostra_fft::VectorStage<ostra_fft::Sse2, ostra_fft::Sse2>,
                                      ostra_fft::VectorMaxMagnitude<ostra_fft::Sse2>, true};
}  // namespace
#else
namespace {
// Without SSE2 the entry points below keep working on the portable stages, which need no vector
// twiddles.
constexpr ostra_fft::Kernels kKernels{ostra_fft::ScalarStage, ostra_fft::ScalarMaxMagnitude, false};
}  // namespace
#endif

int OstraSpl_OmxFFTForwardSSE2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Forward(src, dst, spec, scaleFactor, kKernels);
}

int OstraSpl_OmxFFTInverseSSE2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Inverse(src, dst, spec, scaleFactor, kKernels);
}

bool OstraSpl_CpuHasAVX2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");  // also checks that the system saves the wide registers
#else
  // Other processors have no AVX2, so callers stay off that pair.
  return false;
#endif
}
