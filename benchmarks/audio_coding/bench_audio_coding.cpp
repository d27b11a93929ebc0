// Encode and decode cost per 10 ms block through the audio coding module
// (buffering, VAD bookkeeping, packetization callback; on receive the jitter
// buffer and playout), beside the same codec library called directly with
// the same settings. Prints module / library per codec and direction.
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <spandsp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"

namespace {

// Two sines whose peaks add up to at most 9000, within int16_t. Both frequencies are whole numbers
// of hertz, so one second holds whole cycles and callers can loop from the last block to the first
// without a click.
std::vector<int16_t> Tone(int rate, int samples) {
  std::vector<int16_t> s(samples);
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    s[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1730 * t));
  }
  return s;
}

// pacsize is the samples in a packet at freq, so 960 at 48000 Hz is 20 ms. A name shorter than the
// plname array is terminated by strncpy's zero padding; the array's last byte is not written here.
ostra::CodecInst Codec(const char* name, int pltype, int freq, int pacsize, int channels, int rate) {
  ostra::CodecInst c;
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
  return c;
}

// Receives the packets the module produces. It always counts bytes, but copies packets only when
// keep is set, up to 500, so that the encode benchmark does not pay for allocations in the sink.
class Sink : public ostra::AudioPacketizationCallback {
 public:
  int32_t SendData(ostra::FrameType, uint8_t, uint32_t ts, const uint8_t* data, uint16_t len,
                   const ostra::RTPFragmentationHeader*) override {
    if (keep && packets.size() < 500) {
      packets.emplace_back(data, data + len);
      timestamps.push_back(ts);
    }
    bytes += len;
    return 0;
  }
  bool keep = false;
  size_t bytes = 0;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> timestamps;
};

// Both codecs use 20 ms packets, two 10 ms blocks each. The benchmarks' even and odd block logic
// depends on that.
const ostra::CodecInst kOpus = Codec("opus", 111, 48000, 960, 1, 32000);
const ostra::CodecInst kG722 = Codec("G722", 9, 16000, 320, 1, 64000);

// One iteration: one 10 ms block in (a packet every second block).
void BM_ModuleEncode(benchmark::State& state, ostra::CodecInst codec) {
  ostra::AudioCodingModuleImpl acm(1);
  Sink sink;
  acm.RegisterTransportCallback(&sink);
  acm.RegisterSendCodec(codec);
  // Samples in 10 ms: 480 for Opus and 160 for G.722.
  const int n = codec.plfreq / 100;
  const auto signal = Tone(codec.plfreq, 100 * n);
  ostra::AudioFrame frame;
  frame.sample_rate_hz_ = codec.plfreq;
  frame.samples_per_channel_ = n;
  frame.num_channels_ = 1;
  uint32_t ts = 0;
  int block = 0;
  for (auto _ : state) {
    std::memcpy(frame.data_, signal.data() + block * n, n * sizeof(int16_t));
    frame.timestamp_ = ts;
    // The timestamp runs on in samples while block wraps after 100, so the module sees continuous
    // time although the audio repeats.
    ts += n;
    block = (block + 1) % 100;
    // Add10MsData hands over the block before Process runs, and both are timed as the cost of 10
    // ms.
    acm.Add10MsData(frame);
    benchmark::DoNotOptimize(acm.Process());
  }
  benchmark::DoNotOptimize(sink.bytes);
}

void BM_LibopusEncode(benchmark::State& state) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(kOpus.rate));
  const auto signal = Tone(48000, 100 * 480);
  int16_t frame[960];
  uint8_t out[1500];
  int block = 0;
  for (auto _ : state) {
    // Gathers two blocks into one 20 ms frame as the module must, so the copy is paid on each
    // iteration and the encode on every second one. The average is then per 10 ms, like the
    // module's. Because 100 is even, the wrap of block never splits a pair.
    std::memcpy(frame + (block % 2) * 480, signal.data() + block * 480, 480 * sizeof(int16_t));
    if (block % 2 == 1) benchmark::DoNotOptimize(opus_encode(enc, frame, 960, out, sizeof(out)));
    block = (block + 1) % 100;
  }
  opus_encoder_destroy(enc);
}

void BM_SpandspG722Encode(benchmark::State& state) {
  // With a null state spandsp allocates one, which g722_encode_free releases at the end.
  g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, G722_PACKED);
  const auto signal = Tone(16000, 100 * 160);
  int16_t frame[320];
  uint8_t out[320];
  int block = 0;
  for (auto _ : state) {
    std::memcpy(frame + (block % 2) * 160, signal.data() + block * 160, 160 * sizeof(int16_t));
    // Only the odd block completes the 320 samples; at 64 kbit/s they become 160 bytes.
    if (block % 2 == 1) benchmark::DoNotOptimize(g722_encode(enc, out, frame, 320));
    block = (block + 1) % 100;
  }
  g722_encode_free(enc);
}

// Packets of one second of the tone, encoded by the module.
Sink EncodedSecond(const ostra::CodecInst& codec) {
  ostra::AudioCodingModuleImpl acm(1);
  Sink sink;
  // Must be set before the first Process call, or the packets would be counted but not stored. 100
  // blocks at two per packet make about 50 packets, far below the sink's limit.
  sink.keep = true;
  acm.RegisterTransportCallback(&sink);
  acm.RegisterSendCodec(codec);
  const int n = codec.plfreq / 100;
  const auto signal = Tone(codec.plfreq, 100 * n);
  ostra::AudioFrame frame;
  frame.sample_rate_hz_ = codec.plfreq;
  frame.samples_per_channel_ = n;
  for (int b = 0; b < 100; ++b) {
    std::memcpy(frame.data_, signal.data() + b * n, n * sizeof(int16_t));
    frame.timestamp_ = static_cast<uint32_t>(b * n);
    acm.Add10MsData(frame);
    acm.Process();
  }
  return sink;
}

// One iteration: 10 ms played out (a packet arriving every second block).
void BM_ModuleDecode(benchmark::State& state, ostra::CodecInst codec, int playout_rate) {
  const Sink encoded = EncodedSecond(codec);
  // RTP timestamps for G.722 advance at 8000 Hz although the audio is sampled at 16000 Hz, so a 20
  // ms packet moves them by 160, not 320. Opus uses its 48000 Hz clock, where the step equals
  // pacsize, 960.
  const uint32_t ticks = codec.plfreq == 16000 && codec.pltype == 9 ? 160 : static_cast<uint32_t>(codec.pacsize);
  ostra::AudioCodingModuleImpl acm(2);
  acm.RegisterReceiveCodec(codec);
  ostra::AudioFrame out;
  ostra::OstraRTPHeader h;
  h.header.payloadType = static_cast<uint8_t>(codec.pltype);
  uint32_t ts = 0;
  uint16_t seq = 0;
  size_t next = 0;
  int block = 0;
  for (auto _ : state) {
    if (block % 2 == 0) {
      // Sequence number and timestamp keep growing while the stored packets repeat, so the
      // receiver sees one unbroken stream instead of old duplicates. The 16-bit number wraps from
      // 65535 to 0, as RTP expects.
      h.header.sequenceNumber = seq++;
      h.header.timestamp = ts;
      ts += ticks;
      const auto& p = encoded.packets[next];
      next = (next + 1) % encoded.packets.size();
      // The packet goes in before the playout of the same iteration; its 20 ms then cover this 10
      // ms request and the next, so arrival and playout stay balanced.
      acm.IncomingPacket(p.data(), static_cast<int32_t>(p.size()), h);
    }
    ++block;
    benchmark::DoNotOptimize(acm.PlayoutData10Ms(playout_rate, out));
  }
}

void BM_LibopusDecode(benchmark::State& state) {
  const Sink encoded = EncodedSecond(kOpus);
  int error = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
  int16_t pcm[960];
  size_t next = 0;
  int block = 0;
  for (auto _ : state) {
    // Decodes 20 ms on every second iteration and does nothing on the others, which makes the mean
    // time the cost per 10 ms, as in BM_ModuleDecode.
    if (block++ % 2 == 0) {
      const auto& p = encoded.packets[next];
      next = (next + 1) % encoded.packets.size();
      benchmark::DoNotOptimize(opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), pcm, 960, 0));
    }
  }
  opus_decoder_destroy(dec);
}

void BM_SpandspG722Decode(benchmark::State& state) {
  const Sink encoded = EncodedSecond(kG722);
  g722_decode_state_t* dec = g722_decode_init(nullptr, 64000, G722_PACKED);
  // A 160-byte packet decodes to 320 samples, so the buffer has room for twice that.
  int16_t pcm[640];
  size_t next = 0;
  int block = 0;
  for (auto _ : state) {
    if (block++ % 2 == 0) {
      const auto& p = encoded.packets[next];
      next = (next + 1) % encoded.packets.size();
      benchmark::DoNotOptimize(g722_decode(dec, pcm, p.data(), static_cast<int>(p.size())));
    }
  }
  g722_decode_free(dec);
}

BENCHMARK_CAPTURE(BM_ModuleEncode, opus, kOpus);
BENCHMARK(BM_LibopusEncode);
BENCHMARK_CAPTURE(BM_ModuleEncode, g722, kG722);
BENCHMARK(BM_SpandspG722Encode);
// The module is asked for 32000 Hz playout while BM_LibopusDecode decodes at 48000 Hz, so the
// ratio also includes what that difference in rate costs.
BENCHMARK_CAPTURE(BM_ModuleDecode, opus, kOpus, 32000);
BENCHMARK(BM_LibopusDecode);
BENCHMARK_CAPTURE(BM_ModuleDecode, g722, kG722, 16000);
BENCHMARK(BM_SpandspG722Decode);

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // Each row holds the module's name, the library's name and a label. The names must match the
  // registrations, where BENCHMARK_CAPTURE appends its second argument after a slash, as in
  // BM_ModuleEncode/opus.
  const char* pairs[][3] = {
      {"BM_ModuleEncode/opus", "BM_LibopusEncode", "Opus encode"},
      {"BM_ModuleEncode/g722", "BM_SpandspG722Encode", "G.722 encode"},
      {"BM_ModuleDecode/opus", "BM_LibopusDecode", "Opus decode (with jitter buffer)"},
      {"BM_ModuleDecode/g722", "BM_SpandspG722Decode", "G.722 decode (with jitter buffer)"},
  };
  for (const auto& p : pairs) {
    std::printf("%-34s per 10 ms: module / library = %s (medians %.0f vs %.0f ns)\n", p[2],
                bench::FormatRatio(reporter.timeRatioRange(p[0], p[1])).c_str(), reporter.time(p[0]),
                reporter.time(p[1]));
  }
  benchmark::Shutdown();
  return 0;
}
