// What the settings page opens from the shell: the sign-in page for another
// account, the invitations and archived conversations pages, the feedback
// page, and the do-not-disturb and circle notifications pages. Also the
// settings page as the root asks it (add account).
//
// Main thread only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRAConversationsListPages.h"
#include "RellixApp/Source/Pages/KRARootPages.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRASettingsPageOpener.h"

class KRAShellSettingsPageOpener : public KRASettingsPageOpener {
 public:
  // `root` and `listPages` are what the archived conversations page opens
  // a joined call through, as the list's own archived page does.
  explicit KRAShellSettingsPageOpener(std::weak_ptr<KRARootPages> pages, std::weak_ptr<KRMRoot> root = {},
                                      std::shared_ptr<KRAConversationsListPages> listPages = nullptr)
      : pages_(std::move(pages)), root_(std::move(root)), listPages_(std::move(listPages)) {}
  std::shared_ptr<plat::ViewController> makeDoNotDisturbPage(const std::shared_ptr<KRMUserClient>& client) override;
  void makeCircleNotificationsPage_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                     PageHandler handler) override;
  std::shared_ptr<plat::ViewController> makeFeedbackPage(const std::string& emailAddress) override;
  std::shared_ptr<plat::ViewController> makeInvitedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override;
  std::shared_ptr<plat::ViewController> makeArchivedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override;
  std::shared_ptr<plat::ViewController> makeAddUserClientPage(const std::shared_ptr<KRMRoot>& root,
                                                              AddUserClientCompletion completion) override;

 private:
  std::weak_ptr<KRARootPages> pages_;
  std::weak_ptr<KRMRoot> root_;
  std::shared_ptr<KRAConversationsListPages> listPages_;  // held here: the page holds it weakly
};

// The application settings page as the root drives it.
class KRAApplicationSettingsRootPage : public KRASettingsPage {
 public:
  explicit KRAApplicationSettingsRootPage(std::shared_ptr<KRAApplicationSettingsNavigationPageViewController> page)
      : page_(std::move(page)) {}
  void showAddUserAccount() override {
    if (page_) page_->showAddUserAccount();
  }

 private:
  std::shared_ptr<KRAApplicationSettingsNavigationPageViewController> page_;
};
