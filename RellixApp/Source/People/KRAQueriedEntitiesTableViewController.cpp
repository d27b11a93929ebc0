/*
 * Shows the rows of one data source and keeps the top indicator and the empty-list background in
 * step with it. Loading the view, queryData or a pull starts a query; the answer returns through
 * the data source's delegate call, which reloads the table, restores the scroll position and tells
 * this table's own delegate the new count. The source should be set before the view loads, because
 * setDataSource only stores it and loadView is what hands it the table and starts the first query.
 */
#include "RellixApp/Source/People/KRAQueriedEntitiesTableViewController.h"

#include <algorithm>
#include <cmath>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"

namespace {
constexpr float kSectionGap = 10;
constexpr float kEmptyListGap = 10;
}  // namespace

std::shared_ptr<KRAQueriedEntitiesTableViewController>
KRAQueriedEntitiesTableViewController::initWithUserClient_noResultsPlaceholder_noResultsImage(
    const std::shared_ptr<KRMUserClient>& userClient, const std::string& placeholder, std::shared_ptr<plat::Image> image) {
  // The constructor is protected, which rules out std::make_shared here.
  std::shared_ptr<KRAQueriedEntitiesTableViewController> table(new KRAQueriedEntitiesTableViewController());
  table->userClient_ = userClient;
  table->noResultsPlaceholder_ = placeholder;
  table->noResultsImage_ = std::move(image);
  return table;
}

// Takes the longer side so the count also suffices after a rotation. For a side of 800 and a
// smallest row of 48, 800 / 48 rounds up to 17 and the result is 34.
uint32_t KRAQueriedEntitiesTableViewController::maximumResultsForScreen() {
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  const float tallest = std::max(screen.size.width, screen.size.height);
  return 2 * static_cast<uint32_t>(std::ceil(tallest / KRAEntityTableDataSource::minimumRowHeight()));
}

// Rows take the provider when their cell is asked for, so a table already loaded must reload; one
// not yet loaded picks it up with its first cells.
void KRAQueriedEntitiesTableViewController::setAccessoryProvider(std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider) {
  if (provider == accessoryProvider_) return;
  accessoryProvider_ = std::move(provider);
  if (isViewLoaded()) tableView()->reloadData();
}

void KRAQueriedEntitiesTableViewController::loadView() {
  KRAEntitiesTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // The rows are white cards on the grey; a separator showed only beside
  // the content view, under the accessory.
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  setSectionSeparatorHeight(kSectionGap);
  createTableBackground();
  // The source gets its table, and the background exists, before the query starts, so both are in
  // place for the answer.
  if (dataSource_) dataSource_->setTableView(table);
  isPullToRefreshEnabled_ = true;
  if (dataSource_) dataSource_->queryNewestDataWithForceRefresh(false);
  updateActivityIndicator();
}

// Builds a column of picture and text, leaving out whichever is missing. It starts hidden, so the
// placeholder does not flash up before the first answer.
void KRAQueriedEntitiesTableViewController::createTableBackground() {
  auto inner = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
  inner->setVerticalGap(kEmptyListGap);
  inner->setSubviewSizingMode(KRFSubviewSizingModeFit);
  if (noResultsImage_) inner->addSubview(plat::ImageView::imageViewWithImage(noResultsImage_));
  if (!noResultsPlaceholder_.empty()) {
    auto label = plat::Label::labelWithFrame(plat::Rect{});
    label->setText(noResultsPlaceholder_);
    label->setTextColor(KRAColorForRole(KRAColorRole::kraNoResultsPlaceholder));
    label->setFont(KRAFonts::fontForRole(KRAFontRole::kraNoResultsPlaceholder));
    label->setBackgroundColor(plat::Color{0, 0, 0, 0});
    label->setTextAlignment(plat::TextAlignment::Center);
    label->setNumberOfLines(0);
    inner->addSubview(label);
  }
  // Stacked on neither axis: the column stands in the middle of the table.
  tableBackground_ = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
  tableBackground_->setLayoutDirection(KRFLayoutDirection{KRFLayoutDirectionNone, KRFLayoutDirectionNone});
  tableBackground_->setSubviewSizingMode(KRFSubviewSizingModeFit);
  tableBackground_->addSubview(inner);
  tableBackground_->setHidden(true);
  tableView()->setBackgroundView(tableBackground_);
}

// A missing source counts as empty. With neither picture nor text there is nothing to show, and
// the background stays hidden.
void KRAQueriedEntitiesTableViewController::updateTableBackground() {
  if (!tableBackground_) return;
  const bool empty = !dataSource_ || dataSource_->numberOfLoadedDataEntries() == 0;
  tableBackground_->setHidden(!(empty && (noResultsImage_ || !noResultsPlaceholder_.empty())));
}

void KRAQueriedEntitiesTableViewController::queryData() {
  if (dataSource_) dataSource_->queryNewestDataWithForceRefresh(false);
  updateActivityIndicator();
}

// Picks the style by priority: an empty list that is loading spins whatever started the query,
// then a touch on the pull view leaves it alone, then the flags decide. Nothing is done during a
// reload; the answer handler calls again after it.
void KRAQueriedEntitiesTableViewController::updateActivityIndicator() {
  auto table = loadedTableView();
  if (!table || table->isReloadingData()) return;
  const int32_t loading = dataSource_ ? dataSource_->loadingState() : KRFLoadingStateIdle;
  if (entitiesCount() == 0 && loading != KRFLoadingStateIdle) {
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefreshRefreshing);
    return;
  }
  // The user's finger (or wheel) holds the pull view: it shows the pull.
  if (table->isTopActivityIndicatorInUserInteraction()) return;
  // This can only clear the flag. Once the table leaves the top, pulling stays off until a scroll
  // comes to rest there and enablePullToRefreshWhenAtTop sets it again.
  isPullToRefreshEnabled_ = isPullToRefreshEnabled_ && table->hasScrolledToTop();
  int32_t style = KRFActivityIndicatorStyleNone;
  // Over existing rows the spinner shows only for the user's own pull, and only in its server
  // stage; other queries run without it.
  if (isUserDrivenQuery_ && loading == KRFLoadingStateLoadingFromServer)
    style = KRFActivityIndicatorStylePullToRefreshRefreshing;
  else if (dataSource_ && dataSource_->hasLoadedNewestData() && isPullToRefreshEnabled_)
    style = KRFActivityIndicatorStylePullToRefresh;
  table->setTopActivityIndicatorStyle(style);
}

int KRAQueriedEntitiesTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int) {
  return dataSource_ ? dataSource_->numberOfLoadedDataEntries() : 0;
}

std::shared_ptr<plat::TableViewCell> KRAQueriedEntitiesTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  auto cell = dataSource_ ? dataSource_->cellForRow(path.row) : nullptr;
  // Set on every request, a null provider included, so a cell handed out again carries the current
  // one. Other kinds of cell are left as they are.
  if (auto row = std::dynamic_pointer_cast<KRAPersonTableCellView>(cell)) row->setAccessoryProvider(accessoryProvider_);
  if (cell) styleRow(table, *cell, path);
  return cell;
}

float KRAQueriedEntitiesTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  return dataSource_ ? dataSource_->heightForRow(path.row) : 0;
}

void KRAQueriedEntitiesTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  if (dataSource_) dataSource_->didSelectRow(path.row);
}

void KRAQueriedEntitiesTableViewController::tableView_didRequestRefreshTop(KRFTableView&, bool) {
  // Set before the query starts, so that the indicator and any answer already see it as the
  // user's.
  isUserDrivenQuery_ = true;
  if (dataSource_) dataSource_->queryNewestDataWithForceRefresh(true);
  updateActivityIndicator();
}

void KRAQueriedEntitiesTableViewController::tableView_didCancelRefreshTop(KRFTableView&, bool) { updateActivityIndicator(); }

void KRAQueriedEntitiesTableViewController::scrollViewDidScroll(plat::ScrollView& scrollView) {
  KRAEntitiesTableViewController::scrollViewDidScroll(scrollView);
  updateActivityIndicator();
}

// A drag let go without momentum ends here; otherwise the end of the deceleration does the same
// work.
void KRAQueriedEntitiesTableViewController::scrollViewDidEndDragging_willDecelerate(plat::ScrollView&, bool decelerate) {
  if (!decelerate) enablePullToRefreshWhenAtTop();
}

void KRAQueriedEntitiesTableViewController::scrollViewDidEndDecelerating(plat::ScrollView&) { enablePullToRefreshWhenAtTop(); }

void KRAQueriedEntitiesTableViewController::enablePullToRefreshWhenAtTop() {
  auto table = loadedTableView();
  if (!table) return;
  isPullToRefreshEnabled_ = table->hasScrolledToTop();
  updateActivityIndicator();
}

void KRAQueriedEntitiesTableViewController::tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
    const std::shared_ptr<KRFTableDataSource>&, int32_t resultCode, plat::Point change, const KRFRowPair*) {
  // Comes before the early returns so that the flag is kept right without a view and after a
  // failure. It survives an answer while the source is still loading and falls once the source is
  // idle.
  isUserDrivenQuery_ = isUserDrivenQuery_ && dataSource_ && dataSource_->loadingState() != KRFLoadingStateIdle;
  if (!isViewLoaded()) return;
  // A failure keeps the rows, the offset and the background, and the delegate is not told.
  if (!KRMIsSuccessResultCode(resultCode)) {
    updateActivityIndicator();
    return;
  }
  auto table = loadedTableView();
  // Read before the reload, which may move the table. An offset of 200 with a change of 96 becomes
  // 296, so the same rows stay in sight.
  const plat::Point offset = table->contentOffset();
  table->reloadData();
  plat::Point moved{offset.x + change.x, offset.y + change.y};
  // At rest the offset stays within the rows; a drag keeps it as it is.
  // Before its first layout the table has no rows in sight to keep.
  if (table->bounds().size.height > 0) {
    if (!table->isDragging() && !table->isDecelerating()) {
      // With a bottom limit of 420, a target of 500 becomes 420. The bottom limit is applied last
      // and so wins if the two ever cross.
      moved.y = std::max(moved.y, table->scrolledToTopContentOffset().y);
      moved.y = std::min(moved.y, table->scrolledToBottomContentOffset().y);
    }
    table->setContentOffset(moved);
  }
  // Follows the new offset, because the indicator depends on whether the table stands at its top.
  updateActivityIndicator();
  updateTableBackground();
  tellDelegateDidUpdateDataWithItemCount(entitiesCount());
}
