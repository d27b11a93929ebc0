// Two ICE channels that may only use relay candidates from coturn on
// loopback: the pair through the two TURN allocations turns writable and
// carries data.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/p2p/p2ptransportchannel.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TurnServer.h"
#include "tests/Support/VirtualNetwork.h"

namespace corvid {
namespace {

// One ICE endpoint with its own network, allocator, transport and single channel. Candidates are
// handed straight to the peer's transport by a direct call, so no signaling channel is needed, and
// both sides run on the one thread that the test pumps.
class RelaySide : public sigslot::has_slots<> {
 public:
  RelaySide(drell_base::Thread* thread, const drell_base::SocketAddress& server, const std::string& user,
            const std::string& password, IceRole role) {
    networks_.AddInterface("lo", "127.0.0.1");
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_, drell_base::SocketAddress(),
                                                      drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                      drell_base::SocketAddress());
    // The relay stays enabled and UDP host ports are still gathered, which is why candidates have
    // to be filtered by type before they cross.
    allocator_->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN);
    RelayServerConfig turn(RELAY_TURN);
    turn.ports.push_back(ProtocolAddress(server, PROTO_UDP));
    turn.credentials = RelayCredentials(user, password);
    allocator_->AddRelay(turn);
    transport_ = std::make_unique<P2PTransport>(thread, thread, "audio", allocator_.get());
    // Connected before the test calls ConnectChannels, so that the first signaling request and the
    // first batch of candidates find a listener.
    transport_->SignalRequestSignaling.connect(this, &RelaySide::OnRequestSignaling);
    transport_->SignalCandidatesReady.connect(this, &RelaySide::OnCandidatesReady);
    transport_->SetIceRole(role);
    // The two sides get different tiebreakers, since ICE settles a role conflict by comparing them
    // and equal values would decide nothing.
    transport_->SetIceTiebreaker(role == ICEROLE_CONTROLLING ? 5 : 6);
    channel_ = static_cast<P2PTransportChannel*>(transport_->CreateChannel(1));
    channel_->SignalReadPacket.connect(this, &RelaySide::OnReadPacket);
  }
  // The transport uses the allocator but is declared before it, so default destruction would free
  // the allocator first. Resetting the transport here reverses that; channel_ must not be used
  // afterwards.
  ~RelaySide() override { transport_.reset(); }

  // Answered at once, because the other side lives in the same process and is always reachable.
  void OnRequestSignaling(Transport* t) { t->OnSignalingReady(); }
  // Only relay candidates cross: host pairs on loopback would win otherwise.
  void OnCandidatesReady(Transport*, const std::vector<Candidate>& candidates) {
    for (const Candidate& c : candidates) {
      if (c.type() == RELAY_PORT_TYPE && peer) peer->transport_->OnRemoteCandidate(c);
    }
  }
  void OnReadPacket(TransportChannel*, const char* d, size_t n, int) { received.emplace_back(d, n); }

  // Must be set before ConnectChannels: a candidate reported while this is null is dropped and not
  // sent again.
  RelaySide* peer = nullptr;
  std::vector<std::string> received;
  std::unique_ptr<P2PTransport> transport_;
  P2PTransportChannel* channel_ = nullptr;

 private:
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
};

class WithCoturnIce : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("turnserver");
    ASSERT_TRUE(server_.Start()) << server_.Log();
  }
  // Runs the thread in 5 ms slices until the condition holds or the time is up. The signed
  // difference keeps the comparison right when the 32-bit millisecond clock wraps. The condition
  // is evaluated once more at the end, so success in the last slice still counts.
  bool Pump(const std::function<bool()>& done, int max_ms) {
    uint32_t end = drell_base::Time() + max_ms;
    while (!done() && drell_base::TimeDiff(end, drell_base::Time()) > 0) thread_.ProcessMessages(5);
    return done();
  }
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  rellix::test::TurnServer server_;
};

TEST_F(WithCoturnIce, TwoChannelsConnectThroughTheirRelays) {
  drell_base::SocketAddress server(rellix::test::IP("127.0.0.1"), server_.port());
  RelaySide a(&thread_, server, server_.user(), server_.password(), ICEROLE_CONTROLLING);
  RelaySide b(&thread_, server, server_.user(), server_.password(), ICEROLE_CONTROLLED);
  a.peer = &b;
  b.peer = &a;
  TransportDescription da(NS_JINGLE_ICE_UDP, {}, "AAAAufragAAAAAAA", "apasswordapasswordapassw", ICEMODE_FULL,
                          nullptr, Candidates());
  TransportDescription db(NS_JINGLE_ICE_UDP, {}, "BBBBufragBBBBBBB", "bpasswordbpasswordbpassw", ICEMODE_FULL,
                          nullptr, Candidates());
  // Offer and answer go in protocol order: each side's description is applied locally and then
  // remotely, and b answers only once it knows the offer. ConnectChannels follows when both sides
  // hold both sets of credentials.
  ASSERT_TRUE(a.transport_->SetLocalTransportDescription(da, CA_OFFER));
  ASSERT_TRUE(b.transport_->SetRemoteTransportDescription(da, CA_OFFER));
  ASSERT_TRUE(b.transport_->SetLocalTransportDescription(db, CA_ANSWER));
  ASSERT_TRUE(a.transport_->SetRemoteTransportDescription(db, CA_ANSWER));
  a.transport_->ConnectChannels();
  b.transport_->ConnectChannels();
  ASSERT_TRUE(Pump([&] { return a.channel_->writable() && b.channel_->writable(); }, 15000)) << server_.Log();
  // A peer reflexive remote, learnt from an incoming check instead of being passed across by
  // OnCandidatesReady, would show another type here.
  EXPECT_EQ(RELAY_PORT_TYPE, a.channel_->best_connection()->remote_candidate().type());
  EXPECT_EQ(7, a.channel_->SendPacket("relayed", 7, 0));
  ASSERT_TRUE(Pump([&] { return !b.received.empty(); }, 3000));
  EXPECT_EQ("relayed", b.received[0]);
}

}  // namespace
}  // namespace corvid
