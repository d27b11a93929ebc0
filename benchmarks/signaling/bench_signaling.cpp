// The signaling thread (KRCAsyncQueues::dispatchOnSignalingThread: a message
// posted to a base-library thread that waits in its poll() socket server)
// against the plain alternative, a std::thread that takes closures from a
// deque under a mutex and condition variable. Post-to-run latency of one
// closure onto an idle thread, and throughput of a stream of small closures.
// Both run in the same process; the ratios (signaling / plain) come last,
// the held burst's also split into its phases (the worker waking for the
// holding closure, posting the burst, running it) and set beside the plain
// thread queueing closures padded to 48, 64 and 88 bytes.
// The signaling thread is handed each closure as its callers hand it over (a
// lambda made into the dispatch layer's block), the plain thread as a
// std::function, its natural form; the held burst is measured once more with
// the signaling thread handed the same std::function (32 bytes more to carry).
// `bench_signaling --profile=signaling|signaling-function|plain [--count=N]`
// posts N held bursts (each posted whole while the worker waits, then run) to
// one side outside the benchmark loop, for callgrind: a run of 2N less one of
// N, over N x 10,000, is the instructions of one closure, posting and running.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "Common/Source/KRCAsyncQueues.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/PostMeasures.h"

namespace {

using bench::measureHeldBurst;
using bench::measureLatency;
using bench::measureThroughput;
using bench::PlainWorker;

// Posts to the signaling thread as its callers do: the closure goes into the
// block as it is, with nothing wrapped around it.
auto signalingPoster(const std::shared_ptr<KRCAsyncQueues>& queues) {
  return [queues](auto&& f) { queues->dispatchOnSignalingThread(std::forward<decltype(f)>(f)); };
}

void BM_SignalingThreadLatency(benchmark::State& state) {
  measureLatency(state, signalingPoster(KRCSharedAsyncQueues()));
}

void BM_PlainThreadLatency(benchmark::State& state) {
  PlainWorker worker;
  measureLatency(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

void BM_SignalingThreadThroughput(benchmark::State& state) {
  measureThroughput(state, signalingPoster(KRCSharedAsyncQueues()));
}

void BM_PlainThreadThroughput(benchmark::State& state) {
  PlainWorker worker;
  measureThroughput(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

void BM_SignalingThreadHeldBurst(benchmark::State& state) {
  measureHeldBurst(state, signalingPoster(KRCSharedAsyncQueues()));
}

// The same burst with each closure first wrapped in a std::function, as the
// plain thread holds it.
void BM_SignalingThreadHeldBurstFunction(benchmark::State& state) {
  auto queues = KRCSharedAsyncQueues();
  measureHeldBurst(state, [&](std::function<void()> f) { queues->dispatchOnSignalingThread(std::move(f)); });
}

void BM_PlainThreadHeldBurst(benchmark::State& state) {
  PlainWorker worker;
  measureHeldBurst(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

// The plain thread with each queued closure padded to `ItemBytes`: how the
// held burst grows with the bytes a closure moves from the posting core to
// the running one, everything else the same. Our closure is one 64-byte
// message holding its 48-byte block inline, so the 64-byte row is its floor.
template <size_t ItemBytes>
class PaddedWorker {
 public:
  PaddedWorker() : thread_([this] { run(); }) {}
  ~PaddedWorker() {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(Item{std::move(f), {}});
    }
    cv_.notify_one();
  }

 private:
  struct Item {
    std::function<void()> f;
    char padding[ItemBytes - sizeof(std::function<void()>)];
  };
  static_assert(sizeof(Item) == ItemBytes);
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !items_.empty(); });
        f = std::move(items_.front().f);
        items_.pop_front();
      }
      if (!f) return;
      f();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  std::thread thread_;
};

template <size_t ItemBytes>
void BM_PaddedPlainThreadHeldBurst(benchmark::State& state) {
  PaddedWorker<ItemBytes> worker;
  measureHeldBurst(state, [&](std::function<void()> f) { worker.post(std::move(f)); });
}

int Profile(const std::string& side, int count) {
  if ((side != "signaling" && side != "signaling-function" && side != "plain") || count <= 0) {
    std::fprintf(stderr, "usage: bench_signaling --profile=signaling|signaling-function|plain [--count=N]\n");
    return 2;
  }
  int64_t counter = 0;
  if (side == "signaling") {
    auto post = signalingPoster(KRCSharedAsyncQueues());
    for (int i = 0; i < count; ++i) bench::runHeldBurst(post, counter);
  } else if (side == "signaling-function") {
    auto queues = KRCSharedAsyncQueues();
    auto post = [&](std::function<void()> f) { queues->dispatchOnSignalingThread(std::move(f)); };
    for (int i = 0; i < count; ++i) bench::runHeldBurst(post, counter);
  } else {
    PlainWorker worker;
    auto post = [&](std::function<void()> f) { worker.post(std::move(f)); };
    for (int i = 0; i < count; ++i) bench::runHeldBurst(post, counter);
  }
  std::printf("%s: %d bursts of %d closures, %lld run\n", side.c_str(), count, bench::kClosuresPerIteration,
              static_cast<long long>(counter));
  return 0;
}

BENCHMARK(BM_SignalingThreadLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_PlainThreadLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_SignalingThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignalingThreadHeldBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainThreadHeldBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignalingThreadHeldBurstFunction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PaddedPlainThreadHeldBurst, 48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PaddedPlainThreadHeldBurst, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PaddedPlainThreadHeldBurst, 88)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string profile;
  int count = 10;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--profile=", 0) == 0) profile = a.substr(10);
    if (a.rfind("--count=", 0) == 0) count = std::atoi(a.c_str() + 8);
  }
  if (!profile.empty()) return Profile(profile, count);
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
  // Both sides handed the same std::function: this row is the held burst's
  // verdict. The one above it hands each side its own form of closure (a
  // 16-byte lambda against a 32-byte std::function), which callers of the
  // signaling thread get but the comparison does not match.
  print("held burst (ms per 10000 closures)", "BM_SignalingThreadHeldBurst", "BM_PlainThreadHeldBurst");
  print("held burst, same closure (verdict)", "BM_SignalingThreadHeldBurstFunction", "BM_PlainThreadHeldBurst");
  for (const char* bytes : {"48", "64", "88"}) {
    const std::string padded = std::string("BM_PaddedPlainThreadHeldBurst<") + bytes + ">";
    std::printf("  held burst, plain thread with %s-byte closures / plain thread = %s (medians %.4g vs %.4g)\n", bytes,
                bench::FormatRatio(reporter.timeRatioRange(padded, "BM_PlainThreadHeldBurst")).c_str(),
                reporter.time(padded), reporter.time("BM_PlainThreadHeldBurst"));
  }
  // The held burst's phases, each paired run by run.
  for (const char* phase : {"wake_us", "post_us", "run_us"}) {
    std::printf("  held burst, %-7s                   signaling thread / plain thread = %s (medians %.4g vs %.4g)\n", phase,
                bench::FormatRatio(
                    reporter.counterRatioRange("BM_SignalingThreadHeldBurst", "BM_PlainThreadHeldBurst", phase))
                    .c_str(),
                reporter.counter("BM_SignalingThreadHeldBurst", phase), reporter.counter("BM_PlainThreadHeldBurst", phase));
  }
  benchmark::Shutdown();
  return 0;
}
