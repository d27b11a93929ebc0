// Set-up, rows, heights, cells and the paging of the event table; the
// focus, typing, read and active-participants side is in
// KRAConversationEventsTableFocus.cpp, the queries and the window pipeline
// in KRAConversationEventsTableQueries.cpp.
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Conversations/KRAConversationActiveParticipantsViews.h"

// Runs the event table: it ties the model's conversation to the view, supplies rows, heights and
// cells, and turns scrolling into queries for older or newer events. Display data is newest first
// while row 0 is the oldest, so row lookups go through a pair of index conversions. Measured
// heights are cached by event and survive a change of window. Changes that come while a query runs
// or the view isn't showing leave a dirty mark, and those that come while updates are paused are
// kept pending and replayed later.
std::shared_ptr<KRAConversationEventsTableViewController> KRAConversationEventsTableViewController::initWithModel(
    std::shared_ptr<KRAConversationEventsModel> model) {
  std::shared_ptr<KRAConversationEventsTableViewController> controller(new KRAConversationEventsTableViewController());
  controller->setModel(std::move(model));
  if (controller->model_) controller->model_->openConversation();
  return controller;
}

KRAConversationEventsTableViewController::~KRAConversationEventsTableViewController() {
  if (model_) model_->closeConversation();
  // The query callback holds only a weak pointer, so it can't keep this object alive or reach it
  // afterwards; cancelling ends the request itself.
  if (activeQueryRequest_) activeQueryRequest_->cancel();
}

// Detaches from the old model before attaching to the new one: focus, observation, participants
// views and the running query go first. Passing the current model again does nothing.
void KRAConversationEventsTableViewController::setModel(std::shared_ptr<KRAConversationEventsModel> model) {
  if (model == model_) return;
  const bool appeared = appearState() == KRFAppearStateAppeared;
  if (model_) {
    if (appeared) model_->setFocusState(0);
    if (!weak_from_this().expired()) model_->removeObserver(self<KRAConversationEventsTableViewController>());
  }
  activeParticipantsViewController_.reset();
  activeParticipantsTableCellView_.reset();
  // Done while the old model is still set; the generation moves on, so a late answer from the old
  // conversation can't fill the new one's table.
  clearQueryRequest();
  model_ = std::move(model);
  isTrackingLatestEvent_ = true;
  if (!model_) return;
  // Observing needs the shared object: a model given at creation is
  // observed once the controller is loaded.
  if (!weak_from_this().expired()) model_->addObserver(self<KRAConversationEventsTableViewController>());
  activeParticipantsViewController_ = KRAConversationActiveParticipantsViewController::initWithConversation(
      model_->conversation());
  if (isViewLoaded()) {
    activeParticipantsTableCellView_ =
        KRAConversationActiveParticipantsTableCellView::initWithViewController(activeParticipantsViewController_);
    tableQueriedEvents_.clear();
    // A window held back during a pause belongs to the old conversation and must not be replayed
    // into the new one.
    pendingTableQueriedEvents_.reset();
    changeTableDataWithPrunedQueriedEvents({});
    // Set before reloadData, which asks numberOfSectionsInTableView for the count; the
    // participants section comes back through the normal update.
    areActiveParticipantsVisible_ = false;
    loadedTableView()->reloadData();
  }
  if (appeared) model_->setFocusState(1);
  // Nothing is in flight by now, so a controller on screen queries at once; otherwise the mark
  // waits for a later updateTableIfDirty.
  dirtyTable();
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::loadView() {
  // Before the table loads: loading it may already ask for the first page,
  // whose size comes from these.
  updateTableMetrics();
  KRFTableViewController::loadView();
  auto table = loadedTableView();
  table->setFrame(plat::Rect{{0, 0}, {320, 480}});
  table->setShowsVerticalScrollIndicator(false);
  table->setIsBottomUpOrientation(true);
  table->setAutoScroll(KRFAutoScrollKeepBottom);
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  if (model_) model_->addObserver(self<KRAConversationEventsTableViewController>());
  // Table updates wait while the rows animate (an inserted row sliding in,
  // the offset moving): the layer tells when that starts and ends.
  if (auto layer = table->krfLayer()) {
    layer->addObserver(std::weak_ptr<plat::PropertyObserver>(self<KRAConversationEventsTableViewController>()));
    // The layer may already be animating when observation starts, so its present state is read
    // once by hand.
    setIsTableViewAnimating(layer->isAnimating());
  }
  // End on the keyboard goes to the newest event and follows it again.
  std::weak_ptr<KRAConversationEventsTableViewController> weak = self<KRAConversationEventsTableViewController>();
  // The table keeps this handler and the controller keeps the table, so a strong pointer here
  // would form a cycle.
  table->setActionHandler(plat::kScrollToEndAction, [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto me = weak.lock()) me->scrollToNewestEventAnimated(false);
  });
  isTrackingLatestEvent_ = true;
  isPullToRefreshEnabled_ = true;
  // The participants cell exists only while the view is loaded; didUnloadView drops it, and its
  // view controller lives on to build the next one.
  if (activeParticipantsViewController_)
    activeParticipantsTableCellView_ =
        KRAConversationActiveParticipantsTableCellView::initWithViewController(activeParticipantsViewController_);
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::didUnloadView() {
  if (auto table = loadedTableView())
    if (auto layer = table->krfLayer()) layer->removeObserver(self<KRAConversationEventsTableViewController>());
  // Set directly and not through setIsTableViewAnimating, which would replay pending updates into
  // a table that is being unloaded.
  isTableViewAnimating_ = false;
  activeParticipantsTableCellView_.reset();
  KRFTableViewController::didUnloadView();
}

void KRAConversationEventsTableViewController::viewWillAppear(bool animated) {
  KRFViewController::viewWillAppear(animated);
  // A null anchor with the older type asks for the newest page. A table that already has rows
  // isn't queried here.
  if (tableDisplayedData_.empty()) queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlder);
}

// Rows.

size_t KRAConversationEventsTableViewController::dataIndexForTableRow(int row) const {
  const int count = static_cast<int>(tableDisplayedData_.size());
  if (row < 0 || row >= count) return KRANotFound;
  return static_cast<size_t>(count - 1 - row);
}

// The inverse of dataIndexForTableRow, giving -1 for an index out of range. offsetForRow reads
// that as offset 0.
int KRAConversationEventsTableViewController::tableRowForDataIndex(size_t index) const {
  if (index >= tableDisplayedData_.size()) return -1;
  return static_cast<int>(tableDisplayedData_.size() - 1 - index);
}

// Finds the display item that holds a queried event by adding up the events each item stands for:
// a run counts its events, a watermark none, a single event one. For an event, a watermark, a run
// of 3 and another event, queried index 0 gives item 0, indexes 1 to 3 give item 2, and index 4
// gives item 3.
size_t KRAConversationEventsTableViewController::dataIndexForQueriedEventIndex(size_t queriedIndex) const {
  size_t total = 0;
  for (size_t i = 0; i < tableDisplayedData_.size(); ++i) {
    const auto& item = tableDisplayedData_[i];
    if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(&item))
      total += (*run)->events().size();
    else if (!std::holds_alternative<std::shared_ptr<KRFConversationWatermark>>(item))
      total += 1;
    if (total > queriedIndex) return i;
  }
  return KRANotFound;
}

// The pointer leads into tableDisplayedData_ and is good only until the next window replaces that
// vector. queryEventsFromRowData_queryType relies on it being that very element and not a copy.
const KRFDisplayItem* KRAConversationEventsTableViewController::dataForTableRow(int row) const {
  const size_t index = dataIndexForTableRow(row);
  return index == KRANotFound ? nullptr : &tableDisplayedData_[index];
}

void KRAConversationEventsTableViewController::updateTableMetrics() {
  auto screen = plat::Screen::mainScreen();
  const plat::Rect bounds = screen ? screen->bounds() : plat::Rect{{0, 0}, {320, 480}};
  // The longer side of the screen is taken, so the row count holds for either orientation.
  maximumTableHeight_ = std::max(bounds.size.width, bounds.size.height);
  float minimumRowHeight = maximumTableHeight_;
  for (const auto& cellClass : KRAConversationEventCellClasses())
    minimumRowHeight = std::min(minimumRowHeight, cellClass.minimumHeightForWidth(maximumTableHeight_));
  // Rounded up so that a partly visible row counts: a height of 480 with rows of at least 44 gives
  // 11. A minimum height of zero falls back to 1 row and avoids the division.
  maximumRowCount_ = minimumRowHeight > 0 ? static_cast<uint32_t>(std::ceil(maximumTableHeight_ / minimumRowHeight)) : 1;
}

namespace {

// What a row's height depends on besides the width: its events and the
// last one's state (a failed message lays its text out narrower).
std::optional<std::pair<std::vector<const void*>, int32_t>> heightKeyForData(const KRFDisplayItem& data) {
  if (const auto* event = std::get_if<KRMEventRef>(&data))
    return *event ? std::optional(std::pair(std::vector<const void*>{event->get()}, (*event)->eventState())) : std::nullopt;
  if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(&data)) {
    if (!*run || (*run)->events().empty()) return std::nullopt;
    std::vector<const void*> events;
    for (const auto& e : (*run)->events()) events.push_back(e.get());
    return std::pair(std::move(events), (*run)->events().back()->eventState());
  }
  return std::nullopt;  // watermarks have one fixed height
}

}  // namespace

void KRAConversationEventsTableViewController::resetTableRowHeights() {
  // Zero stands for a height not yet measured; heightForRow fills it in when the row is first
  // asked for.
  tableRowHeights_.assign(tableDisplayedData_.size(), 0.f);
  if (tableRowHeights_.empty()) tableRowHeights_.shrink_to_fit();
  const float width = loadedTableView() ? loadedTableView()->bounds().size.width : 0;
  // Rows that stay from the last window keep their measured heights (a
  // re-page measures only the rows it brings); a new width measures all.
  if (width != tableWidthForRowHeights_) measuredHeights_.clear();
  tableWidthForRowHeights_ = width;
  // Only heights of items still displayed are carried over, so the cache doesn't grow as the user
  // pages through a long conversation.
  decltype(measuredHeights_) kept;
  for (size_t i = 0; i < tableDisplayedData_.size(); ++i)
    if (auto key = heightKeyForData(tableDisplayedData_[i]))
      if (auto found = measuredHeights_.find(*key); found != measuredHeights_.end()) {
        // The loop index counts newest first while tableRowHeights_ is indexed by table row, hence
        // the conversion.
        tableRowHeights_[tableRowForDataIndex(i)] = found->second;
        kept.insert(*found);
      }
  measuredHeights_ = std::move(kept);
}

// Measures a row on first use and stores the result both by row and, where the item has a key, by
// its events. A row outside the table has height 0.
float KRAConversationEventsTableViewController::heightForRow(int row) {
  const float width = loadedTableView() ? loadedTableView()->bounds().size.width : 0;
  // Catches a table whose width has changed since the last measuring, when every stored height is
  // out of date.
  if (width != tableWidthForRowHeights_ || tableRowHeights_.size() != tableDisplayedData_.size()) resetTableRowHeights();
  if (row < 0 || row >= static_cast<int>(tableRowHeights_.size())) return 0;
  // A row that really measures 0, such as one with no cell class, looks unmeasured and is worked
  // out again on each call.
  if (tableRowHeights_[row] != 0) return tableRowHeights_[row];
  const KRFDisplayItem* data = dataForTableRow(row);
  const auto* cellClass = data ? KRAConversationEventCellClassForData(*data) : nullptr;
  const float height = cellClass ? cellClass->heightForWidth_withData(width, *data) : 0;
  tableRowHeights_[row] = height;
  if (auto key = heightKeyForData(*data)) measuredHeights_[*key] = height;
  return height;
}

// Every row not yet measured is measured here, so the first call after a width change costs a full
// layout of the window.
float KRAConversationEventsTableViewController::heightForAllRows() {
  float total = 0;
  for (int row = 0; row < static_cast<int>(tableDisplayedData_.size()); ++row) total += heightForRow(row);
  return total;
}

// Adds the heights of the rows before this one: with heights 40, 60 and 50, row 2 starts at 100.
// Row 0 and a row of -1 both give 0.
float KRAConversationEventsTableViewController::offsetForRow(int row) {
  float total = 0;
  for (int r = 0; r < row; ++r) total += heightForRow(r);
  return total;
}

// Data source and delegate.

int KRAConversationEventsTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  // Has to agree with the sections the table has been told about, so the flag may change only
  // together with a section insert, a section delete or a reload.
  return areActiveParticipantsVisible_ ? 2 : 1;
}

int KRAConversationEventsTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  if (section == 0) return static_cast<int>(tableDisplayedData_.size());
  return section == 1 ? 1 : 0;
}

float KRAConversationEventsTableViewController::activeParticipantsCellHeight() const {
  // Without a cell the height is 0, so the offset correction in updatePrunedTableQueriedEvents
  // adds nothing for it.
  return activeParticipantsTableCellView_ ? KRAConversationActiveParticipantsTableCellView::kHeight : 0;
}

float KRAConversationEventsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  if (path.section == 1) return activeParticipantsCellHeight();
  if (path.section == 0) return heightForRow(path.row);
  return 0;
}

std::shared_ptr<plat::TableViewCell> KRAConversationEventsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // Section 1 shows one lasting cell that is kept by the controller and stays out of the reuse
  // queue.
  if (path.section == 1 && activeParticipantsTableCellView_) return activeParticipantsTableCellView_;
  const KRFDisplayItem* data = dataForTableRow(path.row);
  const auto* cellClass = data ? KRAConversationEventCellClassForData(*data) : nullptr;
  // The table still gets a cell when the row has no data or no matching class.
  if (!cellClass) return plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "");
  auto cell = std::dynamic_pointer_cast<KRAConversationEventTableCellView>(
      table.dequeueReusableCellWithIdentifier(cellClass->name));
  // Reached when the queue is empty or the dequeued cell is of another type, since the cast then
  // gives null.
  if (!cell) cell = cellClass->make();
  // Set on every pass, as a reused cell goes through the same path as a new one.
  cell->setDelegate(std::static_pointer_cast<KRAConversationEventTableCellDelegate>(self<KRAConversationEventsTableViewController>()));
  cell->setData_forConversation(*data, model_ ? model_->conversation() : nullptr);
  return cell;
}

void KRAConversationEventsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                               plat::IndexPath path) {
  // Deselected at once, so a tap leaves no lasting highlight whichever row it hits.
  table.deselectRowAtIndexPath_animated(path, false);
  if (path.section != 0) return;
  const KRFDisplayItem* data = dataForTableRow(path.row);
  KRMEventRef event;
  if (data) {
    if (const auto* e = std::get_if<KRMEventRef>(data)) event = *e;
    // A grouped run ends where a failed message starts: its last event is
    // the one the row's state shows.
    else if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(data))
      event = (*run)->events().empty() ? nullptr : (*run)->events().back();
  }
  // Only an event whose state is below 100 is reported; a tap on any other row, or on a watermark,
  // ends here.
  if (event && event->eventState() < 100)
    if (auto delegate = this->delegate()) delegate->conversationEventsTable_didSelectFailedToSendEvent(*this, event);
}

void KRAConversationEventsTableViewController::conversationEventTableCell_didSelectLinkWithURL(
    KRAConversationEventTableCellView&, const std::string& URL) {
  // The delegate may be absent, in which case the tap is dropped; the photo and profile handlers
  // below work the same way.
  if (auto delegate = this->delegate()) delegate->conversationEventsTable_didSelectLinkWithURL(*this, URL);
}

void KRAConversationEventsTableViewController::conversationEventTableCell_didSelectPhotoAttachment(
    KRAConversationEventTableCellView&, const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  if (auto delegate = this->delegate()) delegate->conversationEventsTable_didSelectPhotoAttachment(*this, attachment);
}

void KRAConversationEventsTableViewController::conversationEventTableCell_didSelectViewProfileForPerson(
    KRAConversationEventTableCellView&, const std::shared_ptr<KRMPerson>& person) {
  if (auto delegate = this->delegate()) delegate->conversationEventsTable_didSelectViewProfileForPerson(*this, person);
}

// Paging.

bool KRAConversationEventsTableViewController::isScrolledToBottom() const {
  return loadedTableView() && loadedTableView()->hasScrolledToBottom();
}
bool KRAConversationEventsTableViewController::isScrolledToTop() const {
  return loadedTableView() && loadedTableView()->hasScrolledToTop();
}

void KRAConversationEventsTableViewController::didScrollTableToTop() {
  // With no rows there is nothing to anchor on, so the newest page is asked for.
  if (tableDisplayedData_.empty()) return queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlder);
  // All events down to the oldest are loaded and still don't fill the table, so an older query
  // could bring nothing more.
  if (hasQueryFoundOldestEvent_ && loadedTableView() && loadedTableView()->hasEmptyTableArea()) return;
  const KRFDisplayItem* data = nullptr;
  if (loadedTableView()) {
    // The anchor is the row at the lower edge of the visible area and not the topmost one. The
    // answer replaces the whole window, so it has to reach from the rows on screen up into the
    // older ones.
    const plat::Rect b = loadedTableView()->bounds();
    if (auto path = loadedTableView()->indexPathForRowAtPoint(plat::Point{b.origin.x, b.origin.y + b.size.height});
        path && path->section == 0)
      data = dataForTableRow(path->row);
    // Only scrolling by hand counts as user-driven, and that flag is what lets
    // updateActivityIndicators show the spinner.
    if (loadedTableView()->isDragging() || loadedTableView()->isDecelerating()) isUserDrivenQuery_ = true;
  }
  // With no row at that point, for instance over the participants section, the newest item is the
  // anchor.
  if (!data) data = &tableDisplayedData_.front();
  queryEventsFromRowData_queryType(data, KRMEventQueryTypeOlder);
}

void KRAConversationEventsTableViewController::didScrollTableToBottom() {
  // Once the newest event is in the window there is nothing newer to page to, so the newest page
  // is asked for again.
  if (tableDisplayedData_.empty() || hasQueryFoundNewestEvent_)
    return queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlder);
  const KRFDisplayItem* data = nullptr;
  if (loadedTableView()) {
    const plat::Rect b = loadedTableView()->bounds();
    // The mirror of didScrollTableToTop: the row at the upper edge is the anchor, and the newer
    // events are fetched from there down. Without one, row 0, the oldest, is used.
    if (auto path = loadedTableView()->indexPathForRowAtPoint(b.origin); path && path->section == 0) data = dataForTableRow(path->row);
  }
  if (!data) data = dataForTableRow(0);
  queryEventsFromRowData_queryType(data, KRMEventQueryTypeNewerStoreOnly);
}

// Fills the gap from the side the last query didn't cover: after one towards the newest events it
// asks for older ones, otherwise for newer ones. While a query is running it waits for the answer.
void KRAConversationEventsTableViewController::didExposeEmptyTableArea() {
  if (activeQueryRequest_) return;
  if (isPreviousQueryNewer_)
    didScrollTableToTop();
  else
    didScrollTableToBottom();
}

void KRAConversationEventsTableViewController::tableView_didRequestRefreshTop(KRFTableView&, bool) {
  isUserDrivenQuery_ = true;
  // Cancelled first so that a pull starts a fresh request and isn't dropped as a duplicate of the
  // same query in flight.
  clearQueryRequest();
  // clearQueryRequest resets the flag when it cancels a request, so it has to be set after that
  // call.
  isUserDrivenQuery_ = true;
  // The null anchor makes this count as a newer query, which is why the refreshing style appears
  // at the bottom of the table.
  queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlderAlsoServer);
}

void KRAConversationEventsTableViewController::tableView_didCancelRefreshTop(KRFTableView&, bool) {
  // Only the indicators are brought up to date; a query already started goes on.
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::updateTable() {
  // Picks the query that suits where the user is. Following the newest event, or having no events,
  // wins over the scroll position; between the two ends the last query is repeated, so the window
  // stays where it was.
  if (isTrackingLatestEvent_ || tableQueriedEvents_.empty())
    queryEventsFromEvent_queryType(nullptr, KRMEventQueryTypeOlder);
  else if (isScrolledToBottom())
    didScrollTableToBottom();
  else if (isScrolledToTop())
    didScrollTableToTop();
  else
    queryEventsFromEvent_queryType(previousQueryEvent_, previousQueryType_);
}

bool KRAConversationEventsTableViewController::isViewLoadedAndAppeared() const {
  return isViewLoaded() && appearState() == KRFAppearStateAppeared;
}

// Gathers change notices into few queries. Notices that come during a query leave one mark, and
// its final answer calls updateTableIfDirty to query once more. Starting a query clears the mark.
void KRAConversationEventsTableViewController::dirtyTable() {
  if (isTableDirty_) return;
  if (!activeQueryRequest_ && appearState() == KRFAppearStateAppeared)
    updateTable();
  else
    isTableDirty_ = true;
}

void KRAConversationEventsTableViewController::updateTableIfDirty() {
  if (isTableDirty_ && appearState() == KRFAppearStateAppeared) updateTable();
}

void KRAConversationEventsTableViewController::updateWatermarks() {
  if (areTableUpdatesPaused()) {
    isPendingWatermarksUpdate_ = true;
    return;
  }
  isPendingWatermarksUpdate_ = false;
  // Runs the same events through the pipeline to place the watermarks again. Its markers were
  // stripped earlier, so going through updateTableQueriedEvents would wrongly clear both found
  // flags.
  updatePrunedTableQueriedEvents(tableQueriedEvents_);
}

void KRAConversationEventsTableViewController::observeValueForKeyPath_ofObject_change(const std::string& keyPath,
                                                                                     const void* object,
                                                                                     const plat::ValueChange& change) {
  auto table = loadedTableView();
  // The key path alone isn't enough: the notice must come from this table's own layer, and all
  // others go to the base class.
  if (keyPath == "isAnimating" && table && object == table->layer().get()) {
    if (const bool* animating = std::get_if<bool>(&change.newValue)) setIsTableViewAnimating(*animating);
    return;
  }
  KRFTableViewController::observeValueForKeyPath_ofObject_change(keyPath, object, change);
}

void KRAConversationEventsTableViewController::setIsTableViewAnimating(bool animating) {
  // Repeated notices of the same state are ignored, so pending work is looked at only when the
  // state changes.
  if (animating == isTableViewAnimating_) return;
  isTableViewAnimating_ = animating;
  updatePendingTableUpdatesIfApplicable();
}

void KRAConversationEventsTableViewController::updatePendingTableUpdatesIfApplicable() {
  if (areTableUpdatesPaused()) return;
  if (pendingTableQueriedEvents_) {
    auto window = std::move(*pendingTableQueriedEvents_);
    // Emptied before the call below, because updateTableQueriedEvents may store a new pending
    // window if updates are paused again; a reset afterwards would lose it.
    pendingTableQueriedEvents_.reset();
    updateTableQueriedEvents(std::move(window));
  }
  // Comes after the window, so the watermarks are placed among the new events.
  if (isPendingWatermarksUpdate_) updateWatermarks();
  updateActivityIndicators();
  if (isPendingActiveParticipantsUpdate_) updateActiveParticipantsDisplay();
}

void KRAConversationEventsTableViewController::beginTransition() { ++activeTableViewTransitionCount_; }
void KRAConversationEventsTableViewController::endTransition() {
  // Transitions are counted so that they can overlap: two begins need two ends. The test keeps an
  // extra end from taking the count below zero.
  if (activeTableViewTransitionCount_ > 0) --activeTableViewTransitionCount_;
  updatePendingTableUpdatesIfApplicable();
}

void KRAConversationEventsTableViewController::updateActivityIndicators() {
  // While updates are paused the indicators keep their look; updatePendingTableUpdatesIfApplicable
  // calls this again once they resume.
  if (!isViewLoaded() || !loadedTableView() || loadedTableView()->isReloadingData() || areTableUpdatesPaused()) return;
  // A query answered from the local store shows no progress; only a request waiting on the server
  // does.
  const bool atServer = activeQueryRequest_ && activeQueryRequest_->requestState() == KRCAsyncRequest::kRequestStateServer;
  // While the user is pulling on the bottom indicator its style is left alone, so it doesn't
  // change under the finger.
  if (!loadedTableView()->isBottomActivityIndicatorInUserInteraction()) {
    // Works as a latch: leaving the bottom turns it off, and scrolling back doesn't turn it on.
    // updatePrunedTableQueriedEvents sets it again while the newest event is followed.
    isPullToRefreshEnabled_ = isPullToRefreshEnabled_ && isScrolledToBottom();
    int32_t style = KRFActivityIndicatorStyleNone;
    if (isUserDrivenQuery_ && isPreviousQueryNewer_ && atServer)
      style = KRFActivityIndicatorStylePullToRefreshRefreshing;
    else if (hasQueryFoundNewestEvent_ && isPullToRefreshEnabled_)
      style = KRFActivityIndicatorStylePullToRefresh;
    loadedTableView()->setBottomActivityIndicatorStyle(style);
  }
  // The top spinner is the counterpart for older events. isPreviousQueryNewer_ decides the side,
  // so one query never shows progress at both ends.
  loadedTableView()->setTopActivityIndicatorStyle(isUserDrivenQuery_ && !isPreviousQueryNewer_ && atServer
                                               ? KRFActivityIndicatorStyleSpinner
                                               : KRFActivityIndicatorStyleNone);
}

// Passes on which ends of the conversation have been reached. The final answer of a query calls it
// after updateTableQueriedEvents, which sets both flags from the window's markers.
void KRAConversationEventsTableViewController::updateScrollMetrics() {
  setHasFoundTopOnScroll(hasQueryFoundOldestEvent_);
  setHasFoundBottomOnScroll(hasQueryFoundNewestEvent_);
}
