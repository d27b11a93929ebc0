// The chat face of a conversation: a navigation page titled with the
// conversation's name (a group's over its number of participants), with
// back, call and settings buttons, and under the bar its content view
// (KRAConversationEventsNavigationPageView): the live-call banner, the
// blocked or muted bar, the event table with a bar counting new messages
// over its foot, and the message input bar, or the invitation's people and
// answer strip while the user is invited. It follows the conversation to
// the end of its merges and refreshes on its changes, its calls and the
// account's blocks. The tile host holds it in a navigation stack of its
// own and takes its call and back actions.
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
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsInfoViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationLiveTavloViewController.h"

class KRCAsyncRequest;
class KRMTavlo;

class KRAConversationEventsNavigationItem;
class KRAConversationEventsNavigationPageView;
class KRAConversationInvitationControlsViewController;
class KRMPerson;
class KRMUserClient;

class KRFNavigationController;
class KRFNavigationItem;
namespace plat {
class Button;
}

class KRAConversationEventsNavigationPageViewController : public KRFNavigationPageViewController,
                                                          public KRAConversationEventsTableDelegate,
                                                          public KRAConversationInvitationParticipantsInfoViewDelegate {
 public:
  static std::shared_ptr<KRAConversationEventsNavigationPageViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationEventsNavigationPageViewController> initWithModel_liveTavloModel(
      std::shared_ptr<KRAConversationEventsModel> model, std::shared_ptr<KRAConversationLiveTavloModel> liveTavlo);
  ~KRAConversationEventsNavigationPageViewController() override;

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  // Follows `conversation` to the end of its merges and shows that one.
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  const std::shared_ptr<KRAConversationEventsTableViewController>& tableViewController() const {
    return tableViewController_;
  }
  const std::shared_ptr<KRAConversationLiveTavloViewController>& liveTavloViewController() const {
    return liveTavloViewController_;
  }
  // The invitation's people above the conversation and its Accept and
  // Decline strip at the foot, while the user is only invited.
  const std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController>& invitationParticipantsInfoController() const {
    return invitationParticipantsInfoController_;
  }
  const std::shared_ptr<KRAConversationInvitationControlsViewController>& invitationControlsViewController() const {
    return invitationControlsViewController_;
  }
  // The message input bar at the page's foot.
  const std::shared_ptr<KRAConversationEventInputViewController>& inputViewController() const {
    return inputViewController_;
  }
  // The children's views, as the content view lays them out.
  std::shared_ptr<KRFTableView> tableView() const;
  std::shared_ptr<plat::View> eventInputView() const;
  std::shared_ptr<plat::View> liveTavloView() const;
  std::shared_ptr<plat::View> invitationControlsView() const;
  std::shared_ptr<plat::View> invitationParticipantsInfoView() const;
  // Once loaded.
  std::shared_ptr<KRAConversationEventsNavigationPageView> navigationPageView() const;
  std::shared_ptr<KRAConversationEventsNavigationItem> eventsNavigationItem();

  // Pushes the conversation's settings page.
  void didSelectSettings();
  std::shared_ptr<plat::Button> newEventsButton() const;
  bool isShowingNewEventsBar() const;
  bool isSwitchingToTavlo() const { return isSwitchingToTavlo_; }
  void setIsSwitchingToTavlo(bool switching);

  void loadContentView() override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  // Lays the content out now.
  void layoutContent();
  void showNotificationForNewEventsCount(uint32_t count);

  void conversationEventsTable_didSelectFailedToSendEvent(KRAConversationEventsTableViewController&,
                                                          const KRMEventRef& event) override;
  void conversationEventsTable_didSelectPhotoAttachment(KRAConversationEventsTableViewController&,
                                                        const std::shared_ptr<KRMPhotoAttachment>& attachment) override;
  void conversationEventsTableNewEventsCountChanged(KRAConversationEventsTableViewController& table) override;
  void conversationEventsTable_didSelectLinkWithURL(KRAConversationEventsTableViewController&,
                                                    const std::string& URL) override;
  // A sender's avatar, or a person of an invitation: the person's profile.
  void conversationEventsTable_didSelectViewProfileForPerson(KRAConversationEventsTableViewController&,
                                                             const std::shared_ptr<KRMPerson>& person) override;
  void participantsInfoViewController_didSelectViewProfileForPerson(
      KRAConversationInvitationParticipantsInfoViewController&, const std::shared_ptr<KRMPerson>& person) override;

  // What the page hears of its conversation and of the account.
  void conversationChangedMetadata();
  void conversation_receivedNewEvent(const KRMEventRef& event);
  void conversationMerged(const std::shared_ptr<KRMConversation>& conversation);
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<void>& entity);

 protected:
  KRAConversationEventsNavigationPageViewController() = default;

 private:
  struct Observer;
  void observe(bool start);
  void pushProfileForPerson(const std::shared_ptr<KRMPerson>& person);
  std::vector<std::shared_ptr<KRMPerson>> invitationParticipantPersons() const;
  bool hasAppeared() const { return hasAppeared_; }
  // Marks the content for layout and lays it out now.
  void relayout();

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationEventsNavigationItem> navigationItem_;
  std::shared_ptr<KRAConversationEventsTableViewController> tableViewController_;
  std::shared_ptr<KRAConversationLiveTavloViewController> liveTavloViewController_;
  std::shared_ptr<KRAConversationInvitationControlsViewController> invitationControlsViewController_;
  std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController> invitationParticipantsInfoController_;
  std::shared_ptr<KRAConversationEventInputViewController> inputViewController_;
  // Hears the conversation and its account for the page (held weakly by
  // both, as observers are).
  std::shared_ptr<Observer> observer_;
  std::shared_ptr<KRMUserClient> userClient_;
  bool isSwitchingToTavlo_ = false;
  bool hasAppeared_ = false;
};

// The tile host that holds this page (KRATileHostNavigationPageViewController.h).
#include "RellixApp/Source/Conversations/KRATileHostNavigationPageViewController.h"
