/*
 * Fills the page with a web view held only weakly here, so loadURL drops its address when the view
 * is not loaded or the web view is gone.
 */
#include "Framework/Source/Web/KRFWebViewController.h"

std::shared_ptr<KRFWebViewController> KRFWebViewController::init() {
  return std::shared_ptr<KRFWebViewController>(new KRFWebViewController());
}

void KRFWebViewController::loadView() {
  auto web = plat::WebPageView::webPageViewWithFrame(plat::Rect{});
  web->setDelegate(self<KRFWebViewController>());
  webView_ = web;
  setView(web);
}

void KRFWebViewController::loadURL(const plat::URL& url) {
  if (!isViewLoaded()) return;
  if (auto web = webView()) web->loadRequest(plat::URLRequest(url));
}
