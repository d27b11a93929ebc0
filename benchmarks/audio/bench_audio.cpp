// The fixed-point FFT against FFTW's complex transform of the same length, and
// the real DFT against FFTW's real-input one, at the sizes the echo control and
// noise suppressor use (128 and 256 points), the resampler against libsamplerate on
// 10 ms blocks for the engine's ratios, and the voice activity detector's cost
// per 10 ms frame as a fraction of real time. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/utility/fft4g.h"
#include "ostra/common_audio/vad/vad.h"

namespace {

std::vector<int16_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0, 3000);
  std::vector<int16_t> v(n);
  for (auto& x : v) x = int16_t(std::clamp(d(rng), -32000.0, 32000.0));
  return v;
}

// --- FFT -------------------------------------------------------------------------

// The fixed-point transform through its slot (the vector kernels the init
// routine chose) and through the portable routine it must equal.
void FixedFFT(benchmark::State& state, OstraSpl_RealForwardFFTFn forward) {
  const int order = int(state.range(0));
  const int n = 1 << order;
  RealFFT* fft = OstraSpl_CreateRealFFT(order);
  std::vector<int16_t> in(2 * n, 0), out(2 * n);
  const auto samples = Noise(n, 1);
  for (int i = 0; i < n; ++i) in[2 * i] = samples[i];
  for (auto _ : state) {
    forward(fft, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  OstraSpl_FreeRealFFT(fft);
}
void BM_OurFixedFFT(benchmark::State& state) { FixedFFT(state, OstraSpl_RealForwardFFT); }
void BM_OurFixedFFTPortable(benchmark::State& state) { FixedFFT(state, OstraSpl_RealForwardFFTC); }

// FFTW on the same transform: n complex points in, n out.
void BM_FftwComplex(benchmark::State& state) {
  const int n = 1 << state.range(0);
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const auto samples = Noise(n, 1);
  for (int i = 0; i < n; ++i) {
    in[i][0] = samples[i];
    in[i][1] = 0;
  }
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void BM_OurRealDft(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  std::vector<float> a(n), w(n / 2);
  std::vector<size_t> ip(2 + n);
  const auto samples = Noise(n, 2);
  ip[0] = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) a[i] = samples[i];
    Ostra_rdft(n, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_FftwRealToComplex(benchmark::State& state) {
  const int n = 1 << state.range(0);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const auto samples = Noise(n, 3);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) in[i] = samples[i];
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

// Nine repetitions each (bench::Initialize), interleaved at random with the
// other side's, so each pair of runs saw the same load.
BENCHMARK(BM_OurFixedFFT)->Arg(7)->Arg(8);
BENCHMARK(BM_OurFixedFFTPortable)->Arg(7)->Arg(8);
BENCHMARK(BM_FftwComplex)->Arg(7)->Arg(8);
BENCHMARK(BM_OurRealDft)->Arg(7)->Arg(8);
BENCHMARK(BM_FftwRealToComplex)->Arg(7)->Arg(8);

// --- Resampler -----------------------------------------------------------------

const int kRates[][2] = {{48000, 16000}, {16000, 48000}, {48000, 32000}, {32000, 48000},
                         {16000, 8000},  {8000, 16000},  {32000, 16000}, {48000, 8000}};

void BM_OurResampler(benchmark::State& state) {
  const int fin = kRates[state.range(0)][0], fout = kRates[state.range(0)][1];
  ostra::Resampler resampler(fin, fout, ostra::kResamplerSynchronous);
  const auto in = Noise(fin / 100, 4);
  std::vector<int16_t> out(fout / 100);
  int length = 0;
  for (auto _ : state) {
    resampler.Push(in.data(), int(in.size()), out.data(), int(out.size()), length);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(fin) + "->" + std::to_string(fout));
}

void BM_LibSamplerate(benchmark::State& state) {
  const int fin = kRates[state.range(0)][0], fout = kRates[state.range(0)][1];
  int error = 0;
  SRC_STATE* src = src_new(SRC_SINC_FASTEST, 1, &error);
  const auto in16 = Noise(fin / 100, 4);
  std::vector<float> in(in16.size()), out(fout / 100 + 16);
  std::vector<int16_t> out16(out.size());
  for (auto _ : state) {
    // The same 16-bit blocks in and out as ours, so the conversions count too.
    src_short_to_float_array(in16.data(), in.data(), int(in.size()));
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = double(fout) / fin;
    src_process(src, &data);
    src_float_to_short_array(out.data(), out16.data(), int(data.output_frames_gen));
    benchmark::DoNotOptimize(out16.data());
  }
  src_delete(src);
  state.SetLabel(std::to_string(fin) + "->" + std::to_string(fout));
}

BENCHMARK(BM_OurResampler)->DenseRange(0, 7);
BENCHMARK(BM_LibSamplerate)->DenseRange(0, 7);

// --- Voice activity detector ------------------------------------------------------

void BM_Vad10ms(benchmark::State& state) {
  const int rate = int(state.range(0));
  VadInst* vad = nullptr;
  OstraVad_Create(&vad);
  OstraVad_Init(vad);
  const auto signal = Noise(rate, 5);  // one second, fed 10 ms at a time
  const int frame = rate / 100;
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OstraVad_Process(vad, rate, signal.data() + at, frame));
    at = (at + frame) % (signal.size() - frame + 1);
  }
  OstraVad_Free(vad);
}

BENCHMARK(BM_Vad10ms)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000);

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  OstraSpl_Init();  // fills the transform slots, as every caller does
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (int order : {7, 8}) {
    const std::string a = "BM_OurFixedFFT/" + std::to_string(order);
    const std::string b = "BM_OurRealDft/" + std::to_string(order);
    const std::string p = "BM_OurFixedFFTPortable/" + std::to_string(order);
    const std::string c = "BM_FftwComplex/" + std::to_string(order);
    const std::string f = "BM_FftwRealToComplex/" + std::to_string(order);
    std::printf("%d-point complex transform: fixed-point FFT / FFTW = %s, portable routine / FFTW = %s "
                "(medians %.0f, %.0f, %.0f ns)\n",
                1 << order, bench::FormatRatio(reporter.timeRatioRange(a, c)).c_str(),
                bench::FormatRatio(reporter.timeRatioRange(p, c)).c_str(), reporter.time(a), reporter.time(p),
                reporter.time(c));
    std::printf("%d-point real transform: real DFT / FFTW real-input = %s (medians %.0f, %.0f ns)\n", 1 << order,
                bench::FormatRatio(reporter.timeRatioRange(b, f)).c_str(), reporter.time(b), reporter.time(f));
  }
  for (int i = 0; i < 8; ++i) {
    const std::string ours = "BM_OurResampler/" + std::to_string(i);
    const std::string theirs = "BM_LibSamplerate/" + std::to_string(i);
    std::printf("resample 10 ms %5d -> %5d Hz: ours / libsamplerate (sinc fastest) = %s (medians %.0f vs %.0f ns)\n",
                kRates[i][0], kRates[i][1], bench::FormatRatio(reporter.timeRatioRange(ours, theirs)).c_str(),
                reporter.time(ours), reporter.time(theirs));
  }
  for (int rate : {8000, 16000, 32000, 48000}) {
    const double ns = reporter.time("BM_Vad10ms/" + std::to_string(rate));
    std::printf("voice activity detector, 10 ms at %5d Hz: %.0f ns = %.5f of real time\n", rate, ns, ns / 1e7);
  }
  benchmark::Shutdown();
  return 0;
}
