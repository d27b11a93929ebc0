/*
 * Shows a content controller's view in a rounded box next to an anchor rectangle, over a dimmed
 * layer that fills the window. Presenting computes the box's place, adds the layer and then the
 * box to the window, and makes the popover hold itself; dismissing takes all of that back. A tap
 * on the layer goes through the delegate first, while a direct dismissal neither asks nor tells
 * it.
 */
#include "Platform/UI/PopoverController.h"

#include <algorithm>

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {
// kArrow is the gap between the anchor and the box, kEdge the margin kept free along the window's
// edges.
constexpr float kArrow = 13;
constexpr float kEdge = 10;

// The dimmed layer under the box: a tap on it is a tap outside.
class Overlay : public View {
 public:
  static std::shared_ptr<Overlay> overlay(Rect frame) {
    std::shared_ptr<Overlay> v(new Overlay());
    v->attachLayer();
    v->setFrame(frame);
    v->setBackgroundColor(Color{0, 0, 0, 0.15});
    return v;
  }
};
}  // namespace

std::shared_ptr<PopoverController> PopoverController::popoverControllerWithContentViewController(
    const std::shared_ptr<ViewController>& content) {
  std::shared_ptr<PopoverController> p(new PopoverController());
  p->content_ = content;
  return p;
}

void PopoverController::presentPopoverFromRect_inView_permittedArrowDirections_animated(
    Rect rect, const std::shared_ptr<View>& view, unsigned directions, bool) {
  auto window = view ? view->window() : nullptr;
  if (!window || !content_) return;
  if (overlay_) dismissPopoverAnimated(false);
  // Keeps the popover alive while it shows, even if the caller drops it. Must come after the
  // dismissal above, which clears it.
  keepAlive_ = shared_from_this();
  const Rect anchor = view->convertRect_toView(rect, nullptr);
  const Rect w = window->bounds();
  // A window 320 wide allows at most 300. The limit also keeps the lower bound of the clamps below
  // from passing the upper one, which std::clamp requires.
  const Size size{std::min(size_.width, w.size.width - 2 * kEdge), std::min(size_.height, w.size.height - 2 * kEdge)};
  // In a window 480 high with a box of 200, an anchor ending at 100 needs 313 of the 470
  // available, so the box goes below. One ending at 300 needs 513, so it goes above if the down
  // direction is permitted; otherwise it stays below and is clamped up to y = 270.
  const bool below = (directions & kPopoverArrowDirectionUp) &&
                     (anchor.maxY() + kArrow + size.height <= w.maxY() - kEdge || !(directions & kPopoverArrowDirectionDown));
  float y = below ? anchor.maxY() + kArrow : anchor.minY() - kArrow - size.height;
  y = std::clamp(y, w.minY() + kEdge, w.maxY() - kEdge - size.height);
  float x = std::clamp(anchor.midX() - size.width / 2, w.minX() + kEdge, w.maxX() - kEdge - size.width);
  overlay_ = Overlay::overlay(w);
  auto tap = TapGestureRecognizer::tapGestureRecognizer();
  std::weak_ptr<PopoverController> weak = shared_from_this();
  tap->addTarget_action([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->tappedOutside();
  });
  overlay_->addGestureRecognizer(tap);
  box_ = View::viewWithFrame(Rect::make(x, y, size.width, size.height));
  box_->setBackgroundColor(colorFromRGB(0xffffff));
  box_->layer()->setCornerRadius(8);
  box_->setClipsToBounds(true);
  content_->beginAppearanceTransition(true, false);
  auto v = content_->view();
  v->setFrame(box_->bounds());
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  box_->addSubview(v);
  // The box over the overlay: taps in it are the content's.
  window->addSubview(overlay_);
  window->addSubview(box_);
  content_->endAppearanceTransition();
}

Rect PopoverController::popoverFrame() const { return box_ ? box_->frame() : Rect{}; }

void PopoverController::tappedOutside() {
  if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(*this)) return;
  // Dismissing clears keepAlive_, perhaps the last reference, and the delegate is still handed
  // this object afterwards.
  auto keep = shared_from_this();
  dismissPopoverAnimated(true);
  if (auto d = delegate()) d->popoverControllerDidDismissPopover(*this);
}

void PopoverController::dismissPopoverAnimated(bool) {
  // overlay_ doubles as the sign that the popover is showing, so a second dismissal does nothing.
  if (!overlay_) return;
  auto keep = shared_from_this();
  content_->beginAppearanceTransition(false, false);
  content_->view()->removeFromSuperview();
  box_->removeFromSuperview();
  overlay_->removeFromSuperview();
  content_->endAppearanceTransition();
  overlay_ = nullptr;
  box_ = nullptr;
  keepAlive_ = nullptr;
}

}  // namespace plat
