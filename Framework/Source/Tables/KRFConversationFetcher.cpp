#include "Framework/Source/Tables/KRFConversationFetcher.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

std::shared_ptr<KRFConversationFetcher> KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
    std::shared_ptr<KRMUserClient> userClient, int32_t conversationsGroup, uint32_t maximumResults,
    std::weak_ptr<KRFConversationFetcherDelegate> delegate) {
  std::shared_ptr<KRFConversationFetcher> fetcher(
      new KRFConversationFetcher(std::move(userClient), conversationsGroup, maximumResults, std::move(delegate)));
  if (fetcher->userClient_) fetcher->userClient_->addObserver(fetcher);
  return fetcher;
}

KRFConversationFetcher::KRFConversationFetcher(std::shared_ptr<KRMUserClient> userClient, int32_t group,
                                               uint32_t maximumResults,
                                               std::weak_ptr<KRFConversationFetcherDelegate> delegate)
    : userClient_(std::move(userClient)),
      conversationsGroup_(group),
      delegate_(std::move(delegate)),
      maximumResults_(maximumResults) {}

KRFConversationFetcher::~KRFConversationFetcher() {
  if (activeQueryRequest_) activeQueryRequest_->cancel();
}

int32_t KRFConversationFetcher::queryState() const {
  if (!activeQueryRequest_) return 0;
  switch (activeQueryRequest_->requestState()) {
    case KRCAsyncRequest::kRequestStatePendingOffline:
      return latestQueryType_ == 2 ? 2 : 1;
    case KRCAsyncRequest::kRequestStateServer:
      return 2;
    default:
      return 0;
  }
}

void KRFConversationFetcher::queryConversationsFromSortId_queryType(std::optional<int64_t> sortId,
                                                                     int32_t queryType) {
  if (queryState() != 0 && latestQueryType_ == queryType && latestQuerySortId_ == sortId) return;
  isDataDirty_ = false;
  if (activeQueryRequest_) activeQueryRequest_->cancel();
  activeQueryRequest_.reset();
  latestQueryType_ = queryType;
  latestQuerySortId_ = sortId;
  isLatestQueryNewer_ = queryType == 3 ? sortId.has_value() : !sortId.has_value();
  if (!userClient_) {
    completeQuery(0, {});
    return;
  }
  isActive_ = true;
  std::weak_ptr<KRFConversationFetcher> weak = weak_from_this();
  // A cancelled request's late answer, if the reply path still brings one,
  // belongs to an earlier query and is dropped.
  const uint64_t generation = ++queryGeneration_;
  activeQueryRequest_ = userClient_->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      sortId, conversationsGroup_, queryType, maximumResults_,
      [weak, generation](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
        auto self = weak.lock();
        if (self && self->queryGeneration_ == generation) self->completeQuery(code, std::move(found));
      });
}

void KRFConversationFetcher::queryConversationsFromConversation_queryType(
    const std::shared_ptr<KRMConversation>& conversation, int32_t queryType) {
  std::optional<int64_t> anchor;
  if (conversation) {
    const uint32_t index = indexOfConversation(conversation);
    anchor = index == KRFIndexNotFound ? conversation->sortId() : conversationCachedSortIds_[index];
  }
  queryConversationsFromSortId_queryType(anchor, queryType);
}

void KRFConversationFetcher::completeQuery(int32_t resultCode, Conversations found) {
  if (resultCode == 1) {
    applyConversations_resultCode(std::move(found), 1);
    return;
  }
  activeQueryRequest_.reset();
  if (resultCode == 0) {
    applyConversations_resultCode(std::move(found), 0);
    updateDataIfDirty();
  } else {
    // A failed query leaves the list as it was; the delegate hears only
    // that the query ended.
    isDataDirty_ = false;
    if (auto delegate = delegate_.lock())
      delegate->conversationFetcher_didFailQueryWithResultCode(shared_from_this(), resultCode);
  }
}

void KRFConversationFetcher::clearQueryRequest() {
  if (activeQueryRequest_) activeQueryRequest_->cancel();
  activeQueryRequest_.reset();
  ++queryGeneration_;
}

void KRFConversationFetcher::reset() {
  clearQueryRequest();
  conversations_.clear();
  conversationCachedSortIds_.clear();
  hasNewestConversation_ = hasOldestConversation_ = false;
  isDataDirty_ = false;
  latestQuerySortId_.reset();
  latestQueryType_ = 0;
  isActive_ = false;
}

void KRFConversationFetcher::applyConversations_resultCode(Conversations found, int32_t resultCode) {
  // The store frames a page with markers at the group's ends.
  if (found.empty()) {
    hasNewestConversation_ = hasOldestConversation_ = true;
  } else {
    hasNewestConversation_ = found.front() && found.front()->conversationType() == KRMConversationTypeNewestMarker;
    hasOldestConversation_ = found.back() && found.back()->conversationType() == KRMConversationTypeOldestMarker;
  }
  Conversations list;
  list.reserve(found.size());
  for (auto& conversation : found) {
    if (!conversation || conversation->isMarkerConversation()) continue;
    list.push_back(std::move(conversation));
  }
  std::vector<int64_t> sortIds = KRMSortIdsForConversations(list);
  Conversations viewable;
  std::vector<int64_t> viewableSortIds;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!isViewable(list[i])) continue;
    viewable.push_back(list[i]);
    viewableSortIds.push_back(sortIds[i]);
  }
  Conversations oldConversations = std::move(conversations_);
  std::vector<int64_t> oldSortIds = std::move(conversationCachedSortIds_);
  conversations_ = std::move(viewable);
  conversationCachedSortIds_ = std::move(viewableSortIds);
  tellDelegate(oldConversations, oldSortIds, resultCode);
}

bool KRFConversationFetcher::isViewable(const std::shared_ptr<KRMConversation>& conversation) const {
  if (!conversation || conversation->conversationsGroup() != conversationsGroup_) return false;
  // An empty conversation is not shown in the inbox or the archive.
  if (conversationsGroup_ == KRFConversationsGroupInbox || conversationsGroup_ == KRFConversationsGroupArchive)
    return conversation->highestSortIdEvent() != nullptr;
  return true;
}

uint32_t KRFConversationFetcher::insertionIndexForConversation(
    const std::shared_ptr<KRMConversation>& conversation) const {
  if (conversations_.empty()) return KRFIndexNotFound;
  const int64_t sortId = conversation->sortId();
  const auto count = static_cast<uint32_t>(conversations_.size());
  if (sortId > conversationCachedSortIds_.front()) return hasNewestConversation_ ? 0 : KRFIndexNotFound;
  if (conversationCachedSortIds_.back() > sortId) return hasOldestConversation_ ? count : KRFIndexNotFound;
  for (uint32_t i = 1; i < count; ++i)
    if (conversationCachedSortIds_[i] < sortId) return i;
  return count;
}

uint32_t KRFConversationFetcher::indexOfConversation(const std::shared_ptr<KRMConversation>& conversation) const {
  for (size_t i = 0; i < conversations_.size(); ++i)
    if (conversations_[i] == conversation) return static_cast<uint32_t>(i);
  return KRFIndexNotFound;
}

void KRFConversationFetcher::addConversation_atIndex(const std::shared_ptr<KRMConversation>& conversation,
                                                     uint32_t index) {
  Conversations oldConversations = conversations_;
  std::vector<int64_t> oldSortIds = conversationCachedSortIds_;
  conversations_.insert(conversations_.begin() + index, conversation);
  conversationCachedSortIds_.insert(conversationCachedSortIds_.begin() + index, conversation->sortId());
  tellDelegate(oldConversations, oldSortIds, 0);
  dirtyData();
}

void KRFConversationFetcher::removeConversationAtIndex(uint32_t index) {
  Conversations oldConversations = conversations_;
  std::vector<int64_t> oldSortIds = conversationCachedSortIds_;
  conversations_.erase(conversations_.begin() + index);
  conversationCachedSortIds_.erase(conversationCachedSortIds_.begin() + index);
  tellDelegate(oldConversations, oldSortIds, 0);
  dirtyData();
}

void KRFConversationFetcher::removeConversationIfListed(const std::shared_ptr<KRMConversation>& conversation) {
  const uint32_t index = indexOfConversation(conversation);
  if (index != KRFIndexNotFound) removeConversationAtIndex(index);
}

void KRFConversationFetcher::tellDelegate(const Conversations& oldConversations, const std::vector<int64_t>& oldSortIds,
                                          int32_t code) {
  if (auto delegate = delegate_.lock())
    delegate->conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(shared_from_this(),
                                                                                            oldConversations,
                                                                                            oldSortIds, code);
}

void KRFConversationFetcher::dirtyData() {
  if (isDataDirty_ || !isActive_) return;
  if (queryState() == 0 && shouldAutoRequeryOnDataChanges_) {
    updateData();
  } else {
    isDataDirty_ = true;
  }
}

void KRFConversationFetcher::updateDataIfDirty() {
  if (isDataDirty_ && shouldAutoRequeryOnDataChanges_) updateData();
}

void KRFConversationFetcher::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  if (shouldAutoRequeryOnDataChanges_ == autoRequery) return;
  shouldAutoRequeryOnDataChanges_ = autoRequery;
  updateDataIfDirty();
}

void KRFConversationFetcher::updateData() {
  if (!userClient_ || !isActive_) return;
  if (hasNewestConversation_) {
    queryConversationsFromSortId_queryType(std::nullopt, 0);
  } else {
    queryConversationsFromSortId_queryType(latestQuerySortId_, latestQueryType_);
  }
}

void KRFConversationFetcher::userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& userClient,
                                                           int32_t oldState) {
  const bool wasInitialized = oldState > KRMUserClient::kStateInitializing;
  if (!wasInitialized && userClient && userClient->state() > KRMUserClient::kStateInitializing) dirtyData();
}

void KRFConversationFetcher::userClientDidChangeIsConversationSyncOngoing(
    const std::shared_ptr<KRMUserClient>& userClient) {
  if (userClient && !userClient->isConversationSyncOngoing()) dirtyData();
}

void KRFConversationFetcher::userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>&,
                                                                const std::shared_ptr<KRMConversation>& conversation) {
  if (!isViewable(conversation)) return;
  const bool queryingNewer = activeQueryRequest_ && isLatestQueryNewer_;
  if (!hasNewestConversation_ && !queryingNewer) return;  // it lies above the loaded page
  if (hasNewestConversation_) {
    addConversation_atIndex(conversation, 0);
  } else {
    dirtyData();
  }
}

void KRFConversationFetcher::userClient_leftConversation(const std::shared_ptr<KRMUserClient>&,
                                                         const std::shared_ptr<KRMConversation>& conversation) {
  removeConversationIfListed(conversation);
}

void KRFConversationFetcher::userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&,
                                                           const std::shared_ptr<KRMConversation>& conversation) {
  removeConversationIfListed(conversation);
}

void KRFConversationFetcher::userClient_mergedConversation(const std::shared_ptr<KRMUserClient>&,
                                                           const std::shared_ptr<KRMConversation>& conversation) {
  removeConversationIfListed(conversation);
}

void KRFConversationFetcher::userClient_conversationChangedMetadata(
    const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>& conversation) {
  if (!conversation) return;
  const bool inGroup = conversation->conversationsGroup() == conversationsGroup_;
  if (conversations_.empty()) {
    if (inGroup) dirtyData();
    return;
  }
  const uint32_t index = indexOfConversation(conversation);
  if (index != KRFIndexNotFound) {
    if (!inGroup) {
      removeConversationAtIndex(index);
    } else if (conversation->sortId() != conversationCachedSortIds_[index]) {
      // A moved conversation is found again by a query, not moved here.
      dirtyData();
    }
    return;
  }
  if (!isViewable(conversation)) return;
  const uint32_t insertion = insertionIndexForConversation(conversation);
  if (insertion == KRFIndexNotFound) {
    dirtyData();
  } else {
    addConversation_atIndex(conversation, insertion);
  }
}

KRFIndexPair KRFConversationFetcher::
    latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
        const Conversations& newConversations, const Conversations& oldConversations,
        const std::vector<int64_t>& originalSortIds) {
  if (newConversations.empty() || oldConversations.empty() || originalSortIds.empty())
    return {KRFIndexNotFound, KRFIndexNotFound};
  const std::vector<int64_t> newSortIds = KRMSortIdsForConversations(newConversations);
  const int64_t s0 = originalSortIds.front();
  size_t j = 0;
  for (; j < newSortIds.size(); ++j) {
    if (newSortIds[j] == s0) return {0, static_cast<uint32_t>(j)};
    if (newSortIds[j] < s0) break;
  }
  if (j == newSortIds.size()) return {0, static_cast<uint32_t>(newSortIds.size() - 1)};
  const size_t oldCount = std::min(oldConversations.size(), originalSortIds.size());
  size_t i = 0;
  while (i + 1 < oldCount) {
    ++i;
    if (!(newSortIds[j] < originalSortIds[i])) break;
  }
  return {static_cast<uint32_t>(i), static_cast<uint32_t>(j)};
}
