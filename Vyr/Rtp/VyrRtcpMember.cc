/*
 * Turns the packets received from one source into the numbers of an RTCP report block. Update
 * folds each packet into the statistics record; MakeReport derives loss and jitter from it and
 * moves the prior marks that begin the next interval. No lock is taken here, so the caller
 * serialises access to a record.
 */
#include "Vyr/Rtp/VyrRtcpMember.h"

namespace {

constexpr uint32_t kSequenceModulus = 1u << 16;
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;
constexpr int kJitterShift = 4;  // RFC 3550's 1/16 gain

}  // namespace

void VyrRtcpReceiveStatisticsUpdate(VyrRtcpReceiveStatistics* s, uint16_t sequence, uint32_t rtpTimestamp,
                                    int64_t arrivalTicks) {
  if (!s->started) {
    *s = VyrRtcpReceiveStatistics{};
    s->started = true;
    s->baseSequence = s->maxSequence = sequence;
  } else {
    // The distance is taken modulo 65536, so a wrap looks like a small step: from 65534 to 2 gives
    // 4, and cycles grows by 65536. Packets 1 to 99 behind the maximum count as late; 100 behind
    // already counts as a restart.
    const uint16_t delta = static_cast<uint16_t>(sequence - s->maxSequence);
    if (delta != 0 && delta < kMaxDropout) {
      if (sequence < s->maxSequence) s->cycles += kSequenceModulus;
      s->maxSequence = sequence;
    } else if (delta != 0 && delta <= kSequenceModulus - kMaxMisorder) {
      // A very large jump: the source restarted; count from here.
      s->baseSequence = s->maxSequence = sequence;
      s->cycles = 0;
      s->received = 0;
      s->expectedPrior = s->receivedPrior = 0;
      // Timestamps after a restart may have another origin, so no transit difference is taken
      // across the jump.
      s->hasTransit = false;
    }
    // Otherwise a duplicate or a late packet: counted, the maximum stays.
  }
  s->received++;
  const int64_t transit = arrivalTicks - static_cast<int64_t>(rtpTimestamp);
  if (s->hasTransit) {
    int64_t d = transit - s->lastTransit;
    if (d < 0) d = -d;
    // J += (|D| - J) / 16, kept times 16.
    const int64_t j = static_cast<int64_t>(s->jitterQ4);
    // With j = 160 (10 ticks) and d = 26 this gives 160 + 26 - 10 = 176, or 11 ticks.
    s->jitterQ4 = static_cast<uint64_t>(j + d - ((j + (1 << (kJitterShift - 1))) >> kJitterShift));
  }
  s->lastTransit = transit;
  s->hasTransit = true;
}

uint32_t VyrRtcpReceiveStatisticsExtendedMax(const VyrRtcpReceiveStatistics& s) { return s.cycles + s.maxSequence; }

int64_t VyrRtcpReceiveStatisticsCumulativeLost(const VyrRtcpReceiveStatistics& s) {
  if (!s.started) return 0;
  // Duplicates count as received, so the result can be negative.
  const int64_t expected = static_cast<int64_t>(VyrRtcpReceiveStatisticsExtendedMax(s)) - s.baseSequence + 1;
  return expected - static_cast<int64_t>(s.received);
}

VyrRtcpReportBlock VyrRtcpReceiveStatisticsMakeReport(VyrRtcpReceiveStatistics* s, uint32_t ssrc) {
  VyrRtcpReportBlock block;
  block.ssrc = ssrc;
  if (!s->started) return block;
  const uint32_t extendedMax = VyrRtcpReceiveStatisticsExtendedMax(*s);
  const uint32_t expected = extendedMax - s->baseSequence + 1;
  const int64_t lost = static_cast<int64_t>(expected) - s->received;
  block.cumulativeLost = static_cast<int32_t>(lost);
  block.extendedHighestSequence = extendedMax;
  block.jitter = static_cast<uint32_t>(s->jitterQ4 >> kJitterShift);
  const uint32_t expectedInterval = expected - s->expectedPrior;
  const uint32_t receivedInterval = s->received - s->receivedPrior;
  s->expectedPrior = expected;
  s->receivedPrior = s->received;
  // The expected count grows only when a packet is received, so the quotient stays below 256: 10
  // expected and 8 received give 512 / 10 = 51.
  if (expectedInterval != 0 && expectedInterval > receivedInterval) {
    block.fractionLost = static_cast<uint8_t>(((uint64_t{expectedInterval} - receivedInterval) << 8) / expectedInterval);
  }
  return block;
}
