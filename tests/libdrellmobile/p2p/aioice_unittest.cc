// Our ICE channel against aioice, a standard ICE agent no one here wrote:
// candidates traded through the test, our side controlling, until our pair
// is writable and aioice has nominated one; then a datagram each way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/p2p/p2ptransportchannel.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/libdrellmobile/p2p/aioicepeer.h"
#include "tests/libdrellmobile/p2p/lossyudprelay.h"

namespace corvid {
namespace {

class WithAioice : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    // The peer is a Python module, not a program: checked by importing it.
    if (system("/usr/bin/python3 -c 'import aioice' 2>/dev/null") != 0) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "python3-aioice is not installed";
      GTEST_SKIP() << "python3-aioice is not installed (apt-get install python3-aioice)";
    }
  }

  // With a `relay`, every datagram between the two goes through it and
  // each side is told the other's candidate at the relay's address.
  void RunAgainstAioice(const std::vector<std::string>& prefix, testing_relay::LossyUdpRelay* relay = nullptr);

  // Runs our thread in real time until `done` or `max_ms`; lines from the
  // peer go to `lines`.
  bool Pump(const std::function<bool()>& done, int max_ms) {
    uint32_t end = drell_base::Time() + max_ms;
    while (!done() && drell_base::TimeDiff(end, drell_base::Time()) > 0) {
      thread_.ProcessMessages(5);
      std::string line;
      while (peer_.ReadLine(&line)) lines_.push_back(nlohmann::json::parse(line));
    }
    return done();
  }

 public:
  void OnRequestSignaling(Transport* t) { t->OnSignalingReady(); }
  void OnCandidatesReady(Transport*, const std::vector<Candidate>& c) {
    for (const Candidate& x : c) ours_.push_back(x);
  }
  void OnAllocationDone(Transport*) { gathered_ = true; }

 protected:

  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  rellix::test::FakeNetworkManager networks_;
  testing_aioice::AioicePeer peer_;
  std::vector<nlohmann::json> lines_;
  std::vector<Candidate> ours_;
  bool gathered_ = false;
};

// Our controlling side on the fixture's network against aioice started
// with `prefix`.
void WithAioice::RunAgainstAioice(const std::vector<std::string>& prefix, testing_relay::LossyUdpRelay* relay) {
  // The datagram exchange at the end is left out on a lossy path: aioice
  // echoes once, and that one reply may be dropped.
  std::vector<std::string> mode = {"controlled"};
  if (!relay) mode.push_back("echo");
  ASSERT_TRUE(peer_.Start(AIOICE_PEER_SCRIPT, mode, prefix));
  ASSERT_TRUE(Pump([&] { return !lines_.empty(); }, 10000)) << "aioice gave no candidates";
  nlohmann::json theirs = lines_[0];

  BasicPortAllocator allocator(&networks_, drell_base::SocketAddress(), drell_base::SocketAddress(),
                               drell_base::SocketAddress(), drell_base::SocketAddress());
  // One fragment and password for every port, as standard ICE has them.
  allocator.set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY |
                      PORTALLOCATOR_ENABLE_SHARED_UFRAG);
  P2PTransport transport(&thread_, &thread_, "audio", &allocator);
  transport.SignalRequestSignaling.connect(static_cast<WithAioice*>(this), &WithAioice::OnRequestSignaling);
  transport.SignalCandidatesReady.connect(static_cast<WithAioice*>(this), &WithAioice::OnCandidatesReady);
  transport.SignalCandidatesAllocationDone.connect(static_cast<WithAioice*>(this), &WithAioice::OnAllocationDone);
  transport.SetIceRole(ICEROLE_CONTROLLING);
  transport.SetIceTiebreaker(0x1234567890ull);
  P2PTransportChannel* channel = static_cast<P2PTransportChannel*>(transport.CreateChannel(1));
  std::vector<std::string> received;
  struct Sink : sigslot::has_slots<> {
    std::vector<std::string>* out;
    void On(TransportChannel*, const char* d, size_t n, int) { out->emplace_back(d, n); }
  } sink;
  sink.out = &received;
  channel->SignalReadPacket.connect(&sink, &Sink::On);

  TransportDescription local(NS_JINGLE_ICE_UDP, {}, "OURSufragOURSufr", "ourpasswordourpasswordou", ICEMODE_FULL,
                             nullptr, Candidates());
  TransportDescription remote(NS_JINGLE_ICE_UDP, {}, theirs["ufrag"], theirs["pwd"], ICEMODE_FULL, nullptr,
                              Candidates());
  ASSERT_TRUE(transport.SetLocalTransportDescription(local, CA_OFFER));
  ASSERT_TRUE(transport.SetRemoteTransportDescription(remote, CA_ANSWER));
  EXPECT_EQ(ICEPROTO_RFC5245, channel->protocol_type());
  transport.ConnectChannels();
  ASSERT_TRUE(Pump([&] { return !ours_.empty(); }, 5000));
  ASSERT_FALSE(ours_.empty());

  nlohmann::json mine;
  mine["ufrag"] = local.ice_ufrag;
  mine["pwd"] = local.ice_pwd;
  mine["candidates"] = nlohmann::json::array();
  std::vector<Candidate> remotes;
  for (const auto& sdp : theirs["candidates"]) {
    Candidate c;
    ASSERT_TRUE(testing_aioice::FromSdp(sdp.get<std::string>(), &c)) << sdp;
    remotes.push_back(c);
  }
  if (relay) {
    // One candidate a side, so each rewrite has one meaning.
    ASSERT_EQ(1u, ours_.size());
    ASSERT_EQ(1u, remotes.size());
    relay->SetPeers({ours_[0].address().ipaddr().ToString(), ours_[0].address().port()},
                    {remotes[0].address().ipaddr().ToString(), remotes[0].address().port()});
    ours_[0].set_address(drell_base::SocketAddress(relay->face_theirs().ip, relay->face_theirs().port));
    remotes[0].set_address(drell_base::SocketAddress(relay->face_ours().ip, relay->face_ours().port));
  }
  for (const Candidate& c : ours_) mine["candidates"].push_back(testing_aioice::ToSdp(c));
  peer_.Send(mine.dump());
  for (const Candidate& c : remotes) transport.OnRemoteCandidate(c);

  auto connected = [&] {
    for (const auto& l : lines_) {
      if (l.contains("connected")) return true;
    }
    return false;
  };
  ASSERT_TRUE(Pump([&] { return channel->writable() && connected(); }, 20000))
      << "writable " << channel->writable() << ", aioice connected " << connected();
  ASSERT_TRUE(channel->best_connection());
  // aioice nominated the pair our checks carried USE-CANDIDATE on.
  std::string nominated;
  for (const auto& l : lines_) {
    if (l.contains("remote")) nominated = l["remote"];
  }
  if (relay) {
    EXPECT_EQ(drell_base::SocketAddress(relay->face_theirs().ip, relay->face_theirs().port).ToString(), nominated);
    EXPECT_EQ(drell_base::SocketAddress(relay->face_ours().ip, relay->face_ours().port),
              channel->best_connection()->remote_candidate().address());
    peer_.Stop();
    return;
  }
  EXPECT_EQ(channel->best_connection()->local_candidate().address().ToString(), nominated);

  EXPECT_EQ(5, channel->SendPacket("olleh", 5, 0));
  ASSERT_TRUE(Pump([&] { return !received.empty(); }, 5000));
  EXPECT_EQ("hello", received[0]);
  peer_.Stop();
}

TEST_F(WithAioice, ReachesAWritableNominatedPair) {
  networks_.AddInterface("lo", "127.0.0.1");
  RunAgainstAioice({});
}

// True when `path` is a mount point of this process's mount namespace.
bool IsMountPoint(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == path) return true;
  }
  return false;
}

// Two network namespaces joined by a veth pair, ours in one (this thread
// enters it) and aioice in the other. Needs root and iproute2. The first
// "ip netns add" of a machine mounts /run/netns over itself; a pair that
// caused that mount takes it down again when it goes, so that nothing stays
// mounted (in a chroot, a mount left behind keeps the root from being removed).
class NamespacePair {
 public:
  bool Make() {
    netnsWasMounted_ = IsMountPoint(kNetnsFolder);
    std::string id = std::to_string(getpid());
    a_ = "rlxa" + id;
    b_ = "rlxb" + id;
    std::string cmds[] = {
        "ip netns add " + a_,
        "ip netns add " + b_,
        "ip link add " + a_ + " type veth peer name " + b_,
        "ip link set " + a_ + " netns " + a_,
        "ip link set " + b_ + " netns " + b_,
        "ip -n " + a_ + " addr add 10.77.0.1/24 dev " + a_,
        "ip -n " + b_ + " addr add 10.77.0.2/24 dev " + b_,
        "ip -n " + a_ + " link set " + a_ + " up",
        "ip -n " + b_ + " link set " + b_ + " up",
        // A relay inside b reaches aioice over b's own loopback.
        "ip -n " + b_ + " link set lo up",
    };
    made_ = true;
    for (const std::string& c : cmds) {
      if (system((c + " 2>/dev/null").c_str()) != 0) return false;
    }
    return true;
  }
  ~NamespacePair() {
    if (entered_ >= 0) {
      setns(entered_, CLONE_NEWNET);
      close(entered_);
    }
    if (made_) {
      int rc = system(("ip netns del " + a_ + " 2>/dev/null; ip netns del " + b_ + " 2>/dev/null").c_str());
      (void)rc;
      // Another test's namespaces may still live there: only an empty folder goes.
      std::error_code ignored;
      if (!netnsWasMounted_ && IsMountPoint(kNetnsFolder) && std::filesystem::is_empty(kNetnsFolder, ignored)) {
        ::umount2(kNetnsFolder, MNT_DETACH);
      }
    }
  }
  // Sockets made by this thread from now on live in namespace a.
  bool EnterA() {
    entered_ = open("/proc/self/ns/net", O_RDONLY);
    int fd = open(("/var/run/netns/" + a_).c_str(), O_RDONLY);
    bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }
  const std::string& b() const { return b_; }
  std::string b_path() const { return "/var/run/netns/" + b_; }

 private:
  static constexpr const char* kNetnsFolder = "/run/netns";
  std::string a_, b_;
  bool made_ = false;
  bool netnsWasMounted_ = false;
  int entered_ = -1;
};

TEST_F(WithAioice, AcrossTwoNetworkNamespaces) {
  RELLIX_REQUIRE_PEER("ip");
  RELLIX_REQUIRE_ENVIRONMENT(geteuid() == 0, "network namespaces need root");
  NamespacePair pair;
  RELLIX_REQUIRE_ENVIRONMENT(pair.Make(), "the network namespaces could not be made (ip netns add)");
  ASSERT_TRUE(pair.EnterA());
  networks_.AddInterface("veth", "10.77.0.1");
  RunAgainstAioice({"/usr/sbin/ip", "netns", "exec", pair.b(), "/usr/bin/env", "RELLIX_AIOICE_HOST=10.77.0.2"});
}

// The same across the namespaces, with every datagram between them 60-100 ms
// late and one in ten lost on the way, by a relay inside namespace b.
TEST_F(WithAioice, AcrossTwoNetworkNamespacesWithDelayAndLoss) {
  RELLIX_REQUIRE_PEER("ip");
  RELLIX_REQUIRE_ENVIRONMENT(geteuid() == 0, "network namespaces need root");
  NamespacePair pair;
  RELLIX_REQUIRE_ENVIRONMENT(pair.Make(), "the network namespaces could not be made (ip netns add)");
  testing_relay::LossyUdpRelay relay(60, 40, 0.10, 11);
  ASSERT_TRUE(relay.Start("10.77.0.2", pair.b_path()));
  ASSERT_TRUE(pair.EnterA());
  networks_.AddInterface("veth", "10.77.0.1");
  RunAgainstAioice({"/usr/sbin/ip", "netns", "exec", pair.b(), "/usr/bin/env", "RELLIX_AIOICE_HOST=10.77.0.2"}, &relay);
  EXPECT_GT(relay.forwarded(), 0);
  EXPECT_GT(relay.dropped(), 0);
  relay.Stop();
}

}  // namespace
}  // namespace corvid
