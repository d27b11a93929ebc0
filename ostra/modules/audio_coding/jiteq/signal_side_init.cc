// Initialization of the signal side and its post-decode VAD.
#include <cstring>

#include "ostra/codecs/cng/cng.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {

// Wipes the whole instance and rebuilds it for fs, so a new field that must survive needs both a
// save and a restore. An unsupported rate returns before anything changes.
int DspInit(DSPInst* dsp, uint16_t fs) {
  if (fs != 8000 && fs != 16000 && fs != 32000) return -kCodecDbUnsupportedFs;
  // Kept over initialization: call length, statistics, noise mode, CNG and VAD.
  const int16_t ms = dsp->millisecondsPerCall;
  const DSPStats stats = dsp->statInst;
  const int16_t bgnMode = dsp->BGNInst.bgnMode;
  void* cng = dsp->CNG_Codec_inst;
  const PostDecodeVAD vad = dsp->VADInst;
  SharedBlock* shared = dsp->shared;
  void* main = dsp->main_inst;
  MasterSlaveInfo* msInfo = dsp->msInfo;
  std::memset(dsp, 0, sizeof(*dsp));
  dsp->millisecondsPerCall = ms;
  dsp->statInst = stats;
  dsp->BGNInst.bgnMode = bgnMode;
  dsp->CNG_Codec_inst = cng;
  dsp->VADInst = vad;
  dsp->shared = shared;
  dsp->main_inst = main;
  dsp->msInfo = msInfo;

  const int r = fs / 8000;
  dsp->fs = fs;
  dsp->timestampsPerCall = static_cast<int16_t>(ms * 8 * r);
  dsp->overlap = static_cast<int16_t>(5 * r);
  // At 16000 Hz r is 2: the end is 1130, the overlap 10 and curPosition 1120, so just the overlap
  // lies between the two positions.
  dsp->endPosition = static_cast<int16_t>(565 * r);
  dsp->curPosition = static_cast<int16_t>(dsp->endPosition - dsp->overlap);
  dsp->sbLength = dsp->endPosition;
  dsp->w16_seedInc = 1;
  dsp->uw16_seed = 777;
  dsp->w16_muteFactor = 16384;
  dsp->w16_frameLen = static_cast<int16_t>(3 * dsp->timestampsPerCall);
  dsp->historyLength = static_cast<int16_t>(256 * r);
  dsp->ExpandInst.w16_expandMuteFactor = 16384;
  // BgnInit runs after bgnMode is restored, and DspVadInit after fs is set, since it reads the
  // rate.
  BgnInit(&dsp->BGNInst);
  if (dsp->CNG_Codec_inst) OstraCng_InitDec(static_cast<CngDecInst*>(dsp->CNG_Codec_inst));
  DspVadInit(dsp);
  return 0;
}

void DspClearSpeechBuffer(DSPInst* dsp) {
  std::memset(dsp->speechBuffer, 0, sizeof(dsp->speechBuffer));
  // The fallback to 1 keeps endPosition positive when fs is not set yet.
  const int r = dsp->fs / 8000;
  dsp->endPosition = static_cast<int16_t>(565 * (r > 0 ? r : 1));
  dsp->curPosition = static_cast<int16_t>(dsp->endPosition - dsp->overlap);
}

// A VAD whose setup calls fail loses its state pointer, so later initializations skip it until a
// new one is assigned. Above 16000 Hz it is set up but stays disabled.
int DspVadInit(DSPInst* dsp) {
  PostDecodeVAD* v = &dsp->VADInst;
  v->VADEnabled = 0;
  if (v->VADState && v->initFunction && v->setmodeFunction && v->VADFunction) {
    if (v->initFunction(v->VADState) < 0 || v->setmodeFunction(v->VADState, v->VADMode) < 0) {
      v->VADState = nullptr;
    } else if (dsp->fs <= 16000) {
      v->VADEnabled = 1;
    }
  }
  v->SIDintervalCounter = 0;
  v->VADDecision = 1;
  return 0;
}

}  // namespace jiteq
