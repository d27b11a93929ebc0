// Echo reduction and CPU of the engine's capture chain for calls (mobile echo
// control, noise suppression) beside speexdsp's echo canceller and
// preprocessor on the same synthetic echo path: far-end speech-like noise
// played and heard back through a short room response, no near-end talker.
// Prints the echo return loss enhancement of each over the last second and
// the CPU per 10 ms block; speexdsp is linked here only, as the yardstick.
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "ostra/modules/audio_processing/audio_processing.h"

namespace {

constexpr int kRate = 16000;
constexpr int kBlock = kRate / 100;
constexpr int kSeconds = 8;

std::vector<int16_t> FarEnd() {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 1);
  std::vector<int16_t> out(kRate * kSeconds);
  double y1 = 0, y2 = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Syllables with pauses between them: a far end that never pauses reads
    // as background noise to the mobile echo control, which then leaves it.
    const double env = std::max(0.0, std::sin(M_PI * static_cast<double>(i) / (0.4 * kRate)));
    const double y = noise(rng) + 1.6 * y1 - 0.8 * y2;
    y2 = y1;
    y1 = y;
    out[i] = static_cast<int16_t>(std::clamp(env * y * 1200, -32768.0, 32767.0));
  }
  return out;
}

// The loudspeaker-to-microphone path: 8 ms of delay and a decaying tail,
// about 5 dB quieter than the loudspeaker.
std::vector<int16_t> Echo(const std::vector<int16_t>& far) {
  std::vector<double> ir(160, 0.0);
  for (size_t k = 128; k < ir.size(); ++k) ir[k] = 0.08 * std::exp(-0.15 * static_cast<double>(k - 128));
  std::vector<int16_t> out(far.size());
  for (size_t i = 0; i < far.size(); ++i) {
    double acc = 0;
    for (size_t k = 0; k < ir.size() && k <= i; ++k) acc += ir[k] * far[i - k];
    out[i] = static_cast<int16_t>(std::clamp(acc, -32768.0, 32767.0));
  }
  return out;
}

// Echo return loss enhancement over the last two seconds, counting only the
// blocks where the echo is there to be removed.
double ErleDb(const std::vector<int16_t>& mic, const std::vector<int16_t>& out) {
  double in = 0, left = 0;
  for (size_t b = mic.size() - 2 * kRate; b + kBlock <= mic.size(); b += kBlock) {
    double pin = 0, pout = 0;
    for (size_t i = b; i < b + kBlock; ++i) {
      pin += static_cast<double>(mic[i]) * mic[i];
      pout += static_cast<double>(out[i]) * out[i];
    }
    if (pin < 1e4 * kBlock) continue;  // a pause
    in += pin;
    left += pout;
  }
  return 10 * std::log10(std::max(in, 1.0) / std::max(left, 1.0));
}

struct Outcome {
  double erleDb = 0;
  double usPerBlock = 0;
};

Outcome RunEngineChain(const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  ostra::AudioProcessing* apm = ostra::AudioProcessing::Create(0);
  apm->set_sample_rate_hz(kRate);
  apm->echo_control_mobile()->Enable(true);
  apm->echo_control_mobile()->enable_comfort_noise(false);
  apm->echo_control_mobile()->set_routing_mode(ostra::EchoControlMobile::kSpeakerphone);
  apm->noise_suppression()->set_level(ostra::NoiseSuppression::kModerate);
  apm->noise_suppression()->Enable(true);
  apm->high_pass_filter()->Enable(true);
  std::vector<int16_t> out(mic.size());
  ostra::AudioFrame frame;
  const auto start = std::chrono::steady_clock::now();
  for (size_t b = 0; b + kBlock <= far.size(); b += kBlock) {
    frame.sample_rate_hz_ = kRate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = kBlock;
    std::copy(far.begin() + static_cast<long>(b), far.begin() + static_cast<long>(b + kBlock), frame.data_);
    apm->AnalyzeReverseStream(&frame);
    std::copy(mic.begin() + static_cast<long>(b), mic.begin() + static_cast<long>(b + kBlock), frame.data_);
    apm->set_stream_delay_ms(10);
    apm->ProcessStream(&frame);
    std::copy(frame.data_, frame.data_ + kBlock, out.begin() + static_cast<long>(b));
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  ostra::AudioProcessing::Destroy(apm);
  Outcome o;
  o.erleDb = ErleDb(mic, out);
  o.usPerBlock = us / static_cast<double>(far.size() / kBlock);
  return o;
}

Outcome RunSpeex(const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  SpeexEchoState* echo = speex_echo_state_init(kBlock, kRate / 5);
  int rate = kRate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  SpeexPreprocessState* pre = speex_preprocess_state_init(kBlock, kRate);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  std::vector<int16_t> out(mic.size());
  const auto start = std::chrono::steady_clock::now();
  for (size_t b = 0; b + kBlock <= far.size(); b += kBlock) {
    speex_echo_cancellation(echo, &mic[b], &far[b], &out[b]);
    speex_preprocess_run(pre, &out[b]);
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
  Outcome o;
  o.erleDb = ErleDb(mic, out);
  o.usPerBlock = us / static_cast<double>(far.size() / kBlock);
  return o;
}

void BM_EchoReduction(benchmark::State& state) {
  const auto far = FarEnd();
  const auto mic = Echo(far);
  Outcome ours, speex;
  for (auto _ : state) {
    ours = RunEngineChain(far, mic);
    speex = RunSpeex(far, mic);
  }
  state.counters["erle_engine_db"] = ours.erleDb;
  state.counters["erle_speexdsp_db"] = speex.erleDb;
  state.counters["us_per_10ms_engine"] = ours.usPerBlock;
  state.counters["us_per_10ms_speexdsp"] = speex.usPerBlock;
  std::printf("echo cut: engine %.1f dB, speexdsp %.1f dB; CPU per 10 ms: engine %.1f us, speexdsp %.1f us (ratio %.2f)\n",
              ours.erleDb, speex.erleDb, ours.usPerBlock, speex.usPerBlock,
              speex.usPerBlock > 0 ? ours.usPerBlock / speex.usPerBlock : 0.0);
}
BENCHMARK(BM_EchoReduction)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
