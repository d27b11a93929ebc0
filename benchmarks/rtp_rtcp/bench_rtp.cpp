// ns and heap allocations per compound RTCP packet, parsed by our parser and
// by GStreamer's gst_rtcp_buffer (the same packets, every field read), and
// written by our RTCP sender. Goal: no allocation, and parsing at most as
// slow as GStreamer's.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace {

// Atomic because any thread may allocate, and constant-initialized, so allocations made by static
// constructors before main find it ready.
std::atomic<uint64_t> allocations{0};

}  // namespace

// Every heap allocation of the process is counted; the replaced operators
// pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  // Relaxed order is enough, since nothing but the count itself is read from it. The default
  // operator new[] calls this operator, so arrays are counted too; direct calls to malloc are not.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, but operator new must give a valid pointer even for size 0, hence
  // the one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced along with the plain one, so that each delete ends in the free
// that matches malloc.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace ostra;

// Packets as our module sends them: a sender's SR with report blocks and
// SDES, and a receiver's RR with SDES, NACK and REMB.
struct Packets {
  Packets() {
    // The sender's packet goes in first and the receiver's second. Each round uses a new module,
    // but both share the clock and the transport.
    for (bool sender : {true, false}) {
      RtpRtcp::Configuration configuration;
      configuration.audio = true;
      configuration.clock = &clock;
      configuration.outgoing_transport = &transport;
      std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
      module->RegisterSendPayload(test::Pcmu());
      module->RegisterReceivePayload(test::Pcmu());
      module->SetRTCPStatus(kRtcpCompound);
      module->SetCNAME(sender ? "sender@example.org" : "receiver@example.org");
      auto rtp = test::RtpPacket(0, false, 1, 160, 0x4242);
      module->IncomingPacket(rtp.data(), static_cast<uint16_t>(rtp.size()));
      RTCPReportBlock block;
      block.fractionLost = 3;
      for (uint32_t ssrc = 1; ssrc <= 4; ++ssrc) module->AddRTCPReportBlock(ssrc, &block);
      if (sender) {
        const uint8_t payload[160] = {0};
        module->SendOutgoingData(kAudioFrameSpeech, 0, 0, -1, payload, 160);
        module->SetSendingStatus(true);
        module->SendRTCP(kRtcpFlagReport);
      } else {
        const uint32_t ssrcs[1] = {0x4242};
        module->SetREMBStatus(true);
        module->SetREMBData(300000, 1, ssrcs);
        module->SetNACKStatus(kNackRtcp, 0);
        // A NACK item holds one packet number and a 16-bit mask for the 16 after it. 11 and 15 fit
        // in the mask of 10 (bits 0 and 4, so 0x0011), while 40 is 30 further on and needs a
        // second item.
        const uint16_t nack[] = {10, 11, 15, 40};
        module->SendNACK(nack, 4);
      }
      // Only the newest packet is kept, whatever the setup calls above may have sent before it. It
      // is copied, since the transport goes on recording.
      packets.push_back(transport.rtcp.back());
    }
  }
  // The modules hold pointers to the clock and the transport. As members these exist before the
  // constructor's body runs, and each module is gone by the end of its round.
  test::SimulatedClock clock;
  test::RecordingTransport transport;
  std::vector<std::vector<uint8_t>> packets;
};

Packets& TestPackets() {
  // Built on the first call and never deleted, so the packet bytes stay at one address for the
  // GStreamer buffers that wrap them.
  static Packets* const packets = new Packets();
  return *packets;
}

// Reads every field of every item, as a receiver would.
uint64_t WalkOurs(const std::vector<uint8_t>& packet) {
  using namespace RTCPUtility;
  RTCPParser parser(packet.data(), packet.size(), true);
  // The sum has no meaning of its own: returning it to DoNotOptimize keeps the compiler from
  // dropping the reads. It is not comparable with WalkGst's, which adds up other values.
  uint64_t sum = 0;
  // The parser steps through items, not packets: a report with four blocks yields one step for its
  // header and one for each block.
  for (RTCPPacketTypes t = parser.Begin(); t != kRtcpNotValidCode; t = parser.Iterate()) {
    const RTCPPacket& p = parser.Packet();
    switch (t) {
      case kRtcpSrCode:
        sum += p.SR.SenderSSRC + p.SR.NTPMostSignificant + p.SR.NTPLeastSignificant + p.SR.RTPTimestamp +
               p.SR.SenderPacketCount + p.SR.SenderOctetCount;
        break;
      case kRtcpRrCode:
        sum += p.RR.SenderSSRC;
        break;
      case kRtcpReportBlockItemCode:
        sum += p.ReportBlockItem.SSRC + p.ReportBlockItem.FractionLost + p.ReportBlockItem.CumulativeNumOfPacketsLost +
               p.ReportBlockItem.ExtendedHighestSequenceNumber + p.ReportBlockItem.Jitter + p.ReportBlockItem.LastSR +
               p.ReportBlockItem.DelayLastSR;
        break;
      case kRtcpSdesChunkCode:
        // The name counts by its first character only, made unsigned so that a negative char does
        // not extend its sign into the sum.
        sum += p.CName.SenderSSRC + static_cast<uint8_t>(p.CName.CName[0]);
        break;
      case kRtcpRtpfbNackItemCode:
        sum += p.NACKItem.PacketID + p.NACKItem.BitMask;
        break;
      case kRtcpPsfbRembItemCode:
        sum += p.REMBItem.BitRate + p.REMBItem.NumberOfSSRCs;
        break;
      default:
        break;
    }
  }
  return sum;
}

uint64_t WalkGst(GstBuffer* buffer) {
  // The map call expects an initialized structure with no buffer in it yet.
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  uint64_t sum = 0;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return 0;
  GstRTCPPacket packet;
  for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
       more = gst_rtcp_packet_move_to_next(&packet)) {
    const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
    if (type == GST_RTCP_TYPE_SR || type == GST_RTCP_TYPE_RR) {
      // A receiver report has no sender info, so for it everything but the SSRC stays zero.
      guint32 ssrc = 0, rtptime = 0, packets = 0, octets = 0;
      guint64 ntp = 0;
      if (type == GST_RTCP_TYPE_SR) {
        gst_rtcp_packet_sr_get_sender_info(&packet, &ssrc, &ntp, &rtptime, &packets, &octets);
      } else {
        ssrc = gst_rtcp_packet_rr_get_ssrc(&packet);
      }
      sum += ssrc + ntp + rtptime + packets + octets;
      const guint count = gst_rtcp_packet_get_rb_count(&packet);
      for (guint i = 0; i < count; ++i) {
        guint32 source = 0, exthighestseq = 0, jitter = 0, lsr = 0, dlsr = 0;
        guint8 fraction = 0;
        gint32 lost = 0;
        gst_rtcp_packet_get_rb(&packet, i, &source, &fraction, &lost, &exthighestseq, &jitter, &lsr, &dlsr);
        // The cumulative loss is signed, since duplicates can make it negative; the cast keeps the
        // sum unsigned.
        sum += source + fraction + static_cast<uint32_t>(lost) + exthighestseq + jitter + lsr + dlsr;
      }
    } else if (type == GST_RTCP_TYPE_SDES) {
      // Two levels: the outer loop visits the chunks, one per SSRC, and the inner one the entries
      // of a chunk, such as the CNAME.
      for (gboolean item = gst_rtcp_packet_sdes_first_item(&packet); item;
           item = gst_rtcp_packet_sdes_next_item(&packet)) {
        sum += gst_rtcp_packet_sdes_get_ssrc(&packet);
        for (gboolean entry = gst_rtcp_packet_sdes_first_entry(&packet); entry;
             entry = gst_rtcp_packet_sdes_next_entry(&packet)) {
          GstRTCPSDESType sdesType;
          guint8 length = 0;
          guint8* data = nullptr;
          gst_rtcp_packet_sdes_get_entry(&packet, &sdesType, &length, &data);
          // The first byte is read only when the entry has one.
          sum += length + (length > 0 ? data[0] : 0);
        }
      }
    } else if (type == GST_RTCP_TYPE_RTPFB || type == GST_RTCP_TYPE_PSFB) {
      sum += gst_rtcp_packet_fb_get_sender_ssrc(&packet) + gst_rtcp_packet_fb_get_media_ssrc(&packet);
      const guint16 length = gst_rtcp_packet_get_length(&packet);
      const guint8* fci = gst_rtcp_packet_fb_get_fci(&packet);
      const guint fciLength = gst_rtcp_packet_fb_get_fci_length(&packet);
      // The feedback length counts 32-bit words, so word i starts at byte 4 * i. The first and
      // last byte of each word are read: with two words, bytes 0, 3, 4 and 7. NACK and REMB are
      // thus touched as raw bytes here, where WalkOurs reads them as decoded fields.
      for (guint i = 0; fci != nullptr && i < fciLength; ++i) sum += fci[4 * i] + fci[4 * i + 3];
      sum += length;
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
  return sum;
}

void BM_OurRtcpParse(benchmark::State& state) {
  const auto& packets = TestPackets().packets;
  // Taken after TestPackets has built the packets, so the allocations of that setup stay out of
  // the figure.
  const uint64_t before = allocations.load();
  uint64_t parsed = 0;
  for (auto _ : state) {
    // One iteration parses both packets, so the reported time is for the pair, while the counters
    // divide by single packets.
    for (const auto& packet : packets) benchmark::DoNotOptimize(WalkOurs(packet));
    parsed += packets.size();
  }
  state.counters["allocs/packet"] = static_cast<double>(allocations.load() - before) / static_cast<double>(parsed);
  state.SetItemsProcessed(static_cast<int64_t>(parsed));
}
BENCHMARK(BM_OurRtcpParse);

void BM_GstRtcpParse(benchmark::State& state) {
  const auto& packets = TestPackets().packets;
  std::vector<GstBuffer*> buffers;
  for (const auto& packet : packets) {
    // The buffers wrap the packets' bytes without copying them. With no release function given,
    // GStreamer never frees those bytes, and the read-only flag goes with the const_cast: WalkGst
    // maps them for reading only.
    buffers.push_back(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(packet.data()),
                                                  packet.size(), 0, packet.size(), nullptr, nullptr));
  }
  uint64_t parsed = 0;
  for (auto _ : state) {
    for (GstBuffer* buffer : buffers) benchmark::DoNotOptimize(WalkGst(buffer));
    parsed += buffers.size();
  }
  // This releases the wrappers; the bytes still belong to TestPackets.
  for (GstBuffer* buffer : buffers) gst_buffer_unref(buffer);
  state.SetItemsProcessed(static_cast<int64_t>(parsed));
}
BENCHMARK(BM_GstRtcpParse);

// Reports every packet as sent in full and stores none. A transport that kept the packets would
// add its own allocations to those counted for the sender.
class CountingTransport : public Transport {
 public:
  int SendPacket(int, const void*, int len) override { return len; }
  int SendRTCPPacket(int, const void*, int len) override {
    bytes += static_cast<uint64_t>(len);
    return len;
  }
  uint64_t bytes = 0;
};

void BM_OurRtcpWrite(benchmark::State& state) {
  test::SimulatedClock clock;
  // Declared before the module, so it outlives the module that holds a pointer to it.
  CountingTransport transport;
  RtpRtcp::Configuration configuration;
  configuration.audio = true;
  configuration.clock = &clock;
  configuration.outgoing_transport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  module->RegisterSendPayload(test::Pcmu());
  module->RegisterReceivePayload(test::Pcmu());
  module->SetRTCPStatus(kRtcpCompound);
  module->SetCNAME("sender@example.org");
  auto rtp = test::RtpPacket(0, false, 1, 160, 0x4242);
  module->IncomingPacket(rtp.data(), static_cast<uint16_t>(rtp.size()));
  RTCPReportBlock block;
  for (uint32_t ssrc = 1; ssrc <= 4; ++ssrc) module->AddRTCPReportBlock(ssrc, &block);
  const uint8_t payload[160] = {0};
  module->SendOutgoingData(kAudioFrameSpeech, 0, 0, -1, payload, 160);
  module->SetSendingStatus(true);
  // The count starts once the module is set up, leaving its creation and the first media packet
  // out.
  const uint64_t before = allocations.load();
  uint64_t written = 0;
  for (auto _ : state) {
    // Each call is counted as one packet. Nothing in the loop moves the simulated clock, so every
    // report is written at the same time.
    module->SendRTCP(kRtcpFlagReport);
    ++written;
  }
  state.counters["allocs/packet"] = static_cast<double>(allocations.load() - before) / static_cast<double>(written);
  state.counters["bytes/packet"] = static_cast<double>(transport.bytes) / static_cast<double>(written);
  state.SetItemsProcessed(static_cast<int64_t>(written));
}
BENCHMARK(BM_OurRtcpWrite);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before any GStreamer call. It also takes its own options out of argv, so the
  // benchmark library does not see them.
  gst_init(&argc, &argv);
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Below 1 our parser is the faster one: 300 ns against 600 ns is a ratio of 0.5. The names are
  // looked up as text, so they have to follow the functions registered above.
  std::printf("\ncompound RTCP parse, ours / gst_rtcp_buffer: %s (medians %.0f vs %.0f ns per pair of packets)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_OurRtcpParse", "BM_GstRtcpParse")).c_str(),
              reporter.time("BM_OurRtcpParse"), reporter.time("BM_GstRtcpParse"));
  std::printf("compound RTCP write: %.0f ns per packet\n", reporter.time("BM_OurRtcpWrite"));
  benchmark::Shutdown();
  return 0;
}
