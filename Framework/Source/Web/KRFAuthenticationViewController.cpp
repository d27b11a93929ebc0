#include "Framework/Source/Web/KRFAuthenticationViewController.h"

#include "Common/Source/KRMResultCodes.h"
#include "Common/Source/PlatformKit/KIPLocale.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Foundation/Locale.h"

std::shared_ptr<KRFAuthenticationViewController> KRFAuthenticationViewController::initWithModelRoot_userEmailAddress_completionHandler(
    const std::shared_ptr<KRMRoot>& root, const std::string& userEmailAddress, Completion completion) {
  if (!root) return nullptr;
  return initWithScope_clientID_clientSecret_userEmailAddress_completionHandler(
      root->oAuth2Scope(), root->clientId(), root->clientSecret(), userEmailAddress, std::move(completion));
}

std::shared_ptr<KRFAuthenticationViewController>
KRFAuthenticationViewController::initWithScope_clientID_clientSecret_userEmailAddress_completionHandler(
    const std::string& scope, const std::string& clientID, const std::string& clientSecret,
    const std::string& userEmailAddress, Completion completion) {
  std::shared_ptr<KRFAuthenticationViewController> page(new KRFAuthenticationViewController());
  std::weak_ptr<KRFAuthenticationViewController> weak = page;
  page->configure(scope, clientID, clientSecret, std::string(),
                  [weak, completion](KTMOAuth2ViewControllerTouchPage&, const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                     const std::optional<plat::Error>& error) {
                    if (!completion) return;
                    if (error)
                      completion(weak.lock(), KRMPublicResultCodeForError(*error), nullptr);
                    else
                      completion(weak.lock(), 0, auth);
                  });
  page->userEmailAddress_ = userEmailAddress;
  auto locale = KIPLocale::kavoraLocale();
  const std::string language =
      locale ? locale->kavoraLanguageWithAppleLanguages(plat::Locale::preferredLanguages()) : std::string("en");
  page->signIn()->setAdditionalAuthorizationParameters({{"hl", language}, {"sarp", "1"}});
  // The account is known by its address: the model adds no account without it.
  page->signIn()->setShouldFetchKavoraUserEmail(true);
  page->setBrowserCookiesURL(std::nullopt);
  return page;
}

// The address goes into the field as a value, never into script text, so
// whatever it holds it is only ever the field's content.
void KRFAuthenticationViewController::webViewDidFinishLoad(plat::WebView& webView) {
  KTMOAuth2ViewControllerTouchPage::webViewDidFinishLoad(webView);
  if (userEmailAddress_.empty() || !this->webView()) return;
  this->webView()->setValue_forElementWithId(userEmailAddress_, kKRFAuthenticationEmailElementId);
}

void KRFAuthenticationViewController::refresh() { signIn()->startSigningIn(); }

void KRFAuthenticationViewController::viewWillDisappear(bool animated) {
  // Only the state: the sign-in stays open under whatever covers the page.
  KRFViewController::viewWillDisappear(animated);
}
