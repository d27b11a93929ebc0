/*
 * Each part reports its changes to the syncer by its own route: the send queue through the
 * announcer methods, the push processor through the observer methods, the history sync through
 * hooks set at construction. The syncer then finds the live object by row id or conversation id,
 * usually has the live layer update its cached data, and raises the matching observation. Pushed
 * focus and typing states skip the store and go straight to the participant objects. A
 * conversation being deleted passes through leaving_: its live object is put there before the
 * delete and taken out afterwards, so that its observers can still be told.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include <cinttypes>
#include <cstdlib>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncerHelpers.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_syncer;

std::shared_ptr<KRMConversationsSyncer>
KRMConversationsSyncer::initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
    std::weak_ptr<KRMConversationsUserClientProtocol> userClient, std::shared_ptr<KRMSqliteDatabase> database,
    std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient,
    std::shared_ptr<KRMConversationsPersonsClient> personsClient,
    std::shared_ptr<KRMConversationsVexoClient> vexoClient, std::shared_ptr<KRMPhotosClient> photosClient,
    std::shared_ptr<KRMConversationSyncInfo> conversationSyncInfo) {
  // The shared pointer has to exist before the parts are wired, because the live objects, the
  // hooks, the send queue and the push processor are all handed weak pointers made from it. That
  // wiring could not be done in the constructor.
  auto syncer = std::shared_ptr<KRMConversationsSyncer>(new KRMConversationsSyncer());
  syncer->userClient_ = std::move(userClient);
  syncer->dorvanChatClient_ = std::move(dorvanChatClient);
  syncer->personsClient_ = std::move(personsClient);
  syncer->vexoClient_ = std::move(vexoClient);
  syncer->photosClient_ = std::move(photosClient);
  syncer->conversationSyncInfo_ = std::move(conversationSyncInfo);
  // The own id is read before the history sync, the send context and the push processor are built,
  // since each is given it then. Without a persons client or a self person it stays
  // default-constructed.
  if (syncer->personsClient_) {
    if (auto self = syncer->personsClient_->selfPerson()) syncer->selfPersonId_ = self->personId();
  }
  syncer->conversationsStore_ = KRMConversationsStore::initWithSqliteDatabase(std::move(database));
  std::weak_ptr<KRMConversationsSyncer> weak = syncer;

  // The store must be made by now. From here on the members are used, not the parameters, which
  // were moved from above.
  syncer->live_ = KRMLiveConversations::initWithStore_userClient_personsClient_vexoClient_conversationsSyncer(
      syncer->conversationsStore_, syncer->userClient_, syncer->personsClient_, syncer->vexoClient_,
      std::weak_ptr<KRMConversationsSyncerProtocol>(syncer));
  syncer->live_->setPhotosClient(syncer->photosClient_);

  // The syncer owns history_, so the hooks capture it weakly; a strong capture would form a cycle
  // that keeps both alive.
  KRMConversationsHistorySync::Hooks hooks;
  hooks.debugIdentity = syncer->debugIdentity();
  // syncOngoing_ is looked up when the hook fires, so a handler set after construction is still
  // heard, and an unset one is skipped.
  hooks.syncOngoingChanged = [weak](bool ongoing) {
    if (auto self = weak.lock(); self && self->syncOngoing_) self->syncOngoing_(ongoing);
  };
  hooks.conversationsWritten = [weak](const std::vector<KRMConversationId>& ids) {
    if (auto self = weak.lock()) self->conversationsWritten(ids);
  };
  // Unlike the other hooks this one carries a completion, so a syncer that is already gone answers
  // a failure explicitly instead of returning in silence.
  hooks.primePersons = [weak](const std::shared_ptr<PBGeneratedMessage>& response, plat::Completion<> then) {
    auto self = weak.lock();
    if (!self) return then(KRMResultCodeGenericFailure);
    self->primePersonsForHistoryResponse_completionHandler(response, std::move(then));
  };
  hooks.conversationLeaving = [weak](const KRMConversationId& id) {
    if (auto self = weak.lock()) self->holdConversationLeaving(id);
  };
  // Whatever is still held after the loop is let go. With A and B held and only A in the list, A
  // is taken out and told it was left, and B is dropped by the clear.
  hooks.conversationsLeft = [weak](const std::vector<KRMConversationsStore::ConversationRef>& left) {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& record : left) self->raiseLeft(record);
    self->leaving_.clear();
  };
  hooks.conversationsPruned = [weak](const std::vector<KRMConversationId>& ids) {
    if (auto self = weak.lock()) self->pruneConversationsIfEmpty(ids);
  };
  syncer->history_ =
      KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
          syncer->dorvanChatClient_, syncer->conversationsStore_, syncer->conversationSyncInfo_,
          syncer->selfPersonId_, std::move(hooks));

  KRMEventSyncContext context;
  context.dorvanChatClient = syncer->dorvanChatClient_;
  context.conversationsStore = syncer->conversationsStore_;
  // Weak for the same reason as the hooks: the syncer owns the queue that gets this context.
  context.announcer = std::weak_ptr<KRMLocalEventAnnouncer>(syncer);
  context.photosClient = syncer->photosClient_;
  context.selfPersonId = syncer->selfPersonId_;
  syncer->queue_ = KRMLocalEventSendQueue::initWithContext(std::move(context));
  // Set once queue_ exists. The gate answers through its handler, so a lost syncer gives a failure
  // with no header.
  syncer->queue_->setConversationGate([weak](const KRMLocalEventRecord& row, HeaderHandler handler) {
    auto self = weak.lock();
    if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
    self->gateConversation(row, std::move(handler));
  });

  KRMConversationsPushProcessor::Pending pending;
  // The push processor asks the send queue directly, without going through the syncer, so queue_
  // must be made first. Once the queue is gone both questions answer false, meaning nothing is
  // pending.
  std::weak_ptr<KRMLocalEventSendQueue> weakQueue = syncer->queue_;
  pending.isPendingConversation = [weakQueue](const KRMConversationId& id) {
    auto queue = weakQueue.lock();
    return queue && queue->isPendingConversation(id);
  };
  pending.isPendingEvent = [weakQueue](const std::string& id) {
    auto queue = weakQueue.lock();
    return queue && queue->isPendingEvent(id);
  };
  syncer->push_ = std::make_unique<KRMConversationsPushProcessor>(
      syncer->conversationsStore_, syncer->selfPersonId_, std::weak_ptr<KRMConversationsPushObserver>(syncer),
      std::move(pending));
  return syncer;
}

KRMConversationsSyncer::~KRMConversationsSyncer() = default;

std::string KRMConversationsSyncer::debugIdentity() const {
  return "KRMConversationsSyncer(" + selfPersonId_.value() + ")";
}

int64_t KRMConversationsSyncer::serverTimestamp() const {
  return serverTimestamp_ ? serverTimestamp_() : KRMLocalEventClockNow();
}

// Folds a failed lookup and an empty result into one null, so callers need a single check. They
// pass cacheOnly as true when the news matters only to an object already in memory, and false when
// the conversation has to be worked on even if nobody holds it.
KRMConversationsSyncer::ConversationRef KRMConversationsSyncer::liveConversationForRowId(KRMConversationRowId rowId,
                                                                                        bool cacheOnly) {
  ConversationRef conversation;
  if (live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, cacheOnly, &conversation) != 0) return nullptr;
  return conversation;
}

// ---- Life cycle

bool KRMConversationsSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  return conversationsStore_->initializeDataStoreFromVersion(version);
}

void KRMConversationsSyncer::goOnline() {
  // The flag is raised before anything is queued, because the block below tests it on the sync
  // queue.
  isOnline_ = true;
  queue_->setOnline(true);
  history_->goOnline();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    // The account may have gone offline, or the syncer away, between the dispatch and this block.
    // In both cases nothing is started.
    if (!self || !self->isOnline_) return;
    self->performLocalEventsSync();
    // Empty conversations are looked for only after the event pruning answered 0, since removing
    // expired events can be what empties one. The second step is queued again because it belongs
    // on the sync queue, wherever this handler happens to run.
    self->performBackgroundPruningStepWithServerTimestamp_completionHandler(self->serverTimestamp(), [weak](int32_t code) {
      if (code != 0) return;
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
        if (auto self = weak.lock()) self->performBackgroundEmptyConversationPruningStep();
      });
    });
    // Read marks that could not be sent before wait in the store.
    self->performLocalWatermarkSync();
  });
}

void KRMConversationsSyncer::goOfflineWithShutdown(bool shutdown) {
  // Lowered first, so a new read-mark task asked for meanwhile finds the account offline and is
  // not set.
  isOnline_ = false;
  replaceLocalWatermarksTask(false);
  queue_->setOnline(false);
  history_->goOffline();
  // Going offline without shutdown leaves the store and the live objects in place for a later
  // goOnline.
  if (!shutdown) return;
  // A strong capture, unlike the weak one in goOnline: the syncer has to outlive this block even
  // if the owner lets go of it right after the call.
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([self] {
    // The live objects hold the syncer: letting them go ends the cycle.
    self->live_->shutdown();
    // The store closes last, after the live objects built over it were let go.
    self->conversationsStore_->shutdownStore();
  });
}

void KRMConversationsSyncer::resetWithCompletionHandler(plat::Completion<> completion) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  KRMSharedCompletion handler(std::move(completion));
  // The reset runs synchronously, so the handler is called with its code before this method
  // returns. An empty handler is allowed.
  const int32_t code = history_->reset();
  if (handler) handler(code);
}

// ---- Pushed updates

void KRMConversationsSyncer::processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                                                     const KRMConversationId& deleteConversationId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!update) return;
  // Focus, typing and read positions live in the objects; the rest is the
  // store's.
  switch (fieldNumber) {
    // For these three numbers a missing message ends the update here; it does not fall through to
    // the push processor. deleteConversationId is used only by the default branch.
    case 4:
      if (update->hasFocusNotification()) processSetFocusNotification(update->focusNotification());
      return;
    case 5:
      if (update->hasTypingNotification()) processSetTypingNotification(update->typingNotification());
      return;
    case 8:
      if (update->hasWatermarkNotification()) processWatermarkNotification(update->watermarkNotification());
      return;
    default:
      push_->processStateUpdateField(fieldNumber, update, deleteConversationId);
  }
}

// Returns null when an id is missing, the conversation is not in memory, the sender is unknown to
// it, or the sender is the own participant. outConversation is written only on success, so callers
// need to test just the returned participant.
KRMConversationsSyncer::ParticipantRef KRMConversationsSyncer::otherParticipantOfNotification(
    const std::shared_ptr<CPBClientConversationId>& conversationId,
    const std::shared_ptr<CPBClientParticipantId>& senderId, ConversationRef* outConversation) {
  if (!conversationId || !senderId) return nullptr;
  ConversationRef conversation;
  if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationIdFromMessage(conversationId), true,
                                                                           &conversation) != 0 ||
      !conversation) {
    return nullptr;
  }
  auto participant = conversation->conversationParticipantFromCacheForPersonId(KRMPersonIdForParticipantId(senderId));
  // What this user does on another device is not news to this one.
  if (!participant || participant == conversation->syncSelfParticipant()) return nullptr;
  *outConversation = conversation;
  return participant;
}

void KRMConversationsSyncer::processSetFocusNotification(const std::shared_ptr<CPBClientSetFocusNotification>& notification) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  ConversationRef conversation;
  auto participant = otherParticipantOfNotification(notification->conversationId(), notification->senderId(),
                                                    &conversation);
  if (!participant) return;
  // Type 1 alone counts as state 1, everything else as 0. A type 2 for a participant already at 0
  // therefore gives 0 again and ends at the next line without telling observers.
  const int32_t state = static_cast<int32_t>(notification->type()) == 1 ? 1 : 0;
  if (state == participant->syncFocusState()) return;
  // The participant is updated before the observation is raised, so an observer that reads it back
  // finds the new state.
  participant->updateFocusState(state);
  conversation->raiseObservationReceivedFocusState_forParticipant(state, participant);
}

void KRMConversationsSyncer::processSetTypingNotification(
    const std::shared_ptr<CPBClientSetTypingNotification>& notification) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  ConversationRef conversation;
  auto participant = otherParticipantOfNotification(notification->conversationId(), notification->senderId(),
                                                    &conversation);
  if (!participant) return;
  const int32_t type = static_cast<int32_t>(notification->type());
  // Types 1 and 2 are kept as they are and others become 0, so 3 gives 0. There is no check for an
  // unchanged state as there is for focus: a repeated 1 is raised each time.
  const int32_t state = type == 1 || type == 2 ? type : 0;
  participant->updateTypingState(state);
  conversation->raiseObservationReceivedTypingState_forParticipant(state, participant);
}

// Moves one participant's read position. The lookup is not limited to the cache, as the position
// is also stored and so matters for a conversation nobody holds. The own position and other
// people's are written through different store calls.
void KRMConversationsSyncer::processWatermarkNotification(
    const std::shared_ptr<CPBClientWatermarkNotification>& notification) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (!notification->conversationId() || !notification->participantId()) return;
  ConversationRef conversation;
  if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(
          KRMConversationIdFromMessage(notification->conversationId()), false,
                                                                           &conversation) != 0 ||
      !conversation) {
    return;
  }
  const int64_t watermark = static_cast<int64_t>(notification->latestReadTimestamp());
  const KRMPersonId personId = KRMPersonIdForParticipantId(notification->participantId());
  auto self = conversation->syncSelfParticipant();
  // The own participant is matched in two ways because selfPersonId_ stays unset when no self
  // person was available at construction; the conversation's own participant can still identify
  // the user then.
  if (personId == selfPersonId_ || (self && self->innerPerson() && self->innerPerson()->personId() == personId)) {
    // The own read position only moves forward.
    if (self && self->syncLastReadTimestamp() >= watermark) return;
    // The store is written first. If that fails, the participant keeps its old position, so the
    // same notification can still be applied when it comes again.
    if (conversationsStore_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
            conversation->syncRowId(), watermark) != 0) {
      return;
    }
    if (self) self->updateLastReadTimestamp(watermark);
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
    return;
  }
  auto participant = conversation->conversationParticipantFromCacheForPersonId(personId);
  // Others' read positions only move forward too.
  if (!participant || participant->syncLastReadTimestamp() >= watermark) return;
  // The stored row is read afresh because the write below passes its type, state, group and member
  // list back along with the new positions.
  KRMConversationsStore::ConversationRef record;
  if (conversationsStore_->conversationForRowId_cacheOnlyLookup_outConversation(conversation->syncRowId(), false,
                                                                               &record) != 0 ||
      !record) {
    return;
  }
  // The row written again as it stands, with the new list of read positions;
  // the fields left unset keep their stored values.
  KRMServerConversationValues values;
  values.conversationId = record->conversationId;
  values.conversationType = record->conversationType;
  values.state = record->state;
  values.group = record->group;
  values.participantPersonIds = record->participantPersonIds;
  // The list carries every member that has a person, not just the one that moved. With A at 100
  // and B at 200, a notification of 150 for A writes A 150 and B 200.
  for (const auto& member : conversation->syncParticipants()) {
    if (!member->innerPerson()) continue;
    values.participantWatermarks.push_back(
        {member->innerPerson()->personId(), member == participant ? watermark : member->syncLastReadTimestamp()});
  }
  KRMConversationRowId rowId;
  bool isNew = false;
  // Only the code matters here. The row was just read, so its id and whether it is new tell
  // nothing further.
  if (conversationsStore_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
          values, &rowId, &isNew) != 0) {
    return;
  }
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
}

// The lookup goes past the cache, so a conversation that has just been stored gets a live object
// that can be handed to observers.
void KRMConversationsSyncer::pushedConversation(KRMConversationRowId conversationRowId, bool isNew) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, false);
  if (!conversation) return;
  live_->updateCachedConversationData(conversation);
  if (!isNew) return conversation->raiseObservationMetadataChanged();
  // Nobody held it yet, so the account's observers are the ones to tell.
  if (!canFireObservers_) return;
  if (auto userClient = userClient_.lock()) userClient->raiseObservationReceivedNewConversation(conversation);
}

void KRMConversationsSyncer::pushedEvent(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId, bool isNew) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, false);
  if (!conversation) return;
  KRMEventRef event;
  // The event is fetched by its row id, so it has to be in the store before this is called. If it
  // cannot be found, nobody is told.
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) != 0 || !event) return;
  if (isNew) {
    event->raiseObservationEventWasCreated();
  } else {
    event->raiseObservationEventChanged();
  }
}

// The second half of a pair: pushedConversationLeaving holds the live object before the delete,
// and this tells its observers afterwards and empties the holding.
void KRMConversationsSyncer::pushedConversationLeft(const KRMConversationsStore::ConversationRef& conversation) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  raiseLeft(conversation);
  leaving_.clear();
}

void KRMConversationsSyncer::pushedConversationLeaving(const KRMConversationId& conversationId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Emptied first, so an object held for an earlier delete that never reported back does not
  // linger. At most one object is held when this returns.
  leaving_.clear();
  holdConversationLeaving(conversationId);
}

// The conversation in memory only: a call nobody holds has no live call.
// Types 1 (start) and 6 (ongoing) list everyone in the call, 3 who joined
// and 4 who left; a start also dates the call.
void KRMConversationsSyncer::pushedTavloEvent(const KRMConversationId& conversationId,
                                              const std::shared_ptr<CPBClientTavloEvent>& tavloEvent) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  ConversationRef conversation;
  if (!tavloEvent ||
      live_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, true, &conversation) != 0 ||
      !conversation) {
    return;
  }
  // Held weakly, because the call may end before the main queue gets to the block. The check here
  // saves reading the participants when there is no live call, and the lock in the block tests
  // again.
  std::weak_ptr<KRMConversationLiveTavlo> liveTavlo = conversation->syncLiveTavlo();
  if (liveTavlo.expired()) return;
  std::vector<KRMPersonId> ids;
  auto participants = tavloEvent->participantIdArray();
  for (uint32_t i = 0; participants && i < participants->count(); ++i) {
    // Entries of the wrong type or without a terrelId are passed over, so ids can be shorter than
    // the array or empty.
    auto participant = participants->objectAtIndexAs<CPBClientParticipantId>(i);
    if (participant && participant->hasTerrelId()) ids.emplace_back(participant->terrelId());
  }
  const int32_t type = tavloEvent->eventType();
  std::optional<plat::Date> start;
  // Taken on arrival, not inside the queued block, so a wait for the main queue does not shift the
  // start of the call.
  if (type == 1) start = plat::Date::now();
  if (ids.empty() && !tavloEvent->hasTavloDurationSecs()) return;
  KRCSharedAsyncQueues()->dispatchOnMainQueue([liveTavlo, ids, type, start] {
    auto call = liveTavlo.lock();
    if (!call) return;
    // An empty list never reaches the call: a type 6 event without usable ids leaves its people as
    // they were instead of clearing them.
    if (!ids.empty()) {
      if (type == 1 || type == 6) call->updateParticipantPersonIds(ids);
      if (type == 3) call->addParticipantPersonIds(ids);
      if (type == 4) call->removeParticipantPersonIds(ids);
    }
    if (start) call->setStartTime(*start);
  });
}

void KRMConversationsSyncer::holdConversationLeaving(const KRMConversationId& conversationId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  ConversationRef conversation;
  if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, true, &conversation) == 0 &&
      conversation) {
    // The strong reference in leaving_ is what keeps the object alive until its observers were
    // told. This has to run before the store's delete, after which a cache-only lookup would no
    // longer find it.
    leaving_.push_back(std::move(conversation));
  }
}

void KRMConversationsSyncer::pushedHistoryDeleted(KRMConversationRowId conversationRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, false);
  // Losing its history does not by itself remove a conversation; the called method decides that.
  // Its answer is not needed, hence the empty handler.
  if (conversation) pruneIfEmptyConversation_completionHandler(conversation, [](bool) {});
}

void KRMConversationsSyncer::pruneConversationsIfEmpty(const std::vector<KRMConversationId>& conversationIds) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // One id that cannot be looked up does not stop the rest. The lookup goes past the cache, as
  // conversations nobody holds need the check as well.
  for (const auto& id : conversationIds) {
    ConversationRef conversation;
    if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(id, false, &conversation) != 0 ||
        !conversation) {
      continue;
    }
    pruneIfEmptyConversation_completionHandler(conversation, [](bool) {});
  }
}

void KRMConversationsSyncer::conversationsWritten(const std::vector<KRMConversationId>& conversationIds) {
  // Only objects someone holds have observers to tell.
  for (const auto& id : conversationIds) {
    ConversationRef conversation;
    if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(id, true, &conversation) != 0 ||
        !conversation) {
      continue;
    }
    // The cached data is updated before the observation, so observers that read the conversation
    // on hearing it see what was just written.
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
}

// Matches by row id and removes the match, so a held object is handed out once. With rows 5 and 9
// held, a record for 9 returns that object and leaves 5; a record for 7 falls through to the live
// objects.
KRMConversationsSyncer::ConversationRef KRMConversationsSyncer::takeLeaving(
    const KRMConversationsStore::ConversationRef& record) {
  if (!record) return nullptr;
  for (auto it = leaving_.begin(); it != leaving_.end(); ++it) {
    if ((*it)->syncRowId() != record->rowId) continue;
    // Copied before the erase, which drops the vector's own reference and invalidates the
    // iterator; returning at once keeps the loop from using it again.
    auto conversation = *it;
    leaving_.erase(it);
    return conversation;
  }
  return live_->conversationForRecord(record);
}

// A null record, or one without a live object, has no observers and passes quietly.
void KRMConversationsSyncer::raiseLeft(const KRMConversationsStore::ConversationRef& record) {
  if (auto conversation = takeLeaving(record)) conversation->raiseObservationConversationLeft();
}

// ---- What the send operations changed

void KRMConversationsSyncer::localEventChanged(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId, bool metadataChanged) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  KRMEventRef event;
  // A failed event lookup skips only the event's own observation. The metadata part below still
  // runs, because the conversation can have changed all the same.
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) == 0 && event) {
    event->raiseObservationEventChanged();
  }
  if (metadataChanged) {
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
}

void KRMConversationsSyncer::localEventPruned(KRMConversationRowId conversationRowId, KRMEventRowId eventRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  KRMEventRef event;
  // An event that can no longer be found is passed over, so its pruning is announced only while
  // the live layer can still produce it.
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) == 0 && event) {
    event->raiseObservationEventWasPruned();
  }
}

// The counterpart of localEventChanged for a change that belongs to no single event.
void KRMConversationsSyncer::conversationMetadataChanged(KRMConversationRowId conversationRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
}

// Opens the sequence of a delete made by a send operation: this holds the live object,
// conversationLeft or conversationPruned takes it out and tells its observers, and
// conversationDeleteDone drops what remains. Were the last step to come before the telling, the
// held object would be gone when takeLeaving looks for it.
void KRMConversationsSyncer::conversationDeleting(KRMConversationRowId conversationRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (auto conversation = liveConversationForRowId(conversationRowId, true)) leaving_.push_back(std::move(conversation));
}

void KRMConversationsSyncer::conversationDeleteDone(KRMConversationRowId conversationRowId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // A delete that failed or found nothing leaves no object held.
  std::erase_if(leaving_, [conversationRowId](const ConversationRef& c) { return c->syncRowId() == conversationRowId; });
}

// Unlike pushedConversationLeft this does not empty leaving_, so objects held for other deletes
// stay; conversationDeleteDone clears up by row.
void KRMConversationsSyncer::conversationLeft(const KRMConversationsStore::ConversationRef& conversation) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  raiseLeft(conversation);
}

// Takes the held object just as raiseLeft does, but its observers hear that the conversation was
// pruned, not that it was left.
void KRMConversationsSyncer::conversationPruned(const KRMConversationsStore::ConversationRef& record) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (auto conversation = takeLeaving(record)) conversation->raiseObservationConversationWasPruned();
}

