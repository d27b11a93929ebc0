// The base library's event plumbing: how long a WakeUp from another thread
// takes to end a socket server's Wait (the signaling thread's wake-up path
// for posted work), and what emitting a signal costs per receiver.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "libdrellmobile/base/physicalsocketserver.h"
#include "libdrellmobile/base/sigslot.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

// Ping-pong between two threads, each waiting in its own server: one
// iteration is two wake-ups, the reported time is per wake-up.
void BM_SocketServerWakeUpLatency(benchmark::State& state) {
  drell_base::PhysicalSocketServer ping, pong;
  std::atomic<bool> stop{false};
  std::atomic<int> turn{0};
  std::thread other([&] {
    while (!stop.load()) {
      pong.Wait(drell_base::SocketServer::kForever, true);
      if (stop.load()) break;
      turn.store(0);
      ping.WakeUp();
    }
  });
  for (auto _ : state) {
    turn.store(1);
    pong.WakeUp();
    while (turn.load() == 1) ping.Wait(drell_base::SocketServer::kForever, true);
  }
  stop.store(true);
  pong.WakeUp();
  other.join();
  // Two wake-ups per iteration: the time per wake-up is half the reported one.
  state.counters["wakeups"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SocketServerWakeUpLatency)->UseRealTime();

// A Wait with registered idle sockets: the cost of the poll set per pass.
void BM_SocketServerIdleWaitPass(benchmark::State& state) {
  drell_base::PhysicalSocketServer ss;
  std::vector<std::unique_ptr<drell_base::AsyncSocket>> sockets;
  for (int i = 0; i < state.range(0); ++i) sockets.emplace_back(ss.CreateAsyncSocket(AF_INET, SOCK_DGRAM));
  for (auto _ : state) ss.Wait(0, true);
}
BENCHMARK(BM_SocketServerIdleWaitPass)->Arg(0)->Arg(64);

struct Receiver : sigslot::has_slots<> {
  void OnValue(int v) { sum += v; }
  int64_t sum = 0;
};

void BM_SignalEmit(benchmark::State& state) {
  sigslot::signal1<int> signal;
  std::vector<std::unique_ptr<Receiver>> receivers;
  for (int i = 0; i < state.range(0); ++i) {
    receivers.emplace_back(new Receiver);
    signal.connect(receivers.back().get(), &Receiver::OnValue);
  }
  int v = 0;
  for (auto _ : state) signal(++v);
  int64_t total = 0;
  for (auto& r : receivers) total += r->sum;
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignalEmit)->Arg(1)->Arg(10);

void BM_SignalConnectDisconnect(benchmark::State& state) {
  sigslot::signal1<int> signal;
  for (auto _ : state) {
    Receiver r;
    signal.connect(&r, &Receiver::OnValue);
  }
}
BENCHMARK(BM_SignalConnectDisconnect);

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
