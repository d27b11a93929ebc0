// A drawing context in points over a bitmap of pixels at a scale (2 for the
// phones' screens): what views, layers and text draw into. Coordinates start
// at the top left with y growing downwards. Beyond ImageContext it keeps an
// affine transform stack, a global alpha, rectangle, rounded-rectangle and
// mask clips, blend modes, nine-slice images with caps, tinting and
// mirroring. The text layer reaches the cairo context through nativeHandle().
//
// One thread at a time (normally the main queue).
#pragma once

#include <memory>
#include <string>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

namespace plat {

// A 2-D affine transform, x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians);
  // This transform followed by `next`.
  AffineTransform concat(const AffineTransform& next) const;
  AffineTransform inverted() const;  // identity when not invertible
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  Point apply(Point p) const;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

enum class CompositeMode { Normal, Multiply, Screen, Overlay, Darken, Lighten, Copy, SourceIn, DestinationOut };

// Caps of a stretchable image: the edges that keep their size while the
// middle stretches. A negative cap means the image is not stretchable.
struct ImageCaps {
  float left = -1;
  float top = -1;
  float right = -1;   // negative: the same as left
  float bottom = -1;  // negative: the same as top
};

class GraphicsContext {
 public:
  // A transparent context of `points` at `scale` pixels per point; null when
  // that leaves no pixels or is too large.
  static std::unique_ptr<GraphicsContext> imageContextWithSize_scale(Size points, float scale);
  // A context drawing straight into the caller's premultiplied ARGB pixels
  // (`pixelWidth` × `pixelHeight`, rows `strideBytes` apart, a multiple of
  // 4), which must outlive it: a window's texture, with no copy of the
  // frame. Null when the sizes do not fit.
  static std::unique_ptr<GraphicsContext> contextOverPixels(void* pixels, int pixelWidth, int pixelHeight,
                                                            int strideBytes, float scale);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  Size size() const { return size_; }
  float scale() const { return scale_; }

  void saveState();
  void restoreState();
  void translate(float dx, float dy);
  void scaleBy(float sx, float sy);
  void concat(const AffineTransform& transform);
  // Draws what follows into a layer of its own, composited with `alpha` and
  // the current composite mode at the matching end call (group opacity, as
  // a view's alpha works).
  void beginTransparencyLayer();
  void endTransparencyLayer(float alpha);
  void setCompositeMode(CompositeMode mode);
  void setFillColor(Color color);
  void setStrokeColor(Color color);
  void setLineWidth(float width);

  void fillRect(Rect rect);
  void fillRoundedRect(Rect rect, float radius);
  void fillEllipse(Rect rect);
  void strokeRect(Rect rect);
  void strokeRoundedRect(Rect rect, float radius);
  void strokeLine(Point from, Point to);
  // A blurred fill of the rounded rect below what follows (a box blur of
  // `blur` points is good enough for the list shadows).
  void fillShadow(Rect rect, float radius, Color color, float blur);

  void clipToRect(Rect rect);
  void clipToRoundedRect(Rect rect, float radius);
  void clipToEllipse(Rect rect);
  // Limits drawing to `rect`, weighted by the alpha of `mask` scaled there.
  void clipToMask(Rect rect, const Image& mask, float maskScale = 1);

  // `image` has `imageScale` pixels per point; drawn stretched into `rect`.
  void drawImage(const Image& image, Rect rect, float imageScale = 1);
  void drawImageMirrored(const Image& image, Rect rect, float imageScale = 1);
  // Nine slices: corners keep their size, edges stretch along, the middle
  // both ways; an image without caps is drawn stretched.
  void drawImageWithCaps(const Image& image, Rect rect, ImageCaps caps, float imageScale = 1);

  // The pixels drawn so far.
  std::shared_ptr<Image> makeImage() const;
  bool writePng(const std::string& path) const;

  // The underlying cairo_t* (as void* so that callers need no cairo header).
  void* nativeHandle() const;

 private:
  struct State;
  GraphicsContext(std::unique_ptr<State> state, Size size, float scale);
  std::unique_ptr<State> state_;
  Size size_;
  float scale_;
};

// An image filled with `color` where `image` has alpha (for icons); the
// colour's alpha multiplies the image's.
std::shared_ptr<Image> tintedImage(const Image& image, Color color);
std::shared_ptr<Image> mirroredImage(const Image& image);
// 0xRRGGBB with an alpha.
constexpr Color colorFromRGB(unsigned rgb, double alpha = 1) {
  return Color{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha};
}
constexpr Color colorWithWhite(double white, double alpha = 1) { return Color{white, white, white, alpha}; }

}  // namespace plat
