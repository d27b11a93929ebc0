/*
 * Takes a user from web sign-in to an added account and reports one result to the page's
 * completion. A successful sign-in yields an authentication, which is sent to the model root to
 * add the account. The root can answer that the account needs an upgrade or that its archive is
 * off; each of these puts up a page of its own, and once the user agrees the same authentication
 * is sent again. An added account walks its set-up before the result is reported.
 */
#include "RellixApp/Source/Root/KRASignInPage.h"

#include "Common/Source/KRCDeviceUtilities.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"

namespace {
// The user left: no failure to show, and no account.
constexpr int32_t kLeftByTheUser = 0;
}  // namespace

std::shared_ptr<KRAAddUserClientNavigationPageViewController>
KRAAddUserClientNavigationPageViewController::initWithModelRoot_userEmailAddress_completionHandler(
    const std::shared_ptr<KRMRoot>& root, const std::string& emailAddress, bool cancelable,
    KRAAddUserClientCompletion completion) {
  // No earlier web session may sign the user in without asking.
  KRCDeviceUtilities::clearCookiesAndCache();
  std::shared_ptr<KRAAddUserClientNavigationPageViewController> page(new KRAAddUserClientNavigationPageViewController());
  page->completion_ = std::move(completion);
  // Kept weakly, so the root may go while the page is up; the later steps lock it and answer with
  // a generic failure if it is gone.
  page->modelRoot_ = root;
  // The page holds the sign-in view as its content, so a strong capture in that view's closure
  // could keep both alive in a cycle.
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = page;
  auto auth = KRFAuthenticationViewController::initWithModelRoot_userEmailAddress_completionHandler(
      root, emailAddress,
      [weak](const std::shared_ptr<KRFAuthenticationViewController>&, int32_t code,
             const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
        if (auto self = weak.lock()) self->authenticationDidFinishWithCode_authentication(code, authentication);
      });
  page->configureWithContent(auth);
  page->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::authentication_navigation_item_title_new_account));
  page->setIsCancelable(cancelable);
  return page;
}

std::shared_ptr<KRAAddUserClientNavigationPageViewController> KRAAddUserClientNavigationPageViewController::selfPage() {
  return self<KRAAddUserClientNavigationPageViewController>();
}

// Each result of the flow leaves through here. The flag is true only where the root gave both
// kResultAdded and an account. The page does not take itself down; it passes itself to the
// completion together with the result.
void KRAAddUserClientNavigationPageViewController::finish(int32_t code, bool added) {
  if (completion_) completion_(selfPage(), code, added);
}

void KRAAddUserClientNavigationPageViewController::authenticationDidFinishWithCode_authentication(
    int32_t code, const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  if (!KRMIsSuccessResultCode(code)) return finish(code, false);
  // A success code without an authentication leaves nothing to add an account with, so it is
  // reported as an authentication failure.
  if (!authentication) return finish(kResultAuthenticationFailure, false);
  addUserClientWithAuthentication(authentication);
}

// Runs once after the sign-in and again after each agreed upgrade or archive step, so it must not
// assume a first attempt.
void KRAAddUserClientNavigationPageViewController::addUserClientWithAuthentication(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  auto root = modelRoot_.lock();
  if (!root) return finish(KRMPublicResultCode(KRMResultCodeGenericFailure), false);
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = selfPage();
  // The closure keeps the authentication so that a later attempt can send it again without a new
  // sign-in. The page is held weakly, and an answer that comes after it is gone is dropped.
  addRequest_ = root->addNewUserClientWithOAuth2Authentication_completionHandler(
      authentication, [weak, authentication](int32_t code, std::shared_ptr<KRMUserClient> client) {
        auto self = weak.lock();
        if (!self) return;
        self->addRequest_.reset();
        if (code == kResultAdded && client) {
          // Without a navigation controller there is no stack to show the set-up in, so the
          // account is reported as added right away.
          if (!self->showAccountSetupForUserClient_code(client, code)) self->finish(code, true);
          return;
        }
        // Each remedy is offered once per page. If the first answer is kResultNeedsUpgrade, the
        // upgrade page shows; if the retry gives kResultNeedsUpgrade again, the flag is set and
        // the code goes to the caller, which stops an endless loop. The two flags are separate, so
        // a retry after the upgrade can still lead to the archive page.
        if (code == kResultNeedsUpgrade && !self->didShowUpgrade_) return self->showAccountUpgradeWithAuthentication(authentication);
        if (code == kResultPostixArchiveOff && !self->didShowPostixArchiveDisclosure_)
          return self->showPostixArchiveDisclosureWithAuthentication(authentication);
        // A success without an account cannot be shown as one.
        self->finish(code == kResultAdded ? KRMPublicResultCode(KRMResultCodeGenericFailure) : code, false);
      });
}

bool KRAAddUserClientNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                          const KRFActionObject&) {
  // A false return leaves the action unhandled here, both for other selectors and for a cancel on
  // a page that may not be cancelled.
  if (selector != "didSelectCancel" || !isCancelable()) return false;
  // The sign-in is told to stop before the caller hears that the user left.
  if (auto auth = authenticationViewController()) auth->cancelSigningIn();
  finish(kLeftByTheUser, false);
  return true;
}

// Returns false, having done nothing, when the page is in no navigation stack; the caller then has
// to report the result itself. After true, the result comes when the set-up ends.
bool KRAAddUserClientNavigationPageViewController::showAccountSetupForUserClient_code(
    const std::shared_ptr<KRMUserClient>& client, int32_t code) {
  auto nav = navigationController();
  if (!nav) return false;
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = selfPage();
  std::weak_ptr<KRFNavigationController> weakNav = nav;
  // The new account walks its set-up in the sign-in's own stack; the caller
  // hears of the account once it is over.
  auto setup = KRAAccountSetupNavigationController::initWithUserClient_completionHandler(
      client, [weak, weakNav, code](const std::shared_ptr<KRAAccountSetupNavigationController>& setup) {
        // Locked before the pop, so the page stays alive until it has reported even if the pop
        // releases other holders. The pop itself goes ahead without the page.
        auto self = weak.lock();
        if (auto nav = weakNav.lock()) nav->popViewController_animated_completion(setup, false, nullptr);
        if (self) self->finish(code, true);
      });
  nav->pushViewController_animated(setup, true);
  return true;
}

void KRAAddUserClientNavigationPageViewController::showAccountUpgradeWithAuthentication(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  // Set before the page is shown, so that the retry it leads to already counts this offer as used.
  didShowUpgrade_ = true;
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = selfPage();
  auto upgrade = KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(
      [weak, authentication](const std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>& page, bool finished) {
        // The page is presented inside a navigation controller, so that container is what has to
        // be removed; the page itself is the fallback when it has none.
        auto container = page->navigationController() ? std::static_pointer_cast<plat::ViewController>(page->navigationController())
                                                      : std::static_pointer_cast<plat::ViewController>(page);
        // The next step waits for the removal to complete, because the retry may need to present
        // another page from here.
        KRFRemoveViewControllerAnimated_completion(container, true, [weak, authentication, finished] {
          auto self = weak.lock();
          if (!self) return;
          if (finished)
            self->addUserClientWithAuthentication(authentication);
          else
            self->finish(kResultNeedsUpgrade, false);
        });
      });
  upgrade->setNavigationBarTitleText(
      KRAStrings::stringForId(KRAStringId::authentication_navigation_item_title_kvexo_upgrade));
  upgrade->setIsCancelable(true);
  presentViewController_animated_completion(KRFNavigationController::initWithRootViewController(upgrade), true, nullptr);
}

void KRAAddUserClientNavigationPageViewController::showPostixArchiveDisclosureWithAuthentication(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  didShowPostixArchiveDisclosure_ = true;
  std::weak_ptr<KRAAddUserClientNavigationPageViewController> weak = selfPage();
  auto disclosure = KRAPostixArchiveDisclosurePageViewController::initWithCompletionHandler(
      [weak, authentication](const std::shared_ptr<KRAPostixArchiveDisclosurePageViewController>& page, bool accepted) {
        auto container = page->navigationController() ? std::static_pointer_cast<plat::ViewController>(page->navigationController())
                                                      : std::static_pointer_cast<plat::ViewController>(page);
        // Declining reports kResultPostixArchiveOff, the code that brought the page up. Accepting
        // takes two requests in turn: the archive is enabled first, and the account is added again
        // only if that answers 0; another code ends the flow with that code.
        KRFRemoveViewControllerAnimated_completion(container, true, [weak, authentication, accepted] {
          auto self = weak.lock();
          if (!self) return;
          if (!accepted) return self->finish(kResultPostixArchiveOff, false);
          auto root = self->modelRoot_.lock();
          if (!root) return self->finish(KRMPublicResultCode(KRMResultCodeGenericFailure), false);
          // Shares the slot of the add request: the add has answered and cleared it by now, and
          // this answer clears it before the next add fills it.
          self->addRequest_ = root->enablePostixArchiveWithOAuth2Authentication_completionHandler(
              authentication, [weak, authentication](int32_t code) {
                auto self = weak.lock();
                if (!self) return;
                self->addRequest_.reset();
                if (code != 0) return self->finish(code, false);
                self->addUserClientWithAuthentication(authentication);
              });
        });
      });
  disclosure->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_title));
  disclosure->setIsCancelable(true);
  presentViewController_animated_completion(KRFNavigationController::initWithRootViewController(disclosure), true, nullptr);
}
