#include <gtest/gtest.h>

#include <random>

#include "Platform/Clock/Clock.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

std::vector<uint8_t> Types(const std::vector<uint8_t>& payload) {
  std::vector<VyrH264NalSpan> spans;
  if (!VyrH264StapAParse(payload.data(), payload.size(), &spans)) return {VyrH264NalType(payload[0])};
  std::vector<uint8_t> types;
  for (const auto& s : spans) types.push_back(VyrH264NalType(payload[s.offset]));
  return types;
}

bool Has(const std::vector<uint8_t>& v, uint8_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(H264EncoderPlugIn, FirstSvcFrameIsIntraWithParameterSetsAndScalabilitySei) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(640, 480, 2);
  enc.Send(640, 480, 0, 1);
  const auto packets = enc.Take();
  ASSERT_FALSE(packets.empty());
  const auto first = Types(packets[0].payload);
  EXPECT_EQ(first[0], VYR_H264_NAL_PACSI);
  EXPECT_TRUE(Has(first, VYR_H264_NAL_SPS));
  EXPECT_TRUE(Has(first, VYR_H264_NAL_SUBSET_SPS));
  EXPECT_TRUE(Has(first, VYR_H264_NAL_PPS));
  EXPECT_TRUE(Has(first, VYR_H264_NAL_SEI));
  EXPECT_TRUE(packets[0].info.intraStart);
  bool sawTop = false;
  for (const auto& p : packets) {
    EXPECT_LE(p.payload.size(), VYR_H264_MAX_PACKET_PAYLOAD);
    EXPECT_TRUE(p.info.intra);
    if (LayerOf(p.payload).second == 1) sawTop = true;
  }
  EXPECT_TRUE(sawTop);
  EXPECT_TRUE(packets.back().info.marker);
}

// An intra frame of noise fills many slices: the first one is kept short by
// exactly what the parameter sets and the scalability SEI take, so they go
// out together with it in one payload, never alone, and no slice is cut.
TEST(H264EncoderPlugIn, FirstIntraPacketCarriesParameterSetsWithAWholeSlice) {
  struct Case {
    const char* name;
    uint32_t layers;
  };
  for (const Case c : {Case{"H264-SVC", 2}, Case{"H264-SVC", 3}, Case{"H264", 1}}) {
    SCOPED_TRACE(std::string(c.name) + " layers " + std::to_string(c.layers));
    EncoderHarness enc(c.name);
    enc.Configure(640, 480, c.layers);
    enc.encoder->ops->setTargetBitRate(enc.encoder, 4000000);
    std::mt19937 rng(11);
    VyrYuvImage img;
    ASSERT_TRUE(VyrYuvImageConstruct(&img, 640, 480, nullptr));
    for (int p = 0; p < VYR_YUV_PLANE_COUNT; ++p) {
      uint8_t* plane = VyrYuvImageGetWritablePlane(&img, static_cast<VyrYuvPlane>(p));
      const size_t size = static_cast<size_t>(img.pitch[p]) *
                          static_cast<size_t>(VyrYuvImageGetPlaneHeight(img, static_cast<VyrYuvPlane>(p)));
      for (size_t i = 0; i < size; ++i) plane[i] = static_cast<uint8_t>(100 + rng() % 40);
    }
    VyrVideoFrame frame;
    ASSERT_TRUE(VyrVideoFrameConstruct(&frame, img, 1, 1, 0, VYR_TIME_INFINITE));
    VyrYuvImageDestruct(&img);
    ASSERT_TRUE(enc.encoder->ops->encode(enc.encoder, frame));
    VyrVideoFrameDestruct(&frame);
    VyrH264SvcEncoderPlugInDrain(enc.encoder);
    const auto packets = enc.Take();
    ASSERT_GT(packets.size(), 4u) << "noise should fill several slices";
    const bool svc = std::string(c.name) != "H264";
    size_t slicePackets = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE("packet " + std::to_string(i) + " of " + std::to_string(packets[i].payload.size()) + " bytes");
      EXPECT_LE(packets[i].payload.size(), VYR_H264_MAX_PACKET_PAYLOAD);
      EXPECT_NE(VyrH264NalType(packets[i].payload[0]), VYR_H264_NAL_FU_A);
      const auto types = Types(packets[i].payload);
      if (Has(types, VYR_H264_NAL_IDR) || Has(types, VYR_H264_NAL_SLICE_EXT)) ++slicePackets;
      // A prefix NAL unit leads the slice it describes, in the same packet.
      if (svc) {
        EXPECT_EQ(std::count(types.begin(), types.end(), VYR_H264_NAL_PREFIX),
                  std::count(types.begin(), types.end(), VYR_H264_NAL_IDR));
      }
      for (size_t k = 0; k < types.size(); ++k) {
        if (types[k] == VYR_H264_NAL_PREFIX) {
          ASSERT_LT(k + 1, types.size()) << "prefix parted from its slice";
          EXPECT_EQ(types[k + 1], VYR_H264_NAL_IDR);
        }
      }
      if (i == 0 || !svc) continue;
      EXPECT_FALSE(Has(types, VYR_H264_NAL_SPS));
      EXPECT_FALSE(Has(types, VYR_H264_NAL_PPS));
    }
    if (!svc) continue;  // plain H.264 sends each unit alone
    EXPECT_EQ(slicePackets, packets.size()) << "a packet without a slice went out";
    const auto first = Types(packets[0].payload);
    EXPECT_TRUE(Has(first, VYR_H264_NAL_SPS));
    EXPECT_TRUE(Has(first, VYR_H264_NAL_PPS));
    EXPECT_TRUE(Has(first, VYR_H264_NAL_SEI));
    EXPECT_TRUE(Has(first, VYR_H264_NAL_IDR));
    // The base layer's slices aim at the payload less exactly the leading
    // units and their 2-byte size fields.
    std::vector<VyrH264NalSpan> spans;
    ASSERT_TRUE(VyrH264StapAParse(packets[0].payload.data(), packets[0].payload.size(), &spans));
    size_t leading = 0;
    for (const auto& sp : spans) {
      const uint8_t t = VyrH264NalType(packets[0].payload[sp.offset]);
      if (t == VYR_H264_NAL_SPS || t == VYR_H264_NAL_SUBSET_SPS || t == VYR_H264_NAL_PPS || t == VYR_H264_NAL_SEI)
        leading += sp.length + 2;
    }
    std::lock_guard<std::mutex> g(enc.plugIn()->coreLock);
    const VyrH264EncoderSettings& set = enc.plugIn()->core.settings();
    EXPECT_EQ(set.baseLayerSliceSize + leading, set.sliceSize);
  }
}

// A captured sample in another layout is converted before it is queued; one
// that does not convert is refused.
TEST(H264EncoderPlugIn, PackedSampleIsConvertedAndEncoded) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  constexpr int kW = 320, kH = 240;
  std::vector<uint8_t> yuy2(static_cast<size_t>(kW) * kH * 2);
  for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i % 2 == 0 ? (i / 2) % 200 + 20 : 128);
  for (const size_t size : {yuy2.size() - 1, yuy2.size()}) {
    SCOPED_TRACE(size);
    VyrVideoFrame frame;
    ASSERT_TRUE(VyrMediaFrameConstruct(&frame, VYR_MEDIA_FRAME_OBJECT, VyrFourCC('Y', 'U', 'Y', '2'), yuy2.data(), size,
                                       nullptr));
    frame.image.width = kW;
    frame.image.height = kH;
    const bool queued = enc.encoder->ops->encode(enc.encoder, frame);
    VyrH264SvcEncoderPlugInDrain(enc.encoder);
    const auto packets = enc.Take();
    if (size < yuy2.size()) {
      EXPECT_FALSE(queued);
      EXPECT_TRUE(packets.empty());
      continue;
    }
    EXPECT_TRUE(queued);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets[0].info.intraStart);
    EXPECT_TRUE(packets.back().info.marker);
  }
}

TEST(H264EncoderPlugIn, TimestampIncrementsFollowTheFrameTimes) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  enc.Send(320, 240, 0, 3);
  auto packets = enc.Take();
  std::vector<uint32_t> increments;
  for (const auto& p : packets) {
    if (p.info.timestampIncrement != 0) increments.push_back(p.info.timestampIncrement);
  }
  ASSERT_EQ(increments.size(), 3u);
  EXPECT_EQ(increments[1], 3000u);
  EXPECT_EQ(increments[2], 3000u);
  // The same elapsed time again gets the smallest step.
  enc.Send(320, 240, 2, 1);
  packets = enc.Take();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].info.timestampIncrement, 1u);
}

TEST(H264EncoderPlugIn, SkippedFrameLeavesItsTimeToTheNextPacket) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  // Noise at the lowest rate: the core's rate control must skip frames.
  enc.encoder->ops->setTargetBitRate(enc.encoder, 400000);
  std::mt19937 rng(5);
  constexpr uint32_t kFrames = 40;
  for (uint32_t n = 0; n < kFrames; ++n) {
    VyrYuvImage img;
    ASSERT_TRUE(VyrYuvImageConstruct(&img, 320, 240, nullptr));
    for (int p = 0; p < VYR_YUV_PLANE_COUNT; ++p) {
      uint8_t* plane = VyrYuvImageGetWritablePlane(&img, static_cast<VyrYuvPlane>(p));
      const size_t size = static_cast<size_t>(img.pitch[p]) *
                          static_cast<size_t>(VyrYuvImageGetPlaneHeight(img, static_cast<VyrYuvPlane>(p)));
      for (size_t i = 0; i < size; ++i) plane[i] = static_cast<uint8_t>(rng());
    }
    VyrVideoFrame frame;
    ASSERT_TRUE(VyrVideoFrameConstruct(&frame, img, 1, 1, static_cast<VyrTime>(n) * kFrameNanos, VYR_TIME_INFINITE));
    VyrYuvImageDestruct(&img);
    ASSERT_TRUE(enc.encoder->ops->encode(enc.encoder, frame));
    VyrVideoFrameDestruct(&frame);
    VyrH264SvcEncoderPlugInDrain(enc.encoder);
  }
  uint64_t total = 0;
  uint32_t frames = 0, largest = 0;
  for (const auto& p : enc.Take()) {
    if (p.info.timestampIncrement == 0) continue;
    total += p.info.timestampIncrement;
    largest = std::max(largest, p.info.timestampIncrement);
    ++frames;
  }
  ASSERT_LT(frames, kFrames) << "no frame was skipped";
  ASSERT_GE(frames, 2u) << "every frame after the first was skipped";
  EXPECT_GT(largest, 3000u);
  // The first frame has no predecessor (1); every other frame's 3000 ticks
  // reach the wire, skipped or not, up to the last frame sent.
  EXPECT_EQ((total - 1) % 3000, 0u);
  EXPECT_EQ(enc.timestamp, total);
}

// The stream's first intra frame goes before a receiver can be reached and
// is often lost: the first FIR after it is answered at once. Any other FIR
// within a second of an intra frame is refused.
TEST(H264EncoderPlugIn, SecondFirWithinASecondIsIgnored) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  const VyrEncoderPlugIn* t = enc.encoder->ops;
  // A FIR while the first intra frame is still pending is taken.
  t->requestIntra(enc.encoder);
  EXPECT_FALSE(t->nackNeeded(enc.encoder, 0));
  enc.Send(320, 240, 0, 1);
  EXPECT_TRUE(enc.Take()[0].info.intraStart);
  EXPECT_TRUE(t->nackNeeded(enc.encoder, 0));
  enc.Send(320, 240, 1, 1);
  EXPECT_FALSE(enc.Take()[0].info.intraStart);
  // The first FIR after the stream's first intra frame is answered.
  t->requestIntra(enc.encoder);
  enc.Send(320, 240, 2, 1);
  EXPECT_TRUE(enc.Take()[0].info.intraStart);
  // One intra frame inside the last second already: the next FIR is refused.
  t->requestIntra(enc.encoder);
  EXPECT_TRUE(t->nackNeeded(enc.encoder, 0));
  enc.Send(320, 240, 3, 1);
  EXPECT_FALSE(enc.Take()[0].info.intraStart);
}

TEST(H264EncoderPlugIn, PlainH264FiguresAndForm) {
  EncoderHarness enc("H264");
  const VyrEncoderPlugIn* t = enc.encoder->ops;
  EXPECT_EQ(t->packetCacheSize(enc.encoder), 0u);
  VyrClientFormat avc;
  avc.name = "H264";
  VyrClientFormat svc;
  svc.name = "H264-SVC";
  EXPECT_FALSE(t->wantsRtx(avc));
  EXPECT_TRUE(t->wantsRtx(svc));
  enc.Configure(320, 240, 3);
  enc.Send(320, 240, 0, 3);
  for (const auto& p : enc.Take()) {
    const uint8_t type = VyrH264NalType(p.payload[0]);
    EXPECT_NE(type, VYR_H264_NAL_PACSI);
    EXPECT_NE(type, VYR_H264_NAL_STAP_A);
    EXPECT_NE(type, VYR_H264_NAL_PREFIX);
    EXPECT_NE(type, VYR_H264_NAL_SEI);
    EXPECT_FALSE(p.info.cache);
  }
  uint32_t lo = 0, hi = 0;
  t->bitRateRange(enc.encoder, &lo, &hi);
  EXPECT_EQ(lo, 50000u);
  EXPECT_EQ(hi, 100000000u);
  EXPECT_EQ(t->nominalBitRate(enc.encoder), 87000u);  // 320 x 240, 30 fps, one layer
}

// The frame rate reads 0 until a whole second of frames came in, then the
// rate the core was given; the cores answer their constants; the codec
// option reaches the core; the operating-point record keeps the
// configuration and starts its hysteresis over for a new one only.
TEST(H264EncoderPlugIn, FrameRateCoreOptionAndOperatingPoint) {
  plat::ScopedVirtualClock clock;
  EncoderHarness enc("H264-SVC");
  const VyrEncoderPlugIn* t = enc.encoder->ops;
  EXPECT_EQ(t->queryCore(enc.encoder), VYR_H264_ENCODER_CORE);
  t->setCodecOption(enc.encoder, 7);
  {
    std::lock_guard<std::mutex> g(enc.plugIn()->coreLock);
    EXPECT_EQ(enc.plugIn()->core.option(), 7);
  }
  enc.Configure(320, 240, 2);
  {
    VyrPace& pace = enc.plugIn()->pace;
    std::lock_guard<std::mutex> g(pace.lock);
    EXPECT_FALSE(pace.enabled);
    EXPECT_TRUE(pace.encoderParamsSet);
    EXPECT_EQ(pace.width, 320u);
    EXPECT_EQ(pace.height, 240u);
    EXPECT_EQ(pace.spatialLayers, 2u);
    EXPECT_EQ(pace.frameRate, 30u);
  }
  auto resets = [&] {
    std::lock_guard<std::mutex> g(enc.plugIn()->pace.lock);
    return enc.plugIn()->pace.hysteresisResets;
  };
  const uint32_t afterFirst = resets();
  EXPECT_GE(afterFirst, 1u);
  enc.Configure(320, 240, 2);  // the same again: nothing starts over
  EXPECT_EQ(resets(), afterFirst);
  constexpr int64_t kStepNanos = 100 * VYR_TIME_NANOS_PER_MILLI;  // 10 frames a second
  EXPECT_EQ(t->frameRate(enc.encoder), 0u) << "no frame yet";
  for (uint32_t n = 0; n < 10; ++n) {
    enc.Send(320, 240, n, 1);
    EXPECT_EQ(t->frameRate(enc.encoder), 0u) << "after frame " << n;
    plat::VirtualClock::advance(kStepNanos);
  }
  enc.Send(320, 240, 10, 1);
  EXPECT_EQ(t->frameRate(enc.encoder), 10u);

  DecoderHarness dec("H264-SVC");
  ASSERT_NE(dec.decoder, nullptr);
  ASSERT_NE(dec.decoder->ops->queryCore, nullptr);
  EXPECT_EQ(dec.decoder->ops->queryCore(dec.decoder), VYR_H264_DECODER_CORE);
}

TEST(H264EncoderPlugIn, PausedDataSourceDropsFramesAndSaysYes) {
  EncoderHarness enc("H264-SVC", VYR_CLIENT_SOURCE_DATA);
  enc.Configure(320, 240, 1);
  enc.plugIn()->paused = true;
  enc.Send(320, 240, 0, 2);
  EXPECT_TRUE(enc.Take().empty());
}

TEST(H264EncoderPlugIn, SizeChangeMidStreamRestartsWithAnIntraFrame) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 2);
  enc.Send(320, 240, 0, 3);
  enc.Take();
  enc.Send(640, 480, 3, 1);
  const auto packets = enc.Take();
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets[0].info.intraStart);
  EXPECT_EQ(enc.plugIn()->core.settings().width, 640u);
}

TEST(H264ClientPlugIn, TwoInitialisationsAndOneUninitialisationLeaveItRunning) {
  const int32_t before = VyrH264ClientPlugInReferenceCount();
  ASSERT_TRUE(VyrH264ClientPlugInInitialize());
  ASSERT_TRUE(VyrH264ClientPlugInInitialize());
  VyrH264ClientPlugInUninitialize();
  EXPECT_EQ(VyrH264ClientPlugInReferenceCount(), before + 1);
  VyrH264ClientPlugInUninitialize();
  EXPECT_EQ(VyrH264ClientPlugInReferenceCount(), before);
}

}  // namespace
}  // namespace rellix::test
