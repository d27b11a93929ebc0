// A platform button that runs a closure when tapped (touch up inside);
// without a closure a tap does nothing.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/Button.h"

class KRFActionButton : public plat::Button {
 public:
  using ActionBlock = std::function<void()>;
  static std::shared_ptr<KRFActionButton> initWithFrame(plat::Rect frame);

  void setActionBlock(ActionBlock block) { actionBlock_ = std::move(block); }
  void didTouchUpInside();
  // The images of the normal and highlighted states.
  void setImage_highlightedImage(const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted);

 protected:
  KRFActionButton() = default;
  friend class plat::View;
  void configureActionButton();

 private:
  ActionBlock actionBlock_;
};
