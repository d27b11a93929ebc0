#include "Platform/UI/Switch.h"

namespace plat {

std::shared_ptr<Switch> Switch::switchWithFrame(Rect frame) {
  frame.size = Size{51, 31};
  auto s = make<Switch>(frame);
  s->setOpaque(false);
  return s;
}

void Switch::setOn_animated(bool on, bool) {
  if (on_ == on) return;
  on_ = on;
  setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> color) {
  onTint_ = color;
  setNeedsDisplay();
}

void Switch::endTrackingWithTouch_withEvent(const Touch&, const Event&) {
  if (!isTouchInside()) return;
  on_ = !on_;
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventValueChanged);
}

void Switch::drawRect(GraphicsContext& ctx, Rect) {
  const Rect b = Rect::make(0, 0, 51, 31);
  const Color track = on_ ? onTint_.value_or(colorFromRGB(0x4cd964)) : colorWithWhite(0.9);
  ctx.saveState();
  if (!isEnabled()) ctx.beginTransparencyLayer();
  ctx.setFillColor(track);
  ctx.fillRoundedRect(b, 15.5f);
  if (!on_) {
    ctx.setFillColor(colorFromRGB(0xffffff));
    ctx.fillRoundedRect(Rect::make(1.5f, 1.5f, 48, 28), 14);
  }
  const float knobX = on_ ? 22 : 2;
  ctx.setFillColor(colorWithWhite(0, 0.15));
  ctx.fillEllipse(Rect::make(knobX - 0.5f, 2.5f, 28, 28));
  ctx.setFillColor(isHighlighted() ? colorWithWhite(0.96) : colorFromRGB(0xffffff));
  ctx.fillEllipse(Rect::make(knobX, 2, 27, 27));
  if (!isEnabled()) ctx.endTransparencyLayer(0.5f);
  ctx.restoreState();
}

}  // namespace plat
