// The invitations page's rows: the invitations from people the user knows
// (section 0) and from people the user does not know (section 1), each
// section paged by a fetcher of its own group and titled while it has
// rows. The loaded rows always form one unbroken run across the two
// sections: a page that reaches the end of one section goes on in the
// next, and a section that no longer touches the run is cleared. A swipe
// declines the invitation; the row goes when the model reports it.
//
// Main queue only: the fetchers answer on the main queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "Framework/Source/Tables/KRFTableDataSource.h"

class KRAInvitedConversationsTableDataSource : public KRFTableDataSource,
                                               public KRFConversationFetcherDelegate,
                                               public std::enable_shared_from_this<KRAInvitedConversationsTableDataSource> {
 public:
  using Conversations = KRFConversationFetcher::Conversations;
  static constexpr int32_t kNotFound = 0x7FFFFFFF;
  struct Range {
    uint32_t location = 0, length = 0;
  };

  static std::shared_ptr<KRAInvitedConversationsTableDataSource>
  initWithUserClient_delegate_maximumResults_rowSelectionHandler(std::shared_ptr<KRMUserClient> userClient,
                                                                 std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                                                 uint32_t maximumResults, RowSelectionHandler handler);
  static float minimumRowHeight();

  const std::shared_ptr<KRMUserClient>& userClient() const { return conversationFetchers_[0]->userClient(); }
  const Conversations& conversations() const { return conversations_; }
  const std::vector<int64_t>& conversationSortIds() const { return conversationSortIds_; }
  std::shared_ptr<KRMConversation> conversationForRow(int32_t row) const;
  const std::shared_ptr<KRFConversationFetcher>& conversationFetcherAtIndex(size_t index) const {
    return conversationFetchers_[index];
  }
  const std::shared_ptr<KRFConversationFetcher>& currentConversationFetcher() const {
    return currentConversationFetcher_;
  }
  Range conversationRange(size_t index) const { return conversationRanges_[index]; }

  // KRFTableDataSource.
  float heightForRow(int32_t row) override;
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  void didSelectRow(int32_t row) override;
  void queryNewestDataWithForceRefresh(bool forceRefresh) override;
  void queryOldestData() override;
  void queryDataFromRow_queryType(int32_t row, int32_t queryType) override;
  void cancelQuery() override { clearAllQueryRequests(); }
  void clearData() override { clearConversationsForIndexRange(0, 2); }
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& tableView) override { tableView_ = tableView; }
  bool shouldAutoRequeryOnDataChanges() const override {
    return conversationFetchers_[0]->shouldAutoRequeryOnDataChanges();
  }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override;
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return delegate_.lock(); }
  uint32_t maximumResults() const override { return conversationFetchers_[0]->maximumResults(); }
  int32_t loadingState() const override { return loadingStateWithDirection(nullptr); }
  uint32_t loadingDirection() const override;
  int32_t numberOfLoadedDataEntries() const override { return static_cast<int32_t>(conversations_.size()); }
  bool hasLoadedNewestData() const override;
  bool hasLoadedOldestData() const override;
  const RowSelectionHandler& rowSelectionHandler() const override { return rowSelectionHandler_; }

  int32_t numberOfSections() override { return 2; }
  int32_t numberOfLoadedDataEntriesInSection(int32_t section) override;
  float heightForHeaderInSection(int32_t section) override;
  bool answersViewForHeaderInSection() const override { return true; }
  std::shared_ptr<plat::View> viewForHeaderInSection(int32_t section) override;
  int32_t rowForIndexPath(plat::IndexPath path) override;
  // A row beyond both sections has the path (-1, -1).
  plat::IndexPath indexPathForRow(int32_t row) override;
  bool canDeleteRow(int32_t) override { return true; }
  std::string deletionTitleForRow(int32_t row) override;
  void deleteRow(int32_t row) override;

  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations& oldConversations,
      const std::vector<int64_t>& oldSortIds, int32_t resultCode) override;
  void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>& fetcher,
                                                      int32_t resultCode) override;

  // The inner steps, public for their tests.
  int32_t loadingStateWithDirection(uint32_t* direction) const;
  void clearAllQueryRequests();
  std::shared_ptr<KRFConversationFetcher> fetcherForConversation(const std::shared_ptr<KRMConversation>& conversation) const;
  int32_t indexForFetcher(const std::shared_ptr<KRFConversationFetcher>& fetcher) const;
  int32_t topVisibleConversationIndex() const;
  int32_t fetcherIndexForConversationIndex(int32_t row) const;
  int32_t topVisibleFetcherIndex() const;
  void queryConversationsFromConversation_queryType(const std::shared_ptr<KRMConversation>& conversation,
                                                    int32_t queryType);
  void updateConversationRangesFromIndex_changeInLocation(int32_t index, int64_t change);
  void updateConversationsFromFetcher(const std::shared_ptr<KRFConversationFetcher>& fetcher);
  uint32_t clearConversationsForIndexRange(int32_t first, int32_t count);
  void clearNonContiguousConversationsAdjacentToFetcher_withChangeInContentOffset(
      const std::shared_ptr<KRFConversationFetcher>& fetcher, plat::Point* change);
  bool areConversationsLoadedForFetcherIndex(int32_t index) const { return conversationRanges_[index].length > 0; }
  static int32_t fetcherIndexForSection(int32_t section) { return section; }

 protected:
  KRAInvitedConversationsTableDataSource() = default;

 private:
  std::weak_ptr<KRFTableView> tableView_;
  std::weak_ptr<KRFTableDataSourceDelegate> delegate_;
  RowSelectionHandler rowSelectionHandler_;
  // Index 0 fetches the invitations from known people, 1 the others; the
  // index is also the section.
  std::array<std::shared_ptr<KRFConversationFetcher>, 2> conversationFetchers_;
  std::array<Range, 2> conversationRanges_{};
  Conversations conversations_;
  std::vector<int64_t> conversationSortIds_;
  std::vector<KRFRowPair> changeInRowPairsStorage_;
  std::shared_ptr<KRFConversationFetcher> currentConversationFetcher_;
};
