// Serial-queue dispatch against the plain alternative, a std::thread that
// takes closures from a deque under a mutex and condition variable: throughput
// of a stream of small blocks, and the latency from post to run of one block.
// Both run in the same process; the ratios (queue / thread) are printed last.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Dispatch/Queue.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/PostMeasures.h"

namespace {

using bench::measureLatency;
using bench::measureThroughput;
using bench::PlainWorker;

void BM_SerialQueueThroughput(benchmark::State& state) {
  auto queue = plat::DispatchQueue::serialQueueWithLabel("bench");
  measureThroughput(state, [&](std::function<void()> f) { queue->async(std::move(f)); });
}

void BM_PlainThreadThroughput(benchmark::State& state) {
  PlainWorker worker;
  measureThroughput(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

void BM_SerialQueueLatency(benchmark::State& state) {
  auto queue = plat::DispatchQueue::serialQueueWithLabel("bench-latency");
  measureLatency(state, [&](std::function<void()> f) { queue->async(std::move(f)); });
}

void BM_PlainThreadLatency(benchmark::State& state) {
  PlainWorker worker;
  measureLatency(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

// bench::Initialize repeats every benchmark and interleaves the repetitions,
// so both sides see the same machine load.
BENCHMARK(BM_SerialQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialQueueLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_PlainThreadLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  auto print = [&](const char* what, const char* queue, const char* plain) {
    std::printf("%-34s serial queue / plain thread = %s (medians %.4g vs %.4g)\n", what,
                bench::FormatRatio(reporter.timeRatioRange(queue, plain)).c_str(), reporter.time(queue), reporter.time(plain));
  };
  print("throughput (ms per 10000 blocks)", "BM_SerialQueueThroughput", "BM_PlainThreadThroughput");
  print("post-to-run latency (us)", "BM_SerialQueueLatency", "BM_PlainThreadLatency");
  benchmark::Shutdown();
  return 0;
}
