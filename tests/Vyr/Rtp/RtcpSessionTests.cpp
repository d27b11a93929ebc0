// The RTCP session's reports, round trip, FIR and NACK requests and member
// records, driven with the wall times each step would have, so that every
// figure is exact.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Rtp/VyrRtcpSession.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kWall = 1700000000LL * 1000 * kMs;
constexpr uint32_t kOurs = 0x1111;
constexpr uint32_t kTheirs = 0x2222;

std::vector<VyrRtcpMessage> Build(VyrRtcpSession* session, int64_t wall, const char* bye = nullptr) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(VyrRtcpSessionBuildCompound(session, wall, bye, &bytes));
  std::vector<VyrRtcpMessage> messages;
  EXPECT_TRUE(VyrRtcpParseCompound(bytes.data(), bytes.size(), &messages));
  return messages;
}

const VyrRtcpMessage* Find(const std::vector<VyrRtcpMessage>& m, uint8_t type, uint8_t format = 0xFF) {
  for (const auto& message : m) {
    if (message.packetType == type && (format == 0xFF || message.format == format)) return &message;
  }
  return nullptr;
}

VyrRtcpMessage CnameOf(uint32_t ssrc, const std::string& cname) {
  VyrRtcpMessage sdes;
  sdes.packetType = VYR_RTCP_SDES;
  sdes.chunks = {{ssrc, {{VYR_RTCP_SDES_CNAME, cname}}}};
  return sdes;
}

void Receive(VyrRtcpSession* session, std::initializer_list<uint16_t> sequences, int64_t start = 0) {
  for (uint16_t s : sequences) VyrRtcpSessionOnRtpReceived(session, kTheirs, s, s * 2970u, 90000, start + s * 33 * kMs);
}

// As the receive path of a decoded source does: each packet heard, then kept.
void ReceiveAndKeep(VyrRtcpSession* session, std::initializer_list<uint16_t> sequences) {
  for (uint16_t s : sequences) {
    VyrRtcpSessionOnRtpReceived(session, kTheirs, s, s * 2970u, 90000, s * 33 * kMs);
    VyrRtcpSessionOnRtpKept(session, kTheirs, s);
  }
}

TEST(VyrRtcpSessionTest, ReportsGiveLossOfEachIntervalAndInAll) {
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, kOurs, "ours", "", 90000);
  Receive(&session, {1, 2, 3, 5, 6, 8, 9, 10});
  auto m = Build(&session, kWall);
  const VyrRtcpMessage* rr = Find(m, VYR_RTCP_RR);
  ASSERT_NE(rr, nullptr) << "no RTP sent: a receiver report";
  ASSERT_EQ(rr->reportBlocks.size(), 1u);
  EXPECT_EQ(rr->reportBlocks[0].ssrc, kTheirs);
  EXPECT_EQ(rr->reportBlocks[0].cumulativeLost, 2);
  EXPECT_EQ(rr->reportBlocks[0].extendedHighestSequence, 10u);
  EXPECT_EQ(rr->reportBlocks[0].fractionLost, 2 * 256 / 10);
  EXPECT_EQ(rr->reportBlocks[0].jitter, 0u) << "packets paced exactly as their time stamps";
  Receive(&session, {11, 12, 13, 14});
  m = Build(&session, kWall + 1000 * kMs);
  rr = Find(m, VYR_RTCP_RR);
  ASSERT_NE(rr, nullptr);
  EXPECT_EQ(rr->reportBlocks[0].fractionLost, 0) << "nothing lost since the last report";
  EXPECT_EQ(rr->reportBlocks[0].cumulativeLost, 2);
  // Across the sequence wrap: 65534, 65535, 0, 2 lose one.
  VyrRtcpSession wrap;
  VyrRtcpSessionSetLocalSource(&wrap, kOurs, "ours", "", 90000);
  Receive(&wrap, {65534, 65535, 0, 2});
  int64_t lost = 0;
  uint32_t extendedMax = 0;
  ASSERT_TRUE(VyrRtcpSessionGetReceiveStatistics(&wrap, kTheirs, &lost, &extendedMax, nullptr));
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(extendedMax, 65536u + 2);
}

TEST(VyrRtcpSessionTest, JitterFollowsTheTransitDifferences) {
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, kOurs, "ours", "", 90000);
  // Every second packet 10 ms (900 ticks) late: |D| is 900 each time.
  for (uint16_t s = 0; s < 400; ++s) {
    VyrRtcpSessionOnRtpReceived(&session, kTheirs, s, s * 3000u, 90000, s * 33333333LL + (s % 2) * 10 * kMs);
  }
  uint32_t jitter = 0;
  ASSERT_TRUE(VyrRtcpSessionGetReceiveStatistics(&session, kTheirs, nullptr, nullptr, &jitter));
  EXPECT_NEAR(jitter, 900, 10);
}

TEST(VyrRtcpSessionTest, RoundTripFromTheirReportOfOurSenderReport) {
  VyrRtcpSession ours, theirs;
  VyrRtcpSessionSetLocalSource(&ours, kOurs, "ours", "Us", 90000);
  VyrRtcpSessionSetLocalSource(&theirs, kTheirs, "theirs", "", 90000);
  VyrRtcpSessionOnRtpSent(&ours, 1000, 500, kWall - 5 * kMs);
  VyrRtcpSessionOnRtpReceived(&theirs, kOurs, 1, 1000, 90000, 0);
  // Our SR leaves at T, arrives 10 ms later; their RR leaves 20 ms after
  // that and reaches us at T + 50 ms: 30 ms on the wire.
  auto sr = Build(&ours, kWall);
  ASSERT_NE(Find(sr, VYR_RTCP_SR), nullptr);
  EXPECT_EQ(Find(sr, VYR_RTCP_SR)->senderInfo.packetCount, 1u);
  EXPECT_EQ(Find(sr, VYR_RTCP_SR)->senderInfo.octetCount, 500u);
  EXPECT_EQ(Find(sr, VYR_RTCP_SR)->senderInfo.rtpTimestamp, 1000u + 450u) << "extrapolated 5 ms at 90 kHz";
  VyrRtcpSessionOnRtcpReceived(&theirs, &sr, kWall + 10 * kMs, 0);
  auto rr = Build(&theirs, kWall + 30 * kMs);
  VyrRtcpSessionOnRtcpReceived(&ours, &rr, kWall + 50 * kMs, 0);
  VyrRtcpReportBlock block;
  int64_t rtt = 0;
  ASSERT_TRUE(VyrRtcpSessionGetReportAboutUs(&ours, kTheirs, &block, &rtt));
  EXPECT_NEAR(static_cast<double>(rtt), 30.0 * kMs, 0.05 * kMs);
  std::string cname, name;
  ASSERT_TRUE(VyrRtcpSessionGetMemberNames(&theirs, kOurs, &cname, &name));
  EXPECT_EQ(cname, "ours");
  EXPECT_EQ(name, "Us");
  // A report that names no SR of ours gives no round trip.
  VyrRtcpSession fresh;
  VyrRtcpSessionSetLocalSource(&fresh, kOurs, "ours", "", 90000);
  VyrRtcpMessage plain;
  plain.packetType = VYR_RTCP_RR;
  plain.senderSsrc = kTheirs;
  plain.reportBlocks = {VyrRtcpReportBlock{}};
  plain.reportBlocks[0].ssrc = kOurs;
  std::vector<VyrRtcpMessage> compound = {plain, CnameOf(kTheirs, "theirs")};
  VyrRtcpSessionOnRtcpReceived(&fresh, &compound, kWall + 60 * kMs, 0);
  ASSERT_TRUE(VyrRtcpSessionGetReportAboutUs(&fresh, kTheirs, &block, &rtt));
  EXPECT_EQ(rtt, VYR_RTCP_UNKNOWN_ROUND_TRIP);
}

TEST(VyrRtcpSessionTest, AFirRepeatsWithItsSequenceNumberUntilCleared) {
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, kOurs, "ours", "", 90000);
  ASSERT_TRUE(VyrRtcpSessionSendFir(&session, kTheirs));
  ASSERT_TRUE(VyrRtcpSessionSendFir(&session, kTheirs)) << "asking again while outstanding";
  for (int round = 0; round < 2; ++round) {
    auto m = Build(&session, kWall + round * kMs);
    const VyrRtcpMessage* fir = Find(m, VYR_RTCP_PSFB, VYR_RTCP_PSFB_FIR);
    ASSERT_NE(fir, nullptr) << round;
    ASSERT_EQ(fir->firs.size(), 1u);
    EXPECT_EQ(fir->firs[0].ssrc, kTheirs);
    EXPECT_EQ(fir->firs[0].sequenceNumber, 0) << "a repeat keeps its number";
    EXPECT_EQ(fir->senderSsrc, kOurs);
  }
  EXPECT_TRUE(VyrRtcpSessionIsFirOutstanding(&session, kTheirs));
  ASSERT_TRUE(VyrRtcpSessionClearFir(&session, kTheirs));
  EXPECT_FALSE(VyrRtcpSessionIsFirOutstanding(&session, kTheirs));
  EXPECT_EQ(Find(Build(&session, kWall), VYR_RTCP_PSFB, VYR_RTCP_PSFB_FIR), nullptr);
  ASSERT_TRUE(VyrRtcpSessionSendFir(&session, kTheirs));
  const VyrRtcpMessage* fir = nullptr;
  auto m = Build(&session, kWall);
  fir = Find(m, VYR_RTCP_PSFB, VYR_RTCP_PSFB_FIR);
  ASSERT_NE(fir, nullptr);
  EXPECT_EQ(fir->firs[0].sequenceNumber, 1) << "a new request takes the next number";
  // The plain AVP profile has no feedback messages.
  session.profile = VYR_RTP_PROFILE_AVP;
  EXPECT_EQ(Find(Build(&session, kWall), VYR_RTCP_PSFB, VYR_RTCP_PSFB_FIR), nullptr);
}

TEST(VyrRtcpSessionTest, GenericNacksComeFromTheSourcesTracker) {
  plat::ScopedVirtualClock clock;
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, kOurs, "ours", "", 90000);
  EXPECT_FALSE(VyrRtcpSessionSendNack(&session, kTheirs, 3)) << "no tracker yet";
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session, kTheirs, 64));
  ReceiveAndKeep(&session, {1, 2, 5});
  ASSERT_TRUE(VyrRtcpSessionSendNack(&session, kTheirs, 3));
  ASSERT_TRUE(VyrRtcpSessionSendNack(&session, kTheirs, 4));
  EXPECT_TRUE(VyrRtcpSessionIsNacking(&session, kTheirs, 4));
  // They may still come out of order: named once the tolerance is over.
  auto m = Build(&session, kWall);
  EXPECT_EQ(Find(m, VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_NACK), nullptr);
  EXPECT_EQ(VyrRtcpSessionNextNackTime(&session), plat::Clock::monotonicNanos() + VYR_RTCP_NACK_REORDER_TOLERANCE);
  plat::VirtualClock::advance(VYR_RTCP_NACK_REORDER_TOLERANCE);
  m = Build(&session, kWall);
  EXPECT_EQ(VyrRtcpSessionNextNackTime(&session), 0);
  const VyrRtcpMessage* nack = Find(m, VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_NACK);
  ASSERT_NE(nack, nullptr);
  ASSERT_EQ(nack->nacks.size(), 1u);
  EXPECT_EQ(nack->mediaSsrc, kTheirs);
  EXPECT_EQ(nack->nacks[0].pid, 3);
  EXPECT_EQ(nack->nacks[0].blp, 0x0001);
  EXPECT_EQ(VyrRtcpSessionGetNackedCount(&session, kTheirs), 2u);
  ReceiveAndKeep(&session, {3});
  m = Build(&session, kWall);
  nack = Find(m, VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_NACK);
  ASSERT_NE(nack, nullptr) << "4 is still missing";
  EXPECT_EQ(nack->nacks[0].pid, 4);
  EXPECT_EQ(nack->nacks[0].blp, 0);
  ASSERT_TRUE(VyrRtcpSessionClearNack(&session, kTheirs, 4));
  EXPECT_EQ(Find(Build(&session, kWall), VYR_RTCP_RTPFB, VYR_RTCP_RTPFB_NACK), nullptr);
  // Loss while tracked: 1..5 expected, 4 missing.
  EXPECT_EQ(VyrRtcpSessionGetLossFraction(&session, kTheirs), static_cast<uint32_t>((1ULL << 32) / 5));
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session, kTheirs, 0));
  EXPECT_FALSE(VyrRtcpSessionIsNacking(&session, kTheirs, 4));
}

// A source's tracker is made by its decoder, after packets came: the ones
// the receive path kept count as arrived and are never named; the ones it
// dropped (they came before the source was known) are named when asked
// for, as is a packet it drops while the tracker runs; nothing before the
// first packet heard is named, a late one that came before it included.
TEST(VyrRtcpSessionTest, OnlyKeptPacketsCountAsArrivedAndNothingBeforeTheFirstIsNamed) {
  struct Case {
    const char* what;
    std::vector<uint16_t> heard;  // as they came, before the tracker; `last` the latest
    std::set<uint16_t> dropped;   // of those, the ones the receive path did not keep
    uint16_t last;
    std::vector<uint16_t> asked;  // once the tracker runs
    std::set<uint16_t> named;
  };
  auto run = [](uint16_t first, uint16_t last) {
    std::vector<uint16_t> out;
    for (uint16_t s = first;; ++s) {
      out.push_back(s);
      if (s == last) return out;
    }
  };
  std::vector<uint16_t> gap = run(10, 20);
  gap.erase(gap.begin() + 7);  // 17 lost on the way
  std::vector<uint16_t> late = {11, 10};
  for (uint16_t s : run(12, 16)) late.push_back(s);
  const Case cases[] = {
      {"before the source was known", run(10, 20), {10, 11, 12, 13}, 20, {9, 10, 12, 15, 20}, {10, 12}},
      {"a gap of the path", gap, {}, 20, {16, 17, 18}, {17}},
      {"the first came late", late, {10}, 16, {8, 9, 10, 11}, {10}},
      {"across the wrap", run(65530, 5), {65530, 65531, 65532, 65533}, 5, {65529, 65531, 65535, 3}, {65531}},
      // 1090 takes the slot that 66, kept, had in the record of the latest 1024.
      {"more than the record", run(1, 1100), {1090}, 1100, {1050, 1089, 1090, 1100}, {1090}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ScopedVirtualClock clock;
    VyrRtcpSession session;
    VyrRtcpSessionSetLocalSource(&session, kOurs, "ours", "", 90000);
    auto hear = [&](uint16_t s, bool keep) {
      VyrRtcpSessionOnRtpReceived(&session, kTheirs, s, s * 2970u, 90000, s * 33 * kMs);
      if (keep) VyrRtcpSessionOnRtpKept(&session, kTheirs, s);
    };
    for (uint16_t s : c.heard) hear(s, !c.dropped.count(s));
    ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session, kTheirs, 64));
    for (uint16_t s : c.asked) VyrRtcpSessionSendNack(&session, kTheirs, s);
    // While it runs: the next kept, one dropped, one lost, one kept.
    const uint16_t next = static_cast<uint16_t>(c.last + 1);
    const uint16_t droppedNow = static_cast<uint16_t>(c.last + 2);
    const uint16_t lostNow = static_cast<uint16_t>(c.last + 3);
    hear(next, true);
    hear(droppedNow, false);
    hear(static_cast<uint16_t>(c.last + 4), true);
    for (uint16_t s : {next, droppedNow, lostNow}) VyrRtcpSessionSendNack(&session, kTheirs, s);
    plat::VirtualClock::advance(VYR_RTCP_NACK_REORDER_TOLERANCE);
    std::set<uint16_t> named;
    for (const auto& message : Build(&session, kWall)) {
      if (message.packetType != VYR_RTCP_RTPFB || message.format != VYR_RTCP_RTPFB_NACK) continue;
      for (const auto& n : message.nacks) {
        named.insert(n.pid);
        for (int b = 0; b < 16; ++b) {
          if (n.blp & (1 << b)) named.insert(static_cast<uint16_t>(n.pid + b + 1));
        }
      }
    }
    std::set<uint16_t> expected = c.named;
    expected.insert({droppedNow, lostNow});
    EXPECT_EQ(named, expected);
  }
}

TEST(VyrRtcpSessionTest, UntrackedLossIsWhatTheMemberReportedAndByeMarksItLeft) {
  VyrRtcpSession ours;
  VyrRtcpSessionSetLocalSource(&ours, kOurs, "ours", "", 90000);
  VyrRtcpMessage rr;
  rr.packetType = VYR_RTCP_RR;
  rr.senderSsrc = kTheirs;
  VyrRtcpReportBlock block;
  block.ssrc = kOurs;
  block.fractionLost = 64;
  rr.reportBlocks = {block};
  std::vector<VyrRtcpMessage> compound = {rr, CnameOf(kTheirs, "theirs")};
  VyrRtcpSessionOnRtcpReceived(&ours, &compound, kWall, 0);
  EXPECT_EQ(VyrRtcpSessionGetLossFraction(&ours, kTheirs), 64u << 24) << "a quarter";
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&ours), 2u);
  VyrRtcpMessage bye;
  bye.packetType = VYR_RTCP_BYE;
  bye.byeSsrcs = {kTheirs};
  bye.byeReason = "Session closed";
  std::vector<VyrRtcpMessage> leaving = {bye};
  VyrRtcpSessionOnRtcpReceived(&ours, &leaving, kWall, 0);
  EXPECT_TRUE(VyrRtcpSessionHasMemberLeft(&ours, kTheirs));
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&ours), 1u);
  // Our own BYE goes last in the compound, with its reason.
  auto m = Build(&ours, kWall, "Session closed");
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().packetType, VYR_RTCP_BYE);
  EXPECT_EQ(m.back().byeSsrcs, std::vector<uint32_t>{kOurs});
  EXPECT_EQ(m.back().byeReason, "Session closed");
}

}  // namespace
