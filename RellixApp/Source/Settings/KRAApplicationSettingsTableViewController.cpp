/*
 * Shows the settings as a table whose sections depend on how many accounts the model root holds:
 * none, one or several. The layout is worked out anew from the root on each query, and
 * cellForSection() maps a section to one of the cells kept as members, some of which host whole
 * tables of their own. Most cells are built when the view loads, but the single-account card is
 * made on demand and dropped once it no longer applies. Account changes and height changes of
 * hosted tables reload everything, and taps are passed on to a weakly held delegate.
 */
#include "RellixApp/Source/Settings/KRAApplicationSettingsTableViewController.h"

#include "Common/Source/KRCBundleUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "RellixApp/Source/Settings/KRASettingsCardLook.h"

std::shared_ptr<KRAApplicationSettingsTableViewController> KRAApplicationSettingsTableViewController::initWithModelRoot(
    const std::shared_ptr<KRMRoot>& root) {
  std::shared_ptr<KRAApplicationSettingsTableViewController> table(new KRAApplicationSettingsTableViewController());
  table->modelRoot_ = root;
  // Registration needs a shared pointer to the table, which does not exist yet inside the
  // constructor. A null root is accepted and gives the layout without accounts.
  if (root) root->addObserver(table);
  table->setSectionSeparatorHeight(kSectionSeparatorHeight);
  return table;
}

KRAApplicationSettingsTableViewController::~KRAApplicationSettingsTableViewController() = default;

void KRAApplicationSettingsTableViewController::setDelegate(const std::shared_ptr<KRAApplicationSettingsTableDelegate>& delegate) {
  if (delegate == delegate_.lock()) return;
  delegate_ = delegate;
  // An existing card keeps its own delegate reference and must be pointed at the new one. A card
  // made later picks up the current delegate in accountTableCellView().
  if (auto card = accountSettingsTable()) card->setDelegate(std::weak_ptr<KRAUserAccountSettingsTableDelegate>(delegate));
}

KRAApplicationSettingsTableViewController::Layout KRAApplicationSettingsTableViewController::layout() const {
  // A missing root counts as zero accounts, so a result of kOneAccount also tells callers that
  // modelRoot_ is set and its list has a first entry.
  const size_t count = modelRoot_ ? modelRoot_->userClients().size() : 0;
  if (count == 0) return Layout::kNoAccount;
  return count == 1 ? Layout::kOneAccount : Layout::kSeveralAccounts;
}

// Wraps a table controller in a cell and makes it a child of this controller. Code that drops such
// a cell must also call removeFromParentViewController() on its table, as accountTableCellView()
// and didUnloadView() do, or the child stays attached.
std::shared_ptr<KRFTableViewControllerTableCellView> KRAApplicationSettingsTableViewController::hostCard(
    const std::shared_ptr<KRFTableViewController>& table, bool rounded) {
  if (rounded) {
    table->view()->layer()->setCornerRadius(kCardCornerRadius);
    // The radius alone does not clip the rows drawn inside the table; masking cuts them to the
    // rounded shape.
    table->view()->layer()->setMasksToBounds(true);
  }
  addChildViewController(table);
  auto cell = KRFTableViewControllerTableCellView::initWithTableViewController(table);
  // As the cell's delegate, this controller hears when the hosted table changes height and can
  // reload.
  cell->setDelegate(self<KRAApplicationSettingsTableViewController>());
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  KRAApplySettingsCardStyle(*cell);
  return cell;
}

// Keeps the card in step with the model as well as returning it: outside the single-account setup
// it detaches and drops an existing card and returns null, otherwise it creates the card on first
// use and returns the same one afterwards.
std::shared_ptr<KRFTableViewControllerTableCellView> KRAApplicationSettingsTableViewController::accountTableCellView() {
  if (!isSingleAccountSetup()) {
    if (accountTableCellView_) {
      accountTableCellView_->tableViewController()->removeFromParentViewController();
      accountTableCellView_.reset();
    }
    return nullptr;
  }
  if (!accountTableCellView_) {
    // front() relies on the check above, since the list must have an entry here.
    auto card = KRAUserAccountSettingsTableViewController::initWithUserClient(modelRoot_->userClients().front());
    card->setDelegate(std::weak_ptr<KRAUserAccountSettingsTableDelegate>(delegate()));
    accountTableCellView_ = hostCard(card, true);
  }
  return accountTableCellView_;
}

std::shared_ptr<KRAUserAccountSettingsTableViewController> KRAApplicationSettingsTableViewController::accountSettingsTable() {
  if (!accountTableCellView_) return nullptr;
  // The cast needs no run-time check because accountTableCellView() is the one place that fills
  // this cell, and it does so with this table type.
  return std::static_pointer_cast<KRAUserAccountSettingsTableViewController>(accountTableCellView_->tableViewController());
}

void KRAApplicationSettingsTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  // The base call above has to come first, since the footer reads the table view's width.
  createTableCellViews();
  updateVersionFooter();
}

void KRAApplicationSettingsTableViewController::didUnloadView() {
  // Undoes createTableCellViews() and also drops the account card. Hosted tables are detached from
  // this controller before their cells go; the plain cells have no child to detach. The next
  // loadView() builds the cells again, and the card returns when its section is next asked for.
  for (auto* hosted : {&userAccountsTableCellView_, &accountTableCellView_, &attributionsTableCellView_})
    if (*hosted) {
      (*hosted)->tableViewController()->removeFromParentViewController();
      hosted->reset();
    }
  addAccountTableCellView_.reset();
  sendFeedbackTableCellView_.reset();
  signOutTableCellView_.reset();
  versionLabel_.reset();
  KRFTableViewController::didUnloadView();
}

void KRAApplicationSettingsTableViewController::createTableCellViews() {
  // The local variable hides the method of the same name within its own initializer, so this-> is
  // needed to reach the method.
  auto self = this->self<KRAApplicationSettingsTableViewController>();
  auto accounts =
      KRAUserAccountsTableViewController::initWithTableViewStyle_forModelRoot_selectedUserClient_accountsTableStyle(
          plat::TableViewStyle::Plain, modelRoot_, nullptr, KRAUserAccountsTableStyleSettings);
  accounts->setDelegate(self);
  // These cells are built whatever the number of accounts, so a change of layout only picks other
  // cells and does not have to create them.
  userAccountsTableCellView_ = hostCard(accounts, true);

  addAccountTableCellView_ = KRATableCellUtilities::kraButtonCellWithStyle_position_title(
      plat::TableViewCellStyle::Default, kCardButtonPosition,
      KRAStrings::stringForId(KRAStringId::application_settings_add_account_button_title));
  addAccountTableCellView_->setAccessoryView(plat::ImageView::imageViewWithImage(KRAImages::imageForIconId(kAddIconId)));
  KRAApplySettingsCardStyle(*addAccountTableCellView_);
  signOutTableCellView_ = KRASettingsDestructiveButtonCellWithTitle(
      KRAStrings::stringForId(KRAStringId::application_settings_sign_out_button_title));
  sendFeedbackTableCellView_ = KRATableCellUtilities::kraNavigationButtonCellWithStyle_position_title(
      plat::TableViewCellStyle::Default, kCardButtonPosition,
      KRAStrings::stringForId(KRAStringId::application_settings_send_user_feedback_button_title));
  KRAApplySettingsCardStyle(*sendFeedbackTableCellView_);

  auto attributions = KRAAttributionsTableViewController::init();
  attributions->setDelegate(self);
  // The attributions table is hosted without rounded corners, unlike the two account tables.
  attributionsTableCellView_ = hostCard(attributions, false);
}

void KRAApplicationSettingsTableViewController::updateVersionFooter() {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  // An unknown version becomes an empty string, so the footer is still shown with its surrounding
  // text.
  label->setText(KRAFormat(KRAStrings::stringForId(KRAStringId::application_settings_version),
                           {KRCBundleUtilities::versionString().value_or(std::string())}));
  label->setTextAlignment(plat::TextAlignment::Center);
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraApplicationVersion));
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  // sizeToFit() supplies the height for the font. The width is then widened to the table's,
  // because centred text is centred within the label and not within the table.
  label->sizeToFit();
  plat::Rect frame = label->frame();
  frame.size.width = tableView()->bounds().size.width;
  label->setFrame(frame);
  versionLabel_ = label;
  tableView()->setTableFooterView(label);
}

void KRAApplicationSettingsTableViewController::viewDidLayoutSubviews() {
  KRFTableViewController::viewDidLayoutSubviews();
  // The footer spans the table as the table's width changes.
  if (versionLabel_ && versionLabel_->frame().size.width != tableView()->bounds().size.width) {
    plat::Rect frame = versionLabel_->frame();
    frame.size.width = tableView()->bounds().size.width;
    versionLabel_->setFrame(frame);
    tableView()->setTableFooterView(versionLabel_);
  }
}

// These counts have to agree with the sections that cellForSection() knows. A new layout needs a
// count here, its cells there and its taps in tableView_didSelectRowAtIndexPath().
int KRAApplicationSettingsTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  switch (layout()) {
    case Layout::kNoAccount: return kNoAccountSectionCount;
    case Layout::kOneAccount: return kOneAccountSectionCount;
    case Layout::kSeveralAccounts: return kAccountsSectionCount;
  }
  return 0;
}

std::shared_ptr<plat::TableViewCell> KRAApplicationSettingsTableViewController::cellForSection(int section) {
  switch (layout()) {
    case Layout::kNoAccount:
      // Called for its effect and not its result: with no account left, it detaches and drops the
      // card of the last one. The layout for several accounts does the same below.
      accountTableCellView();
      if (section == kNoAccountFeedbackSection) return sendFeedbackTableCellView_;
      if (section == kNoAccountAttributionsSection) return attributionsTableCellView_;
      return nullptr;
    case Layout::kOneAccount:
      switch (section) {
        case kOneAccountCardSection: return accountTableCellView();
        case kOneAccountAddAccountSection: return addAccountTableCellView_;
        case kOneAccountFeedbackSection: return sendFeedbackTableCellView_;
        case kOneAccountAttributionsSection: return attributionsTableCellView_;
        // Signing out from this table is offered for a single account only; with several, the user
        // goes through an account's own page.
        case kOneAccountSignOutSection: return signOutTableCellView_;
        default: return nullptr;
      }
    case Layout::kSeveralAccounts:
      accountTableCellView();
      switch (section) {
        case kAccountsListSection: return userAccountsTableCellView_;
        case kAccountsAddAccountSection: return addAccountTableCellView_;
        case kAccountsFeedbackSection: return sendFeedbackTableCellView_;
        case kAccountsAttributionsSection: return attributionsTableCellView_;
        default: return nullptr;
      }
  }
  return nullptr;
}

float KRAApplicationSettingsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table,
                                                                                  plat::IndexPath path) {
  auto cell = cellForSection(path.section);
  // A section without a cell takes no height.
  if (!cell) return 0;
  // The hosted tables size themselves to their content first.
  if (auto hosted = std::dynamic_pointer_cast<KRFTableViewControllerTableCellView>(cell)) {
    // Fits the hosted table to the current table width and gives the cell that height, so the
    // bounds read below are up to date. Plain button cells skip this and keep the height they were
    // created with.
    const plat::Size fitted = hosted->sizeThatFits(plat::Size{table.bounds().size.width, 0});
    hosted->setFrame(plat::RectMake(0, 0, table.bounds().size.width, fitted.height));
  }
  return cell->bounds().size.height;
}

void KRAApplicationSettingsTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                            plat::TableViewCell& cell,
                                                                                            plat::IndexPath) {
  // Applies to hosted cards too: with a clear cell, the area outside a card's rounded corners does
  // not show the cell's colour.
  cell.setBackgroundColor(plat::Color{0, 0, 0, 0});
}

void KRAApplicationSettingsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                 plat::IndexPath path) {
  // The row is deselected before the delegate check, so no highlight remains even when nobody
  // handles the tap.
  table.deselectRowAtIndexPath_animated(path, false);
  auto delegate = this->delegate();
  if (!delegate) return;
  switch (layout()) {
    case Layout::kNoAccount:
      // Sections that host a table have no branch in this switch, because those tables report
      // their own taps through their delegates. The feedback button is the one row handled here
      // when there is no account.
      if (path.section == kNoAccountFeedbackSection) delegate->applicationSettingsDidSelectSendFeedback(*this);
      break;
    case Layout::kOneAccount:
      if (path.section == kOneAccountAddAccountSection)
        delegate->applicationSettingsDidSelectAddAccount(*this);
      else if (path.section == kOneAccountFeedbackSection)
        delegate->applicationSettingsDidSelectSendFeedback(*this);
      else if (path.section == kOneAccountSignOutSection)
        delegate->applicationSettings_didSelectSignOutForUserAccount(*this, modelRoot_->userClients().front());
      break;
    case Layout::kSeveralAccounts:
      if (path.section == kAccountsAddAccountSection)
        delegate->applicationSettingsDidSelectAddAccount(*this);
      else if (path.section == kAccountsFeedbackSection)
        delegate->applicationSettingsDidSelectSendFeedback(*this);
      break;
  }
}

void KRAApplicationSettingsTableViewController::reloadTable() {
  // Before the view is loaded there is nothing to refresh: the first load reads the root's current
  // accounts anyway.
  if (isViewLoaded()) tableView()->reloadData();
}

// A full reload is needed because the sections themselves can change: going from one account to
// two replaces the card with the accounts list and takes away the sign-out button.
void KRAApplicationSettingsTableViewController::root_didAddUserClient(const std::shared_ptr<KRMRoot>&,
                                                                      const std::shared_ptr<KRMUserClient>&) {
  reloadTable();
}

// The reason for the removal makes no difference here. Dropping from two accounts to one brings
// the card back, created when its section is next asked for.
void KRAApplicationSettingsTableViewController::root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&,
                                                                                    const std::shared_ptr<KRMUserClient>&,
                                                                                    int32_t) {
  reloadTable();
}

// The reported height is not used; the reload makes the table ask for row heights again, and the
// hosted table is measured there.
void KRAApplicationSettingsTableViewController::tableViewTableCellView_didUpdateCellViewHeight(
    KRFTableViewControllerTableCellView&, float) {
  reloadTable();
}

void KRAApplicationSettingsTableViewController::userAccountsTable_didSelectUserAccount(
    KRAUserAccountsTableViewController&, const std::shared_ptr<KRMUserClient>& userClient) {
  // Reached from the accounts list, which is shown when there are several accounts. Without a
  // delegate the tap has no effect.
  if (auto delegate = this->delegate()) delegate->applicationSettings_didSelectUserAccount(*this, userClient);
}

void KRAApplicationSettingsTableViewController::attributionsTableViewController_didSelectAttributionPageWithTitle_pageURL(
    KRAAttributionsTableViewController&, const std::string& title, const plat::URL& url) {
  // The title and address pass through unchanged; opening the page is left to the delegate, since
  // this table does no navigation of its own.
  if (auto delegate = this->delegate())
    delegate->applicationSettings_didSelectAttributionPageWithTitle_pageURL(*this, title, url);
}
