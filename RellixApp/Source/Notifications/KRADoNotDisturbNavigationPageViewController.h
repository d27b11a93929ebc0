// The do-not-disturb page of one account: the choices' table under a bar
// titled "Pause notifications" with a back button. The account settings
// push it; the table closes it once a choice was answered.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbTableViewController.h"

class KRADoNotDisturbModel;
class KRMUserClient;

class KRADoNotDisturbNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRADoNotDisturbNavigationItem> initWithViewController(
      const std::shared_ptr<KRFViewController>& viewController);

 protected:
  KRADoNotDisturbNavigationItem() = default;
};

class KRADoNotDisturbNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<KRADoNotDisturbNavigationPageViewController> initWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // The same page on another model (a scripted one in tests).
  static std::shared_ptr<KRADoNotDisturbNavigationPageViewController> initWithModel(
      std::shared_ptr<KRADoNotDisturbModel> model);

  const std::shared_ptr<KRADoNotDisturbTableViewController>& tableViewController() const { return tableViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();

 protected:
  KRADoNotDisturbNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRADoNotDisturbTableViewController> tableViewController_;
  std::shared_ptr<KRADoNotDisturbNavigationItem> navigationItem_;
};
