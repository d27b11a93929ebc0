// Two voice engine figures, each beside the same work in GStreamer:
// - CPU per channel for 10 ms (capture chain, encode, RTP, receive, jitter
//   buffer, decode, mix) at 16, 32 and 48 kHz device rates: one engine, one
//   sending channel whose packets go straight into a second, playing channel;
//   the capture and playout callbacks are called back to back. GStreamer runs
//   test tone -> resample -> Opus -> RTP -> depay -> decode -> resample as
//   fast as it can; its CPU time per 10 ms buffer is read from the child.
// - Mouth-to-ear latency on loopback: a chirp in the synthetic microphone of
//   a sending channel, found by cross-correlation in the synthetic speaker of
//   the channel that plays its packets; one engine and one device, so one
//   clock. Beside it GStreamer's source-to-sink latency through the same
//   codec at jitter-buffer latencies of 0, 10 and 20 ms.
// The engine's own measurements are in single_hop.h, which bench_room_call
// runs too.
#include <benchmark/benchmark.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/voice_engine/single_hop.h"

namespace {

void BM_EngineChannel(benchmark::State& state) {
  single_hop::RunEngineChannel(static_cast<int>(state.range(0)), [&] { return state.KeepRunning(); });
  state.counters["us_per_10ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineChannel)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);

// CPU seconds of a finished child, user plus system.
double ChildCpuSeconds(const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_GstreamerChannel(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int buffers = 2000;
  const std::string pipeline = "gst-launch-1.0 -q audiotestsrc num-buffers=" + std::to_string(buffers) +
                               " samplesperbuffer=" + std::to_string(rate / 100) + " ! audio/x-raw,rate=" +
                               std::to_string(rate) +
                               ",channels=1 ! audioresample ! opusenc frame-size=20 ! rtpopuspay ! rtpopusdepay ! "
                               "opusdec ! audioresample ! audio/x-raw,rate=" + std::to_string(rate) +
                               " ! fakesink sync=false >/dev/null 2>&1";
  double cpu = -1;
  for (auto _ : state) {
    cpu = ChildCpuSeconds(pipeline);
    if (cpu < 0) {
      state.SkipWithError("gst-launch-1.0 failed");
      return;
    }
  }
  state.counters["us_per_10ms"] = cpu * 1e6 / buffers;
}
BENCHMARK(BM_GstreamerChannel)->Arg(16000)->Arg(32000)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MouthToEar(benchmark::State& state) {
  double latencyMs = -1;
  for (auto _ : state) {
    latencyMs = single_hop::MouthToEarMs(6);
    if (latencyMs < 0) {
      state.SkipWithError("no output");
      return;
    }
  }
  state.counters["mouth_to_ear_ms"] = latencyMs;
  std::printf("mouth-to-ear latency, loopback, zero jitter: %.1f ms (goal <= 60 ms); the device's own period "
              "of input and output is included\n",
              latencyMs);
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond);

// GStreamer's side: a live 10 ms tone through Opus (20 ms frames), RTP, its
// jitter buffer at a given latency, and the decoder into a clocked sink; the
// latency tracer's source-to-sink time, median over the run. Device periods
// are not in it (the engine's figure holds one capture and one playout
// period), so it flatters GStreamer by about 20 ms.
double GstreamerLatencyMs(int jitterBufferMs) {
  const std::string pipeline =
      "GST_TRACERS=latency GST_DEBUG=GST_TRACER:7 timeout 20 gst-launch-1.0 -q audiotestsrc is-live=true "
      "num-buffers=300 samplesperbuffer=480 ! audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! "
      "rtpopuspay ! rtpjitterbuffer latency=" +
      std::to_string(jitterBufferMs) + " ! rtpopusdepay ! opusdec ! audioconvert ! fakesink sync=true 2>&1";
  FILE* pipe = popen(pipeline.c_str(), "r");
  if (!pipe) return -1;
  std::vector<double> times;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe)) {
    const char* at = std::strstr(line, "time=(guint64)");
    if (at) times.push_back(std::strtod(at + 14, nullptr) / 1e6);
  }
  pclose(pipe);
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_GstreamerLatency(benchmark::State& state) {
  const int jitterBufferMs = static_cast<int>(state.range(0));
  double ms = -1;
  for (auto _ : state) ms = GstreamerLatencyMs(jitterBufferMs);
  if (ms < 0) {
    state.SkipWithError("no latency from gst-launch-1.0");
    return;
  }
  state.counters["source_to_sink_ms"] = ms;
  std::printf("GStreamer source to sink with a %d ms jitter buffer: %.1f ms\n", jitterBufferMs, ms);
}
BENCHMARK(BM_GstreamerLatency)->Arg(0)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
