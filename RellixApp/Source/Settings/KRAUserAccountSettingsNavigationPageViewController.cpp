/*
 * Runs the settings page of a single account around a hosted table. The table reports sign-out to
 * the page, which passes it to the base class. The root reports removed accounts, and the page
 * closes when the removed one is its own. The back button reaches the page by action name through
 * performAction_withObject.
 */
#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"

namespace {
constexpr int32_t kBackIconId = 10;
constexpr int32_t kBackHighlightedIconId = 11;
constexpr float kSideInset = 7;
}  // namespace

std::shared_ptr<KRAUserAccountSettingsNavigationPageViewController>
KRAUserAccountSettingsNavigationPageViewController::initWithUserClient_modelRoot_pageOpener(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMRoot>& root,
    const std::shared_ptr<KRASettingsPageOpener>& opener) {
  // The table is made before anything else because userClient() reads through it. A null root is
  // accepted, but the page then hears nothing of its account being removed.
  std::shared_ptr<KRAUserAccountSettingsNavigationPageViewController> page(
      new KRAUserAccountSettingsNavigationPageViewController(root, opener));
  page->tableViewController_ = KRAUserAccountTableViewController::initWithUserClient(userClient);
  page->tableViewController_->setDelegate(page);
  if (root) root->addObserver(page);
  page->addChildViewController(page->tableViewController_);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAUserAccountSettingsNavigationPageViewController::navigationItem() {
  // Built on the first request and kept, so the title is the address as it stood then; without an
  // account it is empty.
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        userClient() ? userClient()->selfEmailAddress() : std::string(),
        self<KRFViewController>());
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kBackIconId), KRAImages::imageForIconId(kBackHighlightedIconId), "didSelectBack");
  }
  return navigationItem_->item();
}

void KRAUserAccountSettingsNavigationPageViewController::loadContentView() {
  // The insets run top, left, bottom, right, so the card stands in by 7 at each side and not at
  // all above or below.
  auto content = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
      tableViewController_, plat::EdgeInsets{0, kSideInset, 0, kSideInset});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(content);
}

bool KRAUserAccountSettingsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                  const KRFActionObject& object) {
  // This string must match the action name given to the back button. Other selectors go to the
  // base class, whose answer is returned.
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  return KRAUserSettingsNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAUserAccountSettingsNavigationPageViewController::didSelectBack() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAUserAccountSettingsNavigationPageViewController::root_didRemoveUserClient_withReason(
    const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client, int32_t) {
  // Accounts are compared by identity. The null test keeps a null client from matching a page that
  // has no account itself.
  if (client && client == userClient()) removeViewControllerAnimated_completion(true, nullptr);
}

void KRAUserAccountSettingsNavigationPageViewController::userAccountTable_didSelectSignOutForUserAccount(
    KRAUserAccountTableViewController&, const std::shared_ptr<KRMUserClient>& userClient) {
  // The page does not close here; closing is tied to the root's report that the account was
  // removed.
  performSignOutForUserAccount(userClient);
}
