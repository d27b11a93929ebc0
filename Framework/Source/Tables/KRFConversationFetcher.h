// Feeds the conversation list screens: keeps one page of an account's
// conversations from a single group (inbox, archive, or an invitations
// group), newest at the top. It issues paged queries to the user client
// and reacts to the client's observer callbacks by inserting, removing or
// re-querying instead of reloading everything. After each change the
// delegate receives the previous list, which lets the data source compute
// row changes and hold the scroll position.
//
// Main queue only. Model replies and observer callbacks come in on the
// callback queue, and that is the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/KRMUserClient.h"

class KRCAsyncRequest;
class KRMConversation;
class KRFConversationFetcher;

enum : int32_t {
  KRFConversationsGroupInbox = 0,
  KRFConversationsGroupArchive = 1,
  KRFConversationsGroupHighAffinityInvitations = 2,
  KRFConversationsGroupOtherInvitations = 3,
};

inline constexpr uint32_t KRFIndexNotFound = UINT32_MAX;
// (old index, new index).
using KRFIndexPair = std::pair<uint32_t, uint32_t>;
inline bool KRFIndexPairIsNotFound(KRFIndexPair pair) {
  return pair.first == KRFIndexNotFound || pair.second == KRFIndexNotFound;
}

class KRFConversationFetcherDelegate {
 public:
  virtual ~KRFConversationFetcherDelegate() = default;
  // `conversations()` and `conversationSortIds()` already hold the new
  // state; the arrays given are the previous ones, no longer changed.
  virtual void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher,
      const std::vector<std::shared_ptr<KRMConversation>>& oldConversations, const std::vector<int64_t>& oldSortIds,
      int32_t resultCode) = 0;
  // A query that failed (code 3 and above) ended: the lists are as they
  // were and the update above is not sent. A table that shows the query's
  // progress stops showing it here.
  virtual void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>& fetcher,
                                                              int32_t resultCode) {
    (void)fetcher;
    (void)resultCode;
  }
};

class KRFConversationFetcher : public KRMUserClientObserver, public std::enable_shared_from_this<KRFConversationFetcher> {
 public:
  using Conversations = std::vector<std::shared_ptr<KRMConversation>>;

  static std::shared_ptr<KRFConversationFetcher> initWithUserClient_conversationsGroup_maximumResults_delegate(
      std::shared_ptr<KRMUserClient> userClient, int32_t conversationsGroup, uint32_t maximumResults,
      std::weak_ptr<KRFConversationFetcherDelegate> delegate);
  ~KRFConversationFetcher() override;

  void queryConversationsFromSortId_queryType(std::optional<int64_t> sortId, int32_t queryType);
  // `conversation` is one of the list (its cached sort id is the anchor);
  // null means no anchor.
  void queryConversationsFromConversation_queryType(const std::shared_ptr<KRMConversation>& conversation,
                                                    int32_t queryType);
  void clearQueryRequest();
  void reset();
  void dirtyData();
  void updateDataIfDirty();
  void updateData();

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  int32_t conversationsGroup() const { return conversationsGroup_; }
  std::shared_ptr<KRFConversationFetcherDelegate> delegate() const { return delegate_.lock(); }
  uint32_t maximumResults() const { return maximumResults_; }
  int32_t queryState() const;
  int32_t latestQueryType() const { return latestQueryType_; }
  bool isLatestQueryNewer() const { return isLatestQueryNewer_; }
  const Conversations& conversations() const { return conversations_; }
  const std::vector<int64_t>& conversationSortIds() const { return conversationCachedSortIds_; }
  bool hasNewestConversation() const { return hasNewestConversation_; }
  bool hasOldestConversation() const { return hasOldestConversation_; }
  bool shouldAutoRequeryOnDataChanges() const { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery);
  bool isDataDirty() const { return isDataDirty_; }
  void setIsDataDirty(bool dirty) { isDataDirty_ = dirty; }

  // The pair of indices, old and new, of the first conversation that both
  // lists show at a similar place; not found when either list is empty.
  static KRFIndexPair latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
      const Conversations& newConversations, const Conversations& oldConversations,
      const std::vector<int64_t>& originalSortIds);

  // The user client's observer messages.
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t oldState) override;
  void userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>&,
                                          const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_leftConversation(const std::shared_ptr<KRMUserClient>&,
                                   const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&,
                                     const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_mergedConversation(const std::shared_ptr<KRMUserClient>&,
                                     const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_conversationChangedMetadata(const std::shared_ptr<KRMUserClient>&,
                                              const std::shared_ptr<KRMConversation>& conversation) override;
  void userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>& userClient) override;

 private:
  KRFConversationFetcher(std::shared_ptr<KRMUserClient> userClient, int32_t group, uint32_t maximumResults,
                         std::weak_ptr<KRFConversationFetcherDelegate> delegate);
  void completeQuery(int32_t resultCode, Conversations found);
  void applyConversations_resultCode(Conversations found, int32_t resultCode);
  bool isViewable(const std::shared_ptr<KRMConversation>& conversation) const;
  uint32_t insertionIndexForConversation(const std::shared_ptr<KRMConversation>& conversation) const;
  uint32_t indexOfConversation(const std::shared_ptr<KRMConversation>& conversation) const;
  void addConversation_atIndex(const std::shared_ptr<KRMConversation>& conversation, uint32_t index);
  void removeConversationAtIndex(uint32_t index);
  void removeConversationIfListed(const std::shared_ptr<KRMConversation>& conversation);
  void tellDelegate(const Conversations& oldConversations, const std::vector<int64_t>& oldSortIds, int32_t code);

  std::shared_ptr<KRMUserClient> userClient_;
  int32_t conversationsGroup_;
  std::weak_ptr<KRFConversationFetcherDelegate> delegate_;
  uint32_t maximumResults_;
  bool shouldAutoRequeryOnDataChanges_ = false;
  Conversations conversations_;
  std::vector<int64_t> conversationCachedSortIds_;
  bool hasNewestConversation_ = false;
  bool hasOldestConversation_ = false;
  bool isActive_ = false;
  bool isDataDirty_ = false;
  std::shared_ptr<KRCAsyncRequest> activeQueryRequest_;
  std::optional<int64_t> latestQuerySortId_;
  int32_t latestQueryType_ = 0;
  bool isLatestQueryNewer_ = false;
  uint64_t queryGeneration_ = 0;
};
