// ICE on loopback: time to the first writable pair for two of our channels
// and for two aioice agents (in one run, with the ratio), and the packet
// rate and CPU time of a writable channel.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/p2p/p2ptransportchannel.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/libdrellmobile/p2p/aioicepeer.h"

namespace {

using namespace corvid;

// Mean milliseconds, each stored by its FirstWritable benchmark and read by main() for the ratio
// line. Zero means that no result was stored, as when a filter leaves the benchmark out.
double g_ours_ms = 0;
double g_aioice_ms = 0;

// One end of a loopback connection, with its own network list, allocator, transport and single
// channel. Candidates go straight into the other end's transport by a direct call, so `peer` must
// be set before connecting: while it is null they are dropped.
class Side : public sigslot::has_slots<> {
 public:
  Side(drell_base::Thread* thread, IceRole role) {
    networks_.AddInterface("lo", "127.0.0.1");
    // The allocator keeps using networks_, which is declared before it and so is destroyed after
    // it. The empty addresses name no STUN or relay server.
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_, drell_base::SocketAddress(),
                                                      drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                      drell_base::SocketAddress());
    // With TCP, STUN and relay off, what remains is plain UDP on the loopback interface added
    // above.
    allocator_->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY);
    transport_ = std::make_unique<P2PTransport>(thread, thread, "audio", allocator_.get());
    transport_->SignalRequestSignaling.connect(this, &Side::OnRequestSignaling);
    transport_->SignalCandidatesReady.connect(this, &Side::OnCandidatesReady);
    transport_->SetIceRole(role);
    // ICE settles a role conflict by comparing tiebreakers, so the two ends must not share a
    // value.
    transport_->SetIceTiebreaker(role == ICEROLE_CONTROLLING ? 1 : 2);
    // A borrowed pointer into transport_, not to be used once that is reset.
    channel_ = static_cast<P2PTransportChannel*>(transport_->CreateChannel(1));
    channel_->SignalReadPacket.connect(this, &Side::OnReadPacket);
  }
  // Members are destroyed in reverse order, which would end allocator_ before transport_.
  // Resetting the transport first lets it release its ports while the allocator still exists.
  ~Side() override { transport_.reset(); }
  // No signalling channel has to be opened first, so the transport is told at once that it may
  // hand out candidates.
  void OnRequestSignaling(Transport* t) { t->OnSignalingReady(); }
  void OnCandidatesReady(Transport*, const std::vector<Candidate>& c) {
    if (peer) peer->transport_->OnRemoteCandidates(c);
  }
  void OnReadPacket(TransportChannel*, const char*, size_t, int) { ++received; }

  Side* peer = nullptr;
  size_t received = 0;
  std::unique_ptr<P2PTransport> transport_;
  P2PTransportChannel* channel_ = nullptr;

 private:
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
};

// Two ends wired to each other with offer and answer already applied, but not yet connecting. Each
// end holds the other's address, so a Pair has to stay where it was built.
struct Pair {
  explicit Pair(drell_base::Thread* thread) : a(thread, ICEROLE_CONTROLLING), b(thread, ICEROLE_CONTROLLED) {
    a.peer = &b;
    b.peer = &a;
    // Each description is set as local on one end and remote on the other, so that both check
    // connectivity with matching credentials. The candidate lists are empty because candidates
    // arrive later through OnCandidatesReady().
    TransportDescription da(NS_JINGLE_ICE_UDP, {}, "AAAAufragAAAAAAA", "apasswordapasswordapassw", ICEMODE_FULL,
                            nullptr, Candidates());
    TransportDescription db(NS_JINGLE_ICE_UDP, {}, "BBBBufragBBBBBBB", "bpasswordbpasswordbpassw", ICEMODE_FULL,
                            nullptr, Candidates());
    a.transport_->SetLocalTransportDescription(da, CA_OFFER);
    b.transport_->SetRemoteTransportDescription(da, CA_OFFER);
    b.transport_->SetLocalTransportDescription(db, CA_ANSWER);
    a.transport_->SetRemoteTransportDescription(db, CA_ANSWER);
  }
  // Separate from the constructor so that a benchmark can start its clock after the set-up.
  void Connect() {
    a.transport_->ConnectChannels();
    b.transport_->ConnectChannels();
  }
  // Both directions must work; one end can become writable before the other.
  bool Writable() { return a.channel_->writable() && b.channel_->writable(); }
  Side a;
  Side b;
};

// Runs the thread's messages in slices of about 1 ms until `done` holds or the time is up. Both
// ends live on this thread, so nothing moves unless it is pumped.
bool Pump(drell_base::Thread* thread, const std::function<bool()>& done, int max_ms) {
  // The millisecond clock is 32 bits and wraps, hence TimeDiff() rather than a plain comparison.
  // With a start at 5000 and max_ms 10000, the loop goes on at 14999 and stops at 15000.
  uint32_t end = drell_base::Time() + max_ms;
  while (!done() && drell_base::TimeDiff(end, drell_base::Time()) > 0) thread->ProcessMessages(1);
  // Asked once more, so a condition met in the last slice still counts.
  return done();
}

void BM_FirstWritable_Ours(benchmark::State& state) {
  drell_base::AutoThread thread;
  rellix::test::ScopedCurrentThread current(&thread);
  double total = 0;
  for (auto _ : state) {
    // Built before the clock starts: ports and descriptions are set up fresh each time, but only
    // connecting is measured.
    auto pair = std::make_unique<Pair>(&thread);
    auto start = std::chrono::steady_clock::now();
    pair->Connect();
    if (!Pump(&thread, [&] { return pair->Writable(); }, 10000)) {
      state.SkipWithError("no writable pair");
      break;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The library wants seconds, while `total` stays in milliseconds: 12 ms is passed as 0.012.
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    state.PauseTiming();
    pair.reset();
    // One more turn lets messages left by the destroyed pair run before the next pair is built.
    thread.ProcessMessages(1);
    state.ResumeTiming();
  }
  if (state.iterations()) g_ours_ms = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstWritable_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstWritable_AioiceAgainstAioice(benchmark::State& state) {
  // A failed import gives a non-zero status, and the benchmark is then skipped instead of failing
  // the run.
  if (system("/usr/bin/python3 -c 'import aioice' 2>/dev/null") != 0) {
    state.SkipWithError("python3-aioice is not installed");
    return;
  }
  // One process runs all pairs, so interpreter start-up is not counted.
  corvid::testing_aioice::AioicePeer peer;
  // The 20 pairs asked for here must match the reading loop's limit and the registered
  // Iterations(20).
  peer.Start(AIOICE_PEER_SCRIPT, {"pair", "20"});
  std::vector<double> times;
  // Bounds the wait if the peer stalls; too few results are then reported in the loop below.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string line;
  while (times.size() < 20 && std::chrono::steady_clock::now() < end) {
    if (peer.ReadLine(&line)) {
      times.push_back(nlohmann::json::parse(line)["ms"].get<double>());
    } else {
      usleep(1000);
    }
  }
  size_t i = 0;
  double total = 0;
  for (auto _ : state) {
    if (i >= times.size()) {
      state.SkipWithError("aioice gave too few results");
      break;
    }
    // Nothing is measured here: the loop replays the times the peer reported, one per iteration.
    state.SetIterationTime(times[i] / 1000.0);
    total += times[i++];
  }
  if (i) g_aioice_ms = total / static_cast<double>(i);
}
BENCHMARK(BM_FirstWritable_AioiceAgainstAioice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// User plus system time of the whole process, so sending and receiving ends are both included.
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_PacketsThroughWritableChannel(benchmark::State& state) {
  drell_base::AutoThread thread;
  rellix::test::ScopedCurrentThread current(&thread);
  Pair pair(&thread);
  pair.Connect();
  if (!Pump(&thread, [&] { return pair.Writable(); }, 10000)) {
    state.SkipWithError("no writable pair");
    return;
  }
  std::string packet(static_cast<size_t>(state.range(0)), 'x');
  packet[0] = static_cast<char>(0x80);
  // Counters and clocks start only once the pair is writable, which keeps connecting out of the
  // rates.
  size_t sent = 0;
  double cpu0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A burst of 32, then let the receiver drain it.
    for (int k = 0; k < 32; ++k) {
      // Only accepted sends count, so a packet the channel refuses is not taken for a lost one.
      if (pair.a.channel_->SendPacket(packet.data(), packet.size(), 0) > 0) ++sent;
    }
    // Both numbers are running totals: after the third full burst this waits for 96 packets, for
    // at most 50 ms.
    Pump(&thread, [&] { return pair.b.received >= sent; }, 50);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = CpuSeconds() - cpu0;
  state.counters["delivered_per_s"] = static_cast<double>(pair.b.received) / wall;
  state.counters["cpu_us_per_packet"] = cpu * 1e6 / static_cast<double>(pair.b.received ? pair.b.received : 1);
  // 990 received of 1000 sent gives 0.01. The fallback divisor avoids dividing by zero; with
  // nothing sent the loss reads 1.
  state.counters["loss"] = 1.0 - static_cast<double>(pair.b.received) / static_cast<double>(sent ? sent : 1);
  state.SetItemsProcessed(static_cast<int64_t>(pair.b.received));
}
// The arguments are packet sizes in bytes.
BENCHMARK(BM_PacketsThroughWritableChannel)->Arg(160)->Arg(1200)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Printed only when both means exist. 6 ms against 12 ms prints 0.500, so below 1 ours is
  // faster.
  if (g_ours_ms > 0 && g_aioice_ms > 0) {
    std::printf("first writable pair on loopback: ours %.2f ms, aioice %.2f ms, ours/aioice %.3f\n", g_ours_ms,
                g_aioice_ms, g_ours_ms / g_aioice_ms);
  }
  benchmark::Shutdown();
  return 0;
}
