// The RTCP parser: the items of each packet kind, and malformed input that
// ends a packet or the walk without reading past the datagram.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"

namespace ostra {
namespace {

using namespace RTCPUtility;
using Bytes = std::vector<uint8_t>;

// Appends in network byte order, top byte first: 0x19000005 becomes 19 00 00 05.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A packet: V=2, count/FMT, type, the length from the body.
Bytes Packet(uint8_t count, uint8_t type, const Bytes& body) {
  Bytes b = {static_cast<uint8_t>(0x80 | count), type};
  // The length field counts 32-bit words minus one, header included: a 28-byte body gives 32 / 4 -
  // 1 = 7. The body must be a multiple of four bytes, or its tail falls outside the stated length.
  const uint16_t words = static_cast<uint16_t>((body.size() + 4) / 4 - 1);
  b.push_back(static_cast<uint8_t>(words >> 8));
  b.push_back(static_cast<uint8_t>(words));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes ReportBlock(uint32_t ssrc) {
  Bytes b;
  Put32(b, ssrc);
  Put32(b, 0x19000005);  // fraction 25, cumulative 5
  // Above 65535 on purpose: the extended number carries the wrap count in its upper half, here one
  // wrap plus 4464.
  Put32(b, 70000);
  Put32(b, 33);
  Put32(b, 0x11112222);
  Put32(b, 0x00010000);
  return b;
}

// The block count goes into the header as well as the body, so the two agree; tests that need a
// mismatch call Packet directly or patch the bytes. Blocks get SSRCs from 100 upwards, which lets
// a test tell them apart.
Bytes Sr(uint32_t ssrc, int blocks) {
  Bytes body;
  Put32(body, ssrc);
  for (uint32_t v : {0xe0000000u, 0x80000000u, 1234u, 10u, 1600u}) Put32(body, v);
  for (int i = 0; i < blocks; ++i) {
    Bytes rb = ReportBlock(100 + i);
    body.insert(body.end(), rb.begin(), rb.end());
  }
  return Packet(static_cast<uint8_t>(blocks), 200, body);
}

// With end set, at least one zero closes the item list and more pad it to a word: "me@host" takes
// 4 + 2 + 7 + 1 = 14 bytes, padded to 16. Without it the caller must choose a name that ends on a
// word boundary, such as "ab" with 4 + 2 + 2 = 8.
Bytes Sdes(uint32_t ssrc, const std::string& cname, bool end = true) {
  Bytes body;
  Put32(body, ssrc);
  body.push_back(1);
  body.push_back(static_cast<uint8_t>(cname.size()));
  body.insert(body.end(), cname.begin(), cname.end());
  if (end) {
    body.push_back(0);
    while (body.size() % 4 != 0) body.push_back(0);
  }
  return Packet(1, 202, body);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The kinds of a walk, on an exactly sized heap copy so that an overread
// is caught by the sanitizer.
std::vector<RTCPPacketTypes> Walk(const Bytes& datagram) {
  auto* copy = new uint8_t[datagram.size()];
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!datagram.empty()) memcpy(copy, datagram.data(), datagram.size());
  std::vector<RTCPPacketTypes> kinds;
  {
    // Reduced size is allowed here so that a walk may start with a packet of any type. The inner
    // scope ends the parser before its buffer is deleted.
    RTCPParser parser(copy, datagram.size(), true);
    for (RTCPPacketTypes t = parser.Begin(); t != kRtcpNotValidCode; t = parser.Iterate()) {
      kinds.push_back(t);
      if (kinds.size() > 10000) break;  // a parser that loops fails below
    }
  }
  delete[] copy;
  return kinds;
}

TEST(RtcpParserTest, SenderReportWithBlocksThenNextPacket) {
  const Bytes datagram = Concat({Sr(0xaabbccdd, 2), Sdes(0xaabbccdd, "me@host")});
  // With reduced size off, the datagram has to open with a report, which the SR satisfies.
  RTCPParser parser(datagram.data(), datagram.size(), false);
  ASSERT_TRUE(parser.IsValid());
  ASSERT_EQ(kRtcpSrCode, parser.Begin());
  EXPECT_EQ(0xaabbccddu, parser.Packet().SR.SenderSSRC);
  EXPECT_EQ(1234u, parser.Packet().SR.RTPTimestamp);
  EXPECT_EQ(2, parser.Packet().SR.NumberOfReportBlocks);
  ASSERT_EQ(kRtcpReportBlockItemCode, parser.Iterate());
  EXPECT_EQ(100u, parser.Packet().ReportBlockItem.SSRC);
  // The top byte of 0x19000005 is the fraction, 0x19 = 25; the lower 24 bits are the cumulative
  // count.
  EXPECT_EQ(25, parser.Packet().ReportBlockItem.FractionLost);
  EXPECT_EQ(5u, parser.Packet().ReportBlockItem.CumulativeNumOfPacketsLost);
  EXPECT_EQ(70000u, parser.Packet().ReportBlockItem.ExtendedHighestSequenceNumber);
  ASSERT_EQ(kRtcpReportBlockItemCode, parser.Iterate());
  EXPECT_EQ(101u, parser.Packet().ReportBlockItem.SSRC);
  // The same Iterate call leaves the finished SR and enters the next packet; callers do not step
  // between packets themselves.
  ASSERT_EQ(kRtcpSdesCode, parser.Iterate());
  ASSERT_EQ(kRtcpSdesChunkCode, parser.Iterate());
  EXPECT_STREQ("me@host", parser.Packet().CName.CName);
  EXPECT_EQ(kRtcpNotValidCode, parser.Iterate());
}

TEST(RtcpParserTest, ReducedSizeDecidesWhetherAnyFirstPacketIsValid) {
  const Bytes sdes = Sdes(1, "x");
  EXPECT_FALSE(RTCPParser(sdes.data(), sdes.size(), false).IsValid());
  EXPECT_TRUE(RTCPParser(sdes.data(), sdes.size(), true).IsValid());
  EXPECT_FALSE(RTCPParser(nullptr, 0, true).IsValid());
  // The length word 0x3fff means 16384 words, or 65536 bytes. Taken as a length of 0, it would
  // never move a walk forward.
  Bytes zeroLength = {0x80, 200, 0x3f, 0xff};  // 16-bit byte length wraps to 0
  EXPECT_FALSE(RTCPParser(zeroLength.data(), zeroLength.size(), true).IsValid());
}

TEST(RtcpParserTest, MalformedPacketsEndThemselvesOrTheWalk) {
  Bytes shortRr = {0x80, 201, 0x00, 0x00};  // 4 bytes: no room for the sender SSRC
  // Placed after a bad packet, this BYE shows whether the walk went on: its kind appears only if
  // the parser found the next packet. Its three SSRCs still give a single kind.
  Bytes bye3 = Packet(3, 203, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
  struct Case {
    const char* name;
    Bytes datagram;
    std::vector<RTCPPacketTypes> kinds;
  } const cases[] = {
      {"short RR ends the walk", Concat({shortRr, Sdes(1, "a")}), {}},
      {"CNAME with %", Concat({Sdes(1, "a%b"), bye3}), {kRtcpSdesCode, kRtcpByeCode}},
      {"CNAME to the packet end", Concat({Sdes(1, "ab", false), bye3}), {kRtcpSdesCode, kRtcpByeCode}},
      {"BYE of three SSRCs", bye3, {kRtcpByeCode}},
      {"report count above the blocks present",
       Concat({Packet(5, 201, [] {
                 Bytes b;
                 // One block follows the sender SSRC although the header claims five, so the
                 // parser must stop at the packet end and not read the BYE as a block.
                 Put32(b, 7);
                 Bytes rb = ReportBlock(1);
                 b.insert(b.end(), rb.begin(), rb.end());
                 return b;
               }()),
               bye3}),
       {kRtcpRrCode, kRtcpReportBlockItemCode, kRtcpByeCode}},
      {"length word past the datagram",
       [] {
         Bytes b = Sr(1, 1);
         // The SR is 52 bytes with length word 12; 16 claims 68 bytes. Since the packet does not
         // fit, not even its SR kind is reported.
         b[3] = static_cast<uint8_t>(b[3] + 4);
         return b;
       }(),
       {}},
      {"last block cut short by the length word at the datagram end",
       [] {
         Bytes body;
         Put32(body, 7);
         Bytes rb = ReportBlock(1);
         body.insert(body.end(), rb.begin(), rb.end());
         Bytes b = Packet(1, 201, body);
         b.resize(b.size() - 4);
         // Lowering the word from 7 to 6 keeps the header consistent with the 28 bytes left. The
         // packet itself is accepted, but its block has only 20 of 24 bytes and is not reported.
         b[3] = static_cast<uint8_t>(b[3] - 1);
         return b;
       }(),
       {kRtcpRrCode}},
      {"SR shorter than its sender info", Packet(0, 200, {0, 0, 0, 1, 0, 0, 0, 2}), {}},
      {"unknown packet type skipped", Concat({Packet(0, 199, {1, 2, 3, 4}), bye3}), {kRtcpByeCode}},
      {"SDES chunk without CNAME passed over",
       Concat({Packet(2, 202, {0, 0, 0, 1, 2, 1, 'x', 0, 0, 0, 0, 2, 1, 1, 'y', 0}), bye3}),
       {kRtcpSdesCode, kRtcpSdesChunkCode, kRtcpByeCode}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kinds, Walk(c.datagram)) << c.name;
  }
}

TEST(RtcpParserTest, FeedbackItems) {
  Bytes nack;
  Put32(nack, 1);
  Put32(nack, 2);
  // Packet ID 0x03e8 = 1000, followed by the bit mask 0x8001 for later packets.
  nack.insert(nack.end(), {0x03, 0xe8, 0x80, 0x01});
  Bytes tmmbr;
  Put32(tmmbr, 1);
  Put32(tmmbr, 0);
  Put32(tmmbr, 9);
  // exponent 3, mantissa 1000, overhead 40
  const uint32_t mantissa = 1000;
  // The fields are 6 bits of exponent, 17 of mantissa and 9 of overhead, so the mantissa spans
  // three bytes: 12, 7, 208. The lowest bit of the third byte is the top overhead bit, kept clear
  // here. The rate is 1000 * 2^3 = 8000 bit/s, which the parser reports as 8 kbit/s.
  tmmbr.insert(tmmbr.end(), {static_cast<uint8_t>((3 << 2) | (mantissa >> 15)), static_cast<uint8_t>(mantissa >> 7),
                             static_cast<uint8_t>((mantissa << 1) & 0xfe), 40});
  Put32(tmmbr, 10);
  // Mantissa 1 with exponent 40 is 2^40 bit/s, more than 32 bits can hold; the item is still
  // reported, with rate 0.
  tmmbr.insert(tmmbr.end(), {static_cast<uint8_t>(40 << 2), 0, 2, 0});  // exponent 40
  Bytes notRemb;
  Put32(notRemb, 1);
  Put32(notRemb, 0);
  // Stands where a REMB message has its identifier, so the packet is reported as application
  // feedback with no item after it.
  notRemb.insert(notRemb.end(), {'A', 'B', 'C', 'D'});
  const Bytes datagram =
      Concat({Packet(1, 205, nack), Packet(3, 205, tmmbr), Packet(15, 206, notRemb), Packet(5, 205, {0, 0, 0, 1, 0, 0, 0, 2})});
  RTCPParser parser(datagram.data(), datagram.size(), true);
  ASSERT_EQ(kRtcpRtpfbNackCode, parser.Begin());
  EXPECT_EQ(2u, parser.Packet().NACK.MediaSSRC);
  ASSERT_EQ(kRtcpRtpfbNackItemCode, parser.Iterate());
  EXPECT_EQ(1000, parser.Packet().NACKItem.PacketID);
  EXPECT_EQ(0x8001, parser.Packet().NACKItem.BitMask);
  ASSERT_EQ(kRtcpRtpfbTmmbrCode, parser.Iterate());
  ASSERT_EQ(kRtcpRtpfbTmmbrItemCode, parser.Iterate());
  EXPECT_EQ(8u, parser.Packet().TMMBRItem.MaxTotalMediaBitRate);
  EXPECT_EQ(40u, parser.Packet().TMMBRItem.MeasuredOverhead);
  ASSERT_EQ(kRtcpRtpfbTmmbrItemCode, parser.Iterate());
  EXPECT_EQ(0u, parser.Packet().TMMBRItem.MaxTotalMediaBitRate);
  ASSERT_EQ(kRtcpPsfbAppCode, parser.Iterate());
  ASSERT_EQ(kRtcpRtpfbSrReqCode, parser.Iterate());
  EXPECT_EQ(kRtcpNotValidCode, parser.Iterate());
}

TEST(RtcpParserTest, AppDataComesIn128ByteItemsAndXrOnlyAsVoipMetrics) {
  Bytes app;
  Put32(app, 1);
  app.insert(app.end(), {'n', 'a', 'm', 'e'});
  app.insert(app.end(), 300, 0x42);
  Bytes rrt;  // XR receiver reference time block: skipped whole
  Put32(rrt, 1);
  // Block type 4 with a length of 2 words, matching the 8 bytes that follow.
  rrt.insert(rrt.end(), {4, 0, 0, 2});
  Put32(rrt, 0);
  Put32(rrt, 0);
  Bytes voip;
  Put32(voip, 1);
  voip.insert(voip.end(), {7, 0, 0, 8});
  Put32(voip, 55);
  // Each byte equals its own offset after the SSRC, so a value read back shows where it came from:
  // burstDuration 0x0405 is offsets 4 and 5.
  for (int i = 0; i < 28; ++i) voip.push_back(static_cast<uint8_t>(i));
  const Bytes datagram = Concat({Packet(3, 204, app), Packet(0, 207, rrt), Packet(0, 207, voip)});
  RTCPParser parser(datagram.data(), datagram.size(), true);
  ASSERT_EQ(kRtcpAppCode, parser.Begin());
  EXPECT_EQ(3, parser.Packet().APP.SubType);
  std::vector<int> sizes;
  while (parser.Iterate() == kRtcpAppItemCode) sizes.push_back(parser.Packet().APP.Size);
  EXPECT_EQ((std::vector<int>{128, 128, 44}), sizes);
  // The loop above ended by stepping onto this item, so the current kind is read again; another
  // Iterate would skip it. The reference time packet in between left no trace.
  ASSERT_EQ(kRtcpXrVoipMetricCode, parser.PacketType());
  EXPECT_EQ(55u, parser.Packet().XRVOIPMetricItem.SSRC);
  EXPECT_EQ(0, parser.Packet().XRVOIPMetricItem.lossRate);
  EXPECT_EQ(0x0405, parser.Packet().XRVOIPMetricItem.burstDuration);
  EXPECT_EQ(kRtcpNotValidCode, parser.Iterate());
}

TEST(RtcpParserTest, RpsiBitStringLimits) {
  // Two octets go to the padding count and payload type, leaving bit strings of 30 and 34 bytes.
  // The packet length is in words, so 36 is the next size after 32.
  for (size_t fci : {32u, 36u}) {
    Bytes body;
    Put32(body, 1);
    Put32(body, 2);
    body.push_back(0);
    body.push_back(96);
    body.insert(body.end(), fci - 2, 0x81);
    const Bytes datagram = Packet(3, 206, body);
    const auto kinds = Walk(datagram);
    if (fci == 32) {
      // The packet and its bit string share one kind, so an accepted string shows up as a second
      // entry; the longer one leaves only the first.
      EXPECT_EQ((std::vector<RTCPPacketTypes>{kRtcpPsfbRpsiCode, kRtcpPsfbRpsiCode}), kinds);
    } else {
      EXPECT_EQ((std::vector<RTCPPacketTypes>{kRtcpPsfbRpsiCode}), kinds);
    }
  }
}

// Every prefix and a run of random corruptions of a compound packet walk
// to an end without reading outside the datagram (the sanitizer watches).
TEST(RtcpParserTest, EveryTruncationAndRandomCorruptionStaysInside) {
  Bytes nack;
  Put32(nack, 1);
  Put32(nack, 2);
  nack.insert(nack.end(), {0, 1, 0, 3});
  Bytes remb;
  Put32(remb, 1);
  Put32(remb, 0);
  remb.insert(remb.end(), {'R', 'E', 'M', 'B', 2, 0x0a, 0x00, 0x10});
  Put32(remb, 7);
  Put32(remb, 8);
  const Bytes compound = Concat({Sr(1, 3), Sdes(1, "cname"), Packet(1, 205, nack), Packet(15, 206, remb),
                                 Packet(2, 203, {0, 0, 0, 1, 0, 0, 0, 2})});
  // Both ends are included: the empty datagram and the whole compound.
  for (size_t length = 0; length <= compound.size(); ++length) {
    const auto kinds = Walk(Bytes(compound.begin(), compound.begin() + static_cast<ptrdiff_t>(length)));
    EXPECT_LE(kinds.size(), 20u) << length;
  }
  // A fixed seed repeats the same corruptions on each run of a build, so a failing round can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes corrupt = compound;
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int f = 0; f < flips; ++f) corrupt[random() % corrupt.size()] = static_cast<uint8_t>(random());
    // Cuts to a random length from 0 to the full size, so damaged length words also meet a
    // datagram end they do not expect.
    corrupt.resize(random() % (corrupt.size() + 1));
    // A ceiling against runaway walks, not an expected count. Walk gives up only after more than
    // 10000 kinds, so a looping parser fails here.
    EXPECT_LE(Walk(corrupt).size(), 300u);
  }
}

}  // namespace
}  // namespace ostra
