// The fixed-point FFT on AVX2 (this file alone is compiled for it; callers
// check the processor first): eight butterflies per step where a stage has
// them, four (SSSE3 form) where it has only four.
#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/fft/omx_fft_plan.h"

#if defined(__AVX2__)
#include "ostra/common_audio/fft/omx_fft_vector.h"
#include "ostra/common_audio/fft/omx_fft_x86.h"

namespace {
constexpr ostra_fft::Kernels kKernels{ostra_fft::VectorStage<ostra_fft::Avx2, ostra_fft::Ssse3>,
                                      ostra_fft::VectorMaxMagnitude<ostra_fft::Avx2>, true};
}  // namespace
#else
namespace {
constexpr ostra_fft::Kernels kKernels{ostra_fft::ScalarStage, ostra_fft::ScalarMaxMagnitude, false};
}  // namespace
#endif

int OstraSpl_OmxFFTForwardAVX2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Forward(src, dst, spec, scaleFactor, kKernels);
}

int OstraSpl_OmxFFTInverseAVX2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Inverse(src, dst, spec, scaleFactor, kKernels);
}
