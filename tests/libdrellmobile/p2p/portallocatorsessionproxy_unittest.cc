// Sessions shared under the bundle flag: a late proxy hears of earlier
// ports and then of allocation done, a proxy deleted before its messages
// hears nothing, candidates carry each proxy's component, start and stop
// reach the one real session, unknown addresses come through port proxies
// as port-muxed, and the last proxy takes the muxer along.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/portallocatorsessionproxy.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

// Records what one session signals, in order of arrival. The connections are made in the
// constructor, so whatever the session signalled before that is not seen; this is how the tests
// tell a replay to a late proxy from events that went by earlier. The events list keeps the order
// across the three signals, the other two keep the payloads.
class Heard : public sigslot::has_slots<> {
 public:
  explicit Heard(PortAllocatorSession* s) {
    s->SignalPortReady.connect(this, &Heard::OnPort);
    s->SignalCandidatesReady.connect(this, &Heard::OnCandidates);
    s->SignalCandidatesAllocationDone.connect(this, &Heard::OnDone);
  }
  void OnPort(PortAllocatorSession*, PortInterface* p) {
    events.push_back("port");
    // A borrowed pointer: the recorder never deletes a port, and the tests use it only while the
    // session that reported it is alive.
    ports.push_back(p);
  }
  void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
    events.push_back("candidates");
    for (const Candidate& x : c) candidates.push_back(x);
  }
  void OnDone(PortAllocatorSession*) { events.push_back("done"); }
  std::vector<std::string> events;
  std::vector<PortInterface*> ports;
  std::vector<Candidate> candidates;
};

// Declaration order matters here: the thread is built on the socket server, and the allocator
// holds a pointer to the network manager. Being declared last, the allocator is destroyed first,
// while the things it uses still exist.
class SessionMuxerTest : public ::testing::Test {
 protected:
  SessionMuxerTest() : thread_(&ss_) {
    networks_.AddInterface("eth0", "10.0.0.2");
    networks_.AddInterface("eth1", "10.0.1.2");
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_, drell_base::SocketAddress(),
                                                      drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                      drell_base::SocketAddress());
    // With TCP, STUN and relay off, each interface yields one port, so eth0 and eth1 give the two
    // ports that the first test counts. The bundle flag is what makes CreateSession hand out
    // proxies.
    allocator_->set_flags(PORTALLOCATOR_ENABLE_BUNDLE | PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN |
                          PORTALLOCATOR_DISABLE_RELAY);
  }
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
};

TEST_F(SessionMuxerTest, ALateProxyHearsEarlierPortsThenDone) {
  std::unique_ptr<PortAllocatorSession> first(allocator_->CreateSession("audio", 1, "ufrag", "pwd"));
  Heard heard_first(first.get());
  EXPECT_FALSE(first->IsGettingPorts());
  first->StartGettingPorts();
  first->StartAllocating();
  EXPECT_TRUE(first->IsGettingPorts());
  thread_.ProcessMessages(4000);
  ASSERT_EQ(2u, heard_first.ports.size());
  ASSERT_FALSE(heard_first.events.empty());
  EXPECT_EQ("done", heard_first.events.back());

  // Same credentials as the first session but component 2, created after gathering has finished:
  // whatever this proxy hears must be a replay.
  std::unique_ptr<PortAllocatorSession> late(allocator_->CreateSession("audio", 2, "ufrag", "pwd"));
  Heard heard_late(late.get());
  // Another pair of credentials gets a session of its own.
  std::unique_ptr<PortAllocatorSession> other(allocator_->CreateSession("audio", 1, "other", "pwd"));
  Heard heard_other(other.get());
  std::unique_ptr<PortAllocatorSession> dropped(allocator_->CreateSession("audio", 3, "ufrag", "pwd"));
  Heard heard_dropped(dropped.get());
  // Destroyed before the thread runs again, so a replay already queued for this proxy must go with
  // it instead of reaching a dead object.
  dropped.reset();
  // Nothing is delivered from inside CreateSession; the replay waits for the message loop, which
  // leaves the caller time to connect its slots.
  EXPECT_TRUE(heard_late.events.empty());
  thread_.ProcessMessages(10);
  EXPECT_EQ((std::vector<std::string>{"port", "candidates", "port", "candidates", "done"}), heard_late.events);
  EXPECT_TRUE(heard_dropped.events.empty());
  EXPECT_TRUE(heard_other.events.empty());
  for (const Candidate& c : heard_late.candidates) EXPECT_EQ(2, c.component());
  for (const Candidate& c : heard_first.candidates) EXPECT_EQ(1, c.component());
  // The port proxies stand for the real ports.
  ASSERT_EQ(2u, heard_late.ports.size());
  // The replay keeps the original order, so index 0 means the same real port in both recorders:
  // equal addresses, yet a separate proxy object for each session.
  EXPECT_EQ(heard_first.ports[0]->Candidates()[0].address(), heard_late.ports[0]->Candidates()[0].address());
  EXPECT_NE(heard_first.ports[0], heard_late.ports[0]);
  // Gathering stops for both through either.
  EXPECT_TRUE(late->IsGettingPorts());
  late->StopGettingPorts();
  EXPECT_FALSE(first->IsGettingPorts());
}

TEST_F(SessionMuxerTest, UnknownAddressesComeThroughPortProxiesAsPortMuxed) {
  std::unique_ptr<PortAllocatorSession> a(allocator_->CreateSession("audio", 1, "ufrag", "pwd"));
  // Another content name with the same credentials still shares the real session, as the equal
  // impl() pointers below show.
  std::unique_ptr<PortAllocatorSession> b(allocator_->CreateSession("video", 1, "ufrag", "pwd"));
  Heard ha(a.get());
  Heard hb(b.get());
  a->StartGettingPorts();
  a->StartAllocating();
  b->StartGettingPorts();
  b->StartAllocating();
  thread_.ProcessMessages(500);
  ASSERT_FALSE(ha.ports.empty());
  ASSERT_FALSE(hb.ports.empty());
  struct Sink : sigslot::has_slots<> {
    std::vector<std::pair<PortInterface*, bool>> seen;
    void On(PortInterface* p, const drell_base::SocketAddress&, ProtocolType, IceMessage*, const std::string&,
            bool muxed) {
      seen.emplace_back(p, muxed);
    }
  } sink;
  ha.ports[0]->SignalUnknownAddress.connect(&sink, &Sink::On);
  hb.ports[0]->SignalUnknownAddress.connect(&sink, &Sink::On);
  // The cast holds only because the bundle flag is set, which makes the reported ports PortProxy
  // objects.
  PortInterface* real = static_cast<PortProxy*>(ha.ports[0])->impl();
  EXPECT_EQ(real, static_cast<PortProxy*>(hb.ports[0])->impl());
  // Raised by hand on the real port, with no packet behind it. The last argument says not muxed,
  // yet both proxies must pass the signal on as muxed, in the order in which they were created.
  real->SignalUnknownAddress(real, drell_base::SocketAddress("10.0.9.9", 5000), PROTO_UDP, nullptr, "peer", false);
  ASSERT_EQ(2u, sink.seen.size());
  EXPECT_EQ(ha.ports[0], sink.seen[0].first);
  EXPECT_TRUE(sink.seen[0].second);
  EXPECT_EQ(hb.ports[0], sink.seen[1].first);
  EXPECT_TRUE(sink.seen[1].second);
}

TEST_F(SessionMuxerTest, TheLastProxyTakesTheMuxerAndTheRealSessionAlong) {
  std::unique_ptr<PortAllocatorSession> a(allocator_->CreateSession("audio", 1, "ufrag", "pwd"));
  std::unique_ptr<PortAllocatorSession> b(allocator_->CreateSession("audio", 2, "ufrag", "pwd"));
  a->StartGettingPorts();
  a->StartAllocating();
  thread_.ProcessMessages(200);
  a.reset();
  b.reset();
  // The credentials are forgotten: the next session starts from nothing.
  std::unique_ptr<PortAllocatorSession> c(allocator_->CreateSession("audio", 1, "ufrag", "pwd"));
  Heard hc(c.get());
  thread_.ProcessMessages(10);
  // Had the old muxer survived, this proxy would have been a late one and would have heard a
  // replay within these 10 ms, as in the first test.
  EXPECT_TRUE(hc.events.empty());
  EXPECT_FALSE(c->IsGettingPorts());
  // An allocator going first takes the live proxies with it; nothing is
  // left for the caller to delete.
  c.release();
  allocator_.reset();
}

}  // namespace
}  // namespace corvid
