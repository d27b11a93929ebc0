#include "Platform/UI/Layer.h"

#include "Platform/UI/Animation.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

// Whether `bounds`, in the context's present coordinates, lies wholly
// outside what the context can still draw on, with a margin for drawing
// that strays a little past its layer's bounds.
bool isOutsideClip(GraphicsContext& ctx, Rect bounds) {
  auto* cr = static_cast<cairo_t*>(ctx.nativeHandle());
  if (!cr) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  constexpr double kMargin = 8;
  return bounds.maxX() + kMargin < x1 || bounds.minX() - kMargin > x2 || bounds.maxY() + kMargin < y1 ||
         bounds.minY() - kMargin > y2;
}

}  // namespace

Rect rectForGravity(ContentsGravity g, Size c, Rect b) {
  const float bw = b.size.width, bh = b.size.height;
  switch (g) {
    case ContentsGravity::Resize:
      return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
      if (c.width <= 0 || c.height <= 0) return b;
      const float sx = bw / c.width, sy = bh / c.height;
      const float s = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
      const float w = c.width * s, h = c.height * s;
      return Rect::make(b.minX() + (bw - w) / 2, b.minY() + (bh - h) / 2, w, h);
    }
    default:
      break;
  }
  float x = b.minX() + (bw - c.width) / 2, y = b.minY() + (bh - c.height) / 2;
  if (g == ContentsGravity::Left || g == ContentsGravity::TopLeft || g == ContentsGravity::BottomLeft) x = b.minX();
  if (g == ContentsGravity::Right || g == ContentsGravity::TopRight || g == ContentsGravity::BottomRight)
    x = b.maxX() - c.width;
  if (g == ContentsGravity::Top || g == ContentsGravity::TopLeft || g == ContentsGravity::TopRight) y = b.minY();
  if (g == ContentsGravity::Bottom || g == ContentsGravity::BottomLeft || g == ContentsGravity::BottomRight)
    y = b.maxY() - c.height;
  return Rect::make(x, y, c.width, c.height);
}

std::shared_ptr<Layer> Layer::layer() { return std::shared_ptr<Layer>(new Layer()); }

AffineTransform Layer::transformToSuperlayer() const {
  const double ax = bounds_.minX() + anchor_.x * bounds_.size.width;
  const double ay = bounds_.minY() + anchor_.y * bounds_.size.height;
  return AffineTransform::translation(-ax, -ay).concat(transform_).concat(
      AffineTransform::translation(position_.x, position_.y));
}

Rect Layer::frame() const {
  const AffineTransform t = transformToSuperlayer();
  const Point p[4] = {t.apply({bounds_.minX(), bounds_.minY()}), t.apply({bounds_.maxX(), bounds_.minY()}),
                      t.apply({bounds_.minX(), bounds_.maxY()}), t.apply({bounds_.maxX(), bounds_.maxY()})};
  return RectBoundingPoints(p);
}

void Layer::setFrame(Rect f) {
  // Under a transform the frame is not stored; as on the phones, setting it
  // then sets the position only.
  if (transform_.isIdentity()) {
    willChange(AnimatedKey::Bounds);
    bounds_.size = f.size;
  }
  willChange(AnimatedKey::Position);
  position_ = Point{f.minX() + anchor_.x * f.size.width, f.minY() + anchor_.y * f.size.height};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer_atIndex(layer, sublayers_.size()); }

void Layer::insertSublayer_atIndex(const std::shared_ptr<Layer>& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  auto keep = layer;  // removing it from an old parent must not free it
  keep->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), keep);
  keep->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& subs = parent->sublayers_;
  subs.erase(std::remove_if(subs.begin(), subs.end(), [this](const auto& l) { return l.get() == this; }), subs.end());
}

void Layer::fillBackgroundShape(GraphicsContext& ctx, Rect rect, bool clip) {
  if (ellipse_) {
    clip ? ctx.clipToEllipse(rect) : ctx.fillEllipse(rect);
  } else if (cornerRadius_ > 0) {
    clip ? ctx.clipToRoundedRect(rect, cornerRadius_) : ctx.fillRoundedRect(rect, cornerRadius_);
  } else {
    clip ? ctx.clipToRect(rect) : ctx.fillRect(rect);
  }
}

void Layer::renderInContext(GraphicsContext& ctx) {
  // Drawn as it is on screen now: animated properties at their present
  // values for the length of the drawing.
  LayerPresenting presenting(*this);
  if (hidden_ || opacity_ <= 0) return;
  ctx.saveState();
  ctx.concat(transformToSuperlayer());
  // A layer that draws only itself (no sublayers, contents, shadow or mask)
  // out of sight is not drawn: a long page in a scroll view is thousands
  // of labels, nearly all of them out of sight.
  if (sublayers_.empty() && !contents_ && !mask_ && !(shadowOpacity_ > 0 && shadowColor_.alpha > 0) &&
      !presenting.inTransition() && isOutsideClip(ctx, bounds_)) {
    ctx.restoreState();
    return;
  }
  const bool grouped = opacity_ < 1;
  if (grouped) ctx.beginTransparencyLayer();
  if (presenting.inTransition()) {
    renderTransition(ctx);
  } else {
    renderContentsInContext(ctx);
  }
  if (grouped) ctx.endTransparencyLayer(opacity_);
  ctx.restoreState();
}

void Layer::renderContentsInContext(GraphicsContext& ctx) {
  if (shadowOpacity_ > 0 && shadowColor_.alpha > 0) {
    Rect r = shadowPath_.value_or(bounds_);
    r.origin.x += shadowOffset_.width;
    // Shadow offsets are given with y up, as on the phones' layers.
    r.origin.y -= shadowOffset_.height;
    Color c = shadowColor_;
    c.alpha *= shadowOpacity_;
    ctx.fillShadow(r, shadowPath_ ? shadowPathRadius_ : (ellipse_ ? std::min(r.size.width, r.size.height) / 2 : cornerRadius_),
                   c, shadowRadius_ * 2);
  }
  ctx.saveState();
  if (mask_) {
    auto m = GraphicsContext::imageContextWithSize_scale(bounds_.size, ctx.scale());
    if (m) {
      m->translate(-bounds_.minX(), -bounds_.minY());
      mask_->renderInContext(*m);
      if (auto img = m->makeImage()) ctx.clipToMask(bounds_, *img);
    }
  }
  if (background_ && background_->alpha > 0) {
    ctx.setFillColor(*background_);
    fillBackgroundShape(ctx, bounds_, false);
  }
  if (masksToBounds_) fillBackgroundShape(ctx, bounds_, true);
  if (contents_) {
    const Size cs{contents_->pixelWidth() / contentsScale_, contents_->pixelHeight() / contentsScale_};
    const Rect r = rectForGravity(gravity_, cs, bounds_);
    std::shared_ptr<Image> img = tint_ ? tintedImage(*contents_, *tint_) : contents_;
    ctx.drawImageWithCaps(*img, r, caps_, contentsScale_);
  }
  if (auto d = delegate_.lock()) {
    ctx.saveState();
    d->drawLayer_inContext(*this, ctx);
    ctx.restoreState();
  }
  needsDisplay_ = false;
  if (!sublayers_.empty()) {
    auto subs = sublayers_;  // a delegate may change them while drawing
    for (const auto& s : subs) s->renderInContext(ctx);
  }
  ctx.restoreState();
  const Color border = presentedBorderColor();
  if (borderWidth_ > 0 && border.alpha > 0) {
    ctx.saveState();
    ctx.setStrokeColor(border);
    ctx.setLineWidth(borderWidth_);
    const float h = borderWidth_ / 2;
    const Rect inner = Rect::make(bounds_.minX() + h, bounds_.minY() + h, bounds_.size.width - borderWidth_,
                                  bounds_.size.height - borderWidth_);
    if (ellipse_) {
      ctx.clipToEllipse(bounds_);
      ctx.setLineWidth(borderWidth_ * 2);
      ctx.strokeRoundedRect(bounds_, std::min(bounds_.size.width, bounds_.size.height) / 2);
    } else {
      ctx.strokeRoundedRect(inner, std::max(0.0f, cornerRadius_ - h));
    }
    ctx.restoreState();
  }
}

}  // namespace plat
