/*
 * Shows the inbox and the invitations as one list of rows. Three fetchers report to one callback:
 * an invitation fetcher's update is first gathered into invitedConversations_, then the visible
 * rows are worked out again and the delegate is told. visibleConversations_,
 * visibleConversationCachedSortIds_ and invitedConversationsRow_ must change together, since the
 * index decides which row gets the invitations' height, cell and tap; -1 means there is no such
 * row. The inherited data source still does the inbox's paging, and is called by its class name
 * where only the inbox's answer is wanted.
 */
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"

float KRAVisibleConversationsTableDataSource::invitedRowHeight() {
  return KRAInvitedConversationsTableCellView::fixedHeight();
}

float KRAVisibleConversationsTableDataSource::minimumRowHeight() {
  return std::min(invitedRowHeight(), KRAConversationsTableDataSource::minimumRowHeight());
}

// With maximumResults 20 the inbox pages 19 rows and visibleRowPairsStorage_ has room for 41 pairs
// before it must grow. A maximum of 0 stays 0, since subtracting from the unsigned value would
// wrap. The object is made before the invitation fetchers because they take it as their delegate.
std::shared_ptr<KRAVisibleConversationsTableDataSource>
KRAVisibleConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, RowSelectionHandler handler) {
  std::shared_ptr<KRAVisibleConversationsTableDataSource> s(new KRAVisibleConversationsTableDataSource());
  // One row of the page is kept for the invitations row.
  s->initWithUserClient_conversationsGroup_delegate_maximumResults_rowSelectionHandler(
      userClient, KRFConversationsGroupInbox, std::move(delegate), maximumResults > 0 ? maximumResults - 1 : 0,
      std::move(handler));
  s->visibleRowPairsStorage_.reserve(2 * static_cast<size_t>(maximumResults) + 1);
  // The order is relied on later: gatherInvitedConversations takes slot 0 as the known people's
  // list and prefers it on equal sort ids.
  const int32_t groups[] = {KRFConversationsGroupHighAffinityInvitations, KRFConversationsGroupOtherInvitations};
  for (size_t i = 0; i < 2; ++i)
    s->invitedConversationsFetchers_[i] = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
        userClient, groups[i], kMaximumInvitedConversations, std::weak_ptr<KRFConversationFetcherDelegate>(s));
  return s;
}

std::shared_ptr<KRMConversation> KRAVisibleConversationsTableDataSource::latestInvitedConversation() const {
  return invitedConversations_.empty() ? nullptr : invitedConversations_.front();
}

bool KRAVisibleConversationsTableDataSource::isInvitedConversationsFetcher(
    const std::shared_ptr<KRFConversationFetcher>& fetcher) const {
  return fetcher && (fetcher == invitedConversationsFetchers_[0] || fetcher == invitedConversationsFetchers_[1]);
}

// Known ids 90, 40 and other ids 70, 40 give 90, 70, 40, 40, with the known 40 first.
// Conversations and sort ids are pushed in pairs, so both lists keep the same length and order.
void KRAVisibleConversationsTableDataSource::gatherInvitedConversations() {
  // Both lists are newest first: merged by sort id, the newest 13 kept.
  const auto& known = invitedConversationsFetchers_[0];
  const auto& others = invitedConversationsFetchers_[1];
  const auto& knownIds = known->conversationSortIds();
  const auto& otherIds = others->conversationSortIds();
  invitedConversations_.clear();
  invitedConversationSortIds_.clear();
  size_t k = 0, o = 0;
  while (invitedConversations_.size() < kMaximumInvitedConversations && (k < knownIds.size() || o < otherIds.size())) {
    // When the others are used up, known must still have entries, or the loop would have ended;
    // the size test on k guards the index in the opposite case.
    const bool takeKnown = o == otherIds.size() || (k < knownIds.size() && knownIds[k] >= otherIds[o]);
    if (takeKnown) {
      invitedConversations_.push_back(known->conversations()[k]);
      invitedConversationSortIds_.push_back(knownIds[k++]);
    } else {
      invitedConversations_.push_back(others->conversations()[o]);
      invitedConversationSortIds_.push_back(otherIds[o++]);
    }
  }
}

// Taking the maximum relies on the numeric order of the loading states, with idle the lowest.
int32_t KRAVisibleConversationsTableDataSource::invitedQueryState() const {
  int32_t state = KRFLoadingStateIdle;
  for (const auto& fetcher : invitedConversationsFetchers_) state = std::max(state, fetcher->queryState());
  return state;
}

bool KRAVisibleConversationsTableDataSource::hasNewestInvitedConversation() const {
  return invitedConversationsFetchers_[0]->hasNewestConversation() &&
         invitedConversationsFetchers_[1]->hasNewestConversation();
}

bool KRAVisibleConversationsTableDataSource::hasOldestInvitedConversation() const {
  return invitedConversationsFetchers_[0]->hasOldestConversation() &&
         invitedConversationsFetchers_[1]->hasOldestConversation();
}

// Tells whether the row's place in time is settled. With inbox ids 90 to 50, an invitation at 70
// shows at once; one at 95 waits for the inbox's newest page and one at 40 for its oldest, since
// conversations not loaded yet could still belong in between. An empty inbox shows it right away.
bool KRAVisibleConversationsTableDataSource::isInvitedConversationsRowVisible() const {
  const auto& invitedIds = invitedConversationSortIds_;
  if (invitedIds.empty()) return false;
  const int64_t latest = invitedIds.front();
  const auto& active = activeConversationSortIds();
  if (active.empty()) return true;
  if (latest == active.front()) return true;
  // Newer than every loaded inbox row: on top only once the newest page is in.
  if (latest > active.front()) return KRAConversationsTableDataSource::hasLoadedNewestData();
  // Older than every loaded row: at the bottom only once the oldest is in.
  if (active.back() > latest) return KRAConversationsTableDataSource::hasLoadedOldestData();
  return true;
}

// Copies the inbox and looks for the first row that is not newer than the invitation. With ids 90,
// 70, 50 and an invitation at 60 it stops at row 2 and gives 90, 70, 60, 50; an invitation at 40
// passes all three and is added at the end as row 3.
void KRAVisibleConversationsTableDataSource::mergeLatestInvitedWithActiveConversations() {
  auto invited = latestInvitedConversation();
  if (!invited) {
    updateVisibleToActiveConversations();
    return;
  }
  const int64_t invitedId = invitedConversationSortIds_.front();
  if (activeConversations().empty()) {
    visibleConversations_ = {invited};
    visibleConversationCachedSortIds_ = {invitedId};
    invitedConversationsRow_ = 0;
    return;
  }
  visibleConversations_ = activeConversations();
  visibleConversationCachedSortIds_ = activeConversationSortIds();
  size_t row = 0;
  bool alreadyThere = false;
  for (; row < visibleConversationCachedSortIds_.size(); ++row) {
    const int64_t id = visibleConversationCachedSortIds_[row];
    if (invitedId < id) continue;
    // The invitation may itself be the inbox row with this id; that row then becomes the
    // invitations row and nothing is inserted. A different conversation with an equal id keeps its
    // row, and the invitation goes above it.
    if (invitedId == id && visibleConversations_[row] == invited) alreadyThere = true;
    break;
  }
  if (!alreadyThere) {
    visibleConversationCachedSortIds_.insert(visibleConversationCachedSortIds_.begin() + static_cast<ptrdiff_t>(row),
                                             invitedId);
    visibleConversations_.insert(visibleConversations_.begin() + static_cast<ptrdiff_t>(row), invited);
  }
  invitedConversationsRow_ = static_cast<int32_t>(row);
}

// Also the way to take the invitations row away: -1 matches no table row, so every row is handled
// as an inbox row.
void KRAVisibleConversationsTableDataSource::updateVisibleToActiveConversations() {
  visibleConversations_ = activeConversations();
  visibleConversationCachedSortIds_ = activeConversationSortIds();
  invitedConversationsRow_ = -1;
}

float KRAVisibleConversationsTableDataSource::totalRowHeight() {
  float total = 0;
  for (int32_t row = 0; row < static_cast<int32_t>(visibleConversations_.size()); ++row) total += heightForRow(row);
  return total;
}

// Turning this on also starts the first load of an invitation fetcher that is idle and lacks its
// newest conversation. The test reads the fetcher's own flag after setting it.
void KRAVisibleConversationsTableDataSource::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  for (const auto& invited : invitedConversationsFetchers_) {
    invited->setShouldAutoRequeryOnDataChanges(autoRequery);
    if (invited->shouldAutoRequeryOnDataChanges() && invited->queryState() == 0 && !invited->hasNewestConversation())
      invited->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeOlder);
  }
  KRAConversationsTableDataSource::setShouldAutoRequeryOnDataChanges(autoRequery);
}

int32_t KRAVisibleConversationsTableDataSource::loadingState() const {
  const int32_t base = KRAConversationsTableDataSource::loadingState();
  return base != KRFLoadingStateIdle ? base : invitedQueryState();
}

// Invitations loading by themselves give a direction only while the inbox is empty; with inbox
// rows loaded, loadingState tells of the load and the direction stays none.
uint32_t KRAVisibleConversationsTableDataSource::loadingDirection() const {
  const uint32_t base = KRAConversationsTableDataSource::loadingDirection();
  if (base != KRFLoadingDirectionNone) return base;
  if (invitedQueryState() == KRFLoadingStateIdle) return KRFLoadingDirectionNone;
  return activeConversations().empty() ? KRFLoadingDirectionOlder : KRFLoadingDirectionNone;
}

// With no inbox conversations loaded, the invitations can answer instead, and then both fetchers
// must have reached the newest end. Once the inbox has a conversation, only its own answer counts.
bool KRAVisibleConversationsTableDataSource::hasLoadedNewestData() const {
  if (KRAConversationsTableDataSource::hasLoadedNewestData()) return true;
  return activeConversations().empty() && hasNewestInvitedConversation();
}

bool KRAVisibleConversationsTableDataSource::hasLoadedOldestData() const {
  if (KRAConversationsTableDataSource::hasLoadedOldestData()) return true;
  return activeConversations().empty() && hasOldestInvitedConversation();
}

float KRAVisibleConversationsTableDataSource::heightForRow(int32_t row) {
  return isInvitedConversationsRow(row) ? invitedRowHeight() : KRAConversationsTableDataSource::heightForRow(row);
}

// A new cell is made when there is no table or no fitting cell to reuse. Either way it is given
// the whole list of invitations, not just the latest, which also replaces what a reused cell
// showed before.
std::shared_ptr<plat::TableViewCell> KRAVisibleConversationsTableDataSource::cellForRow(int32_t row) {
  if (!isInvitedConversationsRow(row)) return KRAConversationsTableDataSource::cellForRow(row);
  std::shared_ptr<KRAInvitedConversationsTableCellView> cell;
  if (auto table = tableView())
    cell = std::dynamic_pointer_cast<KRAInvitedConversationsTableCellView>(
        table->dequeueReusableCellWithIdentifier(KRAInvitedConversationsTableCellView::kReuseIdentifier));
  if (!cell) cell = KRAInvitedConversationsTableCellView::init();
  cell->setInvitedConversations(invitedConversations_);
  return cell;
}

// The row stands for up to 13 conversations, so it cannot be deleted as one.
bool KRAVisibleConversationsTableDataSource::canDeleteRow(int32_t row) {
  return !isInvitedConversationsRow(row) && KRAInboxConversationsTableDataSource::canDeleteRow(row);
}

void KRAVisibleConversationsTableDataSource::didSelectRow(int32_t row) {
  // The invitations row hands on the latest invitation (state 201), which
  // the list turns into its invitations page.
  if (isInvitedConversationsRow(row)) {
    if (rowSelectionHandler_) rowSelectionHandler_(latestInvitedConversation());
    return;
  }
  KRAConversationsTableDataSource::didSelectRow(row);
}

void KRAVisibleConversationsTableDataSource::queryNewestDataWithForceRefresh(bool forceRefresh) {
  if (forceRefresh)
    for (const auto& invited : invitedConversationsFetchers_)
      invited->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeOlderRefresh);
  KRAConversationsTableDataSource::queryNewestDataWithForceRefresh(forceRefresh);
}

// A neighbour stands in for the invitations row. With rows 90, 70, invitations, 50, a
// KRFQueryTypeNewerLocal query starts from 50 and any other type from 70; at an end of the list
// the neighbour on the other side is used. An empty inbox has no neighbour, so the newest or
// oldest data is asked for instead.
void KRAVisibleConversationsTableDataSource::queryDataFromRow_queryType(int32_t row, int32_t queryType) {
  // The invitations row is never an anchor of the inbox's pages.
  if (isInvitedConversationsRow(row)) {
    if (activeConversations().empty()) {
      if (queryType == KRFQueryTypeNewerLocal)
        queryNewestDataWithForceRefresh(false);
      else
        queryOldestData();
      return;
    }
    const int32_t last = static_cast<int32_t>(visibleConversations_.size()) - 1;
    if (queryType == KRFQueryTypeNewerLocal)
      row = row != last ? row + 1 : row - 1;
    else
      row = row > 0 ? row - 1 : row + 1;
  }
  KRAConversationsTableDataSource::queryDataFromRow_queryType(row, queryType);
}

void KRAVisibleConversationsTableDataSource::cancelQuery() {
  KRAConversationsTableDataSource::cancelQuery();
  for (const auto& invited : invitedConversationsFetchers_) invited->clearQueryRequest();
}

// The row index has to go with the lists: a stale one would make the next invitation count as
// already shown, and its row would be reported with an offset change of 0 instead of its height.
void KRAVisibleConversationsTableDataSource::clearData() {
  KRAConversationsTableDataSource::clearData();
  for (const auto& invited : invitedConversationsFetchers_) invited->reset();
  invitedConversations_.clear();
  invitedConversationSortIds_.clear();
  visibleConversations_.clear();
  visibleConversationCachedSortIds_.clear();
  invitedConversationsRow_ = -1;
}

void KRAVisibleConversationsTableDataSource::refreshShownInvitedConversationsCell() {
  // A row that stays where it was is not drawn again by the row changes,
  // yet its count and its latest invitation may have changed.
  auto table = tableView();
  if (!table || invitedConversations_.empty()) return;
  for (const auto& cell : table->visibleCells())
    if (auto invited = std::dynamic_pointer_cast<KRAInvitedConversationsTableCellView>(cell))
      invited->setInvitedConversations(invitedConversations_);
}

void KRAVisibleConversationsTableDataSource::tell(int32_t code, plat::Point change, const KRFRowPair* pairs) {
  if (auto d = delegate())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(self(), code, change, pairs);
}

// Updates of the inbox and of both invitation fetchers arrive here. The fetcher's own old lists
// stay unnamed because the table shows the merged list, so changes are worked out against the old
// visibleConversations_ instead.
void KRAVisibleConversationsTableDataSource::conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
    const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations&, const std::vector<int64_t>&,
    int32_t code) {
  if (isInvitedConversationsFetcher(fetcher)) gatherInvitedConversations();
  if (!tableView() || !KRMIsSuccessResultCode(code)) {
    // Keep the rows in step with the fetchers even when no table shows them.
    if (KRMIsSuccessResultCode(code)) {
      if (!latestInvitedConversation())
        updateVisibleToActiveConversations();
      else if (isInvitedConversationsRowVisible())
        mergeLatestInvitedWithActiveConversations();
      else
        updateVisibleToActiveConversations();
    }
    tell(code, plat::Point{0, 0}, nullptr);
    return;
  }
  const Conversations before = visibleConversations_;
  const std::vector<int64_t> beforeIds = visibleConversationCachedSortIds_;
  pruneInvalidConversations();
  const float h = invitedRowHeight();
  if (isInvitedConversationsFetcher(fetcher)) {
    // More rows come while the inbox or the other invitations still load.
    if (code == 0 && (KRAConversationsTableDataSource::loadingState() != KRFLoadingStateIdle ||
                      invitedQueryState() != KRFLoadingStateIdle))
      code = 1;
    const KRFRowPair* pairs = nullptr;
    float y = 0;
    // Read before the rows are merged again, since merging changes invitedConversationsRow_.
    // Compared with the new state it gives y: h when the row appears, -h when it goes, 0 when it
    // stays or remains hidden.
    const bool shown = isShowingInvitedConversations();
    if (!latestInvitedConversation()) {
      if (shown) {
        updateVisibleToActiveConversations();
        pairs = KRFChangeInRowPairsForArrays(before, visibleConversations_, &visibleRowPairsStorage_);
        y = -h;
      }
    } else if (!activeConversations().empty()) {
      const bool visible = isInvitedConversationsRowVisible();
      if (visible) {
        mergeLatestInvitedWithActiveConversations();
        pairs = KRFChangeInRowPairsForArrays(before, visibleConversations_, &visibleRowPairsStorage_);
        y = shown ? 0 : h;
      } else if (shown) {
        updateVisibleToActiveConversations();
        pairs = KRFChangeInRowPairsForArrays(before, visibleConversations_, &visibleRowPairsStorage_);
        y = -h;
      }
    } else {
      y = shown ? 0 : h;
      invitedConversationsRow_ = 0;
      visibleConversations_ = {latestInvitedConversation()};
      visibleConversationCachedSortIds_ = {invitedConversationSortIds_.front()};
      pairs = KRFChangeInRowPairsForArrays(before, visibleConversations_, &visibleRowPairsStorage_);
    }
    tell(code, plat::Point{0, y}, pairs);
    refreshShownInvitedConversationsCell();
    return;
  }
  if (code == 0 && invitedQueryState() != KRFLoadingStateIdle) code = 1;
  if (isShowingInvitedConversations() && before.size() == 1) {
    // The invitations row was alone: every new inbox row lands around it.
    if (isInvitedConversationsRowVisible())
      mergeLatestInvitedWithActiveConversations();
    else
      updateVisibleToActiveConversations();
    const KRFRowPair* pairs = KRFChangeInRowPairsForArrays(before, visibleConversations_, &visibleRowPairsStorage_);
    // Everything beyond the old single row counts as added height. With h 60 and two inbox rows of
    // 80 around it the total is 220, so the offset change is 160.
    tell(code, plat::Point{0, totalRowHeight() - h}, pairs);
    return;
  }
  if (!invitedConversations_.empty() && isInvitedConversationsRowVisible())
    mergeLatestInvitedWithActiveConversations();
  else
    updateVisibleToActiveConversations();
  reportUpdateFromConversations_withOriginalSortIds_resultCode(before, beforeIds, code);
}
