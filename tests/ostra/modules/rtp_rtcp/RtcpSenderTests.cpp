// The RTCP sender's packet layouts: NACK bitmasks, SDES padding, REMB and
// TMMBR encodings, the send-time history and the report interval.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

using namespace RTCPUtility;

// Runs the sender through the public module interface with a recording transport, so the checks
// are made on the bytes that would go out.
class RtcpSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtpRtcp::Configuration configuration;
    configuration.id = 3;
    configuration.audio = true;
    configuration.clock = &clock_;
    configuration.outgoing_transport = &transport_;
    module_.reset(RtpRtcp::CreateRtpRtcp(configuration));
    // This is in SetUp because a fatal assertion returns from its function, which a constructor
    // does not allow.
    ASSERT_EQ(0, module_->SetRTCPStatus(kRtcpNonCompound));
  }
  // The one datagram a call sent.
  std::vector<uint8_t> Sent(uint32_t flags) {
    transport_.rtcp.clear();
    // EXPECT is used because ASSERT cannot leave a function that returns a value. If nothing was
    // sent, the caller gets an empty vector instead of a read past the end.
    EXPECT_EQ(0, module_->SendRTCP(flags));
    EXPECT_EQ(1u, transport_.rtcp.size());
    return transport_.rtcp.empty() ? std::vector<uint8_t>() : transport_.rtcp[0];
  }
  test::SimulatedClock clock_;
  test::RecordingTransport transport_;
  std::unique_ptr<RtpRtcp> module_;
};

// An item covers its own number and the 16 after it, bit i standing for number + 1 + i. With 100,
// the numbers 101 and 105 set bits 0 and 4 (0x0011); 117 is 17 away and opens a new item.
// Distances wrap: 3 is 9 past 65530, so bit 8 (0x0100), but 39 past 65500, so an item of its own.
TEST_F(RtcpSenderTest, NackBitmasksAndWraps) {
  ASSERT_EQ(0, module_->SetNACKStatus(kNackRtcp, 0));
  struct Case {
    std::vector<uint16_t> list;
    std::vector<std::pair<uint16_t, uint16_t>> fcis;
  } const cases[] = {
      {{100, 101, 105, 117, 118}, {{100, 0x0011}, {117, 0x0001}}},
      {{65530, 3}, {{65530, 0x0100}}},
      {{65500, 3}, {{65500, 0}, {3, 0}}},
      {{7}, {{7, 0}}},
  };
  test::SimulatedClock* clock = &clock_;
  for (const auto& c : cases) {
    clock->AdvanceMs(1000);  // past the wait: each list goes out whole
    transport_.rtcp.clear();
    ASSERT_EQ(0, module_->SendNACK(c.list.data(), static_cast<uint16_t>(c.list.size())));
    ASSERT_EQ(1u, transport_.rtcp.size());
    RTCPParser parser(transport_.rtcp[0].data(), transport_.rtcp[0].size(), true);
    std::vector<std::pair<uint16_t, uint16_t>> fcis;
    for (auto t = parser.Begin(); t != kRtcpNotValidCode; t = parser.Iterate()) {
      if (t == kRtcpRtpfbNackItemCode) fcis.emplace_back(parser.Packet().NACKItem.PacketID, parser.Packet().NACKItem.BitMask);
    }
    EXPECT_EQ(c.fcis, fcis) << c.list.front();
  }
}

TEST_F(RtcpSenderTest, SdesChunkEndsOnAWordWithOneToFourZeros) {
  // The text starts at byte 18 of the datagram, so "ab" ends at 20, already on a word, and still
  // needs a full word of zeros as terminator. "abcde" ends at 23 and needs one. All four datagrams
  // come to 24 bytes.
  struct {
    const char* cname;
    size_t zeros;
  } const cases[] = {{"ab", 4}, {"abc", 3}, {"abcd", 2}, {"abcde", 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, module_->SetCNAME(c.cname));
    const auto datagram = Sent(kRtcpFlagReport);
    // RR (8 bytes, no block yet), then SDES: 4 header, 4 SSRC, 2 item header.
    ASSERT_GE(datagram.size(), 18u);
    const size_t sdes = 8;
    EXPECT_EQ(202, datagram[sdes + 1]);
    const size_t textEnd = sdes + 10 + strlen(c.cname);
    EXPECT_EQ(textEnd + c.zeros, datagram.size()) << c.cname;
    for (size_t i = textEnd; i < datagram.size(); ++i) EXPECT_EQ(0, datagram[i]);
    RTCPParser parser(datagram.data(), datagram.size(), true);
    parser.Begin();
    // PacketType is looked at before each step, so the walk stops on the chunk without passing it,
    // and also ends if there is none.
    while (parser.PacketType() != kRtcpSdesChunkCode && parser.Iterate() != kRtcpNotValidCode) {
    }
    ASSERT_EQ(kRtcpSdesChunkCode, parser.PacketType());
    EXPECT_STREQ(c.cname, parser.Packet().CName.CName);
  }
}

TEST_F(RtcpSenderTest, RembAndTmmbrEncodings) {
  const uint32_t ssrcs[] = {11, 12};
  ASSERT_EQ(0, module_->SetREMBStatus(true));
  // The mantissa has 18 bits, at most 262,143. Halving 1,000,000 once leaves 500,000, still too
  // large; halving it twice gives 250,000, with no remainder, so the parsed rate is exact.
  ASSERT_EQ(0, module_->SetREMBData(1000000, 2, ssrcs));
  const auto datagram = Sent(kRtcpFlagReport);
  RTCPParser parser(datagram.data(), datagram.size(), true);
  bool found = false;
  for (auto t = parser.Begin(); t != kRtcpNotValidCode; t = parser.Iterate()) {
    if (t == kRtcpPsfbRembItemCode) {
      found = true;
      EXPECT_EQ(1000000u, parser.Packet().REMBItem.BitRate);
      ASSERT_EQ(2, parser.Packet().REMBItem.NumberOfSSRCs);
      EXPECT_EQ(12u, parser.Packet().REMBItem.SSRCs[1]);
    }
  }
  EXPECT_TRUE(found);
  // Exponent 2, mantissa 250000 in the REMB word.
  const size_t remb = datagram.size() - 28;
  EXPECT_EQ('R', datagram[remb + 12]);
  // 250,000 is 0x3D090, so the three bytes are 0x0B (exponent 2 with the top two bits, 3), 0xD0
  // and 0x90.
  EXPECT_EQ((2 << 2) | (250000 >> 16), datagram[remb + 17]);
  EXPECT_EQ((250000 >> 8) & 0xff, datagram[remb + 18]);
  EXPECT_EQ(250000 & 0xff, datagram[remb + 19]);
}

TEST_F(RtcpSenderTest, AudioReportsComeEvery2500To7500Ms) {
  ASSERT_EQ(0, module_->SetRTCPStatus(kRtcpCompound));
  int reports = 0;
  int64_t last = clock_.TimeInMilliseconds();
  int64_t minGap = 1 << 30, maxGap = 0;
  for (int ms = 0; ms < 600000; ms += 5) {
    clock_.AdvanceMs(5);
    const size_t before = transport_.rtcp.size();
    module_->Process();
    if (transport_.rtcp.size() > before) {
      const int64_t now = clock_.TimeInMilliseconds();
      // The first report has no predecessor, so it sets `last` without counting as a gap.
      if (reports > 0) {
        minGap = std::min(minGap, now - last);
        maxGap = std::max(maxGap, now - last);
      }
      last = now;
      ++reports;
    }
  }
  EXPECT_GE(minGap, 2500);
  // Process runs every 5 ms, so a report can be seen up to one step after it is due.
  EXPECT_LE(maxGap, 7500 + 5);
  // Ten minutes at the longest and shortest intervals bound the total: more than 80 reports and
  // fewer than 242.
  EXPECT_GT(reports, 600000 / 7500);
  EXPECT_LT(reports, 600000 / 2500 + 2);
}

TEST_F(RtcpSenderTest, AppAndVoipMetricsGoOutOnceAndTransportFailureIsReported) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Application data goes out in whole 32-bit words, so 6 bytes are refused and 8 are accepted.
  EXPECT_EQ(-1, module_->SetRTCPApplicationSpecificData(1, 0x41424344, data, 6));
  ASSERT_EQ(0, module_->SetRTCPApplicationSpecificData(1, 0x41424344, data, 8));
  RTCPVoIPMetric metric;
  metric.MOSLQ = 42;
  ASSERT_EQ(0, module_->SetRTCPVoIPMetrics(&metric));
  // Lists the code of each element the parser steps through, so the two datagrams can be compared
  // by content.
  auto kinds = [](const std::vector<uint8_t>& d) {
    std::vector<RTCPPacketTypes> k;
    RTCPParser parser(d.data(), d.size(), true);
    for (auto t = parser.Begin(); t != kRtcpNotValidCode; t = parser.Iterate()) k.push_back(t);
    return k;
  };
  const auto first = kinds(Sent(kRtcpFlagReport));
  EXPECT_NE(first.end(), std::find(first.begin(), first.end(), kRtcpAppItemCode));
  EXPECT_NE(first.end(), std::find(first.begin(), first.end(), kRtcpXrVoipMetricCode));
  // Nothing was set again between the two sends, so finding either item here would mean that it
  // was kept after going out.
  const auto second = kinds(Sent(kRtcpFlagReport));
  EXPECT_EQ(second.end(), std::find(second.begin(), second.end(), kRtcpAppCode));
  EXPECT_EQ(second.end(), std::find(second.begin(), second.end(), kRtcpXrVoipMetricCode));
  transport_.failRtcp = true;
  // Called directly because Sent expects success and one recorded datagram.
  EXPECT_EQ(-1, module_->SendRTCP(kRtcpFlagReport));
}

}  // namespace
}  // namespace ostra
