// The conversation lists' table data sources: one conversation group of an
// account paged through a conversation fetcher, drawn as conversation rows,
// every fetcher update turned into row pairs and a change in content
// offset. The inbox source archives by swipe, the archived source
// unarchives. The visible source (the list's first section) is an inbox
// source that also fetches the invitations and shows them as a single
// invitations row, placed among the inbox rows by the newest invitation's
// time.
//
// Main queue only: the fetchers answer on the callback queue, which is the
// main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "Framework/Source/Tables/KRFTableDataSource.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"

class KRAConversationsTableDataSource;

class KRAConversationsTableDataSourceDelegate : public KRFTableDataSourceDelegate {
 public:
  virtual void conversationsTableDataSource_didSelectJoinTavloForConversation(
      const std::shared_ptr<KRFTableDataSource>& source, const std::shared_ptr<KRMConversation>& conversation) = 0;
};

class KRAConversationsTableDataSource : public KRFTableDataSource,
                                        public KRAConversationTableCellDelegate,
                                        public KRFConversationFetcherDelegate,
                                        public std::enable_shared_from_this<KRAConversationsTableDataSource> {
 public:
  using Conversations = KRFConversationFetcher::Conversations;
  static float minimumRowHeight() { return KRAConversationTableCellView::fixedHeight(); }

  virtual const Conversations& conversations() const { return conversationFetcher_->conversations(); }
  virtual const std::vector<int64_t>& conversationSortIds() const { return conversationFetcher_->conversationSortIds(); }
  const std::shared_ptr<KRMUserClient>& userClient() const { return conversationFetcher_->userClient(); }
  bool pruneInvalidConversations();
  std::shared_ptr<KRMConversation> conversationForRow(int32_t row) const;
  const std::shared_ptr<KRFConversationFetcher>& conversationFetcher() const { return conversationFetcher_; }

  // KRFTableDataSource.
  float heightForRow(int32_t row) override;
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  void didSelectRow(int32_t row) override;
  void queryNewestDataWithForceRefresh(bool forceRefresh) override;
  void queryOldestData() override;
  void queryDataFromRow_queryType(int32_t row, int32_t queryType) override;
  void cancelQuery() override;
  void clearData() override;
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& tableView) override { tableView_ = tableView; }
  bool shouldAutoRequeryOnDataChanges() const override { return conversationFetcher_->shouldAutoRequeryOnDataChanges(); }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override;
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return delegate_.lock(); }
  uint32_t maximumResults() const override { return conversationFetcher_->maximumResults(); }
  int32_t loadingState() const override;
  uint32_t loadingDirection() const override;
  int32_t numberOfLoadedDataEntries() const override { return static_cast<int32_t>(conversations().size()); }
  bool hasLoadedNewestData() const override { return conversationFetcher_->hasNewestConversation(); }
  bool hasLoadedOldestData() const override { return conversationFetcher_->hasOldestConversation(); }
  const RowSelectionHandler& rowSelectionHandler() const override { return rowSelectionHandler_; }

  void conversationTableCell_didSelectJoinTavloForConversation(
      KRAConversationTableCellView& cell, const std::shared_ptr<KRMConversation>& conversation) override;
  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations& oldConversations,
      const std::vector<int64_t>& oldSortIds, int32_t resultCode) override;
  // Reported as an update with the failure's code and no row changed.
  void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>& fetcher,
                                                      int32_t resultCode) override;

 protected:
  KRAConversationsTableDataSource() = default;
  // The second half of the initialiser, once the shared pointer exists.
  void initWithUserClient_conversationsGroup_delegate_maximumResults_rowSelectionHandler(
      std::shared_ptr<KRMUserClient> userClient, int32_t group, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
      uint32_t maximumResults, RowSelectionHandler handler);
  // The base update, with the list and sort ids before the change.
  void reportUpdateFromConversations_withOriginalSortIds_resultCode(const Conversations& oldConversations,
                                                                    const std::vector<int64_t>& oldSortIds,
                                                                    int32_t resultCode);
  std::shared_ptr<KRAConversationsTableDataSource> self() { return shared_from_this(); }

  std::weak_ptr<KRFTableView> tableView_;
  std::weak_ptr<KRFTableDataSourceDelegate> delegate_;
  RowSelectionHandler rowSelectionHandler_;
  std::shared_ptr<KRFConversationFetcher> conversationFetcher_;
  // Reused for every update; the diff sizes it to the change.
  std::vector<KRFRowPair> changeInRowPairsStorage_;
};

class KRAInboxConversationsTableDataSource : public KRAConversationsTableDataSource {
 public:
  static std::shared_ptr<KRAInboxConversationsTableDataSource> initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
      uint32_t maximumResults, RowSelectionHandler handler);
  bool canDeleteRow(int32_t row) override;
  std::string deletionTitleForRow(int32_t row) override;
  void deleteRow(int32_t row) override;

 protected:
  KRAInboxConversationsTableDataSource() = default;
};

class KRAArchivedConversationsTableDataSource : public KRAConversationsTableDataSource {
 public:
  static std::shared_ptr<KRAArchivedConversationsTableDataSource>
  initWithUserClient_delegate_maximumResults_rowSelectionHandler(std::shared_ptr<KRMUserClient> userClient,
                                                                 std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                                                 uint32_t maximumResults, RowSelectionHandler handler);
  bool canDeleteRow(int32_t) override { return true; }
  std::string deletionTitleForRow(int32_t row) override;
  void deleteRow(int32_t row) override;

 protected:
  KRAArchivedConversationsTableDataSource() = default;
};
