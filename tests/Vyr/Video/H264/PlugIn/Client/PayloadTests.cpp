/*
 * Checks the payload formats on their own, without a packetizer: Annex B splitting, STAP-A, FU-A,
 * PACSI, the scalability SEI and emulation prevention. Most tests build bytes and parse them back,
 * so builder and parser must agree; fixed bytes and malformed input pin down what a round trip
 * alone would not show.
 */
#include <gtest/gtest.h>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"

namespace {

VyrH264Nal Nal(uint8_t header, size_t size, uint8_t fill = 0xAB) {
  VyrH264Nal n(size, fill);
  n[0] = header;
  return n;
}

TEST(H264Payload, AnnexBSplitsOnThreeAndFourByteStartCodes) {
  // The last start code has four zeros before its 1. None of them may stay on the second unit,
  // which ends at the 3.
  const std::vector<uint8_t> stream = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 1, 0x65, 9, 9};
  const auto nals = VyrH264SplitAnnexB(stream.data(), stream.size());
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(nals[0], (VyrH264Nal{0x67, 1, 2}));
  EXPECT_EQ(nals[1], (VyrH264Nal{0x68, 3}));
  EXPECT_EQ(nals[2], (VyrH264Nal{0x65, 9, 9}));
}

TEST(H264Payload, StapATakesLargestNriAndParsesBack) {
  std::vector<uint8_t> stap;
  // 0x27 has NRI 1 and 0x68 has NRI 3, so the aggregate must take the second unit's value, not the
  // first's. Offsets point past the 2-byte size fields: the units start at 3 and 10.
  ASSERT_TRUE(VyrH264StapABuild({Nal(0x27, 5), Nal(0x68, 3)}, &stap));
  EXPECT_EQ(stap[0], 0x78);  // NRI 3 of the PPS, type 24
  std::vector<VyrH264NalSpan> spans;
  ASSERT_TRUE(VyrH264StapAParse(stap.data(), stap.size(), &spans));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].length, 5u);
  EXPECT_EQ(stap[spans[1].offset], 0x68);
}

TEST(H264Payload, StapARefusesSizesThatDoNotAddUp) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"only header", {0x18}},
      {"size past end", {0x18, 0, 5, 0x65, 1}},
      {"zero size", {0x18, 0, 0}},
      {"half size field", {0x18, 0, 1, 0x65, 0}},
      {"not a STAP-A", {0x65, 0, 1, 0x65}},
  };
  for (const auto& c : cases) {
    std::vector<VyrH264NalSpan> spans;
    EXPECT_FALSE(VyrH264StapAParse(c.payload.data(), c.payload.size(), &spans)) << c.name;
  }
}

TEST(H264Payload, FuAFragmentsStayWithinTheTargetAndRebuildTheUnit) {
  const VyrH264Nal big = Nal(0x65, 3000, 0x11);
  // The unit's header byte is not sent as payload, which leaves 2999 bytes. Each fragment spends 2
  // of its 1200 bytes on FU headers, so two could hold only 2396 and a third is needed.
  const auto fragments = VyrH264FuABuild(big, 1200);
  ASSERT_EQ(fragments.size(), 3u);
  VyrH264Nal rebuilt;
  for (size_t i = 0; i < fragments.size(); ++i) {
    EXPECT_LE(fragments[i].size(), 1200u);
    VyrH264FuA fu;
    ASSERT_TRUE(VyrH264FuAParse(fragments[i].data(), fragments[i].size(), &fu));
    EXPECT_EQ(fu.start, i == 0);
    EXPECT_EQ(fu.end, i + 1 == fragments.size());
    // The original header is rebuilt from the FU headers, once, at the start fragment.
    if (i == 0) rebuilt.push_back(fu.nalHeader);
    rebuilt.insert(rebuilt.end(), fragments[i].begin() + 2, fragments[i].end());
  }
  EXPECT_EQ(rebuilt, big);
}

TEST(H264Payload, PacsiRoundTripsItsFlagsAndIndices) {
  VyrH264Pacsi p;
  VyrH264PacsiInitialize(&p);
  p.header.nalRefIdc = 3;
  p.header.dependencyId = 1;
  p.header.temporalId = 2;
  p.header.idrFlag = 1;
  p.x = p.y = p.a = p.c = p.s = 1;
  p.e = 0;
  p.tl0PicIdx = 200;
  p.idrPicId = 0x1234;
  const VyrH264Nal nal = VyrH264PacsiBuild(p);
  EXPECT_EQ(VyrH264NalType(nal[0]), VYR_H264_NAL_PACSI);
  VyrH264Pacsi q;
  ASSERT_TRUE(VyrH264PacsiParse(nal.data(), nal.size(), &q));
  EXPECT_EQ(q.header.dependencyId, 1);
  EXPECT_EQ(q.header.temporalId, 2);
  EXPECT_EQ(q.y, 1);
  EXPECT_EQ(q.s, 1);
  EXPECT_EQ(q.e, 0);
  EXPECT_EQ(q.tl0PicIdx, 200);
  EXPECT_EQ(q.idrPicId, 0x1234);
  // Cut short, it does not parse.
  EXPECT_FALSE(VyrH264PacsiParse(nal.data(), nal.size() - 1, &q));
}

TEST(H264Payload, ScalabilitySeiRoundTripsLayersAndSizes) {
  std::vector<VyrH264SseiLayer> layers;
  for (uint8_t d = 0; d < 3; ++d)
    for (uint8_t t = 0; t < 4; ++t) layers.push_back({d, 0, t, 160u << d, 120u << d});
  const VyrH264Nal nal = VyrH264SseiBuild(layers);
  std::vector<VyrH264SseiLayer> back;
  ASSERT_TRUE(VyrH264SseiFromNal(nal.data(), nal.size(), &back));
  ASSERT_EQ(back.size(), layers.size());
  // Heights come back in whole macroblocks: 120 becomes 128, while 240 and 480 are already
  // multiples of 16. The widths 160, 320 and 640 are too, so they compare unchanged.
  for (size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(back[i].dependencyId, layers[i].dependencyId);
    EXPECT_EQ(back[i].temporalId, layers[i].temporalId);
    EXPECT_EQ(back[i].width, layers[i].width);
    EXPECT_EQ(back[i].height, (layers[i].height + 15) / 16 * 16);
  }
}

TEST(H264Payload, EmulationPreventionRoundTrips) {
  const std::vector<uint8_t> rbsp = {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 5};
  const auto escaped = VyrH264FromRbsp(rbsp);
  // A 3 after two zeros is allowed here, since that is the inserted byte itself. The input's own
  // 0, 0, 3 must be escaped as well, or unescaping would drop its 3 and the round trip would fail.
  for (size_t i = 2; i < escaped.size(); ++i) {
    EXPECT_FALSE(escaped[i - 2] == 0 && escaped[i - 1] == 0 && escaped[i] <= 2) << i;
  }
  EXPECT_EQ(VyrH264ToRbsp(escaped.data(), escaped.size()), rbsp);
}

}  // namespace
