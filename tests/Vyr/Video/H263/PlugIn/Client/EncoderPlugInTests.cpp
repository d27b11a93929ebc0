// The H.263 encoder plug-in through its table: intra pictures at the start
// and on FIR, time-stamp increments, payload flags, the bit-rate slots, and
// a 1280×720 intra picture kept small enough for the receive cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263BitRate.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Reassembler.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/EncoderCapture.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/H263TestPictures.h"

namespace rellix::test {
namespace {

constexpr VyrTime kFrame = VYR_TIME_NANOS_PER_SECOND / 30;

std::vector<uint8_t> Depacketize(const CapturedPicture& picture) {
  std::vector<uint8_t> out;
  for (const auto& p : picture.payloads) {
    VyrH263ParsedPayload parsed;
    EXPECT_TRUE(VyrH263Rfc4629Parse(p.bytes.data(), p.bytes.size(), &parsed));
    out.insert(out.end(), parsed.data.begin(), parsed.data.end());
  }
  return out;
}

class H263EncoderPlugInTest : public ::testing::Test {
 protected:
  // Time stands still unless the test moves it, so "the last second" is exact.
  plat::ScopedVirtualClock clock{1000 * VYR_TIME_NANOS_PER_SECOND};
  EncoderCapture capture;

  void SendFrames(uint32_t first, uint32_t count, int32_t width = 352, int32_t height = 288) {
    for (uint32_t n = first; n < first + count; ++n) {
      VyrYuvImage image = MakeTestImage(width, height, n);
      EXPECT_TRUE(capture.Send(image, static_cast<VyrTime>(n) * kFrame));
      VyrYuvImageDestruct(&image);
    }
  }
};

TEST_F(H263EncoderPlugInTest, FirstTwoPicturesAreIntraAndPayloadsCarryTheirFlags) {
  SendFrames(0, 4);
  const auto pictures = capture.WaitForPictures(4);
  ASSERT_EQ(pictures.size(), 4u);
  const bool intra[] = {true, true, false, false};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& payloads = pictures[i].payloads;
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(pictures[i].intra(), intra[i]) << "picture " << i;
    for (size_t k = 0; k < payloads.size(); ++k) {
      const auto& info = payloads[k].info;
      EXPECT_LE(payloads[k].bytes.size(), VYR_H263_MAX_PACKET_PAYLOAD);
      EXPECT_EQ(info.marker, k + 1 == payloads.size());
      EXPECT_EQ(info.intraStart, intra[i] && k == 0);
      EXPECT_EQ(info.intra, intra[i] && k == 0);
      EXPECT_FALSE(info.cache);
      EXPECT_EQ(info.priority, 1u);
      EXPECT_EQ(info.dropCategory, 0);
      if (k > 0) {
        EXPECT_EQ(info.timestampIncrement, 0u);
      }
    }
    // The first frame has no previous one; then 1/30 s is 3000 ticks.
    EXPECT_EQ(payloads[0].info.timestampIncrement, i == 0 ? 1u : 3000u) << "picture " << i;
    const auto bytes = Depacketize(pictures[i]);
    EXPECT_EQ(VyrH263ReadPictureType(bytes.data(), bytes.size()),
              intra[i] ? VYR_H263_PICTURE_INTRA : VYR_H263_PICTURE_INTER);
  }
}

TEST_F(H263EncoderPlugInTest, FirAcceptedWithTwoIntraPicturesInTheLastSecondNotThree) {
  SendFrames(0, 3);
  ASSERT_EQ(capture.WaitForPictures(3).size(), 3u);
  // Two intra pictures so far: accepted.
  EXPECT_TRUE(VyrH263EncoderPlugInProcessFir(capture.encoder));
  EXPECT_TRUE(VyrH263EncoderPlugInProcessFir(capture.encoder)) << "already requested";
  SendFrames(3, 1);
  auto pictures = capture.WaitForPictures(4);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_TRUE(pictures[3].intra());
  // Three in the last second: ignored, and the next picture is inter.
  EXPECT_FALSE(VyrH263EncoderPlugInProcessFir(capture.encoder));
  SendFrames(4, 1);
  pictures = capture.WaitForPictures(5);
  ASSERT_EQ(pictures.size(), 5u);
  EXPECT_FALSE(pictures[4].intra());
  // A second later the window has emptied.
  plat::VirtualClock::advance(VYR_TIME_NANOS_PER_SECOND);
  EXPECT_TRUE(VyrH263EncoderPlugInProcessFir(capture.encoder));
}

// The table's frame-rate, core and option slots: frames taken in the last
// second, the core's constant for both plug-ins, the option kept.
TEST_F(H263EncoderPlugInTest, FrameRateCoreAndOptionSlots) {
  VyrEncoder* e = capture.encoder;
  const VyrEncoderPlugIn* t = e->ops;
  ASSERT_NE(t->frameRate, nullptr);
  ASSERT_NE(t->queryCore, nullptr);
  ASSERT_NE(t->setCodecOption, nullptr);
  EXPECT_EQ(t->queryCore(e), static_cast<uint32_t>(VYR_H263_CORE_ID));
  ASSERT_NE(VyrH263DecoderPlugInGetTable()->queryCore, nullptr);
  EXPECT_EQ(VyrH263DecoderPlugInGetTable()->queryCore(nullptr), static_cast<uint32_t>(VYR_H263_CORE_ID));
  t->setCodecOption(e, 5);
  EXPECT_EQ(static_cast<VyrH263EncoderPlugIn*>(e)->codecOption, 5);
  EXPECT_EQ(t->frameRate(e), 0u);
  SendFrames(0, 3);
  ASSERT_EQ(capture.WaitForPictures(3).size(), 3u);
  EXPECT_EQ(t->frameRate(e), 3u);
  EXPECT_EQ(t->frameRate(e), VyrH263EncoderPlugInGetFrameRate(e));
}

// A captured sample in another layout is converted before it is queued; one
// that does not convert is refused.
TEST_F(H263EncoderPlugInTest, PackedSampleIsConvertedAndEncoded) {
  constexpr int kW = 176, kH = 144;
  std::vector<uint8_t> yuy2(static_cast<size_t>(kW) * kH * 2);
  for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i % 2 == 0 ? (i / 2) % 200 + 20 : 128);
  for (const size_t size : {yuy2.size() - 1, yuy2.size()}) {
    VyrVideoFrame frame;
    ASSERT_TRUE(VyrMediaFrameConstruct(&frame, VYR_MEDIA_FRAME_OBJECT, VyrFourCC('Y', 'U', 'Y', '2'), yuy2.data(), size,
                                       nullptr));
    frame.image.width = kW;
    frame.image.height = kH;
    EXPECT_EQ(VyrH263EncoderPlugInGetTable()->encode(capture.encoder, frame), size == yuy2.size()) << size;
  }
  const auto pictures = capture.WaitForPictures(1);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].intra());
  std::lock_guard<std::recursive_mutex> g(capture.encoder->lock);
  EXPECT_EQ(static_cast<VyrH263EncoderPlugIn*>(capture.encoder)->core.config().width, static_cast<uint32_t>(kW));
}

TEST_F(H263EncoderPlugInTest, BitRateSlots) {
  const VyrEncoderPlugIn* t = VyrH263EncoderPlugInGetTable();
  VyrEncoder* e = capture.encoder;
  // 32 × 32 at creation: a small picture.
  EXPECT_EQ(t->nominalBitRate(e), VYR_H263_SMALL_PICTURE_BIT_RATE);
  SendFrames(0, 1);
  ASSERT_EQ(capture.WaitForPictures(1).size(), 1u);
  EXPECT_EQ(t->nominalBitRate(e), 300000u);  // CIF at 30 frames/s
  EXPECT_EQ(t->maxBitRate(e), 300000u);
  t->setFrameRate(e, 0);  // refused
  EXPECT_EQ(t->nominalBitRate(e), 300000u);
  t->setFrameRate(e, 25);
  EXPECT_EQ(t->nominalBitRate(e), VyrH263ExpectedBitRate(352, 288, 25));
  // The sender's rate reaches the codec core with the next picture.
  SendFrames(1, 1);
  ASSERT_EQ(capture.WaitForPictures(2).size(), 2u);
  {
    std::lock_guard<std::recursive_mutex> g(e->lock);
    EXPECT_EQ(static_cast<VyrH263EncoderPlugIn*>(e)->core.config().frameRate, 25u);
  }
  uint32_t lo = 0, hi = 0;
  t->bitRateRange(e, &lo, &hi);
  EXPECT_EQ(lo, 50000u);
  EXPECT_EQ(hi, 100000000u);
  EXPECT_EQ(t->packetCacheSize(e), 0u);
  EXPECT_FALSE(t->nackNeeded(e, 5));
  EXPECT_FALSE(t->wantsRtx(e->media));
  EXPECT_EQ(VyrH263EncoderPlugInQueryCore(e), VYR_H263_CORE_ID);
}

TEST_F(H263EncoderPlugInTest, ZeroBitRatePausesEncoding) {
  VyrH263EncoderPlugInGetTable()->setTargetBitRate(capture.encoder, 0);
  SendFrames(0, 3);
  // The paused frames are taken from the queue (and counted) before the rate comes back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (VyrH263EncoderPlugInGetFrameRate(capture.encoder) < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(VyrH263EncoderPlugInGetFrameRate(capture.encoder), 3u);
  EXPECT_EQ(capture.payloadCount(), 0u);
  VyrH263EncoderPlugInGetTable()->setTargetBitRate(capture.encoder, 300000);
  SendFrames(3, 1);
  const auto pictures = capture.WaitForPictures(1);
  ASSERT_EQ(pictures.size(), 1u);
  // Only the frame after the pause went out, and as the stream's first: intra.
  EXPECT_TRUE(pictures[0].intra());
  EXPECT_EQ(pictures[0].payloads[0].info.timestampIncrement, 1u);
}

TEST_F(H263EncoderPlugInTest, FramesWithoutPicturesAreRefused) {
  VyrVideoFrame empty;
  EXPECT_FALSE(capture.encoder->ops->encode(capture.encoder, empty));
}

// A detailed 1280×720 intra picture at the starting quantizer needs more
// payloads than the receive cache holds; the plug-in encodes it again until
// it fits, and it decodes.
TEST_F(H263EncoderPlugInTest, LargeIntraPictureFitsTheReceiveCache) {
  constexpr int32_t kWidth = 1280, kHeight = 720;
  constexpr uint32_t kNoise = 16;
  {
    VyrH263EncoderCore core;
    VyrH263EncoderConfig config;
    config.width = kWidth;
    config.height = kHeight;
    ASSERT_EQ(core.Configure(config), VYR_H263_CORE_OK);
    VyrYuvImage image = MakeTestImage(kWidth, kHeight, 0, kNoise);
    VyrH263EncodedPicture plain;
    ASSERT_EQ(core.Encode(image, true, VYR_H263_INITIAL_QUANTIZER, 409600, &plain), VYR_H263_CORE_OK);
    VyrYuvImageDestruct(&image);
    ASSERT_GE(VyrH263Rfc4629Build(plain.data.data(), plain.data.size(), VYR_H263_MAX_PACKET_PAYLOAD).size(),
              VYR_H263_RECEIVE_CACHE_SIZE)
        << "the test picture is too simple to show the limit";
  }
  for (uint32_t n = 0; n < 2; ++n) {
    VyrYuvImage image = MakeTestImage(kWidth, kHeight, n, kNoise);
    EXPECT_TRUE(capture.Send(image, static_cast<VyrTime>(n) * kFrame));
    VyrYuvImageDestruct(&image);
  }
  const auto pictures = capture.WaitForPictures(2);
  ASSERT_EQ(pictures.size(), 2u);
  VyrH263DecoderCore decoder;
  ASSERT_EQ(decoder.Open(), VYR_H263_CORE_OK);
  for (const auto& picture : pictures) {
    EXPECT_TRUE(picture.intra());
    EXPECT_LT(picture.payloads.size(), VYR_H263_MAX_INTRA_PAYLOADS);
    EXPECT_LT(picture.payloads.size(), VYR_H263_RECEIVE_CACHE_SIZE);
    VyrH263DecodedPicture decoded;
    ASSERT_EQ(decoder.Decode(Depacketize(picture), &decoded), VYR_H263_CORE_OK);
    EXPECT_EQ(decoded.image.width, kWidth);
    EXPECT_EQ(decoded.image.height, kHeight);
    VyrYuvImageDestruct(&decoded.image);
  }
}

// A size H.263+ cannot code (its custom sizes go in steps of four) is coded
// padded to the next step, its last column and row repeated, not refused.
TEST(H263EncoderCoreTest, SizesOffTheFourPixelStepAreCodedPadded) {
  struct Size {
    int32_t width, height, codedWidth, codedHeight;
  };
  for (const Size s : {Size{642, 482, 644, 484}, Size{175, 143, 176, 144}, Size{6, 6, 8, 8}, Size{640, 480, 640, 480}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    VyrH263EncoderCore core;
    VyrH263EncoderConfig config;
    config.width = static_cast<uint32_t>(s.width);
    config.height = static_cast<uint32_t>(s.height);
    ASSERT_EQ(core.Configure(config), VYR_H263_CORE_OK);
    VyrH263DecoderCore decoder;
    ASSERT_EQ(decoder.Open(), VYR_H263_CORE_OK);
    for (uint32_t n = 0; n < 2; ++n) {
      VyrYuvImage image = MakeTestImage(s.width, s.height, n);
      VyrH263EncodedPicture picture;
      ASSERT_EQ(core.Encode(image, n == 0, 8, 409600, &picture), VYR_H263_CORE_OK);
      VyrH263DecodedPicture decoded;
      ASSERT_EQ(decoder.Decode(picture.data, &decoded), VYR_H263_CORE_OK);
      EXPECT_EQ(decoded.image.width, s.codedWidth);
      EXPECT_EQ(decoded.image.height, s.codedHeight);
      // The margin repeats the picture's edge: its last luma column again.
      const uint8_t* y = VyrYuvImageGetPlane(decoded.image, VYR_YUV_PLANE_Y);
      const int32_t row = s.height / 2;
      const int edge = y[row * decoded.image.pitch[0] + s.width - 1];
      const int margin = y[row * decoded.image.pitch[0] + s.codedWidth - 1];
      EXPECT_NEAR(margin, edge, 12);
      VyrYuvImageDestruct(&decoded.image);
      VyrYuvImageDestruct(&image);
    }
    // A picture of another size than the configured one is still refused.
    VyrYuvImage other = MakeTestImage(s.codedWidth + 4, s.codedHeight, 0);
    VyrH263EncodedPicture picture;
    EXPECT_EQ(core.Encode(other, true, 8, 409600, &picture), VYR_H263_CORE_BAD_CONFIG);
    VyrYuvImageDestruct(&other);
  }
}

// The rate control: a lower target bit rate gives smaller inter pictures.
TEST(H263RateControlTest, LowerTargetGivesSmallerPictures) {
  plat::ScopedVirtualClock clock{1000 * VYR_TIME_NANOS_PER_SECOND};
  constexpr uint32_t kCount = 40;
  double averageAt[2] = {0, 0};
  uint32_t quantizerAt[2] = {0, 0};
  const uint32_t rates[2] = {60000, 3000000};
  for (int r = 0; r < 2; ++r) {
    EncoderCapture capture;
    VyrH263EncoderPlugInGetTable()->setTargetBitRate(capture.encoder, rates[r]);
    for (uint32_t n = 0; n < kCount; ++n) {
      VyrYuvImage image = MakeTestImage(352, 288, n, 8);
      EXPECT_TRUE(capture.Send(image, static_cast<VyrTime>(n) * kFrame));
      VyrYuvImageDestruct(&image);
    }
    const auto pictures = capture.WaitForPictures(kCount);
    ASSERT_EQ(pictures.size(), kCount);
    size_t bytes = 0;
    for (size_t i = kCount / 2; i < pictures.size(); ++i) {
      for (const auto& p : pictures[i].payloads) bytes += p.bytes.size();
    }
    averageAt[r] = static_cast<double>(bytes) / (kCount / 2);
    // Written before the last picture's payloads went out, so seen here.
    quantizerAt[r] = static_cast<VyrH263EncoderPlugIn*>(capture.encoder)->quantizer;
  }
  EXPECT_LT(averageAt[0] * 2, averageAt[1]) << averageAt[0] << " vs " << averageAt[1] << " bytes a picture";
  // 60 kbit/s is out of reach for this picture: the coarsest quantizer.
  EXPECT_EQ(quantizerAt[0], VYR_H263_MAX_QUANTIZER);
  EXPECT_LT(quantizerAt[1], VYR_H263_INITIAL_QUANTIZER);
}

TEST(H263ClientPlugInTest, PayloadTypeNamesAndLibraryReferences) {
  EXPECT_STREQ(VyrH263PayloadTypeGetName(VYR_H263_PAYLOAD_1996), "H.263-1996");
  EXPECT_STREQ(VyrH263PayloadTypeGetName(VYR_H263_PAYLOAD_PLUS), "H.263+");
  EXPECT_DEATH(VyrH263PayloadTypeGetName(2), "");
  EXPECT_TRUE(VyrH263ClientPlugInInitialize());
  EXPECT_TRUE(VyrH263ClientPlugInInitialize());
  VyrH263ClientPlugInUninitialize();
  VyrH263ClientPlugInUninitialize();
  VyrH263ClientPlugInUninitialize();  // one too many does nothing
  EXPECT_STREQ(VyrLogGetCategoryDescription("VyrH263EncoderPlugIn"), "H.263 Client Encoder PlugIn");
  EXPECT_STREQ(VyrLogGetCategoryDescription("VyrH263DecoderPlugIn"), "H.263 Client Decoder PlugIn");
}

}  // namespace
}  // namespace rellix::test
