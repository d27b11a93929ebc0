// One output call of the signal side: status to the packet side, decoding,
// the instructed operation, the speech buffer and exactly one block out.
#include <algorithm>
#include <cstring>

#include "ostra/codecs/cng/cng.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

bool Decodes(uint16_t instr) {
  return instr == kInstrNormal || instr == kInstrMerge || instr == kInstrAccelerate ||
         instr == kInstrPreemptiveExpand || instr == kInstrNormalOneDesc;
}

void AlignSlave(DSPInst* dsp) {
  const MasterSlaveInfo* ms = dsp->msInfo;
  uint32_t masterTime = ms->endTimestamp - static_cast<uint32_t>(ms->samplesLeftWithOverlap);
  uint32_t ownTime = dsp->endTimestamp - static_cast<uint32_t>(dsp->endPosition - dsp->curPosition);
  if (masterTime < 0x40000000u && ownTime > 0xC0000000u) {
    masterTime += 0u - ownTime;
    ownTime = 0;
  } else if (ownTime < 0x40000000u && masterTime > 0xC0000000u) {
    ownTime += 0u - masterTime;
    masterTime = 0;
  }
  int32_t pos = dsp->curPosition + static_cast<int32_t>(masterTime - ownTime);
  pos = std::clamp<int32_t>(pos, 0, dsp->endPosition - dsp->overlap);
  dsp->curPosition = static_cast<int16_t>(pos);
}

}  // namespace

int RecOutInternal(MainInst* inst, int16_t* out, int16_t* outLen, int16_t bgnOnly) {
  DSPInst* dsp = &inst->DSPinst;
  SharedBlock* sh = &inst->shared;
  MasterSlaveInfo* ms = dsp->msInfo;
  const bool master = ms && ms->msMode == kMasterSlaveMaster;
  const bool slave = ms && ms->msMode == kMasterSlaveSlave;
  int retval = 0;

  int16_t md = 0;
  if (dsp->codec_ptr_inst.funcGetMDinfo && dsp->codec_ptr_inst.funcGetMDinfo(dsp->codec_ptr_inst.codec_state) > 0)
    md = 1;
  if (slave && dsp->codec_ptr_inst.funcDecode) AlignSlave(dsp);

  sh->playedOutTS = dsp->endTimestamp;
  sh->samplesLeft = static_cast<uint16_t>(std::max(0, dsp->endPosition - dsp->curPosition - dsp->overlap));
  sh->MD = static_cast<uint16_t>(md);
  uint16_t modeWord = dsp->w16_mode;
  if (!dsp->codec_ptr_inst.funcDecode) modeWord |= kModeAwaitingCodecPtr;
  if (slave && (ms->extraInfo == 3 || ms->extraInfo == 4)) modeWord |= kModeMasterDtmfSignal;
  if (master || slave) modeWord |= kModeUsingStereo;
  sh->lastMode = modeWord;
  sh->frameLen = static_cast<uint16_t>(dsp->w16_frameLen);
  if (master) {
    std::memset(ms, 0, sizeof(*ms));
    ms->msMode = kMasterSlaveMaster;
    ms->endTimestamp = dsp->endTimestamp;
    ms->samplesLeftWithOverlap = dsp->endPosition - dsp->curPosition;
  }

  int r = SignalMCU(inst);
  if (r < 0) {
    dsp->w16_mode = kModeError;
    std::fill(out, out + dsp->timestampsPerCall, 0);
    *outLen = dsp->timestampsPerCall;
    return r;
  }
  // A slave plays what its master decided, on its own packets, so that the
  // two channels stretch and conceal together.
  uint16_t instr = (slave ? ms->instruction : sh->instr) & 0xF000;
  if (master) ms->instruction = sh->instr;

  bool playTone = false;
  const int16_t toneEvent = sh->toneEvent, toneVolume = sh->toneVolume;
  if ((sh->instr & kInstrDtmfFollows) && toneEvent >= 0) {
    playTone = true;
    if (master) ms->extraInfo = 3;
  }
  const uint16_t codecOp = sh->instr & 0x0F00;
  if (codecOp == kInstrNewCodec && sh->hasNewCodec) {
    const CodecFuncs rec = sh->newCodec;
    if (rec.codec_fs != 0 && DspInit(dsp, rec.codec_fs) < 0) instr = kInstrFadeToBGN;
    dsp->codec_ptr_inst = rec;
    dsp->endTimestamp = rec.timeStamp;
    dsp->videoSyncTimestamp = rec.timeStamp;
    if (rec.funcDecodeInit) rec.funcDecodeInit(rec.codec_state);
    dsp->CNG_Codec_inst = sh->cngState;
    if (dsp->CNG_Codec_inst) OstraCng_InitDec(static_cast<CngDecInst*>(dsp->CNG_Codec_inst));
  } else if (codecOp == kInstrResetDecoder) {
    if (dsp->codec_ptr_inst.funcDecodeInit) dsp->codec_ptr_inst.funcDecodeInit(dsp->codec_ptr_inst.codec_state);
    if (dsp->CNG_Codec_inst) OstraCng_InitDec(static_cast<CngDecInst*>(dsp->CNG_Codec_inst));
  }
  const CodecFuncs& codec = dsp->codec_ptr_inst;
  const int rr = dsp->fs / 8000;
  const int tpc = dsp->timestampsPerCall;
  const int ov = dsp->overlap;
  int16_t* sb = dsp->speechBuffer;
  const int end = dsp->endPosition;

  int16_t decoded[kAlgorithmBufferSamples];
  int len = 0;
  int16_t speechType = 1;
  if (Decodes(instr)) {
    if (instr == kInstrMerge && codec.funcDecodePLC) {
      int16_t plc[kMaxDecodedSamples];
      codec.funcDecodePLC(codec.codec_state, plc, 1);
    }
    int wpos = 0;
    while (sh->words[wpos] != 0 && len < 240 * rr) {
      const uint16_t lenWord = static_cast<uint16_t>(sh->words[wpos]);
      const int16_t bytes = static_cast<int16_t>(lenWord & 0x7FFF);
      const bool redundant = (lenWord & 0x8000) != 0;
      const uint8_t* payload = reinterpret_cast<const uint8_t*>(&sh->words[wpos + 1]);
      wpos += 1 + ((bytes + 1) >> 1);
      int n;
      // Each decode lands in room for the largest frame a decoder may write,
      // and is copied on only while it fits the 3840-sample limit.
      int16_t scratch[kMaxDecodedSamples];
      if (bgnOnly) {
        n = dsp->w16_frameLen;
        std::fill(scratch, scratch + std::min(n, kMaxDecodedSamples), 0);
      } else {
        const OstraJitEQ_FuncDecode fn = redundant && codec.funcDecodeRCU ? codec.funcDecodeRCU : codec.funcDecode;
        n = fn ? fn(codec.codec_state, payload, bytes, scratch, &speechType) : -1;
        if (inst->self != inst) {
          dsp->w16_mode = kModeError;
          *outLen = 0;
          return -kCorruptInstance;
        }
      }
      if (n < 0) {
        len = 0;
        dsp->endTimestamp += static_cast<uint32_t>(dsp->w16_frameLen);
        const int16_t code = codec.funcGetErrorCode ? codec.funcGetErrorCode(codec.codec_state) : 0;
        retval = code > 0 ? -code : -kRecoutErrorDecoding;
        instr = kInstrFadeToBGN;
        break;
      }
      if (n > kMaxDecodedSamples || len + n > kMaxDecodedSamples) {
        std::fill(out, out + tpc, 0);
        *outLen = static_cast<int16_t>(tpc);
        dsp->w16_mode = kModeError;
        return -kRecoutErrorDecodedTooMuch;
      }
      std::memcpy(decoded + len, scratch, sizeof(int16_t) * n);
      len += n;
      if (n > 0) dsp->w16_frameLen = static_cast<int16_t>(n);
    }
    if (speechType != 2) dsp->endTimestamp += static_cast<uint32_t>(len);
  }

  // Post-decode VAD.
  PostDecodeVAD* vad = &dsp->VADInst;
  const bool sidBlock = instr == kInstrDoRFC3389CNG && sh->words[0] != 0;
  if (speechType == 2 || sidBlock || dsp->fs > 16000) {
    if (vad->VADEnabled) vad->VADEnabled = 0;
    vad->VADDecision = 1;
    vad->SIDintervalCounter = 0;
  } else if (!vad->VADEnabled && vad->VADState) {
    if (++vad->SIDintervalCounter >= 3000) DspVadInit(dsp);
  }
  dsp->lastDecodedVADPassive = 0;
  if (len > 0 && vad->VADEnabled && dsp->fs <= 16000) {
    vad->VADDecision = 0;
    int pos = 0;
    for (int ms10 = 3; ms10 >= 1 && !vad->VADDecision; --ms10) {
      const int fl = ms10 * 80 * rr;
      while (pos + fl <= len && !vad->VADDecision) {
        const int d = vad->VADFunction(vad->VADState, dsp->fs, decoded + pos, fl);
        vad->VADDecision = d != 0 ? 1 : 0;
        pos += fl;
      }
    }
    dsp->lastDecodedVADPassive = vad->VADDecision == 0;
  }

  dsp->endTimestamp += sh->jump;
  if (bgnOnly && len > 0) GenerateBgn(dsp, decoded, len);

  int16_t algo[kAlgorithmBufferSamples];
  int16_t algoLen = 0;
  switch (instr) {
    case kInstrNormal:
    case kInstrNormalOneDesc:
      Normal(dsp, decoded, len, algo, &algoLen);
      if (speechType == 2) dsp->w16_mode = kModeCodecInternalCNG;
      else if (instr == kInstrNormalOneDesc) dsp->w16_mode = kModeOneDescriptor;
      break;
    case kInstrMerge: {
      const int m = Merge(dsp, decoded, len, algo, &algoLen);
      if (m < 0) retval = m;
      break;
    }
    case kInstrExpand:
      while (dsp->endPosition - dsp->curPosition - ov < tpc) {
        int16_t tmp[kAlgorithmBufferSamples];
        int16_t n = 0;
        Expand(dsp, tmp, &n, bgnOnly);
        if (n <= 0 || n > dsp->historyLength) break;
        // Only the history moves: the expansion vectors at the buffer's
        // start serve the expansions still to come.
        int16_t* history = sb + end - dsp->historyLength;
        std::memmove(history, history + n, sizeof(int16_t) * (dsp->historyLength - n));
        std::memcpy(sb + end - n, tmp, sizeof(int16_t) * n);
        dsp->curPosition = static_cast<int16_t>(dsp->curPosition - n);
      }
      break;
    case kInstrAccelerate:
    case kInstrPreemptiveExpand: {
      const bool accel = instr == kInstrAccelerate;
      const int wantLen = accel ? 240 * rr : 3 * tpc;
      int borrow = len < wantLen ? std::min(wantLen - len, end) : 0;
      int16_t work[kAlgorithmBufferSamples];
      std::memcpy(work, sb + end - borrow, sizeof(int16_t) * borrow);
      std::memcpy(work + borrow, decoded, sizeof(int16_t) * len);
      if (accel) {
        Accelerate(dsp, work, borrow + len, algo, &algoLen, bgnOnly);
      } else {
        const int oldData = std::max(0, borrow - (end - dsp->curPosition));
        PreEmptiveExpand(dsp, work, borrow + len, oldData, algo, &algoLen, bgnOnly);
      }
      if (algoLen >= borrow) {
        std::memcpy(sb + end - borrow, algo, sizeof(int16_t) * borrow);
        std::memmove(algo, algo + borrow, sizeof(int16_t) * (algoLen - borrow));
        algoLen = static_cast<int16_t>(algoLen - borrow);
      } else {
        std::memcpy(sb + end - borrow, algo, sizeof(int16_t) * algoLen);
        const int gap = borrow - algoLen;
        std::memmove(sb + gap, sb, sizeof(int16_t) * (end - gap));
        dsp->curPosition = static_cast<int16_t>(dsp->curPosition + gap);
        algoLen = 0;
      }
      break;
    }
    case kInstrDoRFC3389CNG: {
      if (sh->words[0] != 0 && dsp->CNG_Codec_inst) {
        const int16_t bytes = static_cast<int16_t>(sh->words[0] & 0x7FFF);
        if (OstraCng_UpdateSid(static_cast<CngDecInst*>(dsp->CNG_Codec_inst),
                               reinterpret_cast<const uint8_t*>(&sh->words[1]), bytes) < 0) {
          retval = -OstraCng_GetErrorCodeDec(static_cast<CngDecInst*>(dsp->CNG_Codec_inst));
        }
      }
      algoLen = static_cast<int16_t>(tpc);
      if (bgnOnly || !dsp->CNG_Codec_inst) {
        GenerateBgn(dsp, algo, tpc);
      } else {
        const int c = CngGenerate(dsp, algo, static_cast<int16_t>(tpc));
        if (c < 0) {
          std::fill(algo, algo + tpc, 0);
          retval = c;
        }
      }
      dsp->w16_mode = kModeRFC3389CNG;
      dsp->ExpandInst.w16_consecExp = 0;
      break;
    }
    case kInstrDoDTMF: {
      // A tone that was already sounding over speech carries on over the
      // speech still unplayed, so that the listener hears no step back.
      const int overSpeech =
          (dsp->w16_mode & 0xFF) != kModeDTMF && dsp->DTMFInst.reinit == 0 ? std::clamp(end - dsp->curPosition, 0, end)
                                                                            : 0;
      int16_t tone[kAlgorithmBufferSamples];
      const int t =
          DtmfGenerate(&dsp->DTMFInst, toneEvent, toneVolume, tone, dsp->fs, static_cast<int16_t>(overSpeech + tpc));
      if (t < 0) {
        std::fill(algo, algo + tpc, 0);
        retval = t;
      } else {
        if (overSpeech > 0) std::memcpy(sb + dsp->curPosition, tone, sizeof(int16_t) * overSpeech);
        std::memcpy(algo, tone + overSpeech, sizeof(int16_t) * tpc);
      }
      algoLen = static_cast<int16_t>(tpc);
      dsp->endTimestamp += static_cast<uint32_t>(tpc);
      dsp->ExpandInst.w16_consecExp = 0;
      dsp->w16_mode = kModeDTMF;
      bgnOnly = 0;
      if (master) ms->extraInfo = 4;
      playTone = false;
      break;
    }
    case kInstrDoCodecInternalCNG: {
      int n = 0;
      int16_t st = 2;
      int16_t scratch[kMaxDecodedSamples];
      if (codec.funcDecode && !bgnOnly) {
        n = codec.funcDecode(codec.codec_state, nullptr, 0, scratch, &st);
        if (n < 0 || n > kMaxDecodedSamples) n = 0;
      }
      if (n == 0) {
        n = tpc;
        GenerateBgn(dsp, scratch, n);
      }
      Normal(dsp, scratch, n, algo, &algoLen);
      dsp->w16_mode = kModeCodecInternalCNG;
      dsp->ExpandInst.w16_consecExp = 0;
      break;
    }
    case kInstrDoAlternativePLC:
    case kInstrDoAlternativePLCIncTS: {
      int n = -1;
      if (codec.funcDecodePLC) {
        int16_t scratch[kMaxDecodedSamples];
        n = codec.funcDecodePLC(codec.codec_state, scratch, 1);
        if (n > 0 && n <= kMaxDecodedSamples) std::memcpy(algo, scratch, sizeof(int16_t) * n);
      }
      if (n <= 0 || n > kMaxDecodedSamples) {
        n = tpc;
        std::fill(algo, algo + n, 0);
        if (instr == kInstrDoAlternativePLC) dsp->statInst.addedSamples += static_cast<uint32_t>(n);
      }
      algoLen = static_cast<int16_t>(n);
      if (instr == kInstrDoAlternativePLCIncTS) dsp->endTimestamp += static_cast<uint32_t>(n);
      dsp->ExpandInst.w16_consecExp = 0;
      dsp->w16_mode = kModeNormal;
      break;
    }
    case kInstrDoAudioRepetition:
    case kInstrDoAudioRepetitionIncTS:
      std::memcpy(algo, sb + end - tpc, sizeof(int16_t) * tpc);
      algoLen = static_cast<int16_t>(tpc);
      if (instr == kInstrDoAudioRepetitionIncTS) dsp->endTimestamp += static_cast<uint32_t>(tpc);
      dsp->ExpandInst.w16_consecExp = 0;
      dsp->w16_mode = kModeNormal;
      break;
    case kInstrFadeToBGN: {
      GenerateBgn(dsp, algo, tpc + ov);
      const int unplayed = std::clamp(end - dsp->curPosition - ov, 0, tpc);
      int fadeLen = 1;
      while (fadeLen < unplayed) fadeLen <<= 1;
      const int32_t step = 16384 / fadeLen;
      int32_t w = 16384;
      for (int i = 0; i < unplayed; ++i) {
        int16_t& s = sb[dsp->curPosition + i];
        s = static_cast<int16_t>((int32_t{s} * w + int32_t{algo[i]} * (16384 - w) + 8192) >> 14);
        w = std::max(0, w - step);
      }
      algoLen = static_cast<int16_t>(tpc + ov);
      dsp->w16_mode = kModeFadeToBGN;
      break;
    }
    default:
      dsp->w16_mode = kModeError;
      std::fill(out, out + tpc, 0);
      *outLen = static_cast<int16_t>(tpc);
      return -kFaultyInstruction;
  }
  if (Decodes(instr) || instr == kInstrDoRFC3389CNG) {
    if (!playTone) dsp->DTMFInst.reinit = 1;
  }

  // One block: the unplayed speech buffer, then the new data.
  const bool full = (dsp->endPosition - dsp->curPosition - ov) + algoLen >= tpc;
  if (full) {
    const int fromBuffer = std::clamp(dsp->endPosition - dsp->curPosition, 0, tpc);
    std::memcpy(out, sb + dsp->curPosition, sizeof(int16_t) * fromBuffer);
    std::memcpy(out + fromBuffer, algo, sizeof(int16_t) * (tpc - fromBuffer));
    if (playTone) {
      // The speech buffer's samples up to the toned position already carry
      // the tone; only the rest of the block gets new tone.
      const int toned = std::clamp(dsp->dtmfToneEnd - dsp->curPosition, 0, tpc);
      int16_t tone[4 * 80];
      if (toned < tpc &&
          DtmfGenerate(&dsp->DTMFInst, toneEvent, toneVolume, tone, dsp->fs, static_cast<int16_t>(tpc - toned)) > 0)
        std::memcpy(out + toned, tone, sizeof(int16_t) * (tpc - toned));
    }
  }
  if (instr != kInstrExpand) {
    const int shift = std::min<int>(algoLen, end);
    std::memmove(sb, sb + shift, sizeof(int16_t) * (end - shift));
    std::memcpy(sb + end - shift, algo + algoLen - shift, sizeof(int16_t) * shift);
    dsp->dtmfToneEnd = static_cast<int16_t>(instr == kInstrDoDTMF ? end : std::max(0, dsp->dtmfToneEnd - shift));
    const uint16_t m = dsp->w16_mode & 0xFF;
    if (m != kModeExpand && m != kModeMerge && m != kModeSuccessAccelerate && m != kModeLowEnAccelerate &&
        m != kModeSuccessPreemptive && m != kModeLowEnPreemptive && m != kModeDTMF && m != kModeFadeToBGN &&
        !bgnOnly)
      BgnUpdate(dsp);
  }
  dsp->curPosition = static_cast<int16_t>(std::max<int>(dsp->curPosition - algoLen, -tpc));
  if (!full) {
    std::fill(out, out + tpc, 0);
    *outLen = static_cast<int16_t>(tpc);
    dsp->w16_mode = kModeError;
    dsp->curPosition = static_cast<int16_t>(std::max<int>(dsp->curPosition, 0));
    return -kRecoutErrorSampleUnderrun;
  }
  if (instr == kInstrExpand || instr == kInstrDoRFC3389CNG) {
    dsp->videoSyncTimestamp += static_cast<uint32_t>(tpc);
  } else {
    const uint32_t t = dsp->endTimestamp - static_cast<uint32_t>(dsp->endPosition - dsp->curPosition);
    if (static_cast<int32_t>(t - dsp->videoSyncTimestamp) > 0) dsp->videoSyncTimestamp = t;
  }
  dsp->curPosition = static_cast<int16_t>(dsp->curPosition + tpc);
  *outLen = static_cast<int16_t>(tpc);
  if (bgnOnly) dsp->w16_mode |= kModeBGNOnly;
  return retval;
}

}  // namespace jiteq
