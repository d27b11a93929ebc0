// Mouth-to-ear latency through the room's media endpoint: Alice's synthetic
// microphone plays a 100 ms burst each second; the time from the block her
// engine captured with a burst's onset to the block Bob's engine plays with
// it, median over the run, with 0 and 200 ms of jitter set on the
// endpoint's way to each member. Capture and playout blocks are stamped as
// the engines hand them over, so the devices' own periods on either side are
// not in the figure (the voice engine's single hop without a network,
// measured in the same run, includes them: the table at the end states both
// ways with two 10 ms periods added or taken away).
// Beside it the CPU per participant over the measured seconds: this
// process's (both members' clients, engines and devices) halved, and the
// endpoint's (the room component's process) per member; and the single
// hop's CPU per channel pair (one send and one receive chain, as a member of
// a two-member room runs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "Platform/Audio/WavFile.h"
#include "benchmarks/voice_engine/single_hop.h"
#include "tests/libdrellmobile/media/roomcall.h"

namespace {

using calltest::Member;
using calltest::PlayoutTap;
using calltest::RoomCall;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// One capture and one playout period of the synthetic devices.
constexpr double kDevicePeriodsMs = 2 * 10.0;

// The figures of this run, for the table at the end (-1: not measured).
struct Figures {
  double mouthToEarMs = -1;  // capture block to playout block
  double cpuPercent = -1;    // of a core, per participant (single hop: per channel pair)
  double endpointCpuPercent = -1;
};
Figures singleHop;
std::vector<std::pair<int, Figures>> rooms;  // by jitter in ms

// One second: a 100 ms burst of 1 kHz, then silence.
std::string WriteBursts() {
  plat::WavAudio wav;
  wav.sampleRateHz = kRate;
  wav.channels = 1;
  wav.samples.assign(kRate, 0);
  for (int i = 0; i < kRate / 10; ++i) {
    wav.samples[static_cast<size_t>(i)] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/room_bench_bursts.wav";
  return plat::writeWavFile(path, wav) == 0 ? path : "";
}

// CPU seconds this process has used.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds process `pid` has used, from /proc (-1 when unreadable).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = -1, stime = -1;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return utime < 0 || stime < 0 ? -1 : (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The room component's process: the one whose command line names its log
// file, which is this call's own (-1 when not found).
pid_t RoomComponentPid(const RoomCall& call) {
  const std::string log = call.RoomLog();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find("room_component.py") != std::string::npos && cmdline.find(log) != std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

// When each burst begins in what a tap kept: the first block loud after
// five quiet ones.
std::vector<Clock::time_point> Onsets(PlayoutTap& tap) {
  const plat::WavAudio audio = tap.Audio();
  const auto stamps = tap.Stamps();
  std::vector<Clock::time_point> out;
  int quiet = 0;
  for (size_t b = 0; b + 1 < stamps.size(); ++b) {
    const size_t from = stamps[b].first, to = std::min(stamps[b + 1].first, audio.samples.size());
    double energy = 0;
    for (size_t i = from; i < to; ++i) energy += static_cast<double>(audio.samples[i]) * audio.samples[i];
    const double rms = to > from ? std::sqrt(energy / static_cast<double>(to - from)) : 0;
    if (rms > 1500 && quiet >= 5) out.push_back(stamps[b].second);
    quiet = rms < 400 ? quiet + 1 : 0;
  }
  return out;
}

void BM_RoomMouthToEar(benchmark::State& state) {
  const int jitterMs = static_cast<int>(state.range(0));
  const std::string bursts = WriteBursts();
  double medianMs = -1;
  size_t pairs = 0, sent = 0;
  double memberCpuPercent = -1, endpointCpuPercent = -1;
  for (auto _ : state) {
    // Alice's device plays the bursts, Bob's is silent.
    bool alices = true;
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [&](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          plat::SyntheticAudioDevice::Options o;
          o.format.sampleRateHz = kRate;
          o.format.channels = 1;
          o.format.periodFrames = kRate / 100;
          if (alices) {
            o.inputWavPath = bursts;
            o.loopInput = true;
          }
          return std::make_unique<plat::SyntheticAudioDevice>(o);
        });
    RoomCall call;
    std::string error;
    Member* alice = nullptr;
    Member* bob = nullptr;
    bool ok = !bursts.empty() && call.Start(&error) && (alice = call.Join("alice", &error)) != nullptr &&
              call.Connect(alice, &error);
    alices = false;
    ok = ok && (bob = call.Join("bob", &error)) != nullptr && call.Connect(bob, &error) && call.Listen(alice, bob);
    PlayoutTap spoken;
    ok = ok && alice->voice.RegisterProcessor(alice->send_ssrc(), &spoken, corvid::MPD_TX);
    if (!ok) {
      plat::AudioSession::sharedInstance().setDeviceFactory(nullptr);
      state.SkipWithError(("the call did not come up: " + error).c_str());
      return;
    }
    vesk::test::Control(call.room->url() + "/media/knobs", "POST",
                        nlohmann::json{{"member", "*"}, {"direction", "down"}, {"jitterMs", jitterMs}}.dump());
    // The jitter buffers settle first.
    call.Run(3000);
    spoken.Clear();
    bob->tap.Clear();
    const pid_t endpoint = RoomComponentPid(call);
    const double ownBefore = OwnCpuSeconds(), endpointBefore = endpoint > 0 ? ProcessCpuSeconds(endpoint) : -1;
    const auto measuredFrom = Clock::now();
    call.Run(9000);
    const double seconds = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
    memberCpuPercent = 100.0 * (OwnCpuSeconds() - ownBefore) / seconds / 2;
    const double endpointAfter = endpoint > 0 ? ProcessCpuSeconds(endpoint) : -1;
    if (endpointBefore >= 0 && endpointAfter >= 0) endpointCpuPercent = 100.0 * (endpointAfter - endpointBefore) / seconds / 2;
    alice->voice.UnregisterProcessor(alice->send_ssrc(), &spoken, corvid::MPD_TX);
    const std::vector<Clock::time_point> said = Onsets(spoken);
    const std::vector<Clock::time_point> heard = Onsets(bob->tap);
    std::vector<double> lags;
    for (const Clock::time_point& t : said) {
      auto next = std::lower_bound(heard.begin(), heard.end(), t);
      if (next != heard.end() && *next - t < std::chrono::seconds(1)) {
        lags.push_back(std::chrono::duration<double, std::milli>(*next - t).count());
      }
    }
    std::sort(lags.begin(), lags.end());
    pairs = lags.size();
    sent = said.size();
    medianMs = lags.empty() ? -1 : lags[lags.size() / 2];
    call.Stop();
    plat::AudioSession::sharedInstance().setDeviceFactory(nullptr);
  }
  state.counters["mouth_to_ear_ms"] = medianMs;
  state.counters["bursts"] = static_cast<double>(pairs);
  state.counters["member_cpu_percent"] = memberCpuPercent;
  state.counters["endpoint_cpu_percent_per_member"] = endpointCpuPercent;
  std::printf("mouth-to-ear through the room's media endpoint, %d ms of jitter: %.1f ms (median of %zu of %zu bursts "
              "heard; capture block to playout block, without the two device periods)\n",
              jitterMs, medianMs, pairs, sent);
  std::printf("CPU per participant: %.1f %% of a core in its client, %.1f %% in the endpoint\n", memberCpuPercent,
              endpointCpuPercent);
  rooms.push_back({jitterMs, Figures{medianMs, memberCpuPercent, endpointCpuPercent}});
}

// The voice engine's single hop in the same process and run: mouth-to-ear
// through one engine's channel pair on loopback (the device periods in it)
// and CPU per channel pair at the devices' 48 kHz.
void BM_SingleHop(benchmark::State& state) {
  double ms = -1, usPer10ms = -1;
  for (auto _ : state) {
    ms = single_hop::MouthToEarMs(6);
    usPer10ms = single_hop::EngineChannelMicrosPer10ms(kRate, 3000);
  }
  if (ms < 0) {
    state.SkipWithError("the single hop wrote no output");
    return;
  }
  state.counters["mouth_to_ear_ms"] = ms;
  state.counters["us_per_10ms"] = usPer10ms;
  singleHop.mouthToEarMs = ms - kDevicePeriodsMs;
  singleHop.cpuPercent = usPer10ms / 100.0;
}
BENCHMARK(BM_SingleHop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomMouthToEar)->Arg(0)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintSideBySide() {
  auto ms = [](double v, double add) {
    char text[32];
    std::snprintf(text, sizeof(text), v < 0 ? "-" : "%.1f", v + add);
    return std::string(text);
  };
  auto percent = [](double v) {
    char text[32];
    std::snprintf(text, sizeof(text), v < 0 ? "-" : "%.1f %%", v);
    return std::string(text);
  };
  std::printf("\n%-34s %18s %18s %16s %14s\n", "", "mouth-to-ear ms", "with the devices'", "CPU, client", "CPU, endpoint");
  std::printf("%-34s %18s %18s %16s %14s\n", "", "(blocks)", "periods", "", "");
  std::printf("%-34s %18s %18s %16s %14s\n", "single hop (one engine, loopback)", ms(singleHop.mouthToEarMs, 0).c_str(),
              ms(singleHop.mouthToEarMs, kDevicePeriodsMs).c_str(), percent(singleHop.cpuPercent).c_str(), "-");
  for (const auto& [jitter, f] : rooms) {
    const std::string name = "room endpoint, " + std::to_string(jitter) + " ms jitter";
    std::printf("%-34s %18s %18s %16s %14s\n", name.c_str(), ms(f.mouthToEarMs, 0).c_str(),
                ms(f.mouthToEarMs, kDevicePeriodsMs).c_str(), percent(f.cpuPercent).c_str(),
                percent(f.endpointCpuPercent).c_str());
  }
  for (const auto& [jitter, f] : rooms) {
    if (f.mouthToEarMs < 0 || singleHop.mouthToEarMs < 0) continue;
    std::printf("the endpoint at %d ms of jitter adds %.1f ms to the single hop's mouth-to-ear", jitter,
                f.mouthToEarMs - singleHop.mouthToEarMs);
    if (f.cpuPercent >= 0 && singleHop.cpuPercent > 0) {
      std::printf("; a participant's client takes %.1f times the single hop's CPU", f.cpuPercent / singleHop.cpuPercent);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintSideBySide();
  benchmark::Shutdown();
  return 0;
}
