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

// Where a held burst's time went: the worker starting the holding closure
// (its wake-up), posting the burst, and running it once released.
struct HeldBurstPhases {
  std::chrono::steady_clock::duration wake{};
  std::chrono::steady_clock::duration posting{};
  std::chrono::steady_clock::duration running{};
};

// One burst of kClosuresPerIteration closures posted while the worker is held
// in a closure of its own, then run: posting and running never overlap, so
// an instruction count of it does not move with how the two threads happen
// to interleave. Returns once the last closure has run; adds its phases to
// `phases` when given.
template <class Post>
void runHeldBurst(Post post, int64_t& counter, HeldBurstPhases* phases = nullptr) {
  using SteadyClock = std::chrono::steady_clock;
  Signal release;
  Signal done;
  const SteadyClock::time_point start = SteadyClock::now();
  SteadyClock::time_point held;
  SteadyClock::time_point lastRan;
  post([&release, &held] {
    held = SteadyClock::now();
    release.waitAndReset();
  });
  const SteadyClock::time_point postingFrom = SteadyClock::now();
  for (int i = 0; i < kClosuresPerIteration - 1; ++i) post([&counter] { ++counter; });
  post([&] {
    ++counter;
    lastRan = SteadyClock::now();
    done.set();
  });
  const SteadyClock::time_point posted = SteadyClock::now();
  release.set();
  done.waitAndReset();
  if (phases) {
    phases->wake += held - start;
    phases->posting += posted - postingFrom;
    phases->running += lastRan - posted;
  }
}

// Real time for a held burst of kClosuresPerIteration closures, with its
// phases as counters (microseconds a burst): "wake_us", "post_us", "run_us".
template <class Post>
void measureHeldBurst(benchmark::State& state, Post post) {
  int64_t counter = 0;
  HeldBurstPhases phases;
  for (auto _ : state) runHeldBurst(post, counter, &phases);
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kClosuresPerIteration);
  const double bursts = static_cast<double>(state.iterations());
  auto perBurst = [bursts](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / bursts;
  };
  state.counters["wake_us"] = perBurst(phases.wake);
  state.counters["post_us"] = perBurst(phases.posting);
  state.counters["run_us"] = perBurst(phases.running);
}

}  // namespace bench
