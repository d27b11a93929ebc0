/*
 * Brings an account's conversations into the store by two walks: backward through the older pages
 * of each group, and forward through what is new since the last sync timestamp. Both fetch an
 * answer, let primePersons run on it, write it through writeStates and only then move the
 * timestamps in the sync info, so a failed step is asked again from the same place. On a cold
 * start only the inbox's first page is asked, and its answer sets the starting points for
 * everything else. In-flight marks keep steps from doubling, and two generation counters make
 * answers and timers from before a reset or offline spell harmless.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Platform/Dispatch/Queue.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

std::shared_ptr<KRMConversationsHistorySync>
KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
    std::weak_ptr<KRMDorvanChatClientProtocol> client, std::weak_ptr<KRMConversationsStore> store,
    std::shared_ptr<KRMConversationSyncInfo> syncInfo, KRMPersonId selfPersonId, Hooks hooks) {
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
  // The block holds the object weakly, so a queued start does not keep it alive. The flag is
  // cleared before the walks begin, because the forward walk must prove again that it has caught
  // up.
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->syncInfo_->setDidFullForwardSyncSinceOnline(false);
    self->setOngoing(true);
    self->scheduleBackwardSync();
    // On a cold start this returns at once; the answer to the inbox's first page calls it again
    // when there is a timestamp to start from.
    self->scheduleForwardSync();
  });
  isOnline_ = true;
}

void KRMConversationsHistorySync::goOffline() {
  isOnline_ = false;
  // Cancelling reaches only a task already stored. A replacement still waiting on the main queue
  // is stopped by isOnline_, and a task that runs anyway by the generation raised below.
  cancelForwardSyncTask();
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
    // Step handlers hold the object strongly, so it lives until the answer has been dealt with,
    // unlike the queued blocks and the timer task.
    auto self = shared_from_this();
    const uint64_t generation = resetGeneration_;
    performBackwardSyncStepWithEndTimestamp_forGroup_completionHandler(
        0, 0, [self, generation](int32_t code, int64_t syncTimestamp, int64_t continuationEnd) {
          // Returns without touching backwardInFlight_: reset emptied it, and a mark for this
          // group now belongs to a newer step.
          if (generation != self->resetGeneration_) return;  // an answer from before a reset
          self->backwardInFlight_.erase(0);
          if (code != 0) {
            self->setOngoing(false);
            return;
          }
          // With sync timestamp 500 and continuation 300, forward, archive and invitations become
          // 500 and the inbox 300. Groups 1 and 2 must be set along with the forward timestamp,
          // since a marker left at 0 would then count as complete and never be walked.
          if (self->syncInfo_->isColdStart()) {
            self->syncInfo_->setForwardTimestamp(syncTimestamp);
            self->syncInfo_->setBackwardSyncTimestamp_forGroup(syncTimestamp, 1);
            self->syncInfo_->setBackwardSyncTimestamp_forGroup(syncTimestamp, 2);
            self->scheduleForwardSync();
          }
          self->syncInfo_->setBackwardSyncTimestamp_forGroup(continuationEnd, 0);
          // The forward timestamp is set by now, so this call takes the loop below and asks for
          // the groups that still have older pages. The inbox's mark had to be erased first or the
          // loop would skip it.
          self->scheduleBackwardSync();
        });
    return;
  }
  // Each group (inbox, archive, invitations) walks back its own list: a new
  // account whose inbox fits one page asks three pages, one for each group.
  for (int32_t group = 0; group <= 2; ++group) {
    // With forward 500 and markers 0, 500 and 500, the inbox is complete and only archive and
    // invitations are asked. Groups run side by side, but each has at most one step in flight.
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

// Moves one group's marker after its page. A step asked with end 500 and answered with
// continuation 300 stores 300 and asks again; a continuation of 0 stores 0, which marks the group
// complete.
void KRMConversationsHistorySync::backwardStepEnded(int32_t group, int64_t endTimestamp, int32_t code, int64_t,
                                                    int64_t continuationEndTimestamp) {
  backwardInFlight_.erase(group);
  // A failed group rests until the next time online; a group moved on (or
  // reset) meanwhile keeps where it is now.
  if (code != 0 || syncInfo_->backwardSyncTimestampForGroup(group) != endTimestamp) return;
  syncInfo_->setBackwardSyncTimestamp_forGroup(continuationEndTimestamp, group);
  // This goes over all three groups, so it also asks again for one whose earlier step failed and
  // is no longer in flight.
  if (continuationEndTimestamp != 0) scheduleBackwardSync();
}

// Fetches and writes one page, then hands the handler a code, the sync timestamp and the
// continuation. A client that has gone away, or a success without a response, is reported as 3. A
// failure carries zeros for both timestamps, so callers must check the code before using them.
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
      [self, handler = std::move(handler)](int32_t code,
                                           std::shared_ptr<CPBClientSyncRecentConversationsResponse> response) mutable {
        if (code != 0 || !response) {
          handler(code != 0 ? code : 3, 0, 0);
          return;
        }
        self->prime(response, [self, handler = std::move(handler), response](int32_t primed) mutable {
          if (primed != 0) {
            handler(primed, 0, 0);
            return;
          }
          const int64_t syncTimestamp = static_cast<int64_t>(response->syncTimestamp());
          const int64_t continuation = static_cast<int64_t>(response->continuationEndTimestamp());
          // History deleted elsewhere shows in the forward sync; a page of
          // the backward walk leaves its pruned list alone.
          handler(self->writeStates(response->conversationStateArray(), nullptr), syncTimestamp, continuation);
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
        // Cleared before the step is ended, so that the next scheduled pass is not turned away.
        self->forwardInFlight_ = false;
        self->forwardStepEnded(code, syncTimestamp, mostRecent);
      });
}

// Decides how soon the next pass runs. If the first step brings a newest event of 900, it differs
// from the remembered 0, and another pass follows with no delay. If that one again reports 900, or
// no event, the walk is caught up and the long delay applies. The flag then stays set until
// goOnline or reset clears it, so later news does not bring back the zero delay.
void KRMConversationsHistorySync::forwardStepEnded(int32_t code, int64_t syncTimestamp, int64_t mostRecentEventTimestamp) {
  if (code == 0) {
    syncInfo_->setForwardTimestamp(syncTimestamp);
    // A step that brought no event at all is caught up as well: asking
    // again from its sync timestamp only repeats its empty answer.
    if (mostRecentEventTimestamp == 0 || mostRecentEventTimestamp == syncInfo_->mostRecentForwardSyncEventTimestamp()) {
      syncInfo_->setDidFullForwardSyncSinceOnline(true);
    }
    // Stored only after the comparison above; storing it earlier would make every step look caught
    // up.
    syncInfo_->setMostRecentForwardSyncEventTimestamp(mostRecentEventTimestamp);
  }
  double delaySeconds = 0.0;
  // A failure also takes the long delay. The forward timestamp was not moved, so the next pass
  // asks for the same span again.
  if (syncInfo_->didFullForwardSyncSinceOnline() || code != 0) {
    setOngoing(false);
    delaySeconds = kCaughtUpForwardSyncDelaySeconds;
  }
  lastForwardSyncDelaySeconds_ = delaySeconds;
  if (!isOnline_) return;
  // Raising the generation outdates any pass planned earlier, so only the newest plan can start a
  // step.
  const uint64_t generation = ++forwardTimerGeneration_;
  std::weak_ptr<KRMConversationsHistorySync> weak = weak_from_this();
  plat::DispatchQueue::mainQueue()->async([weak, delaySeconds, generation] {
    if (auto self = weak.lock()) self->replaceForwardSyncTask(delaySeconds, generation);
  });
}

void KRMConversationsHistorySync::replaceForwardSyncTask(double delaySeconds, uint64_t generation) {
  cancelForwardSyncTask();
  // Gone offline meanwhile: the next goOnline starts the passes again.
  if (!isOnline_) return;
  std::weak_ptr<KRMConversationsHistorySync> weak = weak_from_this();
  auto task = KRCSharedAsyncQueues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinitySync, delaySeconds, hooks_.debugIdentity, "ConvForwardSyncTask", [weak, generation] {
        auto self = weak.lock();
        // A reset or an offline spell since then made this pass outdated.
        if (!self || generation != self->forwardTimerGeneration_ || !self->isOnline_) return;
        self->scheduleForwardSync();
      });
  std::lock_guard<std::mutex> lock(forwardTaskMutex_);
  forwardSyncBackgroundTask_ = std::move(task);
}

void KRMConversationsHistorySync::cancelForwardSyncTask() {
  // The pointer is moved out under the lock and cancelled outside it, so nothing cancel does runs
  // with the mutex held. The member is left null, and a second call finds nothing to cancel.
  std::shared_ptr<KRCBackgroundTask> task;
  {
    std::lock_guard<std::mutex> lock(forwardTaskMutex_);
    task = std::move(forwardSyncBackgroundTask_);
  }
  if (task) task->cancel();
}

std::shared_ptr<KRCBackgroundTask> KRMConversationsHistorySync::forwardSyncBackgroundTask() const {
  std::lock_guard<std::mutex> lock(forwardTaskMutex_);
  return forwardSyncBackgroundTask_;
}

void KRMConversationsHistorySync::performForwardSyncStepWithTimestamp_completionHandler(int64_t timestampMicros,
                                                                                       StepHandler handler) {
  auto client = client_.lock();
  auto store = store_.lock();
  if (!client || !store) {
    handler(3, 0, 0);
    return;
  }
  std::vector<KRMUnreadConversationState> unread;
  // The request carries the store's unread conversations with their latest read timestamps. If
  // they cannot be read, the step fails with the store's code before anything is sent.
  if (const int32_t rc = store->queryUnreadConversationStates(&unread); rc != 0) {
    handler(rc, 0, 0);
    return;
  }
  std::vector<std::shared_ptr<CPBClientUnreadConversationState>> protos;
  for (const auto& state : unread) {
    auto proto = CPBClientUnreadConversationState::message();
    auto id = CPBClientConversationId::message();
    id->setId_p(state.conversationId.value());
    proto->setConversationId(id);
    proto->setLatestReadTimestamp(static_cast<uint64_t>(state.latestReadTimestamp));
    protos.push_back(proto);
  }
  auto self = shared_from_this();
  client->fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
      static_cast<uint64_t>(timestampMicros), protos,
      [self, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientSyncAllNewEventsResponse> response) mutable {
        if (code != 0 || !response) {
          handler(code != 0 ? code : 3, 0, 0);
          return;
        }
        // The dismissed handler is what normally clears forwardInFlight_, so it is cleared by
        // hand; otherwise the scheduleForwardSync after the cold start would return at once.
        // Offline, reset only clears, and the next goOnline begins the walk.
        if (response->conversationIdsOnly() || response->clearCacheAndResync()) {
          // Start over from nothing, the step never answers: the cold start
          // restarts both walks. Unsent and failed local events stay.
          self->forwardInFlight_ = false;
          handler.dismiss();
          self->reset();
          return;
        }
        self->prime(response, [self, handler = std::move(handler), response](int32_t primed) mutable {
          if (primed != 0) {
            handler(primed, 0, 0);
            return;
          }
          const int64_t mostRecent = mostRecentEventTimestampForConversationStateArray(response->conversationStateArray());
          const int64_t syncTimestamp = static_cast<int64_t>(response->syncTimestamp());
          std::vector<KRMConversationId> pruned;
          const int32_t written = self->writeStates(response->conversationStateArray(), &pruned);
          // Pruned conversations are announced only when the whole write succeeded. The queued
          // block owns copies of the hook and the list, so it does not depend on this object still
          // existing.
          if (written == 0 && !pruned.empty() && self->hooks_.conversationsPruned) {
            auto hook = self->hooks_.conversationsPruned;
            KRCSharedAsyncQueues()->dispatchOnSyncQueue([hook, pruned] { hook(pruned); });
          }
          handler(written, syncTimestamp, mostRecent);
        });
      });
}

int64_t KRMConversationsHistorySync::mostRecentEventTimestampForConversationStateArray(
    const std::shared_ptr<PBArray>& states) {
  // Events of 700 and 900 in one state and 850 in another give 900. Null states or no events give
  // 0, which forwardStepEnded takes as caught up.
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
                                        plat::Completion<> then) {
  // Without a hook the write goes ahead immediately. With one, it waits for the hook's code, and
  // anything but 0 ends the step before the store is touched.
  if (!hooks_.primePersons) {
    then(0);
    return;
  }
  hooks_.primePersons(response, std::move(then));
}

int32_t KRMConversationsHistorySync::writeStates(const std::shared_ptr<PBArray>& states,
                                                 std::vector<KRMConversationId>* outPruned) {
  auto store = store_.lock();
  if (!store) return 3;
  // An empty answer counts as success without a transaction or any hook, so the caller still moves
  // its timestamps.
  if (!states || states->count() == 0) return 0;
  std::vector<KRMConversationsStore::ConversationRef> left;
  std::vector<KRMConversationId> pruned, written;
  // One transaction for the whole answer; a failure part-way keeps what
  // was applied before it, and the sync timestamps do not move.
  const bool began = store->beginTransaction();
  int32_t rc = applyStates(*store, states, &left, &pruned, &written);
  // The transaction is ended only if it was begun here. A failed end turns success into a store
  // failure, but an earlier error from applyStates keeps its own code.
  if (began && !store->endTransaction() && rc == 0) rc = KRMConversationsStoreFailure;
  if (rc != 0) {
    // Called with an empty list on failure, so every run that reached applyStates finishes with
    // one conversationsLeft call, whatever conversationLeaving announced during it.
    if (hooks_.conversationsLeft) hooks_.conversationsLeft({});
    return rc;
  }
  if (!written.empty() && hooks_.conversationsWritten) hooks_.conversationsWritten(written);
  if (hooks_.conversationsLeft) hooks_.conversationsLeft(left);
  if (outPruned) *outPruned = std::move(pruned);
  return 0;
}

// Works through the answer in three stages inside the caller's transaction. Leaves and history
// deletes are applied while the states are read, the collected pages are then imported in one
// call, and the event sync states come last because they need the row ids of conversations the
// import may just have created. The first store error stops everything.
int32_t KRMConversationsHistorySync::applyStates(KRMConversationsStore& store, const std::shared_ptr<PBArray>& states,
                                                 std::vector<KRMConversationsStore::ConversationRef>* outLeft,
                                                 std::vector<KRMConversationId>* outPruned,
                                                 std::vector<KRMConversationId>* outWritten) {
  std::vector<KRMConversationPage> pages;
  std::vector<std::pair<KRMConversationId, plat::Data>> tokens;
  for (uint32_t i = 0; i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientConversationState>(i);
    if (!state) continue;
    // The state's own id is preferred, then the id inside its conversation; a state with neither
    // is skipped.
    KRMConversationId id(state->hasConversationId() ? state->conversationId()->id_p() : std::string());
    if (id.empty() && state->hasConversation() && state->conversation()->hasId_p()) {
      id = KRMConversationId(state->conversation()->id_p()->id_p());
    }
    if (id.empty()) continue;
    if (state->leaveTimestamp() != 0) {
      // Announced before the delete, while the row is still there. The ref stays empty if the
      // conversation was not stored, and then it is not reported as left.
      if (hooks_.conversationLeaving) hooks_.conversationLeaving(id);
      KRMConversationsStore::ConversationRef gone;
      if (const int32_t rc = store.deleteConversationByConversationId_outConversation(id, &gone); rc != 0) return rc;
      if (gone) outLeft->push_back(gone);
      continue;
    }
    auto actions = state->deleteActionArray();
    if (actions && actions->count() > 0) {
      KRMConversationsStore::ConversationRef stored;
      if (const int32_t rc = store.conversationForConversationId_cacheOnlyLookup_outConversation(id, false, &stored);
          rc != 0) {
        return rc;
      }
      // A conversation that is not stored has no history to delete and is not reported as pruned.
      // A stored one is listed once, however many delete actions it has.
      if (stored) {
        for (uint32_t j = 0; j < actions->count(); ++j) {
          auto action = actions->objectAtIndexAs<CPBClientDeleteAction>(j);
          if (!action) continue;
          if (const int32_t rc = store.deleteEventsForConversationRowId_beforeTimestamp(
                  stored->rowId, static_cast<int64_t>(action->deleteUpperBoundTimestamp()));
              rc != 0) {
            return rc;
          }
        }
        outPruned->push_back(id);
      }
      // What came after the delete is still news: it is stored below like
      // any other state, or a conversation written in again after its
      // history was deleted would lose those messages.
    }
    if (!state->hasConversation()) continue;
    pages.push_back(KRMConversationPageFromConversationState(state, selfPersonId_));
    // Kept by conversation id, not row id, since a new conversation has no row until the import
    // below.
    if (auto token = KRMEventSyncStateFromConversationState(state)) tokens.emplace_back(id, std::move(*token));
    outWritten->push_back(pages.back().conversation.conversationId);
  }
  if (!pages.empty()) {
    if (const int32_t rc = store.importConversationPages(pages); rc != 0) return rc;
  }
  // Where older events continue on the server, for paging back later.
  for (const auto& [id, token] : tokens) {
    KRMConversationsStore::ConversationRef stored;
    if (const int32_t rc = store.conversationForConversationId_cacheOnlyLookup_outConversation(id, false, &stored);
        rc != 0) {
      return rc;
    }
    if (!stored) continue;
    if (const int32_t rc = store.updateConversationEventSyncStateForConversationRowId_eventSyncState(stored->rowId, token);
        rc != 0) {
      return rc;
    }
  }
  return 0;
}

int32_t KRMConversationsHistorySync::reset() {
  auto store = store_.lock();
  // With the store gone nothing at all is reset, and the timestamps stay as they were.
  if (!store) return 3;
  // A failure here is returned at the end but does not stop the rest of the reset.
  int32_t first = store->clearAllData();
  // clearAllData puts the group markers back itself.
  syncInfo_->reset();
  // Emptying the set lets new steps start, and the raised generation shuts out the old ones: a
  // step begun at generation 4 finds 5 when it answers and returns.
  backwardInFlight_.clear();
  ++resetGeneration_;
  ++forwardTimerGeneration_;
  // Must follow the sync info's reset, because the zero forward timestamp is what sends this call
  // down the cold start path.
  if (isOnline_) scheduleBackwardSync();
  return first;
}
