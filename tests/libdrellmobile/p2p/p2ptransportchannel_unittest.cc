// Two P2P transports on the virtual network: host pairs in both ICE
// dialects, the ping schedule and writability, a pair going unreliable, a
// faster pair taking over, pairs behind each kind of NAT (two symmetric ones
// only through a TURN relay), loss and jitter, and a transport destroyed
// while its ports still gather.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/p2p/p2ptransportchannel.h"
#include "libdrellmobile/p2p/transportchannelproxy.h"
#include "libdrellmobile/p2p/stun.h"
#include "tests/Support/NatServer.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/Support/VirtualTurnServer.h"
#include "tests/libdrellmobile/p2p/teststunserver.h"

namespace corvid {
namespace {

using rellix::test::IP;
using rellix::test::NatType;

// One end of a call: networks, allocator and transport with one channel.
class Side : public sigslot::has_slots<> {
 public:
  // The signals are connected before the channel exists, so nothing the channel raises is missed.
  // The thread serves both thread arguments of the transport, and the interface is added before
  // the allocator is given the network list.
  Side(drell_base::Thread* thread, const std::string& ip, const drell_base::SocketAddress& stun, uint32_t flags,
       IceRole role, uint64_t tiebreaker) {
    networks_.AddInterface("eth0", ip);
    // The three blank addresses leave the allocator without a relay; a test that wants one calls
    // AddTurn.
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_, stun, drell_base::SocketAddress(),
                                                      drell_base::SocketAddress(), drell_base::SocketAddress());
    allocator_->set_flags(flags);
    transport_ = std::make_unique<P2PTransport>(thread, thread, "audio", allocator_.get());
    transport_->SignalRequestSignaling.connect(this, &Side::OnRequestSignaling);
    transport_->SignalCandidatesReady.connect(this, &Side::OnCandidatesReady);
    transport_->SignalRouteChange.connect(this, &Side::OnRouteChange);
    transport_->SetIceRole(role);
    transport_->SetIceTiebreaker(tiebreaker);
    // The transport owns the channel. This pointer is borrowed and ends with transport_.
    channel_ = static_cast<P2PTransportChannel*>(transport_->CreateChannel(1));
    channel_->SignalReadPacket.connect(this, &Side::OnReadPacket);
  }
  // The transport goes first because it works on the allocator through a raw pointer, and the
  // allocator goes before networks_ for the same reason.
  ~Side() override {
    transport_.reset();
    allocator_.reset();
  }
  void AddInterface(const std::string& name, const std::string& ip) { networks_.AddInterface(name, ip); }
  void AddTurn(const drell_base::SocketAddress& server, const std::string& user, const std::string& password) {
    RelayServerConfig turn(RELAY_TURN);
    turn.ports.push_back(ProtocolAddress(server, PROTO_UDP));
    turn.credentials = RelayCredentials(user, password);
    allocator_->AddRelay(turn);
  }

  // The description carries credentials but an empty candidate list. Candidates travel on their
  // own, through OnCandidatesReady.
  void Describe(const std::string& type, const std::string& ufrag, const std::string& pwd, bool local,
                ContentAction action) {
    std::vector<std::string> options;
    TransportDescription desc(type, options, ufrag, pwd, ICEMODE_FULL, nullptr, Candidates());
    if (local) {
      EXPECT_TRUE(transport_->SetLocalTransportDescription(desc, action));
    } else {
      EXPECT_TRUE(transport_->SetRemoteTransportDescription(desc, action));
    }
  }

  void OnRequestSignaling(Transport* t) { t->OnSignalingReady(); }
  // Each candidate is recorded before the peer and filter checks, so gathered also holds those
  // that were not passed on. Delivery is a direct call into the peer's transport, with no link
  // delay and no encoding in between.
  void OnCandidatesReady(Transport*, const std::vector<Candidate>& candidates) {
    for (const Candidate& c : candidates) {
      gathered.push_back(c);
      if (peer && (!filter || filter(c))) peer->transport_->OnRemoteCandidate(c);
    }
  }
  void OnRouteChange(Transport*, int, const Candidate& c) { routes.push_back(c); }
  void OnReadPacket(TransportChannel*, const char* data, size_t len, int) { received.emplace_back(data, len); }

  P2PTransport* transport() { return transport_.get(); }
  P2PTransportChannel* channel() { return channel_; }

  // Borrowed, and followed whenever candidates are ready. Clear it before running the thread if
  // the other side has been destroyed.
  Side* peer = nullptr;
  std::function<bool(const Candidate&)> filter;
  std::vector<Candidate> gathered;
  std::vector<Candidate> routes;
  std::vector<std::string> received;

 private:
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  std::unique_ptr<P2PTransport> transport_;
  P2PTransportChannel* channel_ = nullptr;
};

// Leaves UDP host candidates alone, so one interface on each side gives exactly one pair.
constexpr uint32_t kHostOnly = PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY;
// Keeps STUN on, so a side also learns the address its NAT shows to the outside.
constexpr uint32_t kUdpOnly = PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY;

class IceChannelTest : public ::testing::Test {
 protected:
  IceChannelTest() : thread_(&ss_), stun_(&ss_, drell_base::SocketAddress(IP("99.0.0.1"), 19302)) {
    // Every path without a link of its own takes 5 ms and loses nothing. Tests override this per
    // address pair with SetLink.
    ss_.SetDefaultLink(rellix::test::LinkProperties{5, 0, 0.0, false});
    // A fixed seed makes the random draws for loss and jitter repeat from run to run.
    ss_.SetSeed(7);
  }

  // a controls and b is controlled, so the roles agree from the start. The peers point at each
  // other unowned: tests that loop reset both sides back to back, with no messages run in between.
  void MakeSides(const std::string& ip_a, const std::string& ip_b, uint32_t flags) {
    a_ = std::make_unique<Side>(&thread_, ip_a, stun_.address(), flags, ICEROLE_CONTROLLING, 111);
    b_ = std::make_unique<Side>(&thread_, ip_b, stun_.address(), flags, ICEROLE_CONTROLLED, 222);
    a_->peer = b_.get();
    b_->peer = a_.get();
  }

  // Offer from a, answer from b, in the given transport type.
  void Negotiate(const std::string& type) {
    // The order matters: a's offer is applied at both ends before b's answer is. After the fourth
    // call each side holds its own credentials and the other's.
    a_->Describe(type, "AAAAufragAAAAAAA", "apasswordapasswordapassw", true, CA_OFFER);
    b_->Describe(type, "AAAAufragAAAAAAA", "apasswordapasswordapassw", false, CA_OFFER);
    b_->Describe(type, "BBBBufragBBBBBBB", "bpasswordbpasswordbpassw", true, CA_ANSWER);
    a_->Describe(type, "BBBBufragBBBBBBB", "bpasswordbpasswordbpassw", false, CA_ANSWER);
  }

  void Connect() {
    a_->transport()->ConnectChannels();
    b_->transport()->ConnectChannels();
  }

  // Runs virtual time until `done` or `max_ms` passed; returns `done`.
  bool RunUntil(const std::function<bool()>& done, int max_ms) {
    // The deadline is read from the virtual clock, so a long wait costs little real time. Time
    // moves in steps of 5 ms, so a condition may be noticed a few milliseconds after it became
    // true.
    int64_t end = plat::Clock::monotonicMillis() + max_ms;
    while (!done() && plat::Clock::monotonicMillis() < end) thread_.ProcessMessages(5);
    // Asked once more after the loop, so a condition met in the last step still counts. The
    // predicate is called many times and should have no side effects.
    return done();
  }
  bool BothWritable() { return a_->channel()->writable() && b_->channel()->writable(); }

  // Declared first and so destroyed last. The sides at the end of the list go first, while the
  // thread, sockets and STUN server they use still exist.
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  TestStunServer stun_;
  std::unique_ptr<Side> a_;
  std::unique_ptr<Side> b_;
};

TEST_F(IceChannelTest, HostPairsConnectInBothDialects) {
  struct Case {
    const char* type;
    IceProtocolType dialect;
  } cases[] = {{NS_PARLUX_P2P, ICEPROTO_PARLUX}, {NS_JINGLE_ICE_UDP, ICEPROTO_RFC5245}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
    Negotiate(c.type);
    // Checked before Connect: the dialect follows from the descriptions alone, not from any
    // packet.
    EXPECT_EQ(c.dialect, a_->channel()->protocol_type());
    EXPECT_EQ(c.dialect, b_->channel()->protocol_type());
    Connect();
    ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 2000));
    EXPECT_EQ(TRANSPORT_STATE_ALL, a_->transport()->writable());
    ASSERT_TRUE(a_->channel()->best_connection());
    // With one host candidate on each side, the remote end of the chosen pair must be the first
    // address b gathered.
    EXPECT_EQ(b_->gathered[0].address(), a_->channel()->best_connection()->remote_candidate().address());
    ASSERT_FALSE(a_->routes.empty());
    EXPECT_EQ(IP("10.0.1.2"), a_->routes.back().address().ipaddr());
    EXPECT_EQ(5, a_->channel()->SendPacket("hello", 5, 0));
    EXPECT_EQ(3, b_->channel()->SendPacket("hey", 3, 0));
    // The same packet that just went out is refused when the flags are 1, so the flags are the
    // cause. The failure is -1 with the reason in GetError.
    EXPECT_EQ(-1, b_->channel()->SendPacket("hey", 3, 1));
    EXPECT_EQ(EINVAL, b_->channel()->GetError());
    ASSERT_TRUE(RunUntil([&] { return !a_->received.empty() && !b_->received.empty(); }, 200));
    EXPECT_EQ("hello", b_->received[0]);
    EXPECT_EQ("hey", a_->received[0]);
    ConnectionInfos infos;
    ASSERT_TRUE(a_->channel()->GetStats(&infos));
    // One interface each over UDP makes 1 x 1 = 1 pair.
    ASSERT_EQ(1u, infos.size());
    EXPECT_TRUE(infos[0].best_connection && infos[0].writable && infos[0].new_connection);
    // Both sides go before the next dialect, which uses the same addresses again.
    a_.reset();
    b_.reset();
  }
}

// What a sender hears when a packet cannot go out: the channel's own send
// errors and those a proxy forwards (with itself as the channel), and a
// proxy that has no channel yet.
class SendErrors : public sigslot::has_slots<> {
 public:
  // Keeps the channel next to the error, because one failed send can be heard from two emitters
  // and the tests check who spoke and in what order.
  void OnSendError(TransportChannel* channel, int error) { heard.emplace_back(channel, error); }
  std::vector<std::pair<TransportChannel*, int>> heard;
};

TEST_F(IceChannelTest, SendErrorsAreSignalledByTheChannelAndThroughItsProxy) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  SendErrors errors;
  P2PTransportChannel* channel = a_->channel();
  channel->SignalSendError.connect(&errors, &SendErrors::OnSendError);
  TransportChannelProxy proxy("audio", "rtp", 1);
  proxy.SignalSendError.connect(&errors, &SendErrors::OnSendError);

  // Without an implementation the proxy raises the error itself, with ENOTCONN rather than the
  // EWOULDBLOCK of a channel that exists but has no connection.
  EXPECT_EQ(-1, proxy.SendPacket("x", 1, 0));
  ASSERT_EQ(1u, errors.heard.size());
  EXPECT_EQ(&proxy, errors.heard[0].first);
  EXPECT_EQ(ENOTCONN, errors.heard[0].second);

  // The proxy holds a reference of its own on the transport's channel.
  ASSERT_EQ(channel, a_->transport()->CreateChannel(1));
  proxy.SetImplementation(channel);
  errors.heard.clear();
  EXPECT_EQ(-1, channel->SendPacket("hello", 5, 0));  // no connection yet
  // There is still no connection here, yet the error is EINVAL and not EWOULDBLOCK: the flags are
  // judged before the connection.
  EXPECT_EQ(-1, proxy.SendPacket("hello", 5, 1));     // flags it cannot honour
  // Two failed sends, each heard from the channel and again from the proxy, make 2 x 2 = 4. The
  // channel comes first in each pair because its listener was connected before the proxy was
  // attached.
  ASSERT_EQ(4u, errors.heard.size());
  EXPECT_EQ(std::make_pair(static_cast<TransportChannel*>(channel), EWOULDBLOCK), errors.heard[0]);
  EXPECT_EQ(std::make_pair(static_cast<TransportChannel*>(&proxy), EWOULDBLOCK), errors.heard[1]);
  EXPECT_EQ(std::make_pair(static_cast<TransportChannel*>(channel), EINVAL), errors.heard[2]);
  EXPECT_EQ(std::make_pair(static_cast<TransportChannel*>(&proxy), EINVAL), errors.heard[3]);

  // A connected channel that sends raises nothing.
  Negotiate(NS_PARLUX_P2P);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 2000));
  errors.heard.clear();
  EXPECT_EQ(5, proxy.SendPacket("hello", 5, 0));
  EXPECT_TRUE(errors.heard.empty());
  // Detaches the proxy while the transport and its channel still exist.
  proxy.SetImplementation(nullptr);
}

TEST_F(IceChannelTest, PingsEvery48MsUntilWritableThen480Ms) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  // Only a's checks count; b's candidates reach a late so that a pings
  // several times before the first answer comes back.
  std::vector<int64_t> pings;
  // Counts what leaves a over UDP and is long enough for the 20-byte STUN header. The send time is
  // recorded, so link delay does not distort the gaps.
  ss_.SetTap([&](const rellix::test::VirtualSocketServer::Packet& p) {
    if (p.tcp || p.from.ipaddr() != IP("10.0.0.2") || p.data.size() < 20) return;
    // The type is the first two bytes, high byte first: 00 01 is a binding request, while a's
    // answers to b start with 01 01 and are not counted. The casts keep a negative char from
    // spoiling the value.
    if (((uint8_t(p.data[0]) << 8) | uint8_t(p.data[1])) == STUN_BINDING_REQUEST) pings.push_back(p.sent_ms);
  });
  // An answer needs at least 150 ms to come back, which leaves room for pings at 0, 48, 96 and 144
  // ms.
  ss_.SetLink(IP("10.0.0.2"), IP("10.0.1.2"), rellix::test::LinkProperties{150, 0, 0.0, false});
  Negotiate(NS_PARLUX_P2P);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return a_->channel()->writable(); }, 3000));
  size_t before = pings.size();
  ASSERT_GE(before, 3u);
  for (size_t i = 1; i < before; ++i) {
    // Together the two checks allow a gap of 48 or 96, so one skipped tick passes; 60 fails the
    // first and 144 the second.
    EXPECT_EQ(0, (pings[i] - pings[i - 1]) % 48) << i;
    EXPECT_LE(pings[i] - pings[i - 1], 96) << i;
  }
  // The predicate is never true, so this simply lets 5 seconds pass, enough for about ten pings
  // 480 ms apart.
  RunUntil([] { return false; }, 5000);
  ASSERT_GT(pings.size(), before + 3);
  // Starts one past the first slow ping: the gap between the last fast ping and the first slow one
  // belongs to neither schedule.
  for (size_t i = before + 1; i < pings.size(); ++i) {
    int64_t gap = pings[i] - pings[i - 1];
    // The only pair is also the least recently pinged one: every tick.
    EXPECT_EQ(480, gap) << i;
  }
}

TEST_F(IceChannelTest, UnansweredPairTurnsUnreliableAfterFivePingsAndFiveSecondsThenNotWritable) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  Negotiate(NS_PARLUX_P2P);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 2000));
  Connection* conn = a_->channel()->best_connection();
  // Loss of 1.0 drops everything on the path, while the sockets stay open and sends still succeed.
  ss_.SetLink(IP("10.0.0.2"), IP("10.0.1.2"), rellix::test::LinkProperties{5, 0, 1.0, false});
  int64_t cut = plat::Clock::monotonicMillis();
  ASSERT_TRUE(RunUntil([&] { return conn->write_state() != Connection::STATE_WRITABLE; }, 20000));
  int64_t unreliable_after = plat::Clock::monotonicMillis() - cut;
  EXPECT_EQ(Connection::STATE_WRITE_UNRELIABLE, conn->write_state());
  // Both conditions have to hold. Five pings at 480 ms take about 2400 ms, so here the five
  // seconds are what decides, and the upper bound shows that the change follows soon after.
  EXPECT_GE(conn->pings_since_last_response(), 5u);
  EXPECT_GE(unreliable_after, 5000);
  EXPECT_LT(unreliable_after, 8000);
  // Without a writable pair the channel and the transport say so, once.
  EXPECT_FALSE(a_->channel()->writable());
  // The transport may learn of the change a little later than the channel, so it gets 100 ms. The
  // result is dropped because the next line checks the state and prints it on failure.
  RunUntil([&] { return a_->transport()->writable() == TRANSPORT_STATE_NONE; }, 100);
  EXPECT_EQ(TRANSPORT_STATE_NONE, a_->transport()->writable());
  EXPECT_TRUE(a_->transport()->was_writable());
}

TEST_F(IceChannelTest, AFasterPairTakesOver) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  a_->AddInterface("eth1", "10.0.2.2");
  // The first network's path is slow; the second one is fast but starts
  // late, when the pair on the first one is already in use.
  ss_.SetLink(IP("10.0.0.2"), IP("10.0.1.2"), rellix::test::LinkProperties{200, 0, 0.0, false});
  // Total loss keeps the second pair from becoming writable, so the slow one must be chosen first.
  // Lifting the loss later is what starts the contest, 5 ms against 200.
  ss_.SetLink(IP("10.0.2.2"), IP("10.0.1.2"), rellix::test::LinkProperties{5, 0, 1.0, false});
  Negotiate(NS_PARLUX_P2P);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 3000));
  ASSERT_EQ(IP("10.0.0.2"), a_->channel()->best_connection()->local_candidate().address().ipaddr());
  ss_.SetLink(IP("10.0.2.2"), IP("10.0.1.2"), rellix::test::LinkProperties{5, 0, 0.0, false});
  ASSERT_TRUE(RunUntil(
      [&] { return a_->channel()->best_connection()->local_candidate().address().ipaddr() == IP("10.0.2.2"); },
      15000));
  // At least one route for the first pair and one for the switch.
  EXPECT_GE(a_->routes.size(), 2u);
  EXPECT_TRUE(a_->channel()->writable());
}

TEST_F(IceChannelTest, LossAndJitterStillReachAWritablePair) {
  // With a tenth of the packets lost, a request and its answer both arrive about 0.9 x 0.9 = 81
  // times in 100, so reaching writability depends on repeated checks.
  ss_.SetDefaultLink(rellix::test::LinkProperties{50, 200, 0.10, true});
  for (const char* type : {NS_PARLUX_P2P, NS_JINGLE_ICE_UDP}) {
    SCOPED_TRACE(type);
    MakeSides("10.0.0.2", "10.0.1.2", kUdpOnly);
    Negotiate(type);
    Connect();
    EXPECT_TRUE(RunUntil([&] { return BothWritable(); }, 10000));
    a_.reset();
    b_.reset();
  }
}

TEST_F(IceChannelTest, PairsBehindEachKindOfNat) {
  // A symmetric NAT uses a new port for each destination, so its STUN address is not the one the
  // peer sees. A full cone or address-restricted peer still lets the check in and learns the real
  // port from it; a port-restricted or symmetric one drops it, which gives the two false rows.
  struct Case {
    NatType a;
    NatType b;
    bool connects;
  } cases[] = {
      {NatType::kFullCone, NatType::kFullCone, true},
      {NatType::kAddressRestricted, NatType::kAddressRestricted, true},
      {NatType::kPortRestricted, NatType::kPortRestricted, true},
      {NatType::kSymmetric, NatType::kFullCone, true},
      {NatType::kSymmetric, NatType::kAddressRestricted, true},
      {NatType::kSymmetric, NatType::kPortRestricted, false},
      {NatType::kSymmetric, NatType::kSymmetric, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rellix::test::NatTypeName(c.a)) + "/" + rellix::test::NatTypeName(c.b));
    // Fresh addresses per case: boxes stay with the server.
    std::string ia = "192.168." + std::to_string(2 * n + 1) + ".2";
    std::string ib = "192.168." + std::to_string(2 * n + 2) + ".2";
    ss_.AddNat(c.a, IP("98.0." + std::to_string(n) + ".1"), {IP(ia)});
    ss_.AddNat(c.b, IP("97.0." + std::to_string(n) + ".1"), {IP(ib)});
    ++n;
    MakeSides(ia, ib, kUdpOnly);
    Negotiate(NS_JINGLE_ICE_UDP);
    Connect();
    // A true row ends as soon as both sides are writable. A false row has to run the full 6
    // seconds without that happening.
    EXPECT_EQ(c.connects, RunUntil([&] { return BothWritable(); }, 6000));
    a_.reset();
    b_.reset();
  }
}

TEST_F(IceChannelTest, SymmetricBehindSymmetricConnectsOnlyThroughTheRelay) {
  rellix::test::VirtualTurnServer turn(&ss_, drell_base::SocketAddress(IP("99.0.0.7"), 3478), "rellix", "turnsecret");
  ss_.AddNat(NatType::kSymmetric, IP("98.1.0.1"), {IP("192.168.201.2")});
  ss_.AddNat(NatType::kSymmetric, IP("97.1.0.1"), {IP("192.168.202.2")});
  // Only TCP is off, so host and STUN candidates are tried as well and the relay has to win
  // because they fail.
  MakeSides("192.168.201.2", "192.168.202.2", PORTALLOCATOR_DISABLE_TCP);
  a_->AddTurn(turn.address(), turn.user(), turn.password());
  b_->AddTurn(turn.address(), turn.user(), turn.password());
  Negotiate(NS_JINGLE_ICE_UDP);
  Connect();
  // The relay phase starts a second in; pairs without it never answer.
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 10000));
  EXPECT_EQ(2u, turn.allocation_count());
  for (Side* side : {a_.get(), b_.get()}) {
    Connection* best = side->channel()->best_connection();
    ASSERT_TRUE(best);
    // One relayed end is enough, since a pair may join a relayed address to a plain one.
    EXPECT_TRUE(best->local_candidate().type() == RELAY_PORT_TYPE || best->remote_candidate().type() == RELAY_PORT_TYPE)
        << best->local_candidate().type() << " -> " << best->remote_candidate().type();
  }
  // One side may reach the other's relayed address straight from its own
  // mapping: the server carries the packet either way.
  int relayed = turn.relayed_to_peers() + turn.relayed_to_clients();
  // The sum of both directions was taken just before this send, because the packet may be counted
  // under either. Checks cross the relay too, so the test asks for growth and not for exactly one
  // more.
  EXPECT_EQ(7, a_->channel()->SendPacket("relayed", 7, 0));
  ASSERT_TRUE(RunUntil([&] { return !b_->received.empty(); }, 1000));
  EXPECT_EQ("relayed", b_->received[0]);
  EXPECT_GT(turn.relayed_to_peers() + turn.relayed_to_clients(), relayed);
  // The allocation outlives its first lifetime through the port's refresh.
  thread_.ProcessMessages(700 * 1000);
  // 700 virtual seconds is more than the 600 that TURN grants by default. The count staying at 2
  // shows that the allocations were kept, not added to.
  EXPECT_GE(turn.refreshes(), 1);
  EXPECT_EQ(2u, turn.allocation_count());
  EXPECT_TRUE(BothWritable());
}

TEST_F(IceChannelTest, TransportDestroyedWhileItsPortsStillGather) {
  // The STUN server never answers: the STUN port is still at work.
  stun_.set_silent(true);
  // Each value stops a at a different stage: 0 before any queued message has run, 1500 after the
  // relay phase has begun. There is little to assert; the test passes by getting through the later
  // message runs.
  for (int run_ms : {0, 1, 50, 1500}) {
    SCOPED_TRACE(run_ms);
    MakeSides("10.0.0.2", "10.0.1.2", 0);
    Negotiate(NS_JINGLE_ICE_UDP);
    Connect();
    if (run_ms) thread_.ProcessMessages(run_ms);
    // b goes on gathering during the next 3 seconds and would otherwise hand its candidates to the
    // destroyed a.
    b_->peer = nullptr;
    a_.reset();
    // Whatever was queued for the freed objects must find nothing.
    thread_.ProcessMessages(3000);
    b_.reset();
    thread_.ProcessMessages(100);
  }
}

TEST_F(IceChannelTest, RemoteCandidatesThatCannotBeValidAreRefused) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  Negotiate(NS_PARLUX_P2P);
  std::vector<std::string> refused;
  struct Sink : sigslot::has_slots<> {
    std::vector<std::string>* out;
    void On(P2PTransportChannel*, const std::string& e) { out->push_back(e); }
  } sink;
  sink.out = &refused;
  a_->channel()->SignalCandidateRefused.connect(&sink, &Sink::On);
  // With the peers cut before Connect, a receives just the candidates the test hands it, and the
  // counts below are exact.
  a_->peer = nullptr;
  b_->peer = nullptr;
  Connect();
  thread_.ProcessMessages(500);
  Candidate good = b_->gathered.at(0);
  // The bad candidates are copies of a good one with a new address, so nothing else can be the
  // cause of the refusal.
  Candidate zero_port = good;
  zero_port.set_address(drell_base::SocketAddress(IP("10.0.1.2"), 0));
  Candidate any = good;
  any.set_address(drell_base::SocketAddress(IP("0.0.0.0"), 5000));
  // The good candidate comes last in the batch, which shows that a refused one does not stop those
  // after it: two refusals, one accepted.
  a_->transport()->OnRemoteCandidates({zero_port, any, Candidate(good)});
  thread_.ProcessMessages(10);
  ASSERT_EQ(2u, refused.size());
  EXPECT_NE(std::string::npos, refused[0].find("invalid address or port"));
  EXPECT_EQ(1u, a_->channel()->remote_candidates().size());
  // The transport's own check gives the reasons the session sends back.
  std::string error;
  // Each candidate breaks one rule: this one has a usable port, 5000, and the other a usable
  // address, so the order of the checks does not affect the reason given.
  EXPECT_FALSE(a_->transport()->VerifyCandidate(any, &error));
  EXPECT_EQ("candidate has address of zero", error);
  EXPECT_FALSE(a_->transport()->VerifyCandidate(zero_port, &error));
  EXPECT_EQ("candidate has port below 1024, but not 80 or 443", error);
}

TEST_F(IceChannelTest, BothControllingTheLowerTieBreakerHearsOfTheConflict) {
  // Built by hand because MakeSides would make b controlled. The tie-breakers are 111 and 222, so
  // a is the one to yield.
  a_ = std::make_unique<Side>(&thread_, "10.0.0.2", stun_.address(), kHostOnly, ICEROLE_CONTROLLING, 111);
  b_ = std::make_unique<Side>(&thread_, "10.0.1.2", stun_.address(), kHostOnly, ICEROLE_CONTROLLING, 222);
  a_->peer = b_.get();
  b_->peer = a_.get();
  struct Conflicts : sigslot::has_slots<> {
    Transport* transport = nullptr;
    int count = 0;
    // The session's answer to a conflict: give up control.
    void On() {
      // The role is changed from inside the signal, so transport must be set before the signal is
      // connected.
      ++count;
      transport->SetIceRole(ICEROLE_CONTROLLED);
    }
  } on_a, on_b;
  on_a.transport = a_->transport();
  on_b.transport = b_->transport();
  a_->transport()->SignalRoleConflict.connect(&on_a, &Conflicts::On);
  b_->transport()->SignalRoleConflict.connect(&on_b, &Conflicts::On);
  Negotiate(NS_JINGLE_ICE_UDP);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 3000));
  // Several checks may be under way before the new role takes effect, so a may hear of the
  // conflict more than once. b, with the higher number, must not hear of it at all.
  EXPECT_GE(on_a.count, 1);
  EXPECT_EQ(0, on_b.count);
  EXPECT_EQ(ICEROLE_CONTROLLED, a_->channel()->GetIceRole());
  EXPECT_EQ(ICEROLE_CONTROLLING, b_->channel()->GetIceRole());
}

TEST_F(IceChannelTest, StandardChecksWithoutValidIntegrityAreRefused) {
  MakeSides("10.0.0.2", "10.0.1.2", kHostOnly);
  Negotiate(NS_JINGLE_ICE_UDP);
  Connect();
  ASSERT_TRUE(RunUntil([&] { return BothWritable(); }, 2000));
  const Candidate& target = b_->gathered.at(0);
  drell_base::AsyncSocket* raw = ss_.CreateAsyncSocket(AF_INET, SOCK_DGRAM);
  // An address that belongs to neither side, so a check accepted from it has to add a new
  // connection.
  ASSERT_EQ(0, raw->Bind(drell_base::SocketAddress(IP("10.0.7.7"), 4000)));
  drell_base::AsyncUDPSocket stranger(raw);
  struct Answers : sigslot::has_slots<> {
    std::vector<int> types;
    void On(drell_base::AsyncPacketSocket*, const char* d, size_t n, const drell_base::SocketAddress&) {
      if (n >= 2) types.push_back((uint8_t(d[0]) << 8) | uint8_t(d[1]));
    }
  } answers;
  stranger.SignalReadPacket.connect(&answers, &Answers::On);
  size_t connections_before = b_->channel()->connections().size();
  // The first two cases must leave the connection count alone and the third adds one. The accepted
  // case stays last because the baseline is taken once, before the loop. The transaction ids are
  // 12 characters and differ, so no check looks like a repeat.
  struct Case {
    const char* password;
    const char* tid;
    int answer;
  } cases[] = {
      {"wrongpasswordwrongpasswo", "0123456789ab", STUN_BINDING_ERROR_RESPONSE},
      {nullptr, "0123456789ac", STUN_BINDING_ERROR_RESPONSE},
      {target.password().c_str(), "0123456789ad", STUN_BINDING_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tid);
    IceMessage check;
    check.SetType(STUN_BINDING_REQUEST);
    check.SetTransactionID(c.tid);
    // The receiver's name comes first, then the sender's. Both are correct in all three cases,
    // which leaves integrity as the difference.
    check.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, target.username() + ":" + a_->gathered.at(0).username()));
    check.AddAttribute(new StunUInt32Attribute(STUN_ATTR_PRIORITY, 1u << 24));
    // b is controlled, so a sender that claims control causes no role conflict that could change
    // the answer.
    check.AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLING, 999));
    // The order is fixed by STUN: integrity covers the attributes before it, and the fingerprint
    // comes last. A null password leaves the integrity attribute out altogether.
    if (c.password) check.AddMessageIntegrity(c.password);
    check.AddFingerprint();
    drell_base::ByteBuffer buf;
    ASSERT_TRUE(check.Write(&buf));
    answers.types.clear();
    stranger.SendTo(buf.Data(), buf.Length(), target.address());
    RunUntil([&] { return !answers.types.empty(); }, 200);
    ASSERT_EQ(1u, answers.types.size());
    EXPECT_EQ(c.answer, answers.types[0]);
    // Only the check that proved the password taught the channel a peer.
    EXPECT_EQ(connections_before + (c.answer == STUN_BINDING_RESPONSE ? 1 : 0), b_->channel()->connections().size());
  }
}

}  // namespace
}  // namespace corvid
