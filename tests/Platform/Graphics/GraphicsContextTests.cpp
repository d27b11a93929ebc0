#include "Platform/Graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace plat {
namespace {

// A 12×12 image (scale 1): a 3-pixel red frame around a blue middle, so the
// caps of 3 are red and everything that stretches is blue.
std::shared_ptr<Image> framedImage() {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{12, 12}, 1);
  ctx->setFillColor(Color{1, 0, 0, 1});
  ctx->fillRect(RectMake(0, 0, 12, 12));
  ctx->setFillColor(Color{0, 0, 1, 1});
  ctx->fillRect(RectMake(3, 3, 6, 6));
  return ctx->makeImage();
}

bool isRed(Color c) { return c.red > 0.9 && c.blue < 0.1; }
bool isBlue(Color c) { return c.blue > 0.9 && c.red < 0.1; }

TEST(GraphicsContextTest, PointsBecomePixelsAtTheScale) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{320, 480}, 2);
  ASSERT_TRUE(ctx);
  ctx->setFillColor(Color{0, 1, 0, 1});
  ctx->fillRect(RectMake(10, 10, 1, 1));
  auto img = ctx->makeImage();
  EXPECT_EQ(img->pixelWidth(), 640);
  EXPECT_EQ(img->pixelHeight(), 960);
  // One point is a 2×2 block at (20, 20).
  EXPECT_EQ(img->colorAt(20, 20).green, 1);
  EXPECT_EQ(img->colorAt(21, 21).green, 1);
  EXPECT_EQ(img->colorAt(22, 22).alpha, 0);
  EXPECT_FALSE(GraphicsContext::imageContextWithSize_scale(Size{0, 10}, 2));
  EXPECT_FALSE(GraphicsContext::imageContextWithSize_scale(Size{10, 10}, 0));
}

// A context over someone else's pixels (a texture) draws what a bitmap
// context draws, row by row at the given stride, and leaves the bytes past
// each row alone.
TEST(GraphicsContextTest, ContextOverPixelsDrawsInPlace) {
  constexpr int kWidth = 20, kHeight = 10, kStride = 24 * 4;
  std::vector<uint32_t> texture(kStride / 4 * kHeight, 0xdeadbeef);
  auto over = GraphicsContext::contextOverPixels(texture.data(), kWidth, kHeight, kStride, 2);
  ASSERT_TRUE(over);
  EXPECT_FLOAT_EQ(over->size().width, 10);
  auto bitmap = GraphicsContext::imageContextWithSize_scale(Size{10, 5}, 2);
  for (GraphicsContext* ctx : {over.get(), bitmap.get()}) {
    ctx->setFillColor(Color{0, 0, 0, 1});
    ctx->fillRect(RectMake(0, 0, 10, 5));
    ctx->setFillColor(Color{0, 1, 0, 0.5});
    ctx->fillEllipse(RectMake(1, 1, 6, 3));
  }
  over.reset();
  auto expected = bitmap->makeImage();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(texture[static_cast<size_t>(y * kStride / 4 + x)], expected->pixels()[static_cast<size_t>(y * kWidth + x)])
          << x << "," << y;
    for (int x = kWidth; x < kStride / 4; ++x) ASSERT_EQ(texture[static_cast<size_t>(y * kStride / 4 + x)], 0xdeadbeefu);
  }
  EXPECT_FALSE(GraphicsContext::contextOverPixels(texture.data(), kWidth, kHeight, kWidth * 4 - 4, 2));
  EXPECT_FALSE(GraphicsContext::contextOverPixels(nullptr, kWidth, kHeight, kStride, 2));
}

// Nine slices at sizes larger, equal and smaller than the image: corners
// keep 3 red pixels, the middle stretches blue, and a target smaller than
// both caps squeezes the caps instead of overlapping them.
TEST(GraphicsContextTest, NineSliceKeepsTheCapsAtEverySize) {
  auto image = framedImage();
  struct Case {
    float w, h;
  } cases[] = {{12, 12}, {40, 20}, {100, 64}, {13, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{c.w, c.h}, 1);
    ctx->drawImageWithCaps(*image, RectMake(0, 0, c.w, c.h), ImageCaps{3, 3});
    auto out = ctx->makeImage();
    const int w = static_cast<int>(c.w), h = static_cast<int>(c.h);
    for (int edge : {0, 2}) {
      EXPECT_TRUE(isRed(out->colorAt(edge, h / 2)));
      EXPECT_TRUE(isRed(out->colorAt(w - 1 - edge, h / 2)));
      EXPECT_TRUE(isRed(out->colorAt(w / 2, edge)));
      EXPECT_TRUE(isRed(out->colorAt(w / 2, h - 1 - edge)));
    }
    EXPECT_TRUE(isBlue(out->colorAt(4, 4)));
    EXPECT_TRUE(isBlue(out->colorAt(w - 5, h - 5)));
    EXPECT_TRUE(isBlue(out->colorAt(w / 2, h / 2)));
  }
  // Smaller than the caps: half red on each side, no blue at all.
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{4, 4}, 1);
  ctx->drawImageWithCaps(*image, RectMake(0, 0, 4, 4), ImageCaps{3, 3});
  auto out = ctx->makeImage();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(isRed(out->colorAt(x, y))) << x << "," << y;
}

TEST(GraphicsContextTest, NineSliceAtScaleTwoUsesPointCaps) {
  auto image = framedImage();  // taken as a scale-2 image: 6×6 points, caps 1.5 pt
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{30, 20}, 2);
  ctx->drawImageWithCaps(*image, RectMake(0, 0, 30, 20), ImageCaps{1.5f, 1.5f}, 2);
  auto out = ctx->makeImage();
  EXPECT_TRUE(isRed(out->colorAt(2, 20)));
  EXPECT_TRUE(isBlue(out->colorAt(3, 20)));
  EXPECT_TRUE(isBlue(out->colorAt(56, 36)));
  EXPECT_TRUE(isRed(out->colorAt(57, 36)));
}

// A nine-slice image resting off the pixel grid (a table scrolled to a
// fractional offset) must cover its rectangle whole: adjacent slices share
// one pixel edge, so no seam lets the background through, and the outer
// edges land on whole pixels too, so every pixel is either all image or all
// background. The offset comes either with the rectangle or with the
// transform; both must snap alike.
TEST(GraphicsContextTest, NineSliceOffThePixelGridLeavesNoSeams) {
  constexpr uint32_t kBackground = 0xffff0000, kImage = 0xff00c000;
  struct Case {
    float scale, dx, dy;
    bool viaTransform;
  } cases[] = {
      {1, 0.25f, 0, false},    {1, 0, 0.5f, false},     {1, 0.75f, 0.75f, false}, {1, 0.5f, 0.25f, true},
      {1, 0.25f, 0.75f, true}, {2, 0.25f, 0.25f, false}, {2, 0.5f, 0, false},      {2, 0, 0.75f, false},
      {2, 0.75f, 0.5f, true},  {2, 0.25f, 0.5f, true},   {2, 0.5f, 0.5f, false},   {2, 0.75f, 0.25f, false},
      // Off the quarters too, so that an edge must go to the nearest pixel.
      {1, 0.4f, 0.6f, false},  {2, 0.3f, 0.3f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " offset " << c.dx << "," << c.dy
                                    << (c.viaTransform ? " by the transform" : " in the rect"));
    // A 30×28-point solid image at the context's scale, caps of 14 points as
    // the chat bubbles have.
    auto solid = GraphicsContext::imageContextWithSize_scale(Size{30, 28}, c.scale);
    solid->setFillColor(colorFromRGB(0x00c000));
    solid->fillRect(RectMake(0, 0, 30, 28));
    auto image = solid->makeImage();

    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{80, 60}, c.scale);
    ctx->setFillColor(colorFromRGB(0xff0000));
    ctx->fillRect(RectMake(0, 0, 80, 60));
    const Rect rect = RectMake(5, 6, 61.5f, 43.25f);
    if (c.viaTransform) {
      ctx->translate(c.dx, c.dy);
      ctx->drawImageWithCaps(*image, rect, ImageCaps{14, 14}, c.scale);
    } else {
      ctx->drawImageWithCaps(*image, RectMake(rect.minX() + c.dx, rect.minY() + c.dy, rect.size.width, rect.size.height),
                             ImageCaps{14, 14}, c.scale);
    }
    auto out = ctx->makeImage();
    const double x0 = (rect.minX() + c.dx) * c.scale, x1 = (rect.maxX() + c.dx) * c.scale;
    const double y0 = (rect.minY() + c.dy) * c.scale, y1 = (rect.maxY() + c.dy) * c.scale;
    // Each pixel is all one or the other; the image's part is a rectangle
    // whose edges moved by at most half a pixel.
    int minX = out->pixelWidth(), minY = out->pixelHeight(), maxX = -1, maxY = -1, blends = 0;
    for (int y = 0; y < out->pixelHeight(); ++y) {
      for (int x = 0; x < out->pixelWidth(); ++x) {
        const uint32_t px = out->pixels()[static_cast<size_t>(y * out->pixelWidth() + x)];
        if (px == kImage) {
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        } else if (px != kBackground && blends++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px;
        }
      }
    }
    EXPECT_EQ(blends, 0);
    EXPECT_LE(std::fabs(minX - x0), 0.5);
    EXPECT_LE(std::fabs(maxX + 1 - x1), 0.5);
    EXPECT_LE(std::fabs(minY - y0), 0.5);
    EXPECT_LE(std::fabs(maxY + 1 - y1), 0.5);
    for (int y = minY; y <= maxY; ++y)
      for (int x = minX; x <= maxX; ++x)
        if (out->pixels()[static_cast<size_t>(y * out->pixelWidth() + x)] != kImage) {
          ADD_FAILURE() << "background shows through at " << x << "," << y;
          x = maxX, y = maxY;
        }
  }
}

// Off the grid the caps still keep their size in whole pixels: a 3-pixel
// red frame stays 3 pixels on every side, and the blue middle meets it with
// no blend and no gap.
TEST(GraphicsContextTest, NineSliceOffThePixelGridKeepsTheCapsWhole) {
  auto image = framedImage();
  for (float scale : {1.0f, 2.0f}) {
    for (float offset : {0.25f, 0.5f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " offset " << offset);
      auto ctx = GraphicsContext::imageContextWithSize_scale(Size{40, 30}, scale);
      ctx->translate(offset, offset);
      ctx->drawImageWithCaps(*image, RectMake(2, 3, 31, 22), ImageCaps{3 / scale, 3 / scale}, scale);
      auto out = ctx->makeImage();
      const int midX = out->pixelWidth() / 2, midY = out->pixelHeight() / 2;
      // The row and column through the middle read: clear, 3 red, blue, 3 red, clear.
      auto runs = [&](bool row) {
        std::vector<std::pair<char, int>> r;
        const int n = row ? out->pixelWidth() : out->pixelHeight();
        for (int i = 0; i < n; ++i) {
          const Color px = row ? out->colorAt(i, midY) : out->colorAt(midX, i);
          const char k = px.alpha == 0 ? '.' : isRed(px) && px.alpha == 1 ? 'r' : isBlue(px) && px.alpha == 1 ? 'b' : '?';
          if (r.empty() || r.back().first != k) r.push_back({k, 0});
          ++r.back().second;
        }
        return r;
      };
      for (bool row : {true, false}) {
        const auto r = runs(row);
        ASSERT_EQ(r.size(), 5u) << (row ? "row" : "column");
        EXPECT_EQ(r[0].first, '.');
        EXPECT_EQ(r[1], std::make_pair('r', 3));
        EXPECT_EQ(r[2].first, 'b');
        EXPECT_EQ(r[3], std::make_pair('r', 3));
        EXPECT_EQ(r[4].first, '.');
      }
    }
  }
}

// One-colour images and slices are painted as their colour without the
// stretch; the pixels must be the stretch's exactly, whatever the box, scale,
// colour, blend mode and clip. A 200 x 200 image is past what is looked at
// for one colour, so it is stretched as any picture is: both renders must
// agree byte for byte, over a backdrop of varied translucent pixels.
TEST(GraphicsContextTest, OneColourImagesDrawAsTheirStretchDoes) {
  auto uniform = [](int side, uint32_t pixel) {
    return Image::imageWithPixels(side, side, std::vector<uint32_t>(static_cast<size_t>(side) * side, pixel));
  };
  auto backdrop = [] {
    std::vector<uint32_t> px(40 * 40);
    for (size_t i = 0; i < px.size(); ++i) {
      const uint32_t a = static_cast<uint32_t>(i * 37 % 256), c = a ? static_cast<uint32_t>(i * 91 % (a + 1)) : 0;
      px[i] = a << 24 | c << 16 | (c / 2) << 8 | (a - c / 3);
    }
    return Image::imageWithPixels(40, 40, std::move(px));
  }();
  struct Case {
    float scale;
    Rect box;
    uint32_t pixel;
    CompositeMode mode;
    bool roundedClip;
  } cases[] = {
      {2, RectMake(2, 3, 11, 7), 0xffc8c8c8, CompositeMode::Normal, false},        // opaque, whole pixels
      {2, RectMake(1.3f, 2.7f, 9.1f, 6.45f), 0x80402010, CompositeMode::Normal, false},  // translucent, off the grid
      {2, RectMake(0.25f, 0.75f, 3.5f, 12), 0x00000000, CompositeMode::Normal, true},    // clear, rounded clip
      {1, RectMake(4.5f, 1, 20.2f, 0.6f), 0x7f7f0000, CompositeMode::Multiply, false},  // thinner than a pixel
      {1.5f, RectMake(3, 3, 14, 14), 0xff2050a0, CompositeMode::Screen, true},
      {2, RectMake(1, 1, 17, 17), 0x40102030, CompositeMode::Copy, true},
      {2, RectMake(5.1f, 0.2f, 8, 15), 0xa0a00000, CompositeMode::DestinationOut, false},
      {3, RectMake(0.1f, 0.1f, 1.2f, 1.2f), 0xff00ff00, CompositeMode::Darken, false},  // shrunk to a few pixels
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> renders[2];
    for (int big = 0; big < 2; ++big) {
      auto ctx = GraphicsContext::imageContextWithSize_scale(Size{20, 20}, c.scale);
      ASSERT_TRUE(ctx);
      ctx->drawImage(*backdrop, RectMake(0, 0, 20, 20), 1);
      if (c.roundedClip) ctx->clipToRoundedRect(RectMake(2, 2, 15, 15), 5);
      ctx->setCompositeMode(c.mode);
      ctx->drawImage(*uniform(big ? 200 : 8, c.pixel), c.box, 1);
      renders[big] = ctx->makeImage()->pixels();
    }
    EXPECT_TRUE(renders[0] == renders[1]) << std::hex << c.pixel << " at scale " << c.scale;
  }
  // The same through the slices of a stretchable image, each of them one
  // colour, on a box whose slice edges fall on device pixels (elsewhere
  // they are moved onto them, which the whole image's edges are not).
  std::vector<uint32_t> renders[2];
  for (int big = 0; big < 2; ++big) {
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{20, 20}, 2);
    ctx->drawImage(*backdrop, RectMake(0, 0, 20, 20), 1);
    const auto image = uniform(big ? 200 : 8, 0xc0604020);
    const Rect box = RectMake(1.5f, 2, 16, 9.5f);
    if (big) {
      ctx->drawImage(*image, box, 1);
    } else {
      ctx->drawImageWithCaps(*image, box, ImageCaps{2, 2, 2, 2}, 1);
    }
    renders[big] = ctx->makeImage()->pixels();
  }
  EXPECT_TRUE(renders[0] == renders[1]);
}

// An image of two colours is stretched, not painted as one: whether the
// colours differ along its rows, down its columns, or only in its last pixel.
TEST(GraphicsContextTest, ImagesOfMoreThanOneColourAreStretched) {
  constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff;
  struct Case {
    const char* name;
    int odd;  // the index of the first blue pixel of a 6 x 6 image of red
  } cases[] = {{"lower rows", 6 * 3}, {"right columns", 3}, {"last pixel", 35}};
  for (const auto& c : cases) {
    std::vector<uint32_t> px(36, kRed);
    for (size_t i = static_cast<size_t>(c.odd); i < px.size(); ++i)
      if (c.odd == 3 ? i % 6 >= 3 : true) px[i] = kBlue;
    auto image = Image::imageWithPixels(6, 6, std::move(px));
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{60, 60}, 1);
    ctx->drawImage(*image, RectMake(0, 0, 60, 60), 1);
    auto shown = ctx->makeImage();
    EXPECT_TRUE(isRed(shown->colorAt(2, 2))) << c.name;
    EXPECT_TRUE(isBlue(shown->colorAt(57, 57))) << c.name;
  }
}

TEST(GraphicsContextTest, TransparencyLayerAppliesAlphaToTheGroupOnce) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{4, 4}, 1);
  ctx->beginTransparencyLayer();
  ctx->setFillColor(Color{1, 0, 0, 1});
  ctx->fillRect(RectMake(0, 0, 4, 4));
  ctx->fillRect(RectMake(0, 0, 2, 2));  // overlap must not get darker
  ctx->endTransparencyLayer(0.5f);
  auto out = ctx->makeImage();
  EXPECT_NEAR(out->colorAt(0, 0).alpha, 0.5, 0.01);
  EXPECT_NEAR(out->colorAt(3, 3).alpha, 0.5, 0.01);
}

TEST(GraphicsContextTest, TransparencyLayerLeavesTheBackdropOutsideItsDrawing) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{4, 4}, 2);
  ctx->setFillColor(Color{1, 1, 1, 1});
  ctx->fillRect(RectMake(0, 0, 4, 4));
  ctx->beginTransparencyLayer();
  ctx->setFillColor(Color{0, 0, 0, 1});
  ctx->fillRect(RectMake(0, 0, 1, 1));
  ctx->endTransparencyLayer(0.5f);
  auto out = ctx->makeImage();
  EXPECT_NEAR(out->colorAt(0, 0).red, 0.5, 0.01);
  EXPECT_EQ(out->colorAt(7, 7), (Color{1, 1, 1, 1}));
}

TEST(GraphicsContextTest, MaskClipFollowsTheTransformAtScaleTwo) {
  auto maskCtx = GraphicsContext::imageContextWithSize_scale(Size{2, 1}, 1);
  maskCtx->setFillColor(Color{0, 0, 0, 1});
  maskCtx->fillRect(RectMake(1, 0, 1, 1));  // right half opaque
  auto mask = maskCtx->makeImage();
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{40, 20}, 2);
  ctx->translate(20, 10);
  ctx->saveState();
  ctx->clipToMask(RectMake(0, 0, 20, 10), *mask);
  ctx->translate(-20, -10);  // a later transform must not move the mask
  ctx->setFillColor(Color{0, 0, 1, 1});
  ctx->fillRect(RectMake(0, 0, 40, 20));
  ctx->restoreState();
  auto out = ctx->makeImage();
  EXPECT_EQ(out->colorAt(44, 30).alpha, 0);  // left half of the masked rect
  EXPECT_TRUE(isBlue(out->colorAt(70, 30)));
  EXPECT_EQ(out->colorAt(10, 10).alpha, 0);  // outside the rect
}

TEST(GraphicsContextTest, MaskClipWeightsByTheMasksAlphaUntilRestore) {
  auto maskCtx = GraphicsContext::imageContextWithSize_scale(Size{2, 1}, 1);
  maskCtx->setFillColor(Color{0, 0, 0, 1});
  maskCtx->fillRect(RectMake(0, 0, 1, 1));  // left opaque, right clear
  auto mask = maskCtx->makeImage();
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{20, 10}, 1);
  ctx->saveState();
  ctx->clipToMask(RectMake(0, 0, 20, 10), *mask);
  ctx->setFillColor(Color{0, 0, 1, 1});
  ctx->fillRect(RectMake(0, 0, 20, 10));
  ctx->restoreState();
  ctx->setFillColor(Color{0, 1, 0, 1});
  ctx->fillRect(RectMake(0, 9, 20, 1));  // after restore: unclipped
  auto out = ctx->makeImage();
  EXPECT_TRUE(isBlue(out->colorAt(2, 2)));
  EXPECT_EQ(out->colorAt(17, 2).alpha, 0);
  EXPECT_EQ(out->colorAt(17, 9).green, 1);
}

TEST(GraphicsContextTest, BlendModesCombineWithTheBackdrop) {
  struct Case {
    CompositeMode mode;
    double expectRed;
  } cases[] = {{CompositeMode::Normal, 0.4}, {CompositeMode::Multiply, 0.8 * 0.4}, {CompositeMode::Screen, 1 - 0.2 * 0.6},
               {CompositeMode::Darken, 0.4},  {CompositeMode::Lighten, 0.8},         {CompositeMode::Copy, 0.4}};
  for (const auto& c : cases) {
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{2, 2}, 1);
    ctx->setFillColor(Color{0.8, 0.8, 0.8, 1});
    ctx->fillRect(RectMake(0, 0, 2, 2));
    ctx->setCompositeMode(c.mode);
    ctx->setFillColor(Color{0.4, 0.4, 0.4, 1});
    ctx->fillRect(RectMake(0, 0, 2, 2));
    EXPECT_NEAR(ctx->makeImage()->colorAt(1, 1).red, c.expectRed, 0.01) << static_cast<int>(c.mode);
  }
}

TEST(GraphicsContextTest, TintKeepsShapeAndMirrorFlipsColumns) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{4, 1}, 1);
  ctx->setFillColor(Color{0, 0, 0, 1});
  ctx->fillRect(RectMake(0, 0, 1, 1));
  ctx->setFillColor(Color{0, 0, 0, 0.5});
  ctx->fillRect(RectMake(1, 0, 1, 1));
  auto img = ctx->makeImage();
  auto tinted = tintedImage(*img, colorFromRGB(0x53a93f, 0.5));
  const Color c0 = tinted->colorAt(0, 0);
  EXPECT_NEAR(c0.green, 0xa9 / 255.0, 0.01);
  EXPECT_NEAR(c0.alpha, 0.5, 0.01);
  EXPECT_NEAR(tinted->colorAt(1, 0).alpha, 0.25, 0.01);
  EXPECT_EQ(tinted->colorAt(3, 0).alpha, 0);
  auto mirrored = mirroredImage(*img);
  EXPECT_EQ(mirrored->colorAt(3, 0).alpha, 1);
  EXPECT_EQ(mirrored->colorAt(0, 0).alpha, 0);
}

TEST(GraphicsContextTest, AffineTransformsComposeAndInvert) {
  const AffineTransform t = AffineTransform::scaling(2, 3).concat(AffineTransform::rotation(M_PI / 2)).concat(
      AffineTransform::translation(10, 20));
  const Point p = t.apply(Point{1, 1});
  EXPECT_NEAR(p.x, 10 - 3, 1e-4);
  EXPECT_NEAR(p.y, 20 + 2, 1e-4);
  const Point back = t.inverted().apply(p);
  EXPECT_NEAR(back.x, 1, 1e-4);
  EXPECT_NEAR(back.y, 1, 1e-4);
}

}  // namespace
}  // namespace plat
