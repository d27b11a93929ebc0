// The sign-in page of an account: the application's sign-in page inside a
// refreshable content page (its refresh button restarts the sign-in),
// titled "Sign in"; a finished sign-in adds the account to the model root.
// Its completion hears the page, the result code and whether an account
// was added.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/KRFAuthenticationViewController.h"
#include "Framework/Source/KRFContentNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Root/KRARootPages.h"

class KRAAddUserClientNavigationPageViewController : public KRFRefreshableContentNavigationPageViewController {
 public:
  static std::shared_ptr<KRAAddUserClientNavigationPageViewController> initWithModelRoot_userEmailAddress_completionHandler(
      const std::shared_ptr<KRMRoot>& root, const std::string& emailAddress, bool cancelable,
      KRAAddUserClientCompletion completion);
  std::shared_ptr<KRFAuthenticationViewController> authenticationViewController() const {
    return std::static_pointer_cast<KRFAuthenticationViewController>(contentViewController());
  }
  // The cancel button's action: the sign-in ends as cancelled.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;

 protected:
  KRAAddUserClientNavigationPageViewController() = default;
  // After a new account was added: pushes its set-up (false without a
  // navigation stack to push on).
  bool showAccountSetupForUserClient_code(const std::shared_ptr<KRMUserClient>& client, int32_t code);

 private:
  KRAAddUserClientCompletion completion_;
  std::shared_ptr<KRCAsyncRequest> addRequest_;
};
