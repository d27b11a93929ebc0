// Two voice engine figures, each beside the same work in GStreamer:
// - CPU per channel for 10 ms (capture chain, encode, RTP, receive, jitter
//   buffer, decode, mix) at 16, 32 and 48 kHz device rates: one engine, one
//   sending channel whose packets go straight into a second, playing channel;
//   the capture and playout callbacks are called back to back, for a mono
//   call and for the codec table's stereo row. GStreamer runs the same
//   microphone block, read from a file, -> resample -> Opus (our encoder
//   settings) -> RTP -> depay -> decode -> resample as fast as it can,
//   plainly and with the engine's chain of rates (like for like); its CPU
//   time per 10 ms buffer is read from the child, start-up excluded.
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
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/voice_engine/single_hop.h"

namespace {

// Microseconds of CPU per 10 ms block, by side and rate, for the ratios
// printed at the end.
std::map<std::string, double> g_micros;

std::string Key(const char* side, int rate, int channels) {
  return std::string(side) + "/" + std::to_string(rate) + "/" + std::to_string(channels);
}

void BM_EngineChannel(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  // The clock starts at the first block and stops after the last, so the
  // engine's start and stop are not in the figure (nor in the peer's).
  timespec from{}, to{};
  bool started = false;
  single_hop::RunEngineChannel(rate, channels, [&] {
    if (!started) {
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
      started = true;
    }
    if (state.KeepRunning()) return true;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
    return false;
  });
  state.counters["us_per_10ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const double us = (static_cast<double>(to.tv_sec - from.tv_sec) * 1e6 +
                     static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e3) /
                    static_cast<double>(state.iterations());
  g_micros[Key("ours", rate, channels)] = us;
}
// Mono is the call the peer makes; stereo is the codec table's row as
// offered, sent and received as two channels.
BENCHMARK(BM_EngineChannel)
    ->ArgsProduct({{16000, 32000, 48000}, {1, 2}})
    ->ArgNames({"rate", "channels"})
    ->Unit(benchmark::kMicrosecond);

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

std::string Caps(int rate) { return "audio/x-raw,rate=" + std::to_string(rate) + ",channels=1"; }

// The microphone's input for the peer: the very block the engine's channel
// is fed (single_hop::MicBlock), repeated, as raw 16-bit mono at `rate`, so
// both sides encode the same sound and neither computes it per block.
std::string PeerInput(int rate, int buffers) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/voe_bench_mic_" + std::to_string(rate) + "_" +
                           std::to_string(buffers) + ".raw";
  const std::vector<int16_t> block = single_hop::MicBlock(rate);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    for (int i = 0; i < buffers; ++i) std::fwrite(block.data(), sizeof(int16_t), block.size(), f);
    std::fclose(f);
  }
  return path;
}

// The GStreamer pipeline for `buffers` 10 ms buffers of the engine's
// microphone block at `rate`, encoded as our Opus wrapper encodes: voice
// (the VoIP application), 64 kbit/s, the library's default VBR, which is
// constrained, at its default complexity of 9 and its automatic bandwidth
// (opusenc's own defaults are complexity 10 and a forced full band). Plain:
// the codec at its own rates, as GStreamer would choose them (opusenc takes
// 16 kHz as it is). Like for like: the engine's chain of rates as well -
// captured sound processed at up to 32 kHz, encoded at 48 kHz, decoded at
// 48 kHz, delivered at 32 kHz (the jitter buffer's rate) and played at the
// device rate.
std::string GstreamerPipeline(int rate, bool likeForLike, int buffers) {
  const std::string head = "gst-launch-1.0 -q filesrc location=" + PeerInput(rate, buffers) +
                           " blocksize=" + std::to_string(rate / 100 * 2) +
                           " ! rawaudioparse format=pcm pcm-format=s16le num-channels=1 sample-rate=" +
                           std::to_string(rate) + " ! " + Caps(rate) + " ! ";
  const std::string encoder =
      "opusenc frame-size=20 audio-type=voice bitrate=64000 bitrate-type=constrained-vbr complexity=9 "
      "bandwidth=auto";
  const std::string tail = " ! fakesink sync=false >/dev/null 2>&1";
  if (!likeForLike) {
    return head + "audioresample ! " + encoder + " ! rtpopuspay ! rtpopusdepay ! opusdec ! audioresample ! " +
           Caps(rate) + tail;
  }
  const int processing = std::min(rate, 32000);
  return head + "audioresample ! " + Caps(processing) + " ! audioresample ! " + Caps(48000) + " ! " + encoder +
         " ! rtpopuspay ! rtpopusdepay ! opusdec ! " + Caps(48000) + " ! audioresample ! " + Caps(32000) +
         " ! audioresample ! " + Caps(rate) + tail;
}

// The peer's CPU per buffer: the whole process over 2N buffers less over N,
// so its start-up and pipeline setup cancel out.
void BM_GstreamerChannel(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool likeForLike = state.range(1) != 0;
  const int buffers = 2000;
  double cpu = -1;
  for (auto _ : state) {
    const double shorter = ChildCpuSeconds(GstreamerPipeline(rate, likeForLike, buffers));
    const double longer = ChildCpuSeconds(GstreamerPipeline(rate, likeForLike, 2 * buffers));
    if (shorter < 0 || longer < 0) {
      state.SkipWithError("gst-launch-1.0 failed");
      return;
    }
    cpu = longer - shorter;
  }
  state.counters["us_per_10ms"] = cpu * 1e6 / buffers;
  g_micros[Key(likeForLike ? "gst-like" : "gst-plain", rate, 1)] = cpu * 1e6 / buffers;
}
BENCHMARK(BM_GstreamerChannel)
    ->ArgsProduct({{16000, 32000, 48000}, {0, 1}})
    ->ArgNames({"rate", "like_for_like"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void PrintRatios() {
  for (const int rate : {16000, 32000, 48000}) {
    const auto ours = g_micros.find(Key("ours", rate, 1));
    if (ours == g_micros.end()) continue;
    for (const char* peer : {"gst-like", "gst-plain"}) {
      const auto theirs = g_micros.find(Key(peer, rate, 1));
      if (theirs == g_micros.end() || theirs->second <= 0) continue;
      std::printf("CPU per 10 ms, mono, %d Hz: ours %.1f us over %s %.1f us = %.2f\n", rate, ours->second, peer,
                  theirs->second, ours->second / theirs->second);
    }
  }
}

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

// For callgrind: `--blocks=RATE,CHANNELS,N` drives N blocks through the
// channel pair and nothing else (a run of 2N less one of N, over N, is one
// block's instructions without the engine's start and stop);
// `--gst=RATE,LIKE,N` prints the GStreamer pipeline of N buffers, plain (0)
// or like for like (1), to run under valgrind alike.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int rate = 0, channels = 0, blocks = 0;
    if (std::sscanf(argv[i], "--blocks=%d,%d,%d", &rate, &channels, &blocks) == 3) {
      int left = blocks;
      single_hop::RunEngineChannel(rate, channels, [&] { return left-- > 0; });
      return 0;
    }
    int like = 0;
    if (std::sscanf(argv[i], "--gst=%d,%d,%d", &rate, &like, &blocks) == 3) {
      std::printf("%s\n", GstreamerPipeline(rate, like != 0, blocks).c_str());
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
