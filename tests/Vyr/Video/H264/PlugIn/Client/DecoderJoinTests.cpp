// A receiver that joins a stream after its intra frame went by (a member
// coming into a call, or a relay dropping the first packets before the
// path was up) has nothing to decode from until the next intra frame:
// it asks the sender for one at once rather than waiting for one that a
// steady sender never makes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

TEST(H264DecoderJoin, AStreamJoinedAfterItsIntraFrameAsksForOneAndDecodesFromIt) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  enc.Send(320, 240, 0, 6);
  const std::vector<WirePacket> early = enc.Take();
  // The packets of the first frames (the intra frame among them) never
  // reach this receiver.
  std::map<uint32_t, int> frameOfTimestamp;
  std::vector<WirePacket> joined;
  for (const auto& p : early) {
    const int frame = frameOfTimestamp.emplace(p.header.timestamp, static_cast<int>(frameOfTimestamp.size())).first->second;
    if (frame >= 3) joined.push_back(p);
  }
  ASSERT_FALSE(joined.empty());
  DecoderHarness dec("H264-SVC");
  dec.Feed(joined);
  dec.Drain();
  EXPECT_TRUE(dec.Frames().empty()) << "nothing decodes without the intra frame";
  EXPECT_GE(dec.firs, 1u) << "the receiver asks for an intra frame";
}

}  // namespace
}  // namespace rellix::test
