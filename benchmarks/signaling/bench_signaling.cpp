// The signaling thread (KRCAsyncQueues::dispatchOnSignalingThread: a message
// posted to a base-library thread that waits in its poll() socket server)
// against the plain alternative, a std::thread that takes closures from a
// deque under a mutex and condition variable. Post-to-run latency of one
// closure onto an idle thread, and throughput of a stream of small closures.
// Both run in the same process; the ratios (signaling / plain) come last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/PostMeasures.h"

namespace {

using bench::measureLatency;
using bench::measureThroughput;
using bench::PlainWorker;

void BM_SignalingThreadLatency(benchmark::State& state) {
  auto queues = KRCSharedAsyncQueues();
  measureLatency(state, [&](std::function<void()> f) { queues->dispatchOnSignalingThread(std::move(f)); });
}

void BM_PlainThreadLatency(benchmark::State& state) {
  PlainWorker worker;
  measureLatency(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

void BM_SignalingThreadThroughput(benchmark::State& state) {
  auto queues = KRCSharedAsyncQueues();
  measureThroughput(state, [&](std::function<void()> f) { queues->dispatchOnSignalingThread(std::move(f)); });
}

void BM_PlainThreadThroughput(benchmark::State& state) {
  PlainWorker worker;
  measureThroughput(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

BENCHMARK(BM_SignalingThreadLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_PlainThreadLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_SignalingThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  auto print = [&](const char* what, const char* signaling, const char* plain) {
    std::printf("%-36s signaling thread / plain thread = %s (medians %.4g vs %.4g)\n", what,
                bench::FormatRatio(reporter.timeRatioRange(signaling, plain)).c_str(), reporter.time(signaling), reporter.time(plain));
  };
  print("post-to-run latency (us)", "BM_SignalingThreadLatency", "BM_PlainThreadLatency");
  print("throughput (ms per 10000 closures)", "BM_SignalingThreadThroughput", "BM_PlainThreadThroughput");
  benchmark::Shutdown();
  return 0;
}
