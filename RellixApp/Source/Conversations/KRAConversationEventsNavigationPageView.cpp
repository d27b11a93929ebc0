/*
 * Lays out the chat page and moves its bars. A layout pass cuts strips off the top and bottom of
 * the bounds and gives the table what is left, so the order of the cuts decides who gets room when
 * there is little. The flags for the notification bar, the new-messages bar and the invitation are
 * the state that layout, animations and completion handlers share; an animation flips or follows a
 * flag, and its completion reads the flag again before hiding anything. The views of table, input
 * and banner belong to the page's child controllers, and the page itself is held weakly. The
 * unblock and unmute buttons act on whatever conversation the page has at the time of the tap.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageView.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsInfoViewController.h"

namespace {

constexpr float kLiveTavloBarHeight = 80;
constexpr float kNewEventsBarHeight = 30;
constexpr double kAnimationSeconds = 0.3;

using BarPredicate = bool (*)(const std::shared_ptr<KRMConversation>&);
// In the bars' order: blocked, then muted.
constexpr BarPredicate kBarPredicates[] = {&KRAConversationBlockedNotificationBarView::shouldShowBarForConversation,
                                           &KRAConversationMutedNotificationBarView::shouldShowBarForConversation};

// A cut of `height` off the top of `rest`: the cut's frame.
plat::Rect cutTop(plat::Rect& rest, float height) {
  // A strip never gets more than is left: asking for 80 out of 50 gives 50 and leaves 0, and a
  // negative remainder gives a strip of 0.
  height = std::min(height, std::max(0.0f, rest.size.height));
  const plat::Rect cut{rest.origin, {rest.size.width, height}};
  rest.origin.y += height;
  rest.size.height -= height;
  return cut;
}

plat::Rect cutBottom(plat::Rect& rest, float height) {
  // The height is reduced first, so the new foot of the rest is the top of the strip. From a rest
  // at y 80 and 400 high, a cut of 50 leaves 350 and starts at 430.
  height = std::min(height, std::max(0.0f, rest.size.height));
  rest.size.height -= height;
  return plat::Rect{{rest.origin.x, rest.origin.y + rest.size.height}, {rest.size.width, height}};
}

}  // namespace

// The page's table, input and banner controllers must exist by now, because their views are added
// here.
std::shared_ptr<KRAConversationEventsNavigationPageView> KRAConversationEventsNavigationPageView::initWithViewController(
    const std::shared_ptr<KRAConversationEventsNavigationPageViewController>& viewController) {
  auto view = make<KRAConversationEventsNavigationPageView>(plat::Rect{});
  // Set before the new-messages bar is created below, which copies this pointer into its tap
  // handler.
  view->viewController_ = viewController;
  // layoutSubviews places each part itself; automatic resizing would move the frames a second
  // time.
  view->setAutoresizesSubviews(false);
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  view->addSubview(viewController->tableView());
  view->addSubview(viewController->eventInputView());
  view->addSubview(viewController->liveTavloView());
  std::weak_ptr<KRAConversationEventsNavigationPageView> weak = view;
  // The order must match kBarPredicates, as one index is used for both. The handlers hold the view
  // weakly because the view owns the bars and the bars own their handlers.
  view->notificationBarViewsByPriority_ = {
      KRAConversationBlockedNotificationBarView::initWithButtonHandler([weak] {
        if (auto self = weak.lock()) self->unblock();
      }),
      KRAConversationMutedNotificationBarView::initWithButtonHandler([weak] {
        if (auto self = weak.lock()) self->unmute();
      })};
  // There is a current bar from the start, even with nothing to show, so layout can ask for its
  // height without a null check.
  view->currentNotificationBarView_ = view->notificationBarViewsByPriority_.front();
  // Under the banner, so that the bar slides out from behind it.
  view->notificationBarSlot_ = plat::View::viewWithFrame(plat::Rect{});
  view->notificationBarSlot_->setAutoresizesSubviews(false);
  view->notificationBarSlot_->setClipsToBounds(true);
  view->notificationBarSlot_->setHidden(true);
  view->notificationBarSlot_->addSubview(view->currentNotificationBarView_);
  view->insertSubview_belowSubview(view->notificationBarSlot_, viewController->liveTavloView());
  view->newEventsNotificationBarView_ = view->createNewEventsNotificationBarView();
  view->addSubview(view->newEventsNotificationBarView_);
  return view;
}

std::shared_ptr<plat::Button> KRAConversationEventsNavigationPageView::createNewEventsNotificationBarView() {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setImage_forState(KRAImages::imageForIconId(71), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(72), plat::kControlStateHighlighted);
  button->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationNewEventsNotificationBackground));
  button->setImageEdgeInsets(plat::EdgeInsets{0, 0, 0, 10});
  button->setAlpha(0);
  button->setHidden(true);
  // Fires as the finger goes down, not when it lifts. The name here, the one the handler is
  // registered under and the one the page compares in performAction_withObject have to agree.
  button->addTarget_action_forControlEvents(nullptr, "didSelectViewNewEvents", plat::kControlEventTouchDown);
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> page = viewController_;
  button->setActionHandler("didSelectViewNewEvents", [page](const std::shared_ptr<plat::Responder>&) {
    if (auto self = page.lock()) self->performAction_withObject("didSelectViewNewEvents", nullptr);
  });
  return button;
}

// Example: a portrait page of 320 by 480 with the live banner (80), no notification bar and an
// input bar of 50. The banner takes 0 to 80, the input bar 430 to 480, and the table gets y 80
// with height 350. The new-messages bar then lies over the table from 400 to 430.
void KRAConversationEventsNavigationPageView::layoutSubviews() {
  auto page = viewController_.lock();
  if (!page) return;
  const auto& conversation = page->conversation();
  // An invitation from someone the user blocked, one to one, is not
  // offered: the blocked bar speaks for it.
  const bool invited = conversation && conversation->conversationState() == KRMConversationStateInvited;
  const bool inviterBlocked = conversation && conversation->inviter() && conversation->inviter()->isBlocked() &&
                              conversation->conversationType() == KRMConversationTypeOneToOne;
  // The setter does nothing when the value is unchanged, so calling it from within layout does not
  // ask for layout again and again. The code below reads the member and not `invited`, because the
  // setter may refuse to bring an invitation back.
  setIsShowingInvitation(invited && !inviterBlocked);

  plat::Rect rest = bounds();
  if (isShowingInvitation_) {
    auto info = page->invitationParticipantsInfoView();
    auto controls = page->invitationControlsView();
    if (info) {
      info->setFrame(cutTop(rest, KRAConversationInvitationParticipantsInfoViewController::kPreferredHeight));
      info->layoutIfNeeded();
      // The controller is told by hand, once its view has its frame and its own layout is done.
      page->invitationParticipantsInfoController()->viewDidLayoutSubviews();
    }
    if (controls) controls->setFrame(cutBottom(rest, KRAConversationInvitationControlsViewController::preferredHeight()));
  } else if (auto live = page->liveTavloView(); live && !live->isHidden()) {
    // Portrait only: in landscape the chat keeps the height.
    const bool landscape = rest.size.width > rest.size.height;
    // In this branch nothing has been cut yet, so the comparison is of the whole page; a square
    // one counts as portrait. In landscape cutTop is not called, and the banner takes no height.
    live->setFrame(landscape ? plat::Rect{} : cutTop(rest, kLiveTavloBarHeight));
  }

  // The height is needed in both cases. Under a banner that ends at y 80, a bar of 40 stands at 80
  // to 120 when shown and at 40 to 80 when tucked away, where it takes nothing from the table.
  const float barHeight = currentNotificationBarView_->heightForWidth(rest.size.width);
  if (isShowingNotificationBar_) {
    notificationBarSlot_->setFrame(cutTop(rest, barHeight));
  } else {
    // Tucked behind what is above, from where it slides down.
    notificationBarSlot_->setFrame(plat::Rect{{rest.origin.x, rest.origin.y - barHeight}, {rest.size.width, barHeight}});
  }
  currentNotificationBarView_->setFrame(notificationBarSlot_->bounds());

  // A hidden input bar keeps its old frame and takes no room, which leaves the foot to the table
  // during an invitation.
  if (auto input = page->eventInputView(); input && !input->isHidden())
    input->setFrame(cutBottom(rest, input->sizeThatFits(rest.size).height));
  // A page shorter than its bars (laid out at no size yet) leaves the
  // table no height rather than a negative one, from which it could not
  // tell which row was at its foot.
  rest.size.height = std::max(0.0f, rest.size.height);
  // Through the table's own setter, which keeps its bottom row in place.
  page->tableView()->setFrame(rest);
  // Cut after the table has its frame, so this bar covers the table's foot and does not shrink the
  // table.
  if (!newEventsNotificationBarView_->isHidden()) newEventsNotificationBarView_->setFrame(cutBottom(rest, kNewEventsBarHeight));
}

// Picks the first bar that applies, so a conversation both blocked and muted shows the blocked
// bar. Then there are three ways on: nothing applies and the bar slides away, the same bar stays
// or slides in, or another bar takes its place.
void KRAConversationEventsNavigationPageView::updateNotificationBarAnimated(bool animated) {
  auto page = viewController_.lock();
  const auto conversation = page ? page->conversation() : nullptr;
  std::shared_ptr<KRAConversationNotificationBarView> chosen;
  for (size_t i = 0; i < notificationBarViewsByPriority_.size() && !chosen; ++i)
    if (kBarPredicates[i](conversation)) chosen = notificationBarViewsByPriority_[i];
  // The current bar is left as it is, so it still has its content while it slides out.
  if (!chosen) {
    showNotificationBar_animated(false, animated);
    return;
  }
  // Done even if the bar is already showing, because what it says may have changed with the
  // conversation.
  chosen->updateWithConversation(conversation);
  if (chosen == currentNotificationBarView_) {
    showNotificationBar_animated(true, animated);
    return;
  }
  auto from = currentNotificationBarView_;
  // The new bar starts in the old one's frame, so the dissolve happens in place; the layout
  // afterwards gives it its own height.
  chosen->setFrame(from->frame());
  // Changed before any layout runs, as layout measures and places the current bar.
  currentNotificationBarView_ = chosen;
  auto swap = [from, chosen, slot = notificationBarSlot_] {
    from->removeFromSuperview();
    slot->addSubview(chosen);
  };
  if (isShowingNotificationBar_) {
    chosen->setHidden(false);
    plat::View::transitionWithView_duration_options_animations_completion(
        notificationBarSlot_, animated ? kAnimationSeconds : 0, plat::kViewAnimationOptionTransitionCrossDissolve, swap,
        nullptr);
    // The new bar may be of another height.
    setNeedsLayout();
    layoutIfNeeded();
  } else {
    // Nobody sees the slot yet, so the bars are exchanged without a dissolve and the new one
    // slides in.
    plat::View::transitionWithView_duration_options_animations_completion(notificationBarSlot_, 0, 0, swap, nullptr);
    showNotificationBar_animated(true, animated);
  }
}

void KRAConversationEventsNavigationPageView::showNotificationBar_animated(bool show, bool animated) {
  // An animated call sets the flag inside its animations block, together with a layout pass, so
  // that the change of frames is what gets animated.
  if (show == isShowingNotificationBar_) return;
  std::weak_ptr<KRAConversationEventsNavigationPageView> weak = weakSelf<KRAConversationEventsNavigationPageView>();
  if (show) {
    // Settles pending layout while the flag is still false, which puts the slot at its tucked
    // position, the start of the slide.
    layoutIfNeeded();
    notificationBarSlot_->setHidden(false);
    if (!animated) {
      isShowingNotificationBar_ = true;
      setNeedsLayout();
      return;
    }
    // With nothing above it, a bar of 40 starts at y -40, outside the page. Clipping keeps it from
    // being drawn there on its way in.
    setClipsToBounds(true);
    plat::View::animateWithDuration_delay_options_animations_completion(
        kAnimationSeconds, 0, plat::kViewAnimationOptionBeginFromCurrentState,
        [weak] {
          if (auto self = weak.lock()) {
            self->isShowingNotificationBar_ = true;
            self->setNeedsLayout();
            self->layoutIfNeeded();
          }
        },
        [weak](bool finished) {
          // Only a slide that ran to its end stops the clipping; an interrupted one leaves it on
          // for the slide that replaced it.
          if (auto self = weak.lock(); self && finished) self->setClipsToBounds(false);
        });
    return;
  }
  if (!animated) {
    isShowingNotificationBar_ = false;
    notificationBarSlot_->setHidden(true);
    setNeedsLayout();
    return;
  }
  // The way out is the same slide reversed. The slot stays visible until the completion, or the
  // bar would vanish before it moved.
  setClipsToBounds(true);
  plat::View::animateWithDuration_delay_options_animations_completion(
      kAnimationSeconds, 0, plat::kViewAnimationOptionBeginFromCurrentState,
      [weak] {
        if (auto self = weak.lock()) {
          self->isShowingNotificationBar_ = false;
          self->setNeedsLayout();
          self->layoutIfNeeded();
        }
      },
      [weak](bool finished) {
        auto self = weak.lock();
        if (!self) return;
        // Shown again meanwhile: it stays.
        if (!self->isShowingNotificationBar_) self->notificationBarSlot_->setHidden(true);
        if (finished) self->setClipsToBounds(false);
      });
}

// The title is refreshed before the check for a change, so going from 2 to 3 new messages only
// changes the text. A count of 0 leaves the title alone, and the bar fades out with its last
// number.
void KRAConversationEventsNavigationPageView::showNotificationForNewEventsCount(uint32_t count) {
  if (count > 0)
    newEventsNotificationBarView_->setTitle_forState(
        KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::conversation_new_messages_notification, count),
                  {std::to_string(count)}),
        plat::kControlStateNormal);
  const bool show = count > 0;
  if (show == isShowingNewEventsNotificationBar_) return;
  // Set before the animation, so that the completion of an earlier fade-out sees the newest wish
  // and does not hide a bar that is wanted again.
  isShowingNewEventsNotificationBar_ = show;
  std::weak_ptr<plat::Button> button = newEventsNotificationBarView_;
  if (show) {
    newEventsNotificationBarView_->setHidden(false);
    // Layout skips this bar while it is hidden. It is therefore unhidden first and placed at once,
    // and fades in at its right spot, not at an old frame.
    setNeedsLayout();
    layoutIfNeeded();
    plat::View::animateWithDuration_animations(kAnimationSeconds, [button] {
      if (auto b = button.lock()) b->setAlpha(1);
    });
    return;
  }
  std::weak_ptr<KRAConversationEventsNavigationPageView> weak = weakSelf<KRAConversationEventsNavigationPageView>();
  plat::View::animateWithDuration_animations_completion(
      kAnimationSeconds,
      [button] {
        if (auto b = button.lock()) b->setAlpha(0);
      },
      [weak, button](bool) {
        auto self = weak.lock();
        auto b = button.lock();
        // Shown again meanwhile: it stays.
        if (self && b && !self->isShowingNewEventsNotificationBar_) b->setHidden(true);
      });
}

// Swaps the page between invitation and chat. It is called from layoutSubviews before any strip is
// cut, so the hidden flags set here already count in that same pass.
void KRAConversationEventsNavigationPageView::setIsShowingInvitation(bool showing) {
  if (showing == isShowingInvitation_) return;
  // Once answered (or gone), the invitation does not come back.
  if (showing && hasShownInvitation_) return;
  auto page = viewController_.lock();
  if (!page) return;
  isShowingInvitation_ = showing;
  auto controls = page->invitationControlsView();
  auto info = page->invitationParticipantsInfoView();
  if (showing) {
    hasShownInvitation_ = true;
    for (const auto& part : {controls, info})
      if (part) {
        part->setHidden(false);
        addSubview(part);
      }
  } else {
    // Either part can be null: the page makes these controllers only for a conversation that was
    // an invitation when the page was built.
    for (const auto& part : {controls, info})
      if (part) {
        part->setHidden(true);
        part->removeFromSuperview();
      }
  }
  if (auto input = page->eventInputView()) input->setHidden(showing);
  // The new-messages bar is the table's; the invitation's people stand
  // where it would.
  newEventsNotificationBarView_->setHidden(showing || !isShowingNewEventsNotificationBar_);
  setNeedsLayout();
}

void KRAConversationEventsNavigationPageView::unblock() {
  auto page = viewController_.lock();
  const auto conversation = page ? page->conversation() : nullptr;
  if (!conversation) return;
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> weakPage = page;
  // Used for both ways of unblocking. It holds the page weakly because the answer can come after
  // the page is closed. Success needs nothing here, as the page chooses the bar again when it
  // hears of the change.
  auto answered = [weakPage](int32_t code) {
    if (KRMIsSuccessResultCode(code)) return;
    // The bar stays; the user may try again.
    if (auto self = weakPage.lock())
      self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
          KRAStrings::stringForId(KRAStringId::unblock_person_failed_title),
          KRAStrings::stringForId(KRAStringId::unblock_person_failed_message),
          KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
  };
  if (conversation->conversationState() == KRMConversationStateInvited) {
    // An invitation is not the user's conversation yet: the person is
    // unblocked, not the conversation.
    const auto blocked = conversation->blockedParticipants();
    // Only the first blocked participant is considered. If there is none, or it is not a
    // KRMPerson, no request is made and no alert appears.
    auto person = blocked.empty() || !blocked.front() ? nullptr
                                                      : std::dynamic_pointer_cast<KRMPerson>(blocked.front()->person());
    if (person) person->block_completionHandler(false, std::move(answered));
    return;
  }
  conversation->block_completionHandler(false, std::move(answered));
}

// Sets the level to ring and ignores the result, so a failure brings no alert, unlike a failed
// unblock.
void KRAConversationEventsNavigationPageView::unmute() {
  auto page = viewController_.lock();
  if (auto conversation = page ? page->conversation() : nullptr)
    conversation->setNotificationLevel_completionHandler(KRMNotificationLevelRing, [](int32_t) {});
}
