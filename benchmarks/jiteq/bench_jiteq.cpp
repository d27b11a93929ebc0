// JitEq against speexdsp's jitter buffer (adaptive) and GStreamer's
// rtpjitterbuffer (fixed latency) on one trace: 60 s of Opus at 20 ms
// frames, 10 % random loss, uniform 0-200 ms jitter. Printed side by side:
// mean and p95 playout delay (send to play), late-loss rate (packets that
// arrived but were not played in time) and the concealed fraction of the
// output, with the fixed-delay oracle (play every packet at the trace's 95th
// percentile network delay) as the reference. speexdsp is set to the late
// rate JitEq reached, so the two are compared at the same late loss. Goal:
// a lower p95 delay than speexdsp at that late-loss rate. The benchmark
// timings give the CPU per 10 ms output call of each.
#include <benchmark/benchmark.h>
#include <speex/speex_jitter.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "benchmarks/jiteq/gst_fixed_peer.h"
#include "benchmarks/support/MedianReporter.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"
#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"
#include "tests/ostra/modules/audio_coding/jiteq/OpusTrace.h"

namespace {

const jiteq_test::OpusTrace& Trace() {
  static const jiteq_test::OpusTrace trace(60, 0.10, 200.0, 20240611u);
  return trace;
}

struct Result {
  const char* name;
  double meanDelay = 0, p95Delay = 0, lateRate = 0, concealed = 0;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

Result Oracle() {
  const auto& t = Trace();
  std::vector<double> delays;
  int arrived = 0;
  for (const auto& p : t.packets)
    if (!p.lost) {
      delays.push_back(p.arrivalMs - p.sendMs);
      ++arrived;
    }
  const double fixed = Percentile(delays, 0.95);
  int late = 0;
  for (double d : delays) late += d > fixed ? 1 : 0;
  Result r{"fixed oracle"};
  r.meanDelay = r.p95Delay = fixed;
  r.lateRate = static_cast<double>(late) / arrived;
  r.concealed = (static_cast<double>(t.packets.size() - arrived) + late) / static_cast<double>(t.packets.size());
  return r;
}

// Replays the trace through JitEq and measures the steady second half. With
// lowLimit false the level is not stretched back up to 3/4 of the optimum
// (a measurement switch only), to weigh what that rule costs in delay.
Result RunJitEq(bool lowLimit = true) {
  const auto& t = Trace();
  jiteq_test::Instance j(32000, 360, 360 * 20 + 15300 * 12);
  static_cast<jiteq::MainInst*>(j.get())->MCUinst.lowLimitOff = lowLimit ? 0 : 1;
  jiteq_test::OpusDecoder decoder;
  OstraJitEQ_CodecDef def = decoder.Def(111);
  OstraJitEQ_CodecDbAdd(j.get(), &def);
  const auto arrivals = t.ByArrival();
  const uint32_t base = t.packets[0].timestamp;
  size_t next = 0;
  std::vector<double> delays;
  std::vector<double> playedAt(t.packets.size(), -1);
  int concealed = 0, counted = 0;
  std::vector<int16_t> out;
  uint32_t maxPlayedTs = 0;
  for (int tick = 0; tick < 6000; ++tick) {
    const double now = tick * 10.0;
    while (next < arrivals.size() && arrivals[next]->arrivalMs <= now) {
      const auto* p = arrivals[next++];
      j.Insert(111, p->seq, p->timestamp, p->payload, 7, static_cast<uint32_t>(p->arrivalMs * 32));
    }
    j.Out(&out);
    uint32_t ts = 0;
    OstraJitEQ_GetSpeechTimeStamp(j.get(), &ts);
    OstraJitEQOutputType type;
    OstraJitEQ_GetSpeechOutputType(j.get(), &type);
    if (ts - base < 0x80000000u) {
      maxPlayedTs = std::max(maxPlayedTs, ts - base);
      // Every frame whose start has now been passed is played by this time.
      const size_t upTo = std::min<size_t>(t.packets.size(), (maxPlayedTs / 960) + 1);
      for (size_t k = 0; k < upTo; ++k)
        if (playedAt[k] < 0) playedAt[k] = now;
    }
    if (tick >= 3000) {
      ++counted;
      if (type == kOutputPLC || type == kOutputPLCtoCNG) ++concealed;
      delays.push_back(now - (ts - base) / 48.0);
    }
  }
  int arrived = 0, late = 0;
  for (size_t k = t.packets.size() / 2; k < t.packets.size(); ++k) {
    const auto& p = t.packets[k];
    if (p.lost || playedAt[k] < 0) continue;
    ++arrived;
    if (p.arrivalMs > playedAt[k]) ++late;
  }
  Result r{lowLimit ? "JitEq" : "JitEq, no 3/4"};
  r.meanDelay = std::accumulate(delays.begin(), delays.end(), 0.0) / static_cast<double>(delays.size());
  r.p95Delay = Percentile(delays, 0.95);
  r.lateRate = arrived ? static_cast<double>(late) / arrived : 0;
  r.concealed = counted ? static_cast<double>(concealed) / counted : 0;
  return r;
}

Result RunSpeex(int maxLatePercent) {
  const auto& t = Trace();
  JitterBuffer* jb = jitter_buffer_init(20);
  spx_int32_t rate = maxLatePercent;
  jitter_buffer_ctl(jb, JITTER_BUFFER_SET_MAX_LATE_RATE, &rate);
  const auto arrivals = t.ByArrival();
  size_t next = 0;
  std::vector<double> delays;
  std::vector<bool> played(t.packets.size(), false);
  int concealed = 0, counted = 0;
  char data[1500];
  for (int tick = 0; tick < 3000; ++tick) {  // speexdsp plays one 20 ms frame per call
    const double now = tick * 20.0;
    while (next < arrivals.size() && arrivals[next]->arrivalMs <= now) {
      const auto* p = arrivals[next++];
      JitterBufferPacket in{};
      in.data = reinterpret_cast<char*>(const_cast<uint8_t*>(p->payload.data()));
      in.len = static_cast<spx_uint32_t>(p->payload.size());
      in.timestamp = static_cast<spx_uint32_t>(p->sendMs);
      in.span = 20;
      in.sequence = p->seq;
      jitter_buffer_put(jb, &in);
    }
    JitterBufferPacket got{};
    got.data = data;
    got.len = sizeof(data);
    const int r = jitter_buffer_get(jb, &got, 20, nullptr);
    jitter_buffer_tick(jb);
    const double playedTs = jitter_buffer_get_pointer_timestamp(jb) - 20.0;
    if (r == JITTER_BUFFER_OK) {
      const size_t k = static_cast<size_t>(got.timestamp / 20);
      if (k < played.size()) played[k] = true;
    }
    if (tick >= 1500) {
      ++counted;
      if (r != JITTER_BUFFER_OK) ++concealed;
      delays.push_back(now - playedTs);
    }
  }
  jitter_buffer_destroy(jb);
  int arrived = 0, late = 0;
  for (size_t k = t.packets.size() / 2; k + 20 < t.packets.size(); ++k) {
    if (t.packets[k].lost) continue;
    ++arrived;
    if (!played[k]) ++late;
  }
  Result res{"speexdsp"};
  res.meanDelay = std::accumulate(delays.begin(), delays.end(), 0.0) / static_cast<double>(delays.size());
  res.p95Delay = Percentile(delays, 0.95);
  res.lateRate = arrived ? static_cast<double>(late) / arrived : 0;
  res.concealed = counted ? static_cast<double>(concealed) / counted : 0;
  return res;
}

// rtpjitterbuffer with a fixed latency of the oracle's quantile.
Result RunGst(int latencyMs) {
  const auto& t = Trace();
  const gst_peer::Played g = gst_peer::Run(t, latencyMs);
  Result r{"rtpjitterbuffer"};
  if (!g.any) {
    r.name = "rtpjitterbuffer (not installed)";
    return r;
  }
  std::vector<double> delays;
  int arrived = 0, late = 0, missing = 0, counted = 0;
  for (size_t k = t.packets.size() / 2; k < t.packets.size(); ++k) {
    ++counted;
    if (!g.played[k]) ++missing;
    if (t.packets[k].lost) continue;
    ++arrived;
    if (!g.played[k]) ++late;
  }
  const size_t half = g.delayMs.size() / 2;
  delays.assign(g.delayMs.begin() + static_cast<long>(half), g.delayMs.end());
  r.meanDelay = delays.empty() ? 0 : std::accumulate(delays.begin(), delays.end(), 0.0) / static_cast<double>(delays.size());
  r.p95Delay = Percentile(delays, 0.95);
  r.lateRate = arrived ? static_cast<double>(late) / arrived : 0;
  r.concealed = counted ? static_cast<double>(missing) / counted : 0;
  return r;
}

// CPU of one 10 ms output call (with the packets that arrived before it).
void BM_JitEqOutputCall(benchmark::State& state) {
  const auto& t = Trace();
  const auto arrivals = t.ByArrival();
  jiteq_test::OpusDecoder decoder;
  auto j = std::make_unique<jiteq_test::Instance>(32000, 360, 360 * 20 + 15300 * 12);
  OstraJitEQ_CodecDef def = decoder.Def(111);
  OstraJitEQ_CodecDbAdd(j->get(), &def);
  size_t next = 0;
  int tick = 0;
  std::vector<int16_t> out;
  for (auto _ : state) {
    if (tick == 6000) {
      state.PauseTiming();
      j = std::make_unique<jiteq_test::Instance>(32000, 360, 360 * 20 + 15300 * 12);
      OstraJitEQ_CodecDbAdd(j->get(), &def);
      next = 0;
      tick = 0;
      state.ResumeTiming();
    }
    const double now = tick++ * 10.0;
    while (next < arrivals.size() && arrivals[next]->arrivalMs <= now) {
      const auto* p = arrivals[next++];
      j->Insert(111, p->seq, p->timestamp, p->payload, 7, 0);
    }
    j->Out(&out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JitEqOutputCall);

// speexdsp's buffer alone (it does not decode): per 20 ms call, halved below.
void BM_SpeexOutputCall(benchmark::State& state) {
  const auto& t = Trace();
  const auto arrivals = t.ByArrival();
  JitterBuffer* jb = jitter_buffer_init(20);
  size_t next = 0;
  int tick = 0;
  char data[1500];
  for (auto _ : state) {
    if (tick == 3000) {
      state.PauseTiming();
      jitter_buffer_reset(jb);
      next = 0;
      tick = 0;
      state.ResumeTiming();
    }
    const double now = tick++ * 20.0;
    while (next < arrivals.size() && arrivals[next]->arrivalMs <= now) {
      const auto* p = arrivals[next++];
      JitterBufferPacket in{};
      in.data = reinterpret_cast<char*>(const_cast<uint8_t*>(p->payload.data()));
      in.len = static_cast<spx_uint32_t>(p->payload.size());
      in.timestamp = static_cast<spx_uint32_t>(p->sendMs);
      in.span = 20;
      in.sequence = p->seq;
      jitter_buffer_put(jb, &in);
    }
    JitterBufferPacket got{};
    got.data = data;
    got.len = sizeof(data);
    benchmark::DoNotOptimize(jitter_buffer_get(jb, &got, 20, nullptr));
    jitter_buffer_tick(jb);
  }
  jitter_buffer_destroy(jb);
}
BENCHMARK(BM_SpeexOutputCall);

void Print(const Result& r) {
  std::printf("  %-14s mean %6.1f ms  p95 %6.1f ms  late loss %5.2f %%  concealed %5.2f %%\n", r.name, r.meanDelay,
              r.p95Delay, 100 * r.lateRate, 100 * r.concealed);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv, 5);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const Result oracle = Oracle();
  const Result ours = RunJitEq();
  const int lateTarget = std::max(1, static_cast<int>(100 * ours.lateRate + 0.5));
  const Result speex = RunSpeex(lateTarget);
  const Result speexDefault = RunSpeex(4);
  std::printf("\nOne 60 s Opus trace, 10 %% loss, 0-200 ms jitter (steady second half):\n");
  Print(oracle);
  Print(ours);
  std::printf("  JitEq without the low limit (the level not held at 3/4 of the optimum):\n");
  const Result noLowLimit = RunJitEq(false);
  Print(noLowLimit);
  std::printf("  speexdsp at JitEq's late rate (%d %%):\n", lateTarget);
  Print(speex);
  std::printf("  speexdsp at its default late rate (4 %%):\n");
  Print(speexDefault);
  const Result gst = RunGst(static_cast<int>(oracle.p95Delay + 0.5));
  std::printf("  GStreamer's rtpjitterbuffer at the oracle's fixed latency (%.0f ms):\n", oracle.p95Delay);
  Print(gst);
  std::printf("p95 delay JitEq / speexdsp at the same late rate: %.2f (goal below 1)\n",
              speex.p95Delay > 0 ? ours.p95Delay / speex.p95Delay : 0.0);
  std::printf("p95 delay JitEq without the low limit / speexdsp: %.2f\n",
              speex.p95Delay > 0 ? noLowLimit.p95Delay / speex.p95Delay : 0.0);
  const double perCallSpeex = reporter.cpuTime("BM_SpeexOutputCall") / 2;
  std::printf("CPU per 10 ms output call: JitEq %.2f us (decoding included), speexdsp %.2f us (buffer only)\n",
              reporter.cpuTime("BM_JitEqOutputCall") / 1000.0, perCallSpeex / 1000.0);
  return 0;
}
