// The people lists as pages: the account's blocked people (each row with an
// Unblock button; the list is asked again after every unblock) and the
// members of a circle. The title carries the number of entries from two
// on; an empty list shows its picture and placeholder. A circle row opens
// the circle's members, a person row the person's profile.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"

class KRAEntitiesNavigationPageViewController;

// A table over one of the one-query lists, reloaded on every answer with
// the scroll position kept.
class KRAQueriedEntitiesTableViewController : public KRFTableViewController, public KRFTableDataSourceDelegate {
 public:
  // Made by the pages below; `page` hears the selections and the counts.
  static std::shared_ptr<KRAQueriedEntitiesTableViewController> initWithPlaceholder_imageId(const std::string& placeholder,
                                                                                           int32_t imageId);
  void setDataSource(std::shared_ptr<KRAEntityTableDataSource> source) { dataSource_ = std::move(source); }
  const std::shared_ptr<KRAEntityTableDataSource>& dataSource() const { return dataSource_; }
  void setAccessoryProvider(std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider);
  void setPage(std::weak_ptr<KRAEntitiesNavigationPageViewController> page) { page_ = std::move(page); }
  uint32_t entitiesCount() const { return dataSource_ ? static_cast<uint32_t>(dataSource_->numberOfLoadedDataEntries()) : 0; }
  bool isEmptyListShown() const { return emptyListLabel_ && !emptyListLabel_->isHidden(); }
  void queryData();

  void loadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point change,
      const KRFRowPair* rowPairs) override;

 protected:
  KRAQueriedEntitiesTableViewController() = default;

 private:
  void updateTableBackground();

  std::shared_ptr<KRAEntityTableDataSource> dataSource_;
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> accessoryProvider_;
  std::weak_ptr<KRAEntitiesNavigationPageViewController> page_;
  std::string placeholder_;
  int32_t imageId_ = 0;
  std::shared_ptr<plat::Label> emptyListLabel_;
  std::shared_ptr<plat::ImageView> emptyListImage_;
};

class KRAEntitiesNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> blockedUsersPageWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // `userClient` is the account the circle belongs to.
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> circleMembersPageWithCircle_userClient(
      const std::shared_ptr<KRMKVexoCircle>& circle, const std::shared_ptr<KRMUserClient>& userClient);

  const std::shared_ptr<KRAQueriedEntitiesTableViewController>& tableViewController() const { return tableViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void updateNavigationItem();
  void didSelectEntity(const KRAPeopleEntity& entity);

 protected:
  KRAEntitiesNavigationPageViewController() = default;

 private:
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> pageWithTitle_userClient_table(
      const std::string& title, const std::shared_ptr<KRMUserClient>& userClient,
      std::shared_ptr<KRAQueriedEntitiesTableViewController> table);

  std::string title_;
  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRAQueriedEntitiesTableViewController> tableViewController_;
};
