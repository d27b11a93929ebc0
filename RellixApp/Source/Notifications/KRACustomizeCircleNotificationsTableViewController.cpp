#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsTableViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/TableView.h"
#include "RellixApp/Source/Notifications/KRACircleNotificationsSectionHeaderView.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsViewCell.h"

std::shared_ptr<KRACustomizeCircleCardTableViewController>
KRACustomizeCircleCardTableViewController::initWithChatAclSettings_circles_circleSelectionHandler(
    std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles, CircleSelectionHandler handler) {
  std::shared_ptr<KRACustomizeCircleCardTableViewController> c(new KRACustomizeCircleCardTableViewController());
  c->chatAclSettings_ = std::move(settings);
  c->circles_ = std::move(circles);
  c->circleSelectionHandler_ = std::move(handler);
  return c;
}

void KRACustomizeCircleCardTableViewController::viewDidLoad() {
  KRFTableViewController::viewDidLoad();
  auto table = tableView();
  table->setRowHeight(kRowHeight);
  table->setBackgroundView(nullptr);
  table->setBackgroundColor(plat::Color{1, 1, 1, 1});
  table->setShowsVerticalScrollIndicator(false);
  table->registerClass_forCellReuseIdentifier(
      [](const std::string& identifier) -> std::shared_ptr<plat::TableViewCell> {
        return KRACustomizeCircleNotificationsViewCell::initWithReuseIdentifier(identifier);
      },
      KRACustomizeCircleNotificationsViewCell::kReuseIdentifier);
}

int KRACustomizeCircleCardTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  if (section == kCirclesSection) return static_cast<int>(circles_.size());
  return section == kOtherSection ? 1 : 0;
}

bool KRACustomizeCircleCardTableViewController::doesRowRequireInvite(plat::IndexPath path) const {
  if (!chatAclSettings_) return false;
  if (path.section == kCirclesSection) {
    if (path.row < 0 || path.row >= static_cast<int>(circles_.size()) || !circles_[static_cast<size_t>(path.row)])
      return false;
    return chatAclSettings_->notificationLevelForCircle(*circles_[static_cast<size_t>(path.row)]) ==
           KRMChatAclNotificationLevelInvite;
  }
  return chatAclSettings_->publicNotificationLevel() == KRMChatAclNotificationLevelInvite;
}

std::shared_ptr<plat::TableViewCell> KRACustomizeCircleCardTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  auto cell = std::dynamic_pointer_cast<KRACustomizeCircleNotificationsViewCell>(
      table.dequeueReusableCellWithIdentifier_forIndexPath(KRACustomizeCircleNotificationsViewCell::kReuseIdentifier, path));
  if (!cell) cell = KRACustomizeCircleNotificationsViewCell::initWithReuseIdentifier(KRACustomizeCircleNotificationsViewCell::kReuseIdentifier);
  std::string name;
  if (path.section == kCirclesSection) {
    if (path.row >= 0 && path.row < static_cast<int>(circles_.size()) && circles_[static_cast<size_t>(path.row)])
      name = circles_[static_cast<size_t>(path.row)]->displayName();
  } else {
    name = KRAStrings::stringForId(KRAStringId::circle_notifications_public_circle_item_title);
  }
  cell->updateCircleName_indexPath_doesRequireInvite(name, path, doesRowRequireInvite(path));
  return cell;
}

float KRACustomizeCircleCardTableViewController::tableView_heightForHeaderInSection(plat::TableView&, int) {
  return KRACircleNotificationsSectionHeaderView::fittedHeight();
}

std::shared_ptr<plat::View> KRACustomizeCircleCardTableViewController::tableView_viewForHeaderInSection(plat::TableView&,
                                                                                                      int section) {
  auto header = KRACircleNotificationsSectionHeaderView::init();
  header->setWidthInset(kHeaderWidthInset);
  header->updateTitle(KRAStrings::stringForId(section == kCirclesSection ? KRAStringId::circle_notifications_section_circles_title
                                                                         : KRAStringId::circle_notifications_section_other_title));
  return header;
}

void KRACustomizeCircleCardTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                          plat::TableViewCell& cell,
                                                                                          plat::IndexPath) {
  cell.setBackgroundColor(plat::Color{1, 1, 1, 1});
}

void KRACustomizeCircleCardTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                plat::IndexPath path) {
  table.deselectRowAtIndexPath_animated(path, false);
  std::shared_ptr<KRMKVexoCircle> circle;
  if (path.section == kCirclesSection && path.row >= 0 && path.row < static_cast<int>(circles_.size()))
    circle = circles_[static_cast<size_t>(path.row)];
  if (circleSelectionHandler_) circleSelectionHandler_(circle);
}

void KRACustomizeCircleCardTableViewController::reloadAclData() {
  if (isViewLoaded()) tableView()->reloadData();
}

std::shared_ptr<KRACustomizeCircleNotificationsTableViewController>
KRACustomizeCircleNotificationsTableViewController::initWithChatAclSettings_circles(std::shared_ptr<KRMChatAclSettings> settings,
                                                                                    KRACircles circles) {
  std::shared_ptr<KRACustomizeCircleNotificationsTableViewController> c(new KRACustomizeCircleNotificationsTableViewController());
  c->chatAclSettings_ = std::move(settings);
  c->circles_ = std::move(circles);
  return c;
}

void KRACustomizeCircleNotificationsTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  createTableCellViews();
}

void KRACustomizeCircleNotificationsTableViewController::didUnloadView() {
  customizeCircleCardTableViewCell_.reset();
  card_.reset();
  KRFTableViewController::didUnloadView();
}

void KRACustomizeCircleNotificationsTableViewController::createTableCellViews() {
  std::weak_ptr<KRACustomizeCircleNotificationsTableViewController> weak =
      weakSelf<KRACustomizeCircleNotificationsTableViewController>();
  card_ = KRACustomizeCircleCardTableViewController::initWithChatAclSettings_circles_circleSelectionHandler(
      chatAclSettings_, circles_, [weak](const std::shared_ptr<KRMKVexoCircle>& circle) {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate())
          delegate->circleNotifications_didSelectCircle_withChatAclSettings(*self, circle, self->chatAclSettings_);
      });
  customizeCircleCardTableViewCell_ = KRFTableViewControllerTableCellView::initWithTableViewController(card_);
  card_->view()->layer()->setCornerRadius(kCardCornerRadius);
  card_->view()->layer()->setMasksToBounds(true);
  customizeCircleCardTableViewCell_->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  KRATableCellUtilities::applyKRACardStyle(*customizeCircleCardTableViewCell_);
  customizeCircleCardTableViewCell_->setDelegate(
      this->self<KRACustomizeCircleNotificationsTableViewController>());
}

std::shared_ptr<plat::TableViewCell> KRACustomizeCircleNotificationsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath) {
  if (!customizeCircleCardTableViewCell_) createTableCellViews();
  return customizeCircleCardTableViewCell_;
}

float KRACustomizeCircleNotificationsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table,
                                                                                          plat::IndexPath) {
  if (!customizeCircleCardTableViewCell_) createTableCellViews();
  return customizeCircleCardTableViewCell_->sizeThatFits(plat::Size{table.bounds().size.width, 0}).height;
}

void KRACustomizeCircleNotificationsTableViewController::tableViewTableCellView_didUpdateCellViewHeight(
    KRFTableViewControllerTableCellView&, float) {
  if (isViewLoaded()) tableView()->reloadData();
}

void KRACustomizeCircleNotificationsTableViewController::reloadAclData() {
  if (isViewLoaded() && card_) card_->reloadAclData();
}
