/*
 * Connects a sign-in flow object to a web view. Configuring builds the flow with two callbacks,
 * the first appearance starts it, and the flow then asks for a request to be shown or reports that
 * it has finished. In the other direction the web view's delegate calls feed redirects, titles,
 * cookies and load errors to the flow. Flags on the page keep late or repeated events from
 * starting, finishing or cancelling twice. One of the two init forms must come before the page is
 * shown, because the lifecycle methods use signIn_ directly.
 */
#include "Framework/Source/Web/KTMOAuth2ViewControllerTouchPage.h"

#include <cstdio>
#include <ctime>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Screen.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

namespace {

constexpr int64_t kHalfSecondNanos = 500'000'000;
// The %s takes the formatted UTC date and must stay the only conversion; a literal percent sign
// added here would have to be doubled. Filled in, the page is about 140 characters, well within
// the 512-byte buffer it is printed to.
constexpr const char* kClockPage =
    "<html><body><div align=center><font size='7'>&#x231A; ?<br><i>System Clock Incorrect</i><br>%s</font></div></body></html>";

}  // namespace

std::shared_ptr<KTMOAuth2ViewControllerTouchPage>
KTMOAuth2ViewControllerTouchPage::initWithScope_clientID_clientSecret_keychainItemName_completionHandler(
    const std::string& scope, const std::string& clientID, const std::string& clientSecret,
    const std::string& keychainItemName, CompletionHandler handler) {
  // Configuring is a separate step after construction because it calls weakSelf, which needs a
  // shared_ptr that already owns the page.
  std::shared_ptr<KTMOAuth2ViewControllerTouchPage> c(new KTMOAuth2ViewControllerTouchPage());
  c->configure(scope, clientID, clientSecret, keychainItemName, std::move(handler));
  return c;
}

std::shared_ptr<KTMOAuth2ViewControllerTouchPage>
KTMOAuth2ViewControllerTouchPage::initWithAuthentication_authorizationURL_keychainItemName_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& auth, const plat::URL& authorizationURL,
    const std::string& keychainItemName, CompletionHandler handler) {
  std::shared_ptr<KTMOAuth2ViewControllerTouchPage> c(new KTMOAuth2ViewControllerTouchPage());
  c->configureWithAuthentication(auth, authorizationURL, keychainItemName, std::move(handler));
  return c;
}

// The authorizer and the authorization page both come from the same sign-in class, so replacing
// that class changes the two together.
void KTMOAuth2ViewControllerTouchPage::configure(const std::string& scope, const std::string& clientID,
                                                 const std::string& clientSecret, const std::string& keychainItemName,
                                                 CompletionHandler handler) {
  const KTMOAuth2SignInClass& cls = KTMOAuth2ViewControllerTouch::signInClass();
  auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(cls, scope, clientID, clientSecret);
  configureWithAuthentication(auth, cls.kavoraAuthorizationURL(), keychainItemName, std::move(handler));
}

// Both init forms end here. The cookie URL keeps only the host of the authorization page, with its
// path and query replaced by a single slash, and stays unset unless the flow fetches the user's
// email; clearBrowserCookies then does nothing.
void KTMOAuth2ViewControllerTouchPage::configureWithAuthentication(const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                                                   const plat::URL& authorizationURL,
                                                                   const std::string& keychainItemName,
                                                                   CompletionHandler handler) {
  const KTMOAuth2SignInClass& cls = KTMOAuth2ViewControllerTouch::signInClass();
  completionBlock_ = std::move(handler);
  keychainItemName_ = keychainItemName;
  std::weak_ptr<KTMOAuth2ViewControllerTouchPage> weak =
      weakSelf<KTMOAuth2ViewControllerTouchPage>();
  // The flow holds its delegate; a token stands in so that it never keeps the page.
  signIn_ = cls.create(
      auth, authorizationURL, std::make_shared<int>(0),
      [weak](KTMOAuth2SignIn&, const std::optional<plat::URLRequest>& request) {
        if (auto self = weak.lock()) self->signIn_displayRequest(request);
      },
      [weak](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<plat::Error>& error) {
        if (auto self = weak.lock()) self->signIn_finishedWithAuth_error(auth, error);
      });
  // The flow tells whether the page is on the maker's web domain.
  if (signIn_ && signIn_->shouldFetchKavoraUserEmail())
    browserCookiesURL_ = plat::URL::URLWithString("https://" + authorizationURL.host() + "/");
  // The history buttons' actions, whichever buttons come.
  setActionHandler("goBack", [weak](const std::shared_ptr<plat::Responder>&) {
    // The web view is made in loadView, so an action that arrives earlier does nothing.
    if (auto self = weak.lock(); self && self->webView_) self->webView_->goBack();
  });
  setActionHandler("goForward", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock(); self && self->webView_) self->webView_->goForward();
  });
}

// The button sends the "goBack" action to this page, so the name must match the handler set in
// configureWithAuthentication. Null removes the outlet. The update at the end leaves a button set
// before the view loads disabled.
void KTMOAuth2ViewControllerTouchPage::setBackButton(const std::shared_ptr<plat::Button>& button) {
  backButton_ = button;
  if (button)
    button->addTarget_action_forControlEvents(shared_from_this(), "goBack", plat::kControlEventTouchUpInside);
  updateUI();
}

void KTMOAuth2ViewControllerTouchPage::setForwardButton(const std::shared_ptr<plat::Button>& button) {
  forwardButton_ = button;
  if (button)
    button->addTarget_action_forControlEvents(shared_from_this(), "goForward", plat::kControlEventTouchUpInside);
  updateUI();
}

// The buttons' view is read only here, so it has to be set before the view loads to reach the
// navigation bar.
void KTMOAuth2ViewControllerTouchPage::viewDidLoad() {
  KRFViewController::viewDidLoad();
  if (navButtonsView_)
    navigationItem()->setRightBarButtonItem(plat::BarButtonItem::itemWithCustomView(navButtonsView_));
}

void KTMOAuth2ViewControllerTouchPage::viewDidLayoutSubviews() {
  KRFViewController::viewDidLayoutSubviews();
  if (initialActivityIndicator_ && webView_) {
    const plat::Rect f = webView_->frame();
    // A web view at (10, 20) sized 300 by 400 puts the centre at (160, 220). Doing this on each
    // layout pass keeps the spinner centred when the size changes.
    initialActivityIndicator_->setCenter(plat::Point{f.minX() + f.size.width / 2, f.minY() + f.size.height / 2});
  }
}

void KTMOAuth2ViewControllerTouchPage::showInitialActivityIndicator(bool shown) {
  if (!initialActivityIndicator_) return;
  initialActivityIndicator_->setHidden(!shown);
  if (shown)
    initialActivityIndicator_->startAnimating();
  else
    initialActivityIndicator_->stopAnimating();
}

// Others may still hold the web view through webView(), so its loading is stopped when the page
// goes.
KTMOAuth2ViewControllerTouchPage::~KTMOAuth2ViewControllerTouchPage() {
  if (webView_) webView_->stopLoading();
}

void KTMOAuth2ViewControllerTouchPage::loadView() {
  webView_ = plat::WebPageView::webPageViewWithFrame(plat::Screen::mainScreen()->bounds());
  webView_->setDelegate(self<KTMOAuth2ViewControllerTouchPage>());
  setView(webView_);
  // Escape: back through the provider's pages, and from the first one
  // out of the sign-in (the cancel of the page around it).
  std::weak_ptr<KTMOAuth2ViewControllerTouchPage> weak =
      weakSelf<KTMOAuth2ViewControllerTouchPage>();
  setActionHandler(plat::kCancelOperationAction, [weak](const std::shared_ptr<plat::Responder>&) {
    auto self = weak.lock();
    if (!self || !self->webView_) return;
    // goBackIfPossible returns false when there is no earlier page, and only then is the cancel
    // action sent.
    if (!self->webView_->goBackIfPossible()) KRFHandleAction_withObject(self, "didSelectCancel", nullptr);
  });
}

void KTMOAuth2ViewControllerTouchPage::viewWillAppear(bool animated) {
  KRFViewController::viewWillAppear(animated);
  // Comes before the check below so that each showing begins without the domain's old cookies, not
  // just the first.
  clearBrowserCookies();
  // The flow is started once; being covered and shown again does not restart it.
  if (isViewShown_) return;
  isViewShown_ = true;
  if (signIn_->startSigningIn()) return;
  std::weak_ptr<KTMOAuth2ViewControllerTouchPage> weak =
      weakSelf<KTMOAuth2ViewControllerTouchPage>();
  // The flow could not start, so the page leaves, but only after half a second, since popping at
  // once would fall into the transition that is still bringing it in. The page may be gone by
  // then, hence the weak reference.
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kHalfSecondNanos, [weak] {
    if (auto self = weak.lock()) self->popView();
  });
}

void KTMOAuth2ViewControllerTouchPage::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  // Never reset: it tells webView_didFailLoadWithError that the first showing is complete and
  // errors need no delay.
  didViewAppear_ = true;
}

void KTMOAuth2ViewControllerTouchPage::viewWillDisappear(bool animated) {
  KRFViewController::viewWillDisappear(animated);
  leaveSigningIn();
}

void KTMOAuth2ViewControllerTouchPage::leaveSigningIn() {
  // popView sets this flag before it pops, so a disappearance the page caused itself does not
  // count as the user closing the window.
  if (didDismissSelf_) return;
  notifyWithName_kind(kKTMOAuth2WebViewStoppedLoading, "cancelled");
  signIn_->windowWasClosed();
  // Frees whatever the block captured, now that the page has left by another way.
  popViewBlock_ = nullptr;
}

void KTMOAuth2ViewControllerTouchPage::viewDidDisappear(bool animated) {
  KRFViewController::viewDidDisappear(animated);
  // Cleared again on the way out, so cookies set during the sign-in do not remain for that domain.
  clearBrowserCookies();
}

// No request means the flow is done with the page. Otherwise the request is loaded at once, or
// kept until the initial HTML has been shown.
void KTMOAuth2ViewControllerTouchPage::signIn_displayRequest(const std::optional<plat::URLRequest>& request) {
  if (!request) {
    popView();
    return;
  }
  const double now = plat::Date::dateWithTimeIntervalSinceNow(0).timeIntervalSince1970();
  // A clock at 0 seconds shows "1970-01-01 00:00:00 UTC". Returning before request_ is set
  // matters: webViewDidFinishLoad would otherwise follow a waiting initial page's rule and load
  // the provider's page after this one.
  if (now <= kEarliestPlausibleClockSeconds) {
    // Certificates and tokens cannot be right with this clock: say so, and load nothing.
    const std::time_t t = static_cast<std::time_t>(now);
    char date[64];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &tm);
    char html[512];
    std::snprintf(html, sizeof html, kClockPage, date);
    // Asking for the view makes it load, and loadView creates webView_; the next line needs it.
    view();
    webView_->loadHTMLString_baseURL(html, std::nullopt);
    return;
  }
  request_ = request;
  view();
  if (initialHTMLString_.empty()) {
    // A setting left alone is 0, which is not kIndicatorOff (-1), so the spinner shows unless
    // turned off. With an initial page, below, 0 is not kIndicatorOn (1) either, so it shows only
    // when asked for.
    showInitialActivityIndicator(mustShowActivityIndicator_ != kIndicatorOff);
    webView_->loadRequest(*request);
    return;
  }
  // The initial page first; the provider's follows once it has loaded.
  showInitialActivityIndicator(mustShowActivityIndicator_ == kIndicatorOn);
  webView_->loadHTMLString_baseURL(initialHTMLString_, std::nullopt);
}

void KTMOAuth2ViewControllerTouchPage::signIn_finishedWithAuth_error(const std::shared_ptr<KTMOAuth2Authentication>& auth,
                                                                     const std::optional<plat::Error>& error) {
  // cancelSigningIn sets this flag too, so a finish that comes after a cancel neither touches the
  // keychain nor reaches the owner.
  if (hasCalledFinished_) return;
  hasCalledFinished_ = true;
  // An error leaves the stored item as it was. Without an error, an authorization that cannot
  // authorize deletes the item, so an old one is not picked up later.
  if (!error && shouldUseKeychain() && auth) {
    if (auth->canAuthorize())
      KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication(keychainItemName_, auth);
    else
      KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName(keychainItemName_);
  }
  // Holds the page for the whole call, because the handler may drop the owner's last reference to
  // it.
  auto self = this->self<KTMOAuth2ViewControllerTouchPage>();
  // Moved out before the call so that the page no longer keeps what the handler captured, which
  // could include the page's owner.
  auto handler = std::move(completionBlock_);
  completionBlock_ = nullptr;
  if (handler) handler(*self, auth, error);
}

// An ordinary request is not claimed by the flow and loads. The final redirect is claimed, so the
// answer is false and the web view does not load it. From then on the flow is no longer asked and
// every request loads.
bool KTMOAuth2ViewControllerTouchPage::webView_shouldStartLoadWithRequest_navigationType(plat::WebView&,
                                                                                        const plat::URLRequest& request,
                                                                                        plat::WebViewNavigationType) {
  if (hasDoneFinalRedirect_) return true;
  hasDoneFinalRedirect_ = signIn_->requestRedirectedToRequest(request);
  return !hasDoneFinalRedirect_;
}

void KTMOAuth2ViewControllerTouchPage::webViewDidStartLoad(plat::WebView&) {
  notifyWithName_kind(kKTMOAuth2WebViewStartedLoading, nullptr);
  updateUI();
}

void KTMOAuth2ViewControllerTouchPage::webViewDidFinishLoad(plat::WebView&) {
  notifyWithName_kind(kKTMOAuth2WebViewStoppedLoading, "finished");
  const std::string title = webView_->stringByEvaluatingJavaScriptFromString("document.title");
  if (!title.empty()) signIn_->titleChanged(title);
  // With an initial page this method runs twice. The first finish empties the HTML and loads the
  // kept request, leaving the spinner alone; the second finds the HTML empty and goes on to hide
  // the spinner and report the cookies. Without the clearing, each finish would load the request
  // again.
  if (request_ && !initialHTMLString_.empty()) {
    initialHTMLString_.clear();
    webView_->loadRequest(*request_);
    return;
  }
  showInitialActivityIndicator(false);
  signIn_->cookiesChanged(*plat::HTTPCookieStorage::sharedHTTPCookieStorage());
  updateUI();
}

void KTMOAuth2ViewControllerTouchPage::webView_didFailLoadWithError(plat::WebView&, const plat::Error& error) {
  notifyWithName_kind(kKTMOAuth2WebViewStoppedLoading, "failed");
  if (didViewAppear_) {
    // A cancelled load is usually one replaced by another or stopped on purpose, so it is not a
    // sign-in failure.
    if (error.code() == plat::kURLErrorCancelled) return;
    signIn_->loadFailedWithError(error);
    return;
  }
  std::weak_ptr<KTMOAuth2ViewControllerTouchPage> weak =
      weakSelf<KTMOAuth2ViewControllerTouchPage>();
  // The page has not finished appearing, and the flow may answer an error by closing it, so the
  // report waits half a second. The error is captured by value because the reference ends with
  // this call.
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kHalfSecondNanos, [weak, error] {
    if (auto self = weak.lock()) self->signIn_->loadFailedWithError(error);
  });
}

// Each start is followed by exactly one stop: a repeat of the last state is not posted.
void KTMOAuth2ViewControllerTouchPage::notifyWithName_kind(const char* name, const char* kind) {
  // Compared as text, since equal names need not share one pointer.
  const bool starting = std::string(name) == kKTMOAuth2WebViewStartedLoading;
  // The flag begins false, so a stop without a start is dropped. After start and "finished", the
  // "cancelled" from leaving the page is dropped too; it is posted only if a load was still
  // running.
  if (starting == hasNotifiedWebViewStartedLoading_) return;
  hasNotifiedWebViewStartedLoading_ = starting;
  plat::Dictionary info;
  if (kind) info[kKTMOAuth2WebViewStopKindKey] = plat::Value(std::string(kind));
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name, shared_from_this(), info);
}

void KTMOAuth2ViewControllerTouchPage::updateUI() {
  // Before loadView there is no web view, and both buttons are disabled.
  if (backButton_) backButton_->setEnabled(webView_ && webView_->canGoBack());
  if (forwardButton_) forwardButton_->setEnabled(webView_ && webView_->canGoForward());
}

// The finished flag and the handler are dealt with before the flow is told, so a finish it reports
// during the cancel is ignored and the owner hears nothing. Marking the redirect as done keeps
// later navigations from reaching the flow.
void KTMOAuth2ViewControllerTouchPage::cancelSigningIn() {
  hasCalledFinished_ = true;
  completionBlock_ = nullptr;
  signIn_->cancelSigningIn();
  hasDoneFinalRedirect_ = true;
}

void KTMOAuth2ViewControllerTouchPage::popView() {
  // A hidden view means an earlier call already popped the page. Testing isViewLoaded first keeps
  // view() from creating a view just to be dismissed.
  if (!isViewLoaded() || view()->isHidden()) return;
  if (!popViewBlock_) {
    auto nav = navigationController();
    // Without a block, only the top page may pop; otherwise the pop would remove whichever page
    // lies above this one.
    if (!nav || nav->topViewController().get() != static_cast<plat::ViewController*>(this)) return;
  }
  // Set before the pop, which can lead to viewWillDisappear and so to leaveSigningIn, where the
  // flag prevents a cancel.
  didDismissSelf_ = true;
  if (popViewBlock_) {
    // Moved out first, so the block runs once and can set a new one without destroying itself
    // while running.
    auto block = std::move(popViewBlock_);
    popViewBlock_ = nullptr;
    block();
  } else {
    navigationController()->popViewControllerAnimated(true);
  }
  view()->setHidden(true);
}

// Deletes from the shared storage only the cookies that match the stored URL; those of other sites
// stay.
void KTMOAuth2ViewControllerTouchPage::clearBrowserCookies() {
  if (!browserCookiesURL_) return;
  auto storage = plat::HTTPCookieStorage::sharedHTTPCookieStorage();
  for (const auto& cookie : storage->cookiesForURL(*browserCookiesURL_)) storage->deleteCookie(cookie);
}
