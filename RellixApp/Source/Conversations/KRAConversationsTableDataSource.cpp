/*
 * Answers a table's questions about its rows from the list a conversation fetcher holds, and
 * passes requests for newer or older pages on to that fetcher. The fetcher's answers, failures
 * included, come back through its delegate methods and meet in one report, which compares the old
 * list with the current one and hands the delegate the row changes and the height by which content
 * moved. The inbox and archived sources add their conversation group and what deleting a row
 * means. Both are built in two steps, because the fetcher needs a weak pointer to a source that is
 * already shared.
 */
#include "RellixApp/Source/Conversations/KRAConversationsTableDataSource.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFTableView.h"

void KRAConversationsTableDataSource::initWithUserClient_conversationsGroup_delegate_maximumResults_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, int32_t group, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, RowSelectionHandler handler) {
  delegate_ = std::move(delegate);
  rowSelectionHandler_ = std::move(handler);
  // Room for the largest change between two full lists: every old row removed, every new row
  // inserted, and the closing pair of -1 and -1 at which the reader stops. With maximumResults 30
  // that is 61 pairs.
  changeInRowPairsStorage_.reserve(2 * static_cast<size_t>(maximumResults) + 1);
  conversationFetcher_ = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
      std::move(userClient), group, maximumResults, std::weak_ptr<KRFConversationFetcherDelegate>(self()));
}

bool KRAConversationsTableDataSource::pruneInvalidConversations() {
  // The fetcher drops conversations the model no longer lists on its own
  // updates; nothing is left to prune between them.
  return false;
}

// Reads through the virtual conversations(), so a subclass with its own list gets rows from that
// list. A row outside it gives null, which callers have to expect.
std::shared_ptr<KRMConversation> KRAConversationsTableDataSource::conversationForRow(int32_t row) const {
  const auto& list = conversations();
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return nullptr;
  return list[static_cast<size_t>(row)];
}

float KRAConversationsTableDataSource::heightForRow(int32_t) { return KRAConversationTableCellView::fixedHeight(); }

std::shared_ptr<plat::TableViewCell> KRAConversationsTableDataSource::cellForRow(int32_t row) {
  auto cell = KRAConversationTableCellView::dequeueFromTable(tableView());
  cell->setConversation(conversationForRow(row));
  cell->setDelegate(std::weak_ptr<KRAConversationTableCellDelegate>(self()));
  return cell;
}

// The handler takes an untyped pointer that the controller casts back to KRMConversation, so
// nothing else may be passed here. The pointer is null when the row is out of range.
void KRAConversationsTableDataSource::didSelectRow(int32_t row) {
  if (rowSelectionHandler_) rowSelectionHandler_(conversationForRow(row));
}

// With no starting conversation the page begins at an end of the list: an older query type starts
// from the newest conversation and runs back. queryOldestData mirrors this from the oldest end.
void KRAConversationsTableDataSource::queryNewestDataWithForceRefresh(bool forceRefresh) {
  conversationFetcher_->queryConversationsFromConversation_queryType(nullptr, forceRefresh ? KRFQueryTypeOlderRefresh
                                                                                          : KRFQueryTypeOlder);
}

void KRAConversationsTableDataSource::queryOldestData() {
  conversationFetcher_->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeNewerLocal);
}

void KRAConversationsTableDataSource::queryDataFromRow_queryType(int32_t row, int32_t queryType) {
  conversationFetcher_->queryConversationsFromConversation_queryType(conversationForRow(row), queryType);
}

void KRAConversationsTableDataSource::cancelQuery() { conversationFetcher_->clearQueryRequest(); }
void KRAConversationsTableDataSource::clearData() { conversationFetcher_->reset(); }

void KRAConversationsTableDataSource::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  conversationFetcher_->setShouldAutoRequeryOnDataChanges(autoRequery);
}

int32_t KRAConversationsTableDataSource::loadingState() const { return conversationFetcher_->queryState(); }

uint32_t KRAConversationsTableDataSource::loadingDirection() const {
  // The qualified call bypasses virtual dispatch, so the direction describes the conversation
  // fetcher alone, even if a subclass overrides loadingState().
  if (KRAConversationsTableDataSource::loadingState() == KRFLoadingStateIdle) return KRFLoadingDirectionNone;
  return conversationFetcher_->isLatestQueryNewer() ? KRFLoadingDirectionNewer : KRFLoadingDirectionOlder;
}

void KRAConversationsTableDataSource::conversationTableCell_didSelectJoinTavloForConversation(
    KRAConversationTableCellView&, const std::shared_ptr<KRMConversation>& conversation) {
  // The delegate is stored under the general table delegate type; one that does not implement the
  // conversations interface is passed over silently.
  if (auto d = std::dynamic_pointer_cast<KRAConversationsTableDataSourceDelegate>(delegate()))
    d->conversationsTableDataSource_didSelectJoinTavloForConversation(self(), conversation);
}

void KRAConversationsTableDataSource::conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
    const std::shared_ptr<KRFConversationFetcher>&, const Conversations& oldConversations,
    const std::vector<int64_t>& oldSortIds, int32_t resultCode) {
  reportUpdateFromConversations_withOriginalSortIds_resultCode(oldConversations, oldSortIds, resultCode);
}

void KRAConversationsTableDataSource::conversationFetcher_didFailQueryWithResultCode(
    const std::shared_ptr<KRFConversationFetcher>& fetcher, int32_t resultCode) {
  // The table stops showing the query; the rows stay.
  conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(fetcher, fetcher->conversations(),
                                                                                fetcher->conversationSortIds(),
                                                                                resultCode);
}

void KRAConversationsTableDataSource::reportUpdateFromConversations_withOriginalSortIds_resultCode(
    const Conversations& oldConversations, const std::vector<int64_t>& oldSortIds, int32_t resultCode) {
  plat::Point change{0, 0};
  const KRFRowPair* pairs = nullptr;
  // Without a table there are no rows to move, and after a failure there is nothing to apply. The
  // delegate is still told the result code, with null pairs and a zero change.
  if (tableView() && KRMIsSuccessResultCode(resultCode)) {
    const Conversations& now = conversations();
    // The storage is overwritten by the next update, so the delegate has to finish with the pairs
    // before it returns.
    pairs = KRFChangeInRowPairsForArrays(oldConversations, now, &changeInRowPairsStorage_);
    if (pairs) {
      const KRFIndexPair similar =
          KRFConversationFetcher::latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
              now, oldConversations, oldSortIds);
      // A matching conversation in both lists tells how many rows the content shifted: a pair of 2
      // and 5 gives 3 rows. If no match is found, the growth of the list stands in: from 20 to 23
      // conversations is also 3 rows.
      const int64_t rows = KRFIndexPairIsNotFound(similar)
                               ? static_cast<int64_t>(now.size()) - static_cast<int64_t>(oldConversations.size())
                               : static_cast<int64_t>(similar.second) - static_cast<int64_t>(similar.first);
      // One row's height serves for all of them, which holds as long as heightForRow ignores its
      // argument. Three rows of 60 give 180.
      change.y = static_cast<float>(rows) * heightForRow(0);
    }
  }
  if (auto d = delegate())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(self(), resultCode, change,
                                                                                          pairs);
}

// ---- Inbox and archive ------------------------------------------------------------

std::shared_ptr<KRAInboxConversationsTableDataSource>
KRAInboxConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, RowSelectionHandler handler) {
  // The shared pointer must own the object before the second half runs, since self() relies on
  // shared_from_this. The constructor is protected, so make_shared cannot be used.
  std::shared_ptr<KRAInboxConversationsTableDataSource> s(new KRAInboxConversationsTableDataSource());
  s->initWithUserClient_conversationsGroup_delegate_maximumResults_rowSelectionHandler(
      std::move(userClient), KRFConversationsGroupInbox, std::move(delegate), maximumResults, std::move(handler));
  return s;
}

bool KRAInboxConversationsTableDataSource::canDeleteRow(int32_t) { return true; }

std::string KRAInboxConversationsTableDataSource::deletionTitleForRow(int32_t) {
  return KRAStrings::stringForId(KRAStringId::conversations_archive_button_title);
}

// Deleting a row of the inbox archives its conversation. The row number is turned into a
// conversation at once, so later changes to the list cannot redirect the request; a row out of
// range does nothing.
void KRAInboxConversationsTableDataSource::deleteRow(int32_t row) {
  // The row leaves the list when the model reports the change.
  if (auto conversation = conversationForRow(row)) conversation->archiveConversationWithCompletionHandler([](int32_t) {});
}

std::shared_ptr<KRAArchivedConversationsTableDataSource>
KRAArchivedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, RowSelectionHandler handler) {
  std::shared_ptr<KRAArchivedConversationsTableDataSource> s(new KRAArchivedConversationsTableDataSource());
  s->initWithUserClient_conversationsGroup_delegate_maximumResults_rowSelectionHandler(
      std::move(userClient), KRFConversationsGroupArchive, std::move(delegate), maximumResults, std::move(handler));
  return s;
}

std::string KRAArchivedConversationsTableDataSource::deletionTitleForRow(int32_t) {
  return KRAStrings::stringForId(KRAStringId::conversations_unarchive_button_title);
}

// The reverse of the inbox: deleting a row here takes the conversation out of the archive.
void KRAArchivedConversationsTableDataSource::deleteRow(int32_t row) {
  if (auto conversation = conversationForRow(row))
    conversation->unarchiveConversationWithCompletionHandler([](int32_t) {});
}
