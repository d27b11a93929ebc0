// An on/off switch: a tap flips it and sends value-changed; setting it in
// code sends nothing. Always 51 by 31 points.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/Control.h"

namespace plat {

class Switch : public Control {
 public:
  static std::shared_ptr<Switch> switchWithFrame(Rect frame);
  const char* appearanceKind() const override { return "Switch"; }
  bool isOn() const { return on_; }
  void setOn(bool on) { setOn_animated(on, false); }
  void setOn_animated(bool on, bool animated);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> color);

  Size sizeThatFits(Size) const override { return Size{51, 31}; }
  void drawRect(GraphicsContext& context, Rect rect) override;
  void endTrackingWithTouch_withEvent(const Touch& touch, const Event& event) override;

 protected:
  Switch() = default;
  friend class View;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

}  // namespace plat
