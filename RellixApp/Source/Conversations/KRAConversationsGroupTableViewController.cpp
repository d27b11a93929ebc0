/*
 * Connects a group's data source to a table and keeps the two in step. Table questions are
 * translated from index paths to the source's running row numbers, and scrolling to an end or
 * showing empty space starts a query for the next page. The source answers through
 * tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs, which
 * applies the row changes, refreshes the indicators and may ask for more. indexPaths_ remembers
 * where the rows stood after the last update, so it has to be rebuilt after each change to the
 * table.
 */
#include "RellixApp/Source/Conversations/KRAConversationsGroupTableViewController.h"

#include <algorithm>
#include <cmath>

#include "Common/Source/KRMResultCodes.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Conversations/KRATableCellStyle.h"

// ---- Background ------------------------------------------------------------------

std::shared_ptr<KRAConversationsGroupTableBackgroundView>
KRAConversationsGroupTableBackgroundView::initWithBackgroundImage(const std::shared_ptr<plat::Image>& image) {
  auto view = make<KRAConversationsGroupTableBackgroundView>(plat::RectMake(0, 0, 0, 0));
  view->backgroundLogo_ = plat::ImageView::imageViewWithImage(image);
  // Gives the logo its image's size, which layoutSubviews reads back from its bounds.
  view->backgroundLogo_->sizeToFit();
  view->addSubview(view->backgroundLogo_);
  return view;
}

void KRAConversationsGroupTableBackgroundView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const plat::Size logo = backgroundLogo_->bounds().size;
  // Rounded so that the picture sits on whole points: a logo 101 wide in a view of 320 would start
  // at 109.5 and is placed at 110.
  backgroundLogo_->setFrame(plat::RectMake(std::round((b.size.width - logo.width) / 2),
                                           std::round((b.size.height - logo.height) / 2), logo.width, logo.height));
}

// ---- Creation ------------------------------------------------------------------------

void KRAConversationsGroupTableViewController::initWithUserClient_usingBackgroundImage(
    std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<plat::Image> image) {
  userClient_ = std::move(userClient);
  backgroundImage_ = std::move(image);
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  // The longer side is taken so that the value covers a screen in either orientation. If it is 568
  // and rows are at least 60 high, 568 / 60 rounds up to 10 and a page holds 20 rows.
  maximumTableHeight_ = std::max(screen.size.width, screen.size.height);
  // About two screens of rows per page.
  const auto maximumResults = static_cast<uint32_t>(
      2 * std::ceil(maximumTableHeight_ / KRAArchivedConversationsTableDataSource::minimumRowHeight()));
  // This controller owns the source and the source gets the handler, so a strong capture would
  // keep both alive.
  std::weak_ptr<KRAConversationsGroupTableViewController> weak = self<KRAConversationsGroupTableViewController>();
  tableDataSource_ = createTableDataSourceWithMaximumResults_rowSelectionHandler(
      maximumResults, [weak](const std::shared_ptr<void>& entry) {
        // The entry arrives untyped and the cast is unchecked: the source must hand over
        // KRMConversation objects only.
        auto me = weak.lock();
        auto conversation = std::static_pointer_cast<KRMConversation>(entry);
        if (!me || !conversation) return;
        if (auto d = me->delegate()) d->conversationsGroupTable_didSelectConversation(*me, conversation);
      });
  // Starts before the view exists. An answer that arrives by then is ignored by the update
  // callback, and loadView takes over the rows from the source.
  if (tableDataSource_) tableDataSource_->queryNewestDataWithForceRefresh(false);
}

std::shared_ptr<KRFTableDataSource>
KRAConversationsGroupTableViewController::createTableDataSourceWithMaximumResults_rowSelectionHandler(
    uint32_t, KRFTableDataSource::RowSelectionHandler) {
  // Without a subclass's source there is nothing to show, which is why the other methods check
  // tableDataSource_ before use.
  return nullptr;
}

void KRAConversationsGroupTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = loadedTableView();
  table->setShowsVerticalScrollIndicator(false);
  table->setAutoScroll(KRFAutoScrollKeepTop);
  backgroundView_ = KRAConversationsGroupTableBackgroundView::initWithBackgroundImage(backgroundImage_);
  table->setBackgroundView(backgroundView_);
  if (tableDataSource_) tableDataSource_->setTableView(table);
  // Records the rows already loaded, so that the next change can refer to them by their old
  // positions.
  updateIndexPaths();
  // After the source has its table: rows it holds already hide the picture.
  updateSeparatorStyle();
  isPullToRefreshEnabled_ = true;
  // A new table starts at the top, so rows that arrive first leave the scroll offset alone.
  isTrackingLatestConversation_ = true;
  updateActivityIndicators();
}

void KRAConversationsGroupTableViewController::didUnloadView() {
  // Only the table is detached; the source keeps its rows, and the next loadView attaches a new
  // table and rebuilds indexPaths_.
  if (tableDataSource_) tableDataSource_->setTableView({});
  backgroundView_ = nullptr;
  indexPaths_.clear();
  KRFTableViewController::didUnloadView();
}

void KRAConversationsGroupTableViewController::viewWillAppear(bool animated) {
  KRFTableViewController::viewWillAppear(animated);
  // Requerying runs from just before the page appears until it has gone, so a hidden page does not
  // keep fetching.
  setShouldAutoRequeryOnDataChanges(true);
}

void KRAConversationsGroupTableViewController::viewDidDisappear(bool animated) {
  KRFTableViewController::viewDidDisappear(animated);
  setShouldAutoRequeryOnDataChanges(false);
}

void KRAConversationsGroupTableViewController::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  // Passes only real changes on to the source. The flag is also read after each update, to decide
  // whether empty space should be filled.
  if (autoRequery == shouldAutoRequeryOnDataChanges_) return;
  shouldAutoRequeryOnDataChanges_ = autoRequery;
  if (tableDataSource_) tableDataSource_->setShouldAutoRequeryOnDataChanges(autoRequery);
}

// ---- Table answers ---------------------------------------------------------------------

int32_t KRAConversationsGroupTableViewController::rowForIndexPath(plat::IndexPath path) const {
  // The source counts rows in one run across all sections, while the table speaks of section and
  // row. Every call that takes a row goes through this translation.
  return tableDataSource_ ? tableDataSource_->rowForIndexPath(path) : path.row;
}

int KRAConversationsGroupTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  return tableDataSource_ ? tableDataSource_->numberOfSections() : 1;
}

int KRAConversationsGroupTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  return tableDataSource_ ? tableDataSource_->numberOfLoadedDataEntriesInSection(section) : 0;
}

float KRAConversationsGroupTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  return tableDataSource_ ? tableDataSource_->heightForRow(rowForIndexPath(path)) : 0;
}

float KRAConversationsGroupTableViewController::tableView_heightForHeaderInSection(plat::TableView&, int section) {
  return tableDataSource_ ? tableDataSource_->heightForHeaderInSection(section) : 0;
}

std::shared_ptr<plat::View> KRAConversationsGroupTableViewController::tableView_viewForHeaderInSection(plat::TableView&,
                                                                                                     int section) {
  return tableDataSource_ ? tableDataSource_->viewForHeaderInSection(section) : nullptr;
}

std::shared_ptr<plat::TableViewCell> KRAConversationsGroupTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  auto cell = tableDataSource_ ? tableDataSource_->cellForRow(rowForIndexPath(path)) : nullptr;
  // Applied to reused cells as well as new ones, so each gets the common style before it is
  // returned.
  if (cell) KRAApplyTableCellStyle(*cell);
  return cell;
}

void KRAConversationsGroupTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                          plat::TableViewCell& cell,
                                                                                          plat::IndexPath) {
  // Set as the cell is about to show, after cellForRow and the shared style have run, so white is
  // the last colour applied.
  cell.setBackgroundColor(plat::Color{1, 1, 1, 1});
}

void KRAConversationsGroupTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                               plat::IndexPath path) {
  // Deselects first, so the highlight is gone before the handler possibly opens another page.
  table.deselectRowAtIndexPath_animated(path, false);
  if (tableDataSource_) tableDataSource_->didSelectRow(rowForIndexPath(path));
}

bool KRAConversationsGroupTableViewController::tableView_canEditRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  return tableDataSource_ && tableDataSource_->canDeleteRow(rowForIndexPath(path));
}

plat::TableViewCellEditingStyle KRAConversationsGroupTableViewController::tableView_editingStyleForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // Follows the same test as canEditRow, so the delete control shows up just where deletion is
  // allowed.
  return tableView_canEditRowAtIndexPath(table, path) ? plat::TableViewCellEditingStyle::Delete
                                                      : plat::TableViewCellEditingStyle::None;
}

std::string KRAConversationsGroupTableViewController::tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  return tableDataSource_ ? tableDataSource_->deletionTitleForRow(rowForIndexPath(path)) : std::string();
}

void KRAConversationsGroupTableViewController::tableView_commitEditingStyle_forRowAtIndexPath(
    plat::TableView&, plat::TableViewCellEditingStyle style, plat::IndexPath path) {
  if (style != plat::TableViewCellEditingStyle::Delete || !tableDataSource_) return;
  // The table is not touched here; row changes reach it through the source's update callback.
  tableDataSource_->deleteRow(rowForIndexPath(path));
}

// ---- Refresh and scrolling ------------------------------------------------------------------

void KRAConversationsGroupTableViewController::tableView_didRequestRefreshTop(KRFTableView&, bool) {
  if (tableDataSource_) tableDataSource_->queryNewestDataWithForceRefresh(true);
  // Runs after the query has started, so it sees the source's new loading state.
  updateActivityIndicators();
}

void KRAConversationsGroupTableViewController::updateLatestConversationTrackingFlag() {
  auto table = loadedTableView();
  // True only while the newest row is both loaded and in sight. Updates then keep the offset, so
  // new rows at the top become visible; otherwise the offset shifts and the rows being read stay
  // put.
  isTrackingLatestConversation_ =
      table && table->hasScrolledToTop() && tableDataSource_ && tableDataSource_->hasLoadedNewestData();
}

void KRAConversationsGroupTableViewController::updateScrollMetrics() {
  if (!tableDataSource_) return;
  setHasFoundTopOnScroll(tableDataSource_->hasLoadedNewestData());
  setHasFoundBottomOnScroll(tableDataSource_->hasLoadedOldestData());
}

// ---- Paging -----------------------------------------------------------------------------------------

void KRAConversationsGroupTableViewController::didScrollTableToTop() {
  // One query at a time: reaching an end while another is loading is ignored.
  if (!tableDataSource_ || tableDataSource_->loadingState() != KRFLoadingStateIdle) return;
  auto table = loadedTableView();
  if (tableDataSource_->hasLoadedNewestData()) {
    setHasFoundTopOnScroll(true);
  } else if (const int32_t entries = tableDataSource_->numberOfLoadedDataEntries(); entries > 0) {
    // The row a screen down from the top anchors the page above it.
    int32_t row = entries - 1;
    // With rows 70 high and a height of 568, the point lies in row 8 (560 to 630). A list too
    // short to reach that point gives no path, and the last row is used: 3 for a list of 4.
    if (table)
      if (auto path = table->indexPathForRowAtPoint(plat::Point{0, maximumTableHeight_})) row = rowForIndexPath(*path);
    tableDataSource_->queryDataFromRow_queryType(row, KRFQueryTypeNewerLocal);
  } else {
    tableDataSource_->queryOldestData();
  }
  updateActivityIndicators();
}

void KRAConversationsGroupTableViewController::didScrollTableToBottom() {
  // Mirrors didScrollTableToTop for older data, again only while the source is idle.
  if (!tableDataSource_ || tableDataSource_->loadingState() != KRFLoadingStateIdle) return;
  auto table = loadedTableView();
  if (tableDataSource_->hasLoadedOldestData()) {
    setHasFoundBottomOnScroll(true);
  } else if (tableDataSource_->numberOfLoadedDataEntries() > 0) {
    // The row a screen up from the bottom anchors the page below it.
    int32_t row = 0;
    if (table) {
      // A list 2000 high and a height of 568 give y = 1432, which is row 20 at 70 points a row. A
      // list no taller than a screen gives 0 and uses the top row as its anchor.
      const float y = std::max(table->totalRowHeight() - maximumTableHeight_, 0.0f);
      const auto path = y == 0 ? table->topIndexPath() : table->indexPathForRowAtPoint(plat::Point{0, y});
      if (path) row = rowForIndexPath(*path);
    }
    tableDataSource_->queryDataFromRow_queryType(row, KRFQueryTypeOlder);
  } else {
    tableDataSource_->queryNewestDataWithForceRefresh(false);
  }
  updateActivityIndicators();
}

void KRAConversationsGroupTableViewController::didExposeEmptyTableArea() {
  if (!tableDataSource_ || tableDataSource_->loadingState() != KRFLoadingStateIdle) return;
  // Fills from the old end first and turns to newer data once the oldest is loaded. When both ends
  // are loaded, didScrollTableToTop sends no query, so the filling comes to a stop.
  if (tableDataSource_->hasLoadedOldestData())
    didScrollTableToTop();
  else
    didScrollTableToBottom();
}

void KRAConversationsGroupTableViewController::updateActivityIndicators() {
  if (!isViewLoaded()) return;
  auto table = loadedTableView();
  // Leaves a table alone while it is reloading; the update callback calls this again after its
  // reloadData() has returned.
  if (!table || table->isReloadingData()) return;
  const auto& source = tableDataSource_;
  const int32_t state = source ? source->loadingState() : KRFLoadingStateIdle;
  const uint32_t direction = source ? source->loadingDirection() : KRFLoadingDirectionNone;
  // While the user is handling the top indicator its style is left as it is, so it does not change
  // under the finger.
  if (!table->isTopActivityIndicatorInUserInteraction()) {
    if (isPullToRefreshEnabled_) isPullToRefreshEnabled_ = table->hasScrolledToTop();
    int32_t style = KRFActivityIndicatorStyleNone;
    // The direction is a set of bits, so one query can count as newer and older at once; each
    // indicator tests its own bit.
    if (state == KRFLoadingStateLoadingFromServer && (direction & KRFLoadingDirectionNewer))
      style = KRFActivityIndicatorStylePullToRefreshRefreshing;
    else if (source && source->hasLoadedNewestData() && isPullToRefreshEnabled_)
      style = KRFActivityIndicatorStylePullToRefresh;
    table->setTopActivityIndicatorStyle(style);
  }
  int32_t bottomStyle = KRFActivityIndicatorStyleNone;
  // Reads the top style just set above. When that one shows refreshing and the rows do not fill
  // the table, a spinner at the bottom would be a second one in view.
  if (table->topActivityIndicatorStyle() == KRFActivityIndicatorStylePullToRefreshRefreshing && table->hasEmptyTableArea())
    bottomStyle = KRFActivityIndicatorStyleNone;
  else if (state == KRFLoadingStateLoadingFromServer && (direction & KRFLoadingDirectionOlder))
    bottomStyle = KRFActivityIndicatorStyleSpinner;
  table->setBottomActivityIndicatorStyle(bottomStyle);
}

// ---- Data changes -------------------------------------------------------------------------------------

void KRAConversationsGroupTableViewController::conversationsTableDataSource_didSelectJoinTavloForConversation(
    const std::shared_ptr<KRFTableDataSource>&, const std::shared_ptr<KRMConversation>& conversation) {
  if (auto d = delegate()) d->conversationsGroupTable_didSelectJoinTavloForConversation(*this, conversation);
}

void KRAConversationsGroupTableViewController::updateSeparatorStyle() {
  auto table = loadedTableView();
  // Callers run this after changing rows, since both the lines and the picture depend on whether
  // there are any.
  if (!table) return;
  // The source's rows count before the table has asked for them.
  const bool hasRows =
      table->numberOfRows() > 0 || (tableDataSource_ && tableDataSource_->numberOfLoadedDataEntries() > 0);
  table->setSeparatorStyle(hasRows ? plat::TableViewCellSeparatorStyle::SingleLine
                                   : plat::TableViewCellSeparatorStyle::None);
  // The picture stands for an empty group; below a few rows it would read
  // as part of the list.
  if (backgroundView_) backgroundView_->backgroundLogo()->setHidden(hasRows);
}

void KRAConversationsGroupTableViewController::updateIndexPaths() {
  // Entry n holds the index path of the source's row n. With sections of 2 and 1 rows that would
  // be (0,0), (0,1), (1,0).
  indexPaths_.clear();
  if (!tableDataSource_) return;
  const int32_t rows = tableDataSource_->numberOfLoadedDataEntries();
  // A negative count turned into size_t would become a huge reservation, so it is raised to 0
  // first.
  indexPaths_.reserve(static_cast<size_t>(std::max(rows, 0)));
  for (int32_t row = 0; row < rows; ++row) indexPaths_.push_back(tableDataSource_->indexPathForRow(row));
}

void KRAConversationsGroupTableViewController::tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
    const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point change,
    const KRFRowPair* rowPairs) {
  // Before the view is loaded there is no table to change, and loadView reads the source's rows
  // later. Answers from a source that is not the current one are dropped.
  if (!isViewLoaded() || source != tableDataSource_) return;
  auto table = loadedTableView();
  // A failed query leaves the rows as they were; only the loading indicators need to change.
  if (!KRMIsSuccessResultCode(resultCode)) {
    updateActivityIndicators();
    return;
  }
  // No list means no row changes. This path returns early, so it neither moves the offset nor asks
  // for another page.
  if (!rowPairs) {
    updateSeparatorStyle();
    updateActivityIndicators();
    return;
  }
  if (source->answersViewForHeaderInSection()) {
    // Headers come and go with their sections: reload, keeping the rows in
    // sight where they were.
    const plat::Point offset = table->contentOffset();
    table->reloadData();
    if (!isTrackingLatestConversation_) table->setContentOffset(plat::Point{offset.x + change.x, offset.y + change.y});
    updateIndexPaths();
  } else {
    applyRowPairs_changeInContentOffset(rowPairs, change);
  }
  updateSeparatorStyle();
  updateActivityIndicators();
  // A first answer while the query goes on (1) leaves paging to the last.
  if (resultCode != 0) return;
  updateScrollMetrics();
  // Each complete answer comes back here, so pages keep loading until the rows fill the table or
  // both ends are reached. A page that is off screen does not go on filling.
  if (shouldAutoRequeryOnDataChanges_ && table->hasEmptyTableArea()) didExposeEmptyTableArea();
}

// Old rows are looked up in indexPaths_, which still describes the table before the change; new
// rows are asked from the source, which already holds the new data. For example {-1, 0}, {2, -1},
// {-1, -1} inserts a row at 0 and deletes what was row 2.
void KRAConversationsGroupTableViewController::applyRowPairs_changeInContentOffset(const KRFRowPair* pairs,
                                                                                   plat::Point change) {
  auto table = loadedTableView();
  // The former setting is saved and put back, so a caller that had animations switched off keeps
  // them off.
  const bool animations = plat::View::areAnimationsEnabled();
  plat::View::setAnimationsEnabled(false);
  table->beginUpdates();
  std::vector<plat::IndexPath> deletions, insertions;
  // The loop has no count to go by: the list must end with {-1, -1}, or it would read past the
  // array.
  for (const KRFRowPair* p = pairs;; ++p) {
    if (p->oldRow == -1 && p->newRow == -1) {
      // Deletions and insertions are collected and handed over together at the end mark, still
      // inside the update block, where deletions use positions from before the update and
      // insertions positions from after it.
      table->deleteRowsAtIndexPaths_withRowAnimation(deletions, plat::TableViewRowAnimation::None);
      table->insertRowsAtIndexPaths_withRowAnimation(insertions, plat::TableViewRowAnimation::None);
      // Adds the height gained or lost, so the rows in sight hold their place. With 76 added and
      // an offset of 100, the new offset is 176.
      if (!isTrackingLatestConversation_) {
        const plat::Point offset = table->contentOffset();
        table->setContentOffset(plat::Point{offset.x + change.x, offset.y + change.y});
      }
      break;
    }
    // An old row beyond the recorded paths has no known position in the table, so its move or
    // deletion is skipped.
    const bool known = p->oldRow >= 0 && static_cast<size_t>(p->oldRow) < indexPaths_.size();
    if (p->oldRow >= 0 && p->newRow >= 0) {
      // The row is present before and after the update, so its cell is moved from the recorded
      // path to the one the source gives now.
      if (known) table->moveRowAtIndexPath_toIndexPath(indexPaths_[static_cast<size_t>(p->oldRow)],
                                                       tableDataSource_->indexPathForRow(p->newRow));
    } else if (p->newRow == -1) {
      if (known) deletions.push_back(indexPaths_[static_cast<size_t>(p->oldRow)]);
    } else {
      insertions.push_back(tableDataSource_->indexPathForRow(p->newRow));
    }
  }
  // Closes the update while animations are still off, so the changes it applies appear at once.
  table->endUpdates();
  plat::View::setAnimationsEnabled(animations);
  // Only now does the table match the source; rebuilding earlier would have lost the old positions
  // that the loop needs.
  updateIndexPaths();
}
