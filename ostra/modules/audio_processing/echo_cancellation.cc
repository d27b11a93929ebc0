#include "ostra/modules/audio_processing/echo_cancellation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/utility/ring_buffer.h"
#include "ostra/modules/audio_processing/aec_core.h"
#include "ostra/modules/audio_processing/aec_resampler.h"

namespace ostra {
namespace {

constexpr int kInitCheck = 42;
constexpr int kFarPreBufferSize = 448;
constexpr int kMaxBufSizeStart = 62;  // partitions
constexpr int kSampMsNb = 8;          // samples per ms at 8 kHz

struct AecInstance {
  int sampFreq;
  int splitSampFreq;
  int scSampFreq;
  float sampFactor;
  int rate_factor;
  int16_t skewMode;
  int16_t initFlag;
  int16_t lastError;

  int16_t startup_phase;
  int16_t checkBuffSize;
  int16_t counter;
  int checkBufSizeCtr;
  int16_t firstVal;
  int sum;
  int bufSizeStart;

  int16_t msInSndCardBuf;
  int16_t filtDelay;
  int knownDelay;
  int timeForDelayChange;
  int16_t lastDelayDiff;

  int skewFrCtr;
  int resample;
  float skew;

  AecCore* aec;
  AecResampler* resampler;
  RingBuffer* far_pre_buf;
};

AecInstance* Inst(void* handle) { return static_cast<AecInstance*>(handle); }

int Fail(AecInstance* self, int code) {
  self->lastError = static_cast<int16_t>(code);
  return -1;
}

void ProcessExtended(AecInstance* self, const int16_t* near, const int16_t* nearH, int16_t* out, int16_t* outH,
                     int n) {
  const int frames = n / kAecFrameLen;
  const int blocks10ms = frames / self->rate_factor;

  if (self->startup_phase) {
    // Pass the block through until the sound card's delay is known.
    if (near != out) std::memcpy(out, near, sizeof(int16_t) * n);
    if (self->checkBuffSize) {
      self->checkBufSizeCtr++;
      if (self->counter == 0) {
        self->firstVal = self->msInSndCardBuf;
        self->sum = 0;
      }
      if (std::abs(self->firstVal - self->msInSndCardBuf) <
          std::max(0.2 * self->msInSndCardBuf, static_cast<double>(kSampMsNb))) {
        self->sum += self->msInSndCardBuf;
        self->counter++;
      } else {
        self->counter = 0;
      }
      if (self->counter * blocks10ms > 5) {
        self->bufSizeStart = std::min((self->sum * self->rate_factor * 24) / (self->counter * 256), kMaxBufSizeStart);
        self->checkBuffSize = 0;
      }
      if (self->checkBufSizeCtr * blocks10ms > 50) {
        self->bufSizeStart = std::min((self->msInSndCardBuf * self->rate_factor * 3) / 40, kMaxBufSizeStart);
        self->checkBuffSize = 0;
      }
    }
    if (!self->checkBuffSize) {
      const int overhead = OstraAec_system_delay(self->aec) / kAecPartLen - self->bufSizeStart;
      if (overhead == 0) {
        self->startup_phase = 0;
      } else if (overhead > 0) {
        OstraAec_MoveFarReadPtr(self->aec, overhead);
        self->startup_phase = 0;
      }
    }
    return;
  }

  int current_delay = self->msInSndCardBuf * kSampMsNb * self->rate_factor;
  current_delay -= OstraAec_system_delay(self->aec);
  current_delay += kAecFrameLen * self->rate_factor;
  if (self->skewMode == kAecTrue && self->resample == kAecTrue) current_delay -= 1;
  if (current_delay < kAecPartLen) current_delay += OstraAec_MoveFarReadPtr(self->aec, 1) * kAecPartLen;

  self->filtDelay = static_cast<int16_t>(std::max(0, static_cast<int>(0.8 * self->filtDelay + 0.2 * current_delay)));
  const int diff = self->filtDelay - self->knownDelay;
  if (diff > 224) {
    if (self->lastDelayDiff < 96) {
      self->timeForDelayChange = 0;
    } else {
      self->timeForDelayChange++;
    }
  } else if (diff < 96 && self->knownDelay > 0) {
    if (self->lastDelayDiff > 224) {
      self->timeForDelayChange = 0;
    } else {
      self->timeForDelayChange++;
    }
  } else {
    self->timeForDelayChange = 0;
  }
  self->lastDelayDiff = static_cast<int16_t>(diff);
  if (self->timeForDelayChange > 25) self->knownDelay = std::max(self->filtDelay - 160, 0);

  for (int j = 0; j < frames; ++j) {
    const int at = kAecFrameLen * j;
    OstraAec_ProcessFrame(self->aec, near + at, nearH == nullptr ? nullptr : nearH + at, self->knownDelay, out + at,
                          outH == nullptr ? nullptr : outH + at);
  }
}

}  // namespace

int32_t OstraAec_Create(void** aecInst) {
  if (aecInst == nullptr) return -1;
  *aecInst = nullptr;
  auto* self = static_cast<AecInstance*>(std::calloc(1, sizeof(AecInstance)));
  if (self == nullptr) return -1;
  if (OstraAec_CreateAec(&self->aec) != 0 || OstraAec_CreateResampler(&self->resampler) != 0) {
    OstraAec_Free(self);
    return -1;
  }
  self->far_pre_buf = OstraRingBuffer_Create(kFarPreBufferSize, sizeof(float));
  if (self->far_pre_buf == nullptr) {
    OstraAec_Free(self);
    return -1;
  }
  self->initFlag = 0;
  self->lastError = 0;
  *aecInst = self;
  return 0;
}

int32_t OstraAec_Free(void* aecInst) {
  if (aecInst == nullptr) return -1;
  AecInstance* self = Inst(aecInst);
  OstraRingBuffer_Free(self->far_pre_buf);
  OstraAec_FreeAec(self->aec);
  OstraAec_FreeResampler(self->resampler);
  std::free(self);
  return 0;
}

int32_t OstraAec_Init(void* aecInst, int32_t sampFreq, int32_t scSampFreq) {
  if (aecInst == nullptr) return -1;
  AecInstance* self = Inst(aecInst);
  if (sampFreq != 8000 && sampFreq != 16000 && sampFreq != 32000) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  if (scSampFreq < 1 || scSampFreq > 96000) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  self->sampFreq = sampFreq;
  self->scSampFreq = scSampFreq;
  // Nothing may run on a half-reset instance.
  self->initFlag = 0;
  if (OstraAec_InitAec(self->aec, sampFreq) != 0) return Fail(self, AEC_UNSPECIFIED_ERROR);
  if (OstraAec_InitResampler(self->resampler, scSampFreq) != 0) return Fail(self, AEC_UNSPECIFIED_ERROR);
  if (OstraRingBuffer_Init(self->far_pre_buf) != 0) return Fail(self, AEC_UNSPECIFIED_ERROR);
  // The first partition overlaps 64 zero samples.
  OstraRingBuffer_MoveReadPtr(self->far_pre_buf, -kAecPartLen);
  self->initFlag = kInitCheck;

  self->splitSampFreq = sampFreq == 32000 ? 16000 : sampFreq;
  self->sampFactor = static_cast<float>(scSampFreq) / static_cast<float>(self->splitSampFreq);
  self->rate_factor = self->splitSampFreq / 8000;
  self->skewFrCtr = 0;
  self->resample = kAecFalse;
  self->skew = 0;
  self->startup_phase = 1;
  self->checkBuffSize = 1;
  self->counter = 0;
  self->checkBufSizeCtr = 0;
  self->firstVal = 0;
  self->sum = 0;
  self->bufSizeStart = 0;
  self->msInSndCardBuf = 0;
  self->filtDelay = 0;
  self->knownDelay = 0;
  self->timeForDelayChange = 0;
  self->lastDelayDiff = 0;
  self->lastError = 0;

  AecConfig config;
  config.nlpMode = kAecNlpModerate;
  config.skewMode = kAecFalse;
  config.metricsMode = kAecFalse;
  config.delay_logging = kAecFalse;
  if (OstraAec_set_config(self, config) != 0) return Fail(self, AEC_UNSPECIFIED_ERROR);
  return 0;
}

int32_t OstraAec_BufferFarend(void* aecInst, const int16_t* farend, int16_t nrOfSamples) {
  if (aecInst == nullptr) return -1;
  AecInstance* self = Inst(aecInst);
  if (farend == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return Fail(self, AEC_BAD_PARAMETER_ERROR);

  int16_t resampled[2 * 160 + 2];
  const int16_t* far_ptr = farend;
  int count = nrOfSamples;
  if (self->skewMode == kAecTrue && self->resample == kAecTrue) {
    OstraAec_ResampleLinear(self->resampler, farend, nrOfSamples, self->skew, resampled, &count);
    far_ptr = resampled;
  }
  OstraAec_SetSystemDelay(self->aec, OstraAec_system_delay(self->aec) + count);

  float as_float[2 * 160 + 2];
  for (int i = 0; i < count; ++i) as_float[i] = far_ptr[i];
  OstraRingBuffer_Write(self->far_pre_buf, as_float, static_cast<size_t>(count));
  while (OstraRingBuffer_AvailableRead(self->far_pre_buf) >= static_cast<size_t>(kAecPartLen2)) {
    float partition[kAecPartLen2];
    float* ptr = nullptr;
    OstraRingBuffer_Read(self->far_pre_buf, reinterpret_cast<void**>(&ptr), partition, kAecPartLen2);
    OstraAec_BufferFarendPartition(self->aec, ptr);
    // Consecutive partitions share half their samples.
    OstraRingBuffer_MoveReadPtr(self->far_pre_buf, -kAecPartLen);
  }
  return 0;
}

int32_t OstraAec_Process(void* aecInst, const int16_t* nearend, const int16_t* nearendH, int16_t* out,
                         int16_t* outH, int16_t nrOfSamples, int16_t msInSndCardBuf, int32_t skew) {
  if (aecInst == nullptr) return -1;
  AecInstance* self = Inst(aecInst);
  int32_t retVal = 0;
  if (nearend == nullptr || out == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  if (self->sampFreq == 32000 && (nearendH == nullptr || outH == nullptr)) return Fail(self, AEC_NULL_POINTER_ERROR);

  int delay = msInSndCardBuf;
  if (delay < 0) {
    delay = 0;
    retVal = Fail(self, AEC_BAD_PARAMETER_WARNING);
  } else if (delay > 500) {
    delay = 500;
    retVal = Fail(self, AEC_BAD_PARAMETER_WARNING);
  }
  self->msInSndCardBuf = static_cast<int16_t>(delay + 10);

  if (self->skewMode == kAecTrue) {
    if (self->skewFrCtr < 25) {
      self->skewFrCtr++;
    } else {
      retVal = OstraAec_GetSkew(self->resampler, skew, &self->skew);
      if (retVal == -1) {
        self->skew = 0;
        self->lastError = AEC_BAD_PARAMETER_WARNING;
      }
      self->skew /= (self->sampFactor * nrOfSamples);
      self->resample = std::fabs(self->skew) < 0.001f ? kAecFalse : kAecTrue;
      self->skew = std::clamp(self->skew, -0.5f, 1.0f);
    }
  }

  ProcessExtended(self, nearend, nearendH, out, outH, nrOfSamples);
  return retVal;
}

int OstraAec_set_config(void* handle, AecConfig config) {
  if (handle == nullptr) return -1;
  AecInstance* self = Inst(handle);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (config.skewMode != kAecFalse && config.skewMode != kAecTrue) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  self->skewMode = config.skewMode;
  if (config.nlpMode < kAecNlpConservative || config.nlpMode > kAecNlpAggressive) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  if (config.metricsMode != kAecFalse && config.metricsMode != kAecTrue) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  if (config.delay_logging != kAecFalse && config.delay_logging != kAecTrue) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  OstraAec_SetConfigCore(self->aec, config.nlpMode, config.metricsMode, config.delay_logging);
  return 0;
}

int OstraAec_get_echo_status(void* handle, int* status) {
  if (handle == nullptr) return -1;
  AecInstance* self = Inst(handle);
  if (status == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  *status = OstraAec_echo_state(self->aec);
  return 0;
}

int OstraAec_GetMetrics(void* handle, AecMetrics* metrics) {
  if (handle == nullptr) return -1;
  AecInstance* self = Inst(handle);
  if (metrics == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  AecStats erl, erle, a_nlp;
  OstraAec_GetEchoStats(self->aec, &erl, &erle, &a_nlp);
  auto fill = [](const AecStats& s, AecLevel* l) {
    l->instant = static_cast<int>(s.instant);
    l->average = (s.himean > -100.0f && s.average > -100.0f) ? static_cast<int>(0.7f * s.himean + 0.3f * s.average)
                                                             : -100;
    l->max = static_cast<int>(s.max);
    l->min = s.min < 100.0f ? static_cast<int>(s.min) : -100;
  };
  fill(erl, &metrics->erl);
  fill(erle, &metrics->erle);
  fill(a_nlp, &metrics->aNlp);
  if (metrics->erl.average > -100 && metrics->erle.average > -100) {
    const int rerl = metrics->erl.average + metrics->erle.average;
    metrics->rerl = {rerl, rerl, rerl, rerl};
  } else {
    metrics->rerl = {-100, -100, -100, -100};
  }
  return 0;
}

int OstraAec_GetDelayMetrics(void* handle, int* median, int* std) {
  if (handle == nullptr) return -1;
  AecInstance* self = Inst(handle);
  if (median == nullptr || std == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (OstraAec_GetDelayMetricsCore(self->aec, median, std) == -1) return Fail(self, AEC_UNSUPPORTED_FUNCTION_ERROR);
  return 0;
}

int32_t OstraAec_get_error_code(void* aecInst) {
  if (aecInst == nullptr) return -1;
  return Inst(aecInst)->lastError;
}

AecCore* OstraAec_aec_core(void* handle) {
  if (handle == nullptr) return nullptr;
  return Inst(handle)->aec;
}

}  // namespace ostra
