/*
 * Widens the measured text rectangle by the insets and narrows the drawing rectangle by the same
 * amounts, so the two steps cancel out.
 */
#include "Framework/Source/Text/KRFLabel.h"

void KRFLabel::setContentEdgeInsets(KRFEdgeInsets insets) {
  if (insets == contentEdgeInsets_) return;
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

// With insets of 2 on each side, a platform result at (10, 10) sized 50 by 20 becomes (8, 8) sized
// 54 by 24.
plat::Rect KRFLabel::textRectForBounds_limitedToNumberOfLines(plat::Rect bounds, int lines) const {
  const plat::Rect r = plat::Label::textRectForBounds_limitedToNumberOfLines(bounds, lines);
  const KRFEdgeInsets& e = contentEdgeInsets_;
  return plat::Rect::make(r.minX() - e.left, r.minY() - e.top, r.size.width + e.left + e.right,
                          r.size.height + e.top + e.bottom);
}

void KRFLabel::drawTextInRect(plat::GraphicsContext& context, plat::Rect rect) {
  const KRFEdgeInsets& e = contentEdgeInsets_;
  plat::Label::drawTextInRect(context, plat::Rect::make(rect.minX() + e.left, rect.minY() + e.top,
                                                        rect.size.width - e.left - e.right,
                                                        rect.size.height - e.top - e.bottom));
}
