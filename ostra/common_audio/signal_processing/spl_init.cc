// The routine slots. They start out holding the portable routines, so a call
// that comes before OstraSpl_Init still reaches a working routine; Init stores
// the same choice once, under a once-only guard. The transforms take the
// vector kernels the processor has (same results as the portable ones).
#include <pthread.h>

#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

OstraSpl_CrossCorrelationFn OstraSpl_CrossCorrelation = OstraSpl_CrossCorrelationC;
OstraSpl_DownsampleFastFn OstraSpl_DownsampleFast = OstraSpl_DownsampleFastC;
OstraSpl_MaxAbsValueW16Fn OstraSpl_MaxAbsValueW16 = OstraSpl_MaxAbsValueW16C;
OstraSpl_MaxAbsValueW32Fn OstraSpl_MaxAbsValueW32 = OstraSpl_MaxAbsValueW32C;
OstraSpl_MaxValueW16Fn OstraSpl_MaxValueW16 = OstraSpl_MaxValueW16C;
OstraSpl_MaxValueW32Fn OstraSpl_MaxValueW32 = OstraSpl_MaxValueW32C;
OstraSpl_MinValueW16Fn OstraSpl_MinValueW16 = OstraSpl_MinValueW16C;
OstraSpl_MinValueW32Fn OstraSpl_MinValueW32 = OstraSpl_MinValueW32C;
OstraSpl_RealForwardFFTFn OstraSpl_RealForwardFFT = OstraSpl_RealForwardFFTC;
OstraSpl_RealInverseFFTFn OstraSpl_RealInverseFFT = OstraSpl_RealInverseFFTC;
OstraSpl_ScaleAndAddVectorsWithRoundFn OstraSpl_ScaleAndAddVectorsWithRound =
    OstraSpl_ScaleAndAddVectorsWithRoundC;

void OstraSpl_InitFunctionPointers() {
  OstraSpl_CrossCorrelation = OstraSpl_CrossCorrelationC;
  OstraSpl_DownsampleFast = OstraSpl_DownsampleFastC;
  OstraSpl_MaxAbsValueW16 = OstraSpl_MaxAbsValueW16C;
  OstraSpl_MaxAbsValueW32 = OstraSpl_MaxAbsValueW32C;
  OstraSpl_MaxValueW16 = OstraSpl_MaxValueW16C;
  OstraSpl_MaxValueW32 = OstraSpl_MaxValueW32C;
  OstraSpl_MinValueW16 = OstraSpl_MinValueW16C;
  OstraSpl_MinValueW32 = OstraSpl_MinValueW32C;
  OstraSpl_RealForwardFFT = OstraSpl_RealForwardFFTC;
  OstraSpl_RealInverseFFT = OstraSpl_RealInverseFFTC;
#if defined(__x86_64__) || defined(__i386__)
  if (OstraSpl_CpuHasAVX2()) {
    OstraSpl_RealForwardFFT = OstraSpl_RealForwardFFTAVX2;
    OstraSpl_RealInverseFFT = OstraSpl_RealInverseFFTAVX2;
  } else {
    OstraSpl_RealForwardFFT = OstraSpl_RealForwardFFTSSE2;
    OstraSpl_RealInverseFFT = OstraSpl_RealInverseFFTSSE2;
  }
#endif
  OstraSpl_ScaleAndAddVectorsWithRound = OstraSpl_ScaleAndAddVectorsWithRoundC;
}

void OstraSpl_Init() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, OstraSpl_InitFunctionPointers);
}
