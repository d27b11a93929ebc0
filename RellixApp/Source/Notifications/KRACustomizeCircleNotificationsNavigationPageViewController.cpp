#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRANotificationsLook.h"

std::shared_ptr<KRMCustomizeCircleNotificationsNavigationItem>
KRMCustomizeCircleNotificationsNavigationItem::initWithViewController(const std::shared_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRMCustomizeCircleNotificationsNavigationItem> item(new KRMCustomizeCircleNotificationsNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::circle_notifications_navigation_item_title), viewController);
  item->setLeftBarButtonItems({item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(kKRANotificationsBackIconId),
      KRAImages::imageForIconId(kKRANotificationsBackHighlightedIconId), kBackButtonWidthInset, kKRADidSelectBackAction)});
  return item;
}

std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController>
KRACustomizeCircleNotificationsNavigationPageViewController::initWithChatAclSettings_circles(
    std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles) {
  std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController> page(
      new KRACustomizeCircleNotificationsNavigationPageViewController());
  page->tableViewController_ =
      KRACustomizeCircleNotificationsTableViewController::initWithChatAclSettings_circles(std::move(settings), std::move(circles));
  page->tableViewController_->setDelegate(
      std::static_pointer_cast<KRACustomizeCircleNotificationsNavigationPageViewController>(page));
  page->addChildViewController(page->tableViewController_);
  return page;
}

std::shared_ptr<KRCAsyncRequest> KRACustomizeCircleNotificationsNavigationPageViewController::loadForUserClient_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, Loaded completion) {
  if (!userClient) {
    if (completion) completion(KRMResultCodeGenericFailure, nullptr);
    return nullptr;
  }
  return userClient->chatAclsWithCompletionHandler(
      [completion](int32_t code, std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles) {
        if (!completion) return;
        if (code != KRMResultCodeSuccess) return completion(code, nullptr);
        if (!settings) return completion(KRMResultCodeGenericFailure, nullptr);
        completion(code, initWithChatAclSettings_circles(std::move(settings), std::move(circles)));
      });
}

std::shared_ptr<plat::NavigationItem> KRACustomizeCircleNotificationsNavigationPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRMCustomizeCircleNotificationsNavigationItem::initWithViewController(
        self<KRFViewController>());
  return navigationItem_->item();
}

void KRACustomizeCircleNotificationsNavigationPageViewController::loadContentView() {
  auto host = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
      tableViewController_, plat::EdgeInsets{0, kSideInset, 0, kSideInset});
  host->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(host);
}

bool KRACustomizeCircleNotificationsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                          const KRFActionObject& object) {
  if (selector == kKRADidSelectBackAction) {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRACustomizeCircleNotificationsNavigationPageViewController::didSelectBack() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRACustomizeCircleNotificationsNavigationPageViewController::circleNotifications_didSelectCircle_withChatAclSettings(
    KRACustomizeCircleNotificationsTableViewController& table, const std::shared_ptr<KRMKVexoCircle>& circle,
    const std::shared_ptr<KRMChatAclSettings>& settings) {
  std::weak_ptr<KRACustomizeCircleNotificationsTableViewController> weakTable =
      std::static_pointer_cast<KRACustomizeCircleNotificationsTableViewController>(table.shared_from_this());
  auto aclPage = KRACircleAclNavigationPageViewController::initWithChatAclSettings_circle_aclChangeHandler(
      settings, circle, [weakTable](bool) {
        if (auto t = weakTable.lock()) t->reloadAclData();
      });
  if (auto nav = navigationController()) nav->pushViewController_animated(aclPage, true);
}
