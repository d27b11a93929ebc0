// The transport base and the channel proxy with fake channels: reference
// counts per component, connecting, dialect negotiation, candidates queued
// until connect, the allocation-done round, candidate checks, and the
// proxy's queued options and ciphers and its posted state update.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/transport.h"
#include "libdrellmobile/p2p/transportchannelproxy.h"
#include "libdrellmobile/session/transportproxy.h"
#include "tests/Support/VirtualNetwork.h"

namespace corvid {
namespace {

// Drives the transport, the channel proxy and the transport proxy with channels that do no
// networking. FakeTransport hands out FakeChannel objects that record what is pushed into them,
// and the tests raise the channel signals by hand through MakeWritable, Gather and Done. Much of
// the reaction is posted to the thread, so the tests run ProcessMessages before they look at what
// Events collected. The created and destroyed counts tell real channels coming and going from mere
// references to them.
class FakeChannel : public TransportChannelImpl {
 public:
  FakeChannel(Transport* t, int component) : TransportChannelImpl("audio", component), transport_(t) {}
  // Reports the whole packet as sent, so a proxy that returns the length has reached this channel,
  // while one without a channel returns -1.
  int SendPacket(const char*, size_t len, int) override { return static_cast<int>(len); }
  int SetOption(drell_base::Socket::Option opt, int value) override {
    options.emplace_back(opt, value);
    return 0;
  }
  int GetError() override { return 0; }
  IceRole GetIceRole() const override { return role; }
  bool SetSrtpCiphers(const std::vector<std::string>& c) override {
    ciphers = c;
    return true;
  }
  Transport* GetTransport() override { return transport_; }
  void SetIceRole(IceRole r) override { role = r; }
  void SetIceTiebreaker(uint64_t) override {}
  void SetIceProtocolType(IceProtocolType p) override { dialect = p; }
  void SetIceCredentials(const std::string& u, const std::string& p) override { ufrag = u, pwd = p; }
  void SetRemoteIceCredentials(const std::string&, const std::string&) override {}
  void SetRemoteIceMode(IceMode) override {}
  void Connect() override { ++connects; }
  void Reset() override {}
  void OnSignalingReady() override {}
  void OnCandidate(const Candidate&) override {}
  void MakeWritable() { set_writable(true); }
  void Gather(const Candidate& c) { SignalCandidateReady(this, c); }
  void Done() { SignalCandidatesAllocationDone(this); }

  IceRole role = ICEROLE_UNKNOWN;
  IceProtocolType dialect = ICEPROTO_HYBRID;
  std::string ufrag, pwd;
  int connects = 0;
  std::vector<std::pair<drell_base::Socket::Option, int>> options;
  std::vector<std::string> ciphers;

 private:
  Transport* transport_;
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(drell_base::Thread* thread) : Transport(thread, thread, "audio", NS_PARLUX_P2P, nullptr) {}
  // The channels have to go while this class is still alive: in the base destructor the override
  // of DestroyTransportChannel below could no longer be reached.
  ~FakeTransport() override { DestroyAllChannels(); }
  int created = 0;
  int destroyed = 0;

 protected:
  TransportChannelImpl* CreateTransportChannel(int component) override {
    ++created;
    return new FakeChannel(this, component);
  }
  // Runs when the last reference to a component is dropped, so the count shows deletions and not
  // calls to DestroyChannel.
  void DestroyTransportChannel(TransportChannelImpl* channel) override {
    ++destroyed;
    delete channel;
  }
};

class Events : public sigslot::has_slots<> {
 public:
  void Watch(Transport* t) {
    t->SignalCandidatesReady.connect(this, &Events::OnCandidates);
    t->SignalCandidatesAllocationDone.connect(this, &Events::OnDone);
    t->SignalWritableState.connect(this, &Events::OnWritable);
    t->SignalConnecting.connect(this, &Events::OnConnecting);
  }
  // Keeps the size of each batch, which is enough to tell one batch of two from two batches of
  // one.
  void OnCandidates(Transport*, const std::vector<Candidate>& c) { batches.push_back(c.size()); }
  void OnDone(Transport*) { ++done; }
  void OnWritable(Transport*) { ++writable; }
  void OnConnecting(Transport*) { ++connecting; }
  std::vector<size_t> batches;
  int done = 0, writable = 0, connecting = 0;
};

class TransportTest : public ::testing::Test {
 protected:
  drell_base::AutoThread thread_;
  // Declared after thread_ because it takes its address; it is also destroyed first, while the
  // thread still exists.
  rellix::test::ScopedCurrentThread current_{&thread_};
};

// The fixed credentials are 16 and 24 characters long, the same lengths the first test expects of
// generated ones.
TransportDescription Desc(const std::string& type, const std::vector<std::string>& options = {}) {
  return TransportDescription(type, options, "ufragufragufrag1", "passwordpasswordpassword", ICEMODE_FULL, nullptr,
                              Candidates());
}

TEST_F(TransportTest, ChannelsAreCountedPerComponentAndConnectedOnRequest) {
  FakeTransport t(&thread_);
  Events events;
  events.Watch(&t);
  // Connecting without channels does nothing.
  t.ConnectChannels();
  EXPECT_FALSE(t.connect_requested());
  FakeChannel* c = static_cast<FakeChannel*>(t.CreateChannel(1));
  // The second create returns the same object and leaves created at 1, but it takes a second
  // reference to component 1. That is why the end of the test needs two destroys.
  EXPECT_EQ(c, t.CreateChannel(1));
  EXPECT_EQ(1, t.created);
  t.ConnectChannels();
  EXPECT_TRUE(t.connect_requested());
  EXPECT_EQ(1, c->connects);
  // A local description was made: legacy type, fresh 16/24 credentials.
  ASSERT_TRUE(t.local_description());
  EXPECT_EQ(NS_PARLUX_P2P, t.local_description()->transport_type);
  EXPECT_EQ(16u, c->ufrag.size());
  EXPECT_EQ(24u, c->pwd.size());
  // A candidate gathered is sent in a batch after the posted message.
  c->Gather(Candidate());
  c->Gather(Candidate());
  // Both candidates were gathered before the thread ran, so the posted delivery finds two of them
  // and batches is {2}, not {1, 1}.
  thread_.ProcessMessages(10);
  EXPECT_EQ((std::vector<size_t>{2}), events.batches);
  EXPECT_GE(events.connecting, 1);
  // The allocation-done round: once for all channels.
  FakeChannel* rtcp = static_cast<FakeChannel*>(t.CreateChannel(2));
  // Connecting was requested before this channel existed; it is connected as it is created,
  // without another ConnectChannels call.
  EXPECT_EQ(1, rtcp->connects);
  c->Done();
  thread_.ProcessMessages(10);
  // Component 1 has finished but component 2 has not, so the signal is held back until the last
  // channel reports.
  EXPECT_EQ(0, events.done);
  rtcp->Done();
  thread_.ProcessMessages(10);
  EXPECT_EQ(1, events.done);
  // Writable: some, then all.
  c->MakeWritable();
  thread_.ProcessMessages(10);
  EXPECT_EQ(TRANSPORT_STATE_SOME, t.writable());
  rtcp->MakeWritable();
  thread_.ProcessMessages(10);
  EXPECT_EQ(TRANSPORT_STATE_ALL, t.writable());
  // Two creates need two destroys.
  t.DestroyChannel(1);
  // The count of component 1 went from 2 to 1, so the channel has to stay.
  EXPECT_EQ(0, t.destroyed);
  t.DestroyChannel(1);
  EXPECT_EQ(1, t.destroyed);
  EXPECT_EQ(nullptr, t.GetChannel(1));
}

// Each case sets the offer locally and the answer remotely, then reads the dialect the channel was
// left with. ICEPROTO_PARLUX results from the legacy type on both sides, or from the ICE type with
// the option on both sides. An option in the offer alone falls back to RFC 5245, while an option
// in the answer alone was never offered and is refused, as is an answer of the other type.
TEST_F(TransportTest, DialectsNegotiate) {
  struct Case {
    TransportDescription offer;
    TransportDescription answer;
    bool ok;
    IceProtocolType dialect;
  } cases[] = {
      {Desc(NS_PARLUX_P2P), Desc(NS_PARLUX_P2P), true, ICEPROTO_PARLUX},
      {Desc(NS_JINGLE_ICE_UDP), Desc(NS_JINGLE_ICE_UDP), true, ICEPROTO_RFC5245},
      {Desc(NS_JINGLE_ICE_UDP, {ICE_OPTION_KAVORA}), Desc(NS_JINGLE_ICE_UDP, {ICE_OPTION_KAVORA}), true,
       ICEPROTO_PARLUX},
      {Desc(NS_JINGLE_ICE_UDP, {ICE_OPTION_KAVORA}), Desc(NS_JINGLE_ICE_UDP), true, ICEPROTO_RFC5245},
      {Desc(NS_JINGLE_ICE_UDP), Desc(NS_JINGLE_ICE_UDP, {ICE_OPTION_KAVORA}), false, ICEPROTO_HYBRID},
      {Desc(NS_PARLUX_P2P), Desc(NS_JINGLE_ICE_UDP), false, ICEPROTO_HYBRID},
  };
  for (const Case& c : cases) {
    // A new transport for each case keeps one negotiation from affecting the next.
    FakeTransport t(&thread_);
    // The channel must exist before the check, because the result is read from it. Its dialect
    // starts as ICEPROTO_HYBRID, the value the refused cases expect.
    FakeChannel* ch = static_cast<FakeChannel*>(t.CreateChannel(1));
    EXPECT_TRUE(t.SetLocalTransportDescription(c.offer, CA_OFFER));
    EXPECT_EQ(c.ok, t.SetRemoteTransportDescription(c.answer, CA_ANSWER));
    EXPECT_EQ(c.dialect, ch->dialect);
  }
}

TEST_F(TransportTest, CandidateAddressesArePolicedWithTheirReasons) {
  FakeTransport t(&thread_);
  struct Case {
    const char* ip;
    int port;
    const char* error;
  } cases[] = {
      {"0.0.0.0", 5000, "candidate has address of zero"},
      {"10.0.0.1", 1023, "candidate has port below 1024, but not 80 or 443"},
      {"10.0.0.1", 0, "candidate has port below 1024, but not 80 or 443"},
      {"10.0.0.1", 443, "candidate has port of 80 or 443 with private IP address"},
      {"8.8.8.8", 443, ""},
      {"10.0.0.1", 1024, ""},
  };
  for (const Case& c : cases) {
    Candidate cand;
    cand.set_address(drell_base::SocketAddress(c.ip, c.port));
    std::string error;
    // An empty expected error doubles as expected success, and the next check then wants the error
    // string still empty.
    EXPECT_EQ(std::string(c.error).empty(), t.VerifyCandidate(cand, &error)) << c.ip << ":" << c.port;
    EXPECT_EQ(c.error, error);
  }
}

TEST_F(TransportTest, ProxyQueuesOptionsAndCiphersAndUpdatesStateAfterAttaching) {
  FakeTransport t(&thread_);
  FakeChannel* impl = static_cast<FakeChannel*>(t.CreateChannel(1));
  // The channel becomes writable before the proxy knows it, so the proxy cannot learn this from a
  // signal and has to take over the state when it is attached.
  impl->MakeWritable();
  auto proxy = std::make_unique<TransportChannelProxy>("audio", "rtp", 1);
  // Without an implementation a send fails with -1 and the role is unknown, whereas options and
  // ciphers are accepted and kept for later.
  EXPECT_EQ(-1, proxy->SendPacket("x", 1, 0));
  EXPECT_EQ(ICEROLE_UNKNOWN, proxy->GetIceRole());
  proxy->SetOption(drell_base::Socket::OPT_RCVBUF, 1);
  proxy->SetOption(drell_base::Socket::OPT_SNDBUF, 2);
  EXPECT_TRUE(proxy->SetSrtpCiphers({"AES_CM_128_HMAC_SHA1_80"}));
  struct Sink : sigslot::has_slots<> {
    int writable = 0;
    void On(TransportChannel*) { ++writable; }
  } sink;
  proxy->SignalWritableState.connect(&sink, &Sink::On);
  // Attaching replays the queued options in the order they were set, OPT_RCVBUF before OPT_SNDBUF.
  // The reference taken by CreateChannel(1) passes to the proxy here: the test does not destroy
  // the channel itself, yet it is gone once the proxy is.
  proxy->SetImplementation(impl);
  ASSERT_EQ(2u, impl->options.size());
  EXPECT_EQ(drell_base::Socket::OPT_RCVBUF, impl->options[0].first);
  EXPECT_EQ(drell_base::Socket::OPT_SNDBUF, impl->options[1].first);
  EXPECT_EQ((std::vector<std::string>{"AES_CM_128_HMAC_SHA1_80"}), impl->ciphers);
  // The state arrives after the call returned, once.
  EXPECT_EQ(0, sink.writable);
  thread_.ProcessMessages(10);
  EXPECT_EQ(1, sink.writable);
  EXPECT_TRUE(proxy->writable());
  // With a channel attached the option goes straight through: the count rises from 2 to 3 without
  // any message being processed.
  proxy->SetOption(drell_base::Socket::OPT_NODELAY, 3);
  EXPECT_EQ(3u, impl->options.size());
  EXPECT_EQ(1, proxy->SendPacket("x", 1, 0));
  // Deleting the proxy releases its hold on the transport's channel.
  proxy.reset();
  EXPECT_EQ(1, t.destroyed);
}

// The three stages are kept apart here. The channel proxy exists from CreateChannel, the
// transport's own channel from ConnectChannels, and the two are joined by negotiation, which the
// first check of remote candidates sets off.
TEST_F(TransportTest, TransportProxyAttachesOnNegotiationAndChecksCandidates) {
  // The proxy below takes over the initial reference. The raw pointer t stays usable after the
  // proxy's scope only through the extra reference added at its end, which the final Release gives
  // back.
  auto* shared = new SharedTransport(new FakeTransport(&thread_));
  auto* t = static_cast<FakeTransport*>(shared->get());
  {
    TransportProxy proxy("sid", "audio", shared);
    TransportChannelProxy* rtp = static_cast<TransportChannelProxy*>(proxy.CreateChannel("rtp", 1));
    EXPECT_EQ(nullptr, rtp->impl());
    EXPECT_EQ(0, t->created);
    proxy.ConnectChannels();
    EXPECT_EQ(1, t->created);
    EXPECT_EQ(nullptr, rtp->impl());
    EXPECT_EQ("sid", t->GetChannel(1)->SessionId());
    std::string name;
    EXPECT_TRUE(proxy.GetChannelNameFromComponent(1, &name));
    EXPECT_EQ("rtp", name);
    int component = 0;
    EXPECT_FALSE(proxy.GetComponentFromChannelName("rtcp", &component));

    Candidate good;
    good.set_component(1);
    good.set_address(drell_base::SocketAddress("10.0.0.1", 5000));
    Candidate other = good;
    other.set_component(2);
    std::string error;
    // One bad candidate fails the whole list: component 1 has a channel, component 2 has none.
    EXPECT_FALSE(proxy.OnRemoteCandidates({good, other}, &error));
    // The text between these two pieces describes the candidate itself, so the message is matched
    // at its start and by its ending phrase, not as a whole.
    EXPECT_EQ(0u, error.find("Candidate has unknown component: Cand["));
    EXPECT_NE(std::string::npos, error.find(" for content: audio"));
    // Checking negotiated the channels.
    EXPECT_TRUE(proxy.negotiated());
    EXPECT_EQ(t->GetChannel(1), rtp->impl());
    Candidate zero = good;
    zero.set_address(drell_base::SocketAddress("0.0.0.0", 5000));
    EXPECT_FALSE(proxy.OnRemoteCandidates({zero}, &error));
    EXPECT_EQ("candidate has address of zero", error);
    EXPECT_TRUE(proxy.OnRemoteCandidates({good}, &error));
    shared->AddRef();  // keep the transport to look at it afterwards
  }
  // The proxy gave its one count back: the channel is gone.
  EXPECT_EQ(1, t->destroyed);
  shared->Release();
}

// Both proxies start on a transport of their own, and SetupMux moves the second onto the first's.
// Component 1 of the first transport is then held twice, so destroyed stays 0 when one proxy goes
// and reaches 1 with the other.
TEST_F(TransportTest, GroupedProxiesShareAChannelUntilTheLastLetsGo) {
  auto* first = new SharedTransport(new FakeTransport(&thread_));
  auto* second = new SharedTransport(new FakeTransport(&thread_));
  auto* t = static_cast<FakeTransport*>(first->get());
  auto a = std::make_unique<TransportProxy>("sid", "audio", first);
  auto b = std::make_unique<TransportProxy>("sid", "video", second);
  a->CreateChannel("rtp", 1);
  auto* video = static_cast<TransportChannelProxy*>(b->CreateChannel("video_rtp", 1));
  a->CompleteNegotiation();
  b->CompleteNegotiation();
  // Both proxies are gone before the last check reads t, so the test needs a reference of its own
  // until then.
  first->AddRef();
  ASSERT_TRUE(b->SetupMux(a.get()));
  EXPECT_EQ(a->impl(), b->impl());
  // The channel proxy handed out before the mux stays valid; what changes is the implementation
  // behind it.
  EXPECT_EQ(t->GetChannel(1), video->impl());
  // The first proxy going leaves the shared channel to the second.
  a.reset();
  EXPECT_EQ(0, t->destroyed);
  ASSERT_TRUE(t->GetChannel(1));
  // A returned length of 3 instead of -1 shows that the remaining proxy still reaches a live
  // channel.
  EXPECT_EQ(3, video->SendPacket("abc", 3, 0));
  b.reset();
  EXPECT_EQ(1, t->destroyed);
  first->Release();
}

}  // namespace
}  // namespace corvid
