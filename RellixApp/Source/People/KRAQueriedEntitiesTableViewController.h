// A table over one of the one-query lists (blocked people, a circle's
// members), reloaded on every answer with the scroll position kept. The
// top of the table pulls to refresh: pulled past its top and let go, the
// list is asked again, the server included, and the spinner turns while
// that query runs; an empty list shows its picture and placeholder.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "RellixApp/Source/People/KRAEntitiesTableViewController.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"

class KRAQueriedEntitiesTableViewController : public KRAEntitiesTableViewController, public KRFTableDataSourceDelegate {
 public:
  static std::shared_ptr<KRAQueriedEntitiesTableViewController> initWithUserClient_noResultsPlaceholder_noResultsImage(
      const std::shared_ptr<KRMUserClient>& userClient, const std::string& placeholder,
      std::shared_ptr<plat::Image> image);
  // Two screens' worth of the smallest rows.
  static uint32_t maximumResultsForScreen();

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  void setDataSource(std::shared_ptr<KRAEntityTableDataSource> source) { dataSource_ = std::move(source); }
  const std::shared_ptr<KRAEntityTableDataSource>& dataSource() const { return dataSource_; }
  const std::shared_ptr<KRAEntityTableCellAccessoryProvider>& accessoryProvider() const { return accessoryProvider_; }
  void setAccessoryProvider(std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider);
  bool isPullToRefreshEnabled() const { return isPullToRefreshEnabled_; }
  bool isUserDrivenQuery() const { return isUserDrivenQuery_; }
  bool isEmptyListShown() const { return tableBackground_ && !tableBackground_->isHidden(); }

  uint32_t entitiesCount() const override {
    return dataSource_ ? static_cast<uint32_t>(dataSource_->numberOfLoadedDataEntries()) : 0;
  }
  void queryData() override;
  void updateActivityIndicator();
  void updateTableBackground();

  void loadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  bool answersDidRequestRefresh() const override { return true; }
  void tableView_didRequestRefreshTop(KRFTableView&, bool top) override;
  void tableView_didCancelRefreshTop(KRFTableView&, bool top) override;
  void scrollViewDidScroll(plat::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(plat::ScrollView&, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ScrollView&) override;
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point change,
      const KRFRowPair* rowPairs) override;

 protected:
  KRAQueriedEntitiesTableViewController() = default;

 private:
  void createTableBackground();
  void enablePullToRefreshWhenAtTop();

  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRAEntityTableDataSource> dataSource_;
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> accessoryProvider_;
  std::shared_ptr<plat::Image> noResultsImage_;
  std::string noResultsPlaceholder_;
  bool isPullToRefreshEnabled_ = false;
  bool isUserDrivenQuery_ = false;
  std::shared_ptr<KRFVerticalLayout> tableBackground_;
};
