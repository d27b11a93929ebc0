/*
 * Shows conversations as a stack of data sources, one table section each, with the newest at the
 * top. A contiguous range of sections, from topVisibleDataSourceIndex_ to
 * bottomVisibleDataSourceIndex_, is live; the others report no rows. Reaching an end of the table
 * either asks the source there for another page or widens the range by one source, and sources
 * scrolled out of sight are cleared and dropped again. Each source update changes the table's
 * rows, then refreshes the empty state and indicators, and may start the next page until the
 * screen is full. The stack is rebuilt when the user client changes or finishes initializing.
 */
#include "RellixApp/Source/Conversations/KRAConversationsTableViewController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Conversations/KRAConversationsGroupCollapsedTableDataSource.h"
#include "RellixApp/Source/Conversations/KRATableCellStyle.h"
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"

// ---- Background ------------------------------------------------------------------

std::shared_ptr<KRAConversationsTableBackgroundView> KRAConversationsTableBackgroundView::viewWithFrame(plat::Rect frame) {
  auto view = make<KRAConversationsTableBackgroundView>(frame);
  view->backgroundLogo_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(69));
  view->openComposeIndicator_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(70));
  // The arrow starts hidden; updateStateForRowCount shows it together with the logo when the table
  // has no rows.
  view->openComposeIndicator_->setHidden(true);
  view->addSubview(view->backgroundLogo_);
  view->addSubview(view->openComposeIndicator_);
  return view;
}

void KRAConversationsTableBackgroundView::setIsOpenComposeIndicatorShown(bool shown) {
  if (shown == isOpenComposeIndicatorShown()) return;
  openComposeIndicator_->setHidden(!shown);
}

void KRAConversationsTableBackgroundView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  // The image views keep the size they already have and are only positioned. In a view 320 wide, a
  // logo 120 wide starts at x 100.
  const plat::Size logo = backgroundLogo_->bounds().size;
  backgroundLogo_->setFrame(plat::RectMake((b.size.width - logo.width) / 2, (b.size.height - logo.height) / 2,
                                           logo.width, logo.height));
  // The arrow points up at the compose button, at the top right.
  const plat::Size arrow = openComposeIndicator_->bounds().size;
  openComposeIndicator_->setFrame(plat::RectMake(b.size.width - arrow.width - 10, 10, arrow.width, arrow.height));
}

// ---- Controller ----------------------------------------------------------------------

std::shared_ptr<KRAConversationsTableViewController> KRAConversationsTableViewController::init() {
  std::shared_ptr<KRAConversationsTableViewController> c(new KRAConversationsTableViewController());
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  // Taking the longer side makes the page size and the paging distances hold in both orientations,
  // so a rotation needs no new sources. A 320 by 480 screen gives 480.
  c->maximumTableHeight_ = std::max(screen.size.width, screen.size.height);
  return c;
}

void KRAConversationsTableViewController::setUserClient(const std::shared_ptr<KRMUserClient>& client) {
  if (client == userClient_) return;
  // The old client must be left before the pointer is replaced, or its state changes would go on
  // arriving here. Setting the same client again does nothing, which keeps the loaded rows and
  // scroll position.
  if (userClient_) userClient_->removeObserver(self<KRAConversationsTableViewController>());
  userClient_ = client;
  if (userClient_) userClient_->addObserver(self<KRAConversationsTableViewController>());
  isPullToRefreshEnabled_ = true;
  // A new client's list starts at its newest end, so the table follows new rows until the user
  // scrolls away.
  isTrackingLatestConversation_ = true;
  updateTableDataSources();
  updateActivityIndicators();
}

void KRAConversationsTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = loadedTableView();
  table->setShowsVerticalScrollIndicator(false);
  table->setAutoScroll(KRFAutoScrollKeepTop);
  backgroundView_ = KRAConversationsTableBackgroundView::viewWithFrame(plat::RectMake(0, 0, 0, 0));
  table->setBackgroundView(backgroundView_);
  // Needs the background view created above, since it decides whether the logo and the arrow show.
  updateStateForRowCount();
  // Sources can be older than the view: setUserClient may have built them with no table. Until
  // they get one here they report updates without row pairs.
  for (const auto& source : tableDataSources_) source->setTableView(table);
  isPullToRefreshEnabled_ = true;
  isTrackingLatestConversation_ = true;
  updateActivityIndicators();
}

void KRAConversationsTableViewController::didUnloadView() {
  // The sources outlive the view and keep their rows for the next loadView; they just lose the
  // table.
  for (const auto& source : tableDataSources_) source->setTableView({});
  backgroundView_ = nullptr;
  KRFTableViewController::didUnloadView();
}

void KRAConversationsTableViewController::viewWillAppear(bool animated) {
  KRFTableViewController::viewWillAppear(animated);
  // Requerying is switched on before the list is seen and off once it has gone, so a hidden list
  // does not reload with each change in the data.
  setShouldAutoRequeryOnDataChanges(true);
}

void KRAConversationsTableViewController::viewDidAppear(bool animated) {
  KRFTableViewController::viewDidAppear(animated);
  if (auto root = modelRoot_.lock()) root->clearNotifications();
}

void KRAConversationsTableViewController::viewDidDisappear(bool animated) {
  KRFTableViewController::viewDidDisappear(animated);
  setShouldAutoRequeryOnDataChanges(false);
}

// Touches the sources in the live range alone. The flag is kept even when there are no sources,
// and is handed to a source when the stack is built or when the source joins the range.
void KRAConversationsTableViewController::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  if (autoRequery == shouldAutoRequeryOnDataChanges_) return;
  shouldAutoRequeryOnDataChanges_ = autoRequery;
  if (tableDataSources_.empty()) return;
  for (uint32_t i = topVisibleDataSourceIndex_; i <= bottomVisibleDataSourceIndex_ && i < tableDataSources_.size(); ++i)
    tableDataSources_[i]->setShouldAutoRequeryOnDataChanges(autoRequery);
}

std::shared_ptr<KRFTableDataSource> KRAConversationsTableViewController::sourceForSection(int section) const {
  if (section < 0 || static_cast<size_t>(section) >= tableDataSources_.size()) return nullptr;
  return tableDataSources_[static_cast<size_t>(section)];
}

// ---- Table answers ---------------------------------------------------------------------

int KRAConversationsTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  return static_cast<int>(tableDataSources_.size());
}

int KRAConversationsTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  // Sections outside the live range have no rows, whatever their source holds. Moving either index
  // therefore changes the row count the table is told, and any rows it already shows there must be
  // deleted along with the move.
  if (section < static_cast<int>(topVisibleDataSourceIndex_) || section > static_cast<int>(bottomVisibleDataSourceIndex_))
    return 0;
  auto source = sourceForSection(section);
  return source ? source->numberOfLoadedDataEntries() : 0;
}

float KRAConversationsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  auto source = sourceForSection(path.section);
  return source ? source->heightForRow(path.row) : 0;
}

std::shared_ptr<plat::TableViewCell> KRAConversationsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  auto source = sourceForSection(path.section);
  auto cell = source ? source->cellForRow(path.row) : nullptr;
  if (cell) KRAApplyTableCellStyle(*cell);
  return cell;
}

void KRAConversationsTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                     plat::TableViewCell& cell,
                                                                                     plat::IndexPath) {
  cell.setBackgroundColor(plat::Color{1, 1, 1, 1});
}

void KRAConversationsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  // Deselected before the source is told, because its handler may take the user to another screen.
  table.deselectRowAtIndexPath_animated(path, false);
  if (auto source = sourceForSection(path.section)) source->didSelectRow(path.row);
}

bool KRAConversationsTableViewController::tableView_canEditRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  auto source = sourceForSection(path.section);
  return source && source->canDeleteRow(path.row);
}

plat::TableViewCellEditingStyle KRAConversationsTableViewController::tableView_editingStyleForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // Derived from the answer on editing, so the two cannot disagree about a row.
  return tableView_canEditRowAtIndexPath(table, path) ? plat::TableViewCellEditingStyle::Delete
                                                      : plat::TableViewCellEditingStyle::None;
}

std::string KRAConversationsTableViewController::tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  auto source = sourceForSection(path.section);
  return source ? source->deletionTitleForRow(path.row) : std::string();
}

void KRAConversationsTableViewController::tableView_commitEditingStyle_forRowAtIndexPath(
    plat::TableView&, plat::TableViewCellEditingStyle style, plat::IndexPath path) {
  if (style != plat::TableViewCellEditingStyle::Delete) return;
  // The row stays in the table for now; it goes when the source reports its changed list.
  if (auto source = sourceForSection(path.section)) source->deleteRow(path.row);
}

// ---- Refresh and scrolling ------------------------------------------------------------------

void KRAConversationsTableViewController::tableView_didRequestRefreshTop(KRFTableView&, bool) {
  if (!tableDataSources_.empty()) {
    // Set ahead of the query, because the indicator update below shows a refresh only for a query
    // the user caused.
    isUserDrivenQuery_ = true;
    tableDataSources_[topVisibleDataSourceIndex_]->queryNewestDataWithForceRefresh(true);
  }
  updateActivityIndicators();
}

// Marks a query as the user's own if the table is moving under a finger or still coasting. It only
// sets the flag, so it has to follow cancelAllQueries, which clears it.
void KRAConversationsTableViewController::markQueryUserDriven() {
  auto table = loadedTableView();
  if (table && (table->isDragging() || table->isDecelerating())) isUserDrivenQuery_ = true;
}

// ---- The stack --------------------------------------------------------------------------------

void KRAConversationsTableViewController::updateTableDataSources() {
  auto table = isViewLoaded() ? loadedTableView() : nullptr;
  // The stack exists only for a client past initializing. The page size is rounded up to whole
  // rows before doubling: a height of 1000 with rows of 70 gives 15 rows to a screen and 30 to a
  // page.
  if (userClient_ && userClient_->state() > KRMUserClient::kStateInitializing) {
    // About two screens of rows per page.
    const auto maximumResults = static_cast<uint32_t>(
        2 * std::ceil(maximumTableHeight_ / KRAVisibleConversationsTableDataSource::minimumRowHeight()));
    // The controller owns the sources and they own these handlers, so a strong pointer in a
    // handler would keep all of them alive for good.
    std::weak_ptr<KRAConversationsTableViewController> weak = self<KRAConversationsTableViewController>();
    auto visible = KRAVisibleConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
        userClient_, std::weak_ptr<KRFTableDataSourceDelegate>(self<KRAConversationsTableViewController>()), maximumResults,
        [weak](const std::shared_ptr<void>& entry) {
          auto me = weak.lock();
          // Undoes the source's conversion to an untyped pointer; this is valid only because the
          // source passes conversations. Null stands for a row that no longer exists.
          auto conversation = std::static_pointer_cast<KRMConversation>(entry);
          if (!me || !conversation) return;
          auto d = me->delegate();
          if (!d) return;
          // One particular state leads to the list of invitations; a conversation in any other
          // state is opened itself.
          if (conversation->conversationState() == 201)
            d->conversationsTableDidSelectShowInvitedConversations(*me);
          else
            d->conversationsTable_didSelectConversation(*me, conversation);
        });
    auto archived = KRAArchivedConversationCollapsedTableDataSource::initWithUserClient_delegate_rowSelectionHandler(
        userClient_, std::weak_ptr<KRFTableDataSourceDelegate>(self<KRAConversationsTableViewController>()), [weak](const std::shared_ptr<KRMUserClient>&) {
          auto me = weak.lock();
          if (!me) return;
          if (auto d = me->delegate()) d->conversationsTableDidSelectShowArchivedConversations(*me);
        });
    // The position in this list is the section number, so the order here is the order on screen
    // from top to bottom.
    tableDataSources_ = {visible, archived};
    // The live range starts as the first source alone. The archived section joins when
    // didScrollTableToBottom finds that the source above it has loaded its oldest data.
    topVisibleDataSourceIndex_ = bottomVisibleDataSourceIndex_ = 0;
    // The table has to be attached before the query below, so that the answer can be turned into
    // row changes.
    for (const auto& source : tableDataSources_) source->setTableView(table);
    tableDataSources_[0]->setShouldAutoRequeryOnDataChanges(shouldAutoRequeryOnDataChanges_);
    tableDataSources_[0]->queryNewestDataWithForceRefresh(false);
  } else {
    tableDataSources_.clear();
  }
  // The sections themselves were replaced, so no row pairs describe the change and the table must
  // ask for everything again.
  if (table) table->reloadData();
  updateActivityIndicators();
}

bool KRAConversationsTableViewController::isAQueryInProgress() const {
  return std::any_of(tableDataSources_.begin(), tableDataSources_.end(),
                     [](const auto& s) { return s->loadingState() != KRFLoadingStateIdle; });
}

// Also forgets that the user caused the last query. Callers that start a new one mark it again
// afterwards.
void KRAConversationsTableViewController::cancelAllQueries() {
  for (const auto& source : tableDataSources_) source->cancelQuery();
  isUserDrivenQuery_ = false;
}

void KRAConversationsTableViewController::updateStateForRowCount() {
  auto table = loadedTableView();
  if (!table) return;
  const int32_t rows = table->numberOfRows();
  table->setSeparatorStyle(rows > 0 ? plat::TableViewCellSeparatorStyle::SingleLine
                                    : plat::TableViewCellSeparatorStyle::None);
  if (backgroundView_) {
    backgroundView_->setIsOpenComposeIndicatorShown(rows == 0);
    backgroundView_->setIsBackgroundLogoShown(rows == 0);
  }
  // An empty table is reported only when nothing is loading; otherwise the first page of a new
  // list would count as empty while on its way.
  if (rows == 0 && !tableDataSources_.empty() && !isAQueryInProgress()) {
    // Posted: it runs once the current table update is over.
    std::weak_ptr<KRAConversationsTableViewController> weak = self<KRAConversationsTableViewController>();
    KRCSharedAsyncQueues()->dispatchOnMainQueue([weak] {
      auto me = weak.lock();
      if (!me) return;
      if (auto d = me->delegate()) d->conversationsTableDidShowEmptyTable(*me);
    });
  }
}

void KRAConversationsTableViewController::tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
    const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point change,
    const KRFRowPair* rowPairs) {
  // The mark of a user's query lasts until no source is loading, so it covers a query that is
  // answered in several updates.
  isUserDrivenQuery_ = isUserDrivenQuery_ && isAQueryInProgress();
  if (!isViewLoaded()) return;
  auto table = loadedTableView();
  const auto found = std::find(tableDataSources_.begin(), tableDataSources_.end(), source);
  const auto index = static_cast<uint32_t>(found - tableDataSources_.begin());
  // Covers failures, sources outside the live range and sources of an earlier stack. Their rows
  // must not be applied, as the index would name the wrong section or one that reports no rows;
  // only the indicators may have changed.
  if (found == tableDataSources_.end() || index < topVisibleDataSourceIndex_ || index > bottomVisibleDataSourceIndex_ ||
      !KRMIsSuccessResultCode(resultCode)) {
    updateActivityIndicators();
    return;
  }
  if (rowPairs) applyTableRowChangesForSourceIndex_changeInContentOffset_changeInRowPairs(index, change, rowPairs);
  updateStateForRowCount();
  updateActivityIndicators();
  // A code can count as success without being 0. Its rows have been applied by now, but it does
  // not lead to further paging.
  if (resultCode != 0) return;
  updateScrollMetrics();
  // The source that answered stays in the range: its rows may land just
  // out of sight (the archived row below a list scrolled to its end), and
  // dropping them there would ask for the same page again at once.
  if (!table->isDragging() && !table->isDecelerating()) updateVisibleDataSourceIndexes(index);
  // Loading goes on until the screen is full or the visible end is loaded.
  if (shouldAutoRequeryOnDataChanges_ && source->loadingState() == KRFLoadingStateIdle) {
    // Each answer may ask for the next page, and that answer comes back here. The chain ends when
    // the screen is filled away from both ends, or when the end in question has no more to load,
    // as no query is sent then.
    if (table->hasEmptyTableArea())
      didExposeEmptyTableArea();
    else if (table->hasScrolledToTop())
      didScrollTableToTop();
    else if (table->hasScrolledToBottom())
      didScrollTableToBottom();
  }
}

// Sorts the pairs into insertions, deletions and moves, then applies them in one of two ways:
// animated for a simple change on visible rows, or silently, with the scroll offset corrected if
// the user is reading further down.
void KRAConversationsTableViewController::applyTableRowChangesForSourceIndex_changeInContentOffset_changeInRowPairs(
    uint32_t s, plat::Point change, const KRFRowPair* pairs) {
  auto table = loadedTableView();
  const int section = static_cast<int>(s);
  // The offset is corrected only when the user is not following the newest rows and the change has
  // a height. The caller has ruled out sources above the range, so the section test leaves just
  // the topmost live one.
  const bool keepOffset = !isTrackingLatestConversation_ && topVisibleDataSourceIndex_ >= s &&
                          !(change.x == 0 && change.y == 0);
  std::vector<plat::IndexPath> insertions, deletions, moves;
  // A pair of -1 and -1 ends the array. Otherwise -1 and 3 inserts row 3, 5 and -1 deletes row 5,
  // and 2 and 0 moves row 2 to the top. Moves are stored flat, each old path followed by its new
  // one.
  for (const KRFRowPair* p = pairs; p->oldRow != -1 || p->newRow != -1; ++p) {
    if (p->oldRow == -1) {
      insertions.push_back(plat::IndexPath::indexPathForRow_inSection(p->newRow, section));
    } else if (p->newRow == -1) {
      deletions.push_back(plat::IndexPath::indexPathForRow_inSection(p->oldRow, section));
    } else {
      moves.push_back(plat::IndexPath::indexPathForRow_inSection(p->oldRow, section));
      moves.push_back(plat::IndexPath::indexPathForRow_inSection(p->newRow, section));
    }
  }
  // Taken before the table changes: deletions are compared by their old place, insertions by the
  // place where they will land.
  const auto visibleRows = table->indexPathsForVisibleRows();
  const std::set<plat::IndexPath> visible(visibleRows.begin(), visibleRows.end());
  auto touches = [&](const std::vector<plat::IndexPath>& paths) {
    return std::any_of(paths.begin(), paths.end(), [&](const auto& p) { return visible.count(p) > 0; });
  };
  const bool touched = touches(insertions) || touches(deletions) || touches(moves);
  // Only pure moves, a single deletion or a single insertion are animated. Mixed or larger changes
  // fall through to the silent path even when they are on screen.
  if (touched && !keepOffset) {
    if (!moves.empty() && insertions.empty() && deletions.empty()) {
      table->beginUpdates();
      for (size_t i = 0; i + 1 < moves.size(); i += 2) table->moveRowAtIndexPath_toIndexPath(moves[i], moves[i + 1]);
      table->endUpdates();
      return;
    }
    if (moves.empty() && deletions.size() == 1 && insertions.empty()) {
      table->deleteRowsAtIndexPaths_withRowAnimation(deletions, plat::TableViewRowAnimation::Automatic);
      return;
    }
    if (moves.empty() && deletions.empty() && insertions.size() == 1) {
      table->insertRowsAtIndexPaths_withRowAnimation(insertions, plat::TableViewRowAnimation::Automatic);
      return;
    }
  }
  // Not seen, or above the rows the user scrolled to: no animation, and the
  // rows on screen stay where they are.
  const bool animations = plat::View::areAnimationsEnabled();
  // The switch affects all views, so the earlier setting is saved and put back below. A return
  // added in between would leave animations off.
  plat::View::setAnimationsEnabled(false);
  // Deletions carry old row numbers and insertions new ones. They have to go into one batch, since
  // separate updates would shift the rows under the later numbers.
  table->beginUpdates();
  for (size_t i = 0; i + 1 < moves.size(); i += 2) table->moveRowAtIndexPath_toIndexPath(moves[i], moves[i + 1]);
  table->deleteRowsAtIndexPaths_withRowAnimation(deletions, plat::TableViewRowAnimation::None);
  table->insertRowsAtIndexPaths_withRowAnimation(insertions, plat::TableViewRowAnimation::None);
  if (keepOffset) {
    const plat::Point offset = table->contentOffset();
    // Moves the offset with the content: at offset 400, with 180 of new rows above, it becomes 580
    // and the same rows stay on screen.
    table->setContentOffset(plat::Point{offset.x + change.x, offset.y + change.y});
  }
  table->endUpdates();
  plat::View::setAnimationsEnabled(animations);
}

// ---- Paging -----------------------------------------------------------------------------------------

void KRAConversationsTableViewController::didScrollTableToTop() {
  // Loads towards newer conversations: another page from the top live source, or, if that one has
  // its newest data, the source above it.
  if (tableDataSources_.empty()) return;
  auto table = loadedTableView();
  auto top = tableDataSources_[topVisibleDataSourceIndex_];
  if (top->loadingDirection() & KRFLoadingDirectionNewer) return;
  // A source that just joined the range is still on its first page, whichever
  // way its loading runs: asking again would only cancel that page.
  if (top->numberOfLoadedDataEntries() == 0 && top->loadingState() != KRFLoadingStateIdle) return;
  // Paging runs one way at a time, so a query for the other end is given up. This comes after the
  // early returns, which leave a suitable query running.
  cancelAllQueries();
  if (top->hasLoadedNewestData()) {
    if (topVisibleDataSourceIndex_ == 0) {
      setHasFoundTopOnScroll(true);
    } else {
      // The index cannot pass below zero, as the branch above took that case. The source above is
      // read from its oldest end, because those conversations border on the rows already shown.
      --topVisibleDataSourceIndex_;
      markQueryUserDriven();
      auto above = tableDataSources_[topVisibleDataSourceIndex_];
      above->queryOldestData();
      above->setShouldAutoRequeryOnDataChanges(shouldAutoRequeryOnDataChanges_);
    }
  } else {
    markQueryUserDriven();
    const int32_t entries = top->numberOfLoadedDataEntries();
    if (entries == 0) {
      top->queryOldestData();
    } else {
      // The query starts about one screen below the top rather than at the first row. As a page
      // holds two screens, it covers the rows in view again and reaches about a screen past them.
      // The last entry serves if that point has no row or lies in another section.
      int32_t row = entries - 1;
      if (table)
        if (auto path = table->indexPathForRowAtPoint(plat::Point{0, maximumTableHeight_});
            path && path->section == static_cast<int>(topVisibleDataSourceIndex_))
          row = path->row;
      top->queryDataFromRow_queryType(row, KRFQueryTypeNewerLocal);
    }
  }
  updateActivityIndicators();
}

void KRAConversationsTableViewController::didScrollTableToBottom() {
  if (tableDataSources_.empty()) return;
  auto table = loadedTableView();
  // The mirror image of didScrollTableToTop: an older page from the bottom live source, or, once
  // that is used up, the next source down, read from its newest end.
  auto bottom = tableDataSources_[bottomVisibleDataSourceIndex_];
  if (bottom->loadingDirection() & KRFLoadingDirectionOlder) return;
  if (bottom->numberOfLoadedDataEntries() == 0 && bottom->loadingState() != KRFLoadingStateIdle) return;
  cancelAllQueries();
  if (bottom->hasLoadedOldestData()) {
    if (bottomVisibleDataSourceIndex_ + 1 == tableDataSources_.size()) {
      setHasFoundBottomOnScroll(true);
    } else {
      // The source joins with its first page still to come, so its section has no rows to insert
      // yet; they arrive with its update.
      ++bottomVisibleDataSourceIndex_;
      markQueryUserDriven();
      auto below = tableDataSources_[bottomVisibleDataSourceIndex_];
      below->queryNewestDataWithForceRefresh(false);
      below->setShouldAutoRequeryOnDataChanges(shouldAutoRequeryOnDataChanges_);
    }
  } else {
    markQueryUserDriven();
    if (bottom->numberOfLoadedDataEntries() == 0) {
      bottom->queryNewestDataWithForceRefresh(false);
    } else {
      int32_t row = 0;
      if (table) {
        // Finds the row one screen above the end of the content. With 1500 of rows and a height of
        // 480, y is 1020; with 300 of rows it is held at 0 and the top row is used. If that row
        // belongs to a section higher up, the query starts at this source's row 0.
        const float y = std::max(table->totalRowHeight() - maximumTableHeight_, 0.0f);
        const auto path = y == 0 ? table->topIndexPath() : table->indexPathForRowAtPoint(plat::Point{0, y});
        if (path && path->section == static_cast<int>(bottomVisibleDataSourceIndex_)) row = path->row;
      }
      bottom->queryDataFromRow_queryType(row, KRFQueryTypeOlder);
    }
  }
  updateActivityIndicators();
}

void KRAConversationsTableViewController::didExposeEmptyTableArea() {
  // The running query's answer will check for empty space again, so nothing is lost by waiting.
  if (isAQueryInProgress()) return;
  // Older conversations fill the space first. The top is tried when the bottom is used up, and if
  // that is complete too, no query is sent.
  if (hasLoadedOldestData())
    didScrollTableToTop();
  else
    didScrollTableToBottom();
}

void KRAConversationsTableViewController::updateVisibleDataSourceIndexes(std::optional<uint32_t> keptSource) {
  // Narrows the live range to the sections on screen and clears the sources that fell out. It
  // cannot widen the range; that is left to the two paging methods.
  auto table = loadedTableView();
  if (!table || tableDataSources_.empty()) return;
  const auto topPath = table->topVisibleIndexPath();
  const auto bottomPath = table->bottomVisibleIndexPath();
  uint32_t t = topPath ? static_cast<uint32_t>(topPath->section) : topVisibleDataSourceIndex_;
  // An empty section has no row that could be visible. At the end of the scroll range such
  // neighbours still count as in view, so a source that has just joined and is waiting for its
  // first page is not dropped.
  if (table->hasScrolledToTop())
    while (t > 0 && tableDataSources_[t - 1]->numberOfLoadedDataEntries() == 0) --t;
  uint32_t b = bottomPath ? static_cast<uint32_t>(bottomPath->section) : bottomVisibleDataSourceIndex_;
  if (table->hasScrolledToBottom())
    while (b + 1 < tableDataSources_.size() && tableDataSources_[b + 1]->numberOfLoadedDataEntries() == 0) ++b;
  // The caller's source is kept even if none of its rows are on screen.
  if (keptSource) {
    t = std::min(t, *keptSource);
    b = std::max(b, *keptSource);
  }
  // Holds the result inside the present range. With sections 0 and 1 live and only rows of section
  // 1 in view away from the top, t is 1 and source 0 is dropped.
  const uint32_t newTop = std::max(t, topVisibleDataSourceIndex_);
  const uint32_t newBottom = std::min(b, bottomVisibleDataSourceIndex_);
  if (newTop == topVisibleDataSourceIndex_ && newBottom == bottomVisibleDataSourceIndex_) return;
  if (newBottom < bottomVisibleDataSourceIndex_) {
    std::vector<plat::IndexPath> gone;
    for (uint32_t i = bottomVisibleDataSourceIndex_; i > newBottom; --i) {
      tableDataSources_[i]->clearData();
      // A source out of the range would otherwise go on querying when data changes, for rows
      // nobody can see.
      tableDataSources_[i]->setShouldAutoRequeryOnDataChanges(false);
      const auto paths = table->indexPathsForSection(static_cast<int>(i));
      gone.insert(gone.end(), paths.begin(), paths.end());
    }
    // The index moves before the rows are deleted, so that the table already gets zero rows for
    // these sections when it asks for the new counts. Rows below the screen can go without
    // touching the offset.
    bottomVisibleDataSourceIndex_ = newBottom;
    table->deleteRowsAtIndexPaths_withRowAnimation(gone, plat::TableViewRowAnimation::None);
  }
  if (topVisibleDataSourceIndex_ < newTop) {
    plat::Point offset = table->contentOffset();
    std::vector<plat::IndexPath> gone;
    for (uint32_t i = topVisibleDataSourceIndex_; i < newTop; ++i) {
      // Rows above the screen take their height with them. At offset 900, dropping a section of
      // 600 leaves 300, which keeps the same rows in view. The height is read while the table
      // still has the section's rows.
      offset.y -= table->heightForSection(static_cast<int>(i));
      tableDataSources_[i]->clearData();
      tableDataSources_[i]->setShouldAutoRequeryOnDataChanges(false);
      const auto paths = table->indexPathsForSection(static_cast<int>(i));
      gone.insert(gone.end(), paths.begin(), paths.end());
    }
    topVisibleDataSourceIndex_ = newTop;
    const bool animations = plat::View::areAnimationsEnabled();
    plat::View::setAnimationsEnabled(false);
    // Deletion and new offset belong to one batch without animation, or the list would visibly
    // jump between the two.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths_withRowAnimation(gone, plat::TableViewRowAnimation::None);
    table->setContentOffset(offset);
    table->endUpdates();
    plat::View::setAnimationsEnabled(animations);
  }
  updateActivityIndicators();
}

void KRAConversationsTableViewController::updateScrollMetrics() {
  setHasFoundTopOnScroll(hasLoadedNewestData());
  setHasFoundBottomOnScroll(hasLoadedOldestData());
}

bool KRAConversationsTableViewController::hasLoadedNewestData() const {
  // The first source's newest data counts only while that source is live; the oldest end is judged
  // the same way by the last source.
  return !tableDataSources_.empty() && topVisibleDataSourceIndex_ == 0 && tableDataSources_[0]->hasLoadedNewestData();
}

bool KRAConversationsTableViewController::hasLoadedOldestData() const {
  return !tableDataSources_.empty() && bottomVisibleDataSourceIndex_ + 1 == tableDataSources_.size() &&
         tableDataSources_.back()->hasLoadedOldestData();
}

bool KRAConversationsTableViewController::hasLoadedOrIsLoadingNewestData() const {
  if (tableDataSources_.empty() || topVisibleDataSourceIndex_ != 0) return false;
  const auto& first = tableDataSources_[0];
  // Also true for an empty first source whose newer query is still running, as its answer will
  // bring the newest rows.
  return first->hasLoadedNewestData() ||
         (first->numberOfLoadedDataEntries() == 0 && first->loadingState() != KRFLoadingStateIdle &&
          (first->loadingDirection() & KRFLoadingDirectionNewer));
}

void KRAConversationsTableViewController::updateLatestConversationTrackingFlag() {
  auto table = loadedTableView();
  // While this is true, new rows at the top push the list down; once it is false, applying row
  // changes corrects the offset instead, so that the user's place is kept.
  isTrackingLatestConversation_ = table && table->hasScrolledToTop() && hasLoadedOrIsLoadingNewestData();
}

void KRAConversationsTableViewController::updateActivityIndicators() {
  if (!isViewLoaded()) return;
  auto table = loadedTableView();
  if (!table) return;
  // With no usable client yet, the top shows a running refresh although no query exists, since the
  // list is still expected.
  if (!userClient_ || userClient_->state() <= KRMUserClient::kStateInitializing) {
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefreshRefreshing);
    table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
    return;
  }
  if (tableDataSources_.empty()) {
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
    table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
    return;
  }
  // Row counts and scroll position are in flux during a reload, so the styles are left as they
  // are.
  if (table->isReloadingData()) return;
  // A first load shows the refresh at the top whoever caused it, and no second indicator below.
  if (table->numberOfRows() == 0 && isAQueryInProgress()) {
    table->setTopActivityIndicatorStyle(KRFActivityIndicatorStylePullToRefreshRefreshing);
    table->setBottomActivityIndicatorStyle(KRFActivityIndicatorStyleNone);
    return;
  }
  // The top indicator is not restyled while the user is pulling on it.
  if (!table->isTopActivityIndicatorInUserInteraction()) {
    // Here the flag can only change from true to false: scrolling away from the top turns pull to
    // refresh off, and setUserClient or loadView turns it on again.
    isPullToRefreshEnabled_ = isPullToRefreshEnabled_ && table->hasScrolledToTop();
    const auto& top = tableDataSources_[topVisibleDataSourceIndex_];
    int32_t style = KRFActivityIndicatorStyleNone;
    // Queries answered locally, and those the user did not cause, show no refresh.
    if (isUserDrivenQuery_ && top->loadingState() == KRFLoadingStateLoadingFromServer &&
        (top->loadingDirection() & KRFLoadingDirectionNewer))
      style = KRFActivityIndicatorStylePullToRefreshRefreshing;
    else if (hasLoadedOrIsLoadingNewestData() && isPullToRefreshEnabled_)
      style = KRFActivityIndicatorStylePullToRefresh;
    table->setTopActivityIndicatorStyle(style);
  }
  const auto& bottom = tableDataSources_[bottomVisibleDataSourceIndex_];
  int32_t bottomStyle = KRFActivityIndicatorStyleNone;
  // When the rows leave part of the screen empty, both ends are visible at once, so a refresh at
  // the top suppresses the spinner at the bottom.
  if (table->topActivityIndicatorStyle() == KRFActivityIndicatorStylePullToRefreshRefreshing && table->hasEmptyTableArea())
    bottomStyle = KRFActivityIndicatorStyleNone;
  else if (isUserDrivenQuery_ && bottom->loadingState() == KRFLoadingStateLoadingFromServer &&
           (bottom->loadingDirection() & KRFLoadingDirectionOlder))
    bottomStyle = KRFActivityIndicatorStyleSpinner;
  table->setBottomActivityIndicatorStyle(bottomStyle);
}

// ---- Model ----------------------------------------------------------------------------------------------

void KRAConversationsTableViewController::conversationsTableDataSource_didSelectJoinTavloForConversation(
    const std::shared_ptr<KRFTableDataSource>&, const std::shared_ptr<KRMConversation>& conversation) {
  if (auto d = delegate()) d->conversationsTable_didSelectJoinTavloForConversation(*this, conversation);
}

void KRAConversationsTableViewController::userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client,
                                                                        int32_t oldState) {
  // A notice from a client that has since been replaced must not rebuild the stack.
  if (client != userClient_) return;
  // Only the step out of initializing builds the sources. Later state changes leave them alone, as
  // a rebuild would throw away the loaded pages and reset the live range.
  if (oldState <= KRMUserClient::kStateInitializing && client->state() > KRMUserClient::kStateInitializing) {
    updateTableDataSources();
    updateActivityIndicators();
  }
}
