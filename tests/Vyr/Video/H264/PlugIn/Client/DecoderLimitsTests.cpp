// What one source may cost the receiver: the slices one picture hands the
// decoding core, and the receiver's thread, shared by every source, which
// never waits for a source whose dispatcher is behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "Platform/Clock/Clock.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

std::vector<WirePacket> Stream(uint32_t count, uint32_t intraAt) {
  plat::ScopedVirtualClock clock;  // the encoder makes one intra picture a second of it
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  enc.Send(320, 240, 0, intraAt);
  plat::VirtualClock::advance(2 * VYR_TIME_NANOS_PER_SECOND);
  enc.encoder->ops->requestIntra(enc.encoder);
  enc.Send(320, 240, intraAt, count - intraAt);
  return enc.Take();
}

// Slices of one timestamp without a marker, each a copy of a real one: the
// core is given no more of them than a picture may hold.
TEST(H264DecoderLimits, APictureHandsTheCoreABoundedNumberOfSlices) {
  const std::vector<WirePacket> packets = Stream(12, 10);
  ASSERT_EQ(packets.size(), 12u);  // one packet a frame
  struct Case {
    uint32_t slices;
    uint32_t refused;
  } cases[] = {{VYR_SVC_DECODER_MAX_SLICES - 1, 0}, {VYR_SVC_DECODER_MAX_SLICES + 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slices);
    DecoderHarness dec("H264-SVC");
    dec.Feed(packets[0]);
    dec.Drain();
    // Frame 8 is of the base temporal level: none of it waits or expires.
    WirePacket slice = packets[8];
    ASSERT_EQ(LayerOf(slice.payload).first, 0);
    slice.header.marker = false;
    uint16_t seq = packets[0].header.sequenceNumber;
    for (uint32_t i = 0; i < c.slices; ++i) {
      slice.header.sequenceNumber = ++seq;
      dec.Feed(slice);
      dec.Drain();
    }
    // The intra picture after starts the source again.
    WirePacket intra = packets[10];
    ASSERT_TRUE(intra.info.intraStart);
    intra.header.sequenceNumber = ++seq;
    dec.Feed(intra);
    dec.Drain();
    EXPECT_EQ(dec.svc()->slicesRefused, c.refused);
    const std::vector<int32_t> frames = dec.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0);
  }
}

// The dispatcher is held (its lock taken) while the receiver's thread hands
// over more packets than the queue holds: every call returns, the packets
// beyond the queue are dropped, an intra picture is asked for, and the
// source goes on from it.
TEST(H264DecoderLimits, AFullQueueDropsPacketsInsteadOfHoldingTheReceiversThread) {
  const std::vector<WirePacket> packets = Stream(VYR_SVC_DECODER_QUEUE + 60, VYR_SVC_DECODER_QUEUE + 50);
  const size_t intraAt = VYR_SVC_DECODER_QUEUE + 50;
  ASSERT_TRUE(packets[intraAt].info.intraStart);
  DecoderHarness dec("H264-SVC");
  dec.paceOnTheClock = false;
  dec.Feed(packets[0]);
  dec.Drain();
  size_t refused = 0;
  {
    std::unique_lock<std::recursive_mutex> held(dec.svc()->lock);
    auto handed = std::async(std::launch::async, [&] {
      size_t n = 0;
      for (size_t i = 1; i < intraAt; ++i) {
        if (!VyrSvcDecoderProcessPacket(dec.svc(), packets[i].header, packets[i].payload)) ++n;
      }
      return n;
    });
    // A bound for a failure, not a pace: the calls return at once.
    const bool returned = handed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(returned) << "the receiver's thread waited for the dispatcher";
    refused = handed.get();
  }
  // The dispatcher may have taken one before it waited for the lock.
  EXPECT_GE(refused, intraAt - 2 - VYR_SVC_DECODER_QUEUE);
  EXPECT_EQ(dec.svc()->packetsDropped, refused);
  dec.Drain();
  {
    std::lock_guard<std::mutex> g(dec.lock);
    EXPECT_GE(dec.firs, 1u);
  }
  dec.paceOnTheClock = true;  // pictures shown at the camera's pace
  for (size_t i = intraAt; i < packets.size(); ++i) {
    dec.Feed(packets[i]);
    dec.Drain();
  }
  const std::vector<int32_t> frames = dec.Frames();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
  const auto from = std::find(frames.begin(), frames.end(), static_cast<int32_t>(intraAt));
  ASSERT_NE(from, frames.end());
  EXPECT_EQ(frames.end() - from, static_cast<std::ptrdiff_t>(packets.size() - intraAt));
}

}  // namespace
}  // namespace rellix::test
