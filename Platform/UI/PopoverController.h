// A popover: a controller's view in a box pointing at a rectangle of a
// view, over the window; a tap outside the box closes it and tells the
// delegate (closing it in code does not).
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/UI/ViewController.h"

namespace plat {

class PopoverController;

class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
  virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum : unsigned {
  kPopoverArrowDirectionUp = 1 << 0,
  kPopoverArrowDirectionDown = 1 << 1,
  kPopoverArrowDirectionLeft = 1 << 2,
  kPopoverArrowDirectionRight = 1 << 3,
  kPopoverArrowDirectionAny = 15,
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
 public:
  static std::shared_ptr<PopoverController> popoverControllerWithContentViewController(
      const std::shared_ptr<ViewController>& content);
  std::shared_ptr<ViewController> contentViewController() const { return content_; }
  Size popoverContentSize() const { return size_; }
  void setPopoverContentSize(Size size) { size_ = size; }
  std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<PopoverControllerDelegate>& d) { delegate_ = d; }
  bool isPopoverVisible() const { return overlay_ != nullptr; }

  // Below the rectangle when there is room (arrows up), else above it.
  void presentPopoverFromRect_inView_permittedArrowDirections_animated(Rect rect, const std::shared_ptr<View>& view,
                                                                       unsigned directions, bool animated);
  void dismissPopoverAnimated(bool animated);
  // The box, in window coordinates, while shown.
  Rect popoverFrame() const;

 private:
  PopoverController() = default;
  void tappedOutside();
  std::shared_ptr<ViewController> content_;
  Size size_{320, 480};
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  std::shared_ptr<View> overlay_, box_;
  std::shared_ptr<PopoverController> keepAlive_;  // a shown popover lives until it closes
};

}  // namespace plat
