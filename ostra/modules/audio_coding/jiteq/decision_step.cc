// The packet side's step once per output call: read the signal side's
// status, decide, and write back one instruction with the payloads to decode.
#include <algorithm>
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// Turns the signal side's last status into one instruction per output call. SignalMCU reads played
// timestamp, samples left and last mode from the shared block, looks up the oldest usable packet
// and asks BufstatsDecision what to do. It then either returns early with an instruction that
// needs no new payload, or copies payloads into the shared words and picks the instruction from
// the possibly adjusted decision. A codec change is settled in between, so the later thresholds
// use the new sample rate. The counters and delay statistics in MCUInst carry over between calls,
// so the steps must keep their order.
int DurationOr(const PacketBuf* buf, int slot, const CodecDb* db, int fallback) {
  const int d = PacketBufferGetPacketSize(buf, slot, db);
  return d >= 0 ? d : fallback;
}

// Keeps the newest kWaitingTimes values in a ring: once it is full, the count stays put and the
// next write replaces the oldest entry. The reader works out the oldest position from these two
// counters, so they have to change together.
void StoreWaitingTime(MCUInst* mcu, int32_t wait) {
  mcu->waitingTimes[mcu->nextWaitingTime] = wait;
  mcu->nextWaitingTime = static_cast<int16_t>((mcu->nextWaitingTime + 1) % kWaitingTimes);
  if (mcu->numWaitingTimes < kWaitingTimes) ++mcu->numWaitingTimes;
}

}  // namespace

// These three counters cover one reporting interval. lastReportTS is the divisor for the loss and
// discard rates, so clearing one without the others would skew the next report.
void McuResetInCallStats(MCUInst* mcu) {
  mcu->lostTS = 0;
  mcu->lastReportTS = 0;
  mcu->PacketBuffer_inst.discardedPackets = 0;
}

// Accepts three rates and changes the stored rate and call length only after the DTMF queue has
// accepted its own. At 16000 Hz with 10 ms calls the queue gets 1120 and timestampsPerCall becomes
// 160. millisecondsPerCall must be set beforehand.
int McuSetFs(MCUInst* mcu, uint16_t fs) {
  if (fs != 8000 && fs != 16000 && fs != 32000) return -kCodecDbUnsupportedFs;
  const int r = DtmfQueueInit(&mcu->DTMF_inst, fs, static_cast<int16_t>(560 * (fs / 8000)));
  if (r < 0) return r;
  mcu->timestampsPerCall = static_cast<uint16_t>(mcu->millisecondsPerCall * (fs / 1000));
  mcu->fs = fs;
  return 0;
}

void McuReset(MCUInst* mcu) {
  const int16_t extraDelay = mcu->BufferStat_inst.Automode_inst.extraDelayMs;
  (void)extraDelay;
  mcu->main_inst = nullptr;
  // AutomodeReset preserves extraDelayMs across its wipe, so a full reset has to zero it here,
  // before that call.
  mcu->BufferStat_inst.Automode_inst.extraDelayMs = 0;
  mcu->NetEqPlayoutMode = kPlayoutOn;
  mcu->NoOfExpandCalls = 0;
  CodecDbReset(&mcu->codec_DB_inst);
  PacketBufferFlush(&mcu->PacketBuffer_inst);
  // The zero also reaches AutomodeReset at the end, which then starts from its default level of 4.
  mcu->PacketBuffer_inst.maxInsertPositions = 0;
  mcu->BufferStat_inst.w16_cngOn = 0;
  mcu->BufferStat_inst.w16_noExpand = 0;
  mcu->BufferStat_inst.uw32_CNGplayedTS = 0;
  DtmfQueueInit(&mcu->DTMF_inst, 8000, 560);
  mcu->current_Codec = -1;
  mcu->current_Payload = -1;
  mcu->millisecondsPerCall = 10;
  mcu->timestampsPerCall = 80;
  mcu->fs = 8000;
  mcu->first_packet = 1;
  McuResetInCallStats(mcu);
  mcu->nextWaitingTime = 0;
  mcu->numWaitingTimes = 0;
  AutomodeReset(&mcu->BufferStat_inst.Automode_inst, 0);
}

int SignalMCU(MainInst* inst) {
  MCUInst* mcu = &inst->MCUinst;
  SharedBlock* sh = &inst->shared;
  PacketBuf* buf = &mcu->PacketBuffer_inst;
  CodecDb* db = &mcu->codec_DB_inst;
  Bufstats* bs = &mcu->BufferStat_inst;
  Automode* am = &bs->Automode_inst;
  const int tpc = mcu->timestampsPerCall;
  const int fsMult = mcu->fs / 8000;

  // Counts samples of output since the statistics were last cleared, one call's worth at a time.
  mcu->lastReportTS += static_cast<uint32_t>(tpc);
  PacketBufferIncrementWaitingTimes(buf);

  uint32_t playedOutTS = sh->playedOutTS;
  const int samplesLeft = sh->samplesLeft;
  // The low byte holds the mode and the higher bits hold flags, so the two are separated before
  // any comparison.
  const uint16_t modeWord = sh->lastMode;
  const int lastMode = modeWord & 0xFF;
  const int frameLen = sh->frameLen;
  // The reply fields are cleared before the first possible return, so that a jump or codec change
  // from the previous call is not carried out twice.
  sh->instr = 0;
  sh->jump = 0;
  sh->hasNewCodec = 0;
  sh->cngState = nullptr;
  sh->toneEvent = -1;
  sh->toneVolume = 0;
  sh->words[0] = 0;

  if ((modeWord & kModeAwaitingCodecPtr) && !mcu->new_codec) mcu->current_Codec = -1;
  const int dtmfRequest = (modeWord & kModeMasterDtmfSignal) != 0;
  const int16_t stereo = (modeWord & kModeUsingStereo) != 0;
  // Only the change from mono to stereo restarts the delay statistics; staying in stereo or
  // leaving it keeps them.
  if (stereo && !mcu->usingStereo) AutomodeReset(am, buf->maxInsertPositions);
  mcu->usingStereo = stereo;
  const int16_t lastBgnOnly = (modeWord & kModeBGNOnly) != 0;

  // Expansion and comfort noise produce sound without consuming packets. Their length is gathered
  // here and later used to look up tones and to work out the jump after noise.
  if (lastMode == kModeExpand || lastMode == kModeRFC3389CNG || lastMode == kModeCodecInternalCNG)
    bs->uw32_CNGplayedTS += static_cast<uint32_t>(tpc);
  // Once set, the noise state outlasts other modes until a packet that is not RFC 3389 noise is
  // taken below. 1 stands for RFC 3389 noise and 2 for noise made by the codec itself.
  if (lastMode == kModeRFC3389CNG) bs->w16_cngOn = 1;
  else if (lastMode == kModeCodecInternalCNG) bs->w16_cngOn = 2;
  if (frameLen > 0) buf->packSizeSamples = static_cast<uint16_t>(frameLen);

  uint32_t availableTS = 0;
  int slot = -1;
  int16_t payloadType = -1;
  int r = PacketBufferFindLowestTimestamp(buf, playedOutTS, &availableTS, &slot, &payloadType, !mcu->new_codec);
  if (r < 0) return r;
  // While RFC 3389 noise is playing, noise packets at or before the played position bring nothing
  // new and are thrown away. The signed difference survives timestamp wrap: 0x00000010 against
  // 0xFFFFFFF0 gives +32, which is still ahead. The shared words serve as scratch space for the
  // extraction.
  while (bs->w16_cngOn == 1 && slot >= 0 && CodecDbIsCNGPayload(db, payloadType) &&
         static_cast<int32_t>(availableTS - playedOutTS) <= 0) {
    RTPPacket dropped;
    int32_t wait = 0;
    PacketBufferExtract(buf, &dropped, slot, &wait, sh->words, kSharedWords);
    r = PacketBufferFindLowestTimestamp(buf, playedOutTS, &availableTS, &slot, &payloadType, !mcu->new_codec);
    if (r < 0) return r;
  }

  const int32_t bufSize = PacketBufferGetSize(buf, db);
  // sampleMemory held the samples available before the time-scaling. Subtracting what is left and
  // what was played gives the net change: 480 before, 320 left and 80 played means 80 samples were
  // removed, while a negative result means samples were added. AutomodeBufferLevelFilter corrects
  // its level with this value.
  if (lastMode == kModeSuccessAccelerate || lastMode == kModeLowEnAccelerate ||
      lastMode == kModeSuccessPreemptive || lastMode == kModeLowEnPreemptive)
    am->sampleMemory -= samplesLeft + tpc;
  // Converted to samples at 8 kHz, eight per millisecond, whatever the real rate: 640 samples at
  // 16 kHz become 320, which is 40 ms.
  const int32_t curSizeMs8 = (bufSize + samplesLeft) / fsMult;

  int playDtmf = 0;
  int16_t event = 0, volume = 0;
  // The tone lookup uses the played position plus the noise played since, because playedOutTS
  // alone lags behind real time during noise. Without a queued event, the master's request flag
  // can still ask for tone playout.
  if (DtmfQueueDecode(&mcu->DTMF_inst, &event, &volume, playedOutTS + bs->uw32_CNGplayedTS) > 0) {
    sh->instr |= kInstrDtmfFollows;
    sh->toneEvent = event;
    sh->toneVolume = volume;
    playDtmf = 1;
  } else {
    playDtmf = dtmfRequest;
  }

  int curPacketSize = buf->packSizeSamples;
  if (slot >= 0) curPacketSize = DurationOr(buf, slot, db, curPacketSize);
  const int noPacket = slot < 0;
  const int cngPacket = !noPacket && CodecDbIsCNGPayload(db, payloadType);

  int16_t decision = BufstatsDecision(mcu, static_cast<uint16_t>(curPacketSize), curSizeMs8, playedOutTS,
                                      availableTS, noPacket, cngPacket, lastMode, mcu->NetEqPlayoutMode,
                                      static_cast<int16_t>(tpc), mcu->NoOfExpandCalls,
                                      static_cast<int16_t>(fsMult), lastBgnOnly, playDtmf);

  // Starts a new statistics interval after more than 60 seconds of output, which is 480000 samples
  // at 8 kHz, if nobody has read the statistics by then.
  if (mcu->lastReportTS > static_cast<uint32_t>(60 * mcu->fs)) McuResetInCallStats(mcu);

  // One full call of decoded audio is already there, so no packet is taken and even a pending
  // codec change waits. Accelerate, merge and preemptive expand go on because they work on more
  // than the next block. The return comes before the expand counter, which therefore keeps its
  // value.
  if (samplesLeft >= tpc && decision != kBufstatsAccelerate && decision != kBufstatsMerge &&
      decision != kBufstatsPreemptiveExpand) {
    sh->instr = static_cast<uint16_t>(kInstrNormal | (sh->instr & kInstrDtmfFollows));
    return 0;
  }
  // Counts expansions in a row; a different decision that gets this far sets it back to zero.
  mcu->NoOfExpandCalls = decision == kBufstatsExpand ? static_cast<uint16_t>(mcu->NoOfExpandCalls + 1) : 0;

  // A codec change needs a packet to start from. The played position is moved to that packet's
  // timestamp, so the jump computed later is zero and the switch does not count as loss.
  if ((mcu->new_codec || decision == kBufstatsReinit) && slot >= 0) {
    sh->instr = 0;
    sh->toneEvent = -1;
    mcu->timeStamp = availableTS;
    playedOutTS = availableTS;
    CodecFuncs rec{};
    if (mcu->current_Codec >= 0) {
      r = CodecDbGetPtr(db, mcu->current_Codec, &rec);
      if (r < 0) return r;
    } else {
      // No current codec means the packet is described by its sample rate alone. A noise packet
      // supplies its own rate, and a rate of zero falls back to the one in use.
      uint16_t fs = cngPacket ? CodecDbGetSampleRate(db, payloadType) : mcu->fs;
      if (fs == 0) fs = mcu->fs;
      rec.codec_fs = fs;
    }
    // McuSetFs refuses rates above 32000, so the record is capped before it is passed on.
    if (rec.codec_fs > 32000) rec.codec_fs = 32000;
    rec.timeStamp = availableTS;
    sh->newCodec = rec;
    sh->hasNewCodec = 1;
    mcu->new_codec = 0;
    r = McuSetFs(mcu, rec.codec_fs);
    if (r < 0) return r;
    // Runs after McuSetFs because the fallback is three calls at the new rate, or 240 samples at 8
    // kHz with 10 ms calls.
    curPacketSize = DurationOr(buf, slot, db, 3 * mcu->timestampsPerCall);
    AutomodeReset(am, buf->maxInsertPositions);
    CodecFuncs cng{};
    r = CodecDbGetPtr(db, kDecoderCNG, &cng);
    // A missing noise decoder is not an error here; the signal side simply gets a null state.
    sh->cngState = r < 0 ? nullptr : cng.codec_state;
    sh->instr |= kInstrNewCodec;
    McuResetInCallStats(mcu);
    // After a codec change only two outcomes remain: noise from this packet, or normal decoding.
    // Expansion and time-scaling would need audio from before the switch.
    decision = (decision == kBufstatsRFC3389CNGPacket || decision == kBufstatsRFC3389CNGNoPacket)
                   ? kBufstatsRFC3389CNGPacket
                   : kBufstatsNormal;
  }
  if (decision == kBufstatsResetDecoder) {
    sh->instr |= kInstrResetDecoder;
    decision = kBufstatsNormal;
  }

  // Read again because McuSetFs may have changed both values above. At 16 kHz the limits are 480,
  // 320 and 160 samples.
  const int newTpc = mcu->timestampsPerCall;
  const int r8 = mcu->fs / 8000;
  const int ms30 = 240 * r8, ms20 = 160 * r8, ms10 = 80 * r8;
  int wanted = newTpc;
  switch (decision) {
    case kBufstatsAccelerate:
      // With 30 ms already decoded, time-scaling needs no packet. The starting amount is noted so
      // that the next call can measure how many samples were removed.
      if (samplesLeft >= ms30) {
        sh->instr |= kInstrAccelerate;
        am->sampleMemory = samplesLeft;
        am->prevTimeScale = 1;
        return 0;
      }
      // With short packets and less than 20 ms left, two calls' worth is requested and played
      // normally, to build up material. At 8 kHz, 100 samples left and 160-sample packets give
      // wanted = 160. Packets of 30 ms or more are not decoded while at least 10 ms remain.
      if (curPacketSize < ms30) {
        if (samplesLeft < ms20) {
          wanted = 2 * newTpc;
          decision = kBufstatsNormal;
        }
      } else if (samplesLeft >= ms10) {
        sh->instr |= kInstrNormal;
        return 0;
      }
      break;
    case kBufstatsPreemptiveExpand:
      // Long packets lower the requirement to 10 ms, since decoding another one would add 30 ms or
      // more at once.
      if (samplesLeft >= ms30 || (samplesLeft >= ms10 && curPacketSize >= ms30)) {
        sh->instr |= kInstrPreemptiveExpand;
        am->sampleMemory = samplesLeft;
        am->prevTimeScale = 1;
        return 0;
      }
      if (curPacketSize < ms30 && samplesLeft < ms20) wanted = 2 * newTpc;
      break;
    case kBufstatsExpand:
      mcu->timeStamp = playedOutTS;
      sh->instr |= kInstrExpand;
      return 0;
    case kBufstatsRFC3389CNGNoPacket:
      sh->instr |= kInstrDoRFC3389CNG;
      return 0;
    case kBufstatsCodecInternalCNG:
      sh->instr |= kInstrDoCodecInternalCNG;
      return 0;
    case kBufstatsDtmfOnly: {
      // A tone that follows noise skips the time the noise covered: played position 1000 with 800
      // samples of noise gives a jump of 800 and a timestamp of 1800. If a tone was already
      // playing, the jump is zero.
      int32_t jump = static_cast<int32_t>(bs->uw32_CNGplayedTS);
      if (jump <= 0 || lastMode == kModeDTMF) jump = 0;
      sh->jump = static_cast<uint32_t>(jump);
      mcu->timeStamp = playedOutTS + static_cast<uint32_t>(jump);
      bs->uw32_CNGplayedTS = 0;
      mcu->NoOfExpandCalls = 0;
      sh->instr |= kInstrDoDTMF;
      return 0;
    }
    default:
      break;
  }

  // The concealment decisions take no packet, even if one is waiting. The range test relies on
  // these enumerators staying next to each other.
  const bool alternative = decision >= kBufstatsAlternativePLC && decision <= kBufstatsAudioRepetitionIncTS;
  int wpos = 0;
  int extracted = 0;
  if (slot >= 0 && !alternative) {
    const uint32_t jump = availableTS - playedOutTS;
    sh->jump = jump;
    // The gap counts as loss only when no noise was playing, because after noise a timestamp gap
    // is expected.
    if (bs->w16_cngOn == 0) mcu->lostTS += jump;
    if (decision != kBufstatsRFC3389CNGPacket) bs->w16_cngOn = 0;
    bs->uw32_CNGplayedTS = 0;
    const uint32_t firstTS = availableTS;
    const int16_t firstPt = payloadType;
    int cur = slot;
    int size = curPacketSize;
    for (;;) {
      // Payload bytes are rounded up to 16-bit words, so 33 bytes take 17. Room is also needed for
      // the length word in front and the closing zero; a payload that does not fit stays in the
      // packet buffer.
      const int words = (buf->payloadLengthBytes[cur] + 1) >> 1;
      if (wpos + 1 + words + 1 > kSharedWords) break;
      RTPPacket pk;
      int32_t wait = 0;
      r = PacketBufferExtract(buf, &pk, cur, &wait, sh->words + wpos + 1, kSharedWords - wpos - 2);
      if (r < 0) return r;
      // The length goes in front of its payload, and the top bit is set when rcuPlCntr is above
      // zero. A reader must mask that bit to get the length.
      sh->words[wpos] = static_cast<int16_t>(pk.payloadLen | (pk.rcuPlCntr > 0 ? 0x8000 : 0));
      wpos += 1 + words;
      StoreWaitingTime(mcu, wait);
      // Measures from the first packet's start to this one's end. Two 160-sample packets at
      // timestamps 1000 and 1160 give 160 + 160 = 320.
      extracted = size + static_cast<int32_t>(pk.timeStamp - firstTS);
      uint32_t nextTS = 0;
      int nextSlot = -1;
      int16_t nextPt = -1;
      PacketBufferFindLowestTimestamp(buf, pk.timeStamp, &nextTS, &nextSlot, &nextPt, 0);
      if (nextSlot < 0) break;
      const int nextSize = DurationOr(buf, nextSlot, db, size);
      const uint16_t nextSeq = buf->seqNumber[nextSlot];
      // A frame of the same packet goes along only when it starts one packet
      // size after the first one taken.
      const bool follows = nextSeq == static_cast<uint16_t>(pk.seqNumber + 1) ||
                           (nextSeq == pk.seqNumber && nextTS == firstTS + static_cast<uint32_t>(nextSize));
      // Packets are joined only while more samples are wanted, the payload type stays the same and
      // the sequence has no gap. The 16-bit cast lets 65535 be followed by 0.
      if (extracted >= wanted || nextPt != firstPt || !follows) break;
      cur = nextSlot;
      size = nextSize;
    }
    // The last size becomes the estimate for later calls in which a packet's duration cannot be
    // read.
    buf->packSizeSamples = static_cast<uint16_t>(size);
  }
  // A zero length word ends the list, also when nothing was extracted.
  sh->words[wpos] = 0;

  // Acceleration needs three calls of audio. At 8 kHz, 80 samples left plus 160 extracted just
  // reach 240; one sample less is played normally.
  if (decision == kBufstatsAccelerate && samplesLeft + extracted < 3 * newTpc) decision = kBufstatsNormal;
  if (decision == kBufstatsAccelerate || decision == kBufstatsPreemptiveExpand) {
    am->sampleMemory = samplesLeft + extracted;
    am->prevTimeScale = 1;
  }
  uint16_t instr;
  switch (decision) {
    case kBufstatsNormal: instr = kInstrNormal; break;
    case kBufstatsAccelerate: instr = kInstrAccelerate; break;
    case kBufstatsMerge: instr = kInstrMerge; break;
    case kBufstatsRFC3389CNGPacket: instr = kInstrDoRFC3389CNG; break;
    case kBufstatsPreemptiveExpand: instr = kInstrPreemptiveExpand; break;
    case kBufstatsAlternativePLC: instr = kInstrDoAlternativePLC; break;
    case kBufstatsAlternativePLCIncTS: instr = kInstrDoAlternativePLCIncTS; break;
    case kBufstatsAudioRepetition: instr = kInstrDoAudioRepetition; break;
    case kBufstatsAudioRepetitionIncTS: instr = kInstrDoAudioRepetitionIncTS; break;
    default: return -kUnknownBufstatDecision;
  }
  sh->instr |= instr;
  mcu->timeStamp = playedOutTS;
  return 0;
}

}  // namespace jiteq
