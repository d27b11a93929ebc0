// The two measures the queue benchmarks take of anything closures are posted
// to: post-to-run latency of one closure onto an idle worker, and throughput
// of a stream of small closures (and of a held burst, for instruction
// counts). `post` takes a std::function<void()>.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "benchmarks/support/PlainWorker.h"

namespace bench {

constexpr int kClosuresPerIteration = 10000;

// Manual time: from the post to the closure starting. The poster sleeps first
// so that the worker is asleep when the closure arrives, as with most real posts.
template <class Post>
void measureLatency(benchmark::State& state, Post post) {
  using SteadyClock = std::chrono::steady_clock;
  Signal ran;
  SteadyClock::time_point runAt;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    SteadyClock::time_point postedAt = SteadyClock::now();
    post([&] {
      runAt = SteadyClock::now();
      ran.set();
    });
    ran.waitAndReset();
    state.SetIterationTime(std::chrono::duration<double>(runAt - postedAt).count());
  }
}

// Real time for kClosuresPerIteration closures, the last of which signals.
template <class Post>
void measureThroughput(benchmark::State& state, Post post) {
  Signal done;
  int64_t counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < kClosuresPerIteration - 1; ++i) post([&counter] { ++counter; });
    post([&] {
      ++counter;
      done.set();
    });
    done.waitAndReset();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kClosuresPerIteration);
}

// One burst of kClosuresPerIteration closures posted while the worker is held
// in a closure of its own, then run: posting and running never overlap, so
// an instruction count of it does not move with how the two threads happen
// to interleave. Returns once the last closure has run.
template <class Post>
void runHeldBurst(Post post, int64_t& counter) {
  Signal release;
  Signal done;
  post([&release] { release.waitAndReset(); });
  for (int i = 0; i < kClosuresPerIteration - 1; ++i) post([&counter] { ++counter; });
  post([&] {
    ++counter;
    done.set();
  });
  release.set();
  done.waitAndReset();
}

// Real time for a held burst of kClosuresPerIteration closures.
template <class Post>
void measureHeldBurst(benchmark::State& state, Post post) {
  int64_t counter = 0;
  for (auto _ : state) runHeldBurst(post, counter);
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kClosuresPerIteration);
}

}  // namespace bench
