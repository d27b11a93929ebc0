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

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "Platform/Audio/WavFile.h"
#include "ostra/voice_engine/include/voe_base.h"
#include "ostra/voice_engine/include/voe_codec.h"
#include "ostra/voice_engine/include/voe_network.h"
#include "ostra/voice_engine/voice_engine_impl.h"

namespace {

using namespace ostra;

bool FindCodec(VoECodec* codec, const char* name, CodecInst& inst) {
  for (int i = 0; i < codec->NumOfCodecs(); ++i) {
    if (codec->GetCodec(i, inst) == 0 && strcasecmp(inst.plname, name) == 0) return true;
  }
  return false;
}

// Hands what one channel sends straight to another channel of the engine.
class Loop : public Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    network->ReceivedRTPPacket(to, data, static_cast<unsigned>(len));
    return len;
  }
  int SendRTCPPacket(int, const void* data, int len) override {
    network->ReceivedRTCPPacket(to, data, static_cast<unsigned>(len));
    return len;
  }
  VoENetwork* network = nullptr;
  int to = -1;
};

void BM_EngineChannel(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  plat::AudioSession::sharedInstance().setDeviceFactory(
      [](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
        return std::make_unique<plat::SyntheticAudioDevice>(plat::SyntheticAudioDevice::Options{});
      });
  VoiceEngine* engine = VoiceEngine::Create();
  auto& impl = *static_cast<VoiceEngineImpl*>(engine);
  VoEBase* base = VoEBase::GetInterface(engine);
  VoECodec* codec = VoECodec::GetInterface(engine);
  VoENetwork* network = VoENetwork::GetInterface(engine);
  base->Init();
  // The benchmark drives both callbacks itself; the device stays idle.
  impl.set_ext_recording(true);
  impl.set_ext_playout(true);
  const int sender = base->CreateChannel();
  const int receiver = base->CreateChannel();
  CodecInst opus;
  FindCodec(codec, "opus", opus);
  codec->SetSendCodec(sender, opus);
  Loop loop;
  loop.network = network;
  loop.to = receiver;
  Loop none;
  none.network = network;
  none.to = sender;
  network->SetExternalTransport(sender, loop);
  network->SetExternalTransport(receiver, none);
  base->StartReceive(receiver);
  base->StartPlayout(receiver);
  base->StartSend(sender);

  const uint32_t n = static_cast<uint32_t>(rate / 100);
  std::vector<int16_t> mic(n), speaker(n);
  for (uint32_t i = 0; i < n; ++i) mic[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
  AudioTransport& callbacks = impl;
  uint32_t newMicLevel = 0, out = 0;
  for (auto _ : state) {
    callbacks.RecordedDataIsAvailable(mic.data(), n, 2, 1, static_cast<uint32_t>(rate), 20, 0, 0, newMicLevel);
    callbacks.NeedMorePlayData(n, 2, 1, static_cast<uint32_t>(rate), speaker.data(), out);
  }
  state.counters["us_per_10ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  base->StopSend(sender);
  base->StopPlayout(receiver);
  base->Terminate();
  network->Release();
  codec->Release();
  base->Release();
  VoiceEngine::Delete(engine);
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

// A 100 ms linear chirp from 300 Hz to 3 kHz, then silence, once a second.
std::vector<int16_t> Chirp(int rate, int seconds) {
  std::vector<int16_t> out(static_cast<size_t>(rate * seconds), 0);
  const int len = rate / 10;
  for (int s = 1; s < seconds; ++s) {
    for (int i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double f = 300 + (2700.0 / 0.1) * t / 2;
      out[static_cast<size_t>(s * rate + i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * f * t));
    }
  }
  return out;
}

// The lag (in samples) at which `heard` best matches the chirp sent at
// second `s`.
int BestLag(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard, int rate, int s, int maxLag) {
  const int len = rate / 10;
  double best = 0;
  int bestLag = -1;
  for (int lag = 0; lag < maxLag; ++lag) {
    double acc = 0;
    for (int i = 0; i < len; ++i) {
      const size_t at = static_cast<size_t>(s * rate + i);
      if (at + static_cast<size_t>(lag) >= heard.size()) break;
      acc += static_cast<double>(sent[at]) * heard[at + static_cast<size_t>(lag)];
    }
    if (acc > best) {
      best = acc;
      bestLag = lag;
    }
  }
  return bestLag;
}

void BM_MouthToEar(benchmark::State& state) {
  const int rate = 48000;
  const int seconds = 6;
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string chirpPath = dir + "/voe_bench_chirp.wav";
  const std::string heardPath = dir + "/voe_bench_heard.wav";
  const auto chirp = Chirp(rate, seconds + 2);
  {
    plat::WavAudio wav;
    wav.sampleRateHz = rate;
    wav.channels = 1;
    wav.samples = chirp;
    plat::writeWavFile(chirpPath, wav);
  }
  double latencyMs = -1;
  for (auto _ : state) {
    // One engine and one device, so one clock: the sending channel takes the
    // chirp from the device's microphone, its packets go straight into the
    // playing channel, which plays into the device's speaker file.
    plat::SyntheticAudioDevice* device = nullptr;
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [&](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          plat::SyntheticAudioDevice::Options o;
          o.inputWavPath = chirpPath;
          o.outputWavPath = heardPath;
          auto made = std::make_unique<plat::SyntheticAudioDevice>(o);
          device = made.get();
          return made;
        });
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    VoENetwork* network = VoENetwork::GetInterface(engine);
    VoECodec* codec = VoECodec::GetInterface(engine);
    base->Init();
    const int sender = base->CreateChannel();
    const int receiver = base->CreateChannel();
    CodecInst opus;
    FindCodec(codec, "opus", opus);
    codec->SetSendCodec(sender, opus);
    Loop toReceiver;
    toReceiver.network = network;
    toReceiver.to = receiver;
    Loop toSender;
    toSender.network = network;
    toSender.to = sender;
    network->SetExternalTransport(sender, toReceiver);
    network->SetExternalTransport(receiver, toSender);
    base->StartReceive(receiver);
    base->StartSend(sender);
    base->StartPlayout(receiver);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Playback started after capture: the speaker file begins that many
    // periods later than the microphone file.
    int64_t startGapPeriods = 0;
    if (device) {
      for (int tries = 0; tries < 5; ++tries) {
        const uint64_t captured = device->capturedPeriods();
        const uint64_t played = device->playedPeriods();
        if (captured == device->capturedPeriods()) {
          startGapPeriods = static_cast<int64_t>(captured) - static_cast<int64_t>(played);
          break;
        }
      }
    }
    base->StopSend(sender);
    base->StopPlayout(receiver);
    base->Terminate();
    codec->Release();
    network->Release();
    base->Release();
    VoiceEngine::Delete(engine);

    plat::WavAudio heard;
    if (plat::readWavFile(heardPath, heard) != 0) {
      state.SkipWithError("no output");
      return;
    }
    // Put the speaker file on the microphone's time line.
    std::vector<int16_t> aligned(static_cast<size_t>(std::max<int64_t>(startGapPeriods, 0)) * 480, 0);
    aligned.insert(aligned.end(), heard.samples.begin(), heard.samples.end());
    // The chirps of seconds 2.. (the first one meets an empty jitter buffer).
    std::vector<int> lags;
    for (int s = 2; s < seconds - 1; ++s) lags.push_back(BestLag(chirp, aligned, rate, s, rate / 2));
    std::sort(lags.begin(), lags.end());
    latencyMs = lags.empty() ? -1 : 1000.0 * lags[lags.size() / 2] / rate;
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
