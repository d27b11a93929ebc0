// One account's page table in the several-accounts layout: the account's
// settings card, then its sign-out button.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableViewController.h"

class KRAUserAccountTableViewController;

class KRAUserAccountTableDelegate : public virtual KRAUserAccountSettingsTableDelegate {
 public:
  virtual void userAccountTable_didSelectSignOutForUserAccount(KRAUserAccountTableViewController& table,
                                                               const std::shared_ptr<KRMUserClient>& userClient) = 0;
};

class KRAUserAccountTableViewController : public KRFTableViewController, public KRFTableViewTableCellViewDelegate {
 public:
  enum Section : int { kAccountSection = 0, kSignOutSection = 1, kSectionCount = 2 };
  static constexpr float kSectionSeparatorHeight = 14;
  static constexpr float kCardCornerRadius = 2;
  static std::shared_ptr<KRAUserAccountTableViewController> initWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  std::shared_ptr<KRAUserAccountTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KRAUserAccountTableDelegate>& delegate);
  std::shared_ptr<KRAUserAccountSettingsTableViewController> accountSettingsTable() const;
  std::shared_ptr<plat::TableViewCell> cellForSection(int section) const;

  void loadView() override;
  void didUnloadView() override;
  int numberOfSectionsInTableView(plat::TableView&) override { return kSectionCount; }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 1; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override {
    return cellForSection(path.section);
  }
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float) override;

 protected:
  KRAUserAccountTableViewController() = default;

 private:
  void createTableCellViews();

  std::shared_ptr<KRMUserClient> userClient_;
  std::weak_ptr<KRAUserAccountTableDelegate> delegate_;
  std::shared_ptr<KRFTableViewControllerTableCellView> accountTableCellView_;
  std::shared_ptr<plat::TableViewCell> signOutTableCellView_;
};
