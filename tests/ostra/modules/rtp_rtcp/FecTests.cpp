// ULP FEC: how many FEC packets, their masks and headers, and recovery of
// a lost packet byte for byte; corrupt FEC fields must never make a packet.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/fec_masks.h"
#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"

namespace ostra {
namespace {

using Fec = ForwardErrorCorrection;

// Builds an RTP packet with a plain 12-byte header: 0x80 is version 2 with no padding, extension
// or CSRCs. The payload bytes depend on both seq and position, so a recovery that mixes up packets
// or offsets shows in a byte compare. The header is written in full even for a length below 12;
// such a packet differs just in its length field.
std::unique_ptr<Fec::Packet> MediaPacket(uint16_t seq, uint16_t length, bool marker = false, uint8_t pt = 100,
                                         uint32_t timestamp = 0x01020304) {
  auto packet = std::make_unique<Fec::Packet>();
  packet->length = length;
  packet->data[0] = 0x80;
  packet->data[1] = static_cast<uint8_t>(pt | (marker ? 0x80 : 0));
  WriteBigEndian16(packet->data + 2, seq);
  WriteBigEndian32(packet->data + 4, timestamp + seq);
  WriteBigEndian32(packet->data + 8, 0x11223344);
  for (uint16_t i = 12; i < length; ++i) packet->data[i] = static_cast<uint8_t>(seq * 31 + i * 7);
  return packet;
}

// Keeps the packets alive for the raw pointers in list, which is the form GenerateFEC takes. The
// packets sit on the heap, so moving a Group, as when MakeGroup returns one, leaves those pointers
// valid.
struct Group {
  std::vector<std::unique_ptr<Fec::Packet>> owned;
  Fec::PacketList list;
  void Add(std::unique_ptr<Fec::Packet> p) {
    // The raw pointer has to be taken before the next line, since the move leaves p null.
    list.push_back(p.get());
    owned.push_back(std::move(p));
  }
};

// Lengths grow by 13 per packet so that the length XOR and the padding of shorter packets matter:
// {1, 2, 4} gives 100, 113 and 126 bytes.
Group MakeGroup(std::initializer_list<uint16_t> seqs, uint16_t baseLength = 100) {
  Group g;
  int i = 0;
  for (uint16_t seq : seqs) g.Add(MediaPacket(seq, static_cast<uint16_t>(baseLength + 13 * i++), false));
  return g;
}

// Turns rows into the 16-bit words of the short mask as sent. In a row, bit 0 is the first packet;
// on the wire the first packet is the top bit, so row 0x3 becomes 0xC000. Two bytes hold at most
// 16 packets.
std::vector<uint16_t> Words(const FecMaskRows& rows) {
  std::vector<uint16_t> words;
  for (uint64_t row : rows) {
    uint8_t bytes[2];
    WriteMaskRow(row, 2, bytes);
    words.push_back(ReadBigEndian16(bytes));
  }
  return words;
}

TEST(FecNumPackets, RoundsTheRateAndKeepsOneForAnyRate) {
  struct Case {
    int media, factor, expected;
  } cases[] = {{10, 51, 2}, {10, 1, 1}, {10, 0, 0}, {1, 255, 1}, {48, 255, 48}, {4, 64, 1}, {5, 77, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(Fec::NumFecPackets(c.media, c.factor), c.expected) << c.media << " x " << c.factor;
  }
}

// Words read from the left, one bit per media packet: 0xA000 is 101, so that FEC packet covers the
// first and third. In the bursty 4 by 4 entry the rows after the first cover neighbouring pairs,
// 1100, 0110 and 0011.
TEST(FecMasks, TableEntriesGiven) {
  struct Case {
    FecMaskType type;
    int m, k;
    std::vector<uint16_t> rows;
  } cases[] = {
      {kFecMaskRandom, 2, 2, {0xC000, 0x8000}},
      {kFecMaskRandom, 3, 3, {0xC000, 0xA000, 0x6000}},
      {kFecMaskRandom, 4, 4, {0xC000, 0xA000, 0x3000, 0x5000}},
      {kFecMaskRandom, 12, 2, {0xECC0, 0x93B0}},
      {kFecMaskBursty, 2, 2, {0x8000, 0xC000}},
      {kFecMaskBursty, 4, 4, {0x8000, 0xC000, 0x6000, 0x3000}},
      {kFecMaskBursty, 12, 2, {0xAAA0, 0xD550}},
      {kFecMaskRandom, 1, 1, {0x8000}},
      {kFecMaskBursty, 1, 1, {0x8000}},
      {kFecMaskRandom, 16, 1, {0xFFFF}},
      {kFecMaskBursty, 7, 1, {0xFE00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Words(FecMaskTableEntry(c.type, c.m, c.k)), c.rows) << c.type << " m=" << c.m << " k=" << c.k;
  }
}

// Checks the table's invariants for each size: k rows, none empty, none reaching past packet m,
// and together covering the group. A packet in no row could not be restored by any FEC packet.
TEST(FecMasks, EveryEntryHasItsRowsAndCoversEveryPacket) {
  for (FecMaskType type : {kFecMaskRandom, kFecMaskBursty}) {
    for (int m = 1; m <= kFecMaxMediaPackets; ++m) {
      for (int k = 1; k <= m; ++k) {
        const FecMaskRows& rows = FecMaskTableEntry(type, m, k);
        ASSERT_EQ(static_cast<int>(rows.size()), k);
        uint64_t covered = 0;
        for (uint64_t row : rows) {
          EXPECT_NE(row, 0u);
          EXPECT_EQ(row >> m, 0u) << "a row protects a packet beyond the group";
          covered |= row;
        }
        // A shift by 64 is undefined for a 64-bit value, hence the separate case. Otherwise m = 3
        // expects 0x7.
        EXPECT_EQ(covered, m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1) << type << " m=" << m << " k=" << k;
      }
    }
  }
}

// The arguments are media count, FEC count, important count, unequal protection and mask type.
// Rows are checked by their union, so the test fixes which packets a pair of rows covers together
// and not how the two share them.
TEST(FecMasks, UnequalProtectionPutsTheImportantRowsFirst) {
  // 10 media, 4 FEC, 3 important: two rows over the first three, two over all.
  const FecMaskRows rows = GeneratePacketMasks(10, 4, 3, true, kFecMaskRandom);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0] | rows[1], 0x7u);
  EXPECT_EQ(rows[2] | rows[3], 0x3ffu);
  // One FEC packet and few important ones: it protects them all.
  EXPECT_EQ(GeneratePacketMasks(10, 1, 2, true, kFecMaskRandom), FecMaskRows{0x3ff});
}

// Walks the limits of GenerateFEC: -1 for input it refuses, 0 for success. Packets may hold 12 to
// 1454 bytes here, and the important count must lie between 0 and the group size.
TEST(FecGenerate, RefusesWhatItCannotProtect) {
  Fec fec(0);
  Fec::PacketList out;
  Group empty;
  EXPECT_EQ(fec.GenerateFEC(empty.list, 51, 0, false, kFecMaskRandom, &out), -1);
  Group tooLarge;
  tooLarge.Add(MediaPacket(1, 1455));
  EXPECT_EQ(fec.GenerateFEC(tooLarge.list, 255, 0, false, kFecMaskRandom, &out), -1);
  Group largest;
  largest.Add(MediaPacket(1, 1454));
  EXPECT_EQ(fec.GenerateFEC(largest.list, 255, 0, false, kFecMaskRandom, &out), 0);
  EXPECT_EQ(out.size(), 1u);
  // A copy of the filled list serves as output, to show that leftover packets in it are refused.
  Fec::PacketList notEmpty = out;
  EXPECT_EQ(fec.GenerateFEC(largest.list, 255, 0, false, kFecMaskRandom, &notEmpty), -1);
  Group tooShort;
  tooShort.Add(MediaPacket(1, 11));
  // The output must be empty again, or the refusals below would come from the filled list and
  // prove nothing about their own input.
  out.clear();
  EXPECT_EQ(fec.GenerateFEC(tooShort.list, 255, 0, false, kFecMaskRandom, &out), -1);
  Group three = MakeGroup({1, 2, 3});
  EXPECT_EQ(fec.GenerateFEC(three.list, 255, 4, true, kFecMaskRandom, &out), -1);
  EXPECT_EQ(fec.GenerateFEC(three.list, 255, -1, true, kFecMaskRandom, &out), -1);
  Group many;
  // 49 packets are one more than the 48 bits of the long mask.
  for (uint16_t s = 0; s < 49; ++s) many.Add(MediaPacket(s, 50));
  EXPECT_EQ(fec.GenerateFEC(many.list, 255, 0, false, kFecMaskRandom, &out), -1);
  // Factor 0 asks for no protection, which counts as success with nothing produced.
  EXPECT_EQ(fec.GenerateFEC(three.list, 0, 0, false, kFecMaskRandom, &out), 0);
  EXPECT_TRUE(out.empty());
}

// Sizes 16 and 17 sit on either side of the switch from the 16-bit to the 48-bit mask, and 48
// fills the long one. Factor 1 gives a single FEC packet at each size, so its mask must name the
// whole group.
TEST(FecGenerate, LongMaskFromSeventeenPackets) {
  for (int count : {16, 17, 48}) {
    Group g;
    for (int s = 0; s < count; ++s) g.Add(MediaPacket(static_cast<uint16_t>(1000 + s), 60));
    Fec fec(0);
    Fec::PacketList out;
    ASSERT_EQ(fec.GenerateFEC(g.list, 1, 0, false, kFecMaskRandom, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    const Fec::Packet& p = *out.front();
    const bool lBit = count > 16;
    EXPECT_EQ((p.data[0] & 0x40) != 0, lBit) << count;
    EXPECT_EQ(p.data[0] & 0x80, 0);
    // The FEC header takes 10 bytes, then come 2 bytes of protection length and 2 or 6 of mask. A
    // 60-byte media packet has 48 bytes after its RTP header, so the FEC packet is 62 or 66 bytes
    // long.
    const int header = 10 + (lBit ? 8 : 4);
    EXPECT_EQ(p.length, header + 48) << count;
    EXPECT_EQ(ReadBigEndian16(p.data + 10), 48) << "protection length";
    EXPECT_EQ(ReadBigEndian16(p.data + 2), 1000);
    // One FEC packet protects them all: the mask's first count bits.
    int bits = 0;
    for (int b = 0; b < (lBit ? 6 : 2); ++b) bits += __builtin_popcount(p.data[12 + b]);
    EXPECT_EQ(bits, count);
  }
}

// Mask bits count from the base sequence number and not from the place in the list. With base 1,
// packets 1, 2 and 4 have offsets 0, 1 and 3, so the row 111 must be spread to 1101.
TEST(FecGenerate, GapLeavesAZeroBit) {
  Group g = MakeGroup({1, 2, 4});
  Fec fec(0);
  Fec::PacketList out;
  ASSERT_EQ(fec.GenerateFEC(g.list, 1, 0, false, kFecMaskRandom, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(ReadBigEndian16(out.front()->data + 2), 1);
  EXPECT_EQ(out.front()->data[12], 0xD0);  // 1101: 1, 2, (3), 4
  EXPECT_EQ(out.front()->data[13], 0x00);
}

// Two packets that differ in marker, payload type, timestamp and length make each XORed field
// visible. The length field covers the bytes after the 12-byte RTP header: 28 ^ 78 = 82.
TEST(FecGenerate, HeaderFieldsAreTheXorOfTheGroup) {
  Group g;
  g.Add(MediaPacket(7, 40, false, 100, 1000));
  g.Add(MediaPacket(8, 90, true, 101, 2000));
  Fec fec(0);
  Fec::PacketList out;
  ASSERT_EQ(fec.GenerateFEC(g.list, 1, 0, false, kFecMaskRandom, &out), 0);
  const Fec::Packet& p = *out.front();
  EXPECT_EQ(p.data[1], (100) ^ (101 | 0x80));
  EXPECT_EQ(ReadBigEndian32(p.data + 4), (1000u + 7) ^ (2000u + 8));
  EXPECT_EQ(ReadBigEndian16(p.data + 8), (40 - 12) ^ (90 - 12));
  // The longest packet sets the size: 78 protected bytes plus 14 bytes of FEC headers make 92.
  EXPECT_EQ(p.length, 90 + 2);
}

// Sends a group through one encoder and, without one packet, into a decoder.
struct RecoveryCase {
  int groupSize;
  // Index into the group counted from 0, not a sequence number.
  int lost;
  uint8_t factor;
  FecMaskType type;
};

class FecRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// The decoder gets copies of the media packets except one, then the FEC packets, and must rebuild
// the missing one exactly, marker and payload type included. Sequence numbers start at 0xfffd, so
// a group of four or more passes through 0.
TEST_P(FecRecovery, LostPacketComesBackByteForByte) {
  const RecoveryCase c = GetParam();
  Group g;
  for (int i = 0; i < c.groupSize; ++i) {
    // Sequence numbers across the wrap, lengths all different.
    g.Add(MediaPacket(static_cast<uint16_t>(0xfffd + i), static_cast<uint16_t>(30 + (37 * i) % 1400), i == c.groupSize - 1,
                      static_cast<uint8_t>(96 + i % 3)));
  }
  Fec encoder(0);
  Fec::PacketList fecPackets;
  ASSERT_EQ(encoder.GenerateFEC(g.list, c.factor, 0, false, c.type, &fecPackets), 0);
  ASSERT_FALSE(fecPackets.empty());

  Fec decoder(0);
  Fec::ReceivedPacketList received;
  Fec::RecoveredPacketList recovered;
  int index = 0;
  for (const Fec::Packet* media : g.list) {
    // The index has to advance for the skipped packet too, so the increment is part of the test.
    if (index++ == c.lost) continue;
    auto rx = std::make_unique<Fec::ReceivedPacket>();
    rx->seqNum = ReadBigEndian16(media->data + 2);
    rx->ssrc = 0x11223344;
    rx->pkt = std::make_shared<Fec::Packet>(*media);
    received.push_back(std::move(rx));
  }
  // FEC numbers lie apart from the media numbers, which end at 0x002c for the largest group of 48.
  uint16_t fecSeq = 0x0100;
  for (const Fec::Packet* fec : fecPackets) {
    auto rx = std::make_unique<Fec::ReceivedPacket>();
    rx->seqNum = fecSeq++;
    rx->ssrc = 0x11223344;
    rx->isFec = true;
    rx->pkt = std::make_shared<Fec::Packet>(*fec);
    received.push_back(std::move(rx));
  }
  ASSERT_EQ(decoder.DecodeFEC(&received, &recovered), 0);
  // DecodeFEC takes the packets out of the received list, so the caller can refill it for the next
  // call.
  EXPECT_TRUE(received.empty());
  const Fec::Packet& lost = **std::next(g.list.begin(), c.lost);
  const uint16_t lostSeq = ReadBigEndian16(lost.data + 2);
  int found = 0;
  for (const auto& r : recovered) {
    // The recovered list also holds the media packets that arrived, which is why its size is
    // checked against the whole group below.
    if (!r->wasRecovered) continue;
    ++found;
    EXPECT_EQ(r->seqNum, lostSeq);
    EXPECT_FALSE(r->returned);
    ASSERT_EQ(r->pkt->length, lost.length);
    EXPECT_EQ(0, memcmp(r->pkt->data, lost.data, lost.length));
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(static_cast<int>(recovered.size()), c.groupSize);
  // In sending order across the wrap.
  std::vector<uint16_t> order;
  for (const auto& r : recovered) order.push_back(r->seqNum);
  std::vector<uint16_t> sent;
  for (const Fec::Packet* media : g.list) sent.push_back(ReadBigEndian16(media->data + 2));
  EXPECT_EQ(order, sent);
}

// A wrap is assumed just when the numbers lie near opposite ends: 0xff01 comes before 0x00fe, but
// 0x0100 against 0xff01 is compared by plain value. Equal numbers give false, as a sort order
// requires.
TEST(FecOrder, SequenceNumbersAcrossTheWrap) {
  struct Case {
    uint16_t a, b;
    bool before;
  } cases[] = {{1, 2, true},          {2, 1, false},          {0xfffe, 0x0001, true}, {0x0001, 0xfffe, false},
               {0x00fe, 0xff01, false}, {0xff01, 0x00fe, true}, {0x0100, 0xff01, true}, {0x7000, 0x7000, false}};
  for (const Case& c : cases) EXPECT_EQ(SequenceNumberBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

// Each group loses one packet. The sizes include a group of one, where FEC alone arrives, and 17,
// 30 and 48, which need the long mask; the lost packet is the first, a middle or the last one.
INSTANTIATE_TEST_SUITE_P(Groups, FecRecovery,
                         ::testing::Values(RecoveryCase{1, 0, 1, kFecMaskRandom}, RecoveryCase{2, 1, 1, kFecMaskRandom},
                                           RecoveryCase{5, 0, 1, kFecMaskRandom}, RecoveryCase{5, 4, 51, kFecMaskBursty},
                                           RecoveryCase{12, 6, 60, kFecMaskBursty},
                                           RecoveryCase{17, 16, 1, kFecMaskRandom},
                                           RecoveryCase{30, 3, 80, kFecMaskRandom},
                                           RecoveryCase{48, 47, 1, kFecMaskRandom}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, for example m5_lost4_rate51_bursty.
                           const RecoveryCase& c = info.param;
                           return "m" + std::to_string(c.groupSize) + "_lost" + std::to_string(c.lost) + "_rate" +
                                  std::to_string(c.factor) + (c.type == kFecMaskBursty ? "_bursty" : "_random");
                         });

// A decoder fed one group whose single FEC packet has been tampered with.
class TamperedFec : public ::testing::Test {
 protected:
  // Lengths are 200, 213 and 226, and factor 1 gives one FEC packet of 14 + 214 = 228 bytes over
  // the three. Tests alter the copy in fec_.
  void SetUp() override {
    group_ = MakeGroup({10, 11, 12}, 200);
    ASSERT_EQ(encoder_.GenerateFEC(group_.list, 1, 0, false, kFecMaskRandom, &fecPackets_), 0);
    fec_ = *fecPackets_.front();
  }
  // Media 10 and 12 arrive, 11 is lost; returns how many were recovered.
  int Decode() {
    Fec::ReceivedPacketList received;
    for (const Fec::Packet* media : group_.list) {
      const uint16_t seq = ReadBigEndian16(media->data + 2);
      if (seq == 11) continue;
      auto rx = std::make_unique<Fec::ReceivedPacket>();
      rx->seqNum = seq;
      rx->pkt = std::make_shared<Fec::Packet>(*media);
      received.push_back(std::move(rx));
    }
    auto rx = std::make_unique<Fec::ReceivedPacket>();
    rx->seqNum = 500;
    rx->isFec = true;
    rx->pkt = std::make_shared<Fec::Packet>(fec_);
    received.push_back(std::move(rx));
    Fec::RecoveredPacketList recovered;
    // The return value is left aside, since the tests judge by what was recovered. decoder_ lives
    // as long as the fixture, so repeated calls within a test share its state.
    decoder_.DecodeFEC(&received, &recovered);
    int count = 0;
    for (const auto& r : recovered) {
      if (r->wasRecovered) {
        // Holds for whatever the altered fields claim: a recovered length must stay within the
        // packet buffer.
        EXPECT_LE(r->pkt->length, Fec::kMaxPacketLength);
        ++count;
      }
    }
    return count;
  }
  Group group_;
  Fec encoder_{0};
  Fec decoder_{0};
  Fec::PacketList fecPackets_;
  Fec::Packet fec_;
};

// The baseline: this loss is recoverable, so a 0 in the tests below comes from the altered field.
TEST_F(TamperedFec, UntouchedRecovers) { EXPECT_EQ(Decode(), 1); }

// Packet 11 has 201 bytes after its header; flipping 0x0800 turns that into 2249.
TEST_F(TamperedFec, LengthFieldBeyondAPacketRecoversNothing) {
  // XORed with the others this gives a length past 1,500 bytes.
  WriteBigEndian16(fec_.data + 8, static_cast<uint16_t>(ReadBigEndian16(fec_.data + 8) ^ 0x0800));
  EXPECT_EQ(Decode(), 0);
}

// Flipping 0x0100 gives 457 + 12 = 469 bytes, which fits a packet but exceeds the 214 bytes the
// FEC packet protects.
TEST_F(TamperedFec, LengthFieldBeyondTheProtectedBytesRecoversNothing) {
  WriteBigEndian16(fec_.data + 8, static_cast<uint16_t>(ReadBigEndian16(fec_.data + 8) ^ 0x0100));
  EXPECT_EQ(Decode(), 0);
}

// One more than 214 claims a byte past the end of the 228-byte packet.
TEST_F(TamperedFec, ProtectionLengthPastThePacketIsDropped) {
  WriteBigEndian16(fec_.data + 10, static_cast<uint16_t>(ReadBigEndian16(fec_.data + 10) + 1));
  EXPECT_EQ(Decode(), 0);
}

// Just the length shrinks while the bytes behind it stay intact, so a decoder that read past the
// length would still recover and fail here. 13 cuts the short mask; 14 leaves the headers without
// payload.
TEST_F(TamperedFec, TruncatedHeadersAreDropped) {
  for (uint16_t length : {0, 5, 13, 14}) {
    fec_.length = length;
    EXPECT_EQ(Decode(), 0) << length;
  }
  fec_.length = 14 + 10;
  fec_.data[0] |= 0x40;  // the long mask no longer fits with its payload
  EXPECT_EQ(Decode(), 0);
}

// Bytes 12 and 13 are the short mask; with both zero the packet protects nothing.
TEST_F(TamperedFec, AllZeroMaskIsDropped) {
  fec_.data[12] = 0;
  fec_.data[13] = 0;
  EXPECT_EQ(Decode(), 0);
}

}  // namespace
}  // namespace ostra
