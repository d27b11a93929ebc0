#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"

#include "Common/Source/PlatformKit/KIPLocale.h"
#include "Platform/Foundation/Locale.h"

std::shared_ptr<KRAAccountUpgradeViewController> KRAAccountUpgradeViewController::initWithCompletionHandler(
    CompletionHandler completion, KRAAccountUpgradeSettings settings) {
  std::shared_ptr<KRAAccountUpgradeViewController> page(new KRAAccountUpgradeViewController());
  page->completionHandler_ = std::move(completion);
  page->settings_ = std::move(settings);
  return page;
}

void KRAAccountUpgradeViewController::viewDidAppear(bool animated) {
  KRFWebViewController::viewDidAppear(animated);
  const std::string language =
      KIPLocale::kavoraLocale()->kavoraLanguageWithAppleLanguages(plat::Locale::preferredLanguages());
  loadURL(KRAAccountUpgradeFlowURL(settings_, language));
}

bool KRAAccountUpgradeViewController::detechFlowFinishByProcessingUrl(const plat::URL& url) {
  if (!KRAIsAccountUpgradeContinueURL(url, settings_.continueURL)) return false;
  auto self = this->self<KRAAccountUpgradeViewController>();
  if (completionHandler_) completionHandler_(self, true);
  return true;
}

bool KRAAccountUpgradeViewController::isFinishRequestOf(plat::WebView& webView) {
  const auto request = webView.request();
  return request && detechFlowFinishByProcessingUrl(request->url());
}

bool KRAAccountUpgradeViewController::webView_shouldStartLoadWithRequest_navigationType(
    plat::WebView&, const plat::URLRequest& request, plat::WebViewNavigationType) {
  return !detechFlowFinishByProcessingUrl(request.url());
}

void KRAAccountUpgradeViewController::webViewDidStartLoad(plat::WebView& webView) { isFinishRequestOf(webView); }

void KRAAccountUpgradeViewController::webViewDidFinishLoad(plat::WebView& webView) {
  if (isFinishRequestOf(webView)) return;
  // The flow's own toolbar leads back into the network's site, not to us.
  if (auto view = this->webView()) view->hideElementWithId(kKRAAccountUpgradeToolbarElementId);
}

std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>
KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(CompletionHandler completion,
                                                                        KRAAccountUpgradeSettings settings) {
  std::shared_ptr<KRAAccountUpgradeNavigationPageViewController> page(new KRAAccountUpgradeNavigationPageViewController());
  page->completionHandler_ = std::move(completion);
  std::weak_ptr<KRAAccountUpgradeNavigationPageViewController> weak = page;
  page->configureWithContent(KRAAccountUpgradeViewController::initWithCompletionHandler(
      [weak](const std::shared_ptr<KRAAccountUpgradeViewController>&, bool finished) {
        auto self = weak.lock();
        if (self && self->completionHandler_) self->completionHandler_(self, finished);
      },
      std::move(settings)));
  return page;
}

bool KRAAccountUpgradeNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                           const KRFActionObject& object) {
  if (selector != "didSelectCancel") return KRFContentNavigationPageViewController::performAction_withObject(selector, object);
  auto self = this->self<KRAAccountUpgradeNavigationPageViewController>();
  if (completionHandler_) completionHandler_(self, false);
  return true;
}
