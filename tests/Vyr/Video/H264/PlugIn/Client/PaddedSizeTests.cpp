// The encoder at sizes its library codes only padded, decoded again.
#include <gtest/gtest.h>

#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

// Sizes the library cannot code as they are (odd, or under 16 on a side)
// are coded padded up to one it can, and every frame arrives, not only a
// success answered while nothing is sent.
TEST(H264Decoder, SizesTheLibraryCannotCodeAsTheyAreArrivePadded) {
  struct Size {
    const char* codec;
    uint32_t width, height, layers;
    int32_t codedWidth;
  };
  for (const Size s : {Size{"H264-SVC", 18, 10, 1, 18}, Size{"H264-SVC", 2, 2, 1, 16}, Size{"H264-SVC", 642, 482, 2, 642},
                       Size{"H264-SVC", 161, 121, 2, 162}, Size{"H264", 18, 10, 1, 18}}) {
    SCOPED_TRACE(testing::Message() << s.codec << " " << s.width << "x" << s.height);
    EncoderHarness enc(s.codec);
    enc.Configure(s.width, s.height, s.layers);
    enc.Send(static_cast<int>(s.width), static_cast<int>(s.height), 0, 4);
    const auto packets = enc.Take();
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().info.intraStart);
    DecoderHarness dec(s.codec);
    dec.Feed(packets);
    dec.Drain();
    ASSERT_EQ(dec.widths.size(), 4u);
    for (int w : dec.widths) EXPECT_EQ(w, s.codedWidth);
  }
}

}  // namespace
}  // namespace rellix::test
