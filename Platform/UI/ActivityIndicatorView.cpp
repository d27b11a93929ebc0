/*
 * Draws a turning ring of twelve spokes, driven by a repeating timer. The timer's existence is the
 * animating state: starting creates it, stopping invalidates and drops it. A tick advances frame_
 * and asks for a redraw, and drawRect works out the fading from frame_. Stopping leaves frame_
 * alone, so a restart goes on from the same spoke.
 */
#include "Platform/UI/ActivityIndicatorView.h"

#include <cmath>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

namespace plat {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::activityIndicatorViewWithStyle(
    ActivityIndicatorViewStyle style) {
  auto v = make<ActivityIndicatorView>(Rect{});
  v->setOpaque(false);
  v->setUserInteractionEnabled(false);
  v->setActivityIndicatorViewStyle(style);
  v->setHidden(true);
  return v;
}

ActivityIndicatorView::~ActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  const Size s = sizeThatFits(Size{});
  // Read before the resize and put back after it, so a style change keeps the view's middle in
  // place.
  const Point c = center();
  setBounds(Rect::make(0, 0, s.width, s.height));
  setCenter(c);
  setNeedsDisplay();
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Passing false does not show a view already hidden; startAnimating does.
  if (hides && !isAnimating()) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
  setHidden(false);
  // A second start keeps the running timer; another would double the speed.
  if (timer_) return;
  // The view owns the timer and the timer its block, so a strong capture would keep the view
  // alive.
  std::weak_ptr<View> weak = weakSelf<View>();
  timer_ = Timer::timerWithTimeInterval_repeats_block(1.0 / 12, true, [weak](const std::shared_ptr<Timer>&) {
    auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
    if (!self) return;
    self->frame_ = (self->frame_ + 1) % 12;
    self->setNeedsDisplay();
  });
  // Common modes: it keeps turning while a list scrolls.
  RunLoop::mainRunLoop()->addTimer_forMode(timer_, RunLoop::kCommonModes);
}

void ActivityIndicatorView::stopAnimating() {
  if (timer_) {
    timer_->invalidate();
    timer_ = nullptr;
  }
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, Rect) {
  const Rect b = bounds();
  const float size = std::min(b.size.width, b.size.height);
  const Color base = color_.value_or(style_ == ActivityIndicatorViewStyle::Gray ? colorWithWhite(0.5)
                                                                                : colorFromRGB(0xffffff));
  // Spokes end 0.48 of the size from the centre: 9.6 of 10 points at size 20.
  const float length = size * 0.28f, thick = size * 0.09f, inner = size * 0.2f;
  for (int i = 0; i < 12; ++i) {
    // The spoke `frame_` is brightest; the others fade behind it.
    const int age = (frame_ - i + 12) % 12;
    Color c = base;
    // Opacity drops 0.1 per step of age to a floor of 0.25: age 3 gives 0.7, ages 8 to 11 give
    // 0.25.
    c.alpha *= std::max(0.25, 1.0 - age / 12.0 * 1.2);
    ctx.saveState();
    ctx.translate(b.midX(), b.midY());
    ctx.concat(AffineTransform::rotation(i * M_PI / 6));
    ctx.setFillColor(c);
    ctx.fillRoundedRect(Rect::make(-thick / 2, -inner - length, thick, length), thick / 2);
    ctx.restoreState();
  }
}

}  // namespace plat
