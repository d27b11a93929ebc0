// Decoding within a pixel budget, checked before any pixel memory is taken,
// and scaling down to a width.
#include "Platform/Graphics/ImageDecoding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/Support/CraftedImages.h"

namespace {

// Makes a valid file of one opaque colour in the chosen format, so a refusal in the tests below
// can't come from damaged data.
std::vector<uint8_t> encoded(int width, int height, bool png) {
  auto image = plat::Image::imageWithPixels(width, height,
                                            std::vector<uint32_t>(size_t(width) * height, 0xFF2050A0u));
  return png ? *image->pngData() : *image->jpegData(0.8f);
}

TEST(ImageDecodingTest, TheBudgetRefusesLargerImagesOfEitherFormat) {
  for (bool png : {false, true}) {
    const auto data = encoded(40, 30, png);
    struct Case {
      // Counted in pixels, not bytes, and inclusive: 40 x 30 is 1200, so 1200 decodes and 1199
      // does not. Zero admits nothing; it does not mean unlimited.
      uint64_t budget;
      bool decodes;
    } cases[] = {{1200, true}, {1199, false}, {0, false}, {plat::kDefaultDecodePixelBudget, true}};
    for (const auto& c : cases) {
      auto image = plat::imageWithData_pixelBudget(data, c.budget);
      EXPECT_EQ(image != nullptr, c.decodes) << (png ? "png " : "jpeg ") << c.budget;
      if (image) {
        EXPECT_EQ(image->pixelWidth(), 40);
        EXPECT_EQ(image->pixelHeight(), 30);
      }
    }
  }
  // 60000 × 60000 claimed by a file of a few hundred bytes: refused, not allocated.
  EXPECT_FALSE(plat::imageWithData_pixelBudget(rellix::test::jpegClaiming(60000, 60000)));
  EXPECT_FALSE(plat::imageWithData_pixelBudget(rellix::test::jpegClaiming(5000, 5000)));
  EXPECT_FALSE(plat::imageWithData_pixelBudget(rellix::test::pngClaiming(30000, 30000)));
  EXPECT_FALSE(plat::imageWithData_pixelBudget(rellix::test::pngClaiming(5000, 5000)));
  // A bare GIF signature and an empty buffer give a null image.
  EXPECT_FALSE(plat::imageWithData_pixelBudget({'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_FALSE(plat::imageWithData_pixelBudget({}));
}

TEST(ImageDecodingTest, ScalingToAWidthKeepsTheAspectAndNeverEnlarges) {
  auto image = plat::imageWithData_pixelBudget(encoded(640, 480, true));
  ASSERT_TRUE(image);
  auto scaled = plat::imageScaledToWidth(image, 320);
  ASSERT_TRUE(scaled);
  // Height follows the width's ratio: 480 x 320 / 640 = 240.
  EXPECT_EQ(scaled->pixelWidth(), 320);
  EXPECT_EQ(scaled->pixelHeight(), 240);
  // Pointers are compared here: a wider target, or a width of 0, hands back the same image object,
  // not a copy.
  EXPECT_EQ(plat::imageScaledToWidth(image, 1000), image);
  EXPECT_EQ(plat::imageScaledToWidth(image, 0), image);
  auto thin = plat::imageScaledToWidth(plat::imageWithData_pixelBudget(encoded(1000, 1, true)), 10);
  ASSERT_TRUE(thin);
  // In proportion the height would be 1 x 10 / 1000 = 0.01, which would round to 0; it is held at
  // one pixel so that the image stays valid.
  EXPECT_EQ(thin->pixelHeight(), 1);
}

}  // namespace
