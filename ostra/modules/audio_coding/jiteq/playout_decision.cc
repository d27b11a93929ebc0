// The playout decision from the buffer statistics: what the signal side does
// with the next block (normal, time stretch, merge, expand, comfort noise,
// tone, or the alternatives used with the jitter buffer switched off).
#include <algorithm>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {

// The first check that fits returns, so their order sets the priority. curSizeMs8 counts 8 samples
// per ms; optBufLevel and buffLevelFilt are in packets times 256.
int16_t BufstatsDecision(MCUInst* mcu, uint16_t curPacketSize, int32_t curSizeMs8, uint32_t curTS,
                         uint32_t availableTS, int noPacket, int cngPacket, int prevPlayMode,
                         int playoutMode, int16_t timestampsPerCall, uint16_t noOfExpandCalls,
                         int16_t fsMult, int16_t lastModeBGNonly, int playDtmf) {
  Bufstats* bs = &mcu->BufferStat_inst;
  Automode* am = &bs->Automode_inst;
  const int tpc = timestampsPerCall;

  if (prevPlayMode != kModeSuccessAccelerate && prevPlayMode != kModeLowEnAccelerate &&
      prevPlayMode != kModeSuccessPreemptive && prevPlayMode != kModeLowEnPreemptive)
    am->prevTimeScale = 0;
  // During comfort noise the level filter is left alone, the arrival counters advance by one call,
  // and the hold-off halves: from 8 it reaches 0 after four calls.
  if (prevPlayMode == kModeRFC3389CNG || prevPlayMode == kModeCodecInternalCNG) {
    am->packetIatCountSamp += static_cast<uint32_t>(tpc);
    am->peakIatCountSamp += static_cast<uint32_t>(tpc);
    am->timescaleHoldOff >>= 1;
  } else {
    AutomodeBufferLevelFilter(am, static_cast<uint16_t>(std::clamp(curSizeMs8, 0, 65535)),
                              timestampsPerCall, fsMult);
  }
  const int32_t curSizeQ7 = std::min(curSizeMs8 * 16, 32767);
  const int32_t curSizeSamples = curSizeMs8 * fsMult;
  const int32_t packetLen = am->packetSpeechLenSamp;
  // Negative while noise has still to cover time before the packet: with curTS 1000, 480 samples
  // of noise played and a packet at 1640, it is -160.
  const int32_t cngDiff = static_cast<int32_t>(bs->uw32_CNGplayedTS + curTS - availableTS);

  if (playoutMode == kPlayoutOn || playoutMode == kPlayoutStreaming) {
    if (prevPlayMode == kModeError) return noPacket ? kBufstatsExpand : kBufstatsReinit;
    bs->w16_noExpand = prevPlayMode != kModeExpand && prevPlayMode != kModeFadeToBGN;
    if (cngPacket) {
      int32_t diff = cngDiff;
      const int32_t optimal = static_cast<int32_t>((int64_t{am->optBufLevel} * packetLen) >> 8);
      // A wait of more than one and a half times the optimal level is cut to that level by moving
      // the noise clock on. With optBufLevel 512 and packetLen 160, optimal is 320; a diff of -600
      // adds 280 to the clock and becomes -320.
      if (-int64_t{diff} - optimal > optimal / 2) {
        bs->uw32_CNGplayedTS += static_cast<uint32_t>(-diff - optimal);
        diff = -optimal;
      }
      if (diff < 0 && prevPlayMode == kModeRFC3389CNG) return kBufstatsRFC3389CNGNoPacket;
      return kBufstatsRFC3389CNGPacket;
    }
    if (noPacket) {
      if (bs->w16_cngOn == 1) return kBufstatsRFC3389CNGNoPacket;
      if (bs->w16_cngOn == 2) return kBufstatsCodecInternalCNG;
      if (playDtmf) return kBufstatsDtmfOnly;
      return kBufstatsExpand;
    }
    if (noOfExpandCalls > 100) return kBufstatsResetDecoder;
    int32_t extraQ8 = 0;
    if (am->extraDelayMs > 0 && packetLen > 0) extraQ8 = am->extraDelayMs * fsMult * 2048 / packetLen;
    const int32_t opt = am->optBufLevel;
    if (curTS == availableTS) {
      if (!bs->w16_noExpand || playDtmf) return kBufstatsNormal;
      // No stretching happens between low, three quarters of the optimum, and high, at least 20 ms
      // above low: opt 512, packetLen 160 and fsMult 1 give 384 and 640.
      int32_t low = (opt >> 1) + (opt >> 2);
      int32_t high = std::max(opt, packetLen > 0 ? low + fsMult * 40960 / packetLen : low);
      if (extraQ8 > 0) {
        low += extraQ8;
        high += extraQ8;
      }
      // A level of four times the upper limit accelerates even during hold-off.
      const int32_t filt = am->buffLevelFilt;
      if ((filt >= high && am->timescaleHoldOff == 0) || int64_t{filt} >= 4 * int64_t{high})
        return kBufstatsAccelerate;
      if (filt < low && am->timescaleHoldOff == 0 && !mcu->lowLimitOff) return kBufstatsPreemptiveExpand;
      return kBufstatsNormal;
    }
    // Signed distance: a packet just past the 32-bit wrap is ahead, not behind.
    if (static_cast<int32_t>(availableTS - curTS) < 0) return kBufstatsReinit;
    const uint32_t gap = availableTS - curTS;
    // After an expand, an early packet waits while the gap exceeds what was concealed and the
    // buffer is not above its optimum. At 80 samples per call, three calls cover 240, so a gap of
    // 400 goes on expanding.
    if (prevPlayMode == kModeExpand && gap < 100u * static_cast<uint32_t>(tpc) && noOfExpandCalls <= 9 &&
        gap > uint32_t{noOfExpandCalls} * static_cast<uint32_t>(tpc) && am->buffLevelFilt <= opt + extraQ8)
      return playDtmf ? kBufstatsDtmfOnly : kBufstatsExpand;
    if (prevPlayMode != kModeRFC3389CNG && prevPlayMode != kModeCodecInternalCNG && !lastModeBGNonly) {
      // A merge normally follows an expand; a current packet shorter than one call, with over 20
      // ms buffered (2560 in Q7), merges at once.
      if (!bs->w16_noExpand || (curPacketSize < tpc && curSizeQ7 > 2560)) return kBufstatsMerge;
      return playDtmf ? kBufstatsDtmfOnly : kBufstatsExpand;
    }
    // Shifting by 6 in place of 8 gives four times the optimal level in samples; a buffer above
    // that ends the noise early.
    if (cngDiff >= 0 || ((int64_t{opt} + extraQ8) * packetLen >> 6) < curSizeSamples) return kBufstatsNormal;
    if (prevPlayMode == kModeRFC3389CNG) return kBufstatsRFC3389CNGNoPacket;
    if (prevPlayMode == kModeCodecInternalCNG) return kBufstatsCodecInternalCNG;
    return playDtmf ? kBufstatsDtmfOnly : kBufstatsExpand;
  }

  // Off (alternative concealment) and fax (audio repetition).
  const bool fax = playoutMode == kPlayoutFax;
  if (cngPacket) return cngDiff >= 0 ? kBufstatsRFC3389CNGPacket : kBufstatsRFC3389CNGNoPacket;
  if (noPacket) {
    if (bs->w16_cngOn == 1) return kBufstatsRFC3389CNGNoPacket;
    if (bs->w16_cngOn == 2) return kBufstatsCodecInternalCNG;
    return fax ? kBufstatsAudioRepetition : kBufstatsAlternativePLC;
  }
  // A packet behind curTS makes cngDiff positive when no noise has been counted, so it plays as
  // normal; these modes have no Reinit.
  if (curTS == availableTS || cngDiff >= 0) return kBufstatsNormal;
  if (bs->w16_cngOn == 1) return kBufstatsRFC3389CNGNoPacket;
  if (bs->w16_cngOn == 2) return kBufstatsCodecInternalCNG;
  return fax ? kBufstatsAudioRepetitionIncTS : kBufstatsAlternativePLCIncTS;
}

}  // namespace jiteq
