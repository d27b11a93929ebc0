// Two RTP sessions over real UDP on loopback: RTP flows, the receiver's
// report tells the sender its loss and round trip, names and BYE reach the
// peer, the timer sends compounds by itself, early feedback once per gap
// and outstanding FIRs again soon, and malformed datagrams are
// dropped without stopping the session.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/RtpSession/VyrRtpSession.h"
#include "tests/Vyr/ManualTimerManager.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace {

// What a session's callbacks saw; tests wait on it for what they expect.
struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::set<uint16_t> sequences;
  std::vector<VyrRtcpMessage> rtcp;
  size_t compounds = 0;

  template <class Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return predicate(*this); });
  }
};

void OnRtp(void* context, const VyrRtpHeader& header, const uint8_t*, size_t, VyrTime) {
  auto* seen = static_cast<Seen*>(context);
  std::lock_guard<std::mutex> guard(seen->lock);
  seen->sequences.insert(header.sequenceNumber);
  seen->changed.notify_all();
}

void OnRtcp(void* context, const VyrRtcpMessage& message) {
  auto* seen = static_cast<Seen*>(context);
  std::lock_guard<std::mutex> guard(seen->lock);
  seen->rtcp.push_back(message);
  if (message.packetType == VYR_RTCP_SDES) seen->compounds++;
  seen->changed.notify_all();
}

struct Endpoint {
  Seen seen;  // outlives the session, whose receive thread reports into it
  VyrRtpSession session;
  VyrTransportAddress rtp, rtcp;

  bool Open(VyrTimerManager* timers = nullptr) {
    VyrTransportAddress any;
    any.host = "127.0.0.1";
    VyrRtpSessionCallbacks callbacks;
    callbacks.rtpReceived = OnRtp;
    callbacks.rtcpReceived = OnRtcp;
    return session.OpenReceiveSockets({any}, {any}, VYR_RTP_PROFILE_AVPF, callbacks, &seen, timers, 25000, 90000) &&
           session.GetLocalAddresses(&rtp, &rtcp);
  }
};

bool Connect(Endpoint& a, Endpoint& b) {
  return a.session.SetDestinations({b.rtp}, {b.rtcp}) && b.session.SetDestinations({a.rtp}, {a.rtcp});
}

class VyrRtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(transport_.registered());
    ASSERT_TRUE(a_.Open());
    ASSERT_TRUE(b_.Open());
    ASSERT_TRUE(Connect(a_, b_));
    VyrRtcpSessionSetLocalSource(a_.session.rtcp(), generator_.ssrc(), "a@loopback", "A", 90000);
    VyrRtcpSessionSetLocalSource(b_.session.rtcp(), 0xB0B, "b@loopback", "", 90000);
  }

  vyr_test::UdpTestTransport transport_;
  Endpoint a_, b_;
  VyrRtpHeaderGenerator generator_{7};
};

TEST_F(VyrRtpSessionTest, TheReceiversReportGivesTheSenderItsLossAndRoundTrip) {
  const uint8_t payload[100] = {1};
  std::set<uint16_t> sent;
  uint16_t last = 0;
  for (int i = 0; i < 20; ++i) {
    VyrRtpHeader header = generator_.Next(96, false, static_cast<uint32_t>(i) * 3000);
    last = header.sequenceNumber;
    if (i == 5 || i == 9) continue;  // lost on the way
    ASSERT_TRUE(a_.session.SendRtp(header, payload, sizeof(payload), VyrTimeGetCurrentTime()));
    sent.insert(header.sequenceNumber);
  }
  ASSERT_TRUE(b_.seen.WaitFor([&](Seen& s) { return s.sequences == sent; }));
  ASSERT_TRUE(a_.session.SendRtcpNow());
  ASSERT_TRUE(b_.seen.WaitFor([](Seen& s) {
    for (const auto& m : s.rtcp) {
      if (m.packetType == VYR_RTCP_SR) return true;
    }
    return false;
  }));
  ASSERT_TRUE(b_.session.SendRtcpNow());
  VyrRtcpReportBlock block;
  int64_t rtt = VYR_RTCP_UNKNOWN_ROUND_TRIP;
  ASSERT_TRUE(a_.seen.WaitFor([&](Seen&) {
    return VyrRtcpSessionGetReportAboutUs(a_.session.rtcp(), 0xB0B, &block, &rtt);
  }));
  EXPECT_EQ(block.cumulativeLost, 2);
  EXPECT_EQ(block.fractionLost, 2 * 256 / 20);
  EXPECT_EQ(block.extendedHighestSequence & 0xFFFF, last);
  EXPECT_GE(rtt, 0) << "their report names our SR";
  EXPECT_LT(rtt, 5 * VYR_TIME_NANOS_PER_SECOND);
  std::string cname, name;
  ASSERT_TRUE(VyrRtcpSessionGetMemberNames(b_.session.rtcp(), generator_.ssrc(), &cname, &name));
  EXPECT_EQ(cname, "a@loopback");
  EXPECT_EQ(name, "A");
}

TEST_F(VyrRtpSessionTest, StoppingSendsAByeThatThePeerRecords) {
  b_.session.Stop("Session closed");
  EXPECT_FALSE(b_.session.IsRunning());
  ASSERT_TRUE(a_.seen.WaitFor([&](Seen&) { return VyrRtcpSessionHasMemberLeft(a_.session.rtcp(), 0xB0B); }));
  const uint8_t payload[4] = {};
  EXPECT_FALSE(b_.session.SendRtp(generator_.Next(96, false, 0), payload, sizeof(payload), 0));
  b_.session.Stop("again");
}

TEST_F(VyrRtpSessionTest, MalformedDatagramsAreDroppedAndTheNextPacketStillArrives) {
  vyr_test::RawUdpSender raw;
  ASSERT_TRUE(raw.Send(b_.rtp.port, {0x80, 96, 0, 1}));
  ASSERT_TRUE(raw.Send(b_.rtcp.port, {0x81, 201, 0, 1, 0, 0, 0, 1}));  // one block counted, none there
  ASSERT_TRUE(raw.Send(b_.rtcp.port, {0x80, 201, 0, 9, 0, 0, 0, 1}));  // length past the datagram
  const uint8_t payload[8] = {};
  VyrRtpHeader header = generator_.Next(96, true, 0);
  ASSERT_TRUE(a_.session.SendRtp(header, payload, sizeof(payload), 0));
  ASSERT_TRUE(a_.session.SendRtcpNow());
  ASSERT_TRUE(b_.seen.WaitFor([&](Seen& s) { return s.sequences.count(header.sequenceNumber) == 1 && s.compounds == 1; }));
  std::lock_guard<std::mutex> guard(b_.seen.lock);
  EXPECT_EQ(b_.seen.sequences.size(), 1u);
  for (const auto& m : b_.seen.rtcp) EXPECT_NE(m.senderSsrc, 1u) << "a refused datagram reached the callback";
}

TEST(VyrRtpSessionTimerTest, TheTimerSendsCompoundsAtTheInterval) {
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("VyrRtpTest");
  Endpoint a, b;
  ASSERT_TRUE(a.Open(&timers));
  ASSERT_TRUE(b.Open(&timers));
  a.session.SetRtcpInterval(50 * VYR_TIME_NANOS_PER_MILLI);
  ASSERT_TRUE(Connect(a, b));
  EXPECT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds >= 3; }));
  a.session.Stop(nullptr);
  b.session.Stop(nullptr);
}

// Early feedback (a NACK, a FIR) goes at once, then at most once per gap:
// what is asked inside the gap goes at its end, never left for the regular
// compound seconds later, and a regular one due sooner carries it instead.
TEST(VyrRtpSessionTimerTest, FeedbackAskedInsideTheGapGoesAtTheGapsEnd) {
  constexpr VyrTime kMs = VYR_TIME_NANOS_PER_MILLI;
  plat::ScopedVirtualClock clock{100 * VYR_TIME_NANOS_PER_SECOND};
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  rellix::test::ManualTimerManager timers;
  constexpr uint64_t kTimer = 1;  // the only timer made on this manager
  Endpoint a, b;
  ASSERT_TRUE(a.Open(&timers));
  ASSERT_TRUE(b.Open());
  ASSERT_TRUE(Connect(a, b));
  const VyrTime start = VyrTimeGetCurrentTime();
  ASSERT_GE(timers.Expiry(kTimer), start + VYR_RTCP_DEFAULT_INTERVAL / 4) << "the first regular compound";

  a.session.RequestEarlyFeedback();
  EXPECT_EQ(timers.Expiry(kTimer), start);
  EXPECT_EQ(timers.RunDue(), 1);
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 1; }));
  EXPECT_GE(timers.Expiry(kTimer), start + VYR_RTCP_DEFAULT_INTERVAL / 2) << "back to the regular schedule";

  timers.AdvanceBy(30 * kMs);
  a.session.RequestEarlyFeedback();
  a.session.RequestEarlyFeedback();  // one compound carries both
  EXPECT_EQ(timers.Expiry(kTimer), start + VYR_RTCP_EARLY_FEEDBACK_GAP);
  timers.AdvanceBy(VYR_RTCP_EARLY_FEEDBACK_GAP - 30 * kMs);
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 2; }));
  a.session.RequestEarlyFeedback();
  EXPECT_EQ(timers.Expiry(kTimer), start + 2 * VYR_RTCP_EARLY_FEEDBACK_GAP);
  timers.AdvanceBy(VYR_RTCP_EARLY_FEEDBACK_GAP);
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 3; }));

  // A regular compound due inside the gap is the one that carries it.
  a.session.SetRtcpInterval(20 * kMs);
  const int64_t regular = timers.Expiry(kTimer);
  ASSERT_LT(regular, VyrTimeGetCurrentTime() + VYR_RTCP_EARLY_FEEDBACK_GAP);
  a.session.RequestEarlyFeedback();
  EXPECT_EQ(timers.Expiry(kTimer), regular);
  a.session.Stop(nullptr);
  b.session.Stop(nullptr);
}

// A packet asked for goes in a NACK only after the reordering tolerance: a
// compound that goes before then (a FIR's, here) leaves it out, and an
// early one follows for it at the end of the feedback gap; alone, its
// compound waits for the tolerance.
TEST(VyrRtpSessionTimerTest, ANackWithinTheReorderingToleranceGoesInTheNextEarlyCompound) {
  plat::ScopedVirtualClock clock{100 * VYR_TIME_NANOS_PER_SECOND};
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  rellix::test::ManualTimerManager timers;
  constexpr uint64_t kTimer = 1;
  constexpr uint32_t kSender = 0x5E4D;
  Endpoint a, b;
  ASSERT_TRUE(a.Open(&timers));
  ASSERT_TRUE(b.Open());
  ASSERT_TRUE(Connect(a, b));
  VyrRtcpSession* rtcp = a.session.rtcp();
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(rtcp, kSender, 64));
  const VyrTime start = VyrTimeGetCurrentTime();
  for (uint16_t seq : {1, 3}) VyrRtcpSessionOnRtpReceived(rtcp, kSender, seq, seq * 3000u, 90000, start);
  const auto nackedIn = [](Seen& s, size_t compound) {
    std::set<uint16_t> named;
    size_t at = 0;
    for (const auto& m : s.rtcp) {
      if (m.packetType == VYR_RTCP_SDES) ++at;
      if (at == compound && m.packetType == VYR_RTCP_RTPFB)
        for (const auto& n : m.nacks) named.insert(n.pid);
    }
    return named;
  };

  ASSERT_TRUE(VyrRtcpSessionSendFir(rtcp, kSender));
  a.session.RequestEarlyFeedback();
  ASSERT_TRUE(VyrRtcpSessionSendNack(rtcp, kSender, 2));
  a.session.RequestEarlyFeedback(VYR_RTCP_NACK_REORDER_TOLERANCE);
  EXPECT_EQ(timers.Expiry(kTimer), start);
  EXPECT_EQ(timers.RunDue(), 1);
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 1; }));
  ASSERT_TRUE(VyrRtcpSessionClearFir(rtcp, kSender));
  EXPECT_EQ(timers.Expiry(kTimer), start + VYR_RTCP_EARLY_FEEDBACK_GAP);
  timers.AdvanceBy(VYR_RTCP_EARLY_FEEDBACK_GAP);
  // The receive thread reports a compound's messages one by one, and its
  // NACK comes after the SDES that counts it: a third compound, once
  // counted, shows that the second has come whole.
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 2; }));
  ASSERT_TRUE(a.session.SendRtcpNow());
  ASSERT_TRUE(b.seen.WaitFor([](Seen& s) { return s.compounds == 3; }));
  {
    std::lock_guard<std::mutex> guard(b.seen.lock);
    EXPECT_TRUE(nackedIn(b.seen, 1).empty());
    EXPECT_EQ(nackedIn(b.seen, 2), std::set<uint16_t>{2});
  }
  VyrRtcpSessionOnRtpReceived(rtcp, kSender, 6, 18000u, 90000, VyrTimeGetCurrentTime());
  timers.AdvanceBy(VYR_RTCP_EARLY_FEEDBACK_GAP);
  ASSERT_TRUE(VyrRtcpSessionSendNack(rtcp, kSender, 5));
  a.session.RequestEarlyFeedback(VYR_RTCP_NACK_REORDER_TOLERANCE);
  EXPECT_EQ(timers.Expiry(kTimer), VyrTimeGetCurrentTime() + VYR_RTCP_NACK_REORDER_TOLERANCE);
  a.session.Stop(nullptr);
  b.session.Stop(nullptr);
}

// A FIR the sender turned down (it makes at most one intra frame a second)
// is not left for the regular compound seconds later: while it is
// outstanding each compound comes soon and repeats it, and once it is
// cleared the regular schedule is back.
TEST(VyrRtpSessionTimerTest, AnOutstandingFirIsRepeatedSoonUntilCleared) {
  plat::ScopedVirtualClock clock{100 * VYR_TIME_NANOS_PER_SECOND};
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  rellix::test::ManualTimerManager timers;
  constexpr uint64_t kTimer = 1;
  constexpr uint32_t kSender = 0x5E4D;
  Endpoint a, b;
  ASSERT_TRUE(a.Open(&timers));
  ASSERT_TRUE(b.Open());
  ASSERT_TRUE(Connect(a, b));
  const auto firsFor = [](Seen& s) {
    std::vector<uint8_t> sequences;
    for (const auto& m : s.rtcp)
      for (const auto& fir : m.firs)
        if (fir.ssrc == kSender) sequences.push_back(fir.sequenceNumber);
    return sequences;
  };

  ASSERT_TRUE(VyrRtcpSessionSendFir(a.session.rtcp(), kSender));
  a.session.RequestEarlyFeedback();
  EXPECT_EQ(timers.RunDue(), 1);
  EXPECT_EQ(timers.Expiry(kTimer), VyrTimeGetCurrentTime() + VYR_RTCP_FIR_REPEAT_INTERVAL);
  timers.AdvanceBy(VYR_RTCP_FIR_REPEAT_INTERVAL);
  ASSERT_TRUE(b.seen.WaitFor([&](Seen& s) { return firsFor(s).size() == 2; }));
  {
    std::lock_guard<std::mutex> guard(b.seen.lock);
    const std::vector<uint8_t> sequences = firsFor(b.seen);
    EXPECT_EQ(sequences[0], sequences[1]) << "a repeat keeps its request's number";
  }

  ASSERT_TRUE(VyrRtcpSessionClearFir(a.session.rtcp(), kSender));
  timers.AdvanceBy(VYR_RTCP_FIR_REPEAT_INTERVAL);
  EXPECT_GE(timers.Expiry(kTimer), VyrTimeGetCurrentTime() + VYR_RTCP_DEFAULT_INTERVAL / 2)
      << "back to the regular schedule";
  a.session.Stop(nullptr);
  b.session.Stop(nullptr);
}

TEST(VyrRtpSessionOpenTest, AnUnregisteredTransportOpensNothing) {
  VyrRtpSession session;
  VyrTransportAddress address;
  address.transport = "NO-SUCH";
  EXPECT_FALSE(session.OpenReceiveSockets({address}, {address}, VYR_RTP_PROFILE_AVPF, {}, nullptr, nullptr, 0, 90000));
  EXPECT_FALSE(session.IsRunning());
  EXPECT_FALSE(session.SetDestinations({address}, {address}));
}

}  // namespace
