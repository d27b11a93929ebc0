// YUV images share their pixels until a holder asks to write, and then only
// that holder gets a copy; frames share their image.
#include <gtest/gtest.h>

#include <vector>

#include "Vyr/Sdk/VyrFrames.h"
#include "tests/Vyr/FailingAllocator.h"

namespace {

TEST(VyrYuvImageTest, ASharedImageCopiesOnlyWhenAHolderAsksToWrite) {
  VyrYuvImage a;
  // The odd size shows the rounding: chroma planes are half the size rounded up, so 5x3 gives 3x2.
  // A new image starts out black, with luma 16 and chroma 128.
  ASSERT_TRUE(VyrYuvImageConstruct(&a, 5, 3, nullptr));
  EXPECT_EQ(VyrYuvImageGetPlaneWidth(a, VYR_YUV_PLANE_U), 3);
  EXPECT_EQ(VyrYuvImageGetPlaneHeight(a, VYR_YUV_PLANE_V), 2);
  EXPECT_EQ(VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y)[0], 16);
  EXPECT_EQ(VyrYuvImageGetPlane(a, VYR_YUV_PLANE_V)[5], 128);
  uint8_t* own = VyrYuvImageGetWritablePlane(&a, VYR_YUV_PLANE_Y);
  ASSERT_NE(own, nullptr);
  own[0] = 200;

  VyrYuvImage b;
  VyrYuvImageConstructShared(&b, a);
  EXPECT_EQ(VyrYuvImageGetPlane(b, VYR_YUV_PLANE_Y), VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y));
  // Asking for a writable plane does not copy by itself. A holder of shared pixels gets null until
  // it has called VyrYuvImageMakeWritable, so the result must be checked.
  EXPECT_EQ(VyrYuvImageGetWritablePlane(&b, VYR_YUV_PLANE_Y), nullptr) << "shared pixels are read-only";
  ASSERT_TRUE(VyrYuvImageMakeWritable(&b));
  EXPECT_NE(VyrYuvImageGetPlane(b, VYR_YUV_PLANE_Y), VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y));
  VyrYuvImageGetWritablePlane(&b, VYR_YUV_PLANE_Y)[0] = 7;
  EXPECT_EQ(VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y)[0], 200) << "the other holder keeps its pixels";
  // The copy takes the whole image, so the planes that nobody wrote to are there as well.
  EXPECT_EQ(VyrYuvImageGetPlane(b, VYR_YUV_PLANE_U)[0], 128);

  const uint8_t* before = VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y);
  ASSERT_TRUE(VyrYuvImageMakeWritable(&a));
  EXPECT_EQ(VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y), before) << "a sole holder needs no copy";
  VyrYuvImageDestruct(&a);
  VyrYuvImageDestruct(&b);
}

TEST(VyrYuvImageTest, AFailedCopyOnWriteLeavesTheImageShared) {
  vyr_test::FailingAllocator allocator;
  VyrYuvImage a, b;
  ASSERT_TRUE(VyrYuvImageConstruct(&a, 4, 4, &allocator));
  VyrYuvImageConstructShared(&b, a);
  // The copy's first allocation succeeds and its second fails, so the first must be given back;
  // the zero live bytes at the end show that it was.
  allocator.failAt(2);
  EXPECT_FALSE(VyrYuvImageMakeWritable(&b));
  // The image keeps its hold on the shared pixels until the copy is complete, so a failure costs
  // it nothing.
  EXPECT_TRUE(VyrYuvImageIsShared(b));
  VyrYuvImageDestruct(&a);
  VyrYuvImageDestruct(&b);
  EXPECT_EQ(allocator.liveBytes(), 0u);
}

TEST(VyrYuvImageTest, ASampleOfAnotherLayoutIsConverted) {
  // YUY2, 2x2: Y0 U Y1 V per row pair of pixels.
  const uint8_t yuy2[] = {10, 20, 30, 40, 50, 60, 70, 80};
  VyrYuvImage image;
  // Each four bytes hold two pixels. The rows have U 20 and 60 and V 40 and 80, and the single
  // chroma sample of a 2x2 image is their average: 40 and 60.
  ASSERT_TRUE(VyrYuvImageConstructFromSample(&image, yuy2, sizeof(yuy2), 2, 2, VyrFourCC('Y', 'U', 'Y', '2'), nullptr));
  const uint8_t* y = VyrYuvImageGetPlane(image, VYR_YUV_PLANE_Y);
  EXPECT_EQ((std::vector<uint8_t>{y[0], y[1], y[2], y[3]}), (std::vector<uint8_t>{10, 30, 50, 70}));
  EXPECT_EQ(VyrYuvImageGetPlane(image, VYR_YUV_PLANE_U)[0], 40) << "the two rows' U averaged";
  EXPECT_EQ(VyrYuvImageGetPlane(image, VYR_YUV_PLANE_V)[0], 60);
  VyrYuvImageDestruct(&image);
  // This layout takes two bytes a pixel, 8 for 2x2, so 7 are too few. The failure leaves the
  // buffer null.
  EXPECT_FALSE(VyrYuvImageConstructFromSample(&image, yuy2, sizeof(yuy2) - 1, 2, 2, VyrFourCC('Y', 'U', 'Y', '2'),
                                              nullptr))
      << "a sample smaller than its layout needs";
  EXPECT_EQ(image.buffer, nullptr);
}

TEST(VyrYuvImageTest, SizesAndStridesAreChecked) {
  struct Case {
    int32_t width, height, yStride, uvStride;
    bool ok;
  };
  // A 3x3 image needs strides of at least 3 for luma and 2 for chroma, which is half of 3 rounded
  // up. The last case has strides that fit its width and is refused for its size alone.
  const Case cases[] = {{3, 3, 3, 2, true},  {3, 3, 2, 2, false}, {3, 3, 3, 1, false},
                        {0, 3, 3, 2, false}, {3, -1, 3, 2, false}, {20000, 2, 20000, 10000, false}};
  std::vector<uint8_t> pixels(40000 * 2, 1);
  for (const auto& c : cases) {
    VyrYuvImage image;
    EXPECT_EQ(VyrYuvImageConstructFromI420(&image, pixels.data(), c.yStride, pixels.data(), c.uvStride,
                                           pixels.data(), c.uvStride, c.width, c.height, nullptr),
              c.ok)
        << c.width << "x" << c.height << " strides " << c.yStride << "/" << c.uvStride;
    // Refused images are destructed too, so a failed construction must leave one that can be.
    VyrYuvImageDestruct(&image);
  }
}

TEST(VyrYuvImageTest, APaddedCopyRepeatsTheLastColumnAndRow) {
  VyrYuvImage small;
  ASSERT_TRUE(VyrYuvImageConstruct(&small, 3, 3, nullptr));
  for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
    uint8_t* p = VyrYuvImageGetWritablePlane(&small, static_cast<VyrYuvPlane>(plane));
    const int32_t w = VyrYuvImageGetPlaneWidth(small, static_cast<VyrYuvPlane>(plane));
    const int32_t h = VyrYuvImageGetPlaneHeight(small, static_cast<VyrYuvPlane>(plane));
    // Rows are stepped by the pitch, which need not equal the width. The values tell plane, row
    // and column apart: luma runs from 0 to 8, and U holds 10, 11 in its first row and 13, 14 in
    // its second.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p[y * small.pitch[plane] + x] = static_cast<uint8_t>(10 * plane + 3 * y + x);
  }
  VyrYuvImage padded;
  ASSERT_TRUE(VyrYuvImageConstructPadded(&padded, small, 16, 6));
  EXPECT_EQ(padded.width, 16);
  EXPECT_EQ(padded.height, 6);
  const uint8_t* y = VyrYuvImageGetPlane(padded, VYR_YUV_PLANE_Y);
  const std::vector<uint8_t> row0(y, y + 16);
  EXPECT_EQ(row0, (std::vector<uint8_t>{0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  const std::vector<uint8_t> row5(y + 5 * padded.pitch[0], y + 5 * padded.pitch[0] + 16);
  // The last row again, its last column repeated too.
  EXPECT_EQ(row5, (std::vector<uint8_t>{6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}));
  const uint8_t* u = VyrYuvImageGetPlane(padded, VYR_YUV_PLANE_U);
  // The padded chroma plane is 8x3 while the source has 2 rows, so row 2 repeats row 1: 13, 14,
  // and then 14 out to the edge.
  const std::vector<uint8_t> chroma(u + 2 * padded.pitch[1], u + 2 * padded.pitch[1] + 8);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{13, 14, 14, 14, 14, 14, 14, 14}));
  VyrYuvImageDestruct(&padded);
  // Same size is a plain copy; a smaller one is refused.
  ASSERT_TRUE(VyrYuvImageConstructPadded(&padded, small, 3, 3));
  // Index 8 is the last pixel, row 2 and column 2 at a pitch of 3, and was filled with 3 * 2 + 2 =
  // 8.
  EXPECT_EQ(VyrYuvImageGetPlane(padded, VYR_YUV_PLANE_Y)[8], 8);
  VyrYuvImageDestruct(&padded);
  // A width of 2 would cut a column off the 3 pixel source, and padding does not crop.
  EXPECT_FALSE(VyrYuvImageConstructPadded(&padded, small, 2, 3));
  EXPECT_EQ(padded.buffer, nullptr);
  VyrYuvImageDestruct(&small);
}

TEST(VyrFramesTest, AVideoFrameSharesItsImageAndAnAudioFrameOwnsItsSamples) {
  VyrYuvImage image;
  ASSERT_TRUE(VyrYuvImageConstruct(&image, 2, 2, nullptr));
  VyrVideoFrame frame;
  // The refused frame takes no hold on the image. If it did, the image would still count as shared
  // after the second frame is destructed.
  EXPECT_FALSE(VyrVideoFrameConstruct(&frame, image, 0, 1, 0, 0));
  ASSERT_TRUE(VyrVideoFrameConstruct(&frame, image, 4, 3, 10, 20));
  EXPECT_TRUE(VyrYuvImageIsShared(image));
  VyrVideoFrameDestruct(&frame);
  EXPECT_FALSE(VyrYuvImageIsShared(image));
  VyrYuvImageDestruct(&image);

  const int16_t samples[] = {3, -4, 0, 1};
  VyrAudioFrame audio;
  // The constructor is not told how long the array is, so it is the 3 itself that is refused.
  EXPECT_FALSE(VyrAudioFrameConstruct(&audio, samples, 2, 3, 16000, nullptr));
  ASSERT_TRUE(VyrAudioFrameConstruct(&audio, samples, 2, 2, 16000, nullptr));
  EXPECT_EQ(audio.energy, VYR_AUDIO_ENERGY_UNKNOWN);
  // The energy is the sum of the squares, 9 + 16 + 0 + 1 = 26. It is unknown until it is computed,
  // and the result is then kept in the frame.
  EXPECT_EQ(VyrAudioFrameComputeEnergy(&audio), 26u);
  VyrAudioFrame copy;
  // The copy has samples of its own, so either frame may be destructed first, and it takes over
  // the energy already computed.
  ASSERT_TRUE(VyrAudioFrameConstructCopy(&copy, audio));
  EXPECT_NE(copy.samples, audio.samples);
  EXPECT_EQ(copy.energy, 26u);
  VyrAudioFrameDestruct(&audio);
  VyrAudioFrameDestruct(&copy);
  EXPECT_EQ(VYR_MEDIA_FORMAT_I420, 0x3032342Au);
}

}  // namespace
