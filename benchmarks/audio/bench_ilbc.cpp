// Microseconds per frame to encode and decode iLBC (20 and 30 ms modes)
// beside libopus at 8 kHz and a similar bit rate (15.2 and 13.3 kbit/s; a
// 30 ms frame's audio as Opus frames of 20 and 10 ms),
// with the ratios of the paired repetitions printed at the end; run by
// tools/run-benchmarks.sh.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "ostra/codecs/ilbc/ilbc_interface.h"

namespace {

// Sums 12 harmonics of 140 Hz, each at amplitude 1/h, for a voice-like buzz that reaches up to
// 1680 Hz, well inside the 4 kHz an 8 kHz stream can carry. A sum of this shape stays below about
// 1.86, so the scaled peak is under 7500 and the cast to int16_t cannot overflow.
std::vector<int16_t> Voice(int samples) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) {
    double s = 0;
    for (int h = 1; h <= 12; ++h) s += std::sin(2 * M_PI * 140 * h * i / 8000.0) / h;
    v[i] = static_cast<int16_t>(4000 * s);
  }
  return v;
}

void BM_IlbcEncode(benchmark::State& state) {
  // At 8 kHz a millisecond is 8 samples, so bl is 160 for the 20 ms mode and 240 for the 30 ms
  // mode.
  const int mode = static_cast<int>(state.range(0)), bl = mode * 8;
  OstraIlbcfix_EncoderState* enc = nullptr;
  OstraIlbcfix_EncoderCreate(&enc);
  OstraIlbcfix_EncoderInit(enc, static_cast<int16_t>(mode));
  const auto speech = Voice(bl * 50);
  // Sized for the larger frame: 13.33 kbit/s over 30 ms is 400 bits, or 50 bytes; the 20 ms mode
  // needs 38.
  uint8_t out[50];
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OstraIlbcfix_Encode(enc, speech.data() + at, static_cast<int16_t>(bl), out));
    // Steps through the signal frame by frame and wraps before the end, so a full frame is there
    // to read. In 20 ms mode the modulus is 8000 - 160 = 7840: the last start is 7680, and the
    // next step goes back to 0.
    at = (at + bl) % (speech.size() - bl);
  }
  // The rate divides iterations * 1e-6 by the elapsed seconds, and the inversion turns that into
  // microseconds per iteration: 1000 iterations in 0.02 s give 0.05, inverted 20 us. The reporter
  // in main finds the value under this key.
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  OstraIlbcfix_EncoderFree(enc);
}

void BM_IlbcDecode(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0)), bl = mode * 8, bytes = mode == 20 ? 38 : 50;
  OstraIlbcfix_EncoderState* enc = nullptr;
  OstraIlbcfix_DecoderState* dec = nullptr;
  OstraIlbcfix_EncoderCreate(&enc);
  OstraIlbcfix_EncoderInit(enc, static_cast<int16_t>(mode));
  OstraIlbcfix_DecoderCreate(&dec);
  OstraIlbcfix_DecoderInit(dec, static_cast<int16_t>(mode));
  const auto speech = Voice(bl * 50);
  std::vector<uint8_t> frames(50 * bytes);
  // All 50 frames are encoded before the timed loop, so only decoding is measured. They lie at a
  // fixed stride of bytes, which is how the loop below finds frame f.
  for (int f = 0; f < 50; ++f) OstraIlbcfix_Encode(enc, speech.data() + f * bl, static_cast<int16_t>(bl), &frames[f * bytes]);
  int16_t pcm[240], type;
  int f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OstraIlbcfix_Decode(dec, &frames[f * bytes], static_cast<int16_t>(bytes), pcm, &type));
    f = (f + 1) % 50;
  }
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  OstraIlbcfix_EncoderFree(enc);
  OstraIlbcfix_DecoderFree(dec);
}

// Opus has no 30 ms frame: the 30 ms of an iLBC frame go out as a 20 ms
// and a 10 ms frame, so each side codes the same audio per iteration.
std::vector<int> OpusFrames(int ms) { return ms == 30 ? std::vector<int>{160, 80} : std::vector<int>{ms * 8}; }

void BM_OpusEncode(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0)), bl = ms * 8;
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &error);
  // 13333 bit/s matches the 50 bytes per 30 ms of iLBC's longer mode, as 15200 matches 38 bytes
  // per 20 ms.
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(ms == 20 ? 15200 : 13333));
  const auto speech = Voice(bl * 50);
  const std::vector<int> frames = OpusFrames(ms);
  unsigned char out[200];
  size_t at = 0;
  for (auto _ : state) {
    // The inner loop moves its own offset through the parts of the block, 160 then 80 samples for
    // 30 ms, while at moves by the whole block.
    size_t in = at;
    for (int n : frames) {
      benchmark::DoNotOptimize(opus_encode(enc, speech.data() + in, n, out, sizeof(out)));
      in += static_cast<size_t>(n);
    }
    at = (at + bl) % (speech.size() - bl);
  }
  // One iteration covers ms of audio however many Opus calls it takes, so at 30 ms the counter
  // holds the sum of both calls and compares directly with one iLBC frame.
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  opus_encoder_destroy(enc);
}

void BM_OpusDecode(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0)), bl = ms * 8;
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &error);
  OpusDecoder* dec = opus_decoder_create(8000, 1, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(ms == 20 ? 15200 : 13333));
  const auto speech = Voice(bl * 50);
  const std::vector<int> frames = OpusFrames(ms);
  // One entry per Opus frame in coding order: 50 packets for 20 ms, or 100 alternating between 20
  // ms and 10 ms.
  std::vector<std::vector<unsigned char>> packets;
  for (int f = 0; f < 50; ++f) {
    size_t in = static_cast<size_t>(f * bl);
    for (int n : frames) {
      unsigned char out[200];
      const int bytes = opus_encode(enc, speech.data() + in, n, out, sizeof(out));
      // A failed encode leaves an empty packet rather than none, which keeps the alternation of
      // frame lengths in step with the decode loop.
      packets.emplace_back(out, out + (bytes > 0 ? bytes : 0));
      in += static_cast<size_t>(n);
    }
  }
  int16_t pcm[240];
  size_t p = 0;
  for (auto _ : state) {
    // n must be the length of the packet at p, since opus_decode needs room for the whole packet.
    // The packet count is a multiple of frames.size(), so p wraps only between iterations and the
    // pairing holds.
    for (int n : frames) {
      benchmark::DoNotOptimize(opus_decode(dec, packets[p].data(), static_cast<int>(packets[p].size()), pcm, n, 0));
      p = (p + 1) % packets.size();
    }
  }
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}

}  // namespace

BENCHMARK(BM_IlbcEncode)->Arg(20)->Arg(30);
BENCHMARK(BM_OpusEncode)->Arg(20)->Arg(30);
BENCHMARK(BM_IlbcDecode)->Arg(20)->Arg(30);
BENCHMARK(BM_OpusDecode)->Arg(20)->Arg(30);

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* what : {"Encode", "Decode"}) {
    for (const char* mode : {"20", "30"}) {
      // The lookup key must equal the registered name, function plus argument, such as
      // BM_IlbcEncode/20. A change to a function name or an Arg value has to be made here too.
      const std::string ilbc = std::string("BM_Ilbc") + what + "/" + mode;
      const std::string opus = std::string("BM_Opus") + what + "/" + mode;
      std::printf("%s, %s ms frames: iLBC %.1f us, Opus %.1f us per frame; iLBC / Opus = %s\n", what, mode,
                  reporter.counter(ilbc, "us_per_frame"), reporter.counter(opus, "us_per_frame"),
                  bench::FormatRatio(reporter.counterRatioRange(ilbc, opus, "us_per_frame")).c_str());
    }
  }
  benchmark::Shutdown();
  return 0;
}
