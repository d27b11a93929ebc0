#include "RellixApp/Source/Settings/KRAUserAccountsTableViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "RellixApp/Source/Settings/KRAUserAccountTableCellView.h"

std::shared_ptr<KRAUserAccountsTableViewController>
KRAUserAccountsTableViewController::initWithTableViewStyle_forModelRoot_selectedUserClient_accountsTableStyle(
    plat::TableViewStyle style, const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected,
    int32_t accountsTableStyle) {
  std::shared_ptr<KRAUserAccountsTableViewController> table(new KRAUserAccountsTableViewController(style));
  table->selectedUserClient_ = selected;
  table->accountsTableStyle_ = accountsTableStyle;
  table->modelRoot_ = root;
  if (root) root->addObserver(table);
  return table;
}

KRAUserAccountsTableViewController::~KRAUserAccountsTableViewController() = default;

float KRAUserAccountsTableViewController::rowHeight() { return KRAUserAccountTableCellView::fixedHeight(); }

void KRAUserAccountsTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->registerClass_forCellReuseIdentifier(
      [](const std::string& identifier) -> std::shared_ptr<plat::TableViewCell> {
        return KRAUserAccountTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, identifier);
      },
      KRAUserAccountTableCellView::kReuseIdentifier);
  table->setRowHeight(rowHeight());
  if (accountsTableStyle_ == KRAUserAccountsTableStyleSwitcher)
    table->setSeparatorColor(KRAColorForRole(KRAColorRole::kraUserAccountSwitcherCellSeparator));
  updateTable();
}

void KRAUserAccountsTableViewController::updateTable() {
  if (!isViewLoaded()) return;
  tableUserClients_ = modelRoot_ ? modelRoot_->userClients() : std::vector<std::shared_ptr<KRMUserClient>>{};
  tableView()->reloadData();
}

void KRAUserAccountsTableViewController::root_didAddUserClient(const std::shared_ptr<KRMRoot>&,
                                                               const std::shared_ptr<KRMUserClient>&) {
  updateTable();
}

void KRAUserAccountsTableViewController::root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&,
                                                                             const std::shared_ptr<KRMUserClient>& client,
                                                                             int32_t) {
  if (client && client == selectedUserClient_) selectedUserClient_.reset();
  updateTable();
}

int KRAUserAccountsTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int) {
  return static_cast<int>(tableUserClients_.size());
}

std::shared_ptr<plat::TableViewCell> KRAUserAccountsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  auto cell = std::dynamic_pointer_cast<KRAUserAccountTableCellView>(
      table.dequeueReusableCellWithIdentifier_forIndexPath(KRAUserAccountTableCellView::kReuseIdentifier, path));
  if (!cell || path.row < 0 || path.row >= static_cast<int>(tableUserClients_.size())) return cell;
  const auto& client = tableUserClients_[static_cast<size_t>(path.row)];
  cell->setUserClient(client);
  KRATableCellUtilities::applyKRATableCellStyle(*cell);
  if (accountsTableStyle_ == KRAUserAccountsTableStyleSettings)
    cell->setHasDisclosureIndicator(true);
  else if (accountsTableStyle_ == KRAUserAccountsTableStyleSwitcher)
    cell->setIsChecked(client && client == selectedUserClient_);
  return cell;
}

void KRAUserAccountsTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                     plat::TableViewCell& cell,
                                                                                     plat::IndexPath) {
  if (accountsTableStyle_ == KRAUserAccountsTableStyleSettings)
    cell.setBackgroundColor(plat::Color{0, 0, 0, 0});
  else if (accountsTableStyle_ == KRAUserAccountsTableStyleSwitcher)
    cell.setBackgroundColor(KRAColorForRole(KRAColorRole::kraNavigationBar));
}

void KRAUserAccountsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  table.deselectRowAtIndexPath_animated(path, false);
  if (path.row < 0 || path.row >= static_cast<int>(tableUserClients_.size())) return;
  auto client = tableUserClients_[static_cast<size_t>(path.row)];
  if (auto delegate = this->delegate()) delegate->userAccountsTable_didSelectUserAccount(*this, client);
}
