/*
 * Lays out one button per account, stacked by kRowHeight, and passes the account of a tapped row
 * to the handler. The accounts are copied from the root at creation and stay fixed from then on,
 * so the row number held by each button keeps pointing at the same account. The frame's height
 * comes from the same row count and height as the buttons, and showing or hiding fades the view
 * after the appearance callbacks have run.
 */
#include "RellixApp/Source/Conversations/KRASwitchAccountsOverlayViewController.h"

#include <algorithm>

#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/KRAResources.h"

namespace {
constexpr float kRowSidePadding = 15;
}  // namespace

std::shared_ptr<KRASwitchAccountsOverlayViewController>
KRASwitchAccountsOverlayViewController::initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected, SelectedUserHandler handler) {
  std::shared_ptr<KRASwitchAccountsOverlayViewController> overlay(new KRASwitchAccountsOverlayViewController());
  // Without a root the list stays empty, which gives a view with no rows and a frame of height 0.
  if (root) overlay->userClients_ = root->userClients();
  overlay->selected_ = selected;
  overlay->handler_ = std::move(handler);
  return overlay;
}

void KRASwitchAccountsOverlayViewController::loadView() {
  auto view = plat::View::viewWithFrame(plat::Rect{});
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // The frame may be shorter than the rows, and without clipping they would be drawn below it.
  view->setClipsToBounds(true);
  const auto font = KRAFonts::fontForRole(KRAFontRole::kraConversationNameForUnread);
  const auto text = KRAColorForRole(KRAColorRole::kraConversationNameForUnread);
  const auto marked = KRAColorForRole(KRAColorRole::kraUserAccountSelectedName);
  // Weak, since this controller keeps the buttons in rowButtons_ and a strong capture in their
  // handlers would form a cycle.
  std::weak_ptr<KRASwitchAccountsOverlayViewController> weak =
      std::static_pointer_cast<KRASwitchAccountsOverlayViewController>(shared_from_this());
  // Keeps buttons of an earlier load from staying in the list, where they would shift the row
  // numbers.
  rowButtons_.clear();
  for (size_t row = 0; row < userClients_.size(); ++row) {
    const auto& client = userClients_[row];
    auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
    // A null client still gets a row, with an empty title, so that button and account indexes stay
    // equal.
    button->setTitle_forState(client ? client->selfEmailAddress() : "", plat::kControlStateNormal);
    // The selected account stands out in its own colour.
    button->setTitleColor_forState(client == selected_ ? marked : text, plat::kControlStateNormal);
    button->titleLabel()->setFont(font);
    button->setContentEdgeInsets(plat::EdgeInsets{0, kRowSidePadding, 0, kRowSidePadding});
    button->setBackgroundImage_forState(
        KRCImageUtilities::imageWithColor(KRAColorForRole(KRAColorRole::kraTableCellHighlighted)),
        plat::kControlStateHighlighted);
    button->addTarget_action_forControlEvents(nullptr, "didSelectRow", plat::kControlEventTouchUpInside);
    button->setActionHandler("didSelectRow", [weak, row](const std::shared_ptr<plat::Responder>&) {
      if (auto self = weak.lock()) self->didSelectRow(row);
    });
    // The view starts with no width as well, so the flexible width lets each button grow along
    // with it to the full width.
    button->setFrame(plat::RectMake(0, kRowHeight * static_cast<float>(row), 0, kRowHeight));
    button->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    view->addSubview(button);
    rowButtons_.push_back(button);
    // Separators stand only between rows, so 3 accounts get 2. The first lies at y 43, the last
    // point of row 0, and is added after that row's button so that it shows on top.
    if (row + 1 < userClients_.size()) {
      auto separator = plat::View::viewWithFrame(plat::RectMake(0, kRowHeight * static_cast<float>(row + 1) - 1, 0, 1));
      separator->setBackgroundColor(KRAColorForRole(KRAColorRole::kraUserAccountSwitcherCellSeparator));
      separator->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
      view->addSubview(separator);
    }
  }
  setView(view);
}

plat::Rect KRASwitchAccountsOverlayViewController::frameWithinHostFrame(plat::Rect hostFrame) {
  const float rows = kRowHeight * static_cast<float>(userClients_.size());
  // With rows of 44, 3 accounts in a host 400 high take 132, while 12 accounts would need 528 and
  // are cut to 400.
  return plat::RectMake(hostFrame.origin.x, hostFrame.origin.y, hostFrame.size.width,
                        std::min(rows, hostFrame.size.height));
}

void KRASwitchAccountsOverlayViewController::show_animated_completion(bool shown, bool animated,
                                                                      KRFCompletion completion) {
  // Changes at once, so isShown gives the state being animated to and not the one still on screen.
  isShown_ = shown;
  // The tap-outside handler listens only while the controller has appeared.
  if (shown) {
    viewWillAppear(animated);
    viewDidAppear(animated);
  } else {
    viewWillDisappear(animated);
    viewDidDisappear(animated);
  }
  // Without a loaded view there is nothing to fade, but the completion still runs, as it does on
  // each path here.
  if (!isViewLoaded()) {
    if (completion) completion();
    return;
  }
  auto view = this->view();
  if (!animated) {
    view->setAlpha(shown ? 1 : 0);
    if (completion) completion();
    return;
  }
  // The closure holds the view itself, so it lives through the fade. The completion ignores the
  // finished flag and so also runs after an interrupted animation.
  plat::View::animateWithDuration_animations_completion(
      kShowAnimationSeconds, [view, shown] { view->setAlpha(shown ? 1 : 0); },
      [completion = std::move(completion)](bool) {
        if (completion) completion();
      });
}

void KRASwitchAccountsOverlayViewController::didSelectRow(size_t row) {
  // A row out of range or a missing handler is ignored. The overlay neither hides itself nor moves
  // the mark to the new account.
  if (row >= userClients_.size() || !handler_) return;
  handler_(userClients_[row]);
}
