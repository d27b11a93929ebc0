// RTCP compound packets: what the writers make reads back; every length,
// count and feedback item that does not fit its datagram makes the parser
// refuse the whole datagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Vyr/Rtp/VyrRtcpCompound.h"

namespace {

// Each writer appends to the same vector, so the result is one compound of five messages: SR,
// SDES, FIR, NACK and BYE. The tests below rely on that order and count, so a message added here
// changes their indexes and the number of boundaries.
std::vector<uint8_t> Sample() {
  std::vector<uint8_t> out;
  VyrRtcpSenderInfo info{0x0102030405060708ULL, 90000, 10, 1200};
  VyrRtcpReportBlock a;
  a.ssrc = 7;
  a.fractionLost = 12;
  // The loss travels as a signed 24-bit number: -3 becomes 0xFFFFFD and must be sign-extended when
  // read. Block b carries 0x7FFFFF, the largest positive value, which must not turn negative.
  a.cumulativeLost = -3;
  a.extendedHighestSequence = 0x10005;
  a.jitter = 44;
  a.lastSenderReport = 0xAABBCCDD;
  a.delaySinceLastSenderReport = 0x8000;
  VyrRtcpReportBlock b = a;
  b.ssrc = 8;
  b.cumulativeLost = 0x7FFFFF;
  EXPECT_TRUE(VyrRtcpWriteSenderReport(1, info, {a, b}, &out));
  EXPECT_TRUE(VyrRtcpWriteSdes({{1, {{VYR_RTCP_SDES_CNAME, "cname@host"}, {VYR_RTCP_SDES_NAME, "Alex"}}}}, &out));
  EXPECT_TRUE(VyrRtcpWriteFir(1, {{7, 3}, {8, 255}}, &out));
  // Bits 0 and 2 of the mask name packets 101 and 103 in addition to 100.
  EXPECT_TRUE(VyrRtcpGenericNackWritePacket({1, 7, 100, 0x0005}, &out));
  EXPECT_TRUE(VyrRtcpWriteBye({1, 2}, "Session closed", &out));
  return out;
}

TEST(VyrRtcpCompoundTest, WrittenMessagesReadBack) {
  const auto bytes = Sample();
  std::vector<VyrRtcpMessage> m;
  ASSERT_TRUE(VyrRtcpParseCompound(bytes.data(), bytes.size(), &m));
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].packetType, VYR_RTCP_SR);
  EXPECT_EQ(m[0].senderSsrc, 1u);
  EXPECT_EQ(m[0].senderInfo.ntpTime, 0x0102030405060708ULL);
  EXPECT_EQ(m[0].senderInfo.octetCount, 1200u);
  ASSERT_EQ(m[0].reportBlocks.size(), 2u);
  EXPECT_EQ(m[0].reportBlocks[0].cumulativeLost, -3) << "24-bit loss keeps its sign";
  EXPECT_EQ(m[0].reportBlocks[0].delaySinceLastSenderReport, 0x8000u);
  EXPECT_EQ(m[0].reportBlocks[1].cumulativeLost, 0x7FFFFF);
  ASSERT_EQ(m[1].chunks.size(), 1u);
  ASSERT_EQ(m[1].chunks[0].items.size(), 2u);
  EXPECT_EQ(m[1].chunks[0].items[0].text, "cname@host");
  EXPECT_EQ(m[1].chunks[0].items[1].type, VYR_RTCP_SDES_NAME);
  EXPECT_EQ(m[1].chunks[0].items[1].text, "Alex");
  ASSERT_EQ(m[2].firs.size(), 2u);
  EXPECT_EQ(m[2].firs[1].ssrc, 8u);
  EXPECT_EQ(m[2].firs[1].sequenceNumber, 255);
  ASSERT_EQ(m[3].nacks.size(), 1u);
  EXPECT_EQ(m[3].nacks[0].pid, 100);
  EXPECT_EQ(m[3].nacks[0].blp, 0x0005);
  EXPECT_EQ(m[3].mediaSsrc, 7u);
  EXPECT_EQ(m[4].byeSsrcs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(m[4].byeReason, "Session closed");
}

TEST(VyrRtcpCompoundTest, WritersRefuseWhatDoesNotFit) {
  std::vector<uint8_t> out;
  // The header's count field has five bits, so 31 blocks or BYE sources are the most a message can
  // hold and 32 is the first number refused. In the same way an SDES item has an 8-bit length,
  // which makes 256 characters one too many.
  EXPECT_FALSE(VyrRtcpWriteReceiverReport(1, std::vector<VyrRtcpReportBlock>(32), &out));
  EXPECT_FALSE(VyrRtcpWriteSdes({{1, {{VYR_RTCP_SDES_CNAME, std::string(256, 'x')}}}}, &out));
  EXPECT_FALSE(VyrRtcpWriteBye(std::vector<uint32_t>(32, 1), "", &out));
  EXPECT_FALSE(VyrRtcpWriteFir(1, {}, &out));
  // All the refused writers shared this vector, so it also proves that none of them left part of a
  // message behind.
  EXPECT_TRUE(out.empty());
}

// The header words of a message of `words` + 1 words.
std::vector<uint8_t> Head(uint8_t first, uint8_t type, uint16_t words) {
  // The first byte holds the version in its top two bits, the padding flag 0x20 and the count or
  // format in the low five: 0x81 is version 2 with count 1. The length is big-endian and leaves
  // out the header word itself, so an RR with only its SSRC has 1 there and takes 8 bytes.
  return {first, type, static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)};
}

// Takes the first part by value, so shared pieces such as rr and ssrc stay unchanged for the next
// case.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VyrRtcpCompoundTest, MalformedDatagramsAreRefusedWhole) {
  const std::vector<uint8_t> ssrc = {0, 0, 0, 1};
  const std::vector<uint8_t> rr = Join(Head(0x80, VYR_RTCP_RR, 1), ssrc);
  // 0xA0 is version 2 with the padding flag. The last byte of the message gives the padding length
  // and counts itself, so 4 covers exactly the final word.
  std::vector<uint8_t> rrPadded = Join(Head(0xA0, VYR_RTCP_RR, 2), Join(ssrc, {0, 0, 0, 4}));
  std::vector<uint8_t> rrPadZero = rrPadded;
  rrPadZero.back() = 0;
  std::vector<uint8_t> rrPadOver = rrPadded;
  // Eight bytes follow the header, so a padding count of 9 reaches one byte too far.
  rrPadOver.back() = 9;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // Many refused entries have an accepted twin that differs in little, which shows that the named
  // defect causes the refusal. A FIR item takes 8 bytes after the two SSRCs, for example: a length
  // of 4 words holds one item, a length of 3 only half of one.
  const Case cases[] = {
      {"an empty RR", rr, true},
      {"three bytes", {0x80, 201, 0}, false},
      {"version 1", Join(Head(0x40, VYR_RTCP_RR, 1), ssrc), false},
      {"length past the datagram", Join(Head(0x80, VYR_RTCP_RR, 2), ssrc), false},
      {"a trailing part of a header", Join(rr, {0x80, 201}), false},
      {"RR counting a block it lacks", Join(Head(0x81, VYR_RTCP_RR, 1), ssrc), false},
      {"SR without sender info", Join(Head(0x80, VYR_RTCP_SR, 1), ssrc), false},
      {"padding counted in the last message", rrPadded, true},
      {"padding in a message not last", Join(rrPadded, rr), false},
      {"padding count 0", rrPadZero, false},
      {"padding past the body", rrPadOver, false},
      {"SDES item longer than the message", Join(Head(0x81, VYR_RTCP_SDES, 2), Join(ssrc, {1, 9, 'a', 'b'})),
       false},
      {"SDES chunk without end item", Join(Head(0x81, VYR_RTCP_SDES, 2), Join(ssrc, {1, 2, 'a', 'b'})), false},
      {"SDES counting a second chunk", Join(Head(0x82, VYR_RTCP_SDES, 2), Join(ssrc, {1, 1, 'a', 0})), false},
      {"SDES chunk", Join(Head(0x81, VYR_RTCP_SDES, 2), Join(ssrc, {1, 1, 'a', 0})), true},
      {"BYE counting two sources", Join(Head(0x82, VYR_RTCP_BYE, 1), ssrc), false},
      {"BYE reason past the message", Join(Head(0x81, VYR_RTCP_BYE, 2), Join(ssrc, {5, 'a', 'b', 'c'})), false},
      {"BYE with reason", Join(Head(0x81, VYR_RTCP_BYE, 2), Join(ssrc, {3, 'a', 'b', 'c'})), true},
      {"NACK without an item", Join(Head(0x81, VYR_RTCP_RTPFB, 2), Join(ssrc, ssrc)), false},
      {"NACK head cut", Join(Head(0x81, VYR_RTCP_RTPFB, 1), ssrc), false},
      {"FIR with half an item", Join(Head(0x84, VYR_RTCP_PSFB, 3), Join(Join(ssrc, ssrc), ssrc)), false},
      {"FIR", Join(Head(0x84, VYR_RTCP_PSFB, 4), Join(Join(ssrc, ssrc), Join(ssrc, {1, 0, 0, 0}))), true},
      {"unknown type skipped", Join(Head(0x80, 210, 1), ssrc), true},
  };
  for (const auto& c : cases) {
    std::vector<VyrRtcpMessage> m;
    EXPECT_EQ(VyrRtcpParseCompound(c.bytes.data(), c.bytes.size(), &m), c.ok) << c.what;
    if (!c.ok) {
      // Matters most where a good message comes before the bad part, as with the trailing header
      // bytes: the RR already read must not be handed out.
      EXPECT_TRUE(m.empty()) << c.what;
    }
  }
}

// A cut between two messages is a shorter compound; any other cut is refused.
TEST(VyrRtcpCompoundTest, EveryCutOfAValidCompoundIsRefusedOrEndsAtAMessage) {
  const auto bytes = Sample();
  std::vector<size_t> boundaries;
  // Walks the headers without the parser, so the expected boundaries do not depend on the code
  // under test. The SR has 4 + 4 + 20 + 2 * 24 = 76 bytes, so its length field says 18 and the
  // step is 18 * 4 + 4 = 76.
  for (size_t pos = 0; pos < bytes.size(); pos += (size_t{bytes[pos + 2]} << 8 | bytes[pos + 3]) * 4 + 4) {
    // Position 0 is left out because an empty datagram must be refused.
    if (pos > 0) boundaries.push_back(pos);
  }
  ASSERT_EQ(boundaries.size(), 4u);
  for (size_t length = 0; length < bytes.size(); ++length) {
    // Copies the cut into a vector of its own, so a read past the end leaves the buffer instead of
    // quietly finding the rest of the sample.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    std::vector<VyrRtcpMessage> m;
    const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), length) != boundaries.end();
    EXPECT_EQ(VyrRtcpParseCompound(cut.empty() ? nullptr : cut.data(), cut.size(), &m), atBoundary) << length;
  }
}

}  // namespace
