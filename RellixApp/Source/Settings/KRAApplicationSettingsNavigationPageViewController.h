// The application settings page the root presents when the user opens the
// settings: the settings table under a bar titled "Settings" with a close
// button. It opens each account's page, the feedback page and the legal
// pages, signs the single account out, and runs the add-account flow (the
// root asks for it too).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsTableViewController.h"
#include "RellixApp/Source/Settings/KRAUserSettingsNavigationPageViewController.h"

class KRAApplicationSettingsNavigationPageViewController : public KRAUserSettingsNavigationPageViewController,
                                                           public KRAApplicationSettingsTableDelegate {
 public:
  static std::shared_ptr<KRAApplicationSettingsNavigationPageViewController> initWithModelRoot_pageOpener(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRASettingsPageOpener>& opener);

  const std::shared_ptr<KRAApplicationSettingsTableViewController>& tableViewController() const {
    return tableViewController_;
  }

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectCancel();
  // Back to this page, then the sign-in page for another account on top.
  void showAddUserAccount();

  void applicationSettings_didSelectUserAccount(KRAApplicationSettingsTableViewController&,
                                                const std::shared_ptr<KRMUserClient>& userClient) override;
  void applicationSettingsDidSelectAddAccount(KRAApplicationSettingsTableViewController&) override;
  void applicationSettingsDidSelectSendFeedback(KRAApplicationSettingsTableViewController&) override;
  void applicationSettings_didSelectSignOutForUserAccount(KRAApplicationSettingsTableViewController&,
                                                          const std::shared_ptr<KRMUserClient>& userClient) override;
  void applicationSettings_didSelectAttributionPageWithTitle_pageURL(KRAApplicationSettingsTableViewController&,
                                                                     const std::string& title,
                                                                     const plat::URL& url) override;

 protected:
  using KRAUserSettingsNavigationPageViewController::KRAUserSettingsNavigationPageViewController;

 private:
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRAApplicationSettingsTableViewController> tableViewController_;
};
