#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

std::shared_ptr<KRMConversationsHistorySync>
KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
    std::weak_ptr<KRMDorvanChatClientProtocol> client, std::weak_ptr<KRMConversationsStore> store,
    std::shared_ptr<KRMConversationSyncInfo> syncInfo, std::string selfPersonId, Hooks hooks) {
  auto sync = std::shared_ptr<KRMConversationsHistorySync>(new KRMConversationsHistorySync());
  sync->client_ = std::move(client);
  sync->store_ = std::move(store);
  sync->syncInfo_ = std::move(syncInfo);
  sync->selfPersonId_ = std::move(selfPersonId);
  sync->hooks_ = std::move(hooks);
  return sync;
}

void KRMConversationsHistorySync::setOngoing(bool ongoing) {
  if (hooks_.syncOngoingChanged) hooks_.syncOngoingChanged(ongoing);
}

void KRMConversationsHistorySync::goOnline() {
  std::weak_ptr<KRMConversationsHistorySync> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->syncInfo_->setDidFullForwardSyncSinceOnline(false);
    self->setOngoing(true);
    self->scheduleBackwardSync();
    self->scheduleForwardSync();
  });
  isOnline_ = true;
}

void KRMConversationsHistorySync::goOffline() {
  isOnline_ = false;
  std::weak_ptr<KRMConversationsHistorySync> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    ++self->forwardTimerGeneration_;  // the pending pass will find itself outdated
    self->setOngoing(false);
  });
}

// ---- Backward ------------------------------------------------------------------

void KRMConversationsHistorySync::scheduleBackwardSync() {
  if (syncInfo_->isColdStart()) {
    // The inbox's first page decides where every group starts.
    if (backwardInFlight_.count(0)) return;
    backwardInFlight_.insert(0);
    auto self = shared_from_this();
    const uint64_t generation = resetGeneration_;
    performBackwardSyncStepWithEndTimestamp_forGroup_completionHandler(
        0, 0, [self, generation](int32_t code, int64_t syncTimestamp, int64_t continuationEnd) {
          if (generation != self->resetGeneration_) return;  // an answer from before a reset
          self->backwardInFlight_.erase(0);
          if (code != 0) {
            self->setOngoing(false);
            return;
          }
          if (self->syncInfo_->isColdStart()) {
            self->syncInfo_->setForwardTimestamp(syncTimestamp);
            self->syncInfo_->setBackwardSyncTimestamp_forGroup(syncTimestamp, 1);
            self->syncInfo_->setBackwardSyncTimestamp_forGroup(syncTimestamp, 2);
            self->scheduleForwardSync();
          }
          self->syncInfo_->setBackwardSyncTimestamp_forGroup(continuationEnd, 0);
          self->scheduleBackwardSync();
        });
    return;
  }
  for (int32_t group = 0; group <= 2; ++group) {
    if (syncInfo_->isBackwardSyncCompleteForGroup(group) || backwardInFlight_.count(group)) continue;
    backwardInFlight_.insert(group);
    const int64_t end = syncInfo_->backwardSyncTimestampForGroup(group);
    auto self = shared_from_this();
    const uint64_t generation = resetGeneration_;
    performBackwardSyncStepWithEndTimestamp_forGroup_completionHandler(
        end, group, [self, group, end, generation](int32_t code, int64_t syncTimestamp, int64_t continuationEnd) {
          if (generation != self->resetGeneration_) return;
          self->backwardStepEnded(group, end, code, syncTimestamp, continuationEnd);
        });
  }
}

void KRMConversationsHistorySync::backwardStepEnded(int32_t group, int64_t endTimestamp, int32_t code, int64_t,
                                                    int64_t continuationEndTimestamp) {
  backwardInFlight_.erase(group);
  // A failed group rests until the next time online; a group moved on (or
  // reset) meanwhile keeps where it is now.
  if (code != 0 || syncInfo_->backwardSyncTimestampForGroup(group) != endTimestamp) return;
  syncInfo_->setBackwardSyncTimestamp_forGroup(continuationEndTimestamp, group);
  if (continuationEndTimestamp != 0) scheduleBackwardSync();
}

void KRMConversationsHistorySync::performBackwardSyncStepWithEndTimestamp_forGroup_completionHandler(
    int64_t endTimestamp, int32_t group, StepHandler handler) {
  auto client = client_.lock();
  if (!client) {
    handler(3, 0, 0);
    return;
  }
  auto self = shared_from_this();
  client->fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
      endTimestamp, group, kBackwardPageConversations, kBackwardPageEvents,
      [self, handler](int32_t code, std::shared_ptr<CPBClientSyncRecentConversationsResponse> response) {
        if (code != 0 || !response) {
          handler(code != 0 ? code : 3, 0, 0);
          return;
        }
        self->prime(response, [self, handler, response](int32_t primed) {
          if (primed != 0) {
            handler(primed, 0, 0);
            return;
          }
          const int64_t syncTimestamp = static_cast<int64_t>(response->syncTimestamp());
          const int64_t continuation = static_cast<int64_t>(response->continuationEndTimestamp());
          handler(self->writeStates(response->conversationStateArray()), syncTimestamp, continuation);
        });
      });
}

// ---- Forward -------------------------------------------------------------------

void KRMConversationsHistorySync::scheduleForwardSync() {
  if (syncInfo_->isColdStart() || forwardInFlight_) return;
  forwardInFlight_ = true;
  auto self = shared_from_this();
  performForwardSyncStepWithTimestamp_completionHandler(
      syncInfo_->forwardTimestamp(), [self](int32_t code, int64_t syncTimestamp, int64_t mostRecent) {
        self->forwardInFlight_ = false;
        self->forwardStepEnded(code, syncTimestamp, mostRecent);
      });
}

void KRMConversationsHistorySync::forwardStepEnded(int32_t code, int64_t syncTimestamp, int64_t mostRecentEventTimestamp) {
  if (code == 0) {
    syncInfo_->setForwardTimestamp(syncTimestamp);
    if (mostRecentEventTimestamp == syncInfo_->mostRecentForwardSyncEventTimestamp()) {
      syncInfo_->setDidFullForwardSyncSinceOnline(true);
    }
    syncInfo_->setMostRecentForwardSyncEventTimestamp(mostRecentEventTimestamp);
  }
  double delay = 0.0;
  if (syncInfo_->didFullForwardSyncSinceOnline() || code != 0) {
    setOngoing(false);
    delay = kCaughtUpForwardSyncDelaySeconds;
  }
  lastForwardSyncDelay_ = delay;
  if (!isOnline_) return;
  const uint64_t generation = ++forwardTimerGeneration_;
  std::weak_ptr<KRMConversationsHistorySync> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchAfterDelay_onSyncQueue(static_cast<int64_t>(delay * 1e9), [weak, generation] {
    auto self = weak.lock();
    if (!self || generation != self->forwardTimerGeneration_ || !self->isOnline_) return;
    self->scheduleForwardSync();
  });
}

void KRMConversationsHistorySync::performForwardSyncStepWithTimestamp_completionHandler(int64_t timestamp,
                                                                                       StepHandler handler) {
  auto client = client_.lock();
  auto store = store_.lock();
  if (!client || !store) {
    handler(3, 0, 0);
    return;
  }
  std::vector<KRMUnreadConversationState> unread;
  if (const int32_t rc = store->queryUnreadConversationStates(&unread); rc != 0) {
    handler(rc, 0, 0);
    return;
  }
  std::vector<std::shared_ptr<CPBClientUnreadConversationState>> protos;
  for (const auto& state : unread) {
    auto proto = CPBClientUnreadConversationState::message();
    auto id = CPBClientConversationId::message();
    id->setId_p(state.conversationId);
    proto->setConversationId(id);
    proto->setLatestReadTimestamp(static_cast<uint64_t>(state.latestReadTimestamp));
    protos.push_back(proto);
  }
  auto self = shared_from_this();
  client->fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
      static_cast<uint64_t>(timestamp), protos,
      [self, handler](int32_t code, std::shared_ptr<CPBClientSyncAllNewEventsResponse> response) {
        if (code != 0 || !response) {
          handler(code != 0 ? code : 3, 0, 0);
          return;
        }
        if (response->conversationIdsOnly() || response->clearCacheAndResync()) {
          // Start over from nothing, the step never answers: the cold start
          // restarts both walks. Unsent and failed local events stay.
          self->forwardInFlight_ = false;
          self->reset();
          return;
        }
        self->prime(response, [self, handler, response](int32_t primed) {
          if (primed != 0) {
            handler(primed, 0, 0);
            return;
          }
          const int64_t mostRecent = mostRecentEventTimestampForConversationStateArray(response->conversationStateArray());
          const int64_t syncTimestamp = static_cast<int64_t>(response->syncTimestamp());
          handler(self->writeStates(response->conversationStateArray()), syncTimestamp, mostRecent);
        });
      });
}

int64_t KRMConversationsHistorySync::mostRecentEventTimestampForConversationStateArray(
    const std::shared_ptr<PBArray>& states) {
  int64_t newest = 0;
  if (!states) return newest;
  for (uint32_t i = 0; i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientConversationState>(i);
    if (!state) continue;
    auto events = state->eventArray();
    for (uint32_t j = 0; j < events->count(); ++j) {
      if (auto event = events->objectAtIndexAs<CPBClientEvent>(j)) {
        newest = std::max(newest, static_cast<int64_t>(event->timestamp()));
      }
    }
  }
  return newest;
}

// ---- Shared --------------------------------------------------------------------

void KRMConversationsHistorySync::prime(const std::shared_ptr<PBGeneratedMessage>& response,
                                        std::function<void(int32_t)> then) {
  if (!hooks_.primePersons) {
    then(0);
    return;
  }
  hooks_.primePersons(response, std::move(then));
}

int32_t KRMConversationsHistorySync::writeStates(const std::shared_ptr<PBArray>& states) {
  auto store = store_.lock();
  if (!store) return 3;
  std::vector<KRMConversationPage> pages;
  std::vector<std::string> ids;
  for (uint32_t i = 0; states && i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientConversationState>(i);
    if (!state || !state->hasConversation()) continue;
    pages.push_back(KRMConversationPageFromConversationState(state, selfPersonId_));
    ids.push_back(pages.back().conversation.conversationId);
  }
  if (pages.empty()) return 0;
  const int32_t rc = store->importConversationPages(pages);
  if (rc == 0 && hooks_.conversationsWritten) hooks_.conversationsWritten(ids);
  return rc;
}

int32_t KRMConversationsHistorySync::reset() {
  auto store = store_.lock();
  if (!store) return 3;
  int32_t first = store->clearAllData();
  // clearAllData puts the group markers back itself.
  syncInfo_->reset();
  backwardInFlight_.clear();
  ++resetGeneration_;
  ++forwardTimerGeneration_;
  if (isOnline_) scheduleBackwardSync();
  return first;
}
