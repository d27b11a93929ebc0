// How evenly the sound devices call back in real time: the deviation of each
// capture callback's interval from the 10 ms period (median, p99, largest)
// and the under-runs (a period later than the buffer's spare 30 ms) per
// hour, for the synthetic device and for ALSA's null PCM on our own pacing
// clock. Each runs idle and with a load beside it like a parallel build:
// one compile-like worker per core (allocating, sorting and hashing) at
// ordinary priority. Goal: p99 at most 1 ms and no under-runs.
//
// RELLIX_AUDIO_BENCH_SECONDS sets the length of each run (default 20 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Audio/AlsaAudioDevice.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "Platform/Clock/Clock.h"

namespace {

int runSeconds() {
  const char* s = std::getenv("RELLIX_AUDIO_BENCH_SECONDS");
  int v = s ? std::atoi(s) : 0;
  return v > 0 ? v : 20;
}

// A compiler's way with memory: many small allocations, sorting, hashing.
class BuildLikeLoad {
 public:
  explicit BuildLikeLoad(int threads) {
    for (int i = 0; i < threads; ++i)
      workers_.emplace_back([this, i] {
        std::mt19937 random(static_cast<uint32_t>(i));
        while (!stop_.load(std::memory_order_relaxed)) {
          std::vector<std::string> words(4000);
          for (auto& w : words) w = std::to_string(random());
          std::sort(words.begin(), words.end());
          std::unordered_map<std::string, int> table;
          for (auto& w : words) ++table[w];
          benchmark::DoNotOptimize(table.size());
        }
      });
  }
  ~BuildLikeLoad() {
    stop_ = true;
    for (auto& t : workers_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

struct Intervals {
  std::mutex mutex;
  std::vector<int64_t> stamps;
  void note() {
    std::lock_guard<std::mutex> lock(mutex);
    stamps.push_back(plat::Clock::monotonicNanos());
  }
};

void report(benchmark::State& state, Intervals& intervals, uint64_t underruns, double seconds, int64_t periodNanos) {
  std::vector<double> deviationMs;
  for (size_t i = 1; i < intervals.stamps.size(); ++i)
    deviationMs.push_back(std::abs(static_cast<double>(intervals.stamps[i] - intervals.stamps[i - 1] - periodNanos)) / 1e6);
  if (deviationMs.empty()) {
    state.SkipWithError("no callbacks");
    return;
  }
  std::sort(deviationMs.begin(), deviationMs.end());
  auto at = [&](double q) { return deviationMs[std::min(deviationMs.size() - 1, static_cast<size_t>(q * deviationMs.size()))]; };
  state.counters["callbacks"] = static_cast<double>(intervals.stamps.size());
  state.counters["dev_p50_ms"] = at(0.50);
  state.counters["dev_p99_ms"] = at(0.99);
  state.counters["dev_max_ms"] = deviationMs.back();
  state.counters["underruns_per_hour"] = static_cast<double>(underruns) * 3600.0 / seconds;
}

void runDevice(benchmark::State& state, const std::function<std::unique_ptr<plat::AudioDevice>()>& make) {
  const int loadThreads = static_cast<int>(state.range(0)) ? static_cast<int>(std::thread::hardware_concurrency()) : 0;
  const int seconds = runSeconds();
  for (auto _ : state) {
    BuildLikeLoad load(loadThreads);
    auto device = make();
    Intervals intervals;
    intervals.stamps.reserve(static_cast<size_t>(seconds) * 110);
    if (device->startCapture([&](const int16_t*, int) { intervals.note(); }) != 0 ||
        device->startPlayback([](int16_t*, int) {}) != 0) {
      state.SkipWithError("the device did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    device->stopCapture();
    device->stopPlayback();
    report(state, intervals, device->underruns() + device->overruns(), seconds, device->format().periodNanos());
  }
}

void BM_SyntheticDevice(benchmark::State& state) {
  runDevice(state, [] { return std::make_unique<plat::SyntheticAudioDevice>(plat::SyntheticAudioDevice::Options{}); });
}

void BM_AlsaNullPcmOwnClock(benchmark::State& state) {
  runDevice(state, [] {
    plat::AlsaAudioDevice::Options options;
    options.captureName = "null";
    options.playbackName = "null";
    return std::make_unique<plat::AlsaAudioDevice>(options);
  });
}

}  // namespace

// Argument: 0 idle, 1 with the build-like load on every core.
BENCHMARK(BM_SyntheticDevice)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AlsaNullPcmOwnClock)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
