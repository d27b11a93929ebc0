// The chat page's navigation item: back at the left; at the right the call
// button (outermost) and the conversation's settings, none while the user
// is only invited. A group's title is two rows, its name over its number of
// participants. The page tells it when the conversation or the switch to
// the call changes.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"

class KRAConversationEventsNavigationPageViewController;

class KRAConversationEventsNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAConversationEventsNavigationItem> initWithConversation_forViewController(
      const std::shared_ptr<KRMConversation>& conversation,
      const std::weak_ptr<KRAConversationEventsNavigationPageViewController>& viewController);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  void updateNavigationTitle();
  void updateRightBarButtonItems();
  void updateRightBarButtonItemEnabledStates();
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> navigationPageViewController() const {
    return page_.lock();
  }
  // The right items as last built (none for an invitation); each stays
  // the same object until its face changes.
  const std::shared_ptr<plat::BarButtonItem>& settingsItem() const { return settingsItem_; }
  const std::shared_ptr<plat::BarButtonItem>& switchToTavloItem() const { return switchToTavloItem_; }

 private:
  KRAConversationEventsNavigationItem() = default;

  enum class CallButtonFace { none, spinner, live, idle };

  std::shared_ptr<KRMConversation> conversation_;
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> page_;
  std::shared_ptr<plat::BarButtonItem> settingsItem_;
  std::shared_ptr<plat::BarButtonItem> switchToTavloItem_;
  CallButtonFace callButtonFace_ = CallButtonFace::none;
};
