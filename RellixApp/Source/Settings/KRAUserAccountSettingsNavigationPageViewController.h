// One account's own page in the several-accounts layout: its settings card
// and sign-out button under a bar titled with its e-mail address. The page
// closes itself when its account is removed.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "RellixApp/Source/Settings/KRAUserAccountTableViewController.h"
#include "RellixApp/Source/Settings/KRAUserSettingsNavigationPageViewController.h"

// Two sources drive this page: its table, as delegate, for the sign-out button, and the root, as
// observer, for the account's removal. Keeping them apart means the page also closes when the
// account is removed from elsewhere.
class KRAUserAccountSettingsNavigationPageViewController : public KRAUserSettingsNavigationPageViewController,
                                                           public KRAUserAccountTableDelegate,
                                                           public KRMRootObserver {
 public:
  static std::shared_ptr<KRAUserAccountSettingsNavigationPageViewController> initWithUserClient_modelRoot_pageOpener(
      const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMRoot>& root,
      const std::shared_ptr<KRASettingsPageOpener>& opener);

  // Reads through the table controller, so it must not be called before the factory has set one.
  // The reference belongs to that controller; copy the pointer to keep the account beyond it.
  const std::shared_ptr<KRMUserClient>& userClient() const { return tableViewController_->userClient(); }
  const std::shared_ptr<KRAUserAccountTableViewController>& tableViewController() const { return tableViewController_; }

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();

  // The reason plays no part: whatever it is, removal of this page's account closes the page.
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client,
                                           int32_t reason) override;
  void userAccountTable_didSelectSignOutForUserAccount(KRAUserAccountTableViewController&,
                                                       const std::shared_ptr<KRMUserClient>& userClient) override;

 protected:
  using KRAUserSettingsNavigationPageViewController::KRAUserSettingsNavigationPageViewController;

 private:
  // Null until navigationItem() is first called.
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  // Set once by the factory and the source of userClient(), so it must not be null while the page
  // is in use.
  std::shared_ptr<KRAUserAccountTableViewController> tableViewController_;
};
