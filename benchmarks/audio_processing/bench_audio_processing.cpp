// Each processing component alone, the chain a call runs (mobile echo
// control, noise suppression, fixed digital gain control, high-pass filter,
// voice detection), and the same chain with the full echo canceller in place
// of the mobile one, on speech-like noise at 8, 16 and 32 kHz. The
// counter (fraction_of_10ms) is the share of the block's 10 ms spent processing it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ostra/modules/audio_processing/audio_processing.h"

namespace {

using ostra::AudioFrame;
using ostra::AudioProcessing;

enum Component { kHighPass, kLevel, kVoice, kNoise, kGain, kEchoMobile, kChain, kEchoFull, kChainFull };

std::vector<int16_t> Speech(int rate, int samples) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<int16_t> out(samples);
  double y1 = 0, y2 = 0;
  for (int i = 0; i < samples; ++i) {
    const double env = std::fabs(std::sin(M_PI * i / (0.3 * rate)));
    const double y = noise(rng) + 1.8 * y1 - 0.9 * y2;
    y2 = y1;
    y1 = y;
    out[i] = static_cast<int16_t>(std::clamp(env * y * 1500, -32768.0, 32767.0));
  }
  return out;
}

void BM_Component(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const auto which = static_cast<Component>(state.range(1));
  AudioProcessing* apm = AudioProcessing::Create(0);
  apm->set_sample_rate_hz(rate);
  const bool chain = which == kChain || which == kChainFull;
  if (which == kHighPass || chain) apm->high_pass_filter()->Enable(true);
  if (which == kLevel) apm->level_estimator()->Enable(true);
  if (which == kVoice || chain) apm->voice_detection()->Enable(true);
  if (which == kNoise || chain) apm->noise_suppression()->Enable(true);
  if (which == kEchoFull || which == kChainFull) apm->echo_cancellation()->Enable(true);
  if (which == kEchoMobile || which == kChain) {
    apm->echo_control_mobile()->Enable(true);
    apm->echo_control_mobile()->enable_comfort_noise(false);
  }
  if (which == kGain || chain) {
    apm->gain_control()->set_mode(ostra::GainControl::kFixedDigital);
    apm->gain_control()->Enable(true);
  }
  const int n = rate / 100;
  const int blocks = 100;
  const auto input = Speech(rate, n * blocks);
  AudioFrame frame;
  int b = 0;
  for (auto _ : state) {
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = n;
    std::copy(input.begin() + n * b, input.begin() + n * (b + 1), frame.data_);
    // The far end is the same block a few blocks earlier.
    AudioFrame render = frame;
    std::copy(input.begin() + n * ((b + 95) % blocks), input.begin() + n * ((b + 95) % blocks + 1), render.data_);
    b = (b + 1) % blocks;
    apm->AnalyzeReverseStream(&render);
    apm->set_stream_delay_ms(50);
    benchmark::DoNotOptimize(apm->ProcessStream(&frame));
  }
  AudioProcessing::Destroy(apm);
  // Seconds of processing per second of audio.
  state.counters["fraction_of_10ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int rate : {8000, 16000, 32000}) {
    for (int c = kHighPass; c <= kChainFull; ++c) b->Args({rate, c});
  }
  b->ArgNames({"rate", "component(0hpf,1level,2vad,3ns,4agc,5aecm,6chain,7aec,8chain_aec)"});
}

BENCHMARK(BM_Component)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
