// The base of every page that shows one KRFTableView: it owns the table,
// answers the table as its data source and delegate, tells subclasses once
// per drag when the user reached the top or the bottom of the loaded rows,
// tells them when an empty area opened below the rows (so they load more),
// and draws blank gaps between sections.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Tables/KRFTableView.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/Observing.h"

class KRFTableViewController : public KRFViewController,
                               public plat::TableViewDataSource,
                               public KRFTableViewDelegate,
                               public plat::PropertyObserver {
 public:
  static std::shared_ptr<KRFTableViewController> initWithTableViewStyle(plat::TableViewStyle style);
  static std::shared_ptr<KRFTableViewController> init() { return initWithTableViewStyle(plat::TableViewStyle::Plain); }
  ~KRFTableViewController() override;

  // Loads the view when needed.
  std::shared_ptr<KRFTableView> tableView();
  plat::TableViewStyle tableViewStyle() const { return tableViewStyle_; }
  bool hasFoundTopOnScroll() const { return hasFoundTopOnScroll_; }
  void setHasFoundTopOnScroll(bool found) { hasFoundTopOnScroll_ = found; }
  bool hasFoundBottomOnScroll() const { return hasFoundBottomOnScroll_; }
  void setHasFoundBottomOnScroll(bool found) { hasFoundBottomOnScroll_ = found; }
  float sectionSeparatorHeight() const { return sectionSeparatorHeight_; }
  void setSectionSeparatorHeight(float height) { sectionSeparatorHeight_ = height; }

  void loadView() override;
  void didUnloadView() override;

  // Hooks for subclasses.
  virtual void didScrollTableToTop() {}
  virtual void didScrollTableToBottom() {}
  virtual void didExposeEmptyTableArea() {}

  // The guarded calls of the two scroll hooks.
  void handleScrolledToTop();
  void handleScrolledToBottom();

  // The base has no rows; subclasses answer from their data sources.
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 0; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return nullptr;
  }

  float tableView_heightForFooterInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::View> tableView_viewForFooterInSection(plat::TableView&, int section) override;
  void scrollViewWillBeginDragging(plat::ScrollView&) override;
  void scrollViewDidScroll(plat::ScrollView&) override;
  void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                              const plat::ValueChange& change) override;

 protected:
  explicit KRFTableViewController(plat::TableViewStyle style = plat::TableViewStyle::Plain) : tableViewStyle_(style) {}
  std::shared_ptr<KRFTableView> loadedTableView() const { return tableView_; }

 private:
  void stopObservingTable();

  std::shared_ptr<KRFTableView> tableView_;
  plat::TableViewStyle tableViewStyle_;
  bool hasFoundTopOnScroll_ = false, hasFoundBottomOnScroll_ = false;
  bool hadScrolledToTop_ = false, hadScrolledToBottom_ = false;
  float sectionSeparatorHeight_ = 0;
};
