#include "Platform/Graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <cairo.h>

#include "Platform/Graphics/ScaledImageCache.h"

namespace plat {

AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& n) const {
  return {a * n.a + b * n.c,          a * n.b + b * n.d,          c * n.a + d * n.c,
          c * n.b + d * n.d,          tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return identity();
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Point AffineTransform::apply(Point p) const {
  return Point{static_cast<float>(a * p.x + c * p.y + tx), static_cast<float>(b * p.x + d * p.y + ty)};
}

namespace {

cairo_operator_t operatorFor(CompositeMode mode) {
  switch (mode) {
    case CompositeMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case CompositeMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case CompositeMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case CompositeMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case CompositeMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case CompositeMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case CompositeMode::SourceIn: return CAIRO_OPERATOR_ATOP;
    case CompositeMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case CompositeMode::Normal: break;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_surface_t* surfaceOver(const Image& image) {
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
      image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4);
}

void roundedPath(cairo_t* cr, Rect r, float radius) {
  radius = std::max(0.0f, std::min(radius, std::min(r.size.width, r.size.height) / 2));
  if (radius <= 0) {
    cairo_rectangle(cr, r.minX(), r.minY(), r.size.width, r.size.height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void ellipsePath(cairo_t* cr, Rect r) {
  if (r.isEmpty()) return;
  cairo_save(cr);
  cairo_translate(cr, r.midX(), r.midY());
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void setSource(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// Three box blurs approximate a gaussian closely enough for drop shadows.
void boxBlurA8(cairo_surface_t* s, int radius) {
  if (radius <= 0) return;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* px = cairo_image_surface_get_data(s);
  std::vector<int> line(std::max(w, h));
  auto pass = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      int sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += (k >= 0 && k < length) ? *at(i, k) : 0;
      for (int j = 0; j < length; ++j) {
        line[j] = sum / (2 * radius + 1);
        const int out = j - radius, in = j + radius + 1;
        if (out >= 0) sum -= *at(i, out);
        if (in < length) sum += *at(i, in);
      }
      for (int j = 0; j < length; ++j) *at(i, j) = static_cast<unsigned char>(line[j]);
    }
  };
  for (int round = 0; round < 3; ++round) {
    pass(h, w, [&](int y, int x) { return px + y * stride + x; });
    pass(w, h, [&](int x, int y) { return px + y * stride + x; });
  }
  cairo_surface_mark_dirty(s);
}

}  // namespace

// A mask clip is a group pushed now and laid back through the mask when its
// state level is restored, since cairo clips only to paths.
struct PendingMask {
  cairo_pattern_t* pattern;  // owned
};

struct Level {
  std::vector<PendingMask> masks;
  std::vector<int> layers;  // transparency layers begun at this level (count)
  CompositeMode mode = CompositeMode::Normal;
  Color fill{0, 0, 0, 1};
  Color stroke{0, 0, 0, 1};
  float lineWidth = 1;
};

struct GraphicsContext::State {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::vector<Level> levels{Level{}};

  Level& top() { return levels.back(); }
  void popMasks(Level& level) {
    for (auto it = level.masks.rbegin(); it != level.masks.rend(); ++it) {
      cairo_pop_group_to_source(cr);
      cairo_save(cr);
      // The mask's matrix maps device space, fixed when the clip was made.
      cairo_identity_matrix(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_mask(cr, it->pattern);
      cairo_restore(cr);
      cairo_pattern_destroy(it->pattern);
    }
    level.masks.clear();
  }
  ~State() {
    while (levels.size() > 1) {
      popMasks(levels.back());
      cairo_restore(cr);
      levels.pop_back();
    }
    popMasks(levels.back());
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

GraphicsContext::GraphicsContext(std::unique_ptr<State> state, Size size, float scale)
    : state_(std::move(state)), size_(size), scale_(scale) {}
GraphicsContext::~GraphicsContext() = default;

std::unique_ptr<GraphicsContext> GraphicsContext::imageContextWithSize_scale(Size points, float scale) {
  if (!(scale > 0)) return nullptr;
  const long width = std::lround(points.width * scale), height = std::lround(points.height * scale);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  auto state = std::make_unique<State>();
  state->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  state->cr = cairo_create(state->surface);
  if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_scale(state->cr, scale, scale);
  return std::unique_ptr<GraphicsContext>(new GraphicsContext(std::move(state), points, scale));
}

std::unique_ptr<GraphicsContext> GraphicsContext::contextOverPixels(void* pixels, int pixelWidth, int pixelHeight,
                                                                    int strideBytes, float scale) {
  if (!pixels || !(scale > 0) || pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 16384 || pixelHeight > 16384 ||
      strideBytes < pixelWidth * 4 || strideBytes % 4 != 0)
    return nullptr;
  auto state = std::make_unique<State>();
  state->surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                       pixelWidth, pixelHeight, strideBytes);
  if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  state->cr = cairo_create(state->surface);
  if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_scale(state->cr, scale, scale);
  const Size points{pixelWidth / scale, pixelHeight / scale};
  return std::unique_ptr<GraphicsContext>(new GraphicsContext(std::move(state), points, scale));
}

void GraphicsContext::saveState() {
  cairo_save(state_->cr);
  Level next;
  next.mode = state_->top().mode;
  next.fill = state_->top().fill;
  next.stroke = state_->top().stroke;
  next.lineWidth = state_->top().lineWidth;
  state_->levels.push_back(next);
}

void GraphicsContext::restoreState() {
  if (state_->levels.size() <= 1) return;
  state_->popMasks(state_->top());
  state_->levels.pop_back();
  cairo_restore(state_->cr);
}

void GraphicsContext::translate(float dx, float dy) { cairo_translate(state_->cr, dx, dy); }
void GraphicsContext::scaleBy(float sx, float sy) { cairo_scale(state_->cr, sx, sy); }
void GraphicsContext::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(state_->cr, &m);
}

void GraphicsContext::beginTransparencyLayer() {
  saveState();
  cairo_push_group(state_->cr);
}

void GraphicsContext::endTransparencyLayer(float alpha) {
  if (state_->levels.size() <= 1) return;
  state_->popMasks(state_->top());
  // The group is taken before the restore, which would reset the source.
  cairo_pattern_t* group = cairo_pop_group(state_->cr);
  state_->levels.pop_back();
  cairo_restore(state_->cr);
  cairo_save(state_->cr);
  cairo_set_source(state_->cr, group);
  cairo_set_operator(state_->cr, operatorFor(state_->top().mode));
  cairo_paint_with_alpha(state_->cr, std::clamp(alpha, 0.0f, 1.0f));
  cairo_restore(state_->cr);
  cairo_pattern_destroy(group);
}

void GraphicsContext::setCompositeMode(CompositeMode mode) { state_->top().mode = mode; }
void GraphicsContext::setFillColor(Color color) { state_->top().fill = color; }
void GraphicsContext::setStrokeColor(Color color) { state_->top().stroke = color; }
void GraphicsContext::setLineWidth(float width) { state_->top().lineWidth = width; }

namespace {
template <class Path>
void fillWith(cairo_t* cr, const Level& level, Path&& path) {
  cairo_save(cr);
  cairo_new_path(cr);
  path();
  setSource(cr, level.fill);
  cairo_set_operator(cr, operatorFor(level.mode));
  cairo_fill(cr);
  cairo_restore(cr);
}
template <class Path>
void strokeWith(cairo_t* cr, const Level& level, Path&& path) {
  cairo_save(cr);
  cairo_new_path(cr);
  path();
  setSource(cr, level.stroke);
  cairo_set_line_width(cr, level.lineWidth);
  cairo_set_operator(cr, operatorFor(level.mode));
  cairo_stroke(cr);
  cairo_restore(cr);
}
}  // namespace

void GraphicsContext::fillRect(Rect r) {
  fillWith(state_->cr, state_->top(), [&] { cairo_rectangle(state_->cr, r.minX(), r.minY(), r.size.width, r.size.height); });
}
void GraphicsContext::fillRoundedRect(Rect r, float radius) {
  fillWith(state_->cr, state_->top(), [&] { roundedPath(state_->cr, r, radius); });
}
void GraphicsContext::fillEllipse(Rect r) {
  fillWith(state_->cr, state_->top(), [&] { ellipsePath(state_->cr, r); });
}
void GraphicsContext::strokeRect(Rect r) {
  strokeWith(state_->cr, state_->top(), [&] { cairo_rectangle(state_->cr, r.minX(), r.minY(), r.size.width, r.size.height); });
}
void GraphicsContext::strokeRoundedRect(Rect r, float radius) {
  strokeWith(state_->cr, state_->top(), [&] { roundedPath(state_->cr, r, radius); });
}
void GraphicsContext::strokeLine(Point from, Point to) {
  strokeWith(state_->cr, state_->top(), [&] {
    cairo_move_to(state_->cr, from.x, from.y);
    cairo_line_to(state_->cr, to.x, to.y);
  });
}

void GraphicsContext::fillShadow(Rect rect, float radius, Color color, float blur) {
  cairo_t* cr = state_->cr;
  double bx = blur, by = blur;
  cairo_user_to_device_distance(cr, &bx, &by);
  const int blurPx = static_cast<int>(std::ceil(std::fabs(bx) / 2));
  double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const int pad = blurPx * 3 + 2;
  const int ox = static_cast<int>(std::floor(x0)) - pad, oy = static_cast<int>(std::floor(y0)) - pad;
  const int w = static_cast<int>(std::ceil(x1)) + pad - ox, h = static_cast<int>(std::ceil(y1)) + pad - oy;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* mc = cairo_create(mask);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  m.x0 -= ox;
  m.y0 -= oy;
  cairo_set_matrix(mc, &m);
  roundedPath(mc, rect, radius);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  boxBlurA8(mask, blurPx);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  setSource(cr, color);
  cairo_set_operator(cr, operatorFor(state_->top().mode));
  cairo_mask_surface(cr, mask, ox, oy);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

void GraphicsContext::clipToRect(Rect r) {
  cairo_new_path(state_->cr);
  cairo_rectangle(state_->cr, r.minX(), r.minY(), r.size.width, r.size.height);
  cairo_clip(state_->cr);
}
void GraphicsContext::clipToRoundedRect(Rect r, float radius) {
  cairo_new_path(state_->cr);
  roundedPath(state_->cr, r, radius);
  cairo_clip(state_->cr);
}
void GraphicsContext::clipToEllipse(Rect r) {
  cairo_new_path(state_->cr);
  ellipsePath(state_->cr, r);
  cairo_clip(state_->cr);
}

void GraphicsContext::clipToMask(Rect rect, const Image& mask, float maskScale) {
  (void)maskScale;
  if (rect.isEmpty() || mask.pixelWidth() <= 0) return;
  // The mask's pixels are copied: the pattern outlives this call.
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mask.pixelWidth(), mask.pixelHeight());
  cairo_surface_t* src = surfaceOver(mask);
  cairo_t* cc = cairo_create(copy);
  cairo_set_source_surface(cc, src, 0, 0);
  cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cc);
  cairo_destroy(cc);
  cairo_surface_destroy(src);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(copy);
  cairo_surface_destroy(copy);
  // Pattern space: device space; map the mask onto `rect` under the current CTM.
  cairo_matrix_t ctm, place;
  cairo_get_matrix(state_->cr, &ctm);
  cairo_matrix_init_translate(&place, rect.minX(), rect.minY());
  cairo_matrix_scale(&place, rect.size.width / mask.pixelWidth(), rect.size.height / mask.pixelHeight());
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &place, &ctm);
  cairo_matrix_invert(&full);
  cairo_pattern_set_matrix(pattern, &full);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // Drawing outside the rectangle is clipped away too.
  clipToRect(rect);
  cairo_push_group(state_->cr);
  state_->top().masks.push_back(PendingMask{pattern});
}

namespace {
// A destination in the current user space, in doubles so that an edge put
// on a device pixel stays there.
struct Box {
  double x, y, width, height;
  static Box of(Rect r) { return {r.minX(), r.minY(), r.size.width, r.size.height}; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
};

// The largest slice looked at for one colour: a stretchable image's slices
// are small, and a picture differs in its first pixels anyway.
constexpr double kUniformSliceMaxPixels = 16384;

// The one pixel value every pixel of the image's rectangle holds; nullopt
// when they differ or the rectangle is not wholly inside the image.
std::optional<uint32_t> uniformPixelIn(const Image& image, int x, int y, int width, int height) {
  const int iw = image.pixelWidth(), ih = image.pixelHeight();
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > iw - x || height > ih - y) return std::nullopt;
  const uint32_t* row = image.pixels().data() + static_cast<size_t>(y) * static_cast<size_t>(iw) + static_cast<size_t>(x);
  const uint32_t first = row[0];
  for (int j = 0; j < height; ++j, row += iw)
    for (int i = 0; i < width; ++i)
      if (row[i] != first) return std::nullopt;
  return first;
}

// One premultiplied pixel repeated over the box, as a one-pixel surface so
// that the colour is the pixel's exactly.
void paintPixel(cairo_t* cr, uint32_t pixel, Box dst, CompositeMode mode) {
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel),
                                                           CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_save(cr);
  cairo_rectangle(cr, dst.x, dst.y, dst.width, dst.height);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_set_operator(cr, operatorFor(mode));
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
}

// Puts a cached copy on the device pixels it was made for, clipped to the
// box as a direct draw is.
void paintCopy(cairo_t* cr, const ScaledImageCache::Copy& copy, const ScaledImageCache::Placement& box) {
  cairo_surface_t* s = surfaceOver(*copy.image);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s, copy.originX, copy.originY);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// A whole image downscaled in the normal mode under a plain scale and move
// is drawn from the attached cache's copy, resampled once for its device
// box; false when the draw is not one the cache serves.
bool paintFromCache(cairo_t* cr, const Image& image, Box dst, double sx, double sy) {
  ScaledImageCache* cache = ScaledImageCache::attachedTo(cr);
  if (!cache) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
  const ScaledImageCache::Placement placement{m.xx * dst.x + m.x0, m.yy * dst.y + m.y0, m.xx * dst.width,
                                              m.yy * dst.height, m.xx * sx,          m.yy * sy};
  if (!ScaledImageCache::serves(image, placement)) return false;
  const ScaledImageCache::Copy copy = cache->copyFor(image, placement);
  if (!copy.image) return false;
  paintCopy(cr, copy, placement);
  return true;
}

void paintImage(cairo_t* cr, const Image& image, Box dst, Rect srcPx, CompositeMode mode, bool mirrored) {
  if (dst.isEmpty() || srcPx.isEmpty()) return;
  // A slice samples only its own pixels, so that filtering at its edges
  // does not pull in the neighbouring slice.
  const double sx0 = std::round(srcPx.minX()), sy0 = std::round(srcPx.minY());
  const double sw = std::max(1.0, std::round(srcPx.maxX()) - sx0), sh = std::max(1.0, std::round(srcPx.maxY()) - sy0);
  const double w = dst.width, h = dst.height;
  // The stretchable images' middles and edges are mostly one colour: filtering
  // such a slice gives that colour at every pixel exactly, so it is painted
  // as that colour without the stretch.
  if (sw * sh <= kUniformSliceMaxPixels) {
    if (auto pixel = uniformPixelIn(image, static_cast<int>(sx0), static_cast<int>(sy0), static_cast<int>(sw),
                                    static_cast<int>(sh))) {
      paintPixel(cr, *pixel, dst, mode);
      return;
    }
  }
  // The stretch is worked out in float, as the sizes come, which keeps
  // every image drawn on whole pixels exactly as before.
  const double sx = static_cast<float>(w) / static_cast<float>(sw), sy = static_cast<float>(h) / static_cast<float>(sh);
  const bool wholeImage = sx0 == 0 && sy0 == 0 && sw == image.pixelWidth() && sh == image.pixelHeight();
  if (wholeImage && !mirrored && mode == CompositeMode::Normal && paintFromCache(cr, image, dst, sx, sy)) return;
  cairo_surface_t* whole = surfaceOver(image);
  cairo_surface_t* s = cairo_surface_create_for_rectangle(whole, sx0, sy0, sw, sh);
  cairo_surface_destroy(whole);
  cairo_save(cr);
  cairo_rectangle(cr, dst.x, dst.y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, dst.x, dst.y);
  if (mirrored) {
    cairo_translate(cr, w, 0);
    cairo_scale(cr, -sx, sy);
  } else {
    cairo_scale(cr, sx, sy);
  }
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, operatorFor(mode));
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// Moves the four slice edges along one axis (user space, mapped to device
// pixels by d = scale * e + offset) onto the nearest device pixel. Each
// slice is clipped with antialiasing, so two slices meeting inside a pixel
// would each cover it only partly and let the background through; on whole
// pixels they share the edge exactly. Rounding is monotonic, so the edges
// keep their order. Edges already on a pixel are left as they are, and an
// image that would snap to nothing is drawn where it was asked.
void snapEdges(double (&e)[4], double scale, double offset) {
  double d[4];
  for (int i = 0; i < 4; ++i) d[i] = std::floor(e[i] * scale + offset + 0.5);
  if (d[0] == d[3]) return;
  for (int i = 0; i < 4; ++i)
    if (d[i] != e[i] * scale + offset) e[i] = (d[i] - offset) / scale;
}
}  // namespace

void GraphicsContext::drawImage(const Image& image, Rect rect, float) {
  paintImage(state_->cr, image, Box::of(rect), Rect::make(0, 0, image.pixelWidth(), image.pixelHeight()),
             state_->top().mode, false);
}

void GraphicsContext::drawImageMirrored(const Image& image, Rect rect, float) {
  paintImage(state_->cr, image, Box::of(rect), Rect::make(0, 0, image.pixelWidth(), image.pixelHeight()),
             state_->top().mode, true);
}

void GraphicsContext::drawImageWithCaps(const Image& image, Rect rect, ImageCaps caps, float imageScale) {
  if (caps.left < 0 && caps.top < 0) {
    drawImage(image, rect, imageScale);
    return;
  }
  const float s = imageScale > 0 ? imageScale : 1;
  const float wPt = image.pixelWidth() / s, hPt = image.pixelHeight() / s;
  float l = std::max(0.0f, caps.left), t = std::max(0.0f, caps.top);
  float r = caps.right >= 0 ? caps.right : l, b = caps.bottom >= 0 ? caps.bottom : t;
  // Leave at least one stretchable point in the middle of the image.
  r = std::min(r, std::max(0.0f, wPt - l - 1));
  b = std::min(b, std::max(0.0f, hPt - t - 1));
  // A rect smaller than the caps squeezes the caps in proportion.
  const float fx = (l + r) > rect.size.width && l + r > 0 ? rect.size.width / (l + r) : 1;
  const float fy = (t + b) > rect.size.height && t + b > 0 ? rect.size.height / (t + b) : 1;
  const float xs[4] = {0, l, wPt - r, wPt};
  const float ys[4] = {0, t, hPt - b, hPt};
  double dx[4] = {rect.minX(), rect.minX() + l * fx, rect.maxX() - r * fx, rect.maxX()};
  double dy[4] = {rect.minY(), rect.minY() + t * fy, rect.maxY() - b * fy, rect.maxY()};
  // Under a transform that keeps the axes (translations and scales, the
  // views' own) the slices' edges go onto device pixels, the outer ones
  // too, as resizable images are drawn on the phones; a rotated image keeps
  // its edges where they fall.
  cairo_matrix_t m;
  cairo_get_matrix(state_->cr, &m);
  if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
    snapEdges(dx, m.xx, m.x0);
    snapEdges(dy, m.yy, m.y0);
  }
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const Rect src = Rect::make(xs[i] * s, ys[j] * s, (xs[i + 1] - xs[i]) * s, (ys[j + 1] - ys[j]) * s);
      paintImage(state_->cr, image, Box{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]}, src, state_->top().mode, false);
    }
  }
}

std::shared_ptr<Image> GraphicsContext::makeImage() const {
  cairo_surface_flush(state_->surface);
  const int w = cairo_image_surface_get_width(state_->surface), h = cairo_image_surface_get_height(state_->surface);
  const int stride = cairo_image_surface_get_stride(state_->surface);
  const unsigned char* data = cairo_image_surface_get_data(state_->surface);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::copy_n(reinterpret_cast<const uint32_t*>(data + y * stride), w, px.data() + y * w);
  return Image::imageWithPixels(w, h, std::move(px));
}

bool GraphicsContext::writePng(const std::string& path) const {
  cairo_surface_flush(state_->surface);
  // Written aside and renamed into place, so that whoever watches the
  // folder (a test reading the newest picture) never sees half a file.
  const auto slash = path.find_last_of('/');
  const std::string aside = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".writing-" +
                            (slash == std::string::npos ? path : path.substr(slash + 1));
  if (cairo_surface_write_to_png(state_->surface, aside.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::remove(aside.c_str());
    return false;
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    std::remove(aside.c_str());
    return false;
  }
  return true;
}

void* GraphicsContext::nativeHandle() const { return state_->cr; }

std::shared_ptr<Image> tintedImage(const Image& image, Color color) {
  std::vector<uint32_t> px(image.pixels().size());
  for (size_t i = 0; i < px.size(); ++i) {
    const double a = ((image.pixels()[i] >> 24) & 0xff) / 255.0 * color.alpha;
    auto ch = [&](double c) { return static_cast<uint32_t>(std::lround(c * a * 255)); };
    px[i] = (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(color.red) << 16) | (ch(color.green) << 8) |
            ch(color.blue);
  }
  return Image::imageWithPixels(image.pixelWidth(), image.pixelHeight(), std::move(px));
}

std::shared_ptr<Image> mirroredImage(const Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::vector<uint32_t> px(image.pixels().size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = image.pixels()[y * w + (w - 1 - x)];
  return Image::imageWithPixels(w, h, std::move(px));
}

}  // namespace plat
