// The floating-point echo canceller's core: a 12-partition frequency-domain
// adaptive filter on 64-sample partitions of the band at 8 or 16 kHz, a
// coherence-driven suppressor with comfort noise behind it, echo metrics,
// far-to-near delay logging and an echo-quality figure. One instance layer
// (echo_cancellation.h) drives it under the processing module's lock; it is
// not locked itself.
#pragma once

#include <cstdint>

#include "ostra/common_audio/utility/delay_estimator.h"
#include "ostra/common_audio/utility/ring_buffer.h"

namespace ostra {

constexpr int kAecPartLen = 64;
constexpr int kAecPartLen1 = kAecPartLen + 1;
constexpr int kAecPartLen2 = kAecPartLen * 2;
constexpr int kAecNumPartitions = 12;
constexpr int kAecFrameLen = 80;
constexpr int kAecFarHistory = 250;
constexpr int kAecHistogramSize = 75;
constexpr int kAecLookahead = 15;

struct AecPowerLevel {
  float sfrsum;
  int sfrcounter;
  float framelevel;
  float frsum;
  int frcounter;
  float minlevel;
  float averagelevel;
};

struct AecStats {
  float instant;
  float average;
  float min;
  float max;
  float sum;
  float hisum;
  float himean;
  int counter;
  int hicounter;
};

struct AecQuality {
  int partition_counter;
  float last_value;
  float sum;
  float minimum;
  float maximum;
  int count;
  DelayEstimator* estimator_a;  // not owned: the core's
  DelayEstimator* estimator_b;
  DelayEstimator* estimator_c;
};

struct AecCore {
  int knownDelay;
  int delayEstCtr;

  RingBuffer* nearFrBuf;
  RingBuffer* outFrBuf;
  RingBuffer* nearFrBufH;
  RingBuffer* outFrBufH;

  float dBuf[kAecPartLen2];   // previous half, then current half
  float eBuf[kAecPartLen2];
  float dBufH[kAecPartLen2];

  float xPow[kAecPartLen1];
  float dPow[kAecPartLen1];
  float dMinPow[kAecPartLen1];
  float dInitMinPow[kAecPartLen1];
  float* noisePow;  // one of the two above

  // Spectra of all partitions: real parts first, then imaginary parts.
  float xfBuf[2][kAecNumPartitions * kAecPartLen1];
  int xfBufBlockPos;
  float wfBuf[2][kAecNumPartitions * kAecPartLen1];

  float sde[kAecPartLen1][2];
  float sxd[kAecPartLen1][2];
  float xfwBuf[2][kAecNumPartitions * kAecPartLen1];  // newest first
  float sx[kAecPartLen1];
  float sd[kAecPartLen1];
  float se[kAecPartLen1];

  float hNlFbMin;
  float hNlFbLocalMin;
  float hNlXdAvgMin;
  int hNlNewMin;
  int hNlMinCtr;
  float overDrive;
  float overDriveSm;
  int nlp_mode;
  float outBuf[kAecPartLen];
  int delayIdx;
  int16_t stNearState;
  int16_t echoState;
  int16_t divergeState;

  RingBuffer* far_buf;           // plain far spectra, 130 floats each
  RingBuffer* far_buf_windowed;  // windowed far spectra

  int system_delay;  // far-end samples buffered ahead of capture

  int mult;
  int sampFreq;
  uint32_t seed;
  float mu;
  float errThresh;
  int noiseEstCtr;

  AecPowerLevel farlevel;
  AecPowerLevel nearlevel;
  AecPowerLevel linoutlevel;
  AecPowerLevel nlpoutlevel;

  int metricsMode;
  int stateCounter;
  AecStats erl;
  AecStats erle;
  AecStats aNlp;
  AecStats rerl;

  int delay_histogram[kAecHistogramSize];
  int delay_logging_enabled;
  DelayEstimatorFarend* delay_estimator_farend;
  DelayEstimator* delay_estimator[3];  // A on the near input, B on the linear error, C on the output
  AecQuality* quality;
};

int OstraAec_CreateAec(AecCore** aec);
int OstraAec_InitAec(AecCore* aec, int sampFreq);
void OstraAec_FreeAec(AecCore* aec);
void OstraAec_SetConfigCore(AecCore* aec, int nlp_mode, int metrics_mode, int delay_logging);

// 128 far samples (the last 64 of the previous partition and 64 new ones).
void OstraAec_BufferFarendPartition(AecCore* aec, const float* farend);
int OstraAec_MoveFarReadPtr(AecCore* aec, int elements);
void OstraAec_ProcessFrame(AecCore* aec, const int16_t* nearend, const int16_t* nearendH, int knownDelay,
                           int16_t* out, int16_t* outH);

int OstraAec_system_delay(const AecCore* aec);
void OstraAec_SetSystemDelay(AecCore* aec, int delay);
int OstraAec_echo_state(const AecCore* aec);
void OstraAec_GetEchoStats(AecCore* aec, AecStats* erl, AecStats* erle, AecStats* a_nlp);
int OstraAec_GetDelayMetricsCore(AecCore* aec, int* median, int* spread);
AecQuality* OstraAec_GetQualityInst(AecCore* aec);
int OstraAec_GetQualityMetrics(AecQuality* quality, float* mean, float* minimum, float* maximum);

// The 128-point real transform in the layout of Ostra_rdft; the inverse is
// unscaled (a round trip multiplies by 64).
void OstraAec_RdftInit();
void OstraAec_RdftForward128(float* a);
void OstraAec_RdftInverse128(float* a);

}  // namespace ostra
