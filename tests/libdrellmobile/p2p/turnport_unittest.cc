// The TURN and STUN ports against coturn on loopback (reflexive candidate,
// allocation, permission, channel data both ways, refresh, a stale nonce, a
// wrong password), and on the virtual network for what coturn cannot be
// made to do on cue (a silent server, channel number wrap).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/turnport.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TurnServer.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/p2p/portevents.h"
#include "tests/libdrellmobile/p2p/tappedsocketfactory.h"

namespace corvid {
namespace {

using rellix::test::IP;

// Exercises the STUN port, the TURN port and the allocator in two settings. WithCoturn exchanges
// real packets on loopback and waits with PumpUntil, since answers come in real time, while the
// ports' timers follow a virtual clock the test moves itself. VirtualTurnTest has no server: it
// steps virtual time with ProcessMessages, hands packets to OnReadPacket and builds answers from
// the requests its tapped socket factory recorded. Peer is the far end that relayed data reaches
// and comes back from.
class Peer : public sigslot::has_slots<> {
 public:
  // Port 0 lets the system pick a free port, so the one in use has to be read back through
  // address().
  explicit Peer(drell_base::PacketSocketFactory* factory)
      : socket_(factory->CreateUdpSocket(drell_base::SocketAddress(IP("127.0.0.1"), 0), 0, 0)) {
    socket_->SignalReadPacket.connect(this, &Peer::OnPacket);
  }
  void OnPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size, const drell_base::SocketAddress& from) {
    received.emplace_back(data, size);
    // Shows where a payload came from; relayed data must arrive from the relay's address, not from
    // the port's own.
    last_from = from;
  }
  drell_base::SocketAddress address() const { return socket_->GetLocalAddress(); }
  void Send(const std::string& data, const drell_base::SocketAddress& to) { socket_->SendTo(data.data(), data.size(), to); }
  std::vector<std::string> received;
  drell_base::SocketAddress last_from;

 private:
  std::unique_ptr<drell_base::AsyncPacketSocket> socket_;
};

// Pumps the thread's messages and real sockets until `done` or 5 s of real
// time; virtual time, when installed, only moves when the test moves it.
bool PumpUntil(drell_base::Thread* thread, const std::function<bool()>& done, int timeout_ms = 5000) {
  // The deadline uses the steady clock because the virtual one stands still while the loop runs
  // and would never end it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so a result that came in with the last round
  // still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Handles what is ready without waiting; the short sleep after it leaves the server process
    // time to answer.
    thread->ProcessMessages(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WithCoturn : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("turnserver");
    ASSERT_TRUE(server_.Start()) << server_.Log();
    server_addr_ = drell_base::SocketAddress(IP("127.0.0.1"), server_.port());
    network_.AddIP(IP("127.0.0.1"));
  }

  // The user is the server's own and the password is the caller's, so a test can get the
  // credentials wrong in just that one part.
  TurnPort* MakeTurnPort(const std::string& password) {
    return TurnPort::Create(&thread_, &tapped_, &network_, IP("127.0.0.1"), 0, 0, "", "", server_addr_,
                            RelayCredentials(server_.user(), password));
  }

  virtual rellix::test::TurnServer::Options Options() { return {}; }

  // Declared first so that the virtual clock is in place before the thread and the sockets are
  // made, and is removed after they are gone.
  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  // The resolver reports to the thread current when it starts.
  rellix::test::ScopedCurrentThread current_{&thread_};
  drell_base::BasicPacketSocketFactory factory_{&thread_};
  TappedSocketFactory tapped_{&factory_};
  drell_base::Network network_{"lo", "lo", IP("127.0.0.0"), 8};
  rellix::test::TurnServer server_;
  drell_base::SocketAddress server_addr_;
};

TEST_F(WithCoturn, StunPortLearnsTheReflexiveCandidate) {
  std::unique_ptr<StunPort> port(
      StunPort::Create(&thread_, &tapped_, &network_, IP("127.0.0.1"), 0, 0, "", "", server_addr_));
  ASSERT_TRUE(port);
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return events.complete > 0; }));
  ASSERT_EQ(1u, events.candidates.size());
  EXPECT_EQ("stun", events.candidates[0].type());
  // There is no address translation on loopback, so the address the server saw is the port's own.
  EXPECT_EQ(port->GetLocalAddress(), events.candidates[0].address());
  EXPECT_EQ(0, events.error);
}

// The server is given as a host name here, and the ports must end up holding the numeric address
// they resolved it to. Both run on the same thread at once, so the wait is for the two completions
// together.
TEST_F(WithCoturn, ServersGivenByNameAreResolvedFirst) {
  drell_base::SocketAddress by_name("localhost", server_.port());
  std::unique_ptr<StunPort> stun(StunPort::Create(&thread_, &tapped_, &network_, IP("127.0.0.1"), 0, 0, "", "", by_name));
  std::unique_ptr<TurnPort> turn(TurnPort::Create(&thread_, &tapped_, &network_, IP("127.0.0.1"), 0, 0, "", "", by_name,
                                                  RelayCredentials(server_.user(), server_.password())));
  PortEvents stun_events, turn_events;
  stun_events.Watch(stun.get());
  turn_events.Watch(turn.get());
  stun->PrepareAddress();
  turn->PrepareAddress();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return stun_events.complete + turn_events.complete == 2; })) << server_.Log();
  EXPECT_EQ(server_addr_, stun->server_addr());
  EXPECT_EQ(server_addr_, turn->server_address());
}

// Takes one relay through its life in order: allocation, permission, indication, channel data, the
// way back, then renewal. Each step relies on the state the one before it left in the port and on
// the server.
TEST_F(WithCoturn, RelayAllocationPermissionChannelDataAndRefresh) {
  std::unique_ptr<TurnPort> port(MakeTurnPort(server_.password()));
  ASSERT_TRUE(port);
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  // Waits for either outcome, so a refused allocation fails at the next check with the server's
  // log and does not sit out the time-out.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return events.complete > 0 || events.error > 0; })) << server_.Log();
  ASSERT_EQ(1, events.complete) << server_.Log();
  ASSERT_EQ(1u, events.candidates.size());
  const Candidate relayed = events.candidates[0];
  EXPECT_EQ("relay", relayed.type());
  EXPECT_EQ(IP("127.0.0.1"), relayed.address().ipaddr());
  EXPECT_NE(server_.port(), relayed.address().port());
  EXPECT_EQ(server_.realm(), port->realm());
  // The first allocate carried no credentials, the second all four.
  ASSERT_EQ(2u, tapped_.Count(STUN_ALLOCATE_REQUEST));
  // The realm and nonce come from the server's challenge to the first request, so only the second
  // can be authenticated. Indexes 0 and 1 rely on the two allocates being the first packets the
  // port sent.
  EXPECT_TRUE(tapped_.sent[0].Attribute(STUN_ATTR_USERNAME).empty());
  EXPECT_EQ(server_.user(), tapped_.sent[1].Attribute(STUN_ATTR_USERNAME));
  EXPECT_EQ(server_.realm(), tapped_.sent[1].Attribute(STUN_ATTR_REALM));

  Peer peer(&factory_);
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(peer.address());
  Connection* conn = port->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(conn);
  // The entry gets its channel number when the connection is created, before anything is bound on
  // the server.
  EXPECT_EQ(0x4000, port->ChannelOf(peer.address()));
  // Until the server has granted the permission: data it relays for a peer
  // without one is dropped, and on a loaded machine the grant can lag.
  ASSERT_TRUE(PumpUntil(&thread_, [&] {
    for (const auto& p : tapped_.received) {
      if (p.stun_type() == TURN_CREATE_PERMISSION_RESPONSE) return true;
    }
    return false;
  })) << server_.Log();

  // First payload: a send indication, and a channel bind on the side.
  EXPECT_EQ(5, port->SendTo("hello", 5, peer.address(), true));
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !peer.received.empty(); })) << server_.Log();
  EXPECT_EQ("hello", peer.received[0]);
  EXPECT_EQ(relayed.address(), peer.last_from);
  // The bind is answered separately from the delivery of the first payload, so the arrival of
  // "hello" does not yet mean the channel can be used.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return port->EntryStateOf(peer.address()) == TurnEntry::STATE_BOUND; }));
  // Bound: channel data with header 0x4000 and the length.
  size_t before = tapped_.sent.size();
  // The return value counts the payload alone: 6, although 4 header bytes and 6 payload bytes make
  // 10 on the wire.
  EXPECT_EQ(6, port->SendTo("world!", 6, peer.address(), true));
  ASSERT_EQ(before + 1, tapped_.sent.size());
  // The explicit length is needed because the header contains zero bytes, which would end the
  // string after its first character.
  EXPECT_EQ(std::string("\x40\x00\x00\x06world!", 10), tapped_.sent.back().data);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return peer.received.size() == 2; }));
  EXPECT_EQ("world!", peer.received[1]);

  // The peer answers through the relay; the connection takes it once
  // readable.
  conn->ReceivedPing();
  peer.Send("back", relayed.address());
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !events.received.empty(); }));
  EXPECT_EQ("back", events.received[0]);

  // The refresh is due 60 s before the lifetime ends (virtual time jumps
  // there; the server's own clock does not care).
  plat::VirtualClock::advance(int64_t{541} * 1000 * 1000000);
  // The jump of 541 s lands one second past the due time of a 600 s allocation, 600 - 60 = 540.
  // The loop then waits in real time for the server's answer.
  ASSERT_TRUE(PumpUntil(&thread_, [&] {
    for (const auto& p : tapped_.received) {
      if (p.stun_type() == TURN_REFRESH_RESPONSE) return true;
    }
    return false;
  })) << server_.Log();
  EXPECT_EQ(1u, tapped_.Count(TURN_REFRESH_REQUEST));
  // Permissions and the channel were renewed on the way (every 240 s),
  // and the relay still carries data.
  EXPECT_GE(tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST), 2u);
  EXPECT_GE(tapped_.Transactions(TURN_CHANNEL_BIND_REQUEST), 2u);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return tapped_.Count(TURN_CHANNEL_BIND_REQUEST) >= 2; }));
  // Emptied so that the wait below can be ended only by the new payload.
  peer.received.clear();
  EXPECT_EQ(4, port->SendTo("more", 4, peer.address(), true));
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !peer.received.empty(); })) << server_.Log();
  EXPECT_EQ("more", peer.received[0]);
  EXPECT_EQ(0, events.error);
}

TEST_F(WithCoturn, WrongPasswordAnswersTheChallengeOnceThenFails) {
  std::unique_ptr<TurnPort> port(MakeTurnPort("not-the-password"));
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return events.error > 0; })) << server_.Log();
  // Give a stray retry the chance to show.
  PumpUntil(&thread_, [] { return false; }, 300);
  // The pump before this has a condition that stays false, so it runs its full 300 ms. A port that
  // kept answering challenges would show here as a second error or a third allocate.
  EXPECT_EQ(1, events.error);
  EXPECT_EQ(0, events.complete);
  EXPECT_TRUE(events.candidates.empty());
  EXPECT_EQ(2u, tapped_.Count(STUN_ALLOCATE_REQUEST));
}

// Adds up the candidates over all batches, because the session signals them as its phases produce
// them.
class Gathered : public sigslot::has_slots<> {
 public:
  void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
    candidates.insert(candidates.end(), c.begin(), c.end());
  }
  void OnDone(PortAllocatorSession*) { ++done; }
  // Type and protocol must match on the same candidate: "local" appears for both UDP and TCP, so
  // the type alone would not tell the phases apart.
  bool Has(const std::string& type, const std::string& protocol) const {
    for (const Candidate& c : candidates) {
      if (c.type() == type && c.protocol() == protocol) return true;
    }
    return false;
  }
  std::vector<Candidate> candidates;
  int done = 0;
};

TEST_F(WithCoturn, AllocatorGathersHostReflexiveAndRelayCandidates) {
  rellix::test::FakeNetworkManager networks;
  networks.AddInterface("lo", "127.0.0.1");
  // The same server address serves for STUN here and for the relay below. The plain factory is
  // used, so these packets do not show in tapped_.
  BasicPortAllocator allocator(&networks, &factory_, server_addr_);
  RelayServerConfig turn(RELAY_TURN);
  turn.ports.push_back(ProtocolAddress(server_addr_, PROTO_UDP));
  turn.credentials = RelayCredentials(server_.user(), server_.password());
  allocator.AddRelay(turn);
  std::unique_ptr<PortAllocatorSession> session(allocator.CreateSession("audio", 1, "", ""));
  Gathered gathered;
  session->SignalCandidatesReady.connect(&gathered, &Gathered::OnCandidates);
  session->SignalCandidatesAllocationDone.connect(&gathered, &Gathered::OnDone);
  session->StartGettingPorts();
  session->StartAllocating();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return gathered.Has("stun", "udp"); }));
  EXPECT_TRUE(gathered.Has("local", "udp"));
  // This holds because the virtual clock has not moved yet: the host and reflexive candidates
  // belong to the first phase, the relay to the one due at 1 s.
  EXPECT_FALSE(gathered.Has("relay", "udp"));
  // Phases follow the (virtual) clock: relay at 1 s, TCP at 2 s, done at 3 s.
  for (int second = 1; second <= 3; ++second) {
    plat::VirtualClock::advance(int64_t{1000} * 1000000);
    // The condition is never true, so each step gets 100 ms of real time for its exchange with the
    // server before the clock moves on.
    PumpUntil(&thread_, [] { return false; }, 100);
  }
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return gathered.done > 0; })) << server_.Log();
  EXPECT_TRUE(gathered.Has("relay", "udp"));
  EXPECT_TRUE(gathered.Has("local", "tcp"));
  session->StopGettingPorts();
}

class VirtualTurnTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, each on the one before: the thread and
  // the factory use the socket server, and the tap wraps the factory.
  VirtualTurnTest() : thread_(&ss_), factory_(&ss_), tapped_(&factory_) { network_.AddIP(IP("10.0.0.2")); }
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  TappedSocketFactory tapped_;
  drell_base::Network network_{"eth0", "eth0", IP("10.0.0.0"), 24};
};

TEST_F(VirtualTurnTest, AllocateTimeOutIsReportedAsAFailedAllocation) {
  std::unique_ptr<TurnPort> port(TurnPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                  drell_base::SocketAddress(IP("99.0.0.7"), 0),
                                                  RelayCredentials("u", "p")));
  PortEvents events;
  events.Watch(port.get());
  port->PrepareAddress();
  // The two steps bracket the time-out: after 9400 ms all nine sends have been made and no error
  // is reported, and by 9600 ms the error is there.
  thread_.ProcessMessages(9400);
  EXPECT_EQ(0, events.error);
  EXPECT_EQ(9u, tapped_.Count(STUN_ALLOCATE_REQUEST));
  // Port 0 means the default port 3478.
  EXPECT_EQ(3478, tapped_.sent[0].to.port());
  thread_.ProcessMessages(200);
  EXPECT_EQ(1, events.error);
  // Missing credentials fail at once.
  std::unique_ptr<TurnPort> anonymous(TurnPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                       drell_base::SocketAddress(IP("99.0.0.7"), 0),
                                                       RelayCredentials("", "")));
  // A separate recorder keeps this port's error apart from the one already counted for the first
  // port.
  PortEvents none;
  none.Watch(anonymous.get());
  anonymous->PrepareAddress();
  // No messages are processed in between, so the error has to be raised within PrepareAddress
  // itself.
  EXPECT_EQ(1, none.error);
}

TEST_F(VirtualTurnTest, ChannelNumbersStayInTheirRangeAndSkipOnesInUse) {
  std::unique_ptr<TurnPort> port(TurnPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                  drell_base::SocketAddress(IP("99.0.0.7"), 3478),
                                                  RelayCredentials("u", "p")));
  Candidate c;
  c.set_protocol("udp");
  c.set_address(drell_base::SocketAddress(IP("10.0.0.5"), 1000));
  ASSERT_TRUE(port->CreateConnection(c, PortInterface::ORIGIN_MESSAGE));
  EXPECT_EQ(0x4000, port->ChannelOf(c.address()));
  // Starts at the last number of the range, so d takes 0x7FFF and the very next entry has to wrap.
  port->set_next_channel_number_for_testing(0x7FFF);
  // The three peers share one IP address and differ in port alone, yet each needs a channel of its
  // own.
  Candidate d = c, e = c;
  d.set_address(drell_base::SocketAddress(IP("10.0.0.5"), 1001));
  e.set_address(drell_base::SocketAddress(IP("10.0.0.5"), 1002));
  ASSERT_TRUE(port->CreateConnection(d, PortInterface::ORIGIN_MESSAGE));
  ASSERT_TRUE(port->CreateConnection(e, PortInterface::ORIGIN_MESSAGE));
  EXPECT_EQ(0x7FFF, port->ChannelOf(d.address()));
  // 0x4000 is taken: the wrap goes on to 0x4001.
  EXPECT_EQ(0x4001, port->ChannelOf(e.address()));
}

TEST_F(VirtualTurnTest, PacketsNotFromTheServerAndShortChannelDataAreDropped) {
  drell_base::SocketAddress server(IP("99.0.0.7"), 3478);
  std::unique_ptr<TurnPort> port(TurnPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", "", server,
                                                  RelayCredentials("u", "p")));
  PortEvents events;
  events.Watch(port.get());
  Candidate c;
  c.set_protocol("udp");
  c.set_address(drell_base::SocketAddress(IP("10.0.0.5"), 1000));
  Connection* conn = port->CreateConnection(c, PortInterface::ORIGIN_MESSAGE);
  // The connection passes data on only once it is readable. Without this the check for no received
  // data would hold even if the port let the bad packets through.
  conn->ReceivedPing();
  // The header names channel 0x4000 and length 3, so "abc" is the payload and "zz" is left over
  // and must not be delivered. The literal is split because a, b and c are hex digits and would
  // otherwise be read as part of the \x03 escape.
  std::string good("\x40\x00\x00\x03" "abc" "zz", 9);
  // Claims 9 payload bytes but carries 3, so the packet has to be dropped as a whole.
  std::string long_len("\x40\x00\x00\x09" "abc", 7);
  port->OnReadPacket(nullptr, long_len.data(), long_len.size(), server);
  // The same bytes are accepted below; only the sender's IP address differs, its port being the
  // server's.
  port->OnReadPacket(nullptr, good.data(), good.size(), drell_base::SocketAddress(IP("10.0.0.66"), 3478));
  EXPECT_TRUE(events.received.empty());
  port->OnReadPacket(nullptr, good.data(), good.size(), server);
  ASSERT_EQ(1u, events.received.size());
  EXPECT_EQ("abc", events.received[0]);
}

// Answers the last request of `type` the port sent, from the server.
void Answer(TurnPort* port, TappedSocketFactory* tapped, int type, int answer_type, int code,
            const std::string& nonce, const drell_base::SocketAddress& server) {
  // The loop runs to the end without stopping at a match, so after a retry it is the newest
  // request that gets answered.
  const SentPacket* req = nullptr;
  for (const auto& p : tapped->sent) {
    if (p.stun_type() == type) req = &p;
  }
  ASSERT_TRUE(req);
  TurnMessage answer;
  answer.SetType(answer_type);
  // In a STUN header the transaction id is the 12 bytes after the type, the length and the magic
  // cookie, 2 + 2 + 4 = 8. The port would not match the answer to its request without it.
  answer.SetTransactionID(req->data.substr(8, 12));
  // A code of 0 stands for success; any other value builds an error that carries the new nonce.
  if (code) {
    auto* err = StunMessage::CreateErrorCode();
    err->SetCode(code);
    err->SetReason("Stale Nonce");
    answer.AddAttribute(err);
    answer.AddAttribute(new StunByteStringAttribute(STUN_ATTR_NONCE, nonce));
  } else {
    answer.AddAttribute(new StunUInt32Attribute(STUN_ATTR_TURN_LIFETIME, 600));
    answer.AddMessageIntegrity(std::string());
  }
  drell_base::ByteBuffer out;
  answer.Write(&out);
  port->OnReadPacket(nullptr, out.Data(), out.Length(), server);
}

TEST_F(VirtualTurnTest, StaleNonceIsRetriedOnceWithTheNewNonceAndPermissionsAreRenewedUnbound) {
  drell_base::SocketAddress server(IP("99.0.0.7"), 3478);
  std::unique_ptr<TurnPort> port(TurnPort::Create(&thread_, &tapped_, &network_, IP("10.0.0.2"), 0, 0, "", "", server,
                                                  RelayCredentials("u", "p")));
  Candidate c;
  c.set_protocol("udp");
  c.set_address(drell_base::SocketAddress(IP("10.0.0.5"), 1000));
  ASSERT_TRUE(port->CreateConnection(c, PortInterface::ORIGIN_MESSAGE));
  // The request goes out from the thread's message loop and not from CreateConnection itself, so
  // the loop has to run once.
  thread_.ProcessMessages(1);
  ASSERT_EQ(1u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  // 438: sent again at once, with the new nonce.
  Answer(port.get(), &tapped_, TURN_CREATE_PERMISSION_REQUEST, TURN_CREATE_PERMISSION_ERROR_RESPONSE, 438, "fresh",
         server);
  thread_.ProcessMessages(1);
  ASSERT_EQ(2u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  // The retry is the latest packet sent, so it is the one that must carry the nonce from the
  // error.
  EXPECT_EQ("fresh", tapped_.sent.back().Attribute(STUN_ATTR_NONCE));
  // A second 438 for the retry is not retried again.
  Answer(port.get(), &tapped_, TURN_CREATE_PERMISSION_REQUEST, TURN_CREATE_PERMISSION_ERROR_RESPONSE, 438, "again",
         server);
  // Ten virtual seconds leave room for a third request to appear if the second error were retried
  // as well.
  thread_.ProcessMessages(10000);
  EXPECT_EQ(2u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  // A granted permission of an entry that never binds a channel is
  // renewed before the server's 300 s run out.
  port->CreateConnection([&] {
    Candidate d = c;
    d.set_address(drell_base::SocketAddress(IP("10.0.0.6"), 1000));
    return d;
  }(), PortInterface::ORIGIN_MESSAGE);
  // A new peer is used because the first one's permission was refused. Its request is now the last
  // one sent, and so the one Answer picks.
  thread_.ProcessMessages(1);
  Answer(port.get(), &tapped_, TURN_CREATE_PERMISSION_REQUEST, TURN_CREATE_PERMISSION_RESPONSE, 0, "", server);
  EXPECT_EQ(3u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  // The two steps bracket the renewal: none after 239 s and exactly one more by 241 s, which
  // leaves about a minute before the permission would run out.
  thread_.ProcessMessages(239000);
  EXPECT_EQ(3u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  thread_.ProcessMessages(2000);
  EXPECT_EQ(4u, tapped_.Transactions(TURN_CREATE_PERMISSION_REQUEST));
  // Nothing was sent to this peer, so no channel was ever bound, which shows that the renewal does
  // not depend on a bind.
  EXPECT_EQ(TurnEntry::STATE_UNBOUND, port->EntryStateOf(drell_base::SocketAddress(IP("10.0.0.6"), 1000)));
}

}  // namespace
}  // namespace corvid
