// The chat face of a conversation: a navigation page titled with the
// conversation's name, with back and call buttons, and under the bar the
// live-call banner, the event table and, over the table's foot, a bar
// counting new messages that takes the user to the newest one. The tile
// host holds it in a navigation stack of its own and takes its call and
// back actions.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/Foundation/URL.h"
#include "RellixApp/Source/Conversations/KRAConversationEventInputViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationLiveTavloViewController.h"
#include "RellixApp/Source/People/KRAConversationNotificationBars.h"

class KRCAsyncRequest;
class KRMTavlo;

class KRAConversationInvitationControlsViewController;
class KRAConversationInvitationParticipantsInfoViewController;
class KRMPerson;

class KRFNavigationController;
class KRFNavigationItem;
namespace plat {
class Button;
}

class KRAConversationEventsNavigationPageViewController : public KRFNavigationPageViewController,
                                                          public KRAConversationEventsTableDelegate {
 public:
  static std::shared_ptr<KRAConversationEventsNavigationPageViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationEventsNavigationPageViewController> initWithModel_liveTavloModel(
      std::shared_ptr<KRAConversationEventsModel> model, std::shared_ptr<KRAConversationLiveTavloModel> liveTavlo);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  const std::shared_ptr<KRAConversationEventsTableViewController>& tableViewController() const {
    return tableViewController_;
  }
  const std::shared_ptr<KRAConversationLiveTavloViewController>& liveTavloViewController() const {
    return liveTavloViewController_;
  }
  // The Accept and Decline strip at the foot while the user is only invited.
  const std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController>& invitationParticipantsInfoController() const {
    return invitationParticipantsInfoController_;
  }
  const std::shared_ptr<KRAConversationInvitationControlsViewController>& invitationControlsViewController() const {
    return invitationControlsViewController_;
  }
  // Pushes the conversation's settings page.
  void didSelectSettings();
  // The message input bar at the page's foot.
  const std::shared_ptr<KRAConversationEventInputViewController>& inputViewController() const {
    return inputViewController_;
  }
  std::shared_ptr<plat::Button> newEventsButton() const { return newEventsButton_; }
  bool isShowingNewEventsBar() const { return isShowingNewEventsNotificationBar_; }
  bool isSwitchingToTavlo() const { return isSwitchingToTavlo_; }
  void setIsSwitchingToTavlo(bool switching);

  void loadContentView() override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void layoutContent();
  void showNotificationForNewEventsCount(uint32_t count);

  void conversationEventsTable_didSelectFailedToSendEvent(KRAConversationEventsTableViewController&,
                                                          const KRMEventRef& event) override;
  void conversationEventsTable_didSelectPhotoAttachment(KRAConversationEventsTableViewController&,
                                                        const std::shared_ptr<KRMPhotoAttachment>& attachment) override;
  void conversationEventsTableNewEventsCountChanged(KRAConversationEventsTableViewController& table) override;
  void conversationEventsTable_didSelectLinkWithURL(KRAConversationEventsTableViewController&,
                                                    const std::string& URL) override;
  // A sender's avatar: the person's profile.
  void conversationEventsTable_didSelectViewProfileForPerson(KRAConversationEventsTableViewController&,
                                                             const std::shared_ptr<KRMPerson>& person) override;
  const std::shared_ptr<KRAConversationNotificationBars>& notificationBars() const { return notificationBars_; }

 protected:
  KRAConversationEventsNavigationPageViewController() = default;

 private:
  void updateRightBarButtonItems();
  void invitationStateChanged();
  std::vector<std::shared_ptr<KRMPerson>> invitationParticipantPersons() const;
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationEventsTableViewController> tableViewController_;
  std::shared_ptr<KRAConversationLiveTavloViewController> liveTavloViewController_;
  std::shared_ptr<KRAConversationInvitationControlsViewController> invitationControlsViewController_;
  std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController> invitationParticipantsInfoController_;
  // While invited: hears the conversation become active (accepted), so that
  // the strip goes and the bar's buttons come.
  struct InvitationObserver;
  std::shared_ptr<InvitationObserver> invitationObserver_;
  std::shared_ptr<KRAConversationEventInputViewController> inputViewController_;
  std::shared_ptr<plat::NavigationItem> navigationItem_;
  std::shared_ptr<KRFNavigationItem> keepItem_;
  std::shared_ptr<plat::Button> newEventsButton_;
  // The blocked or muted bar under the call banner.
  std::shared_ptr<KRAConversationNotificationBars> notificationBars_;
  bool isShowingNewEventsNotificationBar_ = false;
  bool isSwitchingToTavlo_ = false;
};

// The tile host that holds this page (KRATileHostNavigationPageViewController.h).
#include "RellixApp/Source/Conversations/KRATileHostNavigationPageViewController.h"
