// The account upgrade: the social network's first-use web flow in a web
// view (KRAAccountUpgradeViewController) inside a cancelable content page
// (KRAAccountUpgradeNavigationPageViewController). The flow is over when it
// heads for the continue address, which is never loaded; the page reports
// (page, finished) and its opener removes it.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Web/KRFWebViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradeFlow.h"

// The element of the flow's pages that holds its own toolbar, hidden on
// every page of the flow.
inline constexpr const char* kKRAAccountUpgradeToolbarElementId = "oob-toolbar";

class KRAAccountUpgradeViewController : public KRFWebViewController {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAAccountUpgradeViewController>&, bool finished)>;
  static std::shared_ptr<KRAAccountUpgradeViewController> initWithCompletionHandler(
      CompletionHandler completion, KRAAccountUpgradeSettings settings = KRAAccountUpgradeSettings::current());
  const KRAAccountUpgradeSettings& settings() const { return settings_; }
  // Each appearance loads the flow afresh, from the provider's first page.
  void viewDidAppear(bool animated) override;
  bool webView_shouldStartLoadWithRequest_navigationType(plat::WebView& webView, const plat::URLRequest& request,
                                                         plat::WebViewNavigationType type) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  // Yes (and the completion runs) when `url` is the continue address.
  bool detechFlowFinishByProcessingUrl(const plat::URL& url);

 protected:
  KRAAccountUpgradeViewController() = default;

 private:
  bool isFinishRequestOf(plat::WebView& webView);
  CompletionHandler completionHandler_;
  KRAAccountUpgradeSettings settings_;
};

class KRAAccountUpgradeNavigationPageViewController : public KRFContentNavigationPageViewController {
 public:
  using CompletionHandler =
      std::function<void(const std::shared_ptr<KRAAccountUpgradeNavigationPageViewController>&, bool finished)>;
  static std::shared_ptr<KRAAccountUpgradeNavigationPageViewController> initWithCompletionHandler(
      CompletionHandler completion, KRAAccountUpgradeSettings settings = KRAAccountUpgradeSettings::current());
  std::shared_ptr<KRAAccountUpgradeViewController> upgradeViewController() const {
    return std::static_pointer_cast<KRAAccountUpgradeViewController>(contentViewController());
  }
  // The cancel button: reports not finished.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;

 protected:
  KRAAccountUpgradeNavigationPageViewController() = default;

 private:
  CompletionHandler completionHandler_;
};
