// The playout decision and what it takes out of the buffer: the limits the
// filtered level is held between, the frames of one packet taken in one
// call, the jitter-peak and streaming levels, and the playout modes that
// switch the adaptive buffer off (off and fax).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"
#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"

using namespace jiteq;

namespace {

constexpr uint32_t kNow = 1000;

// The decision of one call at 8 kHz with the needed packet in the buffer and
// no extra delay. A filter factor of 256 keeps the filtered level exactly
// where the case puts it.
int16_t DecideAt(int32_t optimal, int16_t packetLen, int32_t filtered, int32_t holdOff, int lastMode) {
  MCUInst mcu{};
  McuReset(&mcu);
  Automode* am = &mcu.BufferStat_inst.Automode_inst;
  AutomodeReset(am, 240);
  AutomodeSetPacketSpeechLen(am, packetLen, 8000);
  am->optBufLevel = optimal;
  am->levelFiltFact = 256;
  am->buffLevelFilt = filtered;
  // The level filter halves the hold-off before the decision reads it.
  am->timescaleHoldOff = 2 * holdOff;
  return BufstatsDecision(&mcu, static_cast<uint16_t>(packetLen), 0, kNow, kNow, 0, 0, lastMode, kPlayoutOn, 80, 0,
                          1, 0, 0);
}

}  // namespace

// Low limit 3/4 of the optimal level, high limit the larger of the optimal
// level and the low limit plus 20 ms, both in packets (Q8).
TEST(JitEqDecision, FilteredLevelAroundBothLimits) {
  struct Case {
    const char* what;
    int32_t optimal;
    int16_t packetLen;
    int32_t filtered;
    int32_t holdOff;
    int lastMode;
    int16_t expected;
  } cases[] = {
      // 8 packets of 20 ms: low 6 packets, high the optimal level.
      {"just below the low limit", 2048, 160, 1535, 0, kModeNormal, kBufstatsPreemptiveExpand},
      {"at the low limit", 2048, 160, 1536, 0, kModeNormal, kBufstatsNormal},
      {"just below the high limit", 2048, 160, 2047, 0, kModeNormal, kBufstatsNormal},
      {"at the high limit", 2048, 160, 2048, 0, kModeNormal, kBufstatsAccelerate},
      // 2 packets of 20 ms: low 1.5 packets, high 1.5 packets + 20 ms = 2.5.
      {"small optimum, just below low", 512, 160, 383, 0, kModeNormal, kBufstatsPreemptiveExpand},
      {"small optimum, at low", 512, 160, 384, 0, kModeNormal, kBufstatsNormal},
      {"small optimum, at the optimum", 512, 160, 512, 0, kModeNormal, kBufstatsNormal},
      {"small optimum, just below high", 512, 160, 639, 0, kModeNormal, kBufstatsNormal},
      {"small optimum, at high", 512, 160, 640, 0, kModeNormal, kBufstatsAccelerate},
      // 30 ms packets: 20 ms is 2/3 of a packet (170 in Q8).
      {"30 ms packets, just below high", 512, 240, 553, 0, kModeNormal, kBufstatsNormal},
      {"30 ms packets, at high", 512, 240, 554, 0, kModeNormal, kBufstatsAccelerate},
      // An odd optimum: the low limit is half plus a quarter, each rounded down.
      {"odd optimum, just below low", 1023, 160, 765, 0, kModeNormal, kBufstatsPreemptiveExpand},
      {"odd optimum, at low", 1023, 160, 766, 0, kModeNormal, kBufstatsNormal},
      // The hold-off after a time stretch blocks both, unless the level is
      // four times the high limit.
      {"hold-off, below low", 2048, 160, 1535, 1, kModeNormal, kBufstatsNormal},
      {"hold-off, at high", 2048, 160, 2048, 1, kModeNormal, kBufstatsNormal},
      {"hold-off, just below 4x high", 2048, 160, 8191, 1, kModeNormal, kBufstatsNormal},
      {"hold-off, at 4x high", 2048, 160, 8192, 1, kModeNormal, kBufstatsAccelerate},
      // After a concealment the packet plays as it is.
      {"after expand, below low", 2048, 160, 1535, 0, kModeExpand, kBufstatsNormal},
      {"after expand, at high", 2048, 160, 2048, 0, kModeExpand, kBufstatsNormal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideAt(c.optimal, c.packetLen, c.filtered, c.holdOff, c.lastMode), c.expected) << c.what;
}

namespace {

// A decoder of short frames whose first byte says how many samples it holds.
int DurationOfFrame(void*, const uint8_t* payload, int len) { return len > 0 ? payload[0] : -1; }

int16_t DecodeFrame(void*, const uint8_t* payload, int16_t len, int16_t* out, int16_t* type) {
  *type = 1;
  const int n = len > 0 ? payload[0] : 0;
  for (int i = 0; i < n; ++i) out[i] = 100;
  return static_cast<int16_t>(n);
}

// Payload blocks the decision step wrote into the shared block.
int PayloadBlocks(const SharedBlock& sh) {
  int blocks = 0;
  for (int at = 0; at < kSharedWords && sh.words[at] != 0; at += 1 + (((sh.words[at] & 0x7FFF) + 1) >> 1))
    ++blocks;
  return blocks;
}

}  // namespace

// One call takes out what plays in 10 ms (80 units): further packets go
// along while they are the next sequence number, or frames of the same
// packet starting exactly one packet size after the first one taken.
TEST(JitEqDecisionStep, ExtractionFollowsTheFirstPacketsFrames) {
  struct Case {
    const char* what;
    uint16_t seq[4];
    uint32_t offset[4];
    int taken;
  } cases[] = {
      {"consecutive packets of 20 samples", {7, 8, 9, 10}, {0, 20, 40, 60}, 4},
      {"frames of one packet: only the one after the first", {7, 7, 7, 7}, {0, 20, 40, 60}, 2},
      {"a frame of the same packet with a hole before it", {7, 7, 7, 7}, {0, 40, 60, 80}, 1},
      {"a packet that is not the next one", {7, 9, 10, 11}, {0, 20, 40, 60}, 1},
  };
  for (const auto& c : cases) {
    jiteq_test::Instance j;
    OstraJitEQ_CodecDef def{};
    def.codec = kDecoderArbitrary;
    def.payloadType = 96;
    def.funcDecode = DecodeFrame;
    def.funcDurationEst = DurationOfFrame;
    def.codec_fs = 8000;
    ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &def), 0) << c.what;
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(j.Insert(96, c.seq[k], kNow + c.offset[k], {20, 1, 2, 3}), 0) << c.what;

    MainInst* m = static_cast<MainInst*>(j.get());
    m->shared.playedOutTS = kNow;
    m->shared.samplesLeft = 0;
    m->shared.lastMode = kModeNormal;
    m->shared.frameLen = 0;
    ASSERT_EQ(SignalMCU(m), 0) << c.what;
    EXPECT_EQ(m->shared.instr & 0xF000, kInstrNormal) << c.what;
    EXPECT_EQ(PayloadBlocks(m->shared), c.taken) << c.what;
    EXPECT_EQ(m->MCUinst.PacketBuffer_inst.numPacketsInBuffer, 4 - c.taken) << c.what;
  }
}

namespace {

// The delay statistics fed as packets arrive: `calls` output calls of 10 ms
// pass before each packet, one 20 ms packet per sequence number at 8 kHz.
struct Arrivals {
  explicit Arrivals(int streaming = 0) : streaming(streaming) {
    AutomodeReset(&am, 240);
    AutomodeSetPacketSpeechLen(&am, 160, 8000);
  }
  void Packet(int calls) {
    for (int c = 0; c < calls; ++c) AutomodeBufferLevelFilter(&am, 160, 80, 1);
    ts += 160;
    AutomodeUpdate(&am, 240, seq++, ts, 8000, 0, streaming);
  }
  void Steady(int packets) {
    for (int k = 0; k < packets; ++k) Packet(2);
  }
  // The network stalls for `packets` packet times, then the held packets
  // come in one burst.
  void Stall(int packets) {
    Packet(2 * packets);
    for (int k = 1; k < packets; ++k) Packet(0);
  }
  Automode am{};
  int streaming;
  uint16_t seq = 0;
  uint32_t ts = 0;
};

}  // namespace

// Stalls of 10 packets every 2 s: the first peak only arms the peak mode and
// the next two enable it, after which the level holds the peaks' height
// until twice the longest period has passed without one.
TEST(JitEqDelayStatistics, PeakModeHoldsThePeakHeightBetweenPeaks) {
  Arrivals a;
  a.Steady(500);
  ASSERT_EQ(a.am.optBufLevel, 256);
  ASSERT_EQ(a.am.peakFound, 0);

  const int steadyBetween = 100 - 10;  // 2 s between the stalls' ends
  a.Stall(10);
  EXPECT_EQ(a.am.peakIndex, 0) << "the first peak starts the record";
  EXPECT_EQ(a.am.peakFound, 0);
  a.Steady(steadyBetween);
  a.Stall(10);
  EXPECT_EQ(a.am.peakFound, 0) << "peak mode is disabled for two more peaks";
  a.Steady(steadyBetween);
  a.Stall(10);
  EXPECT_EQ(a.am.peakFound, 1);
  EXPECT_EQ(a.am.optBufLevel, 10 * 256) << "the level is the peaks' height";
  a.Steady(50);  // 1 s: still within twice the period
  EXPECT_EQ(a.am.peakFound, 1);
  EXPECT_EQ(a.am.optBufLevel, 10 * 256);

  a.Steady(200);  // 4 s more: past twice the 2 s period
  EXPECT_EQ(a.am.peakFound, 0);
  EXPECT_LT(a.am.optBufLevel, 10 * 256);

  // A peak after more than 20 s forgets them all: the level is B again.
  a.Steady(1100);
  a.Stall(10);
  EXPECT_EQ(a.am.peakIndex, -1);
  EXPECT_EQ(a.am.curPeakHeight, 0);
  EXPECT_EQ(a.am.optBufLevel, 256);
}

// Streaming keeps far rarer gaps under the level (0.05 % against 5 %) and
// follows the cumulative lateness of a sender running slow, which the
// histogram of whole-packet gaps never shows.
TEST(JitEqDelayStatistics, StreamingModeCoversRareGapsAndSlowSenders) {
  struct Case {
    const char* what;
    void (*feed)(Arrivals&);
    bool followsCumulativeSum;
  } cases[] = {
      // 12 s apart, too far for the peak mode to take the stalls up.
      {"a 6-packet stall every 12 s",
       [](Arrivals& a) {
         for (int k = 0; k < 5; ++k) {
           a.Steady(594);
           a.Stall(6);
         }
       },
       false},
      {"every fourth packet 10 ms late, never made up",
       [](Arrivals& a) {
         for (int k = 0; k < 100; ++k) {
           a.Steady(3);
           a.Packet(3);
         }
       },
       true},
  };
  for (const auto& c : cases) {
    Arrivals normal(0), streaming(1);
    normal.Steady(200);
    streaming.Steady(200);
    c.feed(normal);
    c.feed(streaming);
    EXPECT_EQ(normal.am.optBufLevel, 256) << c.what << ": under 5 % of the gaps exceed one packet";
    EXPECT_GT(streaming.am.optBufLevel, 4 * 256) << c.what;
    if (c.followsCumulativeSum) {
      EXPECT_GT(streaming.am.maxCSumIatQ8, 4 * 256) << c.what;
      EXPECT_EQ(streaming.am.optBufLevel, std::min<int32_t>(streaming.am.maxCSumIatQ8, 240 * 192)) << c.what;
    } else {
      EXPECT_GE(streaming.am.optBufLevel, 6 * 256) << c.what;
    }
    EXPECT_EQ(normal.am.maxCSumIatQ8, 0) << c.what << ": only streaming keeps the sum";
  }
}

// With the jitter buffer off or in fax mode, a packet present plays as it
// is, a gap before the next packet is filled while the time stamp advances,
// and an empty buffer is filled without advancing it.
TEST(JitEqDecision, OffAndFaxModesFillGapsWithoutTimeStretching) {
  struct Case {
    const char* what;
    int16_t playoutMode;
    uint32_t available;
    int noPacket;
    int16_t cngOn;
    int32_t filtered;
    int16_t expected;
  } cases[] = {
      {"off, needed packet, level far above", kPlayoutOff, kNow, 0, 0, 40 * 256, kBufstatsNormal},
      {"fax, needed packet, level far below", kPlayoutFax, kNow, 0, 0, 0, kBufstatsNormal},
      {"off, packet ahead", kPlayoutOff, kNow + 160, 0, 0, 256, kBufstatsAlternativePLCIncTS},
      {"fax, packet ahead", kPlayoutFax, kNow + 160, 0, 0, 256, kBufstatsAudioRepetitionIncTS},
      {"off, no packet", kPlayoutOff, 0, 1, 0, 0, kBufstatsAlternativePLC},
      {"fax, no packet", kPlayoutFax, 0, 1, 0, 0, kBufstatsAudioRepetition},
      {"fax, no packet during comfort noise", kPlayoutFax, 0, 1, 1, 0, kBufstatsRFC3389CNGNoPacket},
      {"fax, packet ahead during codec comfort noise", kPlayoutFax, kNow + 160, 0, 2, 0, kBufstatsCodecInternalCNG},
  };
  for (const auto& c : cases) {
    MCUInst mcu{};
    McuReset(&mcu);
    Automode* am = &mcu.BufferStat_inst.Automode_inst;
    AutomodeReset(am, 240);
    AutomodeSetPacketSpeechLen(am, 160, 8000);
    am->optBufLevel = 2 * 256;
    am->levelFiltFact = 256;
    am->buffLevelFilt = c.filtered;
    am->timescaleHoldOff = 0;
    mcu.BufferStat_inst.w16_cngOn = c.cngOn;
    EXPECT_EQ(BufstatsDecision(&mcu, 160, 0, kNow, c.available, c.noPacket, 0, kModeNormal, c.playoutMode, 80, 0, 1,
                               0, 0),
              c.expected)
        << c.what;
  }
}

namespace {

// Plays 20 ms PCMU packets 0..11 (all in the buffer from the start, `lost`
// left out) in `mode` and returns the 10 ms blocks.
std::vector<std::vector<int16_t>> PlayWithLoss(OstraJitEQPlayoutMode mode, int lost) {
  jiteq_test::Instance j;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  EXPECT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
  EXPECT_EQ(OstraJitEQ_SetPlayoutMode(j.get(), mode), 0);
  for (int k = 0; k < 12; ++k) {
    const uint32_t ts = 160u * static_cast<uint32_t>(k);
    if (k == lost) continue;
    EXPECT_EQ(j.Insert(0, static_cast<uint16_t>(k), ts, jiteq_test::PcmuSine(ts, 160, 310.0)), 0);
  }
  std::vector<std::vector<int16_t>> blocks;
  std::vector<int16_t> out;
  for (int b = 0; b < 22; ++b) {
    EXPECT_EQ(j.Out(&out), 0);
    EXPECT_EQ(out.size(), 80u);
    blocks.push_back(out);
  }
  return blocks;
}

bool Silent(const std::vector<int16_t>& v) {
  for (int16_t s : v)
    if (s != 0) return false;
  return true;
}

}  // namespace

// Packet 5 (blocks 10 and 11) lost: fax mode plays the last block's worth
// again, off mode plays silence (no concealment function), and both come
// back on the packets' own time, as a run without the loss plays them.
TEST(JitEqPlayout, OffAndFaxModesFillALossAndKeepTheTimeLine) {
  struct Case {
    const char* what;
    OstraJitEQPlayoutMode mode;
    bool repeats;
  } cases[] = {
      {"fax repeats", kPlayoutFax, true},
      {"off is silent", kPlayoutOff, false},
  };
  for (const auto& c : cases) {
    const auto lossy = PlayWithLoss(c.mode, 5);
    const auto whole = PlayWithLoss(c.mode, -1);
    EXPECT_NE(lossy[10], whole[10]) << c.what;
    EXPECT_FALSE(Silent(lossy[9])) << c.what;
    if (c.repeats) {
      EXPECT_FALSE(Silent(lossy[11])) << c.what;
      EXPECT_EQ(lossy[11], lossy[10]) << c.what << ": the same call's worth again";
    } else {
      EXPECT_TRUE(Silent(lossy[11])) << c.what;
    }
    for (size_t b = 13; b < lossy.size(); ++b) EXPECT_EQ(lossy[b], whole[b]) << c.what << ", block " << b;
  }
}
