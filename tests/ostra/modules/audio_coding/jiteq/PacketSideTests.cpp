// The packet side: codec database rules, splitting, the packet buffer's
// memory ring, RED payloads (with malformed block lengths), telephone
// events and the delay statistics.
#include <gtest/gtest.h>

#include <vector>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"
#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"

using namespace jiteq;

namespace {

// Exercises the internal packet functions mostly on bare structures, where a failure comes back
// directly as a negative code, and goes through the interface where registration, splitting and
// buffering must work together. Packets pass from payload bytes through splitting into the slots
// of the packet buffer, and the later tests feed arrival gaps and buffer levels to the statistics
// that choose the next playout operation. The small builders fill only the fields these tests
// need. Each test sets up its own state, so their order does not matter.
OstraJitEQ_CodecDef Def(OstraJitEQDecoder codec, int16_t pt, uint16_t fs) {
  OstraJitEQ_CodecDef d{};
  d.codec = codec;
  d.payloadType = pt;
  d.codec_fs = fs;
  return d;
}

// Sizes are in 16-bit words while the storage is in 32-bit elements for alignment; the extra
// element covers odd sizes, so 149 words get 75 elements. The result of the setup is kept, as some
// tests expect it to fail.
struct Buffer {
  explicit Buffer(int slots, int words) : memory(static_cast<size_t>(words / 2 + 1)) {
    result = PacketBufferInit(&buf, slots, reinterpret_cast<int16_t*>(memory.data()), words);
  }
  PacketBuf buf{};
  std::vector<uint32_t> memory;
  int result;
};

// The packet only borrows the payload's bytes, so the vector must live until the packet has been
// inserted or split.
RTPPacket Packet(uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload, int16_t pt = 0) {
  RTPPacket p;
  p.seqNumber = seq;
  p.timeStamp = ts;
  p.payloadType = pt;
  p.payload = payload.data();
  p.payloadLen = static_cast<int16_t>(payload.size());
  return p;
}

}  // namespace

TEST(JitEqCodecDb, AddRemoveAndLookUp) {
  CodecDb db;
  CodecDbReset(&db);
  OstraJitEQ_CodecDef pcmu = Def(kDecoderPCMu, 0, 8000), pcma = Def(kDecoderPCMa, 8, 8000),
                      g722 = Def(kDecoderG722, 9, 16000);
  ASSERT_EQ(CodecDbAdd(&db, &pcmu), 0);
  ASSERT_EQ(CodecDbAdd(&db, &pcma), 0);
  ASSERT_EQ(CodecDbAdd(&db, &g722), 0);
  // The first of three entries goes, so the lookups that follow show that the remaining ones are
  // still found under their own payload types.
  EXPECT_EQ(CodecDbRemove(&db, kDecoderPCMu), 0);
  EXPECT_EQ(CodecDbGetCodec(&db, 8), kDecoderPCMa);
  EXPECT_EQ(CodecDbGetCodec(&db, 9), kDecoderG722);
  // The codes tell the failures apart: an unknown payload type, removal of an absent codec, and a
  // codec without a payload type.
  EXPECT_EQ(CodecDbGetCodec(&db, 0), -5004);
  EXPECT_EQ(CodecDbRemove(&db, kDecoderPCMu), -5005);
  EXPECT_EQ(CodecDbGetPayload(&db, kDecoderPCMu), -5003);

  // Comfort noise: a second one at 16 kHz only records its payload type.
  OstraJitEQ_CodecDef cn8 = Def(kDecoderCNG, 13, 8000), cn16 = Def(kDecoderCNG, 98, 16000);
  ASSERT_EQ(CodecDbAdd(&db, &cn8), 0);
  const int16_t countBefore = db.noOfCodecs;
  ASSERT_EQ(CodecDbAdd(&db, &cn16), 0);
  EXPECT_EQ(db.noOfCodecs, countBefore);
  EXPECT_EQ(CodecDbGetCodec(&db, 98), kDecoderCNG);
  EXPECT_EQ(CodecDbGetSampleRate(&db, 98), 16000);
  // PCMu itself was removed above and is free again; the refusal comes from payload type 98, which
  // is occupied although it added no entry to the count.
  OstraJitEQ_CodecDef taken = Def(kDecoderPCMu, 98, 8000);
  EXPECT_EQ(CodecDbAdd(&db, &taken), -5007);

  struct Bad {
    int codec;
    uint16_t fs;
    int result;
  };
  const Bad bad[] = {{0, 8000, -5008}, {42, 8000, -5008}, {12, 8000, -5008}, {25, 8000, -5008},
                     {1, 44100, -5009}};
  for (const Bad& b : bad) {
    // Payload type 50 is unused, so a clash cannot be the cause of these refusals.
    OstraJitEQ_CodecDef d = Def(static_cast<OstraJitEQDecoder>(b.codec), 50, b.fs);
    EXPECT_EQ(CodecDbAdd(&db, &d), b.result) << b.codec;
  }
}

TEST(JitEqCodecDb, SplitRulesAndScaling) {
  int16_t bytes = 0, time = 0;
  // The frame size follows from divisibility: 76 is 2 * 38 and 100 is 2 * 50, while 40 is a
  // multiple of neither and is refused.
  EXPECT_EQ(CodecDbGetSplitInfo(kDecoderILBC, 76, &bytes, &time), 0);
  EXPECT_EQ(bytes, 38);
  EXPECT_EQ(time, 160);
  EXPECT_EQ(CodecDbGetSplitInfo(kDecoderILBC, 100, &bytes, &time), 0);
  EXPECT_EQ(bytes, 50);
  EXPECT_EQ(time, 240);
  EXPECT_EQ(CodecDbGetSplitInfo(kDecoderILBC, 40, &bytes, &time), -4010);
  EXPECT_EQ(CodecDbGetSplitInfo(kDecoderRED, 40, &bytes, &time), -5006);

  MCUInst mcu{};
  CodecDbReset(&mcu.codec_DB_inst);
  OstraJitEQ_CodecDef opus = Def(kDecoderOpus, 111, 32000);
  ASSERT_EQ(CodecDbAdd(&mcu.codec_DB_inst, &opus), 0);
  // The scaling has to be selected for the payload type before any stamp is converted.
  ASSERT_EQ(GetTimestampScaling(&mcu, 111), 0);
  mcu.externalTS = 1000;
  mcu.internalTS = 1000;
  // Distances from the paired anchors are scaled, not the stamps themselves: 960 ticks at 48 kHz
  // are 640 at 32 kHz, added to 1000.
  EXPECT_EQ(ScaleTimestampExternalToInternal(&mcu, 1960), 1640u);
  EXPECT_EQ(ScaleTimestampInternalToExternal(&mcu, 1640), 1960u);
  // Across the 32-bit wrap the distance still scales.
  mcu.externalTS = 0xFFFFFF00u;
  // The sum wraps to 704, yet the unsigned distance from the anchor is still 960.
  EXPECT_EQ(ScaleTimestampExternalToInternal(&mcu, 0xFFFFFF00u + 960), 1000u + 640);
  EXPECT_EQ(GetTimestampScaling(&mcu, 5), -5004);
}

TEST(JitEqPacketBuffer, SplitsSampleCodecsIntoChunks) {
  jiteq_test::Instance j;
  OstraJitEQ_CodecDef pcmu = jiteq_test::PcmuDef(0);
  OstraJitEQ_CodecDef g722 = Def(kDecoderG722, 9, 16000);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &pcmu), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &g722), 0);
  // The opaque handle is the internal instance, which gives access to the slot tables.
  auto* m = static_cast<MainInst*>(j.get());
  PacketBuf* buf = &m->MCUinst.PacketBuffer_inst;

  struct Case {
    uint8_t pt;
    size_t bytes;
    std::vector<int> lengths;
    uint32_t step;
  };
  // Payloads of 320 and 480 bytes are halved, 160 stays whole. The step between the halves is in
  // samples: 240 bytes are 240 samples of PCMu but 480 of G.722, which packs two samples into a
  // byte. A step of 0 marks a packet that is not split.
  const Case cases[] = {{0, 480, {240, 240}, 240}, {0, 160, {160}, 0},       {0, 320, {160, 160}, 160},
                        {9, 160, {160}, 0},         {9, 480, {240, 240}, 480}, {9, 320, {160, 160}, 320}};
  uint16_t seq = 1;
  for (const Case& c : cases) {
    // Emptied for each case, so the slots read below hold this packet's chunks alone.
    PacketBufferFlush(buf);
    ASSERT_EQ(j.Insert(c.pt, seq, 16000u * seq, std::vector<uint8_t>(c.bytes, 0x55)), 0);
    ++seq;
    ASSERT_EQ(buf->numPacketsInBuffer, static_cast<int>(c.lengths.size())) << int(c.pt) << " " << c.bytes;
    std::vector<int> seen;
    std::vector<uint32_t> stamps;
    for (int i = 0; i < buf->maxInsertPositions; ++i)
      if (buf->payloadLengthBytes[i] > 0) {
        seen.push_back(buf->payloadLengthBytes[i]);
        stamps.push_back(buf->timeStamp[i]);
      }
    // Lengths are gathered in slot order, so this also checks that the chunks are stored in
    // sequence.
    EXPECT_EQ(seen, c.lengths);
    if (stamps.size() == 2) {
      EXPECT_EQ(stamps[1] - stamps[0], c.step);
    }
  }
}

TEST(JitEqPacketBuffer, FullMemoryFlushesAndSaysSo) {
  Buffer b(10, 150);
  ASSERT_EQ(b.result, 0);
  const std::vector<uint8_t> payload(40, 1);  // 20 words of the 50 left for payloads
  int16_t flushed = 0;
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(1, 0, payload), &flushed), 0);
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(2, 160, payload), &flushed), 0);
  EXPECT_EQ(flushed, 0);
  // Two packets occupy 40 of the 50 words, leaving 10 where 20 are needed. The buffer is emptied
  // and the new packet stored, so the insert succeeds and only the flag tells of the loss.
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(3, 320, payload), &flushed), 0);
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(b.buf.numPacketsInBuffer, 1);

  // One word below the 150 that the next buffer is accepted with.
  Buffer tooSmall(600, 149);
  EXPECT_EQ(tooSmall.result, -4001);
  Buffer smallest(2, 150);
  EXPECT_EQ(smallest.result, 0);
  // 400 bytes are 200 words, more than the entire memory, so even a flush cannot make room.
  EXPECT_EQ(PacketBufferInsert(&smallest.buf, Packet(1, 0, std::vector<uint8_t>(400, 1)), &flushed), -1);
}

// The buffered duration counts every packet held wherever the ring has put
// it: after a wrap the packets sit at both ends of the slots, with holes
// where the oldest were taken out. (No codec gives a duration here, so each
// packet counts as the packet size.)
TEST(JitEqPacketBuffer, SizeCountsEveryPacketAcrossTheRing) {
  Buffer b(8, 2000);
  ASSERT_EQ(b.result, 0);
  CodecDb db;
  CodecDbReset(&db);
  b.buf.packSizeSamples = 160;
  const std::vector<uint8_t> payload(40, 1);
  int16_t flushed = 0;
  uint16_t seq = 1;
  // The sequence number is shared across calls, so each batch continues where the last one ended.
  // A flush would empty the ring and spoil the slot layout, hence the check after each insert.
  auto insert = [&](int count) {
    for (int k = 0; k < count; ++k, ++seq) {
      ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(seq, 160u * seq, payload), &flushed), 0);
      ASSERT_EQ(flushed, 0);
    }
  };
  auto extract = [&](int slot) {
    RTPPacket p;
    int32_t waited = 0;
    std::vector<int16_t> dest(40);
    ASSERT_EQ(PacketBufferExtract(&b.buf, &p, slot, &waited, dest.data(), static_cast<int>(dest.size())), 0);
  };
  auto occupied = [&] {
    std::vector<int> slots;
    for (int i = 0; i < b.buf.maxInsertPositions; ++i)
      if (b.buf.payloadLengthBytes[i] > 0) slots.push_back(i);
    return slots;
  };
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 0);
  insert(5);  // slots 0-4
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 5 * 160);
  // Slots 0 to 3 are emptied and slot 4 stays, so the next batch has to wrap around past it.
  for (int slot = 0; slot < 4; ++slot) extract(slot);
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 160);
  insert(4);  // slots 5-7, then 0 after the wrap
  EXPECT_EQ(occupied(), (std::vector<int>{0, 4, 5, 6, 7}));
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 5 * 160);
  extract(5);  // a hole in the middle
  EXPECT_EQ(occupied(), (std::vector<int>{0, 4, 6, 7}));
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 4 * 160);
  PacketBufferFlush(&b.buf);
  EXPECT_EQ(PacketBufferGetSize(&b.buf, &db), 0);
}

TEST(JitEqPacketBuffer, EraseOldKeepsWrappedStamps) {
  Buffer b(10, 2000);
  CodecDb db;
  CodecDbReset(&db);
  const std::vector<uint8_t> payload(160, 1);
  int16_t flushed = 0;
  const uint32_t now = 100000;
  // Three distances are compared with the current stamp: 100 behind is late and gets dropped,
  // 40000 behind is more than half of the 16-bit range, and the last is due now.
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(1, now - 100, payload), &flushed), 0);
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(2, now - 40000, payload), &flushed), 0);
  ASSERT_EQ(PacketBufferInsert(&b.buf, Packet(3, now, payload), &flushed), 0);
  uint32_t ts = 0;
  int slot = -1;
  int16_t pt = -1;
  // The final argument switches on the removal of late packets during the search.
  ASSERT_EQ(PacketBufferFindLowestTimestamp(&b.buf, now, &ts, &slot, &pt, 1), 0);
  EXPECT_EQ(b.buf.discardedPackets, 1);
  EXPECT_EQ(b.buf.numPacketsInBuffer, 2);
  EXPECT_EQ(ts, now - 40000);  // kept: that far behind is taken for a wrap, not a late packet
}

TEST(JitEqRed, SplitsPrimaryAndRedundantCopy) {
  // One redundant block of 20 bytes at offset 160 (payload type 0), primary of 30 bytes.
  std::vector<uint8_t> red = {0x80 | 0, static_cast<uint8_t>(160 >> 6), static_cast<uint8_t>(((160 & 0x3F) << 2) | 0),
                              20, 0};
  // The offset straddles two bytes: 160 is 2 * 64 + 32, giving 2 and then 32 << 2 = 128. The two
  // low bits left over are the top of the 10-bit block length.
  red.insert(red.end(), 20, 0xAA);
  // The primary comes last and carries no length; it is what remains, 55 - 5 - 20 = 30 bytes.
  red.insert(red.end(), 30, 0xBB);
  RTPPacket in = Packet(7, 8000, red, 127);
  RTPPacket out[2];
  int count = 0;
  int16_t discarded = 0;
  ASSERT_EQ(RedSplit(in, out, &count, &discarded), 0);
  ASSERT_EQ(count, 2);
  // The primary is delivered first although it is last in the payload.
  EXPECT_EQ(out[0].payloadLen, 30);
  EXPECT_EQ(out[0].payload[0], 0xBB);
  EXPECT_EQ(out[0].timeStamp, 8000u);
  EXPECT_EQ(out[0].rcuPlCntr, 0);
  EXPECT_EQ(out[1].payloadLen, 20);
  EXPECT_EQ(out[1].payload[0], 0xAA);
  EXPECT_EQ(out[1].timeStamp, 8000u - 160);
  EXPECT_EQ(out[1].rcuPlCntr, 1);

  // Primary before its redundant copy when both carry the same stamp.
  Buffer b(10, 2000);
  int16_t flushed = 0;
  // The copy is given the primary's stamp and inserted first, so neither the stamp nor the order
  // of insertion can explain why the primary wins.
  RTPPacket copy = out[1];
  copy.timeStamp = 8000;
  ASSERT_EQ(PacketBufferInsert(&b.buf, copy, &flushed), 0);
  ASSERT_EQ(PacketBufferInsert(&b.buf, out[0], &flushed), 0);
  uint32_t ts = 0;
  int slot = -1;
  int16_t pt = -1;
  PacketBufferFindLowestTimestamp(&b.buf, 8000, &ts, &slot, &pt, 0);
  EXPECT_EQ(b.buf.rcuPlCntr[slot], 0);
}

TEST(JitEqRed, BlockLengthsBeyondThePayloadAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int result;
  };
  std::vector<uint8_t> longBlock = {0x80, 0, 0x03, 0xFF, 0};  // claims 1023 bytes of redundancy
  longBlock.insert(longBlock.end(), 10, 1);
  std::vector<uint8_t> twoBlocks = {0x80, 0, 0, 8, 0x80, 0, 0, 8, 0};  // 16 bytes claimed, 4 present
  twoBlocks.insert(twoBlocks.end(), 4, 1);
  // Two failures are kept apart: -7001 when the claimed lengths exceed the data, also used for an
  // empty payload, and -7002 when the bytes end before the headers do.
  const Case cases[] = {{"redundant block longer than the payload", longBlock, -7001},
                        {"two blocks longer than the payload", twoBlocks, -7001},
                        {"header cut short", {0x80, 0, 0}, -7002},
                        {"no primary header", {0x80, 0, 0, 0}, -7002},
                        {"empty", {}, -7001}};
  for (const Case& c : cases) {
    RTPPacket in = Packet(1, 1000, c.payload, 127);
    RTPPacket out[2];
    int count = 0;
    int16_t discarded = 0;
    EXPECT_EQ(RedSplit(in, out, &count, &discarded), c.result) << c.what;
    // A refused payload must yield no packets, not even the blocks that came before the bad one.
    EXPECT_EQ(count, 0) << c.what;
  }

  // Through the interface: the error is recorded and nothing is buffered.
  jiteq_test::Instance j;
  OstraJitEQ_CodecDef pcmu = jiteq_test::PcmuDef(0);
  OstraJitEQ_CodecDef redDef = Def(kDecoderRED, 127, 8000);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &pcmu), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &redDef), 0);
  // Payload type 127 is registered as RED above, so the insert goes through the splitter. The
  // caller sees -1, and the code is kept without its sign.
  EXPECT_EQ(j.Insert(127, 1, 1000, longBlock), -1);
  EXPECT_EQ(j.error(), 7001);
  EXPECT_EQ(static_cast<MainInst*>(j.get())->MCUinst.PacketBuffer_inst.numPacketsInBuffer, 0);
}

TEST(JitEqDtmfQueue, VolumeLimitAndFifthEvent) {
  DtmfQueue q{};
  ASSERT_EQ(DtmfQueueInit(&q, 8000, 560), 0);
  // The second byte holds the volume as a level below 0 dBm0, so 40 is quieter than the 10 used
  // below. Such an event is ignored without an error.
  const uint8_t loud[4] = {5, 40, 0, 160};
  EXPECT_EQ(DtmfQueueInsert(&q, loud, 4, 0), 0);
  EXPECT_EQ(q.count, 0);
  for (int e = 0; e < 5; ++e) {
    const uint8_t ev[4] = {static_cast<uint8_t>(e), 10, 0, 160};
    // Stamps 1000 apart with a duration of 160 make these separate events, not updates of one. The
    // queue has room for four, and the fifth is still accepted and ends up in the last place.
    ASSERT_EQ(DtmfQueueInsert(&q, ev, 4, static_cast<uint32_t>(1000 * e)), 0);
  }
  EXPECT_EQ(q.count, 4);
  EXPECT_EQ(q.entries[3].event, 4);
  // An event takes four bytes, so three are refused.
  EXPECT_EQ(DtmfQueueInsert(&q, loud, 3, 0), -6002);
  EXPECT_EQ(DtmfQueueInit(&q, 44100, 560), -6001);
}

TEST(JitEqDelayStatistics, SteadyStreamSettlesAtOnePacketAndLateOnesRaiseIt) {
  Automode am{};
  AutomodeReset(&am, 240);
  AutomodeSetPacketSpeechLen(&am, 160, 8000);
  uint32_t ts = 0;
  uint16_t seq = 0;
  for (int k = 0; k < 2000; ++k) {
    // Two calls of 80 samples let 160 pass, exactly one packet, so each recorded gap is 1.
    AutomodeBufferLevelFilter(&am, 160, 80, 1);
    AutomodeBufferLevelFilter(&am, 160, 80, 1);
    AutomodeUpdate(&am, 240, seq++, ts += 160, 8000, 0, 0);
  }
  // Levels are in Q8, so 256 stands for one packet.
  EXPECT_EQ(am.optBufLevel, 256);
  int64_t sum = 0;
  for (int32_t p : am.iatProb) sum += p;
  // The probabilities are in Q30 and must add up to exactly one, with no rounding drift after 2000
  // updates.
  EXPECT_EQ(sum, int64_t{1} << 30);

  // Every tenth packet 100 ms late: its gap is 6 packets, the next one's 0.
  for (int k = 0; k < 4000; ++k) {
    const bool late = k % 10 == 0;
    // Twelve calls pass 12 * 80 = 960 samples, six packets of 160; no calls at all make the
    // following gap 0.
    const int calls = late ? 12 : (k % 10 == 1 ? 0 : 2);
    for (int c = 0; c < calls; ++c) AutomodeBufferLevelFilter(&am, 160, 80, 1);
    if (k % 10 == 1) {
      AutomodeUpdate(&am, 240, seq++, ts += 160, 8000, 0, 0);
      continue;
    }
    AutomodeUpdate(&am, 240, seq++, ts += 160, 8000, 0, 0);
  }
  EXPECT_GT(am.optBufLevel, 256);
  // B is the smallest level exceeded by at most 5 % of the gaps.
  const int B = am.optBufLevel >> 8;
  int64_t above = 0;
  for (int i = B + 1; i <= 64; ++i) above += am.iatProb[i];
  // This is 5 % of 2^30, rounded down.
  EXPECT_LE(above, 53687091);
}

TEST(JitEqDecision, ExtraDelayRaisesBothLimits) {
  MCUInst mcu{};
  // The resets come first, as they would overwrite the levels set below.
  McuReset(&mcu);
  Automode* am = &mcu.BufferStat_inst.Automode_inst;
  AutomodeReset(am, 240);
  AutomodeSetPacketSpeechLen(am, 160, 8000);
  am->optBufLevel = 256 * 2;
  am->timescaleHoldOff = 0;
  // With no weight on the past, the filtered level follows the buffer at once: 480 samples count
  // as 3 packets in the first decision.
  am->levelFiltFact = 0;
  // Level of 3 packets: above the high limit without extra delay, normal with 100 ms.
  auto decide = [&] {
    // Cleared before each decision, so a hold-off left by one cannot suppress time stretching in
    // the next.
    am->timescaleHoldOff = 0;
    return BufstatsDecision(&mcu, 160, 480, 1000, 1000, 0, 0, kModeNormal, kPlayoutOn, 80, 0, 1, 0, 0);
  };
  EXPECT_EQ(decide(), kBufstatsAccelerate);
  // 100 ms are 5 packets of 20 ms. The low limit rises to 6.5 packets, and the same level of 3 now
  // lies below it, which turns the decision from shortening to stretching.
  am->extraDelayMs = 100;
  EXPECT_EQ(decide(), kBufstatsPreemptiveExpand);  // low limit 1.5 + 5 packets
  // More than 100 expansions in a row with a packet ahead: reset the decoder.
  EXPECT_EQ(BufstatsDecision(&mcu, 160, 480, 1000, 2000, 0, 0, kModeExpand, kPlayoutOn, 80, 101, 1, 0, 0),
            kBufstatsResetDecoder);
  // A packet just past the time-stamp wrap is ahead (expand until it is due), one behind re-syncs.
  EXPECT_EQ(BufstatsDecision(&mcu, 160, 480, 0xFFFFFF00u, 0x40, 0, 0, kModeNormal, kPlayoutOn, 80, 0, 1, 0, 0),
            kBufstatsExpand);
  // The stamps are 320 samples apart across the wrap. A plain comparison would take 0x40 for the
  // older one in both calls; the wrapped difference puts it ahead above and makes the available
  // packet late here.
  EXPECT_EQ(BufstatsDecision(&mcu, 160, 480, 0x40, 0xFFFFFF00u, 0, 0, kModeNormal, kPlayoutOn, 80, 0, 1, 0, 0),
            kBufstatsReinit);
  // Off mode fills a gap by concealment that advances the time stamp.
  EXPECT_EQ(BufstatsDecision(&mcu, 160, 480, 1000, 2000, 0, 0, kModeNormal, kPlayoutOff, 80, 0, 1, 0, 0),
            kBufstatsAlternativePLCIncTS);
}
