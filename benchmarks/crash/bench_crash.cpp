// Time and size of a minidump of a 30-thread process (goal: at most 50 ms
// at the 95th percentile, with the machine loaded): each dump is timed on
// its own, and the median, the 95th percentile and the slowest are printed
// beside the load.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CrashReporter/CrashHandler.h"

namespace {

void BM_WriteDump30Threads(benchmark::State& state) {
  char folder[] = "/tmp/rellix-bench-crash-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  auto* handler = kavora_tarnwick::CrashHandler::install(folder, nullptr, nullptr);
  if (!handler) {
    state.SkipWithError("no handler");
    return;
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 29; ++i) {
    threads.emplace_back([&] {
      while (!stop) ::usleep(500);
    });
  }
  ::usleep(20000);
  double bytes = 0;
  std::vector<double> millis;
  for (auto _ : state) {
    char id[37] = {};
    const auto start = std::chrono::steady_clock::now();
    const bool written = handler->writeDumpNow(id);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!written) {
      state.SkipWithError("dump failed");
      break;
    }
    state.PauseTiming();
    const std::string path = std::string(folder) + "/" + id + ".dmp";
    struct stat st{};
    ::stat(path.c_str(), &st);
    bytes = static_cast<double>(st.st_size);
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  state.counters["dump_bytes"] = bytes;
  if (!millis.empty()) {
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) { return millis[std::min(millis.size() - 1, static_cast<size_t>(q * millis.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = millis.back();
  }
  double load = -1;
  if (::getloadavg(&load, 1) == 1) state.counters["load"] = load;
  stop = true;
  for (auto& t : threads) t.join();
  kavora_tarnwick::CrashHandler::uninstall(handler);
  ::rmdir(folder);
}
BENCHMARK(BM_WriteDump30Threads)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
