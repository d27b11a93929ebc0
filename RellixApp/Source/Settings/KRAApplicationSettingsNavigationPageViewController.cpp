/*
 * Hosts the settings table and turns its delegate calls into navigation. The page owns the table,
 * while the table refers back to it weakly; taps arrive through the delegate methods, which push a
 * page built here or by the page opener, or start a sign-out. Pages that finish by themselves
 * report through completions that hold this page weakly and pop the finished page from the stack.
 * Adding an account goes through showAddUserAccount(), whether a tap or an outside caller asks for
 * it.
 */
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"

namespace {
constexpr int32_t kCloseIconId = 14;
constexpr int32_t kCloseHighlightedIconId = 15;
constexpr float kSideInset = 7;
}  // namespace

std::shared_ptr<KRAApplicationSettingsNavigationPageViewController>
KRAApplicationSettingsNavigationPageViewController::initWithModelRoot_pageOpener(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRASettingsPageOpener>& opener) {
  std::shared_ptr<KRAApplicationSettingsNavigationPageViewController> page(
      new KRAApplicationSettingsNavigationPageViewController(root, opener));
  page->tableViewController_ = KRAApplicationSettingsTableViewController::initWithModelRoot(root);
  // The delegate is set here and not in the constructor because it takes a shared pointer to the
  // finished page.
  page->tableViewController_->setDelegate(page);
  page->addChildViewController(page->tableViewController_);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAApplicationSettingsNavigationPageViewController::navigationItem() {
  // Built on the first request and kept, so later calls return the same item and the close button
  // is added once.
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        KRAStrings::stringForId(KRAStringId::application_settings_navigation_item_title),
        self<KRFViewController>());
    // The action is matched by its text: this string must stay equal to the one compared in
    // performAction_withObject(), or the close button no longer reaches didSelectCancel().
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kCloseIconId), KRAImages::imageForIconId(kCloseHighlightedIconId), "didSelectCancel");
  }
  return navigationItem_->item();
}

void KRAApplicationSettingsNavigationPageViewController::loadContentView() {
  // The table is inset by 7 on the left and right only. The content behind it uses the same colour
  // role as the table's background, so the side strips blend in with it.
  auto content = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
      tableViewController_, plat::EdgeInsets{0, kSideInset, 0, kSideInset});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(content);
}

bool KRAApplicationSettingsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                  const KRFActionObject& object) {
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  // Selectors not handled here belong to the base page; without this call its own actions would
  // stop working.
  return KRAUserSettingsNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAApplicationSettingsNavigationPageViewController::didSelectCancel() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAApplicationSettingsNavigationPageViewController::showAddUserAccount() {
  auto navigation = navigationController();
  if (!navigation) return;
  // Pages above this one are removed without animation first, so the only visible move is the
  // sign-in page coming in and popping it later leads straight back here.
  navigation->popToViewController_animated_completion(self<plat::ViewController>(),
                                                  false, nullptr);
  std::weak_ptr<KRAApplicationSettingsNavigationPageViewController> weak =
      weakSelf<KRAApplicationSettingsNavigationPageViewController>();
  auto signIn = pageOpener()->makeAddUserClientPage(
      modelRoot(), [weak](const std::shared_ptr<plat::ViewController>& page, int32_t code) {
        auto self = weak.lock();
        if (!self) return;
        auto navigation = self->navigationController();
        if (!navigation) return;
        // The alert waits for the pop to complete, so that it appears over this page and not over
        // the sign-in page on its way out. The weak pointer is locked again inside, since this
        // page may be gone by the time the animation ends. A success code shows nothing here; the
        // table hears of the new account from the model root.
        navigation->popViewController_animated_completion(page, true, [weak, code] {
          auto self = weak.lock();
          if (!self || KRMIsSuccessResultCode(code)) return;
          self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
              KRAStrings::stringForId(KRAStringId::auth_error_title), KRAStrings::stringForAuthErrorResultCode(code),
              KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
        });
      });
  pushPage(signIn);
}

void KRAApplicationSettingsNavigationPageViewController::applicationSettings_didSelectUserAccount(
    KRAApplicationSettingsTableViewController&, const std::shared_ptr<KRMUserClient>& userClient) {
  pushPage(KRAUserAccountSettingsNavigationPageViewController::initWithUserClient_modelRoot_pageOpener(
      userClient, modelRoot(), pageOpener()));
}

void KRAApplicationSettingsNavigationPageViewController::applicationSettingsDidSelectAddAccount(
    KRAApplicationSettingsTableViewController&) {
  showAddUserAccount();
}

void KRAApplicationSettingsNavigationPageViewController::applicationSettingsDidSelectSendFeedback(
    KRAApplicationSettingsTableViewController&) {
  // The conditional yields a temporary vector, and the const reference extends its life to the end
  // of the method. The feedback page gets the first account's address, or an empty string when
  // there is no root, no account or a null first entry.
  const auto& clients = modelRoot() ? modelRoot()->userClients() : std::vector<std::shared_ptr<KRMUserClient>>{};
  pushPage(pageOpener()->makeFeedbackPage(clients.empty() || !clients.front() ? std::string()
                                                                               : clients.front()->selfEmailAddress()));
}

void KRAApplicationSettingsNavigationPageViewController::applicationSettings_didSelectSignOutForUserAccount(
    KRAApplicationSettingsTableViewController&, const std::shared_ptr<KRMUserClient>& userClient) {
  performSignOutForUserAccount(userClient);
}

void KRAApplicationSettingsNavigationPageViewController::applicationSettings_didSelectAttributionPageWithTitle_pageURL(
    KRAApplicationSettingsTableViewController&, const std::string& title, const plat::URL& url) {
  // The web page holds this completion, so a strong pointer in it would keep the settings page
  // alive for as long as the web page exists.
  std::weak_ptr<KRAApplicationSettingsNavigationPageViewController> weak =
      weakSelf<KRAApplicationSettingsNavigationPageViewController>();
  pushPage(KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      title, url, [weak](const std::shared_ptr<KRARefreshableWebNavigationPageViewController>& web) {
        auto self = weak.lock();
        if (!self) return;
        if (auto navigation = self->navigationController())
          navigation->popViewController_animated_completion(web, true, nullptr);
      }));
}
