// Linear resampling of the far end for clock drift between the sound card's
// render and capture sides, and the one-off estimate of that drift from the
// raw per-block drift the caller reports. Owned by one echo canceller
// instance; not locked.
#pragma once

#include <cstdint>

namespace ostra {

constexpr int kAecResamplerBufferSize = 320;
constexpr int kAecSkewValues = 400;

struct AecResampler {
  int16_t buffer[kAecResamplerBufferSize];
  float position;
  int deviceSampleRateHz;
  int skewData[kAecSkewValues];
  int skewDataIndex;
  float skewEstimate;
  int skewResult;  // what the estimate returned when it was made
};

int OstraAec_CreateResampler(AecResampler** resampler);
int OstraAec_InitResampler(AecResampler* resampler, int deviceSampleRateHz);
void OstraAec_FreeResampler(AecResampler* resampler);

// in holds size samples (at most 160); out needs room for 2 * size + 2.
int OstraAec_ResampleLinear(AecResampler* resampler, const int16_t* in, int size, float skew, int16_t* out,
                            int* size_out);
// 0 while collecting and after a good estimate, -1 when no value was usable.
int OstraAec_GetSkew(AecResampler* resampler, int rawSkew, float* skewEst);

}  // namespace ostra
