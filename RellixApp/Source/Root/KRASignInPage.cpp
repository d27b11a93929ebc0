#include "RellixApp/Source/Root/KRASignInPage.h"

#include "Framework/Source/KRAStrings.h"
#include "Framework/Source/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"

namespace {
// The user left: no failure to show, and no account.
constexpr int32_t kLeftByTheUser = 0;
}  // namespace

std::shared_ptr<KRAAddUserClientNavigationPageViewController>
KRAAddUserClientNavigationPageViewController::initWithModelRoot_userEmailAddress_completionHandler(
    const std::shared_ptr<KRMRoot>& root, const std::string& emailAddress, bool cancelable,
    KRAAddUserClientCompletion completion) {
  std::shared_ptr<KRAAddUserClientNavigationPageViewController> page(new KRAAddUserClientNavigationPageViewController());
  page->completion_ = std::move(completion);
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = page;
  std::weak_ptr<KRMRoot> weakRoot = root;
  auto auth = KRFAuthenticationViewController::initWithModelRoot_userEmailAddress_completionHandler(
      root, emailAddress,
      [weak, weakRoot](const std::shared_ptr<KRFAuthenticationViewController>&, int32_t code,
                       const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
        auto self = weak.lock();
        if (!self) return;
        auto root = weakRoot.lock();
        if (code != 0 || !authentication || !root) {
          if (self->completion_) self->completion_(self, code != 0 ? code : 3, false);
          return;
        }
        self->addRequest_ = root->addNewUserClientWithOAuth2Authentication_completionHandler(
            authentication, [weak](int32_t code, std::shared_ptr<KRMUserClient> client) {
              auto self = weak.lock();
              if (!self) return;
              self->addRequest_.reset();
              const bool added = code < 3 && client != nullptr;
              if (added && self->showAccountSetupForUserClient_code(client, code)) return;
              if (self->completion_) self->completion_(self, code, added);
            });
      });
  page->configureWithContent(auth);
  page->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::authentication_navigation_item_title_new_account));
  page->setIsCancelable(cancelable);
  return page;
}

bool KRAAddUserClientNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                          const KRFActionObject&) {
  if (selector != "didSelectCancel" || !isCancelable()) return false;
  if (auto auth = authenticationViewController()) auth->cancelSigningIn();
  auto self = std::static_pointer_cast<KRAAddUserClientNavigationPageViewController>(shared_from_this());
  if (completion_) completion_(self, kLeftByTheUser, false);
  return true;
}

bool KRAAddUserClientNavigationPageViewController::showAccountSetupForUserClient_code(
    const std::shared_ptr<KRMUserClient>& client, int32_t code) {
  auto nav = navigationController();
  if (!nav) return false;
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak =
      std::static_pointer_cast<KRAAddUserClientNavigationPageViewController>(shared_from_this());
  std::weak_ptr<KRFNavigationController> weakNav = nav;
  // The new account walks its set-up in the sign-in's own stack; the caller
  // hears of the account once it is over.
  auto setup = KRAAccountSetupNavigationController::initWithUserClient_completionHandler(
      client, [weak, weakNav, code](const std::shared_ptr<KRAAccountSetupNavigationController>& setup) {
        auto self = weak.lock();
        if (auto nav = weakNav.lock()) nav->popViewController_animated_completion(setup, false, nullptr);
        if (self && self->completion_) self->completion_(self, code, true);
      });
  nav->pushViewController_animated(setup, true);
  return true;
}
