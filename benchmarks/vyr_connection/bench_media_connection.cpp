// A media-connection pair against a GStreamer rtpbin pair: each sends 160-byte
// RTP packets at 1,000 a second with RTCP for 10 s over loopback; the figure
// is the CPU time (user and system) the pair's process(es) used. Prints the
// ratio ours / GStreamer's (goal: at most 0.5).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Vyr/MediaConnection/VyrMediaConnection.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace {

// The send loop's 1000 µs step, the 80 samples per buffer at rate 80000 and the text main prints
// state this same load on their own, so change them together.
constexpr int kSeconds = 10;
constexpr int kPacketsPerSecond = 1000;
// Matches the peer's buffers: 80 mono samples of 2 bytes are 160 bytes, and 80 / 80000 s is one
// packet a millisecond.
constexpr size_t kPayload = 160;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Counts all threads of this process since it started, but not the spawned children, so callers
// subtract an earlier reading.
double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Blocks until the child exits and reaps it, so it can be called once per pid; the usage covers
// the child's whole life, start-up included.
double WaitCpu(pid_t pid) {
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Filled by the two benchmarks and read by main once both have run.
double gOurs = 0, gTheirs = 0;

struct Connection {
  VyrConnection local;
  VyrMediaConnection connection;
  bool Build(uint32_t ssrc, VyrTimerManager* timers) {
    vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, {{96, "X-VYR"}});
    return VyrMediaConnectionConstruct(&connection, {}, local, "bench", "", ssrc, timers, 90000, nullptr, nullptr);
  }
  ~Connection() {
    VyrMediaConnectionDestruct(&connection);
    VyrConnectionDestruct(&local);
  }
};

void MediaConnectionPair(benchmark::State& state) {
  for (auto _ : state) {
    // The transport and timers are declared before the connections so that they are destroyed
    // after them.
    vyr_test::UdpTestTransport transport;
    VyrTimerLoop timers("VyrBench");
    Connection a, b;
    // Each side takes the other's local description as its remote one, so both builds must come
    // first; || keeps that order.
    if (!a.Build(1, &timers) || !b.Build(2, &timers) ||
        !VyrMediaConnectionSetRemoteConnection(&a.connection, b.connection.local, true) ||
        !VyrMediaConnectionSetRemoteConnection(&b.connection, a.connection.local, true)) {
      state.SkipWithError("the pair did not build");
      return;
    }
    a.connection.rtpSession.SetRtcpInterval(VYR_TIME_NANOS_PER_SECOND);
    b.connection.rtpSession.SetRtcpInterval(VYR_TIME_NANOS_PER_SECOND);
    VyrAba aba;
    VyrAbaConstruct(&aba, nullptr, "bench", nullptr);
    VyrRtpHeaderGenerator generator;
    const uint8_t payload[kPayload] = {};
    // Read after the set-up, so building the pair is not counted; both ends live in this process,
    // so one difference covers sending and receiving.
    const double start = ProcessCpu();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kSeconds * kPacketsPerSecond; ++i) {
      // The 90000 Hz clock advances 90 ticks a millisecond, so packet 10 is stamped 900.
      VyrRtpHeader header = generator.Next(96, false, static_cast<uint32_t>(i) * 90);
      // The SSRC must be the one connection a was built with.
      header.ssrc = 1;
      VyrMediaConnectionSendRtp(&a.connection, header, nullptr, payload, sizeof(payload), 0, 0, &aba);
      // Stepping from the last deadline rather than from now keeps late wake-ups from adding up:
      // after an overrun the next sleeps are shorter or return at once.
      next += std::chrono::microseconds(1000);
      std::this_thread::sleep_until(next);
    }
    gOurs = ProcessCpu() - start;
    VyrAbaDestruct(&aba);
  }
  state.counters["cpu_s"] = gOurs;
}

void GstreamerPair(benchmark::State& state) {
  for (auto _ : state) {
    const uint16_t rtp = rellix::test::FreeLoopbackUdpPort();
    const uint16_t rtcp = rellix::test::FreeLoopbackUdpPort();
    const uint16_t back = rellix::test::FreeLoopbackUdpPort();
    const pid_t receiver = rellix::test::SpawnGstLaunch(
        "rtpbin name=r udpsrc address=127.0.0.1 port=" + std::to_string(rtp) +
        " caps=application/x-rtp,media=audio,clock-rate=80000,encoding-name=L16,channels=1,payload=96"
        " ! r.recv_rtp_sink_0 udpsrc address=127.0.0.1 port=" + std::to_string(rtcp) +
        " ! r.recv_rtcp_sink_0 r.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(back) +
        " sync=false async=false r. ! fakesink async=false");
    const pid_t sender = rellix::test::SpawnGstLaunch(
        "rtpbin name=r audiotestsrc is-live=true wave=silence samplesperbuffer=80 num-buffers=" +
        std::to_string(kSeconds * kPacketsPerSecond) +
        " ! audio/x-raw,format=S16BE,rate=80000,channels=1 ! rtpL16pay ! r.send_rtp_sink_0"
        " r.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(rtp) + " sync=false async=false"
        " r.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(rtcp) + " sync=false async=false"
        " udpsrc address=127.0.0.1 port=" + std::to_string(back) + " ! r.recv_rtcp_sink_0");
    if (receiver < 0 || sender < 0) {
      state.SkipWithError("gst-launch-1.0 did not start");
      return;
    }
    // The receiver's udpsrc has no end of its own, so the sender is waited for first and the
    // receiver is then stopped by signal.
    const double senderCpu = WaitCpu(sender);
    kill(receiver, SIGTERM);
    gTheirs = senderCpu + WaitCpu(receiver);
  }
  state.counters["cpu_s"] = gTheirs;
}

BENCHMARK(MediaConnectionPair)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(GstreamerPair)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Stays 0 when the GStreamer pair was filtered out or did not start, and then there is no ratio
  // to print.
  if (gTheirs > 0) {
    std::printf("\nCPU for 10 s of 1,000 packets/s with RTCP, ours / rtpbin pair: %.2f (%.3f s vs %.3f s; goal <= 0.5)\n",
                gOurs / gTheirs, gOurs, gTheirs);
  }
  return 0;
}
