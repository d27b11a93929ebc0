// The full echo canceller's instance layer: turns 10 ms blocks of one band
// (80 or 160 samples) into the core's 64-sample partitions, waits at start-up
// for the sound-card delay to settle, keeps the far end aligned with the
// reported delay and optionally resamples the far end for clock drift. One
// owner calls it, under the processing module's lock.
#pragma once

#include <cstdint>

namespace ostra {

struct AecCore;

enum {
  AEC_UNSPECIFIED_ERROR = 12000,
  AEC_UNSUPPORTED_FUNCTION_ERROR = 12001,
  AEC_UNINITIALIZED_ERROR = 12002,
  AEC_NULL_POINTER_ERROR = 12003,
  AEC_BAD_PARAMETER_ERROR = 12004,
  AEC_BAD_PARAMETER_WARNING = 12050,
};

enum { kAecNlpConservative = 0, kAecNlpModerate, kAecNlpAggressive };
enum { kAecFalse = 0, kAecTrue };

struct AecConfig {
  int16_t nlpMode;      // 0..2
  int16_t skewMode;     // drift compensation, 0 or 1
  int16_t metricsMode;  // 0 or 1
  int delay_logging;    // 0 or 1
};

struct AecLevel {
  int instant;
  int average;
  int max;
  int min;
};

struct AecMetrics {
  AecLevel rerl;
  AecLevel erl;
  AecLevel erle;
  AecLevel aNlp;
};

int32_t OstraAec_Create(void** aecInst);
int32_t OstraAec_Free(void* aecInst);
int32_t OstraAec_Init(void* aecInst, int32_t sampFreq, int32_t scSampFreq);
int32_t OstraAec_BufferFarend(void* aecInst, const int16_t* farend, int16_t nrOfSamples);
int32_t OstraAec_Process(void* aecInst, const int16_t* nearend, const int16_t* nearendH, int16_t* out,
                         int16_t* outH, int16_t nrOfSamples, int16_t msInSndCardBuf, int32_t skew);
int OstraAec_set_config(void* handle, AecConfig config);
int OstraAec_get_echo_status(void* handle, int* status);
int OstraAec_GetMetrics(void* handle, AecMetrics* metrics);
int OstraAec_GetDelayMetrics(void* handle, int* median, int* std);
int32_t OstraAec_get_error_code(void* aecInst);
AecCore* OstraAec_aec_core(void* handle);

}  // namespace ostra
