/*
 * Puts the choices' table on a navigation page and handles its back button. Creation goes from
 * user client to live model to initWithModel, where the table controller takes the model and
 * becomes a child of the page. The bar item names its action by string; performAction_withObject
 * matches that string and removes the page.
 */
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbModel.h"
#include "RellixApp/Source/Notifications/KRANotificationsLook.h"

std::shared_ptr<KRADoNotDisturbNavigationItem> KRADoNotDisturbNavigationItem::initWithViewController(
    const std::shared_ptr<KRFViewController>& viewController) {
  // Plain new, since the constructor is protected and std::make_shared could not reach it.
  std::shared_ptr<KRADoNotDisturbNavigationItem> item(new KRADoNotDisturbNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::snooze_notifications_navigation_item_title), viewController);
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kKRANotificationsBackIconId),
      KRAImages::imageForIconId(kKRANotificationsBackHighlightedIconId), kKRADidSelectBackAction);
  return item;
}

std::shared_ptr<KRADoNotDisturbNavigationPageViewController> KRADoNotDisturbNavigationPageViewController::initWithUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  return initWithModel(KRADoNotDisturbModel::liveModelForUserClient(userClient));
}

std::shared_ptr<KRADoNotDisturbNavigationPageViewController> KRADoNotDisturbNavigationPageViewController::initWithModel(
    std::shared_ptr<KRADoNotDisturbModel> model) {
  std::shared_ptr<KRADoNotDisturbNavigationPageViewController> page(new KRADoNotDisturbNavigationPageViewController());
  page->tableViewController_ = KRADoNotDisturbTableViewController::initWithModel(std::move(model));
  page->addChildViewController(page->tableViewController_);
  return page;
}

// The bar item is built on the first call and kept, so later calls go to the same one.
std::shared_ptr<plat::NavigationItem> KRADoNotDisturbNavigationPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ =
        KRADoNotDisturbNavigationItem::initWithViewController(self<KRFViewController>());
  return navigationItem_->item();
}

// The table's own view is the whole content; there is no container view around it.
void KRADoNotDisturbNavigationPageViewController::loadContentView() { setContentView(tableViewController_->view()); }

bool KRADoNotDisturbNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                           const KRFActionObject& object) {
  // Compared by content, so the bar button must be given the same text. Other selectors go to the
  // base class.
  if (selector == kKRADidSelectBackAction) {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRADoNotDisturbNavigationPageViewController::didSelectBack() { removeViewControllerAnimated_completion(true, nullptr); }
