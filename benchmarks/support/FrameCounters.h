// What a frame benchmark reports: a run's frame times as percentiles and a
// count, with the CPU the frames took, as counters of the benchmark; and the
// line comparing that CPU with the GTK4 peer's. Main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/MedianReporter.h"

namespace bench {

// The `percent`-th percentile of `times` (0 for none).
inline double percentile(std::vector<double> times, size_t percent) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, times.size() * percent / 100)];
}

// Milliseconds from `start` to now.
inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// p50_ms, p99_ms, the count of `times` under `countName`, and the CPU's
// main_cpu_ms and process_cpu_ms.
inline void reportFrames(benchmark::State& state, const std::vector<double>& times, const FrameCpu& cpu,
                         const char* countName = "frames") {
  state.counters["p50_ms"] = percentile(times, 50);
  state.counters["p99_ms"] = percentile(times, 99);
  state.counters[countName] = static_cast<double>(times.size());
  state.counters["main_cpu_ms"] = cpu.mainThreadMs();
  state.counters["process_cpu_ms"] = cpu.processMs();
}

// "  CPU a `what`: main thread … (peer …), over the peer …; process over the
// peer …", from the medians of `ours` and `peer`.
inline void printCpuOverPeer(const MedianReporter& reporter, const std::string& ours, const std::string& peer,
                             const char* what = "frame") {
  // The peer's frame ends on its frame clock's next tick: the CPU spent says what the work cost.
  std::printf("  CPU a %s: main thread %.2f ms (peer %.2f ms), over the peer %s; process over the peer %s\n", what,
              reporter.counter(ours, "main_cpu_ms"), reporter.counter(peer, "main_cpu_ms"),
              FormatRatio(reporter.counterRatioRange(ours, peer, "main_cpu_ms")).c_str(),
              FormatRatio(reporter.counterRatioRange(ours, peer, "process_cpu_ms")).c_str());
}

}  // namespace bench
