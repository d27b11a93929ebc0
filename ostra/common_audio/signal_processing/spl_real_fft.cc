// The transform object: one FFT plan per order.
#include <cstdlib>

#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

// Wraps the fixed-point FFT behind an object that holds the plan for a single order. Creation asks
// for the plan's size, allocates it with room for alignment and initialises it in place. The
// transforms then pass that plan to the portable, SSE2 or AVX2 routine and reduce its status to
// the caller's convention. The object owns the raw allocation, and spec only points into it.
struct RealFFT {
  void* buffer;               // the raw allocation
  OstraSpl_OmxFFTSpec* spec;  // buffer rounded up to 4 bytes
  int order;
};

struct RealFFT* OstraSpl_CreateRealFFT(int order) {
  if (order < 4 || order > 12) return nullptr;
  auto* self = static_cast<RealFFT*>(std::malloc(sizeof(RealFFT)));
  if (self == nullptr) return nullptr;
  int32_t size = 0;
  OstraSpl_OmxFFTGetBufSize(order, &size);
  // Rounding up to a multiple of 4 skips at most 3 bytes, so the 3 extra keep the whole plan
  // inside the allocation.
  self->buffer = std::malloc(static_cast<size_t>(size) + 3);
  if (self->buffer == nullptr) {
    std::free(self);
    return nullptr;
  }
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(self->buffer) + 3) & ~uintptr_t{3};
  self->spec = reinterpret_cast<OstraSpl_OmxFFTSpec*>(aligned);
  self->order = order;
  OstraSpl_OmxFFTInit(self->spec, order);
  return self;
}

void OstraSpl_FreeRealFFT(struct RealFFT* self) {
  if (self == nullptr) return;
  // The raw pointer is freed, not spec, which may lie up to 3 bytes past it.
  std::free(self->buffer);
  std::free(self);
}

// Any nonzero status becomes -1, whereas the inverse passes non-negative results through to the
// caller.
int OstraSpl_RealForwardFFTC(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  return OstraSpl_OmxFFTForward(data_in, data_out, self->spec, self->order) == 0 ? 0 : -1;
}

int OstraSpl_RealInverseFFTC(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  const int result = OstraSpl_OmxFFTInverse(data_in, data_out, self->spec, 0);
  return result < 0 ? -1 : result;
}

int OstraSpl_RealForwardFFTSSE2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  return OstraSpl_OmxFFTForwardSSE2(data_in, data_out, self->spec, self->order) == 0 ? 0 : -1;
}

int OstraSpl_RealInverseFFTSSE2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  const int result = OstraSpl_OmxFFTInverseSSE2(data_in, data_out, self->spec, 0);
  return result < 0 ? -1 : result;
}

int OstraSpl_RealForwardFFTAVX2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  return OstraSpl_OmxFFTForwardAVX2(data_in, data_out, self->spec, self->order) == 0 ? 0 : -1;
}

int OstraSpl_RealInverseFFTAVX2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out) {
  const int result = OstraSpl_OmxFFTInverseAVX2(data_in, data_out, self->spec, 0);
  return result < 0 ? -1 : result;
}
