// The sign-in page of an account: the application's sign-in page inside a
// refreshable content page (its refresh button restarts the sign-in),
// titled "Sign in"; a finished sign-in adds the account to the model root
// and routes the answer: a new account walks its set-up, one not yet on the
// social network goes through the upgrade flow, one whose chat archive is
// off sees the disclosure (each once, then the addition is tried again);
// any other answer leaves through the completion with its code.
// A new page first deletes every cookie, so that no earlier web session
// signs the user in silently. The completion hears the page, the result
// code and whether an account was added.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Web/KRFAuthenticationViewController.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Pages/KRARootPages.h"

class KRAAddUserClientNavigationPageViewController : public KRFRefreshableContentNavigationPageViewController {
 public:
  // The model root's answers the page routes.
  enum : int32_t {
    kResultAdded = 0,
    kResultAuthenticationFailure = 8,
    kResultNeedsUpgrade = 14,
    kResultPostixArchiveOff = 15,
  };
  static std::shared_ptr<KRAAddUserClientNavigationPageViewController> initWithModelRoot_userEmailAddress_completionHandler(
      const std::shared_ptr<KRMRoot>& root, const std::string& emailAddress, bool cancelable,
      KRAAddUserClientCompletion completion);
  std::shared_ptr<KRFAuthenticationViewController> authenticationViewController() const {
    return std::static_pointer_cast<KRFAuthenticationViewController>(contentViewController());
  }
  std::shared_ptr<KRMRoot> modelRoot() const { return modelRoot_.lock(); }
  // The cancel button's action: the sign-in ends as cancelled.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  // The web sign-in's answer: a success with an authentication adds the account.
  void authenticationDidFinishWithCode_authentication(int32_t code,
                                                      const std::shared_ptr<KTMOAuth2Authentication>& authentication);
  // The account addition and the routing of its answer.
  void addUserClientWithAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& authentication);

 protected:
  KRAAddUserClientNavigationPageViewController() = default;
  // After a new account was added: pushes its set-up (false without a
  // navigation stack to push on).
  bool showAccountSetupForUserClient_code(const std::shared_ptr<KRMUserClient>& client, int32_t code);
  void showAccountUpgradeWithAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& authentication);
  void showPostixArchiveDisclosureWithAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& authentication);

 private:
  std::shared_ptr<KRAAddUserClientNavigationPageViewController> selfPage();
  void finish(int32_t code, bool added);
  KRAAddUserClientCompletion completion_;
  std::weak_ptr<KRMRoot> modelRoot_;
  std::shared_ptr<KRCAsyncRequest> addRequest_;
  // One round of each: a second refusal for the same reason after the user
  // went through its page leaves with that reason rather than looping.
  bool didShowUpgrade_ = false;
  bool didShowPostixArchiveDisclosure_ = false;
};
