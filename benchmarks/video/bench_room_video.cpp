// Glass-to-glass latency and CPU per participant of a group video call
// through the room's relaying media endpoint: two rellix processes (the
// demo and Alex, each sending the synthetic camera at 480x360, ten frames a
// second, H.264 SVC over SRTP) against the stand-ins, prosody and the call
// rooms' component, once on a clean path and once with 5 % of the packets
// toward each member lost. Latency is what each side's figures file says
// of the other's pictures (capture and show on one monotonic clock); CPU is
// each process's own over ten seconds of the call. The two-engine figure it
// is held against is bench_video_engine's H.264 median (benchmarks/README.md).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
constexpr int kCallSeconds = 20;
constexpr auto kCpuWindow = std::chrono::seconds(10);
constexpr double kFramesPerSecond = 10.0;
// bench_video_engine's two H.264 engines, median glass to glass (ms), as
// benchmarks/README.md states it; the goal is at most 1.5 times that.
constexpr double kTwoEngineMedianMs = 1.9;
constexpr double kGoalRatio = 1.5;

// Seconds of CPU (user and system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  constexpr int kFieldsBeforeUtime = 11;
  for (int i = 0; i < kFieldsBeforeUtime; ++i) fields >> field;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The stand-ins, prosody and its push peers, as the two-instance call test
// has them; its test body is never run.
class RoomCallSetUp : public MainJobAgainstStandins {
 public:
  RoomCallSetUp() { roomsDomain = kRooms; }
  bool Start() {
    SetUp();
    return !HasFatalFailure() && !IsSkipped();
  }
  void Stop() { TearDown(); }
  void TestBody() override {}

  std::vector<std::string> Arguments(const std::string& account, const std::string& tone, const std::string& turn,
                                     const std::string& figures, const std::string& peerFigures) {
    return {"--addresses",    addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
            "--account",      account,       "--rooms", kRooms,
            "--tone",         tone,          "--talk-turn", turn,
            "--call-seconds", std::to_string(kCallSeconds), "--call-figures", figures,
            "--synthetic-sound", "--video", "--synthetic-camera", "--peer-figures", peerFigures};
  }
  std::string Folder() const { return folder.path(); }
  using MainJobAgainstStandins::prosody;
  using MainJobAgainstStandins::standins;
};

struct Side {
  double latencyMeanMs = 0;
  double latencyMaxMs = 0;
  int latencySamples = 0;
  double coverage = 0;
  double cpuPercent = 0;  // of one core, over the window
};

Side ReadSide(const std::string& figures, double cpuPercent) {
  Side side;
  side.cpuPercent = cpuPercent;
  const auto text = plat::files::readTextFile(figures, 1 << 20);
  if (!text) return side;
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json["video"]["received"].is_array() || json["video"]["received"].empty()) return side;
  const nlohmann::json& received = json["video"]["received"][0];
  side.latencyMeanMs = received.value("latencyMeanMs", 0.0);
  side.latencyMaxMs = received.value("latencyMaxMs", 0.0);
  side.latencySamples = received.value("latencySamples", 0);
  side.coverage = received.value("coverage", 0.0);
  return side;
}

void BM_RoomVideoCall(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) {
    RoomCallSetUp setUp;
    if (!setUp.Start()) {
      state.SkipWithError("the stand-ins, prosody or openssl are missing");
      return;
    }
    Side demoSide, alexSide;
    {
      vesk::test::RoomComponent rooms(setUp.prosody, kRooms, {"--media-endpoint", "--control", setUp.standins.control()});
      if (!rooms.ready()) {
        state.SkipWithError("the call rooms' component did not start");
        setUp.Stop();
        return;
      }
      TemporaryFolder alexHome("bench-room-video-alex");
      TemporaryFolder demoHome("bench-room-video-demo");
      const std::string alexFigures = setUp.Folder() + "/alex.json";
      const std::string demoFigures = setUp.Folder() + "/demo.json";
      auto alexArgs = setUp.Arguments("alex@rellix.test", "660", "2/2", alexFigures, demoFigures);
      alexArgs.insert(alexArgs.end(), {"--answer-calls", "--rings", rooms.url()});
      MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
      alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90);
      auto demoArgs = setUp.Arguments("demo@rellix.test", "440", "1/2", demoFigures, alexFigures);
      demoArgs.insert(demoArgs.end(),
                      {"--other", "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--rings", rooms.url()});
      MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
      const bool connected = demo.waitForOutput("rellix: call: state: connected", 120) &&
                             alex.waitForOutput("rellix: call: state: connected", 120);
      if (connected && loss > 0) {
        const nlohmann::json knobs = {{"member", "*"}, {"direction", "down"}, {"loss", loss}};
        vesk::test::Control(rooms.url() + "/media/knobs", "POST", knobs.dump());
      }
      // CPU over a window of the call once pictures flow both ways.
      double cpuDemo = 0, cpuAlex = 0;
      if (connected && demo.waitForOutput("rellix: call: video: sent ", 60)) {
        const double demoBefore = CpuSeconds(demo.pid()), alexBefore = CpuSeconds(alex.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kCpuWindow);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuDemo = 100.0 * (CpuSeconds(demo.pid()) - demoBefore) / wall;
        cpuAlex = 100.0 * (CpuSeconds(alex.pid()) - alexBefore) / wall;
      }
      const JobRun demoRun = demo.finish(240);
      const JobRun alexRun = alex.finish(120);
      if (demoRun.status != 0 || alexRun.status != 0) {
        state.SkipWithError("a side of the call failed");
        setUp.Stop();
        return;
      }
      demoSide = ReadSide(demoFigures, cpuDemo);
      alexSide = ReadSide(alexFigures, cpuAlex);
    }
    setUp.Stop();
    const double meanMs = (demoSide.latencyMeanMs + alexSide.latencyMeanMs) / 2;
    state.counters["g2g_mean_ms"] = meanMs;
    state.counters["g2g_max_ms"] = std::max(demoSide.latencyMaxMs, alexSide.latencyMaxMs);
    state.counters["samples"] = demoSide.latencySamples + alexSide.latencySamples;
    state.counters["coverage"] = std::min(demoSide.coverage, alexSide.coverage);
    state.counters["cpu_pct_demo"] = demoSide.cpuPercent;
    state.counters["cpu_pct_alex"] = alexSide.cpuPercent;
    // Each side encodes its camera and decodes the other's: ms of CPU per
    // frame sent.
    state.counters["cpu_ms_per_frame"] =
        (demoSide.cpuPercent + alexSide.cpuPercent) / 2 * 10.0 / kFramesPerSecond;
    state.counters["ratio_to_two_engines"] = meanMs / kTwoEngineMedianMs;
    std::printf("loss %.0f %%: glass to glass mean %.1f ms (demo %.1f, alex %.1f; max %.1f), %.2f x the two engines' "
                "%.1f ms (goal <= %.1f x); CPU demo %.1f %%, alex %.1f %% of a core; coverage demo %.2f, alex %.2f\n",
                loss * 100, meanMs, demoSide.latencyMeanMs, alexSide.latencyMeanMs,
                std::max(demoSide.latencyMaxMs, alexSide.latencyMaxMs), meanMs / kTwoEngineMedianMs,
                kTwoEngineMedianMs, kGoalRatio, demoSide.cpuPercent, alexSide.cpuPercent, demoSide.coverage,
                alexSide.coverage);
  }
}

BENCHMARK(BM_RoomVideoCall)->Arg(0)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
