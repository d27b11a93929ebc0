// Packets recovered by ULP FEC at 5 % random loss with 20 % FEC overhead:
// the same VP8 media packets (GStreamer's rtpvp8pay of a vp8enc stream)
// protected by our producer and by GStreamer's rtpulpfecenc at the same
// percentage, both decoded by our FEC receiver over the same loss
// patterns. Goal: we recover at least as many (ratio >= 1.0). Also timed:
// our protection and our recovery per media packet.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/producer_fec.h"
#include "ostra/modules/rtp_rtcp/source/receiver_fec.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpStreamFile.h"

namespace {

using namespace ostra;
using Stream = std::vector<std::vector<uint8_t>>;

// The pipelines below spell these payload types out again (pt=96, pt=97, pt=100), so a change here
// has to be made there too. IsFec compares packets of both streams with kFec.
constexpr int kRed = 96;
constexpr int kFec = 97;
constexpr int kVp8 = 100;
constexpr int kOverheadPercent = 20;
constexpr double kLoss = 0.05;
constexpr int kLossPatterns = 200;

Stream ReadRtpStream(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return test::ParseRtpStream(file);
}

// GStreamer's media packets alone, and the same with its FEC, in RED.
bool GstreamerStreams(Stream* media, Stream* theirs) {
  char pattern[] = "/tmp/rellix-bench-fec-XXXXXX";
  // mkdtemp writes the unique name over the X's, which is why the pattern is a writable array and
  // not a string literal.
  if (mkdtemp(pattern) == nullptr) return false;
  const std::string folder = pattern;
  // Both pipelines start from this one text, so each run encodes the same 600 test frames with the
  // same settings. The sequence numbers start at 1000, as they do in OurStream.
  const std::string source = "videotestsrc num-buffers=600 pattern=ball ! video/x-raw,width=640,height=360,"
                             "framerate=30/1 ! vp8enc keyframe-max-dist=60 target-bitrate=3000000 deadline=1 "
                             "! rtpvp8pay pt=100 mtu=1100 seqnum-offset=1000 ";
  const std::string plain = "gst-launch-1.0 -q " + source + "! rtpstreampay ! filesink location=" + folder + "/media.rtp";
  // rtpstreampay puts a length before each packet; without it the packet boundaries would be lost
  // in the file.
  const std::string fec = "gst-launch-1.0 -q " + source + "! rtpulpfecenc pt=97 multipacket=true percentage=" +
                          std::to_string(kOverheadPercent) +
                          " ! rtpredenc pt=96 allow-no-red-blocks=true ! rtpstreampay ! filesink location=" + folder +
                          "/red.rtp";
  const bool ok = std::system(plain.c_str()) == 0 && std::system(fec.c_str()) == 0;
  // The files have to be read before the folder is removed below, which happens whether or not the
  // pipelines succeeded.
  if (ok) {
    *media = ReadRtpStream(folder + "/media.rtp");
    *theirs = ReadRtpStream(folder + "/red.rtp");
  }
  std::filesystem::remove_all(folder);
  return ok && !media->empty() && !theirs->empty();
}

// Our sender's way: each media packet in RED, FEC after a group of frames.
Stream OurStream(const Stream& media, const FecProtectionParams& params) {
  ForwardErrorCorrection fec(0);
  ProducerFEC producer(&fec);
  Stream out;
  uint16_t seq = 1000;
  for (const auto& packet : media) {
    producer.SetFecParameters(&params, 0);
    std::vector<uint8_t> copy = packet;
    // Media and FEC share one run of sequence numbers, so the media packets are renumbered: if one
    // FEC packet follows 1000 and 1001, it takes 1002 and the next media packet 1003. The number
    // sits at bytes 2 and 3 of the RTP header.
    WriteBigEndian16(copy.data() + 2, seq++);
    // Assumes the fixed 12-byte RTP header, without CSRCs or an extension: a packet of 1100 bytes
    // has 1088 of payload. IsFec and Decode make the same assumption.
    const uint16_t payload = static_cast<uint16_t>(copy.size() - 12);
    auto red = producer.BuildRedPacket(copy.data(), payload, 12, kRed);
    out.emplace_back(red->data(), red->data() + red->length());
    // FEC is computed over the renumbered copy, so that a recovered packet carries the number it
    // was sent with. Decode finds it by that number.
    producer.AddRtpPacketAndGenerateFec(copy.data(), payload, 12);
    // All the FEC that is ready is drained before the next media packet, so it takes the sequence
    // numbers right after its group.
    while (producer.FecAvailable()) {
      auto fecPacket = producer.GetFecPacket(kRed, kFec, seq++, 12);
      out.emplace_back(fecPacket->data(), fecPacket->data() + fecPacket->length());
    }
  }
  return out;
}

// The byte after the RTP header is the RED header: its low seven bits are the inner payload type,
// its top bit says whether another block follows. 0x61 gives 97, which is FEC; 0x64 gives 100,
// which is media.
bool IsFec(const std::vector<uint8_t>& packet) { return packet.size() > 12 && (packet[12] & 0x7f) == kFec; }

struct Outcome {
  int lost = 0;
  int recovered = 0;
};

// Media packets lost and brought back under one loss pattern.
Outcome Decode(const Stream& stream, uint32_t seed) {
  std::mt19937 random(seed);
  // One draw is made per packet, FEC included, so a seed always repeats its losses for a given
  // stream. Two streams with FEC in different places lose different media packets under the same
  // seed.
  std::bernoulli_distribution drop(kLoss);
  ReceiverFEC receiver(0);
  receiver.SetPayloadTypeFEC(kFec);
  std::vector<bool> lostMedia;
  std::vector<uint16_t> lostSeq;
  Outcome outcome;
  std::vector<ForwardErrorCorrection::PacketPtr> delivered;
  // One flag per 16-bit sequence number. The count holds while no number repeats, that is for
  // streams of at most 65536 packets; beyond that, another packet with the same number would make
  // a lost one look recovered.
  std::vector<bool> seen(65536, false);
  for (const auto& packet : stream) {
    const uint16_t seq = ReadBigEndian16(packet.data() + 2);
    if (drop(random)) {
      // A lost FEC packet is not counted as a loss, but it still lowers what can be recovered.
      if (!IsFec(packet)) {
        ++outcome.lost;
        lostSeq.push_back(seq);
      }
      continue;
    }
    OstraRTPHeader header;
    if (!RTPHeaderParser(packet.data(), static_cast<uint32_t>(packet.size())).Parse(header)) continue;
    bool isFec = false;
    if (receiver.AddReceivedFECPacket(&header, packet.data(), static_cast<uint16_t>(packet.size() - 12), isFec) != 0) {
      continue;
    }
    receiver.ProcessReceivedFEC(&delivered);
  }
  // The delivered list holds packets that arrived as well as rebuilt ones, so only the numbers
  // noted as lost are looked up in it.
  for (const auto& packet : delivered) seen[ReadBigEndian16(packet->data + 2)] = true;
  for (uint16_t seq : lostSeq) outcome.recovered += seen[seq] ? 1 : 0;
  return outcome;
}

double Overhead(const Stream& stream);

// Our rate and group size whose measured overhead comes closest to the
// target without passing it: a small frame's group closes by the overhead
// rule, so the nominal rate alone does not give the overhead.
FecProtectionParams ParamsForOverhead(const Stream& media) {
  FecProtectionParams best;
  double bestOverhead = -1;
  // Rates 1, 4, ... 253 with eight group sizes make 680 trials, and each protects the whole media
  // stream once.
  for (int rate = 1; rate <= 255; rate += 3) {
    for (int frames : {1, 2, 3, 4, 5, 6, 8, 10}) {
      FecProtectionParams params;
      params.fec_rate = rate;
      params.max_fec_frames = frames;
      const double overhead = Overhead(OurStream(media, params));
      // The small tolerance keeps rounding from rejecting exactly 20 %. On a tie the earlier trial
      // stays, with the lower rate or, at the same rate, the smaller group. If nothing fits, the
      // default parameters are returned.
      if (overhead <= kOverheadPercent / 100.0 + 1e-9 && overhead > bestOverhead) {
        bestOverhead = overhead;
        best = params;
      }
    }
  }
  return best;
}

double Overhead(const Stream& stream) {
  int fec = 0;
  for (const auto& packet : stream) fec += IsFec(packet) ? 1 : 0;
  // Relative to the media packets, not to the whole stream: 20 FEC packets beside 100 media
  // packets are 0.20, not 20 / 120.
  return static_cast<double>(fec) / static_cast<double>(stream.size() - fec);
}

// Filled in by main before the benchmarks run and only read by them.
Stream media;
Stream theirs;
Stream ours;
FecProtectionParams ourParams;

void BM_OurProtection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OurStream(media, ourParams));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(media.size()));
}
BENCHMARK(BM_OurProtection)->Unit(benchmark::kMillisecond);

void BM_OurRecovery(benchmark::State& state) {
  // Each iteration takes a new seed, so the time is averaged over many loss patterns instead of
  // one.
  uint32_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(Decode(ours, seed++));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(media.size()));
}
BENCHMARK(BM_OurRecovery)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!GstreamerStreams(&media, &theirs)) {
    std::fprintf(stderr, "bench_fec needs gst-launch-1.0 with vp8enc, rtpulpfecenc and rtpredenc\n");
    return 1;
  }
  // The parameters are fitted to this run's media, and the final stream is then built with them;
  // the comparison and both benchmarks depend on that order.
  ourParams = ParamsForOverhead(media);
  ours = OurStream(media, ourParams);
  Outcome ourTotal, theirTotal;
  for (uint32_t seed = 1; seed <= kLossPatterns; ++seed) {
    const Outcome o = Decode(ours, seed);
    const Outcome t = Decode(theirs, seed);
    ourTotal.lost += o.lost;
    ourTotal.recovered += o.recovered;
    theirTotal.lost += t.lost;
    theirTotal.recovered += t.recovered;
  }
  // Losses are pooled over all patterns before dividing, so a pattern with more losses weighs more
  // than one with few.
  const double ourRate = static_cast<double>(ourTotal.recovered) / ourTotal.lost;
  const double theirRate = static_cast<double>(theirTotal.recovered) / theirTotal.lost;
  std::printf("media packets %zu; FEC overhead: ours %.1f %% (rate %d/256, up to %d frames a group), "
              "rtpulpfecenc %.1f %%\n",
              media.size(), 100 * Overhead(ours), ourParams.fec_rate, ourParams.max_fec_frames,
              100 * Overhead(theirs));
  std::printf("recovered at %.0f %% loss over %d patterns: ours %d of %d (%.1f %%), rtpulpfecenc %d of %d (%.1f %%)\n",
              100 * kLoss, kLossPatterns, ourTotal.recovered, ourTotal.lost, 100 * ourRate, theirTotal.recovered,
              theirTotal.lost, 100 * theirRate);
  std::printf("ratio ours / rtpulpfecenc = %.3f (goal >= 1.0)\n", ourRate / theirRate);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
