#include "Framework/Source/Controls/KRFDirectionalLayout.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<KRFDirectionalLayout> KRFDirectionalLayout::layoutWithFrame(plat::Rect frame) {
  auto v = make<KRFDirectionalLayout>(frame);
  v->configure();
  return v;
}
std::shared_ptr<KRFHorizontalLayout> KRFHorizontalLayout::layoutWithFrame(plat::Rect frame) {
  auto v = make<KRFHorizontalLayout>(frame);
  v->configure();
  return v;
}
std::shared_ptr<KRFVerticalLayout> KRFVerticalLayout::layoutWithFrame(plat::Rect frame) {
  auto v = make<KRFVerticalLayout>(frame);
  v->configure();
  return v;
}

void KRFDirectionalLayout::configure() { setAutoresizesSubviews(false); }

void KRFHorizontalLayout::configure() {
  KRFDirectionalLayout::configure();
  setLayoutDirection({KRFLayoutDirectionNone, KRFLayoutDirectionForward});
  setSubViewAlignment({KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter});
}

void KRFVerticalLayout::configure() {
  KRFDirectionalLayout::configure();
  setLayoutDirection({KRFLayoutDirectionForward, KRFLayoutDirectionNone});
  setSubViewAlignment({KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter});
}

void KRFDirectionalLayout::requestLayout() {
  layoutRequested_ = true;
  setNeedsLayout();
}

void KRFDirectionalLayout::setLayoutDirection(KRFLayoutDirection direction) {
  if (direction == layoutDirection_) return;
  layoutDirection_ = direction;
  requestLayout();
}
void KRFDirectionalLayout::setSubViewAlignment(KRFLayoutDirection alignment) {
  if (alignment == subViewAlignment_) return;
  subViewAlignment_ = alignment;
  requestLayout();
}
void KRFDirectionalLayout::setGap(KRFLayoutGap gap) {
  if (gap == gap_) return;
  gap_ = gap;
  requestLayout();
}
void KRFDirectionalLayout::setIsCompressedGap(bool on) {
  if (on == isCompressedGap_) return;
  isCompressedGap_ = on;
  requestLayout();
}
void KRFDirectionalLayout::setSubviewSizingMode(int32_t mode) {
  if (mode == subViewSizingMode_) return;
  subViewSizingMode_ = mode;
  requestLayout();
}
void KRFDirectionalLayout::setContentEdgeInsets(KRFEdgeInsets insets) {
  if (insets == contentEdgeInsets_) return;
  contentEdgeInsets_ = insets;
  requestLayout();
}
void KRFDirectionalLayout::setDoesLastSubviewFillRemainingFrame(bool on) {
  if (on == doesLastSubviewFillRemainingFrame_) return;
  doesLastSubviewFillRemainingFrame_ = on;
  requestLayout();
}

void KRFHorizontalLayout::setLayoutHorizontalDirection(uint16_t direction) {
  setLayoutDirection({layoutDirection().verticalDirection, direction});
}
void KRFHorizontalLayout::setHorizontalGap(float g) { setGap({g, gap().verticalGap}); }
void KRFVerticalLayout::setLayoutVerticalDirection(uint16_t direction) {
  setLayoutDirection({direction, layoutDirection().horizontalDirection});
}
void KRFVerticalLayout::setVerticalGap(float g) { setGap({gap().horizontalGap, g}); }

size_t KRFDirectionalLayout::visibleSubiewCount() const {
  return static_cast<size_t>(
      std::count_if(subviews().begin(), subviews().end(), [](const auto& v) { return !v->isHidden(); }));
}

plat::Size KRFDirectionalLayout::sizeThatFits(plat::Size size) const {
  const auto& in = contentEdgeInsets_;
  const plat::Size available{size.width - in.left - in.right, size.height - in.top - in.bottom};
  const size_t n = visibleSubiewCount();
  if (n == 0 || doesLastSubviewFillRemainingFrame_ || subViewSizingMode_ == KRFSubviewSizingModeFill) {
    const plat::Size base = View::sizeThatFits(available);
    return plat::Size{base.width + in.left + in.right, base.height + in.top + in.bottom};
  }
  float w = 0, h = 0;
  for (const auto& v : subviews()) {
    if (v->isHidden()) continue;
    const plat::Size s = subViewSizingMode_ != KRFSubviewSizingModeCurrentSize ? v->sizeThatFits(available)
                                                                               : v->bounds().size;
    w = layoutDirection_.horizontalDirection == KRFLayoutDirectionNone ? std::max(w, s.width) : w + s.width;
    h = layoutDirection_.verticalDirection == KRFLayoutDirectionNone ? std::max(h, s.height) : h + s.height;
  }
  if (layoutDirection_.horizontalDirection != KRFLayoutDirectionNone) w += (n - 1) * gap_.horizontalGap;
  if (layoutDirection_.verticalDirection != KRFLayoutDirectionNone) h += (n - 1) * gap_.verticalGap;
  return plat::Size{w + in.left + in.right, h + in.top + in.bottom};
}

namespace {
struct Axis {
  uint16_t direction;
  uint16_t alignment;
  float minEdge, extent, gap;
  float cursor = 0, sign = 0, farReference = 0;
  bool stacked() const { return direction != KRFLayoutDirectionNone; }
  void start() {
    if (direction == KRFLayoutDirectionForward) {
      cursor = minEdge, sign = 1, farReference = minEdge + extent;
    } else if (direction == KRFLayoutDirectionBackward) {
      cursor = minEdge + extent, sign = -1, farReference = minEdge;
    } else {
      cursor = minEdge, sign = 0, farReference = minEdge;
    }
  }
};
}  // namespace

void KRFDirectionalLayout::layoutSubviews() {
  View::layoutSubviews();
  layoutRequested_ = false;
  const size_t n = visibleSubiewCount();
  if (n == 0) return;
  const plat::Rect b = bounds();
  const auto& in = contentEdgeInsets_;
  Axis x{layoutDirection_.horizontalDirection, subViewAlignment_.horizontalDirection, b.origin.x + in.left,
         b.size.width - in.left - in.right, gap_.horizontalGap};
  Axis y{layoutDirection_.verticalDirection, subViewAlignment_.verticalDirection, b.origin.y + in.top,
         b.size.height - in.top - in.bottom, gap_.verticalGap};
  x.start();
  y.start();
  if (isCompressedGap_ && n >= 2) {
    const plat::Size fit = sizeThatFits(b.size);
    if (x.stacked() && fit.width > b.size.width) x.gap -= (fit.width - b.size.width) / (n - 1);
    if (y.stacked() && fit.height > b.size.height) y.gap -= (fit.height - b.size.height) / (n - 1);
  }
  auto share = [n](const Axis& a) { return a.stacked() ? (a.extent - (n - 1) * a.gap) / n : a.extent; };
  const float shareW = share(x), shareH = share(y);
  const auto& all = subviews();
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& v = all[i];
    if (v->isHidden()) continue;
    plat::Size s = v->bounds().size;
    if (subViewSizingMode_ == KRFSubviewSizingModeFill) {
      s = {shareW, shareH};
    } else if (subViewSizingMode_ == KRFSubviewSizingModeFit) {
      s = v->sizeThatFits({shareW, shareH});
      if (!x.stacked()) s.width = std::min(s.width, x.extent);
      if (!y.stacked()) s.height = std::min(s.height, y.extent);
    }
    if (doesLastSubviewFillRemainingFrame_ && i + 1 == all.size()) {
      if (x.stacked()) s.width = std::fabs(x.farReference - x.cursor);
      if (y.stacked()) s.height = std::fabs(y.farReference - y.cursor);
    }
    auto place = [](Axis& a, float length, float& origin, float& slot) {
      slot = a.stacked() ? length : a.extent;
      origin = a.direction == KRFLayoutDirectionBackward ? a.cursor - slot : a.cursor;
    };
    float ox, oy, slotW, slotH;
    place(x, s.width, ox, slotW);
    place(y, s.height, oy, slotH);
    plat::Rect frame{{ox, oy}, {slotW, slotH}};
    if (subViewSizingMode_ != KRFSubviewSizingModeFill) {
      auto shift = [](uint16_t alignment, float free) {
        return alignment == KRFLayoutAlignmentCenter ? free / 2 : alignment == KRFLayoutAlignmentTrailing ? free : 0;
      };
      frame = plat::Rect{{ox + shift(x.alignment, slotW - s.width), oy + shift(y.alignment, slotH - s.height)}, s};
    }
    v->setFrame(frame);
    x.cursor += (slotW + x.gap) * x.sign;
    y.cursor += (slotH + y.gap) * y.sign;
  }
}
