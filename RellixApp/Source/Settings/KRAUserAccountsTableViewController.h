// The signed-in accounts, one row each in the root's order, from a snapshot
// taken whenever the root adds or removes one. In the switcher look the
// account shown is marked with a check; in the settings look every row
// leads on with an arrow. The delegate hears the chosen account.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"

class KRAUserAccountsTableViewController;

enum KRAUserAccountsTableStyle : int32_t { KRAUserAccountsTableStyleSwitcher = 0, KRAUserAccountsTableStyleSettings = 1 };

class KRAUserAccountsTableDelegate {
 public:
  virtual ~KRAUserAccountsTableDelegate() = default;
  virtual void userAccountsTable_didSelectUserAccount(KRAUserAccountsTableViewController& table,
                                                      const std::shared_ptr<KRMUserClient>& userClient) = 0;
};

class KRAUserAccountsTableViewController : public KRFTableViewController, public KRMRootObserver {
 public:
  static std::shared_ptr<KRAUserAccountsTableViewController> initWithTableViewStyle_forModelRoot_selectedUserClient_accountsTableStyle(
      plat::TableViewStyle style, const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected,
      int32_t accountsTableStyle);
  ~KRAUserAccountsTableViewController() override;

  const std::shared_ptr<KRMRoot>& modelRoot() const { return modelRoot_; }
  std::shared_ptr<KRAUserAccountsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAUserAccountsTableDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<KRMUserClient>& selectedUserClient() const { return selectedUserClient_; }
  int32_t accountsTableStyle() const { return accountsTableStyle_; }
  const std::vector<std::shared_ptr<KRMUserClient>>& tableUserClients() const { return tableUserClients_; }
  static float rowHeight();

  void loadView() override;
  void updateTable();

  void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&) override;
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client,
                                           int32_t reason) override;

  int tableView_numberOfRowsInSection(plat::TableView&, int) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override { return rowHeight(); }
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  explicit KRAUserAccountsTableViewController(plat::TableViewStyle style) : KRFTableViewController(style) {}

 private:
  std::shared_ptr<KRMRoot> modelRoot_;
  std::weak_ptr<KRAUserAccountsTableDelegate> delegate_;
  std::shared_ptr<KRMUserClient> selectedUserClient_;
  int32_t accountsTableStyle_ = KRAUserAccountsTableStyleSwitcher;
  std::vector<std::shared_ptr<KRMUserClient>> tableUserClients_;
};
