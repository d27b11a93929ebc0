/*
 * Draws fills and images into an in-memory cairo surface and hands the pixels out as an Image.
 * Transforms go straight to the cairo context, while blend mode, fill colour, interpolation and
 * mask sit in a GraphicsState beside it, so saving and restoring must move both together. Fills
 * and image draws pass through State::draw, which applies the blend mode and any mask. A mask is
 * fixed in device space when the clip is made, so later transforms do not move it.
 */
#include "Platform/Graphics/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>

namespace plat {

namespace {

// Wraps the image's pixels without copying them, so the image must outlive the surface, and the
// caller destroys the surface. The const is cast away because cairo asks for a mutable pointer;
// the surface serves here only as a source.
cairo_surface_t* surfaceOver(const Image& image) {
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
      image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4);
}

cairo_operator_t operatorFor(BlendMode mode) {
  switch (mode) {
    case BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Copy:
      return CAIRO_OPERATOR_SOURCE;
    // Listed without a default label, so a compiler can warn when a new mode is not handled.
    case BlendMode::Normal:
      break;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_filter_t filterFor(InterpolationQuality quality) {
  switch (quality) {
    case InterpolationQuality::None:
      return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
      return CAIRO_FILTER_FAST;
    case InterpolationQuality::High:
      return CAIRO_FILTER_BEST;
    case InterpolationQuality::Medium:
    case InterpolationQuality::Default:
      break;
  }
  return CAIRO_FILTER_GOOD;
}

}  // namespace

// Graphics state beyond cairo's own: blend mode, fill colour, interpolation
// and the clip mask. Cairo clips only to paths, so a mask clip is kept as a
// device-space alpha surface and every drawing step is composited through it.
struct GraphicsState {
  BlendMode blend = BlendMode::Normal;
  Color fill{0, 0, 0, 1};
  InterpolationQuality interpolation = InterpolationQuality::Default;
  cairo_surface_t* mask = nullptr;  // owned reference, or null
};

struct ImageContext::State {
  int width = 0;
  int height = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  GraphicsState gs;
  std::vector<GraphicsState> saved;

  // Also runs on a State that contextWithSize gave up half-built, hence the null checks. The
  // current state and each saved one hold their own mask reference, even where they point at the
  // same surface.
  ~State() {
    if (gs.mask) cairo_surface_destroy(gs.mask);
    for (auto& s : saved) {
      if (s.mask) cairo_surface_destroy(s.mask);
    }
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // Runs one drawing step, through the mask when one is set: the step is
  // drawn onto a copy of the current pixels, and the copy is laid back
  // weighted by the mask, so blend modes still see what lies beneath.
  template <class Draw>
  void draw(Draw&& step) {
    if (!gs.mask) {
      cairo_save(cr);
      cairo_set_operator(cr, operatorFor(gs.blend));
      step(cr);
      cairo_restore(cr);
      return;
    }
    cairo_surface_flush(surface);
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* sc = cairo_create(scratch);
    // The matrix is still the identity here, so the current pixels land one to one; the caller's
    // transform is set afterwards, for the step alone.
    cairo_set_source_surface(sc, surface, 0, 0);
    cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
    cairo_paint(sc);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_set_matrix(sc, &matrix);
    cairo_set_operator(sc, operatorFor(gs.blend));
    step(sc);
    cairo_destroy(sc);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, scratch, 0, 0);
    // SOURCE under a mask mixes old and new: at mask alpha 0.25 the result is a quarter scratch
    // and three quarters what was there. OVER would lay the scratch's copy of a translucent
    // background on top of itself.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_mask_surface(cr, gs.mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(scratch);
  }
};

ImageContext::ImageContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImageContext::~ImageContext() = default;

std::unique_ptr<ImageContext> ImageContext::contextWithSize(Size size) {
  const long width = std::lround(size.width);
  const long height = std::lround(size.height);
  // Rounding comes first, so a side of 0.5 becomes 1 and passes, while 0.4 becomes 0 and gives
  // null.
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  auto state = std::make_unique<State>();
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  state->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, state->width, state->height);
  if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  state->cr = cairo_create(state->surface);
  if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::unique_ptr<ImageContext>(new ImageContext(std::move(state)));
}

Size ImageContext::size() const {
  return Size{static_cast<float>(state_->width), static_cast<float>(state_->height)};
}

void ImageContext::setInterpolationQuality(InterpolationQuality quality) { state_->gs.interpolation = quality; }
void ImageContext::setBlendMode(BlendMode mode) { state_->gs.blend = mode; }
void ImageContext::setFillColor(Color color) { state_->gs.fill = color; }
void ImageContext::translate(float dx, float dy) { cairo_translate(state_->cr, dx, dy); }
void ImageContext::scale(float sx, float sy) { cairo_scale(state_->cr, sx, sy); }

void ImageContext::saveState() {
  cairo_save(state_->cr);
  GraphicsState copy = state_->gs;
  // The struct copy duplicates only the pointer; the extra reference keeps the saved mask alive
  // when a later clipToMask releases the current one.
  if (copy.mask) cairo_surface_reference(copy.mask);
  state_->saved.push_back(copy);
}

void ImageContext::restoreState() {
  // A cairo_restore without its cairo_save would leave the context in a lasting error state, so an
  // unmatched call does nothing.
  if (state_->saved.empty()) return;
  cairo_restore(state_->cr);
  if (state_->gs.mask) cairo_surface_destroy(state_->gs.mask);
  // The saved entry's reference passes to gs along with the pointer, so the count is not touched.
  state_->gs = state_->saved.back();
  state_->saved.pop_back();
}

void ImageContext::fillRect(Rect rect) {
  const Color c = state_->gs.fill;
  state_->draw([&](cairo_t* cr) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
  });
}

void ImageContext::drawImage(const Image& image, Rect rect) {
  // Scaling by zero makes the matrix non-invertible, which would put the cairo context into an
  // error state.
  if (rect.size.width == 0 || rect.size.height == 0) return;
  cairo_surface_t* src = surfaceOver(image);
  const cairo_filter_t filter = filterFor(state_->gs.interpolation);
  state_->draw([&](cairo_t* cr) {
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Filtering at the border reads beyond the image. PAD repeats the edge pixels there instead of
    // blending in transparency, and the clip keeps the padding outside the rectangle from showing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  });
  cairo_surface_destroy(src);
}

void ImageContext::clipToMask(Rect rect, const Image& mask) {
  if (rect.size.width == 0 || rect.size.height == 0) return;
  // As large as the context and drawn under the current transform, so draw can later apply it at
  // (0, 0) whatever the transform is by then. Only its alpha counts.
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, state_->width, state_->height);
  cairo_t* lc = cairo_create(layer);
  cairo_matrix_t matrix;
  cairo_get_matrix(state_->cr, &matrix);
  cairo_set_matrix(lc, &matrix);
  cairo_translate(lc, rect.origin.x, rect.origin.y);
  cairo_scale(lc, rect.size.width / mask.pixelWidth(), rect.size.height / mask.pixelHeight());
  cairo_surface_t* src = surfaceOver(mask);
  cairo_rectangle(lc, 0, 0, mask.pixelWidth(), mask.pixelHeight());
  cairo_clip(lc);
  cairo_set_source_surface(lc, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(lc), filterFor(state_->gs.interpolation));
  cairo_paint(lc);
  if (state_->gs.mask) {
    // A second clip narrows the first.
    cairo_identity_matrix(lc);
    cairo_reset_clip(lc);
    // DEST_IN multiplies the new layer by the old mask's alpha: 0.5 under 0.5 leaves 0.25. The old
    // mask is already in device pixels, hence the identity matrix above.
    cairo_set_operator(lc, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(lc, state_->gs.mask, 0, 0);
    cairo_paint(lc);
    cairo_surface_destroy(state_->gs.mask);
  }
  cairo_destroy(lc);
  cairo_surface_destroy(src);
  state_->gs.mask = layer;
}

std::shared_ptr<Image> ImageContext::makeImage() const {
  cairo_surface_flush(state_->surface);
  const unsigned char* data = cairo_image_surface_get_data(state_->surface);
  const int stride = cairo_image_surface_get_stride(state_->surface);
  std::vector<uint32_t> pixels(static_cast<size_t>(state_->width) * static_cast<size_t>(state_->height));
  for (int y = 0; y < state_->height; ++y) {
    // Rows are found by cairo's stride and copied packed, so the image shares no memory with the
    // surface and later drawing does not change it.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    std::copy(row, row + state_->width, pixels.begin() + static_cast<ptrdiff_t>(y) * state_->width);
  }
  return Image::imageWithPixels(state_->width, state_->height, std::move(pixels));
}

}  // namespace plat
