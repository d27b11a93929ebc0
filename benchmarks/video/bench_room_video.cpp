// Glass-to-glass latency and CPU per participant of a group video call
// through the room's relaying media endpoint: two rellix processes (the
// demo and Alex, each sending the synthetic camera at 480x360, ten frames a
// second, H.264 SVC in the channel's two spatial layers, over SRTP) against
// the stand-ins, prosody and the call rooms' component, on a clean path and
// with 5 % of the packets toward each member lost. Each picture is timed
// from the capture stamp its camera put on it (each side's figures file
// keeps its camera's stamps and its first showing of each of the other's
// pictures, by frame number) to the other side's renderer; CPU is each
// process's own over ten seconds of the call.
//
// Beside each call, in the same run and alternately before and after it,
// two video engines in this process send the same pictures (the same
// pattern, size, rate, codec and layers) over a direct hand-over, timed
// from the capturer to the renderer: the median and 95th percentile of
// both, and their ratios.
//
// `bench_room_video [--rounds=N]` (3 by default).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "benchmarks/video/two_engines.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
constexpr int kCallSeconds = 20;
constexpr auto kCpuWindow = std::chrono::seconds(10);
constexpr double kFramesPerSecond = 10.0;
// The call's camera: the capturer's medium preset at its ten frames a
// second, as both the call and the two engines send it.
constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int64_t kInterval = 100000000;
constexpr int kEngineFrames = 100;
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

// What one side's figures file says: its camera's stamps by frame number,
// its first showing of each of the other's pictures by number, and the
// share of the other's frames it showed.
struct Figures {
  std::vector<int64_t> captured;
  std::vector<int64_t> shown;
  double coverage = 0;
};

std::vector<int64_t> Times(const nlohmann::json& array) {
  std::vector<int64_t> times;
  if (!array.is_array()) return times;
  for (const auto& t : array) times.push_back(t.is_number_integer() ? t.get<int64_t>() : 0);
  return times;
}

Figures ReadFigures(const std::string& file) {
  Figures figures;
  const auto text = plat::files::readTextFile(file, 1 << 22);
  if (!text) return figures;
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json["video"].is_object()) return figures;
  const nlohmann::json& video = json["video"];
  figures.captured = Times(video["sent"]["captureNs"]);
  if (video["received"].is_array() && !video["received"].empty()) {
    figures.shown = Times(video["received"][0]["shownNs"]);
    figures.coverage = video["received"][0].value("coverage", 0.0);
  }
  return figures;
}

// Each picture one side's camera stamped and the other showed: shown less
// captured, into `latencies`.
void AddLatencies(const Figures& sender, const Figures& receiver, std::vector<int64_t>* latencies) {
  const size_t n = std::min(sender.captured.size(), receiver.shown.size());
  for (size_t i = 0; i < n; ++i) {
    if (sender.captured[i] > 0 && receiver.shown[i] > 0) latencies->push_back(receiver.shown[i] - sender.captured[i]);
  }
}

struct RoomRun {
  bool ok = false;
  std::string why;
  std::vector<int64_t> latencies;  // both ways, sorted
  double coverage = 0;             // the smaller side's
  double cpuPercentDemo = 0, cpuPercentAlex = 0;  // of one core, over the window
};

RoomRun RunRoom(double loss) {
  RoomRun run;
  RoomCallSetUp setUp;
  if (!setUp.Start()) {
    run.why = "the stand-ins, prosody or openssl are missing";
    return run;
  }
  {
    vesk::test::RoomComponent rooms(setUp.prosody, kRooms, {"--media-endpoint", "--control", setUp.standins.control()});
    if (!rooms.ready()) {
      run.why = "the call rooms' component did not start";
      setUp.Stop();
      return run;
    }
    TemporaryFolder alexHome("bench-room-video-alex");
    TemporaryFolder demoHome("bench-room-video-demo");
    const std::string alexFile = setUp.Folder() + "/alex.json";
    const std::string demoFile = setUp.Folder() + "/demo.json";
    auto alexArgs = setUp.Arguments("alex@rellix.test", "660", "2/2", alexFile, demoFile);
    alexArgs.insert(alexArgs.end(), {"--answer-calls", "--rings", rooms.url()});
    MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
    alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90);
    auto demoArgs = setUp.Arguments("demo@rellix.test", "440", "1/2", demoFile, alexFile);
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
    if (connected && demo.waitForOutput("rellix: call: video: sent ", 60)) {
      const double demoBefore = CpuSeconds(demo.pid()), alexBefore = CpuSeconds(alex.pid());
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kCpuWindow);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      run.cpuPercentDemo = 100.0 * (CpuSeconds(demo.pid()) - demoBefore) / wall;
      run.cpuPercentAlex = 100.0 * (CpuSeconds(alex.pid()) - alexBefore) / wall;
    }
    const JobRun demoRun = demo.finish(240);
    const JobRun alexRun = alex.finish(120);
    if (demoRun.status != 0 || alexRun.status != 0) {
      run.why = "a side of the call failed";
      setUp.Stop();
      return run;
    }
    const Figures demoFigures = ReadFigures(demoFile);
    const Figures alexFigures = ReadFigures(alexFile);
    AddLatencies(demoFigures, alexFigures, &run.latencies);
    AddLatencies(alexFigures, demoFigures, &run.latencies);
    run.coverage = std::min(demoFigures.coverage, alexFigures.coverage);
  }
  setUp.Stop();
  std::sort(run.latencies.begin(), run.latencies.end());
  run.ok = !run.latencies.empty();
  if (!run.ok) run.why = "no picture had both a capture stamp and a showing";
  return run;
}

std::string Load() {
  std::ifstream file("/proc/loadavg");
  double one = 0;
  file >> one;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", one);
  return text;
}

struct Pair {
  double loss = 0;
  double engineMedian = 0, engineP95 = 0, roomMedian = 0, roomP95 = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  std::vector<Pair> pairs;
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const double loss : {0.0, 0.05}) {
      // Which goes first alternates, so that neither always meets the
      // machine as the other left it.
      const bool enginesFirst = (round + (loss > 0 ? 1 : 0)) % 2 == 0;
      const std::string loadBefore = Load();
      two_engines::Run engines;
      RoomRun room;
      auto runEngines = [&] {
        engines = two_engines::RunTwoEngines("H264-SVC", false, kWidth, kHeight, kInterval, kEngineFrames);
      };
      if (enginesFirst) runEngines();
      room = RunRoom(loss);
      if (!enginesFirst) runEngines();
      const std::string loadAfter = Load();
      if (!room.ok || engines.latencies.empty()) {
        std::fprintf(stderr, "round %d, loss %.0f %%: %s\n", round + 1, loss * 100,
                     room.ok ? "the two engines showed no picture" : room.why.c_str());
        status = 1;
        continue;
      }
      Pair pair;
      pair.loss = loss;
      pair.engineMedian = two_engines::PercentileMs(engines.latencies, 0.5);
      pair.engineP95 = two_engines::PercentileMs(engines.latencies, 0.95);
      pair.roomMedian = two_engines::PercentileMs(room.latencies, 0.5);
      pair.roomP95 = two_engines::PercentileMs(room.latencies, 0.95);
      pairs.push_back(pair);
      std::printf("round %d, loss %.0f %% (load %s-%s, %s first): room median %.2f ms, p95 %.2f ms (%zu pictures both "
                  "ways, coverage %.2f; CPU demo %.1f %%, alex %.1f %% of a core); two engines median %.2f ms, p95 %.2f "
                  "ms (%zu of %d shown; %.2f ms CPU a frame, both engines); median %.2f x, p95 %.2f x\n",
                  round + 1, loss * 100, loadBefore.c_str(), loadAfter.c_str(), enginesFirst ? "engines" : "room",
                  pair.roomMedian, pair.roomP95, room.latencies.size(), room.coverage, room.cpuPercentDemo,
                  room.cpuPercentAlex, pair.engineMedian, pair.engineP95, engines.latencies.size(), kEngineFrames,
                  engines.cpuSeconds * 1e3 / kEngineFrames, pair.roomMedian / pair.engineMedian,
                  pair.roomP95 / pair.engineP95);
      std::fflush(stdout);
    }
  }
  for (const double loss : {0.0, 0.05}) {
    std::vector<double> medians, p95s;
    for (const Pair& p : pairs) {
      if (p.loss != loss) continue;
      medians.push_back(p.roomMedian / p.engineMedian);
      p95s.push_back(p.roomP95 / p.engineP95);
    }
    if (medians.empty()) continue;
    std::printf("loss %.0f %%: room / two engines, median %.2f (%.2f-%.2f over %zu pairs), p95 %.2f (%.2f-%.2f); goal "
                "median <= %.1f\n",
                loss * 100, Median(medians), *std::min_element(medians.begin(), medians.end()),
                *std::max_element(medians.begin(), medians.end()), medians.size(), Median(p95s),
                *std::min_element(p95s.begin(), p95s.end()), *std::max_element(p95s.begin(), p95s.end()), kGoalRatio);
  }
  return status;
}
