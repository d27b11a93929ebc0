#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"

#include <algorithm>
#include <cmath>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

namespace {
constexpr int32_t kBackIconId = 10;
constexpr int32_t kNoBlockImageId = 135;
constexpr int32_t kNoInviteImageId = 136;
constexpr float kEmptyListGap = 10;

// Two screens' worth of the smallest rows.
uint32_t maximumResults() {
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  const float tallest = std::max(screen.size.width, screen.size.height);
  return 2 * static_cast<uint32_t>(std::ceil(tallest / KRAEntityTableDataSource::minimumRowHeight()));
}
}  // namespace

std::shared_ptr<KRAQueriedEntitiesTableViewController> KRAQueriedEntitiesTableViewController::initWithPlaceholder_imageId(
    const std::string& placeholder, int32_t imageId) {
  std::shared_ptr<KRAQueriedEntitiesTableViewController> table(new KRAQueriedEntitiesTableViewController());
  table->placeholder_ = placeholder;
  table->imageId_ = imageId;
  return table;
}

void KRAQueriedEntitiesTableViewController::setAccessoryProvider(std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider) {
  if (provider == accessoryProvider_) return;
  accessoryProvider_ = std::move(provider);
  if (isViewLoaded()) tableView()->reloadData();
}

void KRAQueriedEntitiesTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // The rows are white cards on the grey; a separator showed only beside
  // the content view, under the accessory.
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  setSectionSeparatorHeight(10);
  emptyListImage_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(imageId_));
  emptyListLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  emptyListLabel_->setText(placeholder_);
  emptyListLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraNoResultsPlaceholder));
  emptyListLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraNoResultsPlaceholder));
  emptyListLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  emptyListLabel_->setTextAlignment(plat::TextAlignment::Center);
  emptyListLabel_->setNumberOfLines(0);
  // Over the table's empty area, shown only while the list is empty.
  table->addSubview(emptyListImage_);
  table->addSubview(emptyListLabel_);
  if (dataSource_) dataSource_->setTableView(table);
  updateTableBackground();
  queryData();
}

void KRAQueriedEntitiesTableViewController::queryData() {
  if (dataSource_) dataSource_->queryNewestDataWithForceRefresh(false);
}

void KRAQueriedEntitiesTableViewController::updateTableBackground() {
  if (!emptyListLabel_) return;
  // The empty list's look, centred in the table.
  const bool empty = !dataSource_ || dataSource_->numberOfLoadedDataEntries() == 0;
  const bool shown = empty && dataSource_ && dataSource_->hasLoadedNewestData();
  emptyListLabel_->setHidden(!shown);
  emptyListImage_->setHidden(!shown);
  const plat::Rect bounds = tableView()->bounds();
  const plat::Size image = emptyListImage_->sizeThatFits(plat::Size{0, 0});
  const float labelHeight = emptyListLabel_->sizeThatFits(plat::Size{bounds.size.width, 0}).height;
  const float top = std::max(0.0f, (bounds.size.height - image.height - kEmptyListGap - labelHeight) / 2);
  emptyListImage_->setFrame(plat::RectMake((bounds.size.width - image.width) / 2, top, image.width, image.height));
  emptyListLabel_->setFrame(plat::RectMake(0, top + image.height + kEmptyListGap, bounds.size.width, labelHeight));
}

int KRAQueriedEntitiesTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int) {
  return dataSource_ ? dataSource_->numberOfLoadedDataEntries() : 0;
}

std::shared_ptr<plat::TableViewCell> KRAQueriedEntitiesTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  auto cell = dataSource_ ? dataSource_->cellForRow(path.row) : nullptr;
  if (auto row = std::dynamic_pointer_cast<KRAPersonTableCellView>(cell)) row->setAccessoryProvider(accessoryProvider_);
  return cell;
}

float KRAQueriedEntitiesTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  return dataSource_ ? dataSource_->heightForRow(path.row) : 0;
}

void KRAQueriedEntitiesTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  if (dataSource_) dataSource_->didSelectRow(path.row);
}

void KRAQueriedEntitiesTableViewController::tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
    const std::shared_ptr<KRFTableDataSource>&, int32_t resultCode, plat::Point change, const KRFRowPair*) {
  if (!isViewLoaded() || !KRMIsSuccessResultCode(resultCode)) return;
  auto table = loadedTableView();
  const plat::Point offset = table->contentOffset();
  table->reloadData();
  // Before its first layout the table has no rows in sight to keep.
  if (table->bounds().size.height <= 0) {
    updateTableBackground();
    if (auto page = page_.lock()) page->updateNavigationItem();
    return;
  }
  plat::Point moved{offset.x + change.x, offset.y + change.y};
  // At rest the offset stays within the rows; a drag keeps it as it is.
  if (!table->isDragging() && !table->isDecelerating()) {
    moved.y = std::max(moved.y, table->scrolledToTopContentOffset().y);
    moved.y = std::min(moved.y, table->scrolledToBottomContentOffset().y);
  }
  table->setContentOffset(moved);
  updateTableBackground();
  if (auto page = page_.lock()) page->updateNavigationItem();
}

std::shared_ptr<KRAEntitiesNavigationPageViewController> KRAEntitiesNavigationPageViewController::pageWithTitle_userClient_table(
    const std::string& title, const std::shared_ptr<KRMUserClient>& userClient,
    std::shared_ptr<KRAQueriedEntitiesTableViewController> table) {
  std::shared_ptr<KRAEntitiesNavigationPageViewController> page(new KRAEntitiesNavigationPageViewController());
  page->title_ = title;
  page->userClient_ = userClient;
  page->tableViewController_ = std::move(table);
  page->tableViewController_->setPage(page);
  page->addChildViewController(page->tableViewController_);
  return page;
}

std::shared_ptr<KRAEntitiesNavigationPageViewController> KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  auto table = KRAQueriedEntitiesTableViewController::initWithPlaceholder_imageId(
      KRAStrings::stringForId(KRAStringId::application_settings_blocked_people_empty_list_placeholder), kNoBlockImageId);
  auto page = pageWithTitle_userClient_table(
      KRAStrings::stringForId(KRAStringId::application_settings_blocked_people_button_title), userClient, table);
  std::weak_ptr<KRAEntitiesNavigationPageViewController> weak = page;
  std::weak_ptr<KRAQueriedEntitiesTableViewController> weakTable = table;
  table->setDataSource(KRABlockedUsersTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      userClient, table, maximumResults(), [weak](const KRAPeopleEntity& entity) {
        if (auto self = weak.lock()) self->didSelectEntity(entity);
      }));
  KRAEntityTableCellAccessoryProvider::Owner owner;
  // Every unblock asks for the list again, whatever its answer.
  owner.didUnblock = [weakTable](KRAEntityTableCellView*) {
    if (auto t = weakTable.lock()) t->queryData();
  };
  owner.showAlert = [weakTable](const std::string& title, const std::string& message) {
    if (auto t = weakTable.lock())
      t->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
          title, message, KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
  };
  table->setAccessoryProvider(KRABlockedUsersCellAccessoryProvider::initWithOwner(std::move(owner)));
  return page;
}

std::shared_ptr<KRAEntitiesNavigationPageViewController>
KRAEntitiesNavigationPageViewController::circleMembersPageWithCircle_userClient(const std::shared_ptr<KRMKVexoCircle>& circle,
                                                                                const std::shared_ptr<KRMUserClient>& userClient) {
  auto table = KRAQueriedEntitiesTableViewController::initWithPlaceholder_imageId(
      KRAStrings::stringForId(KRAStringId::circle_members_empty_list_placeholder), kNoInviteImageId);
  auto page = pageWithTitle_userClient_table(circle ? circle->displayName() : std::string(), userClient, table);
  std::weak_ptr<KRAEntitiesNavigationPageViewController> weak = page;
  table->setDataSource(KRACircleMembersTableDataSource::initWithCircle_delegate_maximumResults_rowSelectionHandler(
      circle, userClient, table, maximumResults(), [weak](const KRAPeopleEntity& entity) {
        if (auto self = weak.lock()) self->didSelectEntity(entity);
      }));
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAEntitiesNavigationPageViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        title_, self<KRFViewController>());
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kBackIconId), KRAImages::imageForIconId(kBackIconId + 1), "didSelectBack");
    updateNavigationItem();
  }
  return navigationItem_->item();
}

void KRAEntitiesNavigationPageViewController::updateNavigationItem() {
  if (!navigationItem_) return;
  const auto item = navigationItem_->item();
  const uint32_t count = tableViewController_->entitiesCount();
  item->setTitle(title_);
  if (count < 2) {
    item->setTitleView(nullptr);
    return;
  }
  // From two on the count is a second row under the title: on one line the
  // two overran the bar.
  constexpr float kTwoRowGap = -4;
  const plat::Color clear{0, 0, 0, 0};
  auto layout = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
  layout->setSubviewSizingMode(KRFSubviewSizingModeFit);
  layout->setVerticalGap(kTwoRowGap);
  layout->setIsCompressedGap(true);
  auto title = plat::Label::labelWithFrame(plat::Rect{});
  title->setText(title_);
  title->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitleTwoRow));
  title->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarTitle));
  title->setBackgroundColor(clear);
  auto second = plat::Label::labelWithFrame(plat::Rect{});
  second->setText(
      KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, count), {std::to_string(count)}));
  second->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarParticipantCountSecondRow));
  second->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarConversationParticipantCount));
  second->setBackgroundColor(clear);
  layout->addSubview(title);
  layout->addSubview(second);
  layout->sizeToFit();
  item->setTitleView(layout);
}

void KRAEntitiesNavigationPageViewController::loadContentView() {
  auto content = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(tableViewController_, {0, 7, 0, 7});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(content);
}

bool KRAEntitiesNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                       const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    removeViewControllerAnimated_completion(true, nullptr);
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAEntitiesNavigationPageViewController::didSelectEntity(const KRAPeopleEntity& entity) {
  auto navigation = navigationController();
  if (!navigation) return;
  if (entity.circle) {
    navigation->pushViewController_animated(circleMembersPageWithCircle_userClient(entity.circle, userClient_), true);
  } else if (entity.person) {
    navigation->pushViewController_animated(KRAProfileNavigationPageViewController::initWithPerson(entity.person), true);
  } else if (entity.vexoPerson) {
    navigation->pushViewController_animated(
        KRAProfileNavigationPageViewController::initWithVexoPerson_userClient(entity.vexoPerson, userClient_), true);
  }
}
