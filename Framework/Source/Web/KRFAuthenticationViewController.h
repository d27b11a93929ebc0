// Sign-in page for the app. It shows the provider's sign-in page configured
// from the model root's OAuth 2.0 settings, the service language and the
// flag parameter. When we already know the user's e-mail address, it is
// written into the page's address field every time the page finishes
// loading. Refresh starts sign-in over; another page covering this one
// leaves the sign-in open.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Web/KTMOAuth2ViewControllerTouchPage.h"

class KRMRoot;

// The element the provider's page keeps the e-mail address in.
inline constexpr const char* kKRFAuthenticationEmailElementId = "Email";

class KRFAuthenticationViewController : public KTMOAuth2ViewControllerTouchPage, public KRFRefreshable {
 public:
  // The page (null once it is gone), the public result code, the
  // authorization on success.
  using Completion = std::function<void(const std::shared_ptr<KRFAuthenticationViewController>& page, int32_t code,
                                        const std::shared_ptr<KTMOAuth2Authentication>& auth)>;
  static std::shared_ptr<KRFAuthenticationViewController> initWithModelRoot_userEmailAddress_completionHandler(
      const std::shared_ptr<KRMRoot>& root, const std::string& userEmailAddress, Completion completion);
  static std::shared_ptr<KRFAuthenticationViewController> initWithScope_clientID_clientSecret_userEmailAddress_completionHandler(
      const std::string& scope, const std::string& clientID, const std::string& clientSecret,
      const std::string& userEmailAddress, Completion completion);

  const std::string& userEmailAddress() const { return userEmailAddress_; }
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void refresh() override;
  void viewWillDisappear(bool animated) override;

 protected:
  KRFAuthenticationViewController() = default;

 private:
  std::string userEmailAddress_;
};
