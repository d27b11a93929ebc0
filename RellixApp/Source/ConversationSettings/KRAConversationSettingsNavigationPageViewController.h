// A conversation's settings page: the settings table under a bar titled
// "Conversation" with a back button. It carries out what the table's rows
// ask: archive or unarchive, clear, leave, block or unblock (each a model
// operation during which the bar shows a spinner and the table takes no
// taps), rename, and a new conversation with the same people. Archive,
// clear and leave first ask the root to close the conversation's pages;
// the root always answers, so the busy state always ends.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsTableViewController.h"

class KRAConversationSettingsModel;
class KRFNavigationItem;

class KRAConversationSettingsNavigationPageViewController : public KRFNavigationPageViewController,
                                                            public KRAConversationSettingsTableDelegate,
                                                            public KRAComposeConversationCreationDelegate,
                                                            public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationSettingsNavigationPageViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationSettingsNavigationPageViewController> initWithConversation_model(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  const std::shared_ptr<KRAConversationSettingsTableViewController>& tableViewController() const {
    return tableViewController_;
  }
  bool isActionInProgress() const { return isActionInProgress_; }
  void setisActionInProgress(bool inProgress);
  // The bar's item, made on first use.
  const std::shared_ptr<KRFNavigationItem>& settingsNavigationItem();

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void showBlockErrorAlert();

  void conversationSettings_didSelectInviteToNewConversationWithForcedCreate(KRAConversationSettingsTableViewController&,
                                                                             bool forcedCreate) override;
  void conversationSettingsDidSelectRename(KRAConversationSettingsTableViewController&) override;
  void conversationSettingsDidSelectArchive(KRAConversationSettingsTableViewController&) override;
  void conversationSettingsDidSelectBlock(KRAConversationSettingsTableViewController&) override;
  void conversationSettingsDidSelectClear(KRAConversationSettingsTableViewController&) override;
  void conversationSettingsDidSelectLeave(KRAConversationSettingsTableViewController&) override;
  // Pushes the page that invites more people.
  void conversationSettingsDidSelectAddParticipants(KRAConversationSettingsTableViewController&) override;
  // Pushes the participants page, whose add-people button invites as above.
  void conversationSettingsDidSelectViewParticipants(KRAConversationSettingsTableViewController&) override;
  void conversationSettingsDidSelectDebug(KRAConversationSettingsTableViewController&) override {}
  void conversationMerged(const ConversationRef& conversation) override;

  // The compose page this page pushed: a made conversation or call is shown
  // by the root; cancel takes the compose page away.
  void composeConversation_didCreateConversation_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                         const std::shared_ptr<KRMConversation>& conversation,
                                                         const plat::URL& doneURL) override;
  void composeConversation_didCreateTavlo_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                  const std::shared_ptr<KRMTavloProtocol>& tavlo,
                                                  const plat::URL& doneURL) override;
  void composeConversationDidCancelCreation(KRAComposeConversationNavigationPageViewController& compose) override;

 protected:
  KRAConversationSettingsNavigationPageViewController() = default;

 private:
  using Operation = void (KRAConversationSettingsModel::*)(const std::shared_ptr<KRMConversation>&,
                                                           std::function<void(int32_t)>);
  // Begins the busy state; false when an action already runs.
  bool beginAction();
  // Closes the conversation through the root, then runs the operation.
  void dismissThenRun(Operation operation);
  std::function<void(int32_t)> endActionHandler();

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationSettingsModel> model_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRAConversationSettingsTableViewController> tableViewController_;
  bool isActionInProgress_ = false;
};
