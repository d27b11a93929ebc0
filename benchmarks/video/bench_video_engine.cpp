// Glass-to-glass latency at 640x480, 30 frames a second: each frame's
// number is drawn at capture and read where the far end shows it, both
// times from one monotonic clock. Three runs side by side: two video
// engines with the tests' pattern codec (a few bytes a frame, so the
// engine's own path: adapter, encoder hand-off, pacing, transport and
// rendering), the same engines with the real H.264 plug-ins, and GStreamer
// (openh264enc ! rtph264pay ! udpsink, udpsrc ! rtph264depay ! h264parse !
// openh264dec, the parser giving the decoder the caps it asks for)
// fed the same pictures. CPU per frame is stated for each.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/video/two_engines.h"
#include "tests/Support/GstLaunch.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int64_t kInterval = 33333333;
constexpr int kFrames = 150;

// The medians of the H.264 runs, for the ratio printed at the end.
double gEnginesH264MedianMs = 0;
double gGstreamerMedianMs = 0;
double gUnused = 0;

using two_engines::CpuSeconds;
using two_engines::Shown;

// Paces kFrames numbered pictures at 30 a second through `deliver`, then
// states the latencies of those shown.
template <class Deliver>
void PaceAndReport(benchmark::State& state, Shown* shown, double* median_ms, Deliver deliver) {
  std::vector<int64_t> latencies;
  for (auto _ : state) latencies = two_engines::PaceFrames(shown, kFrames, kInterval, deliver);
  if (!latencies.empty()) {
    *median_ms = two_engines::PercentileMs(latencies, 0.5);
    state.counters["median_ms"] = *median_ms;
    state.counters["p95_ms"] = two_engines::PercentileMs(latencies, 0.95);
  }
  state.counters["shown"] = static_cast<double>(latencies.size());
}

// Two engines, one sending to the other; `codec` names the first codec of
// the send list, and the pattern codec stands in for it when asked.
void RunEngines(benchmark::State& state, const std::string& codec, bool pattern, double* median_ms) {
  two_engines::Run run;
  for (auto _ : state) run = two_engines::RunTwoEngines(codec, pattern, kWidth, kHeight, kInterval, kFrames);
  if (!run.latencies.empty()) {
    *median_ms = two_engines::PercentileMs(run.latencies, 0.5);
    state.counters["median_ms"] = *median_ms;
    state.counters["p95_ms"] = two_engines::PercentileMs(run.latencies, 0.95);
  }
  state.counters["shown"] = static_cast<double>(run.latencies.size());
  state.counters["cpu_ms_per_frame"] = run.cpuSeconds * 1e3 / kFrames;
}

void BM_GlassToGlassPattern(benchmark::State& state) { RunEngines(state, "H264-SVC", true, &gUnused); }
void BM_GlassToGlassH264(benchmark::State& state) { RunEngines(state, "H264", false, &gEnginesH264MedianMs); }

// Runs `command` under /bin/sh, which execs it, with its `child_fd` (0 or 1)
// joined to a pipe whose other end is put in *parent_fd; the child's pid,
// or -1.
pid_t SpawnPiped(const std::string& command, int child_fd, int* parent_fd) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  const int child_end = child_fd == STDIN_FILENO ? ends[0] : ends[1];
  const int parent_end = child_fd == STDIN_FILENO ? ends[1] : ends[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_end, child_fd);
  posix_spawn_file_actions_addclose(&actions, parent_end);
  const std::string line = "exec " + command;
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, sh, &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(child_end);
  if (pid < 0) {
    ::close(parent_end);
    return -1;
  }
  *parent_fd = parent_end;
  return pid;
}

// The same pictures written raw into one gst-launch-1.0 that encodes and
// sends them over loopback UDP to another that decodes them to grey planes
// on its standard output, read here as they come.
void BM_GlassToGlassGstreamer(benchmark::State& state) {
  const uint16_t port = rellix::test::FreeLoopbackUdpPort();
  const std::string size = "width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight);
  const std::string receive = "gst-launch-1.0 -q udpsrc port=" + std::to_string(port) +
                              " caps='application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96'"
                              " ! rtph264depay ! h264parse ! openh264dec ! videoconvert ! 'video/x-raw,format=GRAY8," + size +
                              "' ! fdsink fd=1 sync=false 2>/dev/null";
  const std::string send = "gst-launch-1.0 -q fdsrc fd=0 blocksize=" + std::to_string(kWidth * kHeight * 3 / 2) +
                           " ! rawvideoparse format=i420 width=" + std::to_string(kWidth) +
                           " height=" + std::to_string(kHeight) + " framerate=30/1" +
                           " ! openh264enc ! rtph264pay ! udpsink host=127.0.0.1 port=" + std::to_string(port) +
                           " sync=false 2>/dev/null";
  // A sender that stopped makes the writes below fail rather than end us.
  std::signal(SIGPIPE, SIG_IGN);
  const double cpu_before = CpuSeconds(RUSAGE_CHILDREN);
  int out_fd = -1;
  const pid_t receiver = SpawnPiped(receive, STDOUT_FILENO, &out_fd);
  if (receiver < 0 || !rellix::test::WaitForUdpPortsBound({port}, std::chrono::seconds(10))) {
    state.SkipWithError("gst-launch-1.0 failed (openh264dec from gstreamer1.0-plugins-bad?)");
    if (receiver > 0) rellix::test::StopGstLaunch(receiver);
    return;
  }
  Shown shown;
  std::thread reader([&] {
    std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight);
    for (;;) {
      size_t got = 0;
      while (got < plane.size()) {
        const ssize_t n = ::read(out_fd, plane.data() + got, plane.size() - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      shown.Show(plat::FramePattern::Read(plane.data(), kWidth, kWidth, kHeight));
    }
  });
  int in_fd = -1;
  const pid_t sender = SpawnPiped(send, STDIN_FILENO, &in_fd);
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3 / 2, plat::FramePattern::kChroma);
  PaceAndReport(state, &shown, &gGstreamerMedianMs, [&](int32_t n) {
    plat::FramePattern::Draw(static_cast<uint32_t>(n), picture.data(), kWidth, kWidth, kHeight);
    for (size_t put = 0; put < picture.size();) {
      const ssize_t w = ::write(in_fd, picture.data() + put, picture.size() - put);
      if (w <= 0) return;
      put += static_cast<size_t>(w);
    }
  });
  ::close(in_fd);  // the sender's end of stream
  int status = 0;
  if (sender > 0) ::waitpid(sender, &status, 0);
  rellix::test::StopGstLaunch(receiver);  // a UDP source never ends by itself
  reader.join();
  ::close(out_fd);
  // Both children are reaped: their CPU is counted now.
  state.counters["cpu_ms_per_frame"] = (CpuSeconds(RUSAGE_CHILDREN) - cpu_before) * 1e3 / kFrames;
}

BENCHMARK(BM_GlassToGlassPattern)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlassToGlassH264)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlassToGlassGstreamer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gEnginesH264MedianMs > 0 && gGstreamerMedianMs > 0) {
    std::printf("\nGlass-to-glass median, engines with H.264 / GStreamer openh264: %.2f (%.2f ms vs %.2f ms; goal <= 1.2)\n",
                gEnginesH264MedianMs / gGstreamerMedianMs, gEnginesH264MedianMs, gGstreamerMedianMs);
  }
  return 0;
}
