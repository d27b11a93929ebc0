// The module facade: demultiplexing, packet sizes, periodic work, and two
// modules exchanging RTP and RTCP on a virtual clock (statistics, RTT,
// report counts, SR time stamps, SSRC collisions).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

using RTCPUtility::RTCPPacketTypes;

// Receives what a module hands up after it has accepted an RTP packet. The payload bytes are
// ignored; only the type and the length are kept, one entry per callback in each vector, so index
// i in both describes the same packet. An empty vector therefore shows that nothing got through.
class CollectingData : public RtpDataCallback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t size, const OstraRTPHeader* header) override {
    payloadTypes.push_back(header->header.payloadType);
    sizes.push_back(size);
    return 0;
  }
  std::vector<int> payloadTypes;
  std::vector<int> sizes;
};

// Counts the sender and receiver reports a module announces and drops their contents. The tests
// read the counters directly, so a report that was delivered but not recognised shows as a count
// that stayed put.
class CountingFeedback : public RtcpFeedbackCallback {
 public:
  void OnSenderReportReceived(int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { ++senderReports; }
  void OnReceiverReportReceived(int32_t, uint32_t) override { ++receiverReports; }
  int senderReports = 0;
  int receiverReports = 0;
};

// One audio module with its own sinks. The module is given the addresses of `data`, `feedback` and
// `transport`, so an Endpoint has to stay where it was built. `module` is declared last: members
// are destroyed in reverse order, so the sinks are still alive while the module goes down.
struct Endpoint {
  Endpoint(test::SimulatedClock* clock, int id) {
    RtpRtcp::Configuration configuration;
    configuration.id = id;
    configuration.audio = true;
    configuration.clock = clock;
    configuration.incoming_data = &data;
    configuration.outgoing_transport = &transport;
    configuration.rtcp_feedback = &feedback;
    module.reset(RtpRtcp::CreateRtpRtcp(configuration));
  }
  CollectingData data;
  CountingFeedback feedback;
  test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module;
};

// Kinds and report counts of one sent RTCP datagram.
struct RtcpSummary {
  std::vector<RTCPPacketTypes> kinds;
  // Stays -1 when the datagram holds neither an SR nor an RR, which tells "no report" from "a
  // report with zero blocks".
  int reportCount = -1;
  // Counted from the blocks the parser really walks over, while `reportCount` is what the packet
  // header claims. Comparing the two shows whether header and contents agree.
  int reportBlocks = 0;
  uint32_t srRtpTimestamp = 0;
};

// Walks the datagram with the module's own parser and notes each record in wire order, so
// `kinds.front()` and `kinds.back()` tell what the compound packet opens and closes with. Should a
// datagram hold several reports, the last one sets the count and the time stamp, while
// `reportBlocks` adds up over all of them.
RtcpSummary Summarize(const std::vector<uint8_t>& datagram) {
  RtcpSummary summary;
  RTCPParser parser(datagram.data(), datagram.size(), true);
  for (RTCPPacketTypes t = parser.Begin(); t != RTCPUtility::kRtcpNotValidCode; t = parser.Iterate()) {
    summary.kinds.push_back(t);
    if (t == RTCPUtility::kRtcpSrCode) {
      summary.reportCount = parser.Packet().SR.NumberOfReportBlocks;
      summary.srRtpTimestamp = parser.Packet().SR.RTPTimestamp;
    }
    if (t == RTCPUtility::kRtcpRrCode) summary.reportCount = parser.Packet().RR.NumberOfReportBlocks;
    if (t == RTCPUtility::kRtcpReportBlockItemCode) ++summary.reportBlocks;
  }
  return summary;
}

class ModuleTest : public ::testing::Test {
 protected:
  // Declared ahead of the endpoints because members are initialised in this order and both take
  // its address. With one clock for both, a single advance moves time for sender and receiver
  // alike.
  test::SimulatedClock clock_;
  Endpoint a_{&clock_, 1};
  Endpoint b_{&clock_, 2};
};

TEST_F(ModuleTest, RejectsDatagramsThatAreNeitherRtpNorRtcp) {
  // Starts with a correct version 2 byte, so it is the length that rules it out.
  const uint8_t seven[7] = {0x80, 0, 0, 1, 0, 0, 0};
  // The length given is that of a full RTP header, so the null pointer is the only reason to
  // refuse.
  EXPECT_EQ(-1, a_.module->IncomingPacket(nullptr, 12));
  EXPECT_EQ(-1, a_.module->IncomingPacket(seven, 7));
  std::vector<uint8_t> v1 = test::RtpPacket(0, false, 1, 1, 1);
  // The top two bits of the first byte are the RTP version: 0x80 is version 2, 0x40 is version 1.
  v1[0] = 0x40;
  EXPECT_EQ(-1, a_.module->IncomingPacket(v1.data(), static_cast<uint16_t>(v1.size())));
  // A valid RTP header of an unregistered type.
  std::vector<uint8_t> unknown = test::RtpPacket(0x60, false, 1, 1, 1);
  EXPECT_EQ(-1, a_.module->IncomingPacket(unknown.data(), static_cast<uint16_t>(unknown.size())));
  // Refusal has to come before delivery: none of the datagrams above may have reached the data
  // callback.
  EXPECT_TRUE(a_.data.payloadTypes.empty());
}

TEST_F(ModuleTest, NegotiatedPayloadTypeWithMarkerIsRtpNotRtcp) {
  // 67 with the marker bit makes a second byte of 195, an RTCP NACK type.
  ASSERT_EQ(0, a_.module->RegisterReceivePayload(test::Codec(67, "L16", 8000)));
  std::vector<uint8_t> packet = test::RtpPacket(67, true, 10, 160, 0x1111, 40);
  // Guards the premise of the test: 67 + 128 = 195. If the helper left out the marker, the packet
  // would pass as plain RTP and prove nothing.
  ASSERT_EQ(195, packet[1]);
  EXPECT_EQ(0, a_.module->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size())));
  ASSERT_EQ(1u, a_.data.payloadTypes.size());
  EXPECT_EQ(67, a_.data.payloadTypes[0]);
  EXPECT_EQ(40, a_.data.sizes[0]);
  EXPECT_EQ(0x1111u, a_.module->RemoteSSRC());
  // Types that collide with RTCP whatever the marker are never negotiated.
  EXPECT_EQ(-1, a_.module->RegisterReceivePayload(test::Codec(72, "L16", 16000)));
  // With the marker bit set, 72 becomes 200 (a sender report) and 64 becomes 192, both RTCP packet
  // types. Such a packet could not be told from RTCP by its second byte, so registration itself is
  // refused, unlike for 67 above.
  EXPECT_EQ(-1, a_.module->RegisterReceivePayload(test::Codec(64, "L16", 32000)));
}

TEST_F(ModuleTest, PacketSizesFollowTheTransportOverhead) {
  EXPECT_EQ(0, a_.module->SetMaxTransferUnit(1500));
  // 1500 less 28 bytes, the size of an IPv4 header (20) and a UDP header (8).
  EXPECT_EQ(1472, a_.module->MaxPayloadLength());
  EXPECT_EQ(-1, a_.module->SetMaxTransferUnit(1501));
  // A refused size leaves the earlier one in force.
  EXPECT_EQ(1472, a_.module->MaxPayloadLength());
  EXPECT_EQ(0, a_.module->SetTransportOverhead(true, true, 10));
  // The overhead goes from 28 to 70 bytes, so 42 bytes fewer are left: 1500 - 70 = 1430.
  EXPECT_EQ(1472 - 42, a_.module->MaxPayloadLength());
  EXPECT_EQ(0, a_.module->SetTransportOverhead(true, true, 10));
  // The same call again changes nothing: the new overhead replaces the old one and is not
  // subtracted a second time.
  EXPECT_EQ(1472 - 42, a_.module->MaxPayloadLength());
}

TEST_F(ModuleTest, ProcessRunsEveryFiveMilliseconds) {
  a_.module->Process();
  EXPECT_EQ(5, a_.module->TimeUntilNextProcess());
  clock_.AdvanceMs(7);
  // Five milliseconds less the seven that passed. An overdue call is reported as a negative time
  // and not clamped to zero.
  EXPECT_EQ(-2, a_.module->TimeUntilNextProcess());
  // A period of zero is refused when the check is switched on.
  EXPECT_EQ(-1, a_.module->SetPeriodicDeadOrAliveStatus(true, 0));
}

// Receive statistics of sequence numbers given to B (RTCP off: each read resets).
TEST_F(ModuleTest, ReceiveStatisticsCountLossAndWraps) {
  ASSERT_EQ(0, b_.module->RegisterReceivePayload(test::Pcmu()));
  for (uint16_t seq : {1, 2, 4}) {
    auto p = test::RtpPacket(0, false, seq, seq * 160u, 0x2222);
    ASSERT_EQ(0, b_.module->IncomingPacket(p.data(), static_cast<uint16_t>(p.size())));
    clock_.AdvanceMs(20);
  }
  uint8_t fraction = 0;
  uint32_t cumulative = 0, extended = 0, jitter = 0;
  ASSERT_EQ(0, b_.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter));
  // Numbers 1 to 4 were expected and 3 is absent, so one in four is lost. The fraction is scaled
  // to 255 and cut: 1 * 255 / 4 = 63.
  EXPECT_EQ(63, fraction);
  EXPECT_EQ(1u, cumulative);
  EXPECT_EQ(4u, extended);

  // A new stream that wraps: every packet arrives, across the wrap.
  const uint32_t ssrc = 0x3333;
  // Twelve packets run from 65530 to 65535 and then from 0 to 5. The counter is 16 bits wide, so
  // the increment in the loop wraps by itself.
  uint16_t seq = 65530;
  for (int i = 0; i < 12; ++i, ++seq) {
    auto p = test::RtpPacket(0, false, seq, 1000u + i * 160u, ssrc);
    ASSERT_EQ(0, b_.module->IncomingPacket(p.data(), static_cast<uint16_t>(p.size())));
    clock_.AdvanceMs(20);
    // Read at 65533, just before the wrap. The read starts a new interval, so the one after the
    // loop covers the eight packets from 65534 to 5 and has the wrap inside it.
    if (i == 3) {
      ASSERT_EQ(0, b_.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter));
      EXPECT_EQ(0, fraction);
    }
  }
  ASSERT_EQ(0, b_.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter));
  EXPECT_EQ(0, fraction) << "packets across the wrap were all expected and all came";
  // The loss of the first stream is not carried over: the new SSRC starts its own count.
  EXPECT_EQ(0u, cumulative);
  // One full cycle of 65536 plus the last sequence number, 5.
  EXPECT_EQ(65536u + 5u, extended);
}

// Two endpoints on the virtual clock, each datagram delivered after a delay.
class ExchangeTest : public ModuleTest {
 protected:
  // Both ends are set up to send and to receive, so a test may let either one play either part. An
  // ASSERT that fails here keeps the test body from running.
  void SetUp() override {
    for (Endpoint* e : {&a_, &b_}) {
      ASSERT_EQ(0, e->module->RegisterSendPayload(test::Pcmu()));
      ASSERT_EQ(0, e->module->RegisterReceivePayload(test::Pcmu()));
      ASSERT_EQ(0, e->module->SetRTCPStatus(kRtcpCompound));
      ASSERT_EQ(0, e->module->SetCNAME("endpoint"));
    }
  }
  // Sends one PCMU frame from `from` and hands it to `to`.
  void Frame(Endpoint& from, Endpoint& to, uint32_t timestamp) {
    const uint8_t payload[160] = {0};
    // Emptied first so that `rtp[0]` below is the packet of this frame. The result of the delivery
    // is not checked here; tests look at its effects instead. A failed ASSERT ends only this
    // helper, not the test that called it.
    from.transport.rtp.clear();
    ASSERT_EQ(0, from.module->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, -1, payload, 160));
    ASSERT_EQ(1u, from.transport.rtp.size());
    to.module->IncomingPacket(from.transport.rtp[0].data(), static_cast<uint16_t>(from.transport.rtp[0].size()));
  }
  void DeliverRtcp(Endpoint& from, Endpoint& to) {
    for (const auto& datagram : from.transport.rtcp) {
      to.module->IncomingPacket(datagram.data(), static_cast<uint16_t>(datagram.size()));
    }
    // Cleared after delivery so that a later call does not hand over the same reports again.
    // Anything the receiver sends in answer lands in its own transport, not in the list being
    // walked.
    from.transport.rtcp.clear();
  }
};

TEST_F(ExchangeTest, RoundTripTimeFromTheReportsThatComeBack) {
  ASSERT_EQ(0, a_.module->SetSendingStatus(true));
  for (int i = 0; i < 5; ++i) {
    Frame(a_, b_, i * 160u);
    clock_.AdvanceMs(20);
  }
  ASSERT_EQ(0, a_.module->SendRTCP(kRtcpFlagSr));
  clock_.AdvanceMs(30);  // one way
  DeliverRtcp(a_, b_);
  EXPECT_EQ(1, b_.feedback.senderReports);
  clock_.AdvanceMs(17);  // B holds the report a while: DLSR covers it
  ASSERT_EQ(0, b_.module->SendRTCP(kRtcpFlagRr));
  clock_.AdvanceMs(30);  // the way back
  DeliverRtcp(b_, a_);
  uint16_t rtt = 0, avg = 0, min = 0, max = 0;
  ASSERT_EQ(0, a_.module->RTT(b_.module->SSRC(), &rtt, &avg, &min, &max));
  // 30 + 17 + 30 = 77 ms pass between A's report and the answer. B states that it held the report
  // for 17 ms, which leaves 60. The tolerance of 1 ms takes up rounding in the NTP-based
  // fractions.
  EXPECT_NEAR(60, rtt, 1);
  // One sample so far, so the average is that sample.
  EXPECT_EQ(rtt, avg);
  std::vector<RTCPReportBlock> blocks;
  ASSERT_EQ(0, a_.module->RemoteRTCPStat(&blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(a_.module->SSRC(), blocks[0].sourceSSRC);
  EXPECT_EQ(0, blocks[0].fractionLost);
}

// A's SR leaves at 0 and reaches B at 30 ms; A sends an RR at 130; B's report leaves at 130 and
// arrives at 160. With B's delay of 100 ms taken off, the round trip is 60. Had the RR replaced
// the remembered send time of the SR, the sum would come out wrong.
TEST_F(ExchangeTest, AnRrBetweenTwoSrsLeavesTheSrSendTimeAlone) {
  ASSERT_EQ(0, a_.module->SetRTCPStatus(kRtcpNonCompound));
  ASSERT_EQ(0, a_.module->SetSendingStatus(true));
  ASSERT_EQ(0, b_.module->SetSendingStatus(true));
  Frame(b_, a_, 0);  // A has a reception block to put in an RR
  // Gives B a reception block about A. B's report needs that block to carry the time of A's SR and
  // the delay since.
  Frame(a_, b_, 0);
  a_.transport.rtcp.clear();
  ASSERT_EQ(0, a_.module->SendRTCP(kRtcpFlagSr));
  clock_.AdvanceMs(30);
  DeliverRtcp(a_, b_);
  clock_.AdvanceMs(100);
  ASSERT_EQ(0, a_.module->SendRTCP(kRtcpFlagRr));  // an RR of A's own, not delivered
  // The RR must not reach B, and B's older packets are dropped too, so that A hears just the one
  // report sent next.
  a_.transport.rtcp.clear();
  b_.transport.rtcp.clear();
  ASSERT_EQ(0, b_.module->SendRTCP(kRtcpFlagRr));
  clock_.AdvanceMs(30);
  DeliverRtcp(b_, a_);
  uint16_t rtt = 0;
  ASSERT_EQ(0, a_.module->RTT(b_.module->SSRC(), &rtt, nullptr, nullptr, nullptr));
  EXPECT_NEAR(60, rtt, 1);
}

TEST_F(ExchangeTest, ReportCountNeverPassesFiveBits) {
  ASSERT_EQ(0, b_.module->SetSendingStatus(true));
  Frame(b_, a_, 0);  // A now has statistics: its own block is present
  RTCPReportBlock block;
  // 1000 to 1030 makes 31 added blocks. With A's own block about B there are 32 candidates for a
  // count field whose largest value is 31; a count of 32 in five bits would read as 0.
  for (uint32_t ssrc = 1000; ssrc < 1031; ++ssrc) ASSERT_EQ(0, a_.module->AddRTCPReportBlock(ssrc, &block));
  EXPECT_EQ(-1, a_.module->AddRTCPReportBlock(2000, &block));
  // Not sending yields an RR and sending an SR. Both carry the count, so both are tried.
  for (bool sending : {false, true}) {
    a_.module->SetSendingStatus(sending);
    a_.transport.rtcp.clear();
    ASSERT_EQ(0, a_.module->SendRTCP(kRtcpFlagReport));
    ASSERT_EQ(1u, a_.transport.rtcp.size());
    const RtcpSummary summary = Summarize(a_.transport.rtcp[0]);
    EXPECT_EQ(31, summary.reportCount) << "sending " << sending;
    EXPECT_EQ(31, summary.reportBlocks);
    // The packet after the report is still found where its length says.
    EXPECT_EQ(RTCPUtility::kRtcpSdesChunkCode, summary.kinds.back());
  }
}

// Each case has its own clock and sender. In the 8000 Hz case the last frame lies at 10 * 160 =
// 1600 and 100 ms add 800, so the SR must read start + 2400; at 48000 Hz it is 9600 + 4800 = start
// + 14400.
TEST_F(ExchangeTest, SenderReportTimestampRunsAtTheCodecClock) {
  struct {
    int frequency;
    const char* name;
    int payloadType;
  } const cases[] = {{8000, "PCMU", 0}, {16000, "ISAC", 103}, {32000, "ISAC", 104}, {48000, "opus", 111}};
  for (const auto& c : cases) {
    test::SimulatedClock clock;
    Endpoint sender(&clock, 9);
    ASSERT_EQ(0, sender.module->RegisterSendPayload(test::Codec(c.payloadType, c.name, c.frequency)));
    ASSERT_EQ(0, sender.module->SetRTCPStatus(kRtcpCompound));
    const uint8_t payload[40] = {0};
    // The first frame sets the stream's clock; sending starts on it.
    ASSERT_EQ(0, sender.module->SendOutgoingData(kAudioFrameSpeech, static_cast<int8_t>(c.payloadType), 0, -1,
                                                 payload, 40));
    ASSERT_EQ(0, sender.module->SetSendingStatus(true));
    const uint32_t start = sender.module->StartTimestamp();
    // Ten 20 ms frames ahead, although the virtual clock has not moved. The expected value thus
    // shows that the SR counts on from the last frame's time stamp and not from the start of the
    // stream.
    const uint32_t lastTimestamp = 10 * static_cast<uint32_t>(c.frequency / 50);
    ASSERT_EQ(0, sender.module->SendOutgoingData(kAudioFrameSpeech, static_cast<int8_t>(c.payloadType),
                                                 lastTimestamp, -1, payload, 40));
    clock.AdvanceMs(100);
    sender.transport.rtcp.clear();
    ASSERT_EQ(0, sender.module->SendRTCP(kRtcpFlagSr));
    ASSERT_EQ(1u, sender.transport.rtcp.size());
    const RtcpSummary summary = Summarize(sender.transport.rtcp[0]);
    // Unsigned arithmetic on purpose: RTP time stamps wrap at 32 bits, and so does this sum when
    // the start value is high.
    EXPECT_EQ(start + lastTimestamp + 100u * static_cast<uint32_t>(c.frequency / 1000), summary.srRtpTimestamp)
        << c.frequency;
    // The start time stamp is the RTP time of the wall clock at the codec's rate.
    uint32_t secs = 0, frac = 0;
    clock.CurrentNtp(secs, frac);
    EXPECT_NEAR(static_cast<double>(ConvertNTPTimeToRTP(secs, frac, static_cast<uint32_t>(c.frequency)) -
                                    100u * static_cast<uint32_t>(c.frequency / 1000)),
                static_cast<double>(start), 2.0)
        << c.frequency;
  }
}

TEST_F(ExchangeTest, StoppingSendsByeAndModeOffSendsNothing) {
  ASSERT_EQ(0, a_.module->SetSendingStatus(true));
  a_.transport.rtcp.clear();
  ASSERT_EQ(0, a_.module->SetSendingStatus(false));
  ASSERT_EQ(1u, a_.transport.rtcp.size());
  const RtcpSummary summary = Summarize(a_.transport.rtcp[0]);
  // Sending has already ended when the datagram is built, so it opens with an RR and not an SR.
  // The BYE comes last.
  EXPECT_EQ(RTCPUtility::kRtcpRrCode, summary.kinds.front());
  EXPECT_EQ(RTCPUtility::kRtcpByeCode, summary.kinds.back());
  ASSERT_EQ(0, a_.module->SetRTCPStatus(kRtcpOff));
  EXPECT_EQ(-1, a_.module->SendRTCP(kRtcpFlagRr));
  EXPECT_EQ(kRtcpOff, a_.module->RTCP());
}

// A packet from outside that bears A's own SSRC makes A say BYE for that SSRC and pick another.
// The second packet collides with the new SSRC, and this time both the SSRC and the number of
// datagrams sent must stay as they are.
TEST_F(ExchangeTest, RemoteStreamOnOurSsrcMakesUsChangeOnce) {
  const uint32_t ours = a_.module->SSRC();
  a_.transport.rtcp.clear();
  auto collide = test::RtpPacket(0, false, 5, 800, ours);
  a_.module->IncomingPacket(collide.data(), static_cast<uint16_t>(collide.size()));
  EXPECT_NE(ours, a_.module->SSRC());
  ASSERT_EQ(1u, a_.transport.rtcp.size());
  EXPECT_EQ(RTCPUtility::kRtcpByeCode, Summarize(a_.transport.rtcp[0]).kinds.back());
  // A second collision before the sending status changes does nothing.
  const uint32_t second = a_.module->SSRC();
  auto again = test::RtpPacket(0, false, 6, 960, second);
  a_.module->IncomingPacket(again.data(), static_cast<uint16_t>(again.size()));
  EXPECT_EQ(second, a_.module->SSRC());
  EXPECT_EQ(1u, a_.transport.rtcp.size());
}

TEST_F(ExchangeTest, NackListsAreCutAndNotRepeated) {
  ASSERT_EQ(0, a_.module->SetNACKStatus(kNackRtcp, 50));
  std::vector<uint16_t> list(300);
  // A NACK item names one packet and covers the 16 after it by bitmask. Steps of 20 lie outside
  // that reach, so each number takes an item of its own and the items can be counted.
  for (int i = 0; i < 300; ++i) list[i] = static_cast<uint16_t>(i * 20);  // no two share a bitmask
  a_.transport.rtcp.clear();
  ASSERT_EQ(0, a_.module->SendNACK(list.data(), 300));
  ASSERT_EQ(1u, a_.transport.rtcp.size());
  const RtcpSummary summary = Summarize(a_.transport.rtcp[0]);
  int items = 0;
  for (auto kind : summary.kinds) items += kind == RTCPUtility::kRtcpRtpfbNackItemCode;
  // Of 300 numbers the first 253 go out, all in one datagram; the rest are left off.
  EXPECT_EQ(253, items);
  // Within the wait, a list ending where the last one ended sends nothing.
  std::vector<uint16_t> repeat(list.begin(), list.begin() + 253);
  // The cut list ended at 252 * 20 = 5040, and so does this one. The clock has not moved since, so
  // the call succeeds without sending.
  EXPECT_EQ(0, a_.module->SendNACK(repeat.data(), 253));
  EXPECT_EQ(1u, a_.transport.rtcp.size());
}

}  // namespace
}  // namespace ostra
