/*
 * Turns JPEG or PNG bytes into premultiplied ARGB bitmaps, reads and resamples their pixels, and
 * encodes them again. Decoded and resampled pixels both pass through imageWithPixels, which checks
 * the size before an image is built. Scaling works out its factors and leaves the drawing to
 * resampled, where cairo paints from the image's own pixels into a fresh buffer. Failures come
 * back as null or nullopt.
 */
#include "Platform/Graphics/Image.h"

#include <cmath>

#include <cairo.h>

#include "Platform/Graphics/ImageCodecs.h"

namespace plat {

namespace {
// The widest or tallest bitmap a resample makes.
constexpr int kMaxResampledSide = 32768;
}  // namespace

Image::Image(int width, int height, std::vector<uint32_t> argb)
    : width_(width), height_(height), pixels_(std::move(argb)) {}

std::shared_ptr<Image> Image::imageWithPixels(int width, int height, std::vector<uint32_t> argb) {
  // Widening to size_t before multiplying keeps large sides from overflowing int. The constructor
  // checks nothing itself, and later indexing relies on this match.
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return nullptr;
  }
  return std::make_shared<Image>(width, height, std::move(argb));
}

std::shared_ptr<Image> Image::imageWithData(const std::vector<uint8_t>& data) {
  std::optional<codecs::Bitmap> bitmap;
  if (codecs::isJpeg(data)) {
    bitmap = codecs::decodeJpeg(data);
  } else if (codecs::isPng(data)) {
    bitmap = codecs::decodePng(data);
  }
  if (!bitmap) return nullptr;
  return imageWithPixels(bitmap->width, bitmap->height, std::move(bitmap->argb));
}

Color Image::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color{0, 0, 0, 0};
  const uint32_t px = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  const double a = (px >> 24) / 255.0;
  if (a == 0) return Color{0, 0, 0, 0};
  // Undoes the premultiplication, then snaps to a 1/255 step: stored 20 under alpha 51 gives 20 /
  // 51 * 255 = 100, so 100/255.
  auto component = [a](uint32_t c) { return std::round(c / 255.0 / a * 255.0) / 255.0; };
  return Color{component((px >> 16) & 0xFF), component((px >> 8) & 0xFF), component(px & 0xFF), a};
}

std::shared_ptr<Image> Image::scaledToSize(Size size) const {
  const long width = std::lround(size.width);
  const long height = std::lround(size.height);
  if (width <= 0 || height <= 0 || width > kMaxResampledSide || height > kMaxResampledSide) return nullptr;
  // Factors come from the rounded size, so the image fills the bitmap exactly; 100 x 50 scaled to
  // 50 x 50 uses 0.5 and 1, without keeping proportions.
  return resampled(static_cast<int>(width), static_cast<int>(height), 0, 0, static_cast<double>(width) / width_,
                   static_cast<double>(height) / height_);
}

std::shared_ptr<Image> Image::resampled(int width, int height, double x, double y, double scaleX,
                                        double scaleY) const {
  if (width <= 0 || height <= 0 || width > kMaxResampledSide || height > kMaxResampledSide) return nullptr;
  std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // Both surfaces borrow vector memory, so the vectors must outlive them. The source is only read,
  // which is why the const_cast does no harm.
  cairo_surface_t* src = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels_.data())), CAIRO_FORMAT_ARGB32, width_, height_,
      width_ * 4);
  cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.data()),
                                                             CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t* cr = cairo_create(dst);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scaleX, scaleY);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Without padding, filtering at the borders would mix in transparent pixels and fade the edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Completes pending drawing into `out` before it is moved away.
  cairo_surface_flush(dst);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  if (!ok) return nullptr;
  return imageWithPixels(width, height, std::move(out));
}

std::optional<std::vector<uint8_t>> Image::jpegData(float quality) const {
  // Checked first because fmax would turn NaN into quality 0.
  if (std::isnan(quality)) return std::nullopt;
  const int q = static_cast<int>(std::lround(std::fmin(std::fmax(quality, 0.0f), 1.0f) * 100.0f));
  return codecs::encodeJpeg(width_, height_, pixels_, q);
}

std::optional<std::vector<uint8_t>> Image::pngData() const { return codecs::encodePng(width_, height_, pixels_); }

}  // namespace plat
