// RTP header parsing, the one-byte extension elements, RTCP detection, the
// extension map and RTP time.
#include <gtest/gtest.h>

#include <vector>

#include "ostra/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

// Feeds handmade datagrams to RTPHeaderParser and compares the fields it fills, then checks the
// extension map's bookkeeping and the NTP conversions on their own. Most packets start as a plain
// header from test::RtpPacket, get flag bits set in the first byte and extra bytes appended, and
// go through ParseExact. A map is passed where extension elements matter, because an element's id
// has a meaning only through its registration.
bool ParseExact(const std::vector<uint8_t>& bytes, OstraRTPHeader& header, const RtpHeaderExtensionMap* map = nullptr) {
  // An exactly sized copy, so that any read past the end is seen.
  std::vector<uint8_t> copy(bytes);
  RTPHeaderParser parser(copy.data(), static_cast<uint32_t>(copy.size()));
  return parser.Parse(header, map);
}

TEST(RtpHeaderParserTest, LengthsVersionAndCsrcs) {
  OstraRTPHeader header;
  std::vector<uint8_t> packet = test::RtpPacket(0, true, 0x1234, 0xdeadbeef, 0x01020304, 0);
  // One byte short of the fixed header.
  EXPECT_FALSE(ParseExact({packet.begin(), packet.begin() + 11}, header));
  ASSERT_TRUE(ParseExact(packet, header));
  EXPECT_EQ(12, header.header.headerLength);
  EXPECT_TRUE(header.header.markerBit);
  EXPECT_EQ(0x1234, header.header.sequenceNumber);
  EXPECT_EQ(0xdeadbeefu, header.header.timestamp);
  EXPECT_EQ(0x01020304u, header.header.ssrc);
  // One CSRC announced but no room for it.
  packet[0] = 0x81;
  EXPECT_FALSE(ParseExact(packet, header));
  test::AppendBytes(packet, {0, 0, 0, 9});
  ASSERT_TRUE(ParseExact(packet, header));
  EXPECT_EQ(16, header.header.headerLength);
  EXPECT_EQ(9u, header.header.arrOfCSRCs[0]);
  // The CSRC count is still 1 and the CSRC is present, so only the version can cause the refusal.
  packet[0] = 0x41;  // version 1
  EXPECT_FALSE(ParseExact(packet, header));
}

TEST(RtpHeaderParserTest, PaddingAndForeignExtensionProfile) {
  OstraRTPHeader header;
  std::vector<uint8_t> packet = test::RtpPacket(0, false, 1, 2, 3, 8);
  packet[0] |= 0x20;
  packet.back() = 4;
  ASSERT_TRUE(ParseExact(packet, header));
  EXPECT_EQ(4, header.header.paddingLength);

  std::vector<uint8_t> ext = test::RtpPacket(0, false, 1, 2, 3, 0);
  ext[0] |= 0x10;
  // The block announces one word, and that word would be a valid offset element of 5 under id 1.
  // The offset must stay 0 because the profile is 0x1000 and not 0xbede, yet the header length
  // still counts the block: 12 + 4 + 4.
  test::AppendBytes(ext, {0x10, 0x00, 0x00, 0x01, 0x12, 0x00, 0x00, 0x05});
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionTransmissionTimeOffset, 1);
  ASSERT_TRUE(ParseExact(ext, header, &map));
  EXPECT_EQ(20, header.header.headerLength);
  EXPECT_EQ(0, header.extension.transmissionTimeOffset);
  // An extension length running past the datagram.
  ext[15] = 2;
  EXPECT_FALSE(ParseExact(ext, header, &map));
}

struct ElementCase {
  std::vector<uint8_t> elements;  // the block's body, a multiple of 4
  // 0 also means that no offset was read, so the cases expecting 0 carry a 7 that must not come
  // through.
  int32_t expectedOffset;
};

TEST(RtpHeaderParserTest, OneByteElements) {
  // 0x12 is id 1 with three data bytes, read as a signed 24-bit number: ff ff fe gives -2. 0x30 is
  // id 3 with one data byte, and 0x11 has two data bytes where the offset needs three.
  const ElementCase cases[] = {
      {{0x12, 0x00, 0x01, 0x02}, 0x000102},
      {{0x12, 0xff, 0xff, 0xfe}, -2},
      // Audio level (id 3) first, stepped over, then the offset.
      {{0x30, 0x85, 0x12, 0x00, 0x00, 0x07, 0x00, 0x00}, 7},
      // Padding bytes between elements.
      {{0x30, 0x85, 0x00, 0x00, 0x12, 0x00, 0x00, 0x09}, 9},
      // Id 15 ends parsing before the offset.
      {{0xf0, 0x00, 0x12, 0x00, 0x00, 0x07, 0x00, 0x00}, 0},
      // A wrong length for the offset element.
      {{0x11, 0x00, 0x07, 0x00}, 0},
  };
  RtpHeaderExtensionMap map;
  ASSERT_EQ(0, map.Register(kRtpExtensionTransmissionTimeOffset, 1));
  ASSERT_EQ(0, map.Register(kRtpExtensionAudioLevel, 3));
  for (const auto& c : cases) {
    std::vector<uint8_t> packet = test::RtpPacket(0, false, 1, 2, 3, 0);
    packet[0] |= 0x10;
    // The block length is counted in 32-bit words, which is why each body must be a multiple of
    // four bytes.
    test::AppendBytes(packet, {0xbe, 0xde, 0x00, static_cast<uint8_t>(c.elements.size() / 4)});
    packet.insert(packet.end(), c.elements.begin(), c.elements.end());
    OstraRTPHeader header;
    ASSERT_TRUE(ParseExact(packet, header, &map));
    EXPECT_EQ(c.expectedOffset, header.extension.transmissionTimeOffset);
    // The header length covers the whole block even when parsing of its elements stops early.
    EXPECT_EQ(16 + c.elements.size(), header.header.headerLength);
  }
}

// The values sit on the edges of the accepted ranges 192 to 195 and 200 to 207. The second byte
// includes RTP's marker bit, so an RTP packet with the marker and payload type 72 (0x80 | 72 =
// 200) would count as RTCP.
TEST(RtpHeaderParserTest, RtcpTypesBySecondByte) {
  struct {
    uint8_t second;
    bool rtcp;
  } const cases[] = {{192, true}, {195, true}, {196, false}, {199, false}, {200, true}, {207, true}, {208, false},
                     {0x60, false}};
  for (const auto& c : cases) {
    uint8_t bytes[8] = {0x80, c.second, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(c.rtcp, RTPHeaderParser(bytes, 8).RTCP()) << int(c.second);
  }
}

TEST(RtpHeaderExtensionMapTest, RegisterLengthsAndOrder) {
  RtpHeaderExtensionMap map;
  // Usable ids run from 1 to 14: in the one-byte form 0 is padding and 15 ends parsing.
  EXPECT_EQ(-1, map.Register(kRtpExtensionTransmissionTimeOffset, 15));
  EXPECT_EQ(-1, map.Register(kRtpExtensionTransmissionTimeOffset, 0));
  EXPECT_EQ(0, map.GetTotalLengthInBytes());
  EXPECT_EQ(0, map.Register(kRtpExtensionTransmissionTimeOffset, 1));
  // Repeating the same type and id is accepted, but an id already held by another type is refused.
  EXPECT_EQ(0, map.Register(kRtpExtensionTransmissionTimeOffset, 1));
  EXPECT_EQ(-1, map.Register(kRtpExtensionAudioLevel, 1));
  EXPECT_EQ(0, map.Register(kRtpExtensionAudioLevel, 3));
  // Four bytes of block header and four for the offset element. The audio level adds nothing to
  // the total, so its start, 8, is also the end.
  EXPECT_EQ(8, map.GetTotalLengthInBytes());
  EXPECT_EQ(4, map.GetLengthUntilBlockStartInBytes(kRtpExtensionTransmissionTimeOffset));
  EXPECT_EQ(8, map.GetLengthUntilBlockStartInBytes(kRtpExtensionAudioLevel));
  EXPECT_EQ(kRtpExtensionTransmissionTimeOffset, map.First());
  EXPECT_EQ(kRtpExtensionAudioLevel, map.Next(kRtpExtensionTransmissionTimeOffset));
  EXPECT_EQ(kRtpExtensionNone, map.Next(kRtpExtensionAudioLevel));
  RtpHeaderExtensionMap copy;
  map.GetCopy(&copy);
  EXPECT_EQ(2, copy.Size());
  EXPECT_EQ(0, map.Deregister(kRtpExtensionTransmissionTimeOffset));
  // Removing a type that is not registered counts as success.
  EXPECT_EQ(0, map.Deregister(kRtpExtensionTransmissionTimeOffset));
  // The audio level is still registered but has no length of its own, and without any element
  // bytes the block header is not counted either.
  EXPECT_EQ(0, map.GetTotalLengthInBytes());
}

TEST(RtpTimeTest, NtpToRtpAndMs) {
  // A fraction of 0x80000000 is half a second: 1.5 s are 12000 ticks at 8000 Hz, and 1500 ms
  // below.
  EXPECT_EQ(12000u, ConvertNTPTimeToRTP(1, 0x80000000, 8000));
  EXPECT_EQ(1500u, NtpToMs(1, 0x80000000));
  // The compact form keeps the low 16 bits of the seconds and the high 16 bits of the fraction.
  EXPECT_EQ(0x00020003u, CompactNtp(0x00010002, 0x00030004));
}

}  // namespace
}  // namespace ostra
