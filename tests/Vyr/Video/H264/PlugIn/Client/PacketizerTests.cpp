/*
 * Checks how coded pictures are cut into RTP payloads, using hand-built pictures whose slice bytes
 * are filler, so no encoder runs. A helper builds a two-layer picture, the packetizer cuts it up,
 * and the send callback collects each payload with its packet info for the expectations. The
 * packetizer keeps state between pictures: a test that sends an inter picture first sends an intra
 * one through the same packetizer, and each case of a table starts with a fresh one.
 */
#include <gtest/gtest.h>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcPacketizer.h"

namespace {

// One call of the send callback, copied out so that it can be examined after the packetizer has
// returned.
struct Sent {
  std::vector<uint8_t> payload;
  VyrEncoderPacketInfo info;
  bool newFrame;
};

// The size includes the header byte, so it must be at least 1. The filler has no zero byte and so
// cannot form a start code.
VyrH264Nal Unit(uint8_t header, size_t size) {
  VyrH264Nal n(size, 0x5A);
  n[0] = header;
  return n;
}

// An SVC header unit (prefix or type 20) of the given layer.
VyrH264Nal SvcUnit(uint8_t type, uint8_t d, uint8_t t, bool idr, size_t size) {
  // The header is written over the leading bytes, so the size includes it: an SVC unit needs at
  // least 4 bytes, and one of exactly 4 has no filler left.
  VyrH264Nal n(size, 0x5A);
  VyrH264SvcNalHeader h;
  h.nalRefIdc = 3;
  h.nalUnitType = type;
  h.idrFlag = idr;
  h.dependencyId = d;
  h.temporalId = t;
  h.outputFlag = 1;
  VyrH264SvcNalHeaderWrite(h, n.data());
  return n;
}

VyrH264SvcCodedFrame SvcFrame(bool intra, uint8_t t, uint8_t tl0, size_t baseSlice, size_t topSlice) {
  VyrH264SvcCodedFrame f;
  f.intra = intra;
  // The low five bits of each header give the type: 0x67 is an SPS (7), 0x6F a subset SPS (15) and
  // 0x68 a PPS (8).
  if (intra) f.parameterSets = {Unit(0x67, 18), Unit(0x6F, 16), Unit(0x68, 8), Unit(0x68, 8)};
  VyrH264SvcCodedLayer base;
  base.temporalId = t;
  base.tl0PicIdx = tl0;
  base.intra = intra;
  // The base slice is a plain H.264 unit, type 5 (0x65) or type 1 (0x61), with no room for layer
  // ids; the prefix unit paired with it carries them.
  base.slices.push_back({SvcUnit(VYR_H264_NAL_PREFIX, 0, t, intra, 9), Unit(intra ? 0x65 : 0x61, baseSlice)});
  // Copying the base keeps temporal id, TL0 index and intra flag equal in both layers of the
  // picture. The upper slice has an empty prefix because a type 20 unit holds its own SVC header.
  VyrH264SvcCodedLayer top = base;
  top.spatialLayer = top.dependencyId = 1;
  top.slices = {{{}, SvcUnit(VYR_H264_NAL_SLICE_EXT, 1, t, intra, topSlice)}};
  f.layers = {base, top};
  return f;
}

std::vector<Sent> Packetize(VyrH264SvcPacketizer* p, const VyrH264SvcCodedFrame& f, VyrH264PacketizeResult* r = nullptr) {
  std::vector<Sent> out;
  const auto result = VyrH264SvcPacketizeFrame(p, f, 3000, 7, [&](const std::vector<uint8_t>& pl, const VyrEncoderPacketInfo& i, bool nf) {
    out.push_back({pl, i, nf});
    return static_cast<uint32_t>(pl.size());
  });
  if (r) *r = result;
  return out;
}

// Lists the types packed in a STAP-A. Any other payload gives the single type of its first byte,
// so an FU-A shows as 28 and not as the unit it carries. The payload must not be empty.
std::vector<uint8_t> UnitTypes(const std::vector<uint8_t>& payload) {
  std::vector<VyrH264NalSpan> spans;
  if (!VyrH264StapAParse(payload.data(), payload.size(), &spans)) return {VyrH264NalType(payload[0])};
  std::vector<uint8_t> types;
  for (const auto& s : spans) types.push_back(VyrH264NalType(payload[s.offset]));
  return types;
}

TEST(H264Packetizer, IntraFrameLeadsWithPacsiParameterSetsAndScalabilitySei) {
  VyrH264SvcPacketizer p;
  p.scalabilitySei = VyrH264SseiBuild({{0, 0, 0, 320, 240}, {1, 0, 0, 640, 480}});
  const auto sent = Packetize(&p, SvcFrame(true, 0, 1, 300, 400));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(UnitTypes(sent[0].payload), (std::vector<uint8_t>{30, 7, 15, 8, 8, 6, 14, 5}));
  EXPECT_EQ(UnitTypes(sent[1].payload), (std::vector<uint8_t>{30, 20}));
  EXPECT_TRUE(sent[0].info.intraStart);
  EXPECT_EQ(sent[0].info.dropCategory, 0);
  // The increment belongs to the picture, not the packet. A sender that adds the increments up, as
  // the test harness does, would give one picture two timestamps if the second packet also carried
  // 3000.
  EXPECT_EQ(sent[0].info.timestampIncrement, 3000u);
  EXPECT_EQ(sent[1].info.timestampIncrement, 0u);
  EXPECT_FALSE(sent[0].info.marker);
  EXPECT_TRUE(sent[1].info.marker);
  EXPECT_TRUE(sent[0].info.cache);
  // The overhead checked below comes to 20 + 18 + 20 bytes for the parameter sets and the SEI's
  // size plus 2, so 60 plus the SEI. The slices and the prefix are not counted.
  EXPECT_TRUE(p.includeScalabilitySei);
  // The intra overhead is every leading unit with its size field.
  EXPECT_EQ(VyrH264SvcPacketizerIntraOverhead(p, SvcFrame(true, 0, 1, 4, 4)),
            (18 + 2) + (16 + 2) + (8 + 2) * 2 + p.scalabilitySei.size() + 2);
}

// Forward error correction covers the base spatial layer's temporal ids 0
// and 1; its end mark sits on the layer's last packet of the picture.
TEST(H264Packetizer, FecCoversTheBaseLayersLowTemporalIds) {
  struct Case {
    uint8_t temporalId;
    bool baseFec;
  };
  // The intra picture sets the TL0 index to 5. A following picture of temporal id 0 must carry 6,
  // while higher ones repeat 5; otherwise the packetizer would report a broken sequence and send
  // nothing.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
    SCOPED_TRACE(static_cast<int>(c.temporalId));
    VyrH264SvcPacketizer p;
    Packetize(&p, SvcFrame(true, 0, 5, 100, 100));
    // Two base-layer packets: a slice too large to share one.
    VyrH264SvcCodedFrame f = SvcFrame(false, c.temporalId, c.temporalId == 0 ? 6 : 5, 700, 100);
    f.layers[0].slices.push_back(f.layers[0].slices[0]);
    const auto sent = Packetize(&p, f);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].info.fec, c.baseFec);
    EXPECT_FALSE(sent[0].info.fecEnd);
    EXPECT_EQ(sent[1].info.fec, c.baseFec);
    EXPECT_EQ(sent[1].info.fecEnd, c.baseFec);
    EXPECT_FALSE(sent[2].info.fec) << "the upper spatial layer has none";
    EXPECT_FALSE(sent[2].info.fecEnd);
  }
}

TEST(H264Packetizer, PacsiCarriesLayerIndicesAndStartEnd) {
  VyrH264SvcPacketizer p;
  Packetize(&p, SvcFrame(true, 0, 5, 100, 100));
  const auto sent = Packetize(&p, SvcFrame(false, 2, 5, 100, 100));
  ASSERT_EQ(sent.size(), 2u);
  // The PACSI is the first unit of the aggregate, so spans[0] locates it. Its TL0 index is still 5
  // because a picture of temporal id 2 does not advance it.
  std::vector<VyrH264NalSpan> spans;
  ASSERT_TRUE(VyrH264StapAParse(sent[1].payload.data(), sent[1].payload.size(), &spans));
  VyrH264Pacsi pacsi;
  ASSERT_TRUE(VyrH264PacsiParse(sent[1].payload.data() + spans[0].offset, spans[0].length, &pacsi));
  EXPECT_EQ(pacsi.header.dependencyId, 1);
  EXPECT_EQ(pacsi.header.temporalId, 2);
  EXPECT_EQ(pacsi.tl0PicIdx, 5);
  // The upper layer fits in one packet, which is therefore both its start and its end.
  EXPECT_TRUE(pacsi.y && pacsi.s && pacsi.e);
  // A higher temporal frame is kept for retransmission too: its receiver
  // asks for a lost packet while the picture may still be shown.
  EXPECT_TRUE(sent[1].info.cache);
  EXPECT_EQ(sent[1].info.dropCategory, 4);
}

TEST(H264Packetizer, UnitAboveThePayloadTargetIsFragmented) {
  VyrH264SvcPacketizer p;
  const auto sent = Packetize(&p, SvcFrame(true, 0, 1, 3000, 100));
  // Only the 3000-byte base slice needs cutting, so fragments are counted by type, apart from the
  // picture's other packets.
  size_t fragments = 0;
  for (const auto& s : sent) {
    EXPECT_LE(s.payload.size(), p.maxPacketPayload);
    if (VyrH264NalType(s.payload[0]) == VYR_H264_NAL_FU_A) ++fragments;
  }
  EXPECT_EQ(fragments, 3u);
  EXPECT_TRUE(sent.back().info.marker);
}

TEST(H264Packetizer, PlainH264HasNoPacsiPrefixOrSeiAndIsNotCached) {
  VyrH264SvcPacketizer p;
  p.svc = false;
  VyrH264SvcCodedFrame f;
  f.intra = true;
  f.parameterSets = {Unit(0x67, 18), Unit(0x68, 8)};
  VyrH264SvcCodedLayer l;
  l.intra = true;
  l.slices = {{{}, Unit(0x65, 500)}, {{}, Unit(0x65, 400)}};
  f.layers = {l};
  // The two slices total 900 bytes, yet each travels alone, as do the parameter sets. The intra
  // start falls on the SPS and the marker on the last slice.
  const auto sent = Packetize(&p, f);
  ASSERT_EQ(sent.size(), 4u);  // single NAL unit mode: SPS, PPS, two slices
  const uint8_t types[] = {7, 8, 5, 5};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(VyrH264NalType(sent[i].payload[0]), types[i]);
    EXPECT_FALSE(sent[i].info.cache);
  }
  EXPECT_TRUE(sent[0].info.intraStart);
  EXPECT_FALSE(sent[1].info.intraStart);
  EXPECT_TRUE(sent[3].info.marker);
}

TEST(H264Packetizer, SingleNalModeIsRefusedForSvc) {
  VyrH264SvcPacketizer p;
  p.packetizationMode = VYR_H264_PACKETIZATION_SINGLE_NAL;
  VyrH264PacketizeResult r;
  EXPECT_TRUE(Packetize(&p, SvcFrame(true, 0, 1, 10, 10), &r).empty());
  EXPECT_EQ(r, VYR_H264_PACKETIZE_MODE_UNSUPPORTED);
}

TEST(H264Packetizer, BrokenTl0SequenceDropsTheLayerAndAsksForIntra) {
  struct Case {
    const char* name;
    uint8_t t, tl0;
    bool broken;
  } cases[] = {
      {"next TL0 frame", 0, 2, false}, {"TL2 within the period", 2, 1, false},
      {"TL0 index skipped", 0, 3, true}, {"TL0 index repeated", 0, 1, true},
      {"TL3 of another period", 3, 2, true},
  };
  // The intra picture leaves the index at 1. Temporal id 0 must then bring 2, so 3 (a gap) and 1
  // (a repeat) fail. Higher ids must still carry 1, so a TL3 picture with 2 fails: it belongs to a
  // TL0 picture that was not sent.
  for (const auto& c : cases) {
    VyrH264SvcPacketizer p;
    Packetize(&p, SvcFrame(true, 0, 1, 10, 10));
    VyrH264PacketizeResult r;
    const auto sent = Packetize(&p, SvcFrame(false, c.t, c.tl0, 10, 10), &r);
    EXPECT_EQ(r == VYR_H264_PACKETIZE_TL0_BROKEN, c.broken) << c.name;
    EXPECT_EQ(sent.empty(), c.broken) << c.name;
  }
}

}  // namespace
