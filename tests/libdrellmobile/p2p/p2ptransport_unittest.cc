// The P2P transport's channels: each component gets an ICE channel of the
// transport's content on the transport's allocator; destroying a channel,
// and the transport with channels left, deletes them (their allocator
// sessions with them).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/p2p/p2ptransportchannel.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

// Sessions that gather nothing and count themselves in and out.
class CountingSession : public PortAllocatorSession {
 public:
  // Every construction adds one to the counter behind alive and every destruction takes one off,
  // so the counter reads how many sessions exist right now. The pointer is borrowed: the counter
  // has to outlive the session.
  CountingSession(const std::string& content, int component, const std::string& ufrag, const std::string& pwd,
                  int* alive)
      : PortAllocatorSession(content, component, ufrag, pwd, 0), alive_(alive) {
    ++*alive_;
  }
  ~CountingSession() override { --*alive_; }
  // Flips the flag and signals no port, so a channel on this session gets nothing to build a
  // connection from. The tests watch sessions come and go, not traffic.
  void StartGettingPorts() override { getting_ = true; }
  void StartAllocating() override {}
  void StopGettingPorts() override { getting_ = false; }
  bool IsGettingPorts() override { return getting_; }

 private:
  int* alive_;
  bool getting_ = false;
};

// Keeps two different records: made grows with each session created and never shrinks, while alive
// also falls when a session is deleted. After two creations and one deletion made.size() is 2 and
// alive is 1.
class CountingAllocator : public PortAllocator {
 public:
  struct Made {
    std::string content;
    int component;
  };
  int alive = 0;
  std::vector<Made> made;

 protected:
  // The session is returned as a raw pointer and not remembered here, so alive drops only when its
  // holder deletes it. That is what lets the tests prove that a channel deletes its session.
  PortAllocatorSession* CreateSessionInternal(const std::string& content, int component, const std::string& ufrag,
                                              const std::string& pwd) override {
    made.push_back({content, component});
    return new CountingSession(content, component, ufrag, pwd, &alive);
  }
};

// The session's part: candidates may go out as soon as a channel asks.
struct SignalingAllowed : sigslot::has_slots<> {
  void On(Transport* transport) { transport->OnSignalingReady(); }
};

class P2PTransportTest : public ::testing::Test {
 protected:
  P2PTransportTest() : thread_(&ss_) {}
  std::unique_ptr<P2PTransport> MakeTransport() {
    // The same thread is passed for both roles, so posted work waits until the test calls
    // ProcessMessages on it.
    auto transport = std::make_unique<P2PTransport>(&thread_, &thread_, "video", &allocator_);
    transport->SetIceRole(ICEROLE_CONTROLLING);
    transport->SetIceTiebreaker(7);
    transport->SignalRequestSignaling.connect(&signaling_, &SignalingAllowed::On);
    return transport;
  }
  // A local description lets the channels start gathering once connected.
  void Describe(P2PTransport* transport) {
    // The ufrag has 16 characters and the password 24. The candidate list is empty, and no remote
    // description follows, since gathering is all these tests need.
    TransportDescription desc(NS_PARLUX_P2P, {}, "AAAAufragAAAAAAA", "apasswordapasswordapassw", ICEMODE_FULL,
                              nullptr, {});
    ASSERT_TRUE(transport->SetLocalTransportDescription(desc, CA_OFFER));
  }

  // Members are destroyed in reverse order, so the clock outlasts the sockets and the thread. The
  // transport is a local of each test and goes before all of these, the allocator included.
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  CountingAllocator allocator_;
  SignalingAllowed signaling_;
};

TEST_F(P2PTransportTest, ChannelsAreIceChannelsOfTheContentOnTheTransportsAllocator) {
  auto transport = MakeTransport();
  EXPECT_EQ(NS_PARLUX_P2P, transport->type());
  TransportChannelImpl* rtp = transport->CreateChannel(1);
  TransportChannelImpl* rtcp = transport->CreateChannel(2);
  ASSERT_TRUE(rtp && rtcp);
  EXPECT_NE(rtp, rtcp);
  auto* ice = dynamic_cast<P2PTransportChannel*>(rtp);
  ASSERT_TRUE(ice) << "an ICE channel";
  EXPECT_EQ("video", rtp->content_name());
  EXPECT_EQ(1, rtp->component());
  EXPECT_EQ(2, rtcp->component());
  EXPECT_EQ(transport.get(), rtp->GetTransport());
  EXPECT_EQ(rtp, transport->GetChannel(1));

  Describe(transport.get());
  transport->ConnectChannels();
  thread_.ProcessMessages(10);
  // The sizes and positions are both checked: made[0] belongs to component 1 and made[1] to
  // component 2, so a second session for one component would fail here.
  ASSERT_EQ(2u, allocator_.made.size()) << "each channel gathers through the transport's allocator";
  EXPECT_EQ("video", allocator_.made[0].content);
  EXPECT_EQ(1, allocator_.made[0].component);
  EXPECT_EQ(2, allocator_.made[1].component);
  EXPECT_EQ(2, allocator_.alive);
}

TEST_F(P2PTransportTest, DestroyingAChannelOrTheTransportDeletesTheChannels) {
  auto transport = MakeTransport();
  ASSERT_TRUE(transport->CreateChannel(1));
  ASSERT_TRUE(transport->CreateChannel(2));
  Describe(transport.get());
  transport->ConnectChannels();
  thread_.ProcessMessages(10);
  // The starting point for the counts below: two sessions, then one after DestroyChannel, then
  // none after the transport is gone.
  ASSERT_EQ(2, allocator_.alive);

  transport->DestroyChannel(1);
  EXPECT_EQ(nullptr, transport->GetChannel(1));
  EXPECT_TRUE(transport->GetChannel(2));
  EXPECT_EQ(1, allocator_.alive) << "the destroyed channel's session went with it";
  EXPECT_TRUE(transport->HasChannels());

  // A channel made again for the component is a new one that gathers anew.
  TransportChannelImpl* again = transport->CreateChannel(1);
  ASSERT_TRUE(again);
  EXPECT_EQ(1, again->component());

  // Two channels are left at this point, the untouched one and the one made again. The count must
  // reach zero whether or not the new channel has a session yet.
  transport.reset();
  EXPECT_EQ(0, allocator_.alive) << "the transport's destructor deleted the channels left";
}

}  // namespace
}  // namespace corvid
