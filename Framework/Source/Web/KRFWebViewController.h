// A page that is one web view.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/WebPageView.h"

class KRFWebViewController : public KRFViewController, public plat::WebViewDelegate {
 public:
  static std::shared_ptr<KRFWebViewController> init();
  std::shared_ptr<plat::WebPageView> webView() const { return webView_.lock(); }
  void loadView() override;
  // Nothing before the view is loaded.
  void loadURL(const plat::URL& url);

 protected:
  KRFWebViewController() = default;

 private:
  std::weak_ptr<plat::WebPageView> webView_;
};
