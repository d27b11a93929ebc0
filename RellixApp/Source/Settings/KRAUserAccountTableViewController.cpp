#include "RellixApp/Source/Settings/KRAUserAccountTableViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "RellixApp/Source/Settings/KRASettingsCardLook.h"

std::shared_ptr<KRAUserAccountTableViewController> KRAUserAccountTableViewController::initWithUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  std::shared_ptr<KRAUserAccountTableViewController> table(new KRAUserAccountTableViewController());
  table->userClient_ = userClient;
  table->setSectionSeparatorHeight(kSectionSeparatorHeight);
  return table;
}

void KRAUserAccountTableViewController::setDelegate(const std::shared_ptr<KRAUserAccountTableDelegate>& delegate) {
  if (delegate == delegate_.lock()) return;
  delegate_ = delegate;
  if (auto card = accountSettingsTable()) card->setDelegate(std::weak_ptr<KRAUserAccountSettingsTableDelegate>(delegate));
}

std::shared_ptr<KRAUserAccountSettingsTableViewController> KRAUserAccountTableViewController::accountSettingsTable() const {
  if (!accountTableCellView_) return nullptr;
  return std::static_pointer_cast<KRAUserAccountSettingsTableViewController>(accountTableCellView_->tableViewController());
}

void KRAUserAccountTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  createTableCellViews();
}

void KRAUserAccountTableViewController::didUnloadView() {
  accountTableCellView_.reset();
  signOutTableCellView_.reset();
  KRFTableViewController::didUnloadView();
}

void KRAUserAccountTableViewController::createTableCellViews() {
  auto self = this->self<KRAUserAccountTableViewController>();
  auto card = KRAUserAccountSettingsTableViewController::initWithUserClient(userClient_);
  card->setDelegate(std::weak_ptr<KRAUserAccountSettingsTableDelegate>(delegate()));
  card->view()->layer()->setCornerRadius(kCardCornerRadius);
  card->view()->layer()->setMasksToBounds(true);
  addChildViewController(card);
  accountTableCellView_ = KRFTableViewControllerTableCellView::initWithTableViewController(card);
  accountTableCellView_->setDelegate(self);
  accountTableCellView_->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  KRAApplySettingsCardStyle(*accountTableCellView_);
  signOutTableCellView_ = KRASettingsDestructiveButtonCellWithTitle(
      KRAStrings::stringForId(KRAStringId::application_settings_sign_out_button_title));
}

std::shared_ptr<plat::TableViewCell> KRAUserAccountTableViewController::cellForSection(int section) const {
  if (section == kAccountSection) return accountTableCellView_;
  if (section == kSignOutSection) return signOutTableCellView_;
  return nullptr;
}

float KRAUserAccountTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  auto cell = cellForSection(path.section);
  if (!cell) return 0;
  if (path.section == kAccountSection) {
    const plat::Size fitted = accountTableCellView_->sizeThatFits(plat::Size{table.bounds().size.width, 0});
    accountTableCellView_->setFrame(plat::RectMake(0, 0, table.bounds().size.width, fitted.height));
  }
  return cell->bounds().size.height;
}

void KRAUserAccountTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                    plat::TableViewCell& cell,
                                                                                    plat::IndexPath) {
  cell.setBackgroundColor(plat::Color{0, 0, 0, 0});
}

void KRAUserAccountTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  table.deselectRowAtIndexPath_animated(path, false);
  if (path.section != kSignOutSection) return;
  if (auto delegate = this->delegate()) delegate->userAccountTable_didSelectSignOutForUserAccount(*this, userClient_);
}

void KRAUserAccountTableViewController::tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&,
                                                                                       float) {
  if (isViewLoaded()) tableView()->reloadData();
}
