// Per-instance half of the sign-in page (KTMOAuth2ViewControllerTouch holds
// the class-level keychain storage of authorizations). It hosts the
// identity provider's page in a web view and passes each navigation, title,
// cookie change and load error on to the sign-in flow. If the device's date
// is obviously bogus, the page stays blank. Once sign-in finishes, the
// authorization is stored under (or deleted from) the keychain item name
// and the owner's handler runs exactly once. An initial HTML page may come
// before the provider's; the back and forward buttons (outlets the
// application's page supplies, any of which may be missing) follow the web
// view's history, and the spinner shows while the first page loads.
//
// Main thread only: view lifecycle, web view delegate callbacks, sign-in
// flow callbacks and delayed work.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/WebPageView.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"

inline constexpr const char* kKTMOAuth2WebViewStartedLoading = "kKTMOAuth2WebViewStartedLoading";
inline constexpr const char* kKTMOAuth2WebViewStoppedLoading = "kKTMOAuth2WebViewStoppedLoading";
inline constexpr const char* kKTMOAuth2WebViewKey = "kKTMOAuth2WebViewKey";
inline constexpr const char* kKTMOAuth2WebViewStopKindKey = "kKTMOAuth2WebViewStopKindKey";

class KTMOAuth2ViewControllerTouchPage : public KRFViewController, public plat::WebViewDelegate {
 public:
  using CompletionHandler = std::function<void(KTMOAuth2ViewControllerTouchPage& controller,
                                               const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                               const std::optional<plat::Error>& error)>;
  // Before this moment the device clock is plainly wrong (1 January 2011).
  static constexpr double kEarliestPlausibleClockSeconds = 1293840000;

  static std::shared_ptr<KTMOAuth2ViewControllerTouchPage> initWithScope_clientID_clientSecret_keychainItemName_completionHandler(
      const std::string& scope, const std::string& clientID, const std::string& clientSecret,
      const std::string& keychainItemName, CompletionHandler handler);
  // The full form: the given authorizer and page. A page on the maker's web
  // domain has its browser cookies cleared around the screen's showing.
  static std::shared_ptr<KTMOAuth2ViewControllerTouchPage> initWithAuthentication_authorizationURL_keychainItemName_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& auth, const plat::URL& authorizationURL,
      const std::string& keychainItemName, CompletionHandler handler);
  ~KTMOAuth2ViewControllerTouchPage() override;

  const std::shared_ptr<KTMOAuth2SignIn>& signIn() const { return signIn_; }
  std::shared_ptr<KTMOAuth2Authentication> authentication() const { return signIn_ ? signIn_->authentication() : nullptr; }
  std::shared_ptr<plat::WebPageView> webView() const { return webView_; }
  bool shouldUseKeychain() const { return !keychainItemName_.empty(); }
  void setPopViewBlock(std::function<void()> block) { popViewBlock_ = std::move(block); }
  void setBrowserCookiesURL(std::optional<plat::URL> url) { browserCookiesURL_ = std::move(url); }
  const std::optional<plat::URL>& browserCookiesURL() const { return browserCookiesURL_; }

  // HTML shown before the provider's page, which is asked for once it has loaded.
  const std::string& initialHTMLString() const { return initialHTMLString_; }
  void setInitialHTMLString(const std::string& html) { initialHTMLString_ = html; }
  // True when turned on, or left alone with no initial HTML.
  bool showsInitialActivityIndicator() const {
    return mustShowActivityIndicator_ == kIndicatorOn || initialHTMLString_.empty();
  }
  void setShowsInitialActivityIndicator(bool shows) { mustShowActivityIndicator_ = shows ? kIndicatorOn : kIndicatorOff; }

  // The outlets; each may be missing.
  const std::shared_ptr<plat::Button>& backButton() const { return backButton_; }
  void setBackButton(const std::shared_ptr<plat::Button>& button);
  const std::shared_ptr<plat::Button>& forwardButton() const { return forwardButton_; }
  void setForwardButton(const std::shared_ptr<plat::Button>& button);
  const std::shared_ptr<plat::View>& navButtonsView() const { return navButtonsView_; }
  void setNavButtonsView(const std::shared_ptr<plat::View>& view) { navButtonsView_ = view; }
  const std::shared_ptr<plat::ActivityIndicatorView>& initialActivityIndicator() const { return initialActivityIndicator_; }
  void setInitialActivityIndicator(const std::shared_ptr<plat::ActivityIndicatorView>& indicator) {
    initialActivityIndicator_ = indicator;
  }
  // The history buttons enabled from the web view's history.
  void updateUI();
  void cancelSigningIn();
  void popView();
  void clearBrowserCookies();

  void loadView() override;
  // The buttons' view becomes the right navigation-bar item.
  void viewDidLoad() override;
  // The spinner sits in the middle of the web view.
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // The flow's callbacks.
  void signIn_displayRequest(const std::optional<plat::URLRequest>& request);
  void signIn_finishedWithAuth_error(const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                     const std::optional<plat::Error>& error);

  // The web view's delegate.
  bool webView_shouldStartLoadWithRequest_navigationType(plat::WebView& webView, const plat::URLRequest& request,
                                                         plat::WebViewNavigationType type) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void webView_didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override;

 protected:
  KTMOAuth2ViewControllerTouchPage() = default;
  void configure(const std::string& scope, const std::string& clientID, const std::string& clientSecret,
                 const std::string& keychainItemName, CompletionHandler handler);
  void configureWithAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                   const plat::URL& authorizationURL, const std::string& keychainItemName,
                                   CompletionHandler handler);
  // Leaving without finishing closes the sign-in; the application's page
  // keeps it open instead, so that it can be covered and shown again.
  void leaveSigningIn();

 private:
  // Whether the spinner was asked for: left alone, on or off.
  enum : int32_t { kIndicatorUnset = 0, kIndicatorOn = 1, kIndicatorOff = -1 };

  void notifyWithName_kind(const char* name, const char* kind);
  void showInitialActivityIndicator(bool shown);

  std::shared_ptr<KTMOAuth2SignIn> signIn_;
  std::shared_ptr<plat::WebPageView> webView_;
  std::optional<plat::URLRequest> request_;
  CompletionHandler completionBlock_;
  std::function<void()> popViewBlock_;
  std::string keychainItemName_;
  std::optional<plat::URL> browserCookiesURL_;
  std::string initialHTMLString_;
  int32_t mustShowActivityIndicator_ = kIndicatorUnset;
  std::shared_ptr<plat::Button> backButton_, forwardButton_;
  std::shared_ptr<plat::View> navButtonsView_;
  std::shared_ptr<plat::ActivityIndicatorView> initialActivityIndicator_;
  bool isViewShown_ = false;
  bool didViewAppear_ = false;
  bool hasNotifiedWebViewStartedLoading_ = false;
  bool hasCalledFinished_ = false;
  bool hasDoneFinalRedirect_ = false;
  bool didDismissSelf_ = false;
};
