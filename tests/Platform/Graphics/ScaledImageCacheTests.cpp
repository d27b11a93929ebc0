#include "Platform/Graphics/ScaledImageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/GraphicsContext.h"

namespace plat {
namespace {

constexpr float kScale = 2;
constexpr Size kCanvas{64, 64};

// An opaque picture with detail at every pixel (ramps and noise), so that
// any difference in resampling shows.
std::vector<uint32_t> photoPixels(int width, int height, uint32_t seed) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const uint32_t r = (x * 255 / width + (state >> 28)) & 0xff;
      const uint32_t g = (y * 255 / height + (state >> 24 & 0x1f)) & 0xff;
      const uint32_t b = (state >> 16) & 0xff;
      px[static_cast<size_t>(y) * width + x] = 0xff000000u | r << 16 | g << 8 | b;
    }
  }
  return px;
}

std::shared_ptr<Image> photo(int width, int height, uint32_t seed = 1) {
  return Image::imageWithPixels(width, height, photoPixels(width, height, seed));
}

// A white canvas at @2 with `draw` done on it, through `cache` when given.
std::shared_ptr<Image> render(ScaledImageCache* cache, const std::function<void(GraphicsContext&)>& draw) {
  auto ctx = GraphicsContext::imageContextWithSize_scale(kCanvas, kScale);
  ctx->setFillColor(Color{1, 1, 1, 1});
  ctx->fillRect(RectMake(0, 0, kCanvas.width, kCanvas.height));
  if (cache) cache->attachToContext(*ctx);
  draw(*ctx);
  if (cache) ScaledImageCache::detachFromContext(*ctx);
  return ctx->makeImage();
}

// The device pixels of `image` from (x, y), `width` x `height` of them.
std::vector<uint32_t> region(const Image& image, int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  for (int j = y; j < y + height; ++j)
    for (int i = x; i < x + width; ++i) out.push_back(image.pixels()[static_cast<size_t>(j) * image.pixelWidth() + i]);
  return out;
}

struct Difference {
  int largest = 0;  // the largest difference of one channel
  size_t pixels = 0;  // pixels that differ at all
};

Difference differenceOf(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  Difference d;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++d.pixels;
    for (int shift = 0; shift < 32; shift += 8)
      d.largest = std::max(d.largest, std::abs(static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff)));
  }
  return d;
}

// The photo's case: a 96 x 72 picture fitted to a 37-point width (74 x 55.5
// pixels, its bottom edge inside a pixel), as the chat's photos are.
constexpr int kPhotoWidth = 96, kPhotoHeight = 72;
constexpr float kShownWidth = 37, kShownHeight = 27.75f;

// Drawn from the cache, the picture is the same at every whole-pixel move
// (here every half point at @2, as a scroll moves it) from one copy, and
// that copy is the direct resample where it was made, within the rounding
// of one channel step on the edge pixels.
TEST(ScaledImageCacheTest, CopyIsTheSameAtEveryWholePixelMoveAndMatchesTheDirectDraw) {
  auto image = photo(kPhotoWidth, kPhotoHeight);
  ScaledImageCache cache;
  const float baseX = 3, baseY = 2.125f;  // the box starts a quarter pixel down
  const int boxW = 74, boxH = 57;         // every device pixel the box touches
  std::vector<uint32_t> first;
  for (int dy = 0; dy <= 24; dy += 3) {
    for (int dx = 0; dx <= 12; dx += 4) {
      const float x = baseX + dx / kScale, y = baseY + dy / kScale;
      auto shown = render(&cache, [&](GraphicsContext& ctx) { ctx.drawImage(*image, RectMake(x, y, kShownWidth, kShownHeight)); });
      cache.endFrame();
      auto pixels = region(*shown, static_cast<int>(baseX * kScale) + dx, static_cast<int>(baseY * kScale) + dy, boxW, boxH);
      if (first.empty()) {
        first = pixels;
        continue;
      }
      const Difference d = differenceOf(first, pixels);
      EXPECT_EQ(d.pixels, 0u) << "moved by " << dx << ", " << dy << " pixels; largest difference " << d.largest;
    }
  }
  EXPECT_EQ(cache.copiesMade(), 1u);
  auto direct = render(nullptr, [&](GraphicsContext& ctx) { ctx.drawImage(*image, RectMake(baseX, baseY, kShownWidth, kShownHeight)); });
  const Difference d =
      differenceOf(first, region(*direct, static_cast<int>(baseX * kScale), static_cast<int>(baseY * kScale), boxW, boxH));
  EXPECT_LE(d.largest, 1);
}

// A picture in a frame of its own size (a photo view clipping to its
// bounds) has its edges inside a pixel covered once, as a direct draw
// covers them: the copy's edge rows are not faded by the box and again by
// the clip. (Within two steps of a channel: the resample's rounding, then
// the clip's coverage rounded on top of it.)
TEST(ScaledImageCacheTest, AClipOnThePicturesEdgeCoversItOnce) {
  auto image = photo(kPhotoWidth, kPhotoHeight);
  const Rect shown = RectMake(3.25f, 2.125f, kShownWidth, 27.6f);
  auto draw = [&](GraphicsContext& ctx) {
    ctx.saveState();
    ctx.clipToRoundedRect(shown, 4);
    ctx.drawImage(*image, shown);
    ctx.restoreState();
  };
  ScaledImageCache cache;
  auto cached = render(&cache, draw);
  auto direct = render(nullptr, draw);
  EXPECT_EQ(cache.copiesMade(), 1u);
  const Difference d = differenceOf(cached->pixels(), direct->pixels());
  EXPECT_LE(d.largest, 2) << d.pixels << " pixels differ";
}

// What a copy is made for is what it serves: a new image at the address of
// one that went, a new size and a move by part of a pixel each get a copy of
// their own, the one a cache that never saw the old draw would make.
TEST(ScaledImageCacheTest, ChangedImageSizeOrPhaseIsNotServedTheOldCopy) {
  std::optional<Image> slot;
  slot.emplace(kPhotoWidth, kPhotoHeight, photoPixels(kPhotoWidth, kPhotoHeight, 1));
  const Rect shown = RectMake(3, 2, kShownWidth, kShownHeight);
  struct Case {
    std::string name;
    std::function<void()> change;  // done between the first and the second draw
    Rect second;
  };
  const std::vector<Case> cases = {
      {"another image at the same address",
       [&] {
         slot.reset();
         slot.emplace(kPhotoWidth, kPhotoHeight, photoPixels(kPhotoWidth, kPhotoHeight, 2));
       },
       shown},
      {"a smaller size", [] {}, RectMake(3, 2, 30, 22.5f)},
      {"a move by a quarter pixel", [] {}, RectMake(3.125f, 2, kShownWidth, kShownHeight)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slot.reset();
    slot.emplace(kPhotoWidth, kPhotoHeight, photoPixels(kPhotoWidth, kPhotoHeight, 1));
    ScaledImageCache cache;
    render(&cache, [&](GraphicsContext& ctx) { ctx.drawImage(*slot, shown); });
    c.change();
    auto served = render(&cache, [&](GraphicsContext& ctx) { ctx.drawImage(*slot, c.second); });
    ScaledImageCache fresh;
    auto expected = render(&fresh, [&](GraphicsContext& ctx) { ctx.drawImage(*slot, c.second); });
    EXPECT_EQ(served->pixels(), expected->pixels());
    EXPECT_EQ(cache.copiesMade(), 2u);
  }
}

// Every draw but a downscale of a whole image in the normal mode under a
// plain scale and move is drawn as without the cache, byte for byte, and
// leaves no copy.
TEST(ScaledImageCacheTest, OtherDrawsTakeTheDirectPath) {
  auto big = photo(kPhotoWidth, kPhotoHeight);
  auto small = photo(20, 15);
  struct Case {
    std::string name;
    std::function<void(GraphicsContext&)> draw;
  };
  const std::vector<Case> cases = {
      {"an upscale", [&](GraphicsContext& ctx) { ctx.drawImage(*small, RectMake(3, 2, 30, 22.5f)); }},
      {"the height grows", [&](GraphicsContext& ctx) { ctx.drawImage(*big, RectMake(3, 2, 30, 40)); }},
      {"the width grows", [&](GraphicsContext& ctx) { ctx.drawImage(*big, RectMake(3, 2, 60, 20)); }},
      {"pixel for pixel", [&](GraphicsContext& ctx) { ctx.drawImage(*big, RectMake(3, 2, 48, 36)); }},
      {"a rotation",
       [&](GraphicsContext& ctx) {
         ctx.translate(30, 10);
         ctx.concat(AffineTransform::rotation(0.3));
         ctx.drawImage(*big, RectMake(0, 0, kShownWidth, kShownHeight));
       }},
      {"a mirror", [&](GraphicsContext& ctx) { ctx.drawImageMirrored(*big, RectMake(3, 2, kShownWidth, kShownHeight)); }},
      {"a flip by the transform",
       [&](GraphicsContext& ctx) {
         ctx.translate(0, 40);
         ctx.scaleBy(1, -1);
         ctx.drawImage(*big, RectMake(3, 2, kShownWidth, kShownHeight));
       }},
      {"a blend mode",
       [&](GraphicsContext& ctx) {
         ctx.setCompositeMode(CompositeMode::Multiply);
         ctx.drawImage(*big, RectMake(3, 2, kShownWidth, kShownHeight));
       }},
      {"far off the surface", [&](GraphicsContext& ctx) { ctx.drawImage(*big, RectMake(-3e9f, 2, kShownWidth, kShownHeight)); }},
      {"slices of a stretchable image",
       [&](GraphicsContext& ctx) { ctx.drawImageWithCaps(*big, RectMake(3, 2, 40, 30), ImageCaps{10, 10}, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScaledImageCache cache;
    auto withCache = render(&cache, c.draw);
    auto without = render(nullptr, c.draw);
    EXPECT_EQ(withCache->pixels(), without->pixels());
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.copiesMade(), 0u);
  }
}

// The copies stay within the bound (the least recently drawn go first), a
// copy larger than the bound is never made (the draw goes direct), and a
// frame's end drops the copies it did not draw, those of images gone too.
TEST(ScaledImageCacheTest, CopiesStayWithinTheBoundAndGoWhenNotDrawn) {
  const size_t oneCopy = size_t{74} * 56 * sizeof(uint32_t);  // 37 x 27.75 points at @2 from a whole pixel
  ScaledImageCache cache(oneCopy * 3);
  std::vector<std::shared_ptr<Image>> images;
  for (uint32_t seed = 1; seed <= 5; ++seed) images.push_back(photo(kPhotoWidth, kPhotoHeight, seed));
  render(&cache, [&](GraphicsContext& ctx) {
    for (const auto& image : images) ctx.drawImage(*image, RectMake(3, 2, kShownWidth, kShownHeight));
  });
  EXPECT_EQ(cache.copiesMade(), 5u);
  EXPECT_EQ(cache.entryCount(), 3u);
  EXPECT_LE(cache.byteCount(), cache.maxBytes());
  EXPECT_EQ(cache.byteCount(), oneCopy * 3);

  // The newest three stayed: drawing them again makes no copy.
  render(&cache, [&](GraphicsContext& ctx) {
    for (size_t i = 2; i < images.size(); ++i) ctx.drawImage(*images[i], RectMake(3, 2, kShownWidth, kShownHeight));
  });
  EXPECT_EQ(cache.copiesMade(), 5u);

  ScaledImageCache tiny(oneCopy - 1);
  auto withTiny = render(&tiny, [&](GraphicsContext& ctx) { ctx.drawImage(*images[0], RectMake(3, 2, kShownWidth, kShownHeight)); });
  auto direct = render(nullptr, [&](GraphicsContext& ctx) { ctx.drawImage(*images[0], RectMake(3, 2, kShownWidth, kShownHeight)); });
  EXPECT_EQ(tiny.copiesMade(), 0u);
  EXPECT_EQ(tiny.byteCount(), 0u);
  EXPECT_EQ(withTiny->pixels(), direct->pixels());

  cache.endFrame();
  render(&cache, [&](GraphicsContext& ctx) { ctx.drawImage(*images[4], RectMake(3, 2, kShownWidth, kShownHeight)); });
  images.clear();  // every image goes; the one drawn this frame keeps its copy until the frame ends
  cache.endFrame();
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(cache.byteCount(), oneCopy);
  cache.endFrame();
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(cache.byteCount(), 0u);
}

}  // namespace
}  // namespace plat
