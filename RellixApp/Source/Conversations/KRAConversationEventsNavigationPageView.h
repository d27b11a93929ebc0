// The chat page's content: from the top the live-call banner, the blocked
// or muted bar, the event table with the new-messages bar over its foot,
// and the message input bar; while the user is invited, the invitation's
// people above and its answer strip at the foot in place of the input bar.
// The bar slides down from behind what is above it and back, and one bar
// cross-dissolves into the other.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"
#include "RellixApp/Source/People/KRAConversationNotificationBarView.h"

class KRAConversationEventsNavigationPageViewController;

class KRAConversationEventsNavigationPageView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationEventsNavigationPageView> initWithViewController(
      const std::shared_ptr<KRAConversationEventsNavigationPageViewController>& viewController);

  void layoutSubviews() override;
  // The first bar whose kind applies to the conversation, shown; none
  // applying, the bar slides away.
  void updateNotificationBarAnimated(bool animated);
  void showNotificationBar_animated(bool show, bool animated);
  void showNotificationForNewEventsCount(uint32_t count);
  bool isShowingInvitation() const { return isShowingInvitation_; }
  void setIsShowingInvitation(bool showing);
  std::shared_ptr<plat::Button> createNewEventsNotificationBarView();

  // The blocked bar first, the muted bar second.
  const std::vector<std::shared_ptr<KRAConversationNotificationBarView>>& notificationBarViewsByPriority() const {
    return notificationBarViewsByPriority_;
  }
  // The bar in the view (the blocked one until another was chosen), and
  // the slot it stands in, which the layout places and the cross-dissolve
  // runs in.
  const std::shared_ptr<KRAConversationNotificationBarView>& currentNotificationBarView() const {
    return currentNotificationBarView_;
  }
  const std::shared_ptr<plat::View>& notificationBarSlot() const { return notificationBarSlot_; }
  bool isShowingNotificationBar() const { return isShowingNotificationBar_; }
  const std::shared_ptr<plat::Button>& newEventsNotificationBarView() const { return newEventsNotificationBarView_; }
  bool isShowingNewEventsNotificationBar() const { return isShowingNewEventsNotificationBar_; }

 protected:
  KRAConversationEventsNavigationPageView() = default;
  friend class plat::View;

 private:
  void unblock();
  void unmute();

  std::weak_ptr<KRAConversationEventsNavigationPageViewController> viewController_;
  std::vector<std::shared_ptr<KRAConversationNotificationBarView>> notificationBarViewsByPriority_;
  std::shared_ptr<KRAConversationNotificationBarView> currentNotificationBarView_;
  std::shared_ptr<plat::View> notificationBarSlot_;
  std::shared_ptr<plat::Button> newEventsNotificationBarView_;
  bool isShowingNotificationBar_ = false;
  bool isShowingNewEventsNotificationBar_ = false;
  bool isShowingInvitation_ = false;
  bool hasShownInvitation_ = false;
};
