// The base of the settings pages: it answers an account settings card's
// rows (do not disturb, circle notifications after the chat-with-circles
// step, invitations, archived conversations, blocked people, edit photo)
// by pushing their pages, and signs accounts out. Pages it cannot make
// itself come from the opener the root gave it.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Settings/KRASettingsPageOpener.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableViewController.h"

class KRAUserSettingsNavigationPageViewController : public KRFNavigationPageViewController,
                                                    public virtual KRAUserAccountSettingsTableDelegate {
 public:
  const std::shared_ptr<KRMRoot>& modelRoot() const { return modelRoot_; }
  const std::shared_ptr<KRASettingsPageOpener>& pageOpener() const { return pageOpener_; }
  bool isPerformingSignOut() const { return isPerformingSignOut_; }
  bool isShowingCircleNotifications() const { return isShowingCircleNotifications_; }

  // Nothing while a sign-out runs or when the account is no longer signed
  // in; a failure says so and leaves the account as it was.
  void performSignOutForUserAccount(const std::shared_ptr<KRMUserClient>& userClient);

  void userAccountSettingsDidSelectDoNotDisturb(KRAUserAccountSettingsTableViewController& table) override;
  void userAccountSettingsDidSelectShowCircleNotifications_completion(KRAUserAccountSettingsTableViewController& table,
                                                                      std::function<void()> completion) override;
  void userAccountSettingsDidSelectConversationInvites(KRAUserAccountSettingsTableViewController& table) override;
  void userAccountSettingsDidSelectArchivedConversations(KRAUserAccountSettingsTableViewController& table) override;
  void userAccountSettingsDidSelectBlockedPeople(KRAUserAccountSettingsTableViewController& table) override;
  void userAccountSettingsDidSelectEditPhoto(KRAUserAccountSettingsTableViewController& table) override;
  void showCustomizeCircleNotificationsForTableViewController_completion(KRAUserAccountSettingsTableViewController& table,
                                                                         std::function<void()> completion);

 protected:
  KRAUserSettingsNavigationPageViewController(std::shared_ptr<KRMRoot> root, std::shared_ptr<KRASettingsPageOpener> opener);
  // Pushes animated on this page's stack; false without a page or a stack.
  bool pushPage(const std::shared_ptr<plat::ViewController>& page, KRFCompletion completion = nullptr);
  std::weak_ptr<KRAUserSettingsNavigationPageViewController> weakSettingsPage();

 private:
  std::shared_ptr<KRMRoot> modelRoot_;
  std::shared_ptr<KRASettingsPageOpener> pageOpener_;
  bool isPerformingSignOut_ = false;
  bool isShowingCircleNotifications_ = false;
};
