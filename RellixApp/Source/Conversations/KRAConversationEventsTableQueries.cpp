// The events the table shows: asking the model for a window of them around
// an event, and the pipeline that turns a new window into the table's rows,
// kept apart from the table's set-up and scrolling.
#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"

// These methods fetch a window of conversation events from the model and turn it into table rows.
// A query cancels the one before it and takes a new generation number, by which late answers are
// recognised and dropped. An accepted answer has its end markers stripped, is diffed against the
// rows on show and is applied as one batch, after which the scroll offset is corrected. Windows
// that arrive while table updates are paused are held back. Events and display data run newest
// first, table rows oldest first.
void KRAConversationEventsTableViewController::clearQueryRequest() {
  if (!activeQueryRequest_) return;
  activeQueryRequest_->cancel();
  activeQueryRequest_.reset();
  // Moving the generation on makes the cancelled query's callback fail its comparison, so an
  // answer already on its way is ignored.
  ++queryGeneration_;
  isUserDrivenQuery_ = false;
}

void KRAConversationEventsTableViewController::queryEventsFromEvent_queryType(const KRMEventRef& anchor,
                                                                             int32_t queryType) {
  if (!model_) return;
  // Only a query still in flight counts as a duplicate; once it has been answered, the same anchor
  // and type ask the model again.
  if (activeQueryRequest_ && previousQueryType_ == queryType && previousQueryEvent_ == anchor) return;
  isTableDirty_ = false;
  // Saved because clearQueryRequest resets the flag, while a caller such as didScrollTableToTop
  // has set it for the query about to start.
  const bool userDriven = isUserDrivenQuery_;
  clearQueryRequest();
  isUserDrivenQuery_ = userDriven;
  previousQueryEvent_ = anchor;
  previousQueryType_ = queryType;
  hasPreviousQuery_ = true;
  // A query without an anchor starts at the newest event, so an older-type query with a null
  // anchor counts as newer here, and a newer-type query needs an anchor to count.
  // didExposeEmptyTableArea and the activity indicators choose their side from this.
  isPreviousQueryNewer_ = (queryType == KRMEventQueryTypeNewerStoreOnly && anchor) ||
                          (queryType != KRMEventQueryTypeNewerStoreOnly && !anchor);
  const uint64_t generation = ++queryGeneration_;
  std::weak_ptr<KRAConversationEventsTableViewController> weak = self<KRAConversationEventsTableViewController>();
  // The limit is one and a half times the rows that fit the table, in whole numbers: 11 rows ask
  // for 16 events.
  auto request = model_->queryEvents(
      anchor, queryType, maximumRowCount_ * 3 / 2, [weak, generation](int32_t code, std::vector<KRMEventRef> events) {
        auto me = weak.lock();
        // A cancelled or replaced query's late answer changes nothing.
        if (!me || generation != me->queryGeneration_) return;
        // Code 1 delivers a window while the query stays open; every other code ends it. The note
        // is made here because an answer inside queryEvents comes before activeQueryRequest_ is
        // set, so clearQueryRequest would find nothing to clear.
        if (code != 1) me->finishedQueryGeneration_ = generation;
        if (code == 1) {
          me->updateTableQueriedEvents(std::move(events));
        } else if (code == 0) {
          // Cleared before the rows change, so the indicators no longer see a running request and
          // updateTableIfDirty can start a follow-up query.
          me->clearQueryRequest();
          me->updateTableQueriedEvents(std::move(events));
          me->updateScrollMetrics();
          me->updateTableIfDirty();
        } else {
          // Any other code ends the query and leaves the rows as they are. The dirty mark goes
          // too, so this path starts no new query.
          me->clearQueryRequest();
          me->isTableDirty_ = false;
          me->updateActivityIndicators();
        }
      });
  // A model that answered at once (from its cache) has nothing in flight:
  // keeping the request would drop the next query as a duplicate.
  if (finishedQueryGeneration_ != generation && queryGeneration_ == generation) activeQueryRequest_ = request;
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::queryEventsFromRowData_queryType(const KRFDisplayItem* data,
                                                                               int32_t queryType) {
  KRMEventRef anchor;
  if (data) {
    // A watermark has no event to anchor on, so the neighbouring item is used, the older one for a
    // newer query and the newer one for an older query. With event A, a watermark and event B in
    // data order, newer anchors on B and older on A. The item is found by address, so data must
    // point into tableDisplayedData_.
    if (std::holds_alternative<std::shared_ptr<KRFConversationWatermark>>(*data)) {
      size_t i = 0;
      while (i < tableDisplayedData_.size() && &tableDisplayedData_[i] != data) ++i;
      if (queryType == KRMEventQueryTypeNewerStoreOnly) {
        if (i + 1 < tableDisplayedData_.size()) return queryEventsFromRowData_queryType(&tableDisplayedData_[i + 1], queryType);
        anchor = tableQueriedEvents_.empty() ? nullptr : tableQueriedEvents_.back();
      } else {
        if (i > 0 && i < tableDisplayedData_.size())
          return queryEventsFromRowData_queryType(&tableDisplayedData_[i - 1], queryType);
        // With no neighbour on that side, the edge of the queried window serves as anchor, or null
        // when there are no events.
        anchor = tableQueriedEvents_.empty() ? nullptr : tableQueriedEvents_.front();
      }
    } else if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(data)) {
      const auto& events = (*run)->events();
      if (!events.empty()) anchor = queryType == KRMEventQueryTypeNewerStoreOnly ? events.front() : events.back();
    } else if (const auto* event = std::get_if<KRMEventRef>(data)) {
      anchor = *event;
    }
  }
  queryEventsFromEvent_queryType(anchor, queryType);
}

// The update pipeline.

void KRAConversationEventsTableViewController::updateTableQueriedEvents(std::vector<KRMEventRef> window) {
  if (areTableUpdatesPaused()) {
    // Only the latest window is kept; a second one arriving during the pause replaces the first.
    // updatePendingTableUpdatesIfApplicable feeds it back through this method.
    pendingTableQueriedEvents_ = std::move(window);
    return;
  }
  hasQueryFoundNewestEvent_ = hasQueryFoundOldestEvent_ = false;
  if (!window.empty() && window.front() && window.front()->eventType() == KRMConversationEventTypeMarkerNewest) {
    hasQueryFoundNewestEvent_ = true;
    window.erase(window.begin());
  }
  // Emptiness is tested again because removing the newest marker may have emptied the window. A
  // window of just the two markers sets both flags and leaves no events.
  if (!window.empty() && window.back() && window.back()->eventType() == KRMConversationEventTypeMarkerOldest) {
    hasQueryFoundOldestEvent_ = true;
    window.pop_back();
  }
  updatePrunedTableQueriedEvents(std::move(window));
}

// Returns an old index and a new index whose events are equal or close in time, so scrolling can
// be measured from the same place in both windows. Old times 50, 40, 30 against new 60, 50, 40
// give {0, 1}, an exact match. Against new 45, 40 they give {1, 0}, pairing 40 with 45.
std::pair<size_t, size_t> KRAConversationEventsTableViewController::latestSimilarTimestampedQueriedEventIndexPairWithNewEvents(
    const std::vector<KRMEventRef>& newWindow) const {
  if (tableQueriedEvents_.empty() || newWindow.empty() || tableQueriedEventCachedTimestamps_.empty())
    return {KRANotFound, KRANotFound};
  const plat::Date t0 = tableQueriedEventCachedTimestamps_.front();
  size_t i = 0;
  for (; i < newWindow.size(); ++i) {
    const plat::Date t = newWindow[i]->timestamp();
    if (t == t0) return {0, i};
    if (t < t0) break;
  }
  // Every new event is later than the newest old one, so the closest pair is the old newest and
  // the new oldest.
  if (i == newWindow.size()) return {0, newWindow.size() - 1};
  const plat::Date ti = newWindow[i]->timestamp();
  for (size_t j = 1; j < tableQueriedEventCachedTimestamps_.size(); ++j)
    if (!(tableQueriedEventCachedTimestamps_[j] > ti)) return {j, i};
  return {tableQueriedEventCachedTimestamps_.size() - 1, i};
}

void KRAConversationEventsTableViewController::updatePrunedTableQueriedEvents(std::vector<KRMEventRef> window) {
  if (!isViewLoaded() || !loadedTableView()) {
    changeTableDataWithPrunedQueriedEvents(std::move(window));
    return;
  }
  // The old measure: the whole height while following the newest event,
  // else the offset of the row the new window shares with the old one.
  bool wholeHeight = isTrackingLatestEvent_ || loadedTableView()->isBottomActivityIndicatorInUserInteraction();
  std::pair<size_t, size_t> anchor{KRANotFound, KRANotFound};
  if (!wholeHeight) {
    anchor = latestSimilarTimestampedQueriedEventIndexPairWithNewEvents(window);
    if (anchor.first == KRANotFound) wholeHeight = true;
  }
  float oldMeasure = 0;
  if (wholeHeight) {
    // Measured before the data changes, because heights and row indexes are worked out from
    // tableDisplayedData_.
    oldMeasure = heightForAllRows();
  } else {
    oldMeasure = offsetForRow(tableRowForDataIndex(dataIndexForQueriedEventIndex(anchor.first)));
  }
  const std::vector<KRFDisplayItem> oldData = tableDisplayedData_;
  changeTableDataWithPrunedQueriedEvents(std::move(window));
  float newMeasure = 0;
  if (wholeHeight)
    newMeasure = tableDisplayedData_.empty() ? 0 : heightForAllRows();
  else
    newMeasure = offsetForRow(tableRowForDataIndex(dataIndexForQueriedEventIndex(anchor.second)));

  // Rows are oldest first, the data newest first: diff the rows' order.
  std::vector<KRFDisplayItem> oldRows(oldData.rbegin(), oldData.rend());
  std::vector<KRFDisplayItem> newRows(tableDisplayedData_.rbegin(), tableDisplayedData_.rend());
  const KRFRowPair* pairs = KRFChangeInRowPairsForArrays(oldRows, newRows, &changeInDataIndexPairs_, KRFDisplayItemsEqual());
  // This may flip areActiveParticipantsVisible_, which numberOfSectionsInTableView reads, so it
  // runs before the batch that inserts or deletes section 1.
  const bool participantsChanged = updateActiveParticipantsVisibility();
  if (!pairs && !participantsChanged) {
    updateActivityIndicators();
    return;
  }
  plat::View::setAnimationsEnabled(false);
  loadedTableView()->beginUpdates();
  if (participantsChanged) {
    if (areActiveParticipantsVisible_)
      loadedTableView()->insertSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
    else
      loadedTableView()->deleteSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
    // heightForAllRows covers section 0 only, so the participants cell is added or taken away by
    // hand. An anchor row's offset doesn't include that cell and needs no change.
    if (wholeHeight) newMeasure += areActiveParticipantsVisible_ ? activeParticipantsCellHeight() : -activeParticipantsCellHeight();
  }
  std::vector<plat::IndexPath> deletions, insertions;
  // The list ends at a pair of -1 and -1. A single -1 marks a row missing on that side: {3, -1}
  // deletes old row 3 and {-1, 5} inserts new row 5.
  for (const KRFRowPair* p = pairs; p && !(p->oldRow == -1 && p->newRow == -1); ++p) {
    if (p->oldRow >= 0 && p->newRow >= 0)
      loadedTableView()->moveRowAtIndexPath_toIndexPath(plat::IndexPath{0, p->oldRow}, plat::IndexPath{0, p->newRow});
    else if (p->oldRow >= 0)
      deletions.push_back(plat::IndexPath{0, p->oldRow});
    else
      insertions.push_back(plat::IndexPath{0, p->newRow});
  }
  if (!deletions.empty()) loadedTableView()->deleteRowsAtIndexPaths_withRowAnimation(deletions, plat::TableViewRowAnimation::None);
  if (!insertions.empty())
    loadedTableView()->insertRowsAtIndexPaths_withRowAnimation(insertions, plat::TableViewRowAnimation::None);
  isPullToRefreshEnabled_ = isPullToRefreshEnabled_ || isTrackingLatestEvent_;
  const plat::Point offset = loadedTableView()->contentOffset();
  loadedTableView()->endUpdates();
  // The row under the eye keeps its place, within the offsets the table
  // can rest at (a window shorter than the table sits against its foot).
  auto table = loadedTableView();
  const float lowest = table->scrolledToTopContentOffset().y;
  // Keeps the upper bound from falling below the lower one, which std::clamp requires.
  const float highest = std::max(lowest, table->scrolledToBottomContentOffset().y);
  // If the shared row began at 200 and now begins at 350, an offset of 300 becomes 450, before
  // clamping.
  table->setContentOffset(plat::Point{offset.x, std::clamp(offset.y + (newMeasure - oldMeasure), lowest, highest)});
  plat::View::setAnimationsEnabled(true);
  if (isTrackingLatestEvent_ && appearState() == KRFAppearStateAppeared) markConversationRead();
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::changeTableDataWithPrunedQueriedEvents(std::vector<KRMEventRef> window) {
  // An unchanged window keeps its events and cached timestamps, but the display data below is
  // still rebuilt, since watermarks and the found flags can change without it.
  if (window != tableQueriedEvents_) {
    tableQueriedEvents_ = std::move(window);
    tableQueriedEventCachedTimestamps_ = KRMTimestampsForEvents(tableQueriedEvents_);
  }
  tableDisplayedData_ = KRFAggregateConversationEvents(KRFEventsWithReadWatermarks(
      model_ ? model_->conversation() : nullptr, tableQueriedEvents_, hasQueryFoundNewestEvent_, hasQueryFoundOldestEvent_));
  // Must follow the new display data, because the height array is sized and filled from it.
  resetTableRowHeights();
}
