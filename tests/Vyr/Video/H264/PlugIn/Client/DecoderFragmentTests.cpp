// The front end's fragmentation units whose first fragment comes late, what
// it says of the packets it keeps or waits for, and a shared screen's
// pictures that miss a layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

// The decoder front end's lines at debug level; they come from its
// dispatcher thread.
class FrontEndLines {
 public:
  FrontEndLines() {
    VyrLogSetLevel(kVyrH264SvcDecoderPlugIn, VYR_LOG_DEBUG);
    VyrLogSetListener([this](const std::string& category, int, const std::string& text) {
      if (category != kVyrH264SvcDecoderPlugIn) return;
      std::lock_guard<std::mutex> g(lock_);
      lines_.push_back(text);
    });
  }
  ~FrontEndLines() {
    // VYR_H264_TEST_LOG shows what the case saw.
    if (std::getenv("VYR_H264_TEST_LOG")) {
      for (const auto& l : lines_) fprintf(stderr, "%s\n", l.c_str());
    }
    VyrLogSetListener({});
    VyrLogSetLevel(kVyrH264SvcDecoderPlugIn, VYR_LOG_WARNING);
  }
  size_t Count(const std::string& pattern) {
    const std::regex re(pattern);
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return std::regex_match(l, re); }));
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

std::vector<WirePacket> Encode(const char* name, int w, int h, uint32_t layers, uint32_t frames) {
  EncoderHarness enc(name);
  enc.Configure(static_cast<uint32_t>(w), static_cast<uint32_t>(h), layers);
  enc.Send(w, h, 0, frames);
  return enc.Take();
}

// A single NAL unit packet as `count` FU-A fragments (RFC 6184 5.8).
std::vector<WirePacket> Fragment(const WirePacket& p, size_t count) {
  const uint8_t header = p.payload[0];
  const size_t body = p.payload.size() - 1;
  std::vector<WirePacket> out;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = 1 + body * i / count, to = 1 + body * (i + 1) / count;
    WirePacket f = p;
    f.header.marker = p.header.marker && i + 1 == count;
    f.payload = {static_cast<uint8_t>((header & 0xE0) | VYR_H264_NAL_FU_A),
                 static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i + 1 == count ? 0x40 : 0) | (header & 0x1F))};
    f.payload.insert(f.payload.end(), p.payload.begin() + static_cast<std::ptrdiff_t>(from),
                     p.payload.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(f));
  }
  return out;
}

// Two packets aggregated in one STAP-A (RFC 6184 5.7.1).
WirePacket Aggregate(const WirePacket& a, const WirePacket& b) {
  WirePacket out = a;
  out.payload = {static_cast<uint8_t>((std::max(a.payload[0], b.payload[0]) & 0x60) | VYR_H264_NAL_STAP_A)};
  for (const WirePacket* p : {&a, &b}) {
    out.payload.push_back(static_cast<uint8_t>(p->payload.size() >> 8));
    out.payload.push_back(static_cast<uint8_t>(p->payload.size()));
    out.payload.insert(out.payload.end(), p->payload.begin(), p->payload.end());
  }
  return out;
}

// The first intra picture of a plain H.264 stream: its parameter sets in
// one packet, its slice in three fragments. Its later fragments come first
// and are passed over by the walk; the parameter sets and the first
// fragment come after two more pictures (resent on a request). The later
// fragments were kept for the first, and the stream starts at that picture.
TEST(H264DecoderFragments, LaterFragmentsWaitForAFirstThatComesLate) {
  std::vector<WirePacket> encoded = Encode("H264", 320, 240, 1, 16);
  ASSERT_EQ(VyrH264NalType(encoded[0].payload[0]), VYR_H264_NAL_SPS);
  ASSERT_EQ(VyrH264NalType(encoded[1].payload[0]), VYR_H264_NAL_PPS);
  ASSERT_EQ(VyrH264NalType(encoded[2].payload[0]), VYR_H264_NAL_IDR);
  std::vector<WirePacket> packets{Aggregate(encoded[0], encoded[1])};
  const std::vector<WirePacket> fragments = Fragment(encoded[2], 3);
  packets.insert(packets.end(), fragments.begin(), fragments.end());
  packets.insert(packets.end(), encoded.begin() + 3, encoded.end());
  for (size_t i = 0; i < packets.size(); ++i) packets[i].header.sequenceNumber = static_cast<uint16_t>(2000 + i);
  // Fragments 2 and 3, two pictures, then the parameter sets and fragment 1.
  std::vector<WirePacket> order{packets[2], packets[3], packets[4], packets[5], packets[0], packets[1]};
  order.insert(order.end(), packets.begin() + 6, packets.end());

  FrontEndLines log;
  DecoderHarness dec("H264");
  dec.Feed(order);
  dec.Drain();
  const std::vector<int32_t> frames = dec.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), 0) << "the intra picture of the late fragment is shown";
  EXPECT_EQ(frames.back(), 15);
  EXPECT_EQ(log.Count("Did not find first fragment of \\*I slice ts=[0-9]+ from source 1234 before seq 200[23]; "
                      "preserving\\."),
            2u);
  EXPECT_EQ(log.Count("Decoding fragmented \\*I NAL unit in RTP packets 2001 - 2003 ts [0-9]+ from source 1234\\."),
            1u);
  EXPECT_EQ(log.Count("Error searching for last fragment.*"), 0u);
}

// A receiver that joins after the intra picture keeps what comes and asks
// for one, once; each packet's line gives its picture ids.
TEST(H264DecoderFragments, LinesGiveThePacketsIdsAndWhatIsNeeded) {
  const std::vector<WirePacket> packets = Encode("H264-SVC", 320, 240, 2, 8);
  FrontEndLines log;
  DecoderHarness dec("H264-SVC");
  dec.Feed(std::vector<WirePacket>(packets.begin() + 4, packets.end()));
  dec.Drain();
  EXPECT_EQ(dec.firs, 1u);
  EXPECT_GE(log.Count("Received L[0-3] RTP packet seq=[0-9]+ idr=1 tl0=[0-9]+ \\(S, E\\) ts=[0-9]+ length=[0-9]+ from "
                      "source 1234: STAP-A\\."),
            1u);
  EXPECT_EQ(log.Count("Not decoding L[0-3] packet seq [0-9]+ ts [0-9]+ length [0-9]+ from source 1234: tLayer I is "
                      "needed\\.  Preserving in buffer and requesting Intra\\."),
            1u);
  EXPECT_GE(log.Count("Not decoding [LS][0-3] packet seq [0-9]+ ts [0-9]+ length [0-9]+ from source 1234: tLayer I is "
                      "needed\\.  Preserving in buffer\\."),
            3u);
  EXPECT_EQ(log.Count(".*idr/tl0.*"), 0u);
}

// From frame 10 on the enhancement layer is gone on the way; the core shows
// nothing until the intra picture asked for, which comes without it too.
// Video shows that picture at the base size; a shared screen does not, as
// it misses a layer the stream had, and goes on at the base size after it.
TEST(H264DecoderFragments, ASharedScreenDoesNotShowAPictureMissingALayer) {
  constexpr uint32_t kRemovedFrom = 10;
  for (uint32_t type : {VYR_CLIENT_SOURCE_VIDEO, VYR_CLIENT_SOURCE_DATA}) {
    SCOPED_TRACE(type);
    EncoderHarness enc("H264-SVC");
    enc.Configure(640, 480, 2);
    FrontEndLines log;
    DecoderHarness dec("H264-SVC");
    dec.svc()->sourceType = type;
    size_t small = 0;
    // The encoder takes one FIR a second: the request is repeated, as the
    // receiver does, until the intra picture comes; bounded, not timed.
    for (uint32_t n = 0; n < 2000 && small < 5; ++n) {
      enc.Send(640, 480, n, 1);
      for (const WirePacket& p : enc.Take()) {
        if (n >= kRemovedFrom && LayerOf(p.payload).second == 1) continue;
        dec.Feed(p);
        dec.Drain();
      }
      std::lock_guard<std::mutex> g(dec.lock);
      small = static_cast<size_t>(std::count(dec.widths.begin(), dec.widths.end(), 320));
      if (dec.firs > 0 && small == 0) enc.encoder->ops->requestIntra(enc.encoder);
    }
    EXPECT_GE(small, 5u) << "pictures at the base size after the intra picture";
    const size_t concealed = log.Count("Not displaying level I frame from source 1234 with timestamp [0-9]+ at "
                                       "monotonic time [0-9]+\\.[0-9]{9}: application frame has concealment");
    EXPECT_EQ(concealed, type == VYR_CLIENT_SOURCE_DATA ? 1u : 0u);
  }
}

}  // namespace
}  // namespace rellix::test
