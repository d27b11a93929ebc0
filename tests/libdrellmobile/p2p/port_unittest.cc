// Port and connection rules, driven by a raw peer socket on the virtual
// network: username checks in both dialects, integrity, role conflicts,
// error-code encodings, write and read time-outs, pruning, the port's
// lifetime and the pair priority.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

using rellix::test::IP;

class RawPeer : public sigslot::has_slots<> {
 public:
  explicit RawPeer(drell_base::PacketSocketFactory* factory)
      : socket_(factory->CreateUdpSocket(drell_base::SocketAddress(IP("10.0.0.9"), 0), 0, 0)) {
    socket_->SignalReadPacket.connect(this, &RawPeer::OnPacket);
  }
  void OnPacket(drell_base::AsyncPacketSocket*, const char* d, size_t n, const drell_base::SocketAddress&) {
    auto msg = std::make_unique<IceMessage>();
    drell_base::ByteBuffer buf(d, n);
    if (msg->Read(&buf)) replies.push_back(std::move(msg));
  }
  void Send(IceMessage* msg, const drell_base::SocketAddress& to, const std::string& key = std::string(),
            bool integrity = false, bool fingerprint = false) {
    if (integrity) msg->AddMessageIntegrity(key);
    if (fingerprint) msg->AddFingerprint();
    drell_base::ByteBuffer out;
    msg->Write(&out);
    socket_->SendTo(out.Data(), out.Length(), to);
  }
  drell_base::SocketAddress address() const { return socket_->GetLocalAddress(); }
  std::vector<std::unique_ptr<IceMessage>> replies;

 private:
  std::unique_ptr<drell_base::AsyncPacketSocket> socket_;
};

class Listener : public sigslot::has_slots<> {
 public:
  void OnUnknown(PortInterface*, const drell_base::SocketAddress&, ProtocolType, IceMessage*, const std::string& r,
                 bool) {
    remote.push_back(r);
  }
  void OnRoleConflict() { ++conflicts; }
  void OnDestroyed(PortInterface*) { destroyed_at = plat::Clock::monotonicMillis(); }
  std::vector<std::string> remote;
  int conflicts = 0;
  int64_t destroyed_at = 0;
};

std::unique_ptr<IceMessage> Check(const std::string& username) {
  auto msg = std::make_unique<IceMessage>();
  msg->SetType(STUN_BINDING_REQUEST);
  msg->SetTransactionID("checkcheck12");
  if (!username.empty()) msg->AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, username));
  return msg;
}

class PortRulesTest : public ::testing::Test {
 protected:
  PortRulesTest() : thread_(&ss_), factory_(&ss_), peer_(&factory_) {
    port_.reset(UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "localfragment123",
                                "localpassword1234567890x"));
    port_->PrepareAddress();
    port_->SignalUnknownAddress.connect(&listener_, &Listener::OnUnknown);
    port_->SignalRoleConflict.connect(&listener_, &Listener::OnRoleConflict);
  }
  drell_base::SocketAddress port_addr() { return port_->Candidates()[0].address(); }
  int LastErrorCode(bool legacy) {
    if (peer_.replies.empty() || !peer_.replies.back()->GetErrorCode()) return 0;
    const StunErrorCodeAttribute* e = peer_.replies.back()->GetErrorCode();
    return legacy ? e->eclass() * 256 + e->number() : e->code();
  }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  drell_base::Network network_{"eth0", "eth0", IP("10.0.0.0"), 24};
  RawPeer peer_;
  std::unique_ptr<UDPPort> port_;
  Listener listener_;
};

TEST_F(PortRulesTest, LegacyUsernameIsOurFragmentThenThePeersWithErrorsInByteForm) {
  peer_.Send(Check("localfragment123peerfrag").get(), port_addr());
  thread_.ProcessMessages(10);
  ASSERT_EQ(1u, listener_.remote.size());
  EXPECT_EQ("peerfrag", listener_.remote[0]);
  for (const char* bad : {"localfrag", "otherfragment123peer"}) {
    peer_.Send(Check(bad).get(), port_addr());
    thread_.ProcessMessages(10);
    EXPECT_EQ(401, LastErrorCode(true)) << bad;
    // 401 is class 1, number 145 in the legacy form, and the USERNAME comes back.
    EXPECT_EQ(1, peer_.replies.back()->GetErrorCode()->eclass());
    EXPECT_EQ(bad, peer_.replies.back()->GetByteString(STUN_ATTR_USERNAME)->GetString());
  }
  peer_.Send(Check("").get(), port_addr());
  thread_.ProcessMessages(10);
  EXPECT_EQ(400, LastErrorCode(true));
  EXPECT_EQ(1u, listener_.remote.size());
  // 430 goes out as class 1, number 174.
  auto request = Check("x");
  port_->SendBindingErrorResponse(request.get(), peer_.address(), STUN_ERROR_STALE_CREDENTIALS, "Stale Credentials");
  thread_.ProcessMessages(10);
  EXPECT_EQ(1, peer_.replies.back()->GetErrorCode()->eclass());
  EXPECT_EQ(174, peer_.replies.back()->GetErrorCode()->number());
}

TEST_F(PortRulesTest, StandardIceNeedsColonIntegrityAndFingerprint) {
  port_->SetIceProtocolType(ICEPROTO_RFC5245);
  port_->SetIceRole(ICEROLE_CONTROLLED);
  port_->SetIceTiebreaker(100);
  const std::string pwd = "localpassword1234567890x";
  peer_.Send(Check("localfragment123:peer").get(), port_addr(), pwd, true, true);
  thread_.ProcessMessages(10);
  ASSERT_EQ(1u, listener_.remote.size());
  EXPECT_EQ("peer", listener_.remote[0]);
  struct Case {
    const char* username;
    const char* key;
    bool integrity;
    bool fingerprint;
    int expected;  // 0: dropped without an answer
  } cases[] = {
      {"localfragment123peer", pwd.c_str(), true, true, 401},
      {"localfragment123:peer", "wrong", true, true, 401},
      {"localfragment123:peer", "", false, true, 400},
      {"localfragment123:peer", pwd.c_str(), true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    size_t before = peer_.replies.size();
    peer_.Send(Check(c.username).get(), port_addr(), c.key, c.integrity, c.fingerprint);
    thread_.ProcessMessages(10);
    if (c.expected == 0) {
      EXPECT_EQ(before, peer_.replies.size());
    } else {
      ASSERT_EQ(before + 1, peer_.replies.size());
      EXPECT_EQ(c.expected, LastErrorCode(false));
    }
  }
  EXPECT_EQ(1u, listener_.remote.size());

  // A controlled port and a controlled peer with the higher tie-breaker: 487,
  // no signal; with the lower one, the port yields.
  auto conflict = Check("localfragment123:peer");
  conflict->AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLED, 200));
  peer_.Send(conflict.get(), port_addr(), pwd, true, true);
  thread_.ProcessMessages(10);
  EXPECT_EQ(487, LastErrorCode(false));
  EXPECT_EQ(1u, listener_.remote.size());
  auto yield = Check("localfragment123:peer");
  yield->AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLED, 50));
  peer_.Send(yield.get(), port_addr(), pwd, true, true);
  thread_.ProcessMessages(10);
  EXPECT_EQ(1, listener_.conflicts);
  // A controlling port sees its own check come back: no conflict.
  port_->SetIceRole(ICEROLE_CONTROLLING);
  auto self = Check("localfragment123:localfragment123");
  self->AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLING, 100));
  peer_.Send(self.get(), port_addr(), pwd, true, true);
  thread_.ProcessMessages(10);
  EXPECT_EQ(1, listener_.conflicts);
  EXPECT_EQ(3u, listener_.remote.size());
}

TEST_F(PortRulesTest, WriteAndReadTimeOutsAndPruning) {
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(peer_.address());
  remote.set_username("peerfrag");
  Connection* conn = port_->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  ASSERT_TRUE(conn);
  // Made writable by an answer to a check.
  conn->Ping(drell_base::Time());
  thread_.ProcessMessages(10);
  ASSERT_FALSE(peer_.replies.empty());
  IceMessage answer;
  answer.SetType(STUN_BINDING_RESPONSE);
  answer.SetTransactionID(peer_.replies.back()->transaction_id());
  peer_.Send(&answer, port_addr());
  thread_.ProcessMessages(10);
  ASSERT_EQ(Connection::STATE_WRITABLE, conn->write_state());
  // Four unanswered pings, however old, keep it writable.
  for (int i = 0; i < 4; ++i) {
    conn->Ping(drell_base::Time());
    thread_.ProcessMessages(2000);
  }
  thread_.ProcessMessages(20000);
  conn->UpdateState(drell_base::Time());
  EXPECT_EQ(Connection::STATE_WRITABLE, conn->write_state());
  // The fifth makes it unreliable (and the oldest is past 15 s: timed out).
  // Readable by then, so it is not deleted.
  conn->ReceivedPing();
  conn->Ping(drell_base::Time());
  thread_.ProcessMessages(3500);
  conn->UpdateState(drell_base::Time());
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, conn->write_state());
  // Data brings the write state back.
  thread_.ProcessMessages(1);
  ASSERT_EQ(1u, port_->connections().size());
  conn->OnReadPacket("data", 4);
  EXPECT_EQ(Connection::STATE_WRITE_INIT, conn->write_state());
  // Pruned: timed out for good.
  conn->Prune();
  conn->OnReadPacket("data", 4);
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, conn->write_state());
  // Read time-out after 30 s without pings or data, then deletion.
  thread_.ProcessMessages(30001);
  conn->UpdateState(drell_base::Time());
  thread_.ProcessMessages(1);
  EXPECT_TRUE(port_->connections().empty());
}

TEST_F(PortRulesTest, StartedPortGoesAt30SecondsOrWithItsLastConnection) {
  Port* idle = UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.3"), 0, 0, "", "");
  Listener idle_listener;
  idle->SignalDestroyed.connect(&idle_listener, &Listener::OnDestroyed);
  int64_t start = plat::Clock::monotonicMillis();
  idle->Start();
  thread_.ProcessMessages(31000);
  EXPECT_EQ(30000, idle_listener.destroyed_at - start);

  Port* busy = UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.4"), 0, 0, "", "");
  busy->PrepareAddress();
  Listener busy_listener;
  busy->SignalDestroyed.connect(&busy_listener, &Listener::OnDestroyed);
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(peer_.address());
  Connection* conn = busy->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  start = plat::Clock::monotonicMillis();
  busy->Start();
  thread_.ProcessMessages(40000);
  EXPECT_EQ(0, busy_listener.destroyed_at);
  conn->Destroy();
  thread_.ProcessMessages(1);
  EXPECT_EQ(40000, busy_listener.destroyed_at - start);
}

TEST_F(PortRulesTest, PairPriorityAndTheRtcpFragment) {
  Candidate remote = port_->Candidates()[0];
  remote.set_address(peer_.address());
  Connection* conn = port_->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE);
  EXPECT_EQ(0u, conn->priority());
  port_->SetIceRole(ICEROLE_CONTROLLING);
  uint64_t g = port_->Candidates()[0].priority();
  EXPECT_EQ((g << 32) + 2 * g, conn->priority());

  std::unique_ptr<UDPPort> rtcp(UDPPort::Create(&thread_, &factory_, &network_, IP("10.0.0.5"), 0, 0, "abc/", "p"));
  rtcp->set_component(2);
  EXPECT_EQ("abcA", rtcp->username_fragment());
  rtcp->SetIceProtocolType(ICEPROTO_RFC5245);
  EXPECT_EQ("abc/", rtcp->username_fragment());
}

}  // namespace
}  // namespace corvid
