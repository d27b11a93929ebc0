/*
 * Feeds an echo control core with far-end and near-end frames that belong together in time.
 * OstraAecm_BufferFarend queues the render signal in a ring buffer, and OstraAecm_Process takes
 * out one frame for each near-end frame. At start-up Process passes the near end through until it
 * has chosen a queue level from the reported delay and the queue has reached it. Afterwards both
 * functions shift the read position to keep the queue in step with that delay. An instance needs
 * Create and then Init before it can be used.
 */
#include "ostra/modules/audio_processing/echo_control_mobile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/utility/ring_buffer.h"
#include "ostra/modules/audio_processing/aecm_core.h"

namespace {

// Init writes this to initFlag. calloc leaves the flag 0, so an instance that was only created is
// refused.
constexpr int kInitCheck = 42;
// Queue capacity in samples: 500 ms at 8 kHz, 250 ms at 16 kHz.
constexpr int kBufSizeSamp = 4000;

struct AecMobile {
  int sampFreq;
  // Queue level at which start-up may end, counted in frames of FRAME_LEN and at most 50.
  int16_t bufSizeStart;
  int knownDelay;
  // The far-end frame last read at each frame position of a call, used again when the queue runs
  // dry.
  int16_t farendOld[2][FRAME_LEN];
  int16_t initFlag;
  int16_t counter;
  int sum;
  int16_t firstVal;
  int16_t checkBufSizeCtr;
  // The reported delay after clamping to 0..500 and adding 10, so 10..510 once Process has run.
  int16_t msInSndCardBuf;
  int16_t ECstartup;
  // 1 while delay readings are still being compared. It drops to 0 when bufSizeStart is chosen,
  // which can be well before ECstartup ends.
  int16_t checkBuffSize;
  int16_t echoMode;
  int lastError;
  RingBuffer* farendBuf;
  AecmCore* aecmCore;
};

// Acts when the queue is far shorter than the reported delay. Moving the read pointer back makes
// old samples readable again and so lengthens the queue, aiming at half the delay: with 1600
// samples expected and 320 queued, 1600 / 2 - 320 = 480 go back. The step is held between
// FRAME_LEN and 800.
void DelayComp(AecMobile* aecm) {
  const int nSampFar = static_cast<int>(OstraRingBuffer_AvailableRead(aecm->farendBuf));
  const int nSampSndCard = aecm->msInSndCardBuf * 8 * aecm->aecmCore->mult;
  if (nSampSndCard - nSampFar > FAR_BUF_LEN - FRAME_LEN * aecm->aecmCore->mult) {
    const int n = std::min(std::max(nSampSndCard / 2 - nSampFar, FRAME_LEN), 800);
    OstraRingBuffer_MoveReadPtr(aecm->farendBuf, -n);
  }
}

}  // namespace

// Each failure frees what was built before it, and the caller's pointer is written only on full
// success.
int32_t OstraAecm_Create(void** aecmInst) {
  if (aecmInst == nullptr) return -1;
  auto* aecm = static_cast<AecMobile*>(std::calloc(1, sizeof(AecMobile)));
  if (aecm == nullptr) return -1;
  if (OstraAecm_CreateCore(&aecm->aecmCore) == -1) {
    std::free(aecm);
    return -1;
  }
  aecm->farendBuf = OstraRingBuffer_Create(kBufSizeSamp, sizeof(int16_t));
  if (aecm->farendBuf == nullptr) {
    OstraAecm_FreeCore(aecm->aecmCore);
    std::free(aecm);
    return -1;
  }
  OstraSpl_Init();
  *aecmInst = aecm;
  return 0;
}

int32_t OstraAecm_Free(void* aecmInst) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  OstraAecm_FreeCore(aecm->aecmCore);
  OstraRingBuffer_Free(aecm->farendBuf);
  std::free(aecm);
  return 0;
}

int32_t OstraAecm_Init(void* aecmInst, int32_t sampFreq) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (sampFreq != 8000 && sampFreq != 16000) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  aecm->sampFreq = sampFreq;
  if (OstraAecm_InitCore(aecm->aecmCore, sampFreq) == -1 || OstraRingBuffer_Init(aecm->farendBuf) != 0) {
    aecm->lastError = AECM_UNSPECIFIED_ERROR;
    return -1;
  }
  // Must come before OstraAecm_set_config below, which refuses an instance without this flag.
  aecm->initFlag = kInitCheck;
  aecm->ECstartup = 1;
  aecm->checkBuffSize = 1;
  aecm->counter = 0;
  aecm->sum = 0;
  aecm->firstVal = 0;
  aecm->checkBufSizeCtr = 0;
  aecm->msInSndCardBuf = 0;
  aecm->bufSizeStart = 0;
  aecm->knownDelay = 0;
  std::memset(aecm->farendOld[0], 0, sizeof(aecm->farendOld[0]));
  if (OstraAecm_set_config(aecm, AecmConfig{1, 3}) == -1) {
    aecm->lastError = AECM_UNSPECIFIED_ERROR;
    return -1;
  }
  return 0;
}

int32_t OstraAecm_BufferFarend(void* aecmInst, const int16_t* farend, int16_t nrOfSamples) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (farend == nullptr) {
    aecm->lastError = AECM_NULL_POINTER_ERROR;
    return -1;
  }
  if (aecm->initFlag != kInitCheck) {
    aecm->lastError = AECM_UNINITIALIZED_ERROR;
    return -1;
  }
  if (nrOfSamples != 80 && nrOfSamples != 160) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  // Left out during start-up, when Process sets the queue level itself. It runs before the write,
  // so the new block does not count towards the level being judged.
  if (!aecm->ECstartup) DelayComp(aecm);
  OstraRingBuffer_Write(aecm->farendBuf, farend, nrOfSamples);
  return 0;
}

int32_t OstraAecm_Process(void* aecmInst, const int16_t* nearendNoisy, const int16_t* nearendClean, int16_t* out,
                          int16_t nrOfSamples, int16_t msInSndCardBuf) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (nearendNoisy == nullptr || out == nullptr) {
    aecm->lastError = AECM_NULL_POINTER_ERROR;
    return -1;
  }
  if (aecm->initFlag != kInitCheck) {
    aecm->lastError = AECM_UNINITIALIZED_ERROR;
    return -1;
  }
  if (nrOfSamples != 80 && nrOfSamples != 160) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  // A delay outside 0..500 is clamped and the block still processed. The -1 then comes with
  // AECM_BAD_PARAMETER_WARNING, so the caller needs the error code to tell this from a refused
  // block.
  int32_t retVal = 0;
  if (msInSndCardBuf < 0) {
    msInSndCardBuf = 0;
    aecm->lastError = AECM_BAD_PARAMETER_WARNING;
    retVal = -1;
  } else if (msInSndCardBuf > 500) {
    msInSndCardBuf = 500;
    aecm->lastError = AECM_BAD_PARAMETER_WARNING;
    retVal = -1;
  }
  msInSndCardBuf = static_cast<int16_t>(msInSndCardBuf + 10);
  aecm->msInSndCardBuf = msInSndCardBuf;
  const int nFrames = nrOfSamples / FRAME_LEN;
  const int nBlocks10ms = nFrames / aecm->aecmCore->mult;

  if (aecm->ECstartup) {
    const int16_t* pass = nearendClean ? nearendClean : nearendNoisy;
    // The copy is skipped when the block is already in place, because memcpy must not be given
    // overlapping buffers.
    if (out != pass) std::memcpy(out, pass, sizeof(int16_t) * nrOfSamples);
    if (aecm->checkBuffSize) {
      aecm->checkBufSizeCtr++;
      if (aecm->counter == 0) {
        aecm->firstVal = aecm->msInSndCardBuf;
        aecm->sum = 0;
      }
      // A reading is steady if it lies within 20 percent of its own value, or 8 ms if that is
      // more, of the first one. At 60 the margin is 12, so a first value of 50 still counts. A
      // stray reading zeroes the counter, and the next call starts a new series from its own
      // value.
      const double tolerance = std::max(0.2 * aecm->msInSndCardBuf, 8.0);
      if (std::abs(aecm->firstVal - aecm->msInSndCardBuf) < tolerance) {
        aecm->sum += aecm->msInSndCardBuf;
        aecm->counter++;
      } else {
        aecm->counter = 0;
      }
      // More than five steady 10 ms blocks settle the level from their average. Six readings of 60
      // with mult 2 give 3 * 360 * 2 / (6 * 40) = 9 frames.
      if (aecm->counter * nBlocks10ms > 5) {
        aecm->bufSizeStart = static_cast<int16_t>(
            std::min(3 * aecm->sum * aecm->aecmCore->mult / (aecm->counter * 40), 50));
        aecm->checkBuffSize = 0;
      }
      // Time limit for a delay that does not steady: after more than 50 blocks of 10 ms, the
      // latest reading alone decides.
      if (aecm->checkBufSizeCtr * nBlocks10ms > 50) {
        aecm->bufSizeStart = static_cast<int16_t>(std::min(3 * aecm->msInSndCardBuf * aecm->aecmCore->mult / 40, 50));
        aecm->checkBuffSize = 0;
      }
    }
    // Can run in the very call that chose the level. Too few frames keep start-up going until the
    // render side has queued more; a surplus is skipped, so with 12 frames queued and 9 wanted the
    // oldest 3 go. This call's block has already been passed through either way.
    if (!aecm->checkBuffSize) {
      const int readable = static_cast<int>(OstraRingBuffer_AvailableRead(aecm->farendBuf));
      const int n = readable / FRAME_LEN;
      if (n == aecm->bufSizeStart) {
        aecm->ECstartup = 0;
      } else if (n > aecm->bufSizeStart) {
        OstraRingBuffer_MoveReadPtr(aecm->farendBuf, readable - aecm->bufSizeStart * FRAME_LEN);
        aecm->ECstartup = 0;
      }
    }
    return retVal;
  }

  for (int i = 0; i < nFrames; ++i) {
    int16_t farend[FRAME_LEN];
    const int16_t* farend_ptr = nullptr;
    const int readable = static_cast<int>(OstraRingBuffer_AvailableRead(aecm->farendBuf));
    // On an underrun the frame last read at this position is repeated, so the core still gets a
    // far-end frame.
    if (readable < FRAME_LEN) {
      farend_ptr = aecm->farendOld[i];
    } else {
      int16_t* p = nullptr;
      OstraRingBuffer_Read(aecm->farendBuf, reinterpret_cast<void**>(&p), farend, FRAME_LEN);
      farend_ptr = p;
      std::memcpy(aecm->farendOld[i], farend_ptr, sizeof(int16_t) * FRAME_LEN);
    }
    // Checked at most once per call, after that call's first frame at 8 kHz or second at 16 kHz.
    // When the queue is nearly as long as the reported delay or longer, one frame is skipped to
    // shorten it: 960 samples expected and 940 still queued give d = 20.
    if ((i == 0 && aecm->sampFreq == 8000) || (i == 1 && aecm->sampFreq == 16000)) {
      const int16_t d = static_cast<int16_t>(aecm->msInSndCardBuf * aecm->aecmCore->mult * 8 -
                                             static_cast<int>(OstraRingBuffer_AvailableRead(aecm->farendBuf)));
      if (d < FRAME_LEN) OstraRingBuffer_MoveReadPtr(aecm->farendBuf, FRAME_LEN);
    }
    if (OstraAecm_ProcessFrame(aecm->aecmCore, farend_ptr, nearendNoisy + i * FRAME_LEN,
                               nearendClean ? nearendClean + i * FRAME_LEN : nullptr, out + i * FRAME_LEN) == -1) {
      return -1;
    }
  }
  return retVal;
}

int32_t OstraAecm_set_config(void* aecmInst, AecmConfig config) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (aecm->initFlag != kInitCheck) {
    aecm->lastError = AECM_UNINITIALIZED_ERROR;
    return -1;
  }
  if (config.cngMode != 0 && config.cngMode != 1) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  if (config.echoMode < 0 || config.echoMode > 4) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  // Both fields are checked before either is written, so a refused config changes nothing.
  aecm->aecmCore->cngMode = config.cngMode;
  aecm->echoMode = config.echoMode;
  OstraAecm_SetModeGains(aecm->aecmCore, config.echoMode);
  return 0;
}

int32_t OstraAecm_InitEchoPath(void* aecmInst, const void* echo_path, size_t size_bytes) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (echo_path == nullptr) {
    aecm->lastError = AECM_NULL_POINTER_ERROR;
    return -1;
  }
  // The size must match exactly, since the copy below takes PART_LEN1 values whatever size was
  // passed.
  if (size_bytes != OstraAecm_echo_path_size_bytes()) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  if (aecm->initFlag != kInitCheck) {
    aecm->lastError = AECM_UNINITIALIZED_ERROR;
    return -1;
  }
  int16_t path[PART_LEN1];
  std::memcpy(path, echo_path, sizeof(path));
  OstraAecm_InitEchoPathCore(aecm->aecmCore, path);
  return 0;
}

int32_t OstraAecm_GetEchoPath(void* aecmInst, void* echo_path, size_t size_bytes) {
  auto* aecm = static_cast<AecMobile*>(aecmInst);
  if (aecm == nullptr) return -1;
  if (echo_path == nullptr) {
    aecm->lastError = AECM_NULL_POINTER_ERROR;
    return -1;
  }
  if (size_bytes != OstraAecm_echo_path_size_bytes()) {
    aecm->lastError = AECM_BAD_PARAMETER_ERROR;
    return -1;
  }
  if (aecm->initFlag != kInitCheck) {
    aecm->lastError = AECM_UNINITIALIZED_ERROR;
    return -1;
  }
  // The result has the size OstraAecm_InitEchoPath asks for, so a saved path can be handed back to
  // it.
  std::memcpy(echo_path, aecm->aecmCore->channelStored, size_bytes);
  return 0;
}

size_t OstraAecm_echo_path_size_bytes() { return sizeof(int16_t) * PART_LEN1; }

// A successful call does not clear lastError, so the code is meaningful only right after a
// failure.
int32_t OstraAecm_get_error_code(void* aecmInst) {
  if (aecmInst == nullptr) return -1;
  return static_cast<AecMobile*>(aecmInst)->lastError;
}
