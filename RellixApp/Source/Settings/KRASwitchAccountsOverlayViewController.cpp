/*
 * Slides a list of accounts down over a backdrop and reports the outcome through a single handler.
 * The state is isShown_: show_animated_completion changes it, and updateDisplay works out the
 * frames and the backdrop's alpha from it, whether called by a layout pass, directly or inside an
 * animation. A chosen row and a tap beside the list both end in selectedUserHandler_, the first
 * with an account and the second with null. Neither hides the overlay, which is left to the
 * handler's owner.
 */
#include "RellixApp/Source/Settings/KRASwitchAccountsOverlayViewController.h"

#include <algorithm>

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"

// The list controller is made here and not in loadView, which already needs its view. Delegate and
// parent are set after construction because setDelegate takes the overlay as a shared_ptr.
std::shared_ptr<KRASwitchAccountsOverlayViewController>
KRASwitchAccountsOverlayViewController::initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected, SelectedUserHandler handler) {
  std::shared_ptr<KRASwitchAccountsOverlayViewController> overlay(new KRASwitchAccountsOverlayViewController());
  overlay->selectedUserHandler_ = std::move(handler);
  overlay->tableViewController_ =
      KRAUserAccountsTableViewController::initWithTableViewStyle_forModelRoot_selectedUserClient_accountsTableStyle(
          plat::TableViewStyle::Plain, root, selected, KRAUserAccountsTableStyleSwitcher);
  overlay->tableViewController_->setDelegate(overlay);
  overlay->addChildViewController(overlay->tableViewController_);
  return overlay;
}

void KRASwitchAccountsOverlayViewController::loadView() {
  auto view = plat::View::viewWithFrame(plat::Rect{});
  // While hidden, the list sits above the top edge; without clipping it would show over whatever
  // lies there.
  view->setClipsToBounds(true);
  backdropView_ = plat::View::viewWithFrame(plat::Rect{});
  backdropView_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  // The view tree holds the recognizer and this controller holds the view, so a strong capture
  // would be a cycle.
  std::weak_ptr<KRASwitchAccountsOverlayViewController> weak =
      weakSelf<KRASwitchAccountsOverlayViewController>();
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    // The point is taken in the controller's own view, the space in which the tap test compares it
    // with the bounds and the list's frame.
    self->didTapOutsideTableAtPoint(recognizer.locationInView(self->view()));
  });
  backdropView_->addGestureRecognizer(tap);
  // The backdrop is added first so that the list lies over it.
  view->addSubview(backdropView_);
  view->addSubview(tableViewController_->view());
  setView(view);
}

void KRASwitchAccountsOverlayViewController::didUnloadView() {
  backdropView_.reset();
  KRFViewController::didUnloadView();
}

void KRASwitchAccountsOverlayViewController::viewDidLayoutSubviews() {
  KRFViewController::viewDidLayoutSubviews();
  updateDisplay();
}

void KRASwitchAccountsOverlayViewController::updateDisplay() {
  if (!isViewLoaded() || !backdropView_) return;
  backdropView_->setFrame(view()->bounds());
  backdropView_->setAlpha(isShown_ ? 1 : 0);
  const plat::Rect backdrop = backdropView_->frame();
  auto table = tableViewController_->tableView();
  // Lay the rows out before reading contentSize, or the height could be that of an earlier set of
  // rows.
  table->layoutIfNeeded();
  const float content = table->contentSize().height;
  // The list is as tall as its rows, up to the host's height. Rows of 200 in a host of 480 give
  // 200 and no scrolling; rows of 600 give 480, and scrolling is turned on below. Hidden, the
  // 200-high list starts at -200.
  const float height = std::min(backdrop.size.height, content);
  // Hidden, the list waits just above the top edge.
  const float top = isShown_ ? backdrop.origin.y : backdrop.origin.y - height;
  table->setFrame(plat::RectMake(backdrop.origin.x, top, backdrop.size.width, height));
  KRAViewUtilities::setRadius_forCorners(*table, kListCornerRadius, KRARectCornerBottomLeft | KRARectCornerBottomRight);
  table->setScrollEnabled(content > height);
}

void KRASwitchAccountsOverlayViewController::show_animated_completion(bool shown, bool animated, KRFCompletion completion) {
  // The tap-outside handler listens only while the controller has appeared.
  if (shown != isShown_) {
    // Appearance calls are made by hand, each pair back to back and before any movement. When
    // hiding, viewDidDisappear has therefore run before the slide starts.
    if (shown) {
      viewWillAppear(animated);
      viewDidAppear(animated);
    } else {
      viewWillDisappear(animated);
      viewDidDisappear(animated);
    }
  }
  // With nothing to move, the flag is recorded and the completion runs at once. If the view is not
  // loaded yet, its first layout pass picks up the flag through updateDisplay.
  if (shown == isShown_ || !isViewLoaded()) {
    isShown_ = shown;
    if (completion) completion();
    return;
  }
  isShown_ = shown;
  if (!animated) {
    updateDisplay();
    if (completion) completion();
    return;
  }
  std::weak_ptr<KRASwitchAccountsOverlayViewController> weak =
      weakSelf<KRASwitchAccountsOverlayViewController>();
  // Starting from the current state lets a hide that interrupts a show continue from where the
  // list is instead of jumping.
  plat::View::animateWithDuration_delay_options_animations_completion(
      kShowAnimationSeconds, 0, plat::kViewAnimationOptionBeginFromCurrentState,
      [weak] {
        if (auto self = weak.lock()) self->updateDisplay();
      },
      [completion = std::move(completion)](bool) {
        if (completion) completion();
      });
}

void KRASwitchAccountsOverlayViewController::userAccountsTable_didSelectUserAccount(
    KRAUserAccountsTableViewController&, const std::shared_ptr<KRMUserClient>& userClient) {
  if (selectedUserHandler_) selectedUserHandler_(userClient);
}

void KRASwitchAccountsOverlayViewController::didTapOutsideTableAtPoint(plat::Point point) {
  if (!isViewLoaded()) return;
  const plat::Rect bounds = view()->bounds();
  const plat::Rect list = tableViewController_->view()->frame();
  // Right and bottom edges count as outside: with a list from y 0 to 200, a tap at 199 is on the
  // list and one at 200 is beside it.
  auto inside = [](plat::Rect r, plat::Point p) {
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width && p.y < r.origin.y + r.size.height;
  };
  if (inside(bounds, point) && !inside(list, point) && selectedUserHandler_) selectedUserHandler_(nullptr);
}
