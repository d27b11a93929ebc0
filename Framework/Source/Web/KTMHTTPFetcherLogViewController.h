// The two pages a developer browses the fetch logs with: the list of the
// runs' log folders in the logging directory, newest first, with a Done
// button; and a run's HTML page in a web view, with a back button while the
// web view has a page to go back to. No screen of the application presents
// them; the tour shows them.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/WebPageView.h"

class KRFNavigationController;

class KTMHTTPFetcherLoggingWebViewController : public KRFNavigationPageViewController,
                                               public plat::WebViewDelegate {
 public:
  static std::shared_ptr<KTMHTTPFetcherLoggingWebViewController> initWithURL_title(const plat::URL& htmlURL,
                                                                                     const std::string& title);
  std::shared_ptr<plat::WebPageView> webView() const { return webView_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  void viewDidLoad() override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void didTapBackButton();

 protected:
  KTMHTTPFetcherLoggingWebViewController() = default;

 private:
  plat::URL htmlURL_;
  std::string title_;
  std::shared_ptr<plat::WebPageView> webView_;
  std::shared_ptr<plat::NavigationItem> item_;
};

class KTMHTTPFetcherLogViewController : public KRFNavigationPageViewController,
                                        public plat::TableViewDataSource,
                                        public plat::TableViewDelegate {
 public:
  // Told once, with the navigation stack, when Done is tapped.
  using Callback = std::function<void(const std::shared_ptr<KRFNavigationController>& navigation)>;
  // A navigation stack of its own showing the list.
  static std::shared_ptr<KRFNavigationController> controllerWithCallback(Callback callback);
  static std::shared_ptr<KTMHTTPFetcherLogViewController> initWithStyle(plat::TableViewStyle style);

  void setCallbackBlock(Callback callback) { callbackBlock_ = std::move(callback); }
  void doneButtonClicked();
  // The folder's name without the process-name prefix.
  static std::string shortenedNameForURL(const plat::URL& folderURL);
  const std::vector<plat::URL>& logsFolderURLs() const { return logsFolderURLs_; }
  std::shared_ptr<plat::TableView> tableView() const { return tableView_; }

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override {
    return static_cast<int>(logsFolderURLs_.size());
  }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table,
                                                                       plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KTMHTTPFetcherLogViewController() = default;

 private:
  void readLogsFolders();
  std::vector<plat::URL> logsFolderURLs_;
  Callback callbackBlock_;
  std::weak_ptr<KRFNavigationController> navigation_;
  std::shared_ptr<plat::TableView> tableView_;
  std::shared_ptr<plat::NavigationItem> item_;
};
