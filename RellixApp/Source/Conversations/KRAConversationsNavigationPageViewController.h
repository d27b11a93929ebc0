// The front page of the application: the conversation list of the selected
// account under a bar with the settings button, the title and the compose
// button; selections push the conversation or call page, the invitations
// or the archived page. KRAConversationsNavigationController is the
// navigation stack the root drives, with the list as its root page.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFArrowedButton.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageView.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableViewController.h"
#include "RellixApp/Source/Pages/KRAConversationsListPages.h"
#include "RellixApp/Source/Pages/KRARootPages.h"

// A forward declaration is enough for both names: the navigation item below mentions the page, and
// the alert function its alert, only inside shared_ptr signatures. The page's full definition has
// to come after the item because inline code that used its members would not compile earlier.
class KRAConversationsNavigationPageViewController;
class KRFAlertView;

// Asks before joining a call while another one goes on; `join` runs for
// the confirm button only, `answered` (when given) first for either.
std::shared_ptr<KRFAlertView> KRAJoinTavloAlert(const std::string& speakerName, std::function<void()> join,
                                               std::function<void()> answered = nullptr);

// Holds the two title controls as base-class shared pointers, so code that refreshes the title can
// reach them without searching the view tree. Both pointers are null in a newly constructed item.
class KRAConversationsNavigationItem : public KRFNavigationItem {
 public:
  // The constructor is protected, so callers get an item through this factory and it is owned by a
  // shared_ptr from the start.
  static std::shared_ptr<KRAConversationsNavigationItem> initForViewController(
      const std::shared_ptr<KRAConversationsNavigationPageViewController>& page);
  // The page owns its item through navigationItem_, while this class declares no page field.
  // Storing a shared_ptr to the page here would close a cycle, and neither object would be freed.
  std::shared_ptr<KRAConversationsNavigationPageViewController> conversationsNavigationPageViewController() const;
  std::shared_ptr<KRFArrowedButton> titleButton() const { return titleButton_; }
  std::shared_ptr<plat::Label> titleLabel() const { return titleLabel_; }
  void refreshNavigationTitle();

 protected:
  KRAConversationsNavigationItem() = default;

 private:
  std::shared_ptr<KRFArrowedButton> titleButton_;
  std::shared_ptr<plat::Label> titleLabel_;
};

// One object answers the compose page, the table, the model root and the user clients. Their
// callbacks all work on the same state, above all selectedUserClient_ and activeCreationRequest_,
// so a change to how one callback treats these fields has to be checked against the others.
class KRAConversationsNavigationPageViewController : public KRFNavigationPageViewController,
                                                     public KRAComposeConversationCreationDelegate,
                                                     public KRAConversationsTableDelegate,
                                                     public KRMRootObserver,
                                                     public KRMUserClientObserver {
 public:
  static constexpr const char* kSelectedUserEmailAddressKey = "selectedUserEmailAddress";
  // Compose hands back what it started: the list closes it and opens the
  // conversation or the call; a start that failed just closes it.
  void composeConversation_didCreateConversation_doneURL(KRAComposeConversationNavigationPageViewController& compose,
                                                         const std::shared_ptr<KRMConversation>& conversation,
                                                         const plat::URL& doneURL) override;
  // The started call arrives as a KRMTavloProtocol, whereas showTavlo_animated_doneURL takes a
  // KRMTavlo. The pointer has to be converted before it can be handed on.
  void composeConversation_didCreateTavlo_doneURL(KRAComposeConversationNavigationPageViewController& compose,
                                                  const std::shared_ptr<KRMTavloProtocol>& tavlo,
                                                  const plat::URL& doneURL) override;
  // Carries neither a conversation nor a URL, so there is nothing to open afterwards.
  void composeConversationDidCancelCreation(KRAComposeConversationNavigationPageViewController& compose) override;
  static std::shared_ptr<KRAConversationsNavigationPageViewController> initWithModelRoot_pages(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRAConversationsListPages>& pages);
  ~KRAConversationsNavigationPageViewController() override;

  const std::shared_ptr<KRMRoot>& modelRoot() const { return modelRoot_; }
  // Returns a reference to the field itself, not a copy. A caller that needs the old account after
  // setSelectedUserClient has to copy the shared_ptr first, or it will see the new one.
  const std::shared_ptr<KRMUserClient>& selectedUserClient() const { return selectedUserClient_; }
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client);
  const std::shared_ptr<KRAConversationsTableViewController>& tableViewController() const { return tableViewController_; }
  // Precondition: tableViewController_ is set, because it is dereferenced without a check.
  std::shared_ptr<KRFTableView> tableView() const { return tableViewController_->tableView(); }
  // Null until the view loads.
  std::shared_ptr<KRAConversationsNavigationPageView> navigationPageView() const {
    // The cast also gives null when the content view is of another type, so callers test the
    // result even after loading.
    return std::dynamic_pointer_cast<KRAConversationsNavigationPageView>(contentView());
  }

  void loadContentView() override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  // Gives the same bar item with its concrete type, which callers need to reach the title button
  // and label; navigationItem() exposes just the platform type.
  std::shared_ptr<KRAConversationsNavigationItem> conversationsNavigationItem();
  // Actions are named by text, so the compiler cannot notice when a selector string and the code
  // that matches it drift apart. Rename both sides together.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;

  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities, bool animated,
                                                        const plat::URL& doneURL);
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL);
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated, const plat::URL& doneURL);
  bool isShowingConversation(const std::shared_ptr<KRMConversation>& conversation) const;
  void didSelectComposeConversation();
  void clearCreationRequest();

  // The title's account switcher: a tap opens it, a second one closes it.
  void didSelectAccountSwitch();
  void didTapOutsideAccountsSwitcher(const plat::Touch& touch);
  // Do-not-disturb: the bar's Resume, and the "resumed" notice that stays
  // until the bar hides, unless do-not-disturb came back on meanwhile.
  static constexpr int64_t kDndEndedNoticeNanos = 5000000000LL;
  void didSelectCancelDnd();
  // kDndEndedNoticeNanos is 5,000,000,000 nanoseconds, which is 5 seconds. That exceeds the 32-bit
  // signed limit of 2,147,483,647, so the value has to stay in an int64_t wherever it is passed.
  void dndEndedNotifcationBarMessaging();
  // The changed client comes as an argument and need not be the selected one. Comparing it with
  // selectedUserClient_ tells whether the bar on screen is concerned.
  void userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>& client) override;

  void conversationsTableDidShowEmptyTable(KRAConversationsTableViewController& table) override;
  void conversationsTable_didSelectConversation(KRAConversationsTableViewController& table,
                                                const std::shared_ptr<KRMConversation>& conversation) override;
  void conversationsTable_didSelectCreateConversationWithInvitedEntities(
      KRAConversationsTableViewController& table,
      const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) override;
  // Separate from didSelectConversation because joining a call can first need the question that
  // KRAJoinTavloAlert asks, while opening a conversation does not.
  void conversationsTable_didSelectJoinTavloForConversation(KRAConversationsTableViewController& table,
                                                            const std::shared_ptr<KRMConversation>& conversation) override;
  void conversationsTableDidSelectShowInvitedConversations(KRAConversationsTableViewController& table) override;
  void conversationsTableDidSelectShowArchivedConversations(KRAConversationsTableViewController& table) override;

  void root_didAddUserClient(const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& client) override;
  // selectedUserClient_ is a shared_ptr, so a client the root has dropped stays alive here until
  // that field is replaced.
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>& root,
                                           const std::shared_ptr<KRMUserClient>& client, int32_t reason) override;

 protected:
  KRAConversationsNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRMRoot> modelRoot_;
  std::shared_ptr<KRAConversationsListPages> pages_;
  // Null in a new page until an account is set, so code that runs early has to allow for having no
  // account.
  std::shared_ptr<KRMUserClient> selectedUserClient_;
  std::shared_ptr<KRAConversationsNavigationItem> navigationItem_;
  std::shared_ptr<KRAConversationsTableViewController> tableViewController_;
  std::shared_ptr<KRCAsyncRequest> activeCreationRequest_;
  // Lives in the page object, so it starts at false again with each new page.
  bool hasShownCompose_ = false;
};

// Declares no account state of its own: its one field is the root page, which holds the selected
// account and has show methods with matching parameters.
class KRAConversationsNavigationController : public KRAConversationsNavigation {
 public:
  static std::shared_ptr<KRAConversationsNavigationController> initWithModelRoot_pages(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRAConversationsListPages>& pages);
  const std::shared_ptr<KRAConversationsNavigationPageViewController>& conversationsRootViewController() const {
    return conversationsRootViewController_;
  }
  // Returns a copy, unlike the page's getter of the same name, so the result stays valid and
  // unchanged when the selection moves on.
  std::shared_ptr<KRMUserClient> selectedUserClient() const override;
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) override;
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL) override;
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated, const plat::URL& doneURL) override;
  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities, bool animated,
                                                        const plat::URL& doneURL) override;
  // The root page declares no counterpart to this method, so unlike the show methods it cannot be
  // passed straight on to it.
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                               KRADismissCompletion completion) override;

 protected:
  KRAConversationsNavigationController() = default;

 private:
  std::shared_ptr<KRAConversationsNavigationPageViewController> conversationsRootViewController_;
};
