/*
 * Checks images built from packed pixels: encoding to PNG and JPEG and decoding back, refusal of
 * bad input, and scaling. PNG is held to exact equality, while JPEG, being lossy, is compared
 * within tolerances.
 */
#include "Platform/Graphics/Image.h"

#include <gtest/gtest.h>

#include <random>

namespace plat {
namespace {

// Packs alpha into the top byte, so argb(255, 1, 2, 3) is 0xFF010203. Arguments must stay within 0
// to 255, as a larger one would spill into the channel above.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

std::shared_ptr<Image> solid(int w, int h, uint32_t px) {
  return Image::imageWithPixels(w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), px));
}

TEST(ImageTest, PngRoundTripKeepsEveryPixelIncludingAlpha) {
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint32_t> pixels(13 * 7);
  for (auto& p : pixels) {
    const uint32_t a = rng() & 0xFF;
    // Premultiplied: no component above alpha. Opaque and clear pixels keep
    // their values exactly; others may move by rounding.
    const uint32_t alpha = (a < 128) ? 0 : 255;
    p = argb(alpha, alpha ? rng() & 0xFF : 0, alpha ? rng() & 0xFF : 0, alpha ? rng() & 0xFF : 0);
  }
  auto image = Image::imageWithPixels(13, 7, pixels);
  ASSERT_TRUE(image);
  auto png = image->pngData();
  ASSERT_TRUE(png);
  auto decoded = Image::imageWithData(*png);
  ASSERT_TRUE(decoded);
  // The sides differ, so a swap of width and height would show.
  EXPECT_EQ(decoded->pixelWidth(), 13);
  EXPECT_EQ(decoded->pixelHeight(), 7);
  EXPECT_EQ(decoded->pixels(), pixels);
}

TEST(ImageTest, JpegRoundTripKeepsSizeAndColourCloseAndQualityChangesSize) {
  std::mt19937 rng(3);
  std::vector<uint32_t> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Red is constant, green ramps by column from 40 to 103 and blue is noise from 0 to 63. The
    // noise gives the low quality setting detail to discard, which makes its file smaller; the
    // flat red is the channel checked after decoding.
    pixels[i] = argb(255, 200, 40 + (i % 64), rng() & 0x3F);
  }
  auto image = Image::imageWithPixels(64, 48, pixels);
  auto high = image->jpegData(1.0f);
  auto low = image->jpegData(0.1f);
  ASSERT_TRUE(high && low);
  EXPECT_LT(low->size(), high->size());
  auto decoded = Image::imageWithData(*high);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), (Size{64, 48}));
  Color c = decoded->colorAt(10, 10);
  EXPECT_NEAR(c.red, 200 / 255.0, 0.05);
  // JPEG stores no alpha, so decoded pixels are exactly opaque.
  EXPECT_EQ(c.alpha, 1.0);
}

TEST(ImageTest, TransparentPixelsComeOutBlackInJpeg) {
  auto image = solid(16, 16, 0);
  auto jpeg = image->jpegData(0.9f);
  ASSERT_TRUE(jpeg);
  auto decoded = Image::imageWithData(*jpeg);
  ASSERT_TRUE(decoded);
  // Allows for lossy coding: 0.02 is about 5 steps of 255.
  EXPECT_LT(decoded->colorAt(8, 8).red, 0.02);
}

TEST(ImageTest, RefusesDataThatIsNotAnImage) {
  auto png = solid(4, 4, argb(255, 1, 2, 3))->pngData();
  auto jpeg = solid(4, 4, argb(255, 1, 2, 3))->jpegData(0.5f);
  ASSERT_TRUE(png && jpeg);
  // Both cut files keep their format's opening signature, so they must be refused for the data
  // that is missing, not for their first bytes.
  std::vector<uint8_t> truncatedPng(png->begin(), png->begin() + static_cast<long>(png->size() / 2));
  std::vector<uint8_t> truncatedJpeg(jpeg->begin(), jpeg->begin() + 20);
  std::vector<uint8_t> garbage = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  for (const auto& bytes : {std::vector<uint8_t>{}, garbage, truncatedPng, truncatedJpeg}) {
    EXPECT_FALSE(Image::imageWithData(bytes));
  }
}

TEST(ImageTest, ImageWithPixelsRefusesMismatchedSizes) {
  EXPECT_FALSE(Image::imageWithPixels(2, 2, std::vector<uint32_t>(3)));
  // The empty vector does match 0 x 0, so this is refused for having no pixels, not for a
  // mismatch.
  EXPECT_FALSE(Image::imageWithPixels(0, 0, {}));
}

TEST(ImageTest, ScalingChangesSizeAndKeepsColour) {
  auto image = solid(40, 30, argb(255, 0, 128, 255));
  auto scaled = image->scaledToSize(Size{10, 7.6f});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->pixelWidth(), 10);
  // The height rounds from 7.6 to 8, and the sides scale independently: keeping the aspect would
  // have given 7.5.
  EXPECT_EQ(scaled->pixelHeight(), 8);
  Color c = scaled->colorAt(5, 4);
  EXPECT_NEAR(c.green, 128 / 255.0, 0.01);
  EXPECT_NEAR(c.blue, 1.0, 0.01);
  EXPECT_FALSE(image->scaledToSize(Size{0, 10}));
}

}  // namespace
}  // namespace plat
