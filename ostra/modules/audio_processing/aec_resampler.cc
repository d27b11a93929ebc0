/*
 * Stretches or shrinks the far-end signal by linear interpolation and estimates the drift that
 * sets the ratio. Resampling carries old samples and a fractional read position from call to call,
 * so block edges stay continuous. The drift estimate is made once, from a full set of collected
 * readings, and then repeated until the object is initialised again. Initialisation must come
 * before either use, as it sets the sample rate behind the outlier limits.
 */
#include "ostra/modules/audio_processing/aec_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostra {
namespace {

constexpr int kHistory = 80;  // index of the previous call's last sample

// Fits a straight line to the running sum of the accepted readings; its slope is the drift per
// reading. Constant readings of 3 sum to 3, 6, 9 and give slope 3. The first pass takes mean and
// absolute deviation without gross outliers, to set the limits for the second.
int EstimateSkew(const int* rawSkew, int size, int deviceSampleRateHz, float* skewEst) {
  const int absLimitOuter = static_cast<int>(0.04f * deviceSampleRateHz);
  const int absLimitInner = static_cast<int>(0.0025f * deviceSampleRateHz);
  *skewEst = 0;
  int n = 0;
  float rawAvg = 0;
  for (int i = 0; i < size; ++i) {
    if (rawSkew[i] < absLimitOuter && rawSkew[i] > -absLimitOuter) {
      ++n;
      rawAvg += static_cast<float>(rawSkew[i]);
    }
  }
  if (n == 0) return -1;
  rawAvg /= static_cast<float>(n);
  float rawAbsDev = 0;
  for (int i = 0; i < size; ++i) {
    if (rawSkew[i] < absLimitOuter && rawSkew[i] > -absLimitOuter) {
      rawAbsDev += std::fabs(static_cast<float>(rawSkew[i]) - rawAvg);
    }
  }
  rawAbsDev /= static_cast<float>(n);
  const int upperLimit = static_cast<int>(rawAvg + 5 * rawAbsDev + 1);
  const int lowerLimit = static_cast<int>(rawAvg - 5 * rawAbsDev - 1);

  n = 0;
  double cumSum = 0, x = 0, x2 = 0, y = 0, xy = 0;
  for (int i = 0; i < size; ++i) {
    const int v = rawSkew[i];
    // Small readings are accepted whatever the deviation limits say. n advances only for accepted
    // readings, so rejected ones leave no gap in the line.
    if ((v < absLimitInner && v > -absLimitInner) || (v < upperLimit && v > lowerLimit)) {
      ++n;
      cumSum += v;
      x += n;
      x2 += static_cast<double>(n) * n;
      y += cumSum;
      xy += n * cumSum;
    }
  }
  if (n == 0) return -1;
  // A single accepted reading makes the denominator 0, and the drift is then reported as 0.
  const double denom = x2 - x * x / n;
  *skewEst = denom != 0.0 ? static_cast<float>((xy - x * y / n) / denom) : 0.0f;
  return 0;
}

}  // namespace

int OstraAec_CreateResampler(AecResampler** resampler) {
  if (resampler == nullptr) return -1;
  *resampler = static_cast<AecResampler*>(std::calloc(1, sizeof(AecResampler)));
  return *resampler == nullptr ? -1 : 0;
}

int OstraAec_InitResampler(AecResampler* obj, int deviceSampleRateHz) {
  if (obj == nullptr) return -1;
  std::memset(obj->buffer, 0, sizeof(obj->buffer));
  obj->position = 0;
  obj->deviceSampleRateHz = deviceSampleRateHz;
  std::memset(obj->skewData, 0, sizeof(obj->skewData));
  obj->skewDataIndex = 0;
  obj->skewEstimate = 0;
  obj->skewResult = 0;
  return 0;
}

void OstraAec_FreeResampler(AecResampler* resampler) { std::free(resampler); }

int OstraAec_ResampleLinear(AecResampler* obj, const int16_t* in, int size, float skew, int16_t* out,
                            int* size_out) {
  if (obj == nullptr || in == nullptr || out == nullptr || size_out == nullptr) return -1;
  if (size < 0 || size > kAecResamplerBufferSize - kHistory - 1) return -1;
  std::memcpy(&obj->buffer[kHistory + 1], in, sizeof(int16_t) * size);
  const float be = 1.0f + skew;
  int n = 0;
  for (;; ++n) {
    const float tnew = be * static_cast<float>(n) + obj->position;
    const int k = static_cast<int>(tnew);
    // Stopping here keeps k + 1 within the samples just copied in.
    if (k >= size) break;
    const float y = static_cast<float>(obj->buffer[kHistory + k]) +
                    static_cast<float>(obj->buffer[kHistory + k + 1] - obj->buffer[kHistory + k]) *
                        (tnew - static_cast<float>(k));
    out[n] = static_cast<int16_t>(std::clamp(y, -32768.0f, 32767.0f));
  }
  *size_out = n;
  // What remains is how far the next read lies past this block. Size 80, skew 0.01 and position 0
  // give 80 outputs and leave 80.8 - 80 = 0.8; the next call then gives 79.
  obj->position += be * static_cast<float>(n) - static_cast<float>(size);
  std::memmove(obj->buffer, &obj->buffer[size], sizeof(int16_t) * (kAecResamplerBufferSize - size));
  return 0;
}

// While collecting, *skewEst is left untouched. The call after the last stored reading makes the
// estimate and drops its own reading; later calls repeat the saved value and result.
int OstraAec_GetSkew(AecResampler* obj, int rawSkew, float* skewEst) {
  if (obj == nullptr || skewEst == nullptr) return -1;
  if (obj->skewDataIndex < kAecSkewValues) {
    obj->skewData[obj->skewDataIndex++] = rawSkew;
  } else if (obj->skewDataIndex == kAecSkewValues) {
    obj->skewResult = EstimateSkew(obj->skewData, kAecSkewValues, obj->deviceSampleRateHz, &obj->skewEstimate);
    ++obj->skewDataIndex;
  }
  if (obj->skewDataIndex <= kAecSkewValues) return 0;
  *skewEst = obj->skewEstimate;
  return obj->skewResult;
}

}  // namespace ostra
