// Delay statistics of the packet side: the inter-arrival histogram, the
// optimal buffer level it gives (with the jitter-peak mode) and the filtered
// buffer level the decision compares with it.
#include <algorithm>
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// Estimates how many packets should be buffered from how irregularly they arrive. AutomodeUpdate
// runs per arriving packet: it turns the time since the previous one into packet lengths, ages the
// histogram and asks AutomodeCalculateOptimalLevel for a new target. AutomodeBufferLevelFilter
// smooths the actual level and also advances the sample counters that AutomodeUpdate and the peak
// logic read, so it has to run once per output call. Levels from both paths are packets in Q8, and
// the histogram is Q30 with this constant as its total.
constexpr int32_t kOne30 = 1 << 30;

}  // namespace

// Wipes everything except extraDelayMs, which is a user setting. The start histogram halves from
// bin to bin, and the extra 2 in 16386 makes the bins add up to exactly 1 << 30: 8193 + 4096 +
// 2048 and so on down to 1 is 16384, shifted by 16. iatProbFact stays zero, so the first update
// replaces this histogram completely.
void AutomodeReset(Automode* am, int maxBufLen) {
  const int16_t extraDelay = am->extraDelayMs;
  std::memset(am, 0, sizeof(*am));
  am->extraDelayMs = extraDelay;
  am->lastPackCNGorDTMF = 1;
  am->peakModeDisabled = 1;
  am->peakIndex = -1;
  for (int i = 0; i <= 64; ++i) {
    const int shift = i + 1;
    am->iatProb[i] = shift >= 15 ? 0 : ((16386 >> shift) << 16);
  }
  // The slot count is rounded down to even and capped at 4, so 3 slots give 2.
  if (maxBufLen < 2) am->optBufLevel = 4;
  else am->optBufLevel = std::min(4, maxBufLen & ~1);
  am->levelFiltFact = 253;
  am->timescaleHoldOff = 32;
}

int AutomodeSetPacketSpeechLen(Automode* am, int16_t newLenSamp, int fs) {
  if (newLenSamp <= 0 || fs <= 0) return -1;
  am->packetSpeechLenSamp = newLenSamp;
  am->lastPackCNGorDTMF = 1;
  am->packetIatCountSamp = 0;
  // The peak threshold is about 78 ms expressed in packets: at 8 kHz, 125 * 5 = 625 samples, which
  // is 3 packets of 160.
  am->peakThresholdPkt = static_cast<uint16_t>(((fs >> 6) * 5) / newLenSamp);
  return 0;
}

// Finds the smallest B for which arrivals later than B packets have a probability of at most 5%,
// or 0.05% in streaming mode. With the start histogram the tail after bins 0 to 3 is about 6.2%
// and after bin 4 about 3.1%, so B is 4 and the result is 1024. Recent peaks can raise this.
int32_t AutomodeCalculateOptimalLevel(Automode* am, int32_t fs, int mdCodec, uint32_t timeIatPkts,
                                      int streamingMode) {
  (void)mdCodec;
  if (fs <= 0) return -1;
  const int32_t target = streamingMode ? 536871 : 53687091;
  int B = 1;
  int64_t sum = int64_t{am->iatProb[0]} + am->iatProb[1];
  while (kOne30 - sum > target && B < 64) {
    ++B;
    sum += am->iatProb[B];
  }
  // A deeper target gets a factor nearer 256, so the level filter reacts more slowly.
  am->levelFiltFact = B <= 1 ? 251 : B <= 3 ? 252 : B <= 7 ? 253 : 254;

  const bool peak = timeIatPkts > static_cast<uint32_t>(B + am->peakThresholdPkt) ||
                    timeIatPkts > static_cast<uint32_t>(2 * B);
  // The first peak only starts the clock. Each later one within 10 seconds stores its spacing and
  // height and halves peakModeDisabled, 2 to 1 to 0, so the third peak switches the mode on.
  // Spacings between 10 and 20 seconds are not stored, and longer ones clear the history.
  if (peak) {
    if (am->peakIndex == -1) {
      am->peakIndex = 0;
      am->peakModeDisabled = 2;
    } else if (am->peakIatCountSamp <= static_cast<uint32_t>(10 * fs)) {
      am->peakPeriodSamp[am->peakIndex] = am->peakIatCountSamp;
      am->peakHeightPkt[am->peakIndex] = static_cast<int16_t>(std::min<uint32_t>(timeIatPkts, 32767));
      am->peakIndex = static_cast<int16_t>((am->peakIndex + 1) & 7);
      am->curPeakPeriod = 0;
      am->curPeakHeight = 0;
      for (int i = 0; i < 8; ++i) {
        am->curPeakPeriod = std::max(am->curPeakPeriod, am->peakPeriodSamp[i]);
        am->curPeakHeight = std::max(am->curPeakHeight, am->peakHeightPkt[i]);
      }
      am->peakModeDisabled >>= 1;
    } else if (am->peakIatCountSamp > static_cast<uint32_t>(20 * fs)) {
      std::memset(am->peakPeriodSamp, 0, sizeof(am->peakPeriodSamp));
      std::memset(am->peakHeightPkt, 0, sizeof(am->peakHeightPkt));
      am->peakIndex = -1;
      am->curPeakPeriod = 0;
      am->curPeakHeight = 0;
    }
    am->peakIatCountSamp = 0;
  }
  int level = B;
  // Peak mode lapses when no peak has come for twice the longest stored spacing.
  if (am->peakModeDisabled == 0 && am->peakIatCountSamp <= 2 * am->curPeakPeriod) {
    am->peakFound = 1;
    level = std::max<int>(B, am->curPeakHeight);
  } else {
    am->peakFound = 0;
  }
  if (level <= 0) return 256;
  return level << 8;
}

int AutomodeUpdate(Automode* am, int maxBufLen, uint16_t seqNumber, uint32_t timeStamp, int32_t fs,
                   int mdCodec, int streamingMode) {
  if (maxBufLen < 2 || fs <= 0) return -1;
  // The signed 16-bit difference keeps the order right across wrap: 2 after 65535 gives 3.
  const int16_t dSeq = static_cast<int16_t>(seqNumber - am->lastSeqNo);
  const int32_t dTs = static_cast<int32_t>(timeStamp - am->lastTimeStamp);
  int32_t packetLen = am->packetSpeechLenSamp;
  // The packet length is derived from the stream itself: 320 timestamps over 2 sequence numbers
  // give 160.
  if (dSeq > 0 && dTs > 0) packetLen = dTs / dSeq;
  // Without a length the wait cannot be expressed in packets, so this packet only serves as the
  // reference for the next one.
  if (packetLen <= 0) {
    am->lastSeqNo = seqNumber;
    am->lastTimeStamp = timeStamp;
    return 0;
  }
  int64_t iat = am->packetIatCountSamp / static_cast<uint32_t>(packetLen);

  if (streamingMode) {
    const int32_t timeQ8 = static_cast<int32_t>((int64_t{am->packetIatCountSamp} << 8) / packetLen);
    // Sums up lateness in Q8 packets, less a small drift of 2 per packet, so that slow build-ups
    // show even when single gaps look harmless. The highest sum is held for ten minutes and then
    // falls by 4 per packet.
    int32_t cSum = am->cSumIatQ8 + timeQ8 - int32_t{dSeq} * 256 - 2;
    cSum = std::clamp(cSum, 0, 32767);
    am->cSumIatQ8 = static_cast<int16_t>(cSum);
    if (am->cSumIatQ8 > am->maxCSumIatQ8) {
      am->maxCSumIatQ8 = am->cSumIatQ8;
      am->maxCSumUpdateTimer = 0;
    } else if (am->maxCSumUpdateTimer > static_cast<uint32_t>(600 * fs)) {
      am->maxCSumIatQ8 = static_cast<int16_t>(std::max(0, am->maxCSumIatQ8 - 4));
    }
  }
  // Lost packets explain part of the wait, so a jump of 3 in sequence removes up to 2. A packet
  // one place late gets 2 added instead.
  if (dSeq > 1) iat -= std::min<int64_t>(iat, dSeq - 1);
  else if (dSeq < 0) iat += -int64_t{dSeq} + 1;
  if (iat > 64) iat = 64;

  const int32_t f = am->iatProbFact;
  int64_t sum = 0;
  for (int i = 0; i <= 64; ++i) {
    const int32_t p = am->iatProb[i];
    // Multiplies the Q30 bin by the Q15 factor in two halves, which ages the old history.
    am->iatProb[i] = static_cast<int32_t>(((int64_t{f} * (p & 0xFFFF)) >> 15) + int64_t{f} * (p >> 16) * 2);
  }
  // The new arrival gets the share that ageing took away, keeping the total near 1 << 30. The
  // factor starts at 0 and climbs by a quarter of the remaining distance: 0, 8187, 14327. Early
  // packets thus weigh heavily and later ones little.
  am->iatProb[iat] += (32768 - f) << 15;
  am->iatProbFact += (32748 - f) >> 2;
  for (int i = 0; i <= 64; ++i) sum += am->iatProb[i];
  // Rounding leaves a small error, which is spread from the low bins up, with at most a sixteenth
  // of a bin changed at a time.
  int64_t excess = sum - kOne30;
  for (int i = 0; i <= 64 && excess != 0; ++i) {
    const int32_t step = am->iatProb[i] >> 4;
    if (excess > 0) {
      const int32_t d = static_cast<int32_t>(std::min<int64_t>(excess, step));
      am->iatProb[i] -= d;
      excess -= d;
    } else {
      const int32_t d = static_cast<int32_t>(std::min<int64_t>(-excess, step));
      am->iatProb[i] += d;
      excess += d;
    }
  }

  int32_t opt = AutomodeCalculateOptimalLevel(am, fs, mdCodec, static_cast<uint32_t>(iat), streamingMode);
  if (opt > 0) {
    if (streamingMode) opt = std::max<int32_t>(opt, am->maxCSumIatQ8);
    int slots = maxBufLen;
    // Slots needed for the extra delay are set aside first: 100 ms at 8 kHz with 160-sample
    // packets takes 5. The target may then fill three quarters of the rest, as 192 is 0.75 in Q8.
    if (am->extraDelayMs > 0 && packetLen > 0) slots -= am->extraDelayMs * fs / 1000 / packetLen;
    if (slots < 1) slots = 1;
    am->optBufLevel = std::min(opt, slots * 192);
  } else {
    am->packetIatCountSamp = 0;
    am->lastSeqNo = seqNumber;
    am->lastTimeStamp = timeStamp;
    return opt;
  }
  am->packetIatCountSamp = 0;
  am->lastSeqNo = seqNumber;
  am->lastTimeStamp = timeStamp;
  return 0;
}

// Mixes the old level with the current size. With factor 253, an old level of 512 and 3 packets
// now, the result is 506 + 9 = 515.
int AutomodeBufferLevelFilter(Automode* am, uint16_t curSizeMs8, int16_t sampPerCall, int16_t fsMult) {
  if (sampPerCall <= 0 || fsMult <= 0) return -1;
  // Whole packets: the filter's Q8 comes from the factor alone.
  const int32_t sizePkts =
      am->packetSpeechLenSamp > 0 ? (int32_t{curSizeMs8} * fsMult) / am->packetSpeechLenSamp : 0;
  if (am->levelFiltFact != 0)
    am->buffLevelFilt = static_cast<int32_t>(((am->levelFiltFact * int64_t{am->buffLevelFilt}) >> 8) +
                                             (256 - am->levelFiltFact) * int64_t{sizePkts});
  else
    am->buffLevelFilt = sizePkts << 8;
  // Applies the last time-scaling once, without waiting for the slow filter: 80 samples removed
  // from 160-sample packets lower the level by 128, half a packet. Added samples have a negative
  // sampleMemory and raise it.
  if (am->prevTimeScale) {
    if (am->packetSpeechLenSamp > 0) {
      const int64_t corr = (int64_t{am->sampleMemory} << 8) / am->packetSpeechLenSamp;
      am->buffLevelFilt = static_cast<int32_t>(std::max<int64_t>(0, am->buffLevelFilt - corr));
    }
    am->prevTimeScale = 0;
    am->timescaleHoldOff = 32;
  }
  am->packetIatCountSamp += static_cast<uint32_t>(sampPerCall);
  am->peakIatCountSamp += static_cast<uint32_t>(sampPerCall);
  am->maxCSumUpdateTimer += static_cast<uint32_t>(sampPerCall);
  // Halving brings the hold-off from 32 to 0 in six calls.
  am->timescaleHoldOff >>= 1;
  return 0;
}

// Gives the mean arrival interval's deviation from one packet in parts per million. Multiplying by
// 15625 and shifting by 18 in total equals a million over 1 << 24; a mean of 1.5 packets yields
// 500000.
int32_t AutomodeMeanIatPPM(const Automode* am) {
  int64_t sum = 0;
  for (int i = 0; i <= 64; ++i) sum += int64_t{am->iatProb[i] >> 6} * i;
  sum -= int64_t{1} << 24;
  return static_cast<int32_t>(((sum >> 7) * 15625) >> 11);
}

}  // namespace jiteq
