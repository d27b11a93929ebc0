/*
 * Checks colour fills, scaling, cropping, blending and tinting by sampling pixels of small drawn
 * images, then the search for a JPEG small enough to upload. That search first halves large
 * dimensions and then lowers the quality until the data fits into 300000 bytes. A scripted encoder
 * stands in for the real one where the sequence of attempts matters; one last case runs a large
 * generated photo through the real encoder.
 */
#include "Common/Source/KRCImageUtilities.h"

#include <gtest/gtest.h>

#include <random>

#include "Common/Source/KRCLogLine.h"
#include "Platform/Graphics/ImageContext.h"

namespace {

using plat::Color;

std::shared_ptr<plat::Image> solid(int w, int h, Color color) {
  auto ctx = plat::ImageContext::contextWithSize(plat::SizeMake(static_cast<float>(w), static_cast<float>(h)));
  ctx->setFillColor(color);
  ctx->fillRect(plat::RectMake(0, 0, static_cast<float>(w), static_cast<float>(h)));
  return ctx->makeImage();
}

// Drawing goes through 8-bit channels, so results are rounded. The tolerance of 0.02 is about five
// steps of 1/255.
void expectNear(const Color& actual, const Color& expected) {
  EXPECT_NEAR(actual.red, expected.red, 0.02);
  EXPECT_NEAR(actual.green, expected.green, 0.02);
  EXPECT_NEAR(actual.blue, expected.blue, 0.02);
  EXPECT_NEAR(actual.alpha, expected.alpha, 0.02);
}

TEST(KRCImageUtilitiesTest, ColourScaleAndCrop) {
  auto dot = KRCImageUtilities::imageWithColor(Color::rgba(1, 0, 0));
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->size(), plat::SizeMake(1, 1));
  EXPECT_EQ(dot->colorAt(0, 0), Color::rgba(1, 0, 0));

  auto scaled = KRCImageUtilities::imageScaledToSize(*dot, plat::SizeMake(30, 20));
  EXPECT_EQ(scaled->size(), plat::SizeMake(30, 20));
  expectNear(scaled->colorAt(15, 10), Color::rgba(1, 0, 0));

  // Crop: top-left part; never larger than the image.
  auto ctx = plat::ImageContext::contextWithSize(plat::SizeMake(10, 10));
  ctx->setFillColor(Color::rgba(0, 0, 1));
  ctx->fillRect(plat::RectMake(0, 0, 10, 10));
  ctx->setFillColor(Color::rgba(0, 1, 0));
  ctx->fillRect(plat::RectMake(0, 0, 4, 4));
  auto quarters = ctx->makeImage();
  auto cropped = KRCImageUtilities::imageCroppedToSize(*quarters, plat::SizeMake(4, 4));
  EXPECT_EQ(cropped->size(), plat::SizeMake(4, 4));
  // Pixel (3, 3) is the last green one of the 4 × 4 corner block. A crop taken from the centre or
  // from another corner would show blue here.
  EXPECT_EQ(cropped->colorAt(3, 3), Color::rgba(0, 1, 0));
  // Each side is limited on its own: the width 50 falls to the image's 10, while the height 6 is
  // kept.
  EXPECT_EQ(KRCImageUtilities::imageCroppedToSize(*quarters, plat::SizeMake(50, 6))->size(), plat::SizeMake(10, 6));
}

TEST(KRCImageUtilitiesTest, BlendKeepsTheShapeAndTintDarkens) {
  // Left half opaque white, right half clear.
  auto ctx = plat::ImageContext::contextWithSize(plat::SizeMake(8, 4));
  ctx->setFillColor(Color::rgba(1, 1, 1));
  ctx->fillRect(plat::RectMake(0, 0, 4, 4));
  auto shape = ctx->makeImage();

  auto blended = KRCImageUtilities::imageBlendedWithColor(*shape, Color::rgba(0.2, 0.4, 0.6));
  ASSERT_TRUE(blended);
  // The painted half takes on the new colour in full, while the untouched half keeps its alpha of
  // 0.
  expectNear(blended->colorAt(1, 1), Color::rgba(0.2, 0.4, 0.6));
  EXPECT_EQ(blended->colorAt(6, 1).alpha, 0.0);

  auto grey = solid(4, 4, Color::rgba(0.5, 0.5, 0.5));
  auto tinted = KRCImageUtilities::imageTintedWithColor(*grey, Color::rgba(0.2, 0.8, 0.5));
  // Each channel keeps the darker of image and tint: min(0.5, 0.2) = 0.2, min(0.5, 0.8) = 0.5 and
  // min(0.5, 0.5) = 0.5.
  expectNear(tinted->colorAt(2, 2), Color::rgba(0.2, 0.5, 0.5));
}

// Answers each request with a block of zero bytes of a scripted size and records the quality and
// image size it was asked for. The function from encoder() captures this object by pointer, so the
// object must outlive it and must not be moved meanwhile.
struct FakeEncoder {
  explicit FakeEncoder(std::vector<size_t> answers) : sizes(std::move(answers)) {}
  std::vector<size_t> sizes;  // answered in turn
  std::vector<float> qualities;
  std::vector<plat::Size> imageSizes;
  KRCImageUtilities::JPEGEncoder encoder() {
    return [this](const plat::Image& image, float quality) -> std::optional<std::vector<uint8_t>> {
      qualities.push_back(quality);
      imageSizes.push_back(image.size());
      // The quality was pushed just above, so size() - 1 is the index of the current call. When
      // the script runs out, its last answer repeats: {400000} answers every attempt with the same
      // size.
      const size_t n = sizes.at(std::min(qualities.size() - 1, sizes.size() - 1));
      return std::vector<uint8_t>(n);
    };
  }
};

TEST(KRCImageUtilitiesTest, UploadDataBelowTheLimitIsKeptAtFullQuality) {
  auto image = solid(40, 30, Color::rgba(0, 0, 0));
  FakeEncoder fake({299999});
  auto data = KRCImageUtilities::encodedUploadDataWithEncoder(*image, fake.encoder());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 299999u);
  EXPECT_EQ(fake.qualities, (std::vector<float>{1.0f}));
}

TEST(KRCImageUtilitiesTest, ExactlyTheLimitAtFullQualityIsRecompressedAndAcceptedAfterwards) {
  auto image = solid(40, 30, Color::rgba(0, 0, 0));
  // The limit is strict at full quality and inclusive afterwards: 300000 bytes are rejected at 1.0
  // but accepted at 0.4.
  FakeEncoder fake({300000, 300000});
  auto data = KRCImageUtilities::encodedUploadDataWithEncoder(*image, fake.encoder());
  ASSERT_TRUE(data);
  EXPECT_EQ(fake.qualities, (std::vector<float>{1.0f, 0.4f}));
}

TEST(KRCImageUtilitiesTest, QualityFallsInTenthsAndFailsWithALine) {
  std::vector<std::string> lines;
  KRCSetLogLineSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  auto image = solid(40, 30, Color::rgba(0, 0, 0));
  FakeEncoder fake({400000});
  EXPECT_FALSE(KRCImageUtilities::encodedUploadDataWithEncoder(*image, fake.encoder()));
  KRCSetLogLineSinkForTesting(nullptr);
  // The attempts run at 1.0, 0.4, 0.3, 0.2, 0.1 and a tiny remainder above zero. Subtracting
  // tenths in floating point does not end exactly at 0, which is why there is a sixth attempt.
  ASSERT_EQ(fake.qualities.size(), 6u);
  EXPECT_EQ(fake.qualities[1], 0.4f);
  EXPECT_NEAR(fake.qualities[2], 0.3f, 1e-6);
  EXPECT_NEAR(fake.qualities[4], 0.1f, 1e-6);
  EXPECT_GT(fake.qualities[5], 0.0f);
  EXPECT_LT(fake.qualities[5], 0.001f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] Failed to compress image to be smaller than:300000 bytes\n"));

  // The fourth answer is the first one below the limit, so the search stops at a quality of about
  // 0.2.
  FakeEncoder second({400000, 400000, 400000, 250000});
  auto data = KRCImageUtilities::encodedUploadDataWithEncoder(*image, second.encoder());
  ASSERT_TRUE(data);
  EXPECT_EQ(second.qualities.size(), 4u);
}

TEST(KRCImageUtilitiesTest, LargeImagesAreHalvedUntilBothSidesFit) {
  // Both sides are halved together, which keeps the proportions: 4000 × 3000 becomes 2000 × 1500,
  // still too wide, then 1000 × 750.
  EXPECT_EQ(KRCImageUtilities::uploadSizeForSize(plat::SizeMake(4000, 3000)), plat::SizeMake(1000, 750));
  EXPECT_EQ(KRCImageUtilities::uploadSizeForSize(plat::SizeMake(1632, 1632)), plat::SizeMake(1632, 1632));
  // One unit over the limit on a single side is enough to halve both, and the result is not
  // rounded: 1633 gives 816.5.
  EXPECT_EQ(KRCImageUtilities::uploadSizeForSize(plat::SizeMake(1633, 10)), plat::SizeMake(816.5f, 5));

  // With the real encoder: a noisy 4000 × 3000 photo comes out at 1000 × 750.
  std::mt19937 rng(5);
  std::vector<uint32_t> pixels(4000u * 3000u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Noise of 0 to 63 on a horizontal ramp of 0 to 149 gives at most 212. The value fits into one
    // byte, so the shifts below cannot spill into the neighbouring channel.
    const uint32_t v = (rng() & 0x3F) + static_cast<uint32_t>((i % 4000) * 150 / 4000);
    pixels[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  auto photo = plat::Image::imageWithPixels(4000, 3000, std::move(pixels));
  auto data = KRCImageUtilities::encodedUploadData(*photo);
  ASSERT_TRUE(data);
  EXPECT_LE(data->size(), 300000u);
  auto decoded = plat::Image::imageWithData(*data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), plat::SizeMake(1000, 750));
}

}  // namespace
