// The application settings table, laid out by how many accounts are signed
// in: with none, feedback and the legal pages; with one, that account's
// settings card, add account, feedback, the legal pages and sign out; with
// several, the accounts list, add account, feedback and the legal pages.
// Any account added or removed reloads it, layout and all. The version
// stands below the last section.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableViewController.h"
#include "RellixApp/Source/Settings/KRAUserAccountsTableViewController.h"

// The delegate below takes the table by reference before the class itself is declared, so the name
// has to be known here.
class KRAApplicationSettingsTableViewController;

// The virtual base lets a class that also reaches KRAUserAccountSettingsTableDelegate through
// another virtual path hold a single copy of it, so a call to that interface is not ambiguous. An
// implementer has to override the pure calls below as well as whatever that base leaves pure. The
// table being told about comes first in each call declared here.
class KRAApplicationSettingsTableDelegate : public virtual KRAUserAccountSettingsTableDelegate {
 public:
  virtual void applicationSettings_didSelectUserAccount(KRAApplicationSettingsTableViewController& table,
                                                        const std::shared_ptr<KRMUserClient>& userClient) = 0;
  virtual void applicationSettingsDidSelectAddAccount(KRAApplicationSettingsTableViewController& table) = 0;
  virtual void applicationSettingsDidSelectSendFeedback(KRAApplicationSettingsTableViewController& table) = 0;
  virtual void applicationSettings_didSelectSignOutForUserAccount(KRAApplicationSettingsTableViewController& table,
                                                                  const std::shared_ptr<KRMUserClient>& userClient) = 0;
  virtual void applicationSettings_didSelectAttributionPageWithTitle_pageURL(KRAApplicationSettingsTableViewController& table,
                                                                             const std::string& title,
                                                                             const plat::URL& url) = 0;
};

// Each section is one row holding one cell, and several of those cells host a table controller of
// their own. The delegate interfaces among the bases receive what the nested tables report, and
// KRMRootObserver brings in accounts being added or removed, which changes the layout.
class KRAApplicationSettingsTableViewController : public KRFTableViewController,
                                                  public KRAAttributionsTableDelegate,
                                                  public KRAUserAccountsTableDelegate,
                                                  public KRFTableViewTableCellViewDelegate,
                                                  public KRMRootObserver {
 public:
  // What each section holds, by layout.
  enum Section : int {
    // Numbering starts again at 0 for each layout, so a section number means nothing without
    // layout(). Section 0 is feedback with no account, the card with one account and the list with
    // several. Because values repeat, one switch cannot carry cases from two layouts; choose the
    // layout first.
    kNoAccountFeedbackSection = 0,
    kNoAccountAttributionsSection = 1,
    // The count is the last index plus one: attributions is 1, so there are 2 sections. A section
    // added to a layout has to move that layout's count too, and the numbers after it.
    kNoAccountSectionCount = 2,
    kOneAccountCardSection = 0,
    kOneAccountAddAccountSection = 1,
    kOneAccountFeedbackSection = 2,
    kOneAccountAttributionsSection = 3,
    kOneAccountSignOutSection = 4,
    kOneAccountSectionCount = 5,
    kAccountsListSection = 0,
    kAccountsAddAccountSection = 1,
    kAccountsFeedbackSection = 2,
    kAccountsAttributionsSection = 3,
    kAccountsSectionCount = 4,
  };
  // Selects which group of section numbers above applies.
  enum class Layout { kNoAccount, kOneAccount, kSeveralAccounts };
  static constexpr float kSectionSeparatorHeight = 14;
  static constexpr float kCardCornerRadius = 2;
  static constexpr int32_t kCardButtonPosition = 1;
  static constexpr int32_t kAddIconId = 67;

  // The constructor is protected, so outside code gets its table from here, already owned by a
  // shared_ptr.
  static std::shared_ptr<KRAApplicationSettingsTableViewController> initWithModelRoot(const std::shared_ptr<KRMRoot>& root);
  ~KRAApplicationSettingsTableViewController() override;

  const std::shared_ptr<KRMRoot>& modelRoot() const { return modelRoot_; }
  // Null when no delegate was set or when it has since been destroyed, so check the result before
  // calling through it. The returned pointer keeps the delegate alive for the length of the call.
  std::shared_ptr<KRAApplicationSettingsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KRAApplicationSettingsTableDelegate>& delegate);
  Layout layout() const;
  // Each of these three tests compares layout() with a different value, so for a given layout
  // exactly one holds. With one account signed in, isSingleAccountSetup() is true and the other
  // two are false.
  bool isZeroAccountsSetup() const { return layout() == Layout::kNoAccount; }
  bool isSingleAccountSetup() const { return layout() == Layout::kOneAccount; }
  bool isMultipleAccountSetup() const { return layout() == Layout::kSeveralAccounts; }

  // The account card in the one-account layout (made on first use);
  // elsewhere a card that exists is let go and none is answered.
  std::shared_ptr<KRFTableViewControllerTableCellView> accountTableCellView();
  std::shared_ptr<KRAUserAccountSettingsTableViewController> accountSettingsTable();
  std::shared_ptr<plat::TableViewCell> cellForSection(int section);
  // This answers a reference to the field, not a copy. Copy the pointer if the cell must outlive a
  // change to the field or the table itself.
  const std::shared_ptr<KRFTableViewControllerTableCellView>& userAccountsTableCellView() const {
    return userAccountsTableCellView_;
  }
  const std::shared_ptr<KRFTableViewControllerTableCellView>& attributionsTableCellView() const {
    return attributionsTableCellView_;
  }
  const std::shared_ptr<plat::Label>& versionLabel() const { return versionLabel_; }

  void loadView() override;
  void didUnloadView() override;
  void viewDidLayoutSubviews() override;
  int numberOfSectionsInTableView(plat::TableView&) override;
  // One row per section is what lets the cell lookup below pass on path.section and drop the row.
  // A second row in a section would get the same cell as the first.
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 1; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override {
    return cellForSection(path.section);
  }
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

  void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&) override;
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                           int32_t) override;
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float) override;
  void userAccountsTable_didSelectUserAccount(KRAUserAccountsTableViewController&,
                                              const std::shared_ptr<KRMUserClient>& userClient) override;
  // The delegate's applicationSettings_didSelectAttributionPageWithTitle_pageURL takes the same
  // title and URL, with this table in place of the nested one as the sender.
  void attributionsTableViewController_didSelectAttributionPageWithTitle_pageURL(KRAAttributionsTableViewController&,
                                                                                const std::string& title,
                                                                                const plat::URL& url) override;

 protected:
  // A default-constructed table has a null modelRoot_ and no cells.
  KRAApplicationSettingsTableViewController() = default;

 private:
  void createTableCellViews();
  void updateVersionFooter();
  void reloadTable();
  std::shared_ptr<KRFTableViewControllerTableCellView> hostCard(const std::shared_ptr<KRFTableViewController>& table,
                                                                bool rounded);

  // A strong hold: the root lives at least as long as this table does.
  std::shared_ptr<KRMRoot> modelRoot_;
  // Weak, so a page that owns this table and is also its delegate does not form a cycle that would
  // keep both alive.
  std::weak_ptr<KRAApplicationSettingsTableDelegate> delegate_;
  // Cells that host a nested table. Of these, accountTableCellView_ belongs to the one-account
  // layout alone, so it can go back to null when accounts come or go.
  std::shared_ptr<KRFTableViewControllerTableCellView> userAccountsTableCellView_, accountTableCellView_,
      attributionsTableCellView_;
  std::shared_ptr<plat::TableViewCell> addAccountTableCellView_, sendFeedbackTableCellView_, signOutTableCellView_;
  std::shared_ptr<plat::Label> versionLabel_;
};
