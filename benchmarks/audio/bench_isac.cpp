// Microseconds per 30 ms of audio to encode and decode iSAC (30-ms frames,
// channel-independent at 20 and 32 kbit/s) beside libopus at 16 kHz and the
// same rates (20-ms frames, scaled to 30 ms), with the ratios of the paired
// repetitions printed at the end; then the round trip's SNR and segmental SNR
// on the voice signal at each rate; run by tools/run-benchmarks.sh.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "ostra/codecs/isac/isac_interface.h"
#include "ostra/codecs/isac/isac_internal.h"

namespace {

// Forty harmonics of 150 Hz reach 6 kHz, so both halves of the 16 kHz signal's band carry energy.
// The 2.5 Hz envelope swings the level between 0.2 and 1.0, which gives loud and quiet segments;
// the peak stays under 7500, within int16_t.
std::vector<int16_t> Voice(int samples) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) {
    double s = 0;
    for (int h = 1; h <= 40; ++h) s += std::sin(2 * M_PI * 150 * h * i / 16000.0) / h;
    v[i] = static_cast<int16_t>(4000 * s * (0.6 + 0.4 * std::sin(2 * M_PI * 2.5 * i / 16000.0)));
  }
  return v;
}

// Normalizes the cost to 30 ms of audio; frames_per_iteration_ms is the audio one iteration
// covers. An Opus iteration of 20 ms counts as 2/3 of a unit, so 20 us per iteration is shown as
// 30 us.
void PerThirtyMs(benchmark::State& state, double frames_per_iteration_ms) {
  state.counters["us_per_30ms"] = benchmark::Counter(double(state.iterations()) * frames_per_iteration_ms / 30 * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Sets up both directions in one instance, at the given rate in bit/s and with 30 ms frames. The
// caller owns the instance and releases it with OstraIsacfix_Free.
IsacfixInstance* MakeIsac(int rate) {
  IsacfixInstance* isac = nullptr;
  OstraIsacfix_Create(&isac);
  OstraIsacfix_EncoderInit(isac, 1);
  OstraIsacfix_DecoderInit(isac);
  OstraIsacfix_Control(isac, static_cast<int16_t>(rate), 30);
  return isac;
}

void BM_IsacEncode(benchmark::State& state) {
  IsacfixInstance* isac = MakeIsac(static_cast<int>(state.range(0)));
  const auto speech = Voice(480 * 50);
  uint8_t out[600];
  size_t at = 0;
  for (auto _ : state) {
    // The encoder takes 10 ms (160 samples) per call, so three calls make up one 30 ms frame.
    // Timing them together spreads the work of a whole frame evenly over the iterations.
    for (int k = 0; k < 3; ++k) benchmark::DoNotOptimize(OstraIsacfix_Encode(isac, speech.data() + at + 160 * k, out));
    // The modulus leaves out the last 480 samples, so the three calls can read a full frame from
    // every start.
    at = (at + 480) % (speech.size() - 480);
  }
  PerThirtyMs(state, 30);
  OstraIsacfix_Free(isac);
}

void BM_IsacDecode(benchmark::State& state) {
  IsacfixInstance* isac = MakeIsac(static_cast<int>(state.range(0)));
  const auto speech = Voice(480 * 50);
  std::vector<std::vector<uint8_t>> packets;
  uint8_t out[600];
  for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
    const int16_t n = OstraIsacfix_Encode(isac, speech.data() + at, out);
    // Calls that return no bytes are skipped, so the list holds only real packets: with 30 ms
    // frames, three calls yield one packet.
    if (n > 0) packets.emplace_back(out, out + n);
  }
  int16_t pcm[960], type;
  size_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        OstraIsacfix_Decode(isac, packets[f].data(), static_cast<int16_t>(packets[f].size()), pcm, &type));
    f = (f + 1) % packets.size();
  }
  PerThirtyMs(state, 30);
  OstraIsacfix_Free(isac);
}

void BM_OpusEncode(benchmark::State& state) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(static_cast<int>(state.range(0))));
  const auto speech = Voice(320 * 50);
  unsigned char out[400];
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_encode(enc, speech.data() + at, 320, out, sizeof(out)));
    at = (at + 320) % (speech.size() - 320);
  }
  // One iteration is a single 20 ms frame; the scaling makes it comparable with iSAC's 30 ms.
  PerThirtyMs(state, 20);
  opus_encoder_destroy(enc);
}

void BM_OpusDecode(benchmark::State& state) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
  OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(static_cast<int>(state.range(0))));
  const auto speech = Voice(320 * 50);
  std::vector<std::vector<unsigned char>> packets;
  for (int f = 0; f < 50; ++f) {
    unsigned char out[400];
    const int n = opus_encode(enc, speech.data() + f * 320, 320, out, sizeof(out));
    // An entry is added even when encoding fails, because the timed loop counts on exactly 50
    // packets.
    packets.emplace_back(out, out + (n > 0 ? n : 0));
  }
  int16_t pcm[320];
  int f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_decode(dec, packets[f].data(), static_cast<int>(packets[f].size()), pcm, 320, 0));
    f = (f + 1) % 50;
  }
  PerThirtyMs(state, 20);
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}

// The voice through the band split and join alone: the filter bank is
// all-pass, so the coded signal is compared with this, not the input.
std::vector<int16_t> FilterBankOnly(const std::vector<int16_t>& in) {
  // Both filter states start at zero and carry over from block to block; resetting them inside the
  // loop would put a discontinuity at each block edge.
  IsacfixSplitState split{};
  IsacfixJoinState join{};
  std::vector<int16_t> out;
  for (size_t at = 0; at + 480 <= in.size(); at += 480) {
    // The band arrays have 264 entries, but only the first 240 of each, half a block, go into the
    // join.
    int16_t block[480], low[264], high[264], first[240], second[240], o[480];
    std::memcpy(block, in.data() + at, sizeof(block));
    OstraIsacfix_SplitBands(block, low, high, &split);
    for (int k = 0; k < 240; ++k) {
      // Turns the two bands into the sum and difference signals JoinBands takes: low 100 and high
      // 30 give 131 and 70. The arithmetic is done in int and narrowed afterwards.
      first[k] = static_cast<int16_t>(low[k] + high[k] + 1);
      second[k] = static_cast<int16_t>(low[k] - high[k]);
    }
    OstraIsacfix_JoinBands(first, second, o, &join);
    out.insert(out.end(), o, o + 480);
  }
  return out;
}

// The -100 dB defaults lie below any useful result, so the first delay with a real measurement
// replaces them; they remain if nothing could be compared.
struct Quality {
  double snr = -100, segmental = -100, kbps = 0;
};

// SNR and segmental SNR (20-ms segments, each held to -10..35 dB) of the
// decoded voice at the best delay, after the first 200 ms.
Quality RoundTripQuality(int rate) {
  const auto voice = Voice(16000 * 4);
  const auto reference = FilterBankOnly(voice);
  // Separate instances keep the encoder's and decoder's states apart, as at the two ends of a
  // call.
  IsacfixInstance* enc = MakeIsac(rate);
  IsacfixInstance* dec = MakeIsac(rate);
  std::vector<int16_t> decoded;
  uint8_t out[600];
  int16_t pcm[960], type;
  size_t bytes = 0, packets = 0;
  for (size_t at = 0; at + 160 <= voice.size(); at += 160) {
    const int16_t n = OstraIsacfix_Encode(enc, voice.data() + at, out);
    // No packet is ready until a frame is full, so most calls end here.
    if (n <= 0) continue;
    bytes += n, ++packets;
    const int16_t got = OstraIsacfix_Decode(dec, out, n, pcm, &type);
    if (got > 0) decoded.insert(decoded.end(), pcm, pcm + got);
  }
  OstraIsacfix_Free(enc);
  OstraIsacfix_Free(dec);
  Quality q;
  // Bits per millisecond equal kbit/s: packets averaging 75 bytes give 8 * 75 / 30 = 20.
  q.kbps = packets ? 8.0 * bytes / (packets * 30.0) : 0;
  const size_t skip = 3200;
  // Tries lags of 0 to 119 samples, up to about 7.4 ms, because the decoded signal may trail the
  // reference. A wrong lag would count as noise even if the coding were perfect.
  for (int d = 0; d < 120; ++d) {
    double signal = 0, noise = 0, segments = 0, seg_sum = 0, seg_signal = 0, seg_noise = 0;
    int in_segment = 0;
    // Both bounds are needed: the lag shortens what is left of decoded, and the reference holds
    // whole 480-sample blocks only, 63840 of the 64000 samples. If decoded ends before the skip,
    // the sums stay zero, the SNR becomes minus infinity and the defaults in q are kept.
    for (size_t n = skip; n + d < decoded.size() && n < reference.size(); ++n) {
      const double e = double(decoded[n + d]) - reference[n];
      signal += double(reference[n]) * reference[n], noise += e * e;
      seg_signal += double(reference[n]) * reference[n], seg_noise += e * e;
      if (++in_segment == 320) {
        // The floors of 1.0 prevent a division by zero and the logarithm of zero in silent or
        // exact segments. The clamp stops one segment from dominating the mean: energies of 1e6
        // and 1e2 give 40 dB and count as 35. A last segment shorter than 320 samples is left out.
        seg_sum += std::clamp(10 * std::log10(std::max(seg_signal, 1.0) / std::max(seg_noise, 1.0)), -10.0, 35.0);
        ++segments, in_segment = 0, seg_signal = seg_noise = 0;
      }
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    // The lag is chosen by overall SNR alone; the segmental value reported is the one at that lag,
    // not its own maximum.
    if (snr > q.snr) q.snr = snr, q.segmental = segments ? seg_sum / segments : -100;
  }
  return q;
}

}  // namespace

BENCHMARK(BM_IsacEncode)->Arg(20000)->Arg(32000);
BENCHMARK(BM_OpusEncode)->Arg(20000)->Arg(32000);
BENCHMARK(BM_IsacDecode)->Arg(20000)->Arg(32000);
BENCHMARK(BM_OpusDecode)->Arg(20000)->Arg(32000);

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* what : {"Encode", "Decode"}) {
    // The rates are strings because they form part of the benchmark names, as in
    // BM_IsacDecode/32000, and must match the Arg values registered above.
    for (const char* rate : {"20000", "32000"}) {
      const std::string isac = std::string("BM_Isac") + what + "/" + rate;
      const std::string opus = std::string("BM_Opus") + what + "/" + rate;
      std::printf("%s at %s bit/s: iSAC %.1f us, Opus %.1f us per 30 ms; iSAC / Opus = %s\n", what, rate,
                  reporter.counter(isac, "us_per_30ms"), reporter.counter(opus, "us_per_30ms"),
                  bench::FormatRatio(reporter.counterRatioRange(isac, opus, "us_per_30ms")).c_str());
    }
  }
  for (int rate : {20000, 32000}) {
    const Quality q = RoundTripQuality(rate);
    std::printf("Round trip at %d bit/s: SNR %.2f dB, segmental SNR %.2f dB, %.1f kbit/s\n", rate, q.snr, q.segmental,
                q.kbps);
  }
  benchmark::Shutdown();
  return 0;
}
