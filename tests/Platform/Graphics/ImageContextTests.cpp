/*
 * Draws into small bitmaps and reads single pixels back to check orientation, blending, mask
 * clipping and size handling. Drawing goes to a context, makeImage gives an image of what was
 * drawn, and colorAt reads from that image.
 */
#include "Platform/Graphics/ImageContext.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(ImageContextTest, FillsAndDrawsUprightFromTheTopLeft) {
  auto source = ImageContext::contextWithSize(Size{2, 2});
  source->setFillColor(Color::rgba(1, 0, 0));
  source->fillRect(RectMake(0, 0, 2, 1));  // top row red
  source->setFillColor(Color::rgba(0, 0, 1));
  source->fillRect(RectMake(0, 1, 2, 1));  // bottom row blue
  auto image = source->makeImage();

  auto ctx = ImageContext::contextWithSize(Size{20, 20});
  // Without interpolation, each source pixel becomes a flat 10 x 10 block, so exact colours can be
  // compared. Output row 2 comes from source row 0 and row 17 from source row 1; a vertical flip
  // would swap them.
  ctx->setInterpolationQuality(InterpolationQuality::None);
  ctx->drawImage(*image, RectMake(0, 0, 20, 20));
  auto out = ctx->makeImage();
  EXPECT_EQ(out->colorAt(10, 2), Color::rgba(1, 0, 0));
  EXPECT_EQ(out->colorAt(10, 17), Color::rgba(0, 0, 1));
}

TEST(ImageContextTest, MultiplyAndDarkenBlendWithWhatIsBeneath) {
  auto ctx = ImageContext::contextWithSize(Size{4, 4});
  ctx->setFillColor(Color::rgba(1, 0.5, 1));
  ctx->fillRect(RectMake(0, 0, 4, 4));
  ctx->setBlendMode(BlendMode::Multiply);
  ctx->setFillColor(Color::rgba(0.5, 1, 0));
  ctx->fillRect(RectMake(0, 0, 2, 4));
  ctx->setBlendMode(BlendMode::Darken);
  ctx->setFillColor(Color::rgba(0.2, 0.8, 0.9));
  ctx->fillRect(RectMake(2, 0, 2, 4));
  auto out = ctx->makeImage();
  Color multiplied = out->colorAt(0, 0);
  // Multiply takes the product per channel: 1 x 0.5, 0.5 x 1 and 1 x 0. The tolerance is needed
  // because 0.5 falls between two 8-bit steps.
  EXPECT_NEAR(multiplied.red, 0.5, 0.01);
  EXPECT_NEAR(multiplied.green, 0.5, 0.01);
  EXPECT_NEAR(multiplied.blue, 0.0, 0.01);
  Color darkened = out->colorAt(3, 3);
  // Darken keeps the smaller value per channel, so red and blue come from the new fill and green,
  // 0.5 against 0.8, from beneath.
  EXPECT_NEAR(darkened.red, 0.2, 0.01);
  EXPECT_NEAR(darkened.green, 0.5, 0.01);
  EXPECT_NEAR(darkened.blue, 0.9, 0.01);
}

TEST(ImageContextTest, MaskClipLimitsDrawingToTheMasksAlphaUntilRestored) {
  // Mask: left half opaque, right half clear.
  auto maskCtx = ImageContext::contextWithSize(Size{2, 1});
  maskCtx->setFillColor(Color::rgba(0, 0, 0, 1));
  maskCtx->fillRect(RectMake(0, 0, 1, 1));
  auto mask = maskCtx->makeImage();

  auto ctx = ImageContext::contextWithSize(Size{10, 10});
  ctx->setInterpolationQuality(InterpolationQuality::None);
  ctx->saveState();
  ctx->clipToMask(RectMake(0, 0, 10, 10), *mask);
  ctx->setFillColor(Color::rgba(0, 1, 0));
  ctx->fillRect(RectMake(0, 0, 10, 10));
  ctx->restoreState();
  auto clipped = ctx->makeImage();
  EXPECT_EQ(clipped->colorAt(2, 5), Color::rgba(0, 1, 0));
  EXPECT_EQ(clipped->colorAt(8, 5).alpha, 0.0);

  // The right half, which the mask had kept clear, now takes paint, so restoreState removed the
  // clip.
  ctx->setFillColor(Color::rgba(1, 0, 0));
  ctx->fillRect(RectMake(5, 0, 5, 10));
  EXPECT_EQ(ctx->makeImage()->colorAt(8, 5), Color::rgba(1, 0, 0));
}

TEST(ImageContextTest, RefusesSizesWithoutPixels) {
  EXPECT_FALSE(ImageContext::contextWithSize(Size{0, 5}));
  EXPECT_FALSE(ImageContext::contextWithSize(Size{-3, 5}));
  auto ctx = ImageContext::contextWithSize(Size{1.4f, 1.6f});
  ASSERT_TRUE(ctx);
  // Fractional sizes round to the nearest pixel: 1.4 gives 1 and 1.6 gives 2.
  EXPECT_EQ(ctx->size(), (Size{1, 2}));
}

}  // namespace
}  // namespace plat
