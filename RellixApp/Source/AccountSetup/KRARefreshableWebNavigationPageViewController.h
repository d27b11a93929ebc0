// The titled web page the set-up and settings pages open for learn-more,
// policy and licence pages: a refreshable content page over a web view that
// loads its start address first and on every refresh, with a back button
// that hands the page to its opener's completion (the opener removes it).
// KRAAttributionsTableViewController lists the legal pages and tells its
// delegate which one was chosen.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Web/KRFWebViewController.h"
#include "Platform/Foundation/URL.h"

class KRARefreshableWebViewController : public KRFWebViewController, public KRFRefreshable {
 public:
  static std::shared_ptr<KRARefreshableWebViewController> initWithURL(const plat::URL& url);
  const plat::URL& startURL() const { return startURL_; }
  void loadView() override;
  // Only a loaded view loads again; an unloaded one loads when it loads.
  void refresh() override;

 protected:
  KRARefreshableWebViewController() = default;

 private:
  plat::URL startURL_;
};

class KRARefreshableWebNavigationPageViewController : public KRFRefreshableContentNavigationPageViewController {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRARefreshableWebNavigationPageViewController>&)>;
  static std::shared_ptr<KRARefreshableWebNavigationPageViewController> initWithTitle_learnMoreURL_completionHandler(
      const std::string& title, const plat::URL& url, CompletionHandler completion);
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didPressBack();
  const std::string& title() const { return title_; }
  std::shared_ptr<KRARefreshableWebViewController> webContentViewController() const {
    return std::static_pointer_cast<KRARefreshableWebViewController>(contentViewController());
  }

 protected:
  KRARefreshableWebNavigationPageViewController() = default;

 private:
  std::string title_;
  CompletionHandler completionHandler_;
};

class KRAAttributionsTableViewController;

class KRAAttributionsTableDelegate {
 public:
  virtual ~KRAAttributionsTableDelegate() = default;
  virtual void attributionsTableViewController_didSelectAttributionPageWithTitle_pageURL(
      KRAAttributionsTableViewController& table, const std::string& title, const plat::URL& url) = 0;
};

class KRAAttributionsTableViewController : public KRFTableViewController {
 public:
  enum Row : int { kPrivacyRow = 0, kTermsRow = 1, kLicensesRow = 2, kRowCount = 3 };
  static std::shared_ptr<KRAAttributionsTableViewController> init();
  std::shared_ptr<KRAAttributionsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAAttributionsTableDelegate>& delegate) { delegate_ = delegate; }
  // The address a row opens, for the device's preferred languages.
  static plat::URL pageURLForRow_appleLanguages(int row, const std::vector<std::string>& appleLanguages);

  void loadView() override;
  void didUnloadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return kRowCount; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KRAAttributionsTableViewController() = default;

 private:
  void createTableCellViews();
  std::shared_ptr<plat::TableViewCell> cellForRow(int row) const;
  std::weak_ptr<KRAAttributionsTableDelegate> delegate_;
  std::shared_ptr<plat::TableViewCell> privacyCellView_, tosCellView_, licensesCellView_;
};
