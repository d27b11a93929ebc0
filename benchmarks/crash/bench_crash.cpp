// Time and size of a minidump of a 30-thread process (goal: at most 50 ms).
#include <atomic>
#include <benchmark/benchmark.h>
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
  for (auto _ : state) {
    char id[37] = {};
    if (!handler->writeDumpNow(id)) {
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
  stop = true;
  for (auto& t : threads) t.join();
  kavora_tarnwick::CrashHandler::uninstall(handler);
  ::rmdir(folder);
}
BENCHMARK(BM_WriteDump30Threads)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
