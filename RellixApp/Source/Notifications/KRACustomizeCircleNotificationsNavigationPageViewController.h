// The circle notifications page of one account: the card of circles and
// their invitation levels under a bar titled "Circle notifications" with a
// back button. It works on the settings object it was given: a row opens
// the circle ACL page on that object, and the page's change report is what
// reloads the rows (nothing is read from the server again).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsTableViewController.h"

class KRCAsyncRequest;
class KRMUserClient;

class KRMCustomizeCircleNotificationsNavigationItem : public KRFNavigationItem {
 public:
  static constexpr float kBackButtonWidthInset = 5;
  static std::shared_ptr<KRMCustomizeCircleNotificationsNavigationItem> initWithViewController(
      const std::shared_ptr<KRFViewController>& viewController);

 protected:
  KRMCustomizeCircleNotificationsNavigationItem() = default;
};

class KRACustomizeCircleNotificationsNavigationPageViewController
    : public KRFNavigationPageViewController,
      public KRACustomizeCircleNotificationsTableViewControllerDelegate {
 public:
  static constexpr float kSideInset = 7;
  static std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController> initWithChatAclSettings_circles(
      std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles);
  // Reads the account's chat access settings and circles, then answers the
  // page made on them (code 0), or the refusal's code and no page. For an
  // opener that holds the account only; the request may be cancelled.
  using Loaded =
      std::function<void(int32_t code, const std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController>& page)>;
  static std::shared_ptr<KRCAsyncRequest> loadForUserClient_completionHandler(const std::shared_ptr<KRMUserClient>& userClient,
                                                                              Loaded completion);

  const std::shared_ptr<KRACustomizeCircleNotificationsTableViewController>& tableViewController() const {
    return tableViewController_;
  }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void circleNotifications_didSelectCircle_withChatAclSettings(KRACustomizeCircleNotificationsTableViewController& table,
                                                               const std::shared_ptr<KRMKVexoCircle>& circle,
                                                               const std::shared_ptr<KRMChatAclSettings>& settings) override;

 protected:
  KRACustomizeCircleNotificationsNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRACustomizeCircleNotificationsTableViewController> tableViewController_;
  std::shared_ptr<KRMCustomizeCircleNotificationsNavigationItem> navigationItem_;
};
