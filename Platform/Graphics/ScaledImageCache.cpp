#include "Platform/Graphics/ScaledImageCache.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <cairo.h>

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Graphics/Image.h"

namespace plat {

namespace {

// The cairo user-data key under which a context carries its cache.
const cairo_user_data_key_t kAttachedCacheKey{};

// The largest copy side made, as for any bitmap context.
constexpr double kMaxCopySide = 16384;
// Boxes further from the surface's origin are not cached: their whole-pixel
// origin must fit an int.
constexpr double kMaxCoordinate = 1 << 24;

// A hash of every pixel, so that an image made at the address of one that
// went (same size, other pixels) is never served the old one's copy. Four
// lanes keep the multiplies independent; it costs a small part of the
// resample it saves.
uint64_t hashPixels(const Image& image) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const std::vector<uint32_t>& px = image.pixels();
  const auto* bytes = reinterpret_cast<const unsigned char*>(px.data());
  const size_t size = px.size() * sizeof(uint32_t);
  uint64_t lanes[4] = {1, 2, 3, 4};
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t word;
      std::memcpy(&word, bytes + i + 8 * lane, sizeof word);
      lanes[lane] = std::rotl((lanes[lane] ^ word) * kMultiplier, 29);
    }
  }
  uint64_t h = size;
  for (; i < size; i += sizeof(uint32_t)) {
    uint32_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    h = std::rotl((h ^ word) * kMultiplier, 29);
  }
  for (uint64_t lane : lanes) h = std::rotl((h ^ lane) * kMultiplier, 31);
  return h ^ (h >> 29);
}

}  // namespace

size_t ScaledImageCache::KeyHash::operator()(const Key& key) const {
  size_t h = std::hash<const void*>()(key.image);
  auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(static_cast<size_t>(key.pixelsHash));
  mix(std::hash<double>()(key.width));
  mix(std::hash<double>()(key.height));
  mix(std::hash<double>()(key.phaseX));
  mix(std::hash<double>()(key.phaseY));
  return h;
}

ScaledImageCache::ScaledImageCache(size_t maxBytes) : maxBytes_(maxBytes) {}
ScaledImageCache::~ScaledImageCache() = default;

void ScaledImageCache::attachToContext(GraphicsContext& context) {
  cairo_set_user_data(static_cast<cairo_t*>(context.nativeHandle()), &kAttachedCacheKey, this, nullptr);
}

void ScaledImageCache::detachFromContext(GraphicsContext& context) {
  cairo_set_user_data(static_cast<cairo_t*>(context.nativeHandle()), &kAttachedCacheKey, nullptr, nullptr);
}

ScaledImageCache* ScaledImageCache::attachedTo(void* cairoContext) {
  if (!cairoContext) return nullptr;
  return static_cast<ScaledImageCache*>(cairo_get_user_data(static_cast<cairo_t*>(cairoContext), &kAttachedCacheKey));
}

bool ScaledImageCache::serves(const Image& image, const Placement& p) {
  if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return false;
  if (!(p.scaleX > 0) || !(p.scaleY > 0) || !(p.width > 0) || !(p.height > 0)) return false;
  if (!(std::fabs(p.x) <= kMaxCoordinate) || !(std::fabs(p.y) <= kMaxCoordinate)) return false;
  if (p.width > kMaxCopySide || p.height > kMaxCopySide) return false;
  // A downscale: no axis grows, and at least one shrinks.
  return p.scaleX <= 1 && p.scaleY <= 1 && (p.scaleX < 1 || p.scaleY < 1);
}

ScaledImageCache::Copy ScaledImageCache::copyFor(const Image& image, const Placement& p) {
  if (!serves(image, p)) return {};
  const double originX = std::floor(p.x), originY = std::floor(p.y);
  const Key key{&image, hashPixels(image), image.pixelWidth(), image.pixelHeight(), p.x - originX, p.y - originY,
                p.width, p.height, p.scaleX, p.scaleY};
  if (auto it = entries_.find(key); it != entries_.end()) {
    Entry& entry = it->second;
    entry.lastFrame = frame_;
    ages_.splice(ages_.end(), ages_, entry.age);
    return Copy{entry.copy.get(), static_cast<int>(originX), static_cast<int>(originY)};
  }
  // The copy covers every pixel the box touches, each with the picture's
  // resampled colour at its middle as a direct draw samples it; the box's
  // edges are clipped where the copy is drawn, together with the clips
  // there, as they are for a direct draw (a coverage kept in the copy would
  // count twice where a clip has the same edge: a photo in its own frame).
  const int width = static_cast<int>(std::ceil(p.x + p.width) - originX);
  const int height = static_cast<int>(std::ceil(p.y + p.height) - originY);
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
  if (bytes > maxBytes_) return {};
  while (bytes_ + bytes > maxBytes_ && !ages_.empty()) evict(ages_.front());

  // The same filter and edge rule as a direct draw of the image, at the
  // same place within a pixel.
  auto copy = image.resampled(width, height, key.phaseX, key.phaseY, p.scaleX, p.scaleY);
  if (!copy) return {};
  ++copiesMade_;
  ages_.push_back(key);
  entries_.emplace(key, Entry{copy, frame_, std::prev(ages_.end())});
  bytes_ += bytes;
  return Copy{copy.get(), static_cast<int>(originX), static_cast<int>(originY)};
}

void ScaledImageCache::endFrame() {
  // The ages run from the least recently drawn, so the copies not drawn
  // this frame are the front of the list.
  while (!ages_.empty() && entries_.at(ages_.front()).lastFrame != frame_) evict(ages_.front());
  ++frame_;
}

void ScaledImageCache::evict(Key key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  bytes_ -= it->second.copy->pixels().size() * sizeof(uint32_t);
  ages_.erase(it->second.age);
  entries_.erase(it);
}

}  // namespace plat
