// The fixed-point FFT against FFTW's complex transform of the same length, and
// the real DFT against FFTW's real-input one, at the sizes the echo control and
// noise suppressor use (128 and 256 points), the resampler against libsamplerate on
// 10 ms blocks for the engine's ratios (each of its three sinc converters, with
// every converter's measured pass band and stop-band rejection printed beside
// the time, so the ratio can be read against the converter whose bands match
// ours), and the voice activity detector's cost per 10 ms frame as a fraction
// of real time. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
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

// libsamplerate's sinc converters, best to fastest.
const int kSrcTypes[] = {SRC_SINC_BEST_QUALITY, SRC_SINC_MEDIUM_QUALITY, SRC_SINC_FASTEST};
const char* const kSrcNames[] = {"sinc best", "sinc medium", "sinc fastest"};

void BM_LibSamplerate(benchmark::State& state) {
  const int fin = kRates[state.range(0)][0], fout = kRates[state.range(0)][1];
  int error = 0;
  SRC_STATE* src = src_new(kSrcTypes[state.range(1)], 1, &error);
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
BENCHMARK(BM_LibSamplerate)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2}});

// A converter's bands, measured with tones fed 10 ms at a time: the pass
// band as the highest fraction of the lower rate's Nyquist frequency up to
// which every tone keeps its level within 0.5 dB, and the stop-band
// rejection as the worst level (dB under the tone) of what else reaches the
// output from tones whose aliases or images fall beyond 1.1 times that
// Nyquist frequency.
struct Bands {
  double passBand = 0;
  double rejectionDb = 0;
};
using TenMs = std::function<void(const int16_t* in, int inLength, std::vector<int16_t>& out)>;

// The tone's level and what is left beside it, both over the tone's power:
// the output projected on the tone's sine and cosine after the filters settle.
void ToneAndRest(const std::vector<int16_t>& out, int rate, double f, double amplitude, double* gain, double* rest) {
  const size_t from = static_cast<size_t>(rate) / 5, to = out.size();
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0;
  for (size_t n = from; n < to; ++n) {
    const double w = 2 * M_PI * f * double(n) / rate, sn = std::sin(w), cs = std::cos(w), y = out[n];
    ss += sn * sn, sc += sn * cs, cc += cs * cs, ys += y * sn, yc += y * cs, yy += y * y;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  const double count = double(to - from), tonePower = amplitude * amplitude / 2;
  const double fitted = (a * a * ss + 2 * a * b * sc + b * b * cc) / count;
  *gain = fitted / tonePower;
  *rest = std::max(yy / count - fitted, 1e-3) / tonePower;
}

Bands MeasureBands(int fin, int fout, const std::function<TenMs()>& make) {
  const double nyquist = std::min(fin, fout) / 2.0, amplitude = 16000;
  auto run = [&](double f, double* gain, double* rest) {
    TenMs tenMs = make();
    std::vector<int16_t> in(static_cast<size_t>(fin / 100)), out, block;
    for (int b = 0; b < 100; ++b) {  // one second
      for (size_t n = 0; n < in.size(); ++n) {
        in[n] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * f * double(b * int(in.size()) + int(n)) / fin)));
      }
      tenMs(in.data(), int(in.size()), block);
      out.insert(out.end(), block.begin(), block.end());
    }
    ToneAndRest(out, fout, f, amplitude, gain, rest);
  };
  Bands bands;
  double gain = 0, rest = 0;
  for (int step = 50; step < 100; ++step) {
    run(nyquist * step / 100.0, &gain, &rest);
    if (std::fabs(10 * std::log10(gain)) > 0.5) break;
    bands.passBand = step / 100.0;
  }
  double worst = 0;
  if (fout < fin) {
    // Tones above the output's Nyquist frequency alias into it: all of the
    // output is rejected signal.
    for (double f = 1.1 * nyquist; f < std::min(fin / 2.0, 1.9 * nyquist); f += 0.05 * nyquist) {
      run(f, &gain, &rest);
      worst = std::max(worst, gain + rest);
    }
  } else {
    // Tones in the input's band leave images at fin - f and beyond.
    for (double f = 0.1 * nyquist; f <= 0.9 * nyquist; f += 0.05 * nyquist) {
      run(f, &gain, &rest);
      worst = std::max(worst, rest);
    }
  }
  bands.rejectionDb = -10 * std::log10(worst);
  return bands;
}

Bands OurBands(int fin, int fout) {
  return MeasureBands(fin, fout, [fin, fout]() -> TenMs {
    auto resampler = std::make_shared<ostra::Resampler>(fin, fout, ostra::kResamplerSynchronous);
    return [resampler, fout](const int16_t* in, int length, std::vector<int16_t>& out) {
      out.assign(static_cast<size_t>(fout / 100), 0);
      int produced = 0;
      resampler->Push(in, length, out.data(), int(out.size()), produced);
      out.resize(static_cast<size_t>(std::max(produced, 0)));
    };
  });
}

Bands SrcBands(int fin, int fout, int type) {
  return MeasureBands(fin, fout, [fin, fout, type]() -> TenMs {
    int error = 0;
    std::shared_ptr<SRC_STATE> src(src_new(type, 1, &error), src_delete);
    return [src, fin, fout](const int16_t* in, int length, std::vector<int16_t>& out) {
      std::vector<float> fi(static_cast<size_t>(length)), fo(static_cast<size_t>(fout / 100 + 64));
      src_short_to_float_array(in, fi.data(), length);
      SRC_DATA data{};
      data.data_in = fi.data();
      data.input_frames = length;
      data.data_out = fo.data();
      data.output_frames = long(fo.size());
      data.src_ratio = double(fout) / fin;
      src_process(src.get(), &data);
      out.assign(static_cast<size_t>(data.output_frames_gen), 0);
      src_float_to_short_array(fo.data(), out.data(), int(out.size()));
    };
  });
}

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
    const int fin = kRates[i][0], fout = kRates[i][1];
    const std::string ours = "BM_OurResampler/" + std::to_string(i);
    const Bands mine = OurBands(fin, fout);
    std::printf("resample 10 ms %5d -> %5d Hz: ours %.0f ns, pass band %.2f of Nyquist, rejection %.0f dB\n", fin,
                fout, reporter.time(ours), mine.passBand, mine.rejectionDb);
    for (int t = 0; t < 3; ++t) {
      const std::string theirs = "BM_LibSamplerate/" + std::to_string(i) + "/" + std::to_string(t);
      const Bands bands = SrcBands(fin, fout, kSrcTypes[t]);
      std::printf("    ours / libsamplerate %-12s = %-40s (%.0f ns, pass band %.2f, rejection %.0f dB)\n",
                  kSrcNames[t], bench::FormatRatio(reporter.timeRatioRange(ours, theirs)).c_str(),
                  reporter.time(theirs), bands.passBand, bands.rejectionDb);
    }
  }
  for (int rate : {8000, 16000, 32000, 48000}) {
    const double ns = reporter.time("BM_Vad10ms/" + std::to_string(rate));
    std::printf("voice activity detector, 10 ms at %5d Hz: %.0f ns = %.5f of real time\n", rate, ns, ns / 1e7);
  }
  benchmark::Shutdown();
  return 0;
}
