/*
 * Joins two invitation groups into one table source with two sections, each fed by its own
 * fetcher. The rows live in one flat list with a parallel list of sort ids, and a range per
 * section says which slice belongs to which fetcher. A query goes to one fetcher at a time,
 * remembered as the current one; its update replaces that section's slice, drops rows that would
 * leave a gap, and may carry the query on into the neighbouring section. The delegate then
 * receives the result code, the content offset change and the row changes between the old and new
 * flat lists. The ranges, both lists and the fetchers' contents have to change together, since row
 * lookups, headers and paging rest on them.
 */
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableDataSource.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Conversations/KRASectionTitleHeaderView.h"

namespace {

// Read once, on first use.
float rowHeight() {
  // The value is kept for the life of the process, so row heights and the offset arithmetic below
  // use the same number.
  static const float height = KRAConversationTableCellView::fixedHeight();
  return height;
}

}  // namespace

std::shared_ptr<KRAInvitedConversationsTableDataSource>
KRAInvitedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, RowSelectionHandler handler) {
  std::shared_ptr<KRAInvitedConversationsTableDataSource> s(new KRAInvitedConversationsTableDataSource());
  s->delegate_ = std::move(delegate);
  s->rowSelectionHandler_ = std::move(handler);
  // Room for a full page from both fetchers and one entry more: a maximum of 20 reserves 41. This
  // sets capacity, not size.
  s->changeInRowPairsStorage_.reserve(2 * static_cast<size_t>(maximumResults) + 1);
  // The source owns its fetchers, so they get a weak pointer back to it.
  const std::weak_ptr<KRFConversationFetcherDelegate> me = s;
  // Position in the array is also the section number: fetcher 0 fills the upper section and
  // fetcher 1 the lower. Paging older moves from 0 to 1, paging newer from 1 to 0.
  s->conversationFetchers_[0] = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
      userClient, KRFConversationsGroupHighAffinityInvitations, maximumResults, me);
  s->conversationFetchers_[1] = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
      std::move(userClient), KRFConversationsGroupOtherInvitations, maximumResults, me);
  return s;
}

float KRAInvitedConversationsTableDataSource::minimumRowHeight() { return rowHeight(); }

// Takes a flat row, counted across both sections. A row outside the list gives null, which callers
// here use to mean no conversation.
std::shared_ptr<KRMConversation> KRAInvitedConversationsTableDataSource::conversationForRow(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= conversations_.size()) return nullptr;
  return conversations_[static_cast<size_t>(row)];
}

// ---- Rows and sections -------------------------------------------------------------

float KRAInvitedConversationsTableDataSource::heightForRow(int32_t) { return rowHeight(); }

std::shared_ptr<plat::TableViewCell> KRAInvitedConversationsTableDataSource::cellForRow(int32_t row) {
  auto cell = KRAConversationTableCellView::dequeueFromTable(tableView());
  cell->setConversation(conversationForRow(row));
  return cell;
}

void KRAInvitedConversationsTableDataSource::didSelectRow(int32_t row) {
  if (rowSelectionHandler_) rowSelectionHandler_(conversationForRow(row));
}

int32_t KRAInvitedConversationsTableDataSource::numberOfLoadedDataEntriesInSection(int32_t section) {
  // Sections other than 0 and 1 count as empty, which also gives them no header.
  if (section < 0 || section > 1) return 0;
  return static_cast<int32_t>(conversationRanges_[static_cast<size_t>(section)].length);
}

// Has to agree with viewForHeaderInSection: an empty section has zero height here and no view
// there.
float KRAInvitedConversationsTableDataSource::heightForHeaderInSection(int32_t section) {
  return numberOfLoadedDataEntriesInSection(section) > 0 ? KRASectionTitleHeaderView::fittedHeight() : 0;
}

std::shared_ptr<plat::View> KRAInvitedConversationsTableDataSource::viewForHeaderInSection(int32_t section) {
  if (numberOfLoadedDataEntriesInSection(section) == 0) return nullptr;
  auto header = KRASectionTitleHeaderView::initWithReuseIdentifier(KRASectionTitleHeaderView::kReuseIdentifier);
  header->updateTitle(KRAStrings::stringForId(section == 0
                                                  ? KRAStringId::conversations_invitation_known_invitee_section_header
                                                  : KRAStringId::conversations_invitation_unknown_invitee_section_header));
  return header;
}

// Adds the lengths of the sections above. With 3 rows in section 0 and 5 in section 1, row 2 of
// section 1 is flat row 5.
int32_t KRAInvitedConversationsTableDataSource::rowForIndexPath(plat::IndexPath path) {
  int32_t row = path.row;
  for (int32_t s = 0; s < path.section && s < 2; ++s) row += numberOfLoadedDataEntriesInSection(s);
  return row;
}

// The inverse of rowForIndexPath: with lengths 3 and 5, flat row 5 exceeds section 0, becomes 2
// and lands in section 1. A negative row, or one past the end such as 8, gives the path (-1, -1).
plat::IndexPath KRAInvitedConversationsTableDataSource::indexPathForRow(int32_t row) {
  for (int32_t s = 0; s < 2 && row >= 0; ++s) {
    const int32_t length = numberOfLoadedDataEntriesInSection(s);
    if (row < length) return plat::IndexPath::indexPathForRow_inSection(row, s);
    row -= length;
  }
  return plat::IndexPath::indexPathForRow_inSection(-1, -1);
}

std::string KRAInvitedConversationsTableDataSource::deletionTitleForRow(int32_t) {
  return KRAStrings::stringForId(KRAStringId::conversations_invitation_decline_button_title);
}

void KRAInvitedConversationsTableDataSource::deleteRow(int32_t row) {
  // The model queues the answer; the row goes when the group changes.
  if (auto conversation = conversationForRow(row)) conversation->replyToInvitation_completionHandler(1, [](int32_t) {});
}

// ---- Loading state ----------------------------------------------------------------------

int32_t KRAInvitedConversationsTableDataSource::loadingStateWithDirection(uint32_t* directionOut) const {
  // Merges both fetchers into one state. Loading from the server outranks other loading, and the
  // direction combines the fetchers that share the winning state.
  int32_t state = KRFLoadingStateIdle;
  uint32_t direction = KRFLoadingDirectionNone;
  for (int32_t i = 0; i < 2; ++i) {
    const auto& fetcher = conversationFetchers_[static_cast<size_t>(i)];
    const int32_t fetcherState = fetcher->queryState();
    if (fetcherState == KRFLoadingStateIdle) continue;
    if (fetcherState == KRFLoadingStateLoadingFromServer) {
      if (state != KRFLoadingStateLoadingFromServer) {
        // Directions gathered from a fetcher in a lesser state no longer count once a server query
        // is found.
        direction = KRFLoadingDirectionNone;
        state = KRFLoadingStateLoadingFromServer;
      }
    } else {
      if (state == KRFLoadingStateLoadingFromServer) continue;
      state = KRFLoadingStateLoading;
    }
    // Seen from the table: newer rows of section 1 come in below section
    // 0's rows, older rows of section 0 above section 1's.
    if (fetcher->isLatestQueryNewer())
      direction |= (i == 1 && areConversationsLoadedForFetcherIndex(0)) ? KRFLoadingDirectionOlder
                                                                         : KRFLoadingDirectionNewer;
    else
      direction |= (i == 0 && areConversationsLoadedForFetcherIndex(1)) ? KRFLoadingDirectionNewer
                                                                         : KRFLoadingDirectionOlder;
  }
  // Directions are combined as bits, so two active fetchers can report both at once. A caller that
  // wants just the state may pass null.
  if (directionOut) *directionOut = direction;
  return state;
}

uint32_t KRAInvitedConversationsTableDataSource::loadingDirection() const {
  uint32_t direction = KRFLoadingDirectionNone;
  loadingStateWithDirection(&direction);
  return direction;
}

bool KRAInvitedConversationsTableDataSource::hasLoadedNewestData() const {
  // Starts at the section holding the first row and goes up to section 0. If section 0 is empty
  // and section 1 has rows, both fetchers must have reached their newest end, since section 0
  // might still have rows to load. With no rows at all, fetcher 0 decides.
  const int32_t first = conversations_.empty() ? 0 : fetcherIndexForConversationIndex(0);
  for (int32_t i = std::min(first, 1); i >= 0; --i)
    if (!conversationFetchers_[static_cast<size_t>(i)]->hasNewestConversation()) return false;
  return true;
}

bool KRAInvitedConversationsTableDataSource::hasLoadedOldestData() const {
  // Mirrors the newest check: from the section holding the last row down to section 1, or section
  // 1 alone when the list is empty.
  const int32_t last =
      conversations_.empty() ? 1 : fetcherIndexForConversationIndex(static_cast<int32_t>(conversations_.size()) - 1);
  for (int32_t i = std::max(std::min(last, 1), 0); i <= 1; ++i)
    if (!conversationFetchers_[static_cast<size_t>(i)]->hasOldestConversation()) return false;
  return true;
}

void KRAInvitedConversationsTableDataSource::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  for (const auto& fetcher : conversationFetchers_) fetcher->setShouldAutoRequeryOnDataChanges(autoRequery);
}

// ---- Finding rows and fetchers --------------------------------------------------------------

std::shared_ptr<KRFConversationFetcher> KRAInvitedConversationsTableDataSource::fetcherForConversation(
    const std::shared_ptr<KRMConversation>& conversation) const {
  // The search is by pointer over the flat list; the position found is then mapped to a fetcher
  // through the ranges.
  const auto found = std::find(conversations_.begin(), conversations_.end(), conversation);
  if (!conversation || found == conversations_.end()) return nullptr;
  const int32_t index = fetcherIndexForConversationIndex(static_cast<int32_t>(found - conversations_.begin()));
  return index == kNotFound ? nullptr : conversationFetchers_[static_cast<size_t>(index)];
}

int32_t KRAInvitedConversationsTableDataSource::indexForFetcher(
    const std::shared_ptr<KRFConversationFetcher>& fetcher) const {
  for (int32_t i = 0; i < 2; ++i)
    if (fetcher && conversationFetchers_[static_cast<size_t>(i)] == fetcher) return i;
  return kNotFound;
}

// Works from the stored ranges, so it is meaningful while they still describe the rows the table
// shows. Without a table or a visible row it gives kNotFound.
int32_t KRAInvitedConversationsTableDataSource::topVisibleConversationIndex() const {
  auto table = tableView();
  const auto path = table ? table->topVisibleIndexPath() : std::nullopt;
  if (!path) return kNotFound;
  int32_t row = path->row;
  for (int32_t s = 0; s < path->section && s < 2; ++s)
    row += static_cast<int32_t>(conversationRanges_[static_cast<size_t>(s)].length);
  return row;
}

int32_t KRAInvitedConversationsTableDataSource::fetcherIndexForConversationIndex(int32_t row) const {
  if (row < 0) return kNotFound;
  for (int32_t i = 0; i < 2; ++i) {
    const Range& r = conversationRanges_[static_cast<size_t>(i)];
    // Ranges are half open, so an empty section matches no row. With ranges of 3 rows at 0 and 5
    // rows at 3, row 2 belongs to fetcher 0 and row 3 to fetcher 1.
    if (static_cast<uint32_t>(row) >= r.location && static_cast<uint32_t>(row) < r.location + r.length) return i;
  }
  return kNotFound;
}

int32_t KRAInvitedConversationsTableDataSource::topVisibleFetcherIndex() const {
  const int32_t row = topVisibleConversationIndex();
  return row == kNotFound ? kNotFound : fetcherIndexForConversationIndex(row);
}

// ---- Queries ---------------------------------------------------------------------------------

void KRAInvitedConversationsTableDataSource::clearAllQueryRequests() {
  // Both fetchers are cleared, since a query may have moved on from the section it began in.
  // Forgetting the current fetcher also keeps a later update from continuing the old chain.
  for (const auto& fetcher : conversationFetchers_) fetcher->clearQueryRequest();
  currentConversationFetcher_ = nullptr;
}

void KRAInvitedConversationsTableDataSource::queryNewestDataWithForceRefresh(bool forceRefresh) {
  // The newest rows are read by paging older from no anchor, which begins at the newest end of
  // section 0.
  queryConversationsFromConversation_queryType(nullptr, forceRefresh ? KRFQueryTypeOlderRefresh : KRFQueryTypeOlder);
}

void KRAInvitedConversationsTableDataSource::queryOldestData() {
  // The opposite approach: paging newer from no anchor begins at the oldest end of section 1.
  queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeNewerLocal);
}

void KRAInvitedConversationsTableDataSource::queryDataFromRow_queryType(int32_t row, int32_t queryType) {
  // A row outside the list yields a null conversation and so becomes a query without an anchor.
  queryConversationsFromConversation_queryType(conversationForRow(row), queryType);
}

void KRAInvitedConversationsTableDataSource::queryConversationsFromConversation_queryType(
    const std::shared_ptr<KRMConversation>& conversation, int32_t queryType) {
  // Must come before the current fetcher is set, because it resets that pointer.
  clearAllQueryRequests();
  auto fetcher = fetcherForConversation(conversation);
  // Without an anchor (or one no longer listed) a page starts at the
  // invitations' oldest end for newer pages, else at their newest end.
  const bool anchored = fetcher != nullptr;
  if (!fetcher) fetcher = conversationFetchers_[queryType == KRFQueryTypeNewerLocal ? 1 : 0];
  // Set before the query starts, so an update from it already finds its fetcher marked as current.
  currentConversationFetcher_ = fetcher;
  fetcher->queryConversationsFromConversation_queryType(anchored ? conversation : nullptr, queryType);
}

// ---- The flat list ---------------------------------------------------------------------------------

void KRAInvitedConversationsTableDataSource::updateConversationRangesFromIndex_changeInLocation(int32_t index,
                                                                                               int64_t change) {
  for (int32_t i = std::max(index, 0); i < 2; ++i) {
    Range& r = conversationRanges_[static_cast<size_t>(i)];
    // The change may be negative while locations are unsigned, so the sum is made in signed 64-bit
    // arithmetic.
    r.location = static_cast<uint32_t>(static_cast<int64_t>(r.location) + change);
  }
}

void KRAInvitedConversationsTableDataSource::updateConversationsFromFetcher(
    const std::shared_ptr<KRFConversationFetcher>& fetcher) {
  const int32_t i = indexForFetcher(fetcher);
  if (i == kNotFound) return;
  Range& r = conversationRanges_[static_cast<size_t>(i)];
  // The slice is taken from the old range, before its length is overwritten. If section 0 grows
  // from 3 rows to 4 while section 1 holds 5 rows at 3, the change is +1 and section 1 moves to 4.
  const auto from = static_cast<std::ptrdiff_t>(r.location);
  const auto to = static_cast<std::ptrdiff_t>(r.location + r.length);
  conversations_.erase(conversations_.begin() + from, conversations_.begin() + to);
  conversations_.insert(conversations_.begin() + from, fetcher->conversations().begin(), fetcher->conversations().end());
  // Sort ids run parallel to the conversations, so the same slice is replaced; otherwise an index
  // would pair a conversation with another's id.
  conversationSortIds_.erase(conversationSortIds_.begin() + from, conversationSortIds_.begin() + to);
  conversationSortIds_.insert(conversationSortIds_.begin() + from, fetcher->conversationSortIds().begin(),
                              fetcher->conversationSortIds().end());
  // Needs the old length, so it precedes the assignment below.
  const int64_t change = static_cast<int64_t>(fetcher->conversations().size()) - static_cast<int64_t>(r.length);
  r.length = static_cast<uint32_t>(fetcher->conversations().size());
  updateConversationRangesFromIndex_changeInLocation(i + 1, change);
}

// Empties count sections starting at first and returns the number of rows removed, which the
// caller can turn into an offset change. A count of zero touches nothing.
uint32_t KRAInvitedConversationsTableDataSource::clearConversationsForIndexRange(int32_t first, int32_t count) {
  uint32_t removed = 0;
  for (int32_t i = std::max(first, 0); i < first + count && i < 2; ++i) {
    Range& r = conversationRanges_[static_cast<size_t>(i)];
    if (r.length == 0) continue;
    const auto from = static_cast<std::ptrdiff_t>(r.location);
    const auto to = static_cast<std::ptrdiff_t>(r.location + r.length);
    conversations_.erase(conversations_.begin() + from, conversations_.begin() + to);
    conversationSortIds_.erase(conversationSortIds_.begin() + from, conversationSortIds_.begin() + to);
    // Saved before it is zeroed, as both the shift of later ranges and the returned total need it.
    const uint32_t length = r.length;
    r.length = 0;
    updateConversationRangesFromIndex_changeInLocation(i + 1, -static_cast<int64_t>(length));
    // The fetcher drops its state along with its rows, so it starts afresh when it is next
    // queried.
    conversationFetchers_[static_cast<size_t>(i)]->reset();
    removed += length;
  }
  return removed;
}

void KRAInvitedConversationsTableDataSource::clearNonContiguousConversationsAdjacentToFetcher_withChangeInContentOffset(
    const std::shared_ptr<KRFConversationFetcher>& fetcher, plat::Point* change) {
  const int32_t i = indexForFetcher(fetcher);
  // An unknown fetcher has no neighbours to clear. For a known one, rows cleared below it need no
  // offset change, while rows cleared above it do.
  if (i == kNotFound) return;
  // Rows beyond a section's unloaded end would leave a gap in the run.
  if (!fetcher->hasOldestConversation()) clearConversationsForIndexRange(i + 1, 1 - i);
  // For fetcher 1 this clears section 0; for fetcher 0 the count is zero and nothing goes.
  // Removing 4 rows above lowers the offset change by 4 row heights, so the rows in view stay
  // where they are.
  if (!fetcher->hasNewestConversation()) {
    const uint32_t removed = clearConversationsForIndexRange(0, i);
    if (change) change->y -= static_cast<float>(removed) * rowHeight();
  }
}

// ---- Fetcher updates ---------------------------------------------------------------------------------

void KRAInvitedConversationsTableDataSource::conversationFetcher_didFailQueryWithResultCode(
    const std::shared_ptr<KRFConversationFetcher>& fetcher, int32_t resultCode) {
  // The rows stay; the chain ends when it ran there, and the table stops
  // showing the query.
  if (fetcher == currentConversationFetcher_) currentConversationFetcher_ = nullptr;
  // Null pairs and a zero offset report a result with no row changes.
  if (auto d = delegate())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(shared_from_this(),
                                                                                          resultCode, {0, 0}, nullptr);
}

void KRAInvitedConversationsTableDataSource::conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
    const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations& oldConversations,
    const std::vector<int64_t>& oldSortIds, int32_t resultCode) {
  // Holds a strong reference to the source until the delegate has been called at the end.
  auto me = shared_from_this();
  // A failed query leaves the lists and ranges untouched.
  if (!KRMIsSuccessResultCode(resultCode)) {
    conversationFetcher_didFailQueryWithResultCode(fetcher, resultCode);
    return;
  }
  // Rows arriving above the rows in sight move the offset by as much, so
  // what the user looks at keeps its place.
  plat::Point change{0, 0};
  // Tested before the lists are spliced, because the top visible row is looked up through the
  // ranges that match what the table still shows. An update to a section below the top visible one
  // leaves the offset at zero.
  if (tableView() && !conversations_.empty() && indexForFetcher(fetcher) <= topVisibleFetcherIndex()) {
    const KRFIndexPair similar =
        KRFConversationFetcher::latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
            fetcher->conversations(), oldConversations, oldSortIds);
    // With a conversation matched in both lists, the shift is the distance between its two
    // indexes. Without a match the growth in length stands in: 12 conversations replacing 10 count
    // as 2 rows.
    const int64_t rows =
        KRFIndexPairIsNotFound(similar)
            ? static_cast<int64_t>(fetcher->conversations().size()) - static_cast<int64_t>(oldConversations.size())
            : static_cast<int64_t>(similar.second) - static_cast<int64_t>(similar.first);
    change.y = static_cast<float>(rows) * rowHeight();
  }
  // A copy, since the splice and any clearing below edit conversations_ in place and the row
  // changes are worked out against the earlier list.
  const Conversations before = conversations_;
  updateConversationsFromFetcher(fetcher);
  if (currentConversationFetcher_) {
    clearNonContiguousConversationsAdjacentToFetcher_withChangeInContentOffset(currentConversationFetcher_, &change);
    // Other success codes leave the current fetcher in place, so its next update is still treated
    // as part of the same query.
    if (resultCode == 0) {
      // A complete page that reached its section's end goes on in the
      // neighbouring section, in the same direction.
      const auto current = currentConversationFetcher_;
      // Ends the chain by default; it is set again below if there is a neighbouring section to go
      // on to.
      currentConversationFetcher_ = nullptr;
      const int32_t t = current->latestQueryType();
      const bool atEnd = t == KRFQueryTypeNewerLocal ? current->hasNewestConversation() : current->hasOldestConversation();
      // Newer goes up one section, anything else down one. Paging older from section 0 gives 1 and
      // continues; from section 1 it gives 2, which fails the bounds test and ends the chain.
      const int32_t next = indexForFetcher(current) + (t == KRFQueryTypeNewerLocal ? -1 : 1);
      if (atEnd && next >= 0 && next <= 1) {
        currentConversationFetcher_ = conversationFetchers_[static_cast<size_t>(next)];
        // No anchor is passed, so the neighbour starts at the end facing the section just
        // finished. A refresh continues as a plain older query.
        currentConversationFetcher_->queryConversationsFromConversation_queryType(
            nullptr, t == KRFQueryTypeNewerLocal ? KRFQueryTypeNewerLocal : KRFQueryTypeOlder);
      }
    }
  }
  // Compares the whole flat list, not just the updated section, so rows dropped from the other
  // section are part of the changes too.
  const KRFRowPair* pairs = KRFChangeInRowPairsForArrays(before, conversations_, &changeInRowPairsStorage_);
  if (auto d = delegate())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(me, resultCode, change, pairs);
}
