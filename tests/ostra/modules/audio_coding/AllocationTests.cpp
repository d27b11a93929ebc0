// No heap allocation per 10 ms block: a counting global allocator watches
// the send path (Add10MsData and Process) and the receive path
// (IncomingPacket and PlayoutData10Ms) once the codecs are set up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"

namespace {
// Replacements of the global allocation operators count heap requests while a flag is set, and the
// test sets it only around calls into the audio coding module. The flag and the counter are shared
// by the whole program, so a request from another thread inside a counted window counts too. Each
// window zeroes the counter, raises the flag, makes its calls, lowers the flag and adds the count
// to a sum that must end at zero.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// malloc(0) may return null, which would look like a failure here, so an empty request asks for
// one byte.
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// Forwarding to the single-object form counts an array request once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
// Memory from the operators above comes from malloc, so each delete form has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using acmtest::Codec;

TEST(AcmAllocationTest, NoAllocationPerBlockOnSendAndReceivePaths) {
  struct Case {
    ostra::CodecInst codec;
    int input_rate;
    int input_channels;
    bool fec;
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), 16000, 2, true},  // down-mix, resampling and RED
      {Codec("G722", 9, 16000, 320, 1, 64000), 16000, 1, false},
      {Codec("opus", 120, 48000, 960, 2, 64000), 48000, 2, false},
      {Codec("L16", 108, 16000, 320, 1, 256000), 32000, 1, false},
      {Codec("PCMU", 110, 8000, 160, 2, 64000), 8000, 2, false},  // the stereo split on reception
  };
  for (const auto& c : cases) {
    acmtest::PacketCollector collector;
    collector.packets.reserve(400);
    ostra::AudioCodingModuleImpl sender(1), receiver(2);
    sender.RegisterTransportCallback(&collector);
    ASSERT_EQ(0, sender.RegisterSendCodec(c.codec));
    ASSERT_EQ(0, sender.SetFECStatus(c.fec));
    ASSERT_EQ(0, receiver.RegisterReceiveCodec(c.codec));
    // 300 blocks of 10 ms, e.g. 48000 samples per channel at 16 kHz.
    auto input = acmtest::Tone(c.input_rate, 300 * c.input_rate / 100, c.input_channels);
    ostra::AudioFrame in_frame, out_frame;
    size_t delivered = 0;
    long during = 0;
    for (int b = 0; b < 300; ++b) {
      acmtest::FillFrame(in_frame, input, b, c.input_rate, c.input_channels,
                         static_cast<uint32_t>(b * c.input_rate / 100));
      // Warm-up: the first blocks may set up resamplers and decoders.
      const bool count = b >= 50;
      // The collector's own copies are the test's, not the module's.
      collector.record = !count;
      g_allocations = 0;
      g_counting = count;
      ASSERT_EQ(0, sender.Add10MsData(in_frame));
      sender.Process();
      g_counting = false;
      during += g_allocations;
      if (!count) {
        // A block need not complete a packet: 160 samples at 8 kHz span two blocks. The cursor
        // delivers each recorded packet once, and its index doubles as the sequence number.
        for (; delivered < collector.packets.size(); ++delivered) {
          const auto& p = collector.packets[delivered];
          ostra::OstraRTPHeader h;
          h.header.payloadType = p.payload_type;
          h.header.sequenceNumber = static_cast<uint16_t>(delivered);
          h.header.timestamp = p.timestamp;
          receiver.IncomingPacket(p.payload.data(), static_cast<int32_t>(p.payload.size()), h);
        }
      } else if (!collector.packets.empty() && c.codec.pltype != 127) {
        // Replay the last recorded packet with new numbers through the receive path.
        const auto& p = collector.packets.back();
        ostra::OstraRTPHeader h;
        h.header.payloadType = p.payload_type;
        h.header.sequenceNumber = static_cast<uint16_t>(b);
        // Sequence number and timestamp both advance with b, so the replays differ from one
        // another: block 50 adds 50000 to the timestamp, block 51 adds 51000.
        h.header.timestamp = p.timestamp + b * 1000;
        g_allocations = 0;
        g_counting = true;
        receiver.IncomingPacket(p.payload.data(), static_cast<int32_t>(p.payload.size()), h);
        g_counting = false;
        during += g_allocations;
      }
      g_allocations = 0;
      g_counting = count;
      // Playout also runs during warm-up, uncounted, so its first-use setup falls outside the sum.
      receiver.PlayoutData10Ms(c.input_rate, out_frame);
      g_counting = false;
      during += g_allocations;
    }
    // The sum covers blocks 50 to 299; warm-up blocks add zero because the flag stays down.
    EXPECT_EQ(0, during) << c.codec.plname;
  }
}
