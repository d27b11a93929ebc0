// The conversation list's first section: the inbox, with the latest
// invitation merged in as one invitations row at its place in time (the
// row stands for every invitation and opens their page). Two more fetchers
// page at most 13 invitations each, from people the user knows and from
// others; the row takes the newest 13 of both, as it needs only the latest.
//
// Main queue only.
#pragma once

#include <array>

#include "RellixApp/Source/Conversations/KRAConversationsTableDataSource.h"

class KRAVisibleConversationsTableDataSource : public KRAInboxConversationsTableDataSource {
 public:
  static constexpr uint32_t kMaximumInvitedConversations = 13;
  static float invitedRowHeight();
  static float minimumRowHeight();
  static std::shared_ptr<KRAVisibleConversationsTableDataSource>
  initWithUserClient_delegate_maximumResults_rowSelectionHandler(std::shared_ptr<KRMUserClient> userClient,
                                                                 std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                                                 uint32_t maximumResults, RowSelectionHandler handler);

  const Conversations& conversations() const override { return visibleConversations_; }
  const std::vector<int64_t>& conversationSortIds() const override { return visibleConversationCachedSortIds_; }
  const Conversations& activeConversations() const { return conversationFetcher_->conversations(); }
  const std::vector<int64_t>& activeConversationSortIds() const { return conversationFetcher_->conversationSortIds(); }
  using InvitedConversationsFetchers = std::array<std::shared_ptr<KRFConversationFetcher>, 2>;
  std::shared_ptr<KRMConversation> latestInvitedConversation() const;
  // Known people's invitations (group 2), then the others' (group 3).
  const InvitedConversationsFetchers& invitedConversationsFetchers() const { return invitedConversationsFetchers_; }
  // The newest invitations of both groups, newest first, at most 13.
  const Conversations& invitedConversations() const { return invitedConversations_; }
  const std::vector<int64_t>& invitedConversationSortIds() const { return invitedConversationSortIds_; }
  // The two fetchers as one: loading from the server when either is,
  // else loading when either is; the ends reached when both reached them.
  int32_t invitedQueryState() const;
  bool hasNewestInvitedConversation() const;
  bool hasOldestInvitedConversation() const;
  bool isInvitedConversationsRow(int32_t row) const { return row == invitedConversationsRow_; }
  bool isShowingInvitedConversations() const { return invitedConversationsRow_ >= 0; }
  int32_t invitedConversationsRow() const { return invitedConversationsRow_; }
  bool isInvitedConversationsRowVisible() const;
  void mergeLatestInvitedWithActiveConversations();
  void updateVisibleToActiveConversations();
  float totalRowHeight();

  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override;
  int32_t loadingState() const override;
  uint32_t loadingDirection() const override;
  bool hasLoadedNewestData() const override;
  bool hasLoadedOldestData() const override;
  float heightForRow(int32_t row) override;
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  bool canDeleteRow(int32_t row) override;
  void queryNewestDataWithForceRefresh(bool forceRefresh) override;
  void queryDataFromRow_queryType(int32_t row, int32_t queryType) override;
  void cancelQuery() override;
  void clearData() override;
  void didSelectRow(int32_t row) override;

  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations& oldConversations,
      const std::vector<int64_t>& oldSortIds, int32_t resultCode) override;

 protected:
  KRAVisibleConversationsTableDataSource() = default;

 private:
  void tell(int32_t code, plat::Point change, const KRFRowPair* pairs);
  void refreshShownInvitedConversationsCell();
  bool isInvitedConversationsFetcher(const std::shared_ptr<KRFConversationFetcher>& fetcher) const;
  void gatherInvitedConversations();
  InvitedConversationsFetchers invitedConversationsFetchers_;
  Conversations invitedConversations_;
  std::vector<int64_t> invitedConversationSortIds_;
  Conversations visibleConversations_;
  std::vector<int64_t> visibleConversationCachedSortIds_;
  int32_t invitedConversationsRow_ = -1;
  std::vector<KRFRowPair> visibleRowPairsStorage_;
};
