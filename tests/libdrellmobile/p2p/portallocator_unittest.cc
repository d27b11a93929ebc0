// The allocator on the virtual network: its phases at 0, 1, 2 and 3 s, the
// call model's configuration (unset relay addresses) completing on its own,
// equivalent networks skipped, IPv6 networks only with their flag, the
// shared-socket flag's requirement, and the video send buffer.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/relayport.h"
#include "libdrellmobile/p2p/tcpport.h"
#include "libdrellmobile/p2p/turnport.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/p2p/teststunserver.h"

namespace corvid {
namespace {

using rellix::test::IP;

class SessionEvents : public sigslot::has_slots<> {
 public:
  void Watch(PortAllocatorSession* session) {
    session->SignalCandidatesReady.connect(this, &SessionEvents::OnCandidates);
    session->SignalCandidatesAllocationDone.connect(this, &SessionEvents::OnDone);
    session->SignalPortReady.connect(this, &SessionEvents::OnPortReady);
  }
  void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
    for (const Candidate& x : c) candidates.push_back(x);
  }
  void OnDone(PortAllocatorSession*) {
    ++done;
    done_at = plat::Clock::monotonicMillis();
  }
  void OnPortReady(PortAllocatorSession*, PortInterface*) { ++ready; }
  size_t Count(const std::string& type, const std::string& protocol) const {
    size_t n = 0;
    for (const Candidate& c : candidates) n += c.type() == type && c.protocol() == protocol;
    return n;
  }
  std::vector<Candidate> candidates;
  int done = 0;
  int ready = 0;
  int64_t done_at = 0;
};

std::multiset<std::string> PortKinds(BasicPortAllocatorSession* session) {
  std::multiset<std::string> kinds;
  for (Port* port : session->ports()) {
    std::string kind = port->Type();
    if (dynamic_cast<TCPPort*>(port)) kind = "tcp";
    if (dynamic_cast<RelayPort*>(port)) kind = "legacy-relay";
    if (dynamic_cast<TurnPort*>(port)) kind = "turn";
    kinds.insert(kind);
  }
  return kinds;
}

class AllocatorTest : public ::testing::Test {
 protected:
  AllocatorTest() : thread_(&ss_), stun_(&ss_, drell_base::SocketAddress(IP("99.0.0.1"), 19302)) {
    ss_.SetDefaultLink(rellix::test::LinkProperties{5, 0, 0.0, false});
    networks_.AddInterface("eth0", "10.0.0.2");
    start_ = plat::Clock::monotonicMillis();
  }
  // Runs the thread until `ms` after the test's start.
  void RunTo(int64_t ms) { thread_.ProcessMessages(static_cast<int>(start_ + ms - plat::Clock::monotonicMillis())); }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  rellix::test::FakeNetworkManager networks_;
  TestStunServer stun_;
  int64_t start_;
};

TEST_F(AllocatorTest, PhasesRunAtZeroOneTwoAndThreeSeconds) {
  ss_.SetBlackhole(IP("99.0.0.8"));
  BasicPortAllocator allocator(&networks_, stun_.address(), drell_base::SocketAddress(IP("99.0.0.8"), 3478),
                               drell_base::SocketAddress(), drell_base::SocketAddress());
  ASSERT_EQ(1u, allocator.relays().size());
  std::unique_ptr<BasicPortAllocatorSession> session(
      static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("audio", 1, "", "")));
  SessionEvents events;
  events.Watch(session.get());
  session->StartGettingPorts();
  session->StartAllocating();

  RunTo(500);
  EXPECT_EQ((std::multiset<std::string>{"local", "stun"}), PortKinds(session.get()));
  EXPECT_EQ(1u, events.Count("local", "udp"));
  EXPECT_EQ(1u, events.Count("stun", "udp"));
  RunTo(1500);
  EXPECT_EQ((std::multiset<std::string>{"local", "stun", "legacy-relay"}), PortKinds(session.get()));
  RunTo(2500);
  EXPECT_EQ((std::multiset<std::string>{"local", "stun", "legacy-relay", "tcp"}), PortKinds(session.get()));
  EXPECT_EQ(1u, events.Count("local", "tcp"));
  // At 3 s the sequence completes, but the relay port, whose server never
  // answers, is still working: done only once gathering is stopped.
  RunTo(3500);
  EXPECT_EQ(0, events.done);
  session->StopGettingPorts();
  RunTo(3600);
  EXPECT_EQ(1, events.done);
  // The unchanged network list is polled every 250 ms without new sequences.
  EXPECT_EQ(1u, session->sequence_count());
}

TEST_F(AllocatorTest, UnsetRelayAddressesAreLeftOutSoGatheringCompletesAtThreeSeconds) {
  BasicPortAllocator allocator(&networks_, stun_.address(), drell_base::SocketAddress(), drell_base::SocketAddress(),
                               drell_base::SocketAddress());
  EXPECT_TRUE(allocator.relays().empty());
  std::unique_ptr<BasicPortAllocatorSession> session(
      static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("video", 1, "", "")));
  SessionEvents events;
  events.Watch(session.get());
  session->StartGettingPorts();
  session->StartAllocating();
  RunTo(5000);
  EXPECT_EQ(1, events.done);
  EXPECT_GE(events.done_at - start_, 3000);
  EXPECT_LT(events.done_at - start_, 3100);
  EXPECT_EQ((std::multiset<std::string>{"local", "stun", "tcp"}), PortKinds(session.get()));
  // A video RTP port gets the normal send buffer.
  int value = 0;
  for (Port* port : session->ports()) {
    if (port->Type() == "local" && !dynamic_cast<TCPPort*>(port)) {
      ASSERT_EQ(0, port->GetOption(drell_base::Socket::OPT_SNDBUF, &value));
      EXPECT_EQ(65536, value);
    }
  }
}

TEST_F(AllocatorTest, FlagsShapeTheSequences) {
  networks_.AddInterface("eth1", "2001:db8::2");
  struct Case {
    uint32_t flags;
    size_t sequences;
    // The IPv6 network's STUN port never reaches the IPv4 server, and a
    // refused sequence leaves nothing to report: neither says done.
    bool done;
  } cases[] = {
      {0, 1, true},
      {PORTALLOCATOR_ENABLE_IPV6, 2, false},
      {PORTALLOCATOR_ENABLE_SHARED_SOCKET, 0, false},
      {PORTALLOCATOR_ENABLE_SHARED_SOCKET | PORTALLOCATOR_ENABLE_SHARED_UFRAG, 1, true},
      {PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY | PORTALLOCATOR_DISABLE_TCP, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    BasicPortAllocator allocator(&networks_, stun_.address(), drell_base::SocketAddress(),
                                 drell_base::SocketAddress(), drell_base::SocketAddress());
    allocator.set_flags(c.flags);
    std::unique_ptr<BasicPortAllocatorSession> session(
        static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("audio", 1, "ufragufragufrag1", "pwd")));
    SessionEvents events;
    events.Watch(session.get());
    session->StartGettingPorts();
    session->StartAllocating();
    thread_.ProcessMessages(4000);
    EXPECT_EQ(c.sequences, session->sequence_count());
    EXPECT_EQ(c.done, events.done >= 1);
    if (c.flags & PORTALLOCATOR_ENABLE_SHARED_UFRAG) {
      for (const Candidate& cand : events.candidates) EXPECT_EQ("ufragufragufrag1", cand.username());
    }
    session->StopGettingPorts();
  }
}

TEST_F(AllocatorTest, AWritableClassFromAnEarlierSessionBringsPhasesForward) {
  struct Case {
    int best_class;
    int64_t done_by_ms;
  } cases[] = {{2, 1100}, {3, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best_class);
    BasicPortAllocator allocator(&networks_, stun_.address(), drell_base::SocketAddress(),
                                 drell_base::SocketAddress(), drell_base::SocketAddress());
    allocator.set_best_connection_class(c.best_class);
    std::unique_ptr<BasicPortAllocatorSession> session(
        static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("audio", 1, "", "")));
    SessionEvents events;
    events.Watch(session.get());
    int64_t begin = plat::Clock::monotonicMillis();
    session->StartGettingPorts();
    session->StartAllocating();
    thread_.ProcessMessages(500);
    // Every phase that has ports ran at once.
    EXPECT_EQ((std::multiset<std::string>{"local", "stun", "tcp"}), PortKinds(session.get()));
    thread_.ProcessMessages(2000);
    // With class 3 the sequence completed inside its set-up and stays so
    // when started: gathering is still reported done.
    ASSERT_EQ(1, events.done);
    EXPECT_LE(events.done_at - begin, c.done_by_ms);
    session->StopGettingPorts();
  }
}

TEST_F(AllocatorTest, ShakingDestroysTheConnectionsOfCompletePorts) {
  BasicPortAllocator allocator(&networks_, stun_.address(), drell_base::SocketAddress(), drell_base::SocketAddress(),
                               drell_base::SocketAddress());
  allocator.set_flags(PORTALLOCATOR_ENABLE_SHAKER | PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN);
  std::unique_ptr<BasicPortAllocatorSession> session(
      static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("audio", 1, "", "")));
  session->StartGettingPorts();
  session->StartAllocating();
  thread_.ProcessMessages(100);
  ASSERT_EQ(1u, session->port_count());
  Port* port = session->ports()[0];
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(drell_base::SocketAddress(IP("10.0.0.7"), 9));
  ASSERT_TRUE(port->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE));
  thread_.ProcessMessages(44000);
  EXPECT_EQ(1u, port->connections().size());
  thread_.ProcessMessages(46500);
  // The port outlived its 30 s grace only through the connection.
  EXPECT_EQ(0u, session->port_count());
}

}  // namespace
}  // namespace corvid
