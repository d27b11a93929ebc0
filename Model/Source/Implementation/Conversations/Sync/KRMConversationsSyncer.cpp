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
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

constexpr int32_t kOneToOne = KRMConversationTypeOneToOne;

bool isLocalConversationId(const std::string& id) { return id.rfind("c:", 0) == 0; }

// The client-generated id a local conversation was made with, from its
// "c:<hex>" id; 0 for any other id.
uint64_t clientGeneratedIdOf(const std::string& localId) {
  if (!isLocalConversationId(localId) || localId.size() == 2) return 0;
  char* end = nullptr;
  const uint64_t value = std::strtoull(localId.c_str() + 2, &end, 16);
  return end && *end == '\0' ? value : 0;
}

std::shared_ptr<CPBClientConversationId> conversationIdProto(const std::string& id) {
  auto proto = CPBClientConversationId::message();
  proto->setId_p(id);
  return proto;
}

// The other person of a one-to-one conversation: the first invitee while it
// is still local, else the person of its first participant.
KRMPersonRef otherPersonOf(const KRMConversation::Ref& conversation) {
  if (isLocalConversationId(conversation->syncConversationId())) {
    for (const auto& entity : conversation->syncInvitedEntities()) {
      if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) return person;
    }
    return nullptr;
  }
  const auto& participants = conversation->syncParticipants();
  return participants.empty() ? nullptr : participants.front()->person();
}

}  // namespace

std::shared_ptr<KRMConversationsSyncer>
KRMConversationsSyncer::initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
    std::weak_ptr<KRMConversationsUserClientProtocol> userClient, std::shared_ptr<KRMSqliteDatabase> database,
    std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient,
    std::shared_ptr<KRMConversationsPersonsClient> personsClient,
    std::shared_ptr<KRMConversationsVexoClient> vexoClient, std::shared_ptr<KRMPhotosClient> photosClient,
    std::shared_ptr<KRMConversationSyncInfo> conversationSyncInfo) {
  auto syncer = std::shared_ptr<KRMConversationsSyncer>(new KRMConversationsSyncer());
  syncer->userClient_ = std::move(userClient);
  syncer->dorvanChatClient_ = std::move(dorvanChatClient);
  syncer->personsClient_ = std::move(personsClient);
  syncer->vexoClient_ = std::move(vexoClient);
  syncer->photosClient_ = std::move(photosClient);
  syncer->conversationSyncInfo_ = std::move(conversationSyncInfo);
  if (syncer->personsClient_) {
    if (auto self = syncer->personsClient_->selfPerson()) syncer->selfPersonId_ = self->personId();
  }
  syncer->conversationsStore_ = KRMConversationsStore::initWithSqliteDatabase(std::move(database));
  std::weak_ptr<KRMConversationsSyncer> weak = syncer;

  syncer->live_ = KRMLiveConversations::initWithStore_userClient_personsClient_vexoClient_conversationsSyncer(
      syncer->conversationsStore_, syncer->userClient_, syncer->personsClient_, syncer->vexoClient_,
      std::weak_ptr<KRMConversationsSyncerProtocol>(syncer));
  syncer->live_->setPhotosClient(syncer->photosClient_);

  KRMConversationsHistorySync::Hooks hooks;
  hooks.syncOngoingChanged = [weak](bool ongoing) {
    if (auto self = weak.lock(); self && self->syncOngoing_) self->syncOngoing_(ongoing);
  };
  hooks.conversationsWritten = [weak](const std::vector<std::string>& ids) {
    if (auto self = weak.lock()) self->conversationsWritten(ids);
  };
  syncer->history_ =
      KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
          syncer->dorvanChatClient_, syncer->conversationsStore_, syncer->conversationSyncInfo_,
          syncer->selfPersonId_, std::move(hooks));

  KRMEventSyncContext context;
  context.dorvanChatClient = syncer->dorvanChatClient_;
  context.conversationsStore = syncer->conversationsStore_;
  context.announcer = std::weak_ptr<KRMLocalEventAnnouncer>(syncer);
  context.photosClient = syncer->photosClient_;
  context.selfPersonId = syncer->selfPersonId_;
  syncer->queue_ = KRMLocalEventSendQueue::initWithContext(std::move(context));
  syncer->queue_->setConversationGate([weak](const KRMLocalEventRecord& row, HeaderHandler handler) {
    auto self = weak.lock();
    if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
    self->gateConversation(row, std::move(handler));
  });

  KRMConversationsPushProcessor::Pending pending;
  std::weak_ptr<KRMLocalEventSendQueue> weakQueue = syncer->queue_;
  pending.isPendingConversation = [weakQueue](const std::string& id) {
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
  return "KRMConversationsSyncer(" + selfPersonId_ + ")";
}

int64_t KRMConversationsSyncer::serverTimestamp() const {
  return serverTimestamp_ ? serverTimestamp_() : KRMLocalEventClockNow();
}

KRMConversationsSyncer::ConversationRef KRMConversationsSyncer::liveConversationForRowId(int64_t rowId,
                                                                                        bool cacheOnly) {
  ConversationRef conversation;
  if (live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, cacheOnly, &conversation) != 0) return nullptr;
  return conversation;
}

// ---- Life cycle

bool KRMConversationsSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  return conversationsStore_->initializeDataStoreFromVersion(version);
}

void KRMConversationsSyncer::goOnline() {
  isOnline_ = true;
  queue_->setOnline(true);
  history_->goOnline();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    if (!self || !self->isOnline_) return;
    self->performLocalEventsSync();
    self->performBackgroundPruningStepWithServerTimestamp_completionHandler(self->serverTimestamp(), [weak](int32_t code) {
      if (code != 0) return;
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
        if (auto self = weak.lock()) self->performBackgroundEmptyConversationPruningStep();
      });
    });
    // Watermarks that could not be sent before wait in the store.
    std::vector<std::tuple<int64_t, std::string, int64_t>> pending;
    if (self->conversationsStore_->queryPendingSelfWatermarks(&pending) != 0) return;
    size_t sent = 0;
    std::weak_ptr<KRMConversationsStore> weakStore = self->conversationsStore_;
    for (const auto& [rowId, conversationId, watermark] : pending) {
      if (++sent > 10) break;
      self->dorvanChatClient_->sendWatermarkUpdate_conversationId_completionHandler(
          static_cast<uint64_t>(watermark), conversationId,
          [weakStore, rowId = rowId](int32_t code, std::shared_ptr<CPBClientUpdateWatermarkResponse>) {
            auto store = weakStore.lock();
            if (code == 0 && store) store->resetConversationSelfWatermarkTimestampForConversationRowId(rowId);
          });
    }
  });
}

void KRMConversationsSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  queue_->setOnline(false);
  history_->goOffline();
  if (!shutdown) return;
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([self] {
    // The live objects hold the syncer: letting them go ends the cycle.
    self->live_->shutdown();
    self->conversationsStore_->shutdownStore();
  });
}

void KRMConversationsSyncer::resetWithCompletionHandler(std::function<void(int32_t code)> handler) {
  const int32_t code = history_->reset();
  if (handler) handler(code);
}

// ---- Pushed updates

void KRMConversationsSyncer::primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>&,
                                                                          std::function<void(int32_t code)> handler) {
  // The persons named by a batch are looked up (partials allowed) when the
  // live objects read the rows, so nothing needs fetching first.
  if (handler) handler(0);
}

void KRMConversationsSyncer::processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                                                     const std::string& deleteConversationId) {
  if (!update) return;
  // Focus, typing and read positions live in the objects; the rest is the
  // store's.
  switch (fieldNumber) {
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

KRMConversationsSyncer::ParticipantRef KRMConversationsSyncer::otherParticipantOfNotification(
    const std::shared_ptr<CPBClientConversationId>& conversationId,
    const std::shared_ptr<CPBClientParticipantId>& senderId, ConversationRef* outConversation) {
  if (!conversationId || !senderId) return nullptr;
  ConversationRef conversation;
  if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId->id_p(), true,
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
  ConversationRef conversation;
  auto participant = otherParticipantOfNotification(notification->conversationId(), notification->senderId(),
                                                    &conversation);
  if (!participant) return;
  const int32_t state = static_cast<int32_t>(notification->type()) == 1 ? 1 : 0;
  if (state == participant->syncFocusState()) return;
  participant->updateFocusState(state);
  conversation->raiseObservationReceivedFocusState_forParticipant(state, participant);
}

void KRMConversationsSyncer::processSetTypingNotification(
    const std::shared_ptr<CPBClientSetTypingNotification>& notification) {
  ConversationRef conversation;
  auto participant = otherParticipantOfNotification(notification->conversationId(), notification->senderId(),
                                                    &conversation);
  if (!participant) return;
  const int32_t type = static_cast<int32_t>(notification->type());
  const int32_t state = type == 1 || type == 2 ? type : 0;
  participant->updateTypingState(state);
  conversation->raiseObservationReceivedTypingState_forParticipant(state, participant);
}

void KRMConversationsSyncer::processWatermarkNotification(
    const std::shared_ptr<CPBClientWatermarkNotification>& notification) {
  if (!notification->conversationId() || !notification->participantId()) return;
  ConversationRef conversation;
  if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(notification->conversationId()->id_p(), false,
                                                                           &conversation) != 0 ||
      !conversation) {
    return;
  }
  const int64_t watermark = static_cast<int64_t>(notification->latestReadTimestamp());
  const std::string personId = KRMPersonIdForParticipantId(notification->participantId());
  auto self = conversation->syncSelfParticipant();
  if (personId == selfPersonId_ || (self && self->innerPerson() && self->innerPerson()->personId() == personId)) {
    // The own read position only moves forward.
    if (self && self->syncLastReadTimestamp() >= watermark) return;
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
  for (const auto& member : conversation->syncParticipants()) {
    if (!member->innerPerson()) continue;
    values.participantWatermarks.push_back(
        {member->innerPerson()->personId(), member == participant ? watermark : member->syncLastReadTimestamp()});
  }
  int64_t rowId = -1;
  bool isNew = false;
  if (conversationsStore_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
          values, &rowId, &isNew) != 0) {
    return;
  }
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
}

void KRMConversationsSyncer::pushedConversation(int64_t conversationRowId, bool) {
  auto conversation = liveConversationForRowId(conversationRowId, false);
  if (!conversation) return;
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
}

void KRMConversationsSyncer::pushedEvent(int64_t conversationRowId, int64_t eventRowId, bool isNew) {
  auto conversation = liveConversationForRowId(conversationRowId, false);
  if (!conversation) return;
  KRMEventRef event;
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) != 0 || !event) return;
  if (isNew) {
    event->raiseObservationEventWasCreated();
  } else {
    event->raiseObservationEventChanged();
  }
}

void KRMConversationsSyncer::pushedConversationLeft(const KRMConversationsStore::ConversationRef& conversation) {
  raiseLeft(conversation);
}

void KRMConversationsSyncer::conversationsWritten(const std::vector<std::string>& conversationIds) {
  // Only objects someone holds have observers to tell.
  for (const auto& id : conversationIds) {
    ConversationRef conversation;
    if (live_->conversationForConversationId_cacheOnlyLookup_outConversation(id, true, &conversation) != 0 ||
        !conversation) {
      continue;
    }
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
}

void KRMConversationsSyncer::raiseLeft(const KRMConversationsStore::ConversationRef& record) {
  if (!record) return;
  if (auto conversation = live_->conversationForRecord(record)) conversation->raiseObservationConversationLeft();
}

// ---- What the send operations changed

void KRMConversationsSyncer::localEventChanged(int64_t conversationRowId, int64_t eventRowId, bool metadataChanged) {
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  KRMEventRef event;
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) == 0 && event) {
    event->raiseObservationEventChanged();
  }
  if (metadataChanged) {
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
}

void KRMConversationsSyncer::localEventPruned(int64_t conversationRowId, int64_t eventRowId) {
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  KRMEventRef event;
  if (live_->conversationEventForRowId_forConversation_outEvent(eventRowId, conversation, &event) == 0 && event) {
    event->raiseObservationEventWasPruned();
  }
}

void KRMConversationsSyncer::conversationMetadataChanged(int64_t conversationRowId) {
  auto conversation = liveConversationForRowId(conversationRowId, true);
  if (!conversation) return;
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
}

void KRMConversationsSyncer::conversationLeft(const KRMConversationsStore::ConversationRef& conversation) {
  raiseLeft(conversation);
}

void KRMConversationsSyncer::conversationPruned(const KRMConversationsStore::ConversationRef& record) {
  if (!record) return;
  if (auto conversation = live_->conversationForRecord(record)) conversation->raiseObservationConversationWasPruned();
}

// ---- Sending local events

void KRMConversationsSyncer::processPhotoAttachments_completionHandler(
    const std::vector<std::shared_ptr<KRMPhotoAttachment>>& attachments, std::function<void(int32_t code)> handler) {
  if (attachments.empty()) return handler(0);
  if (!photosClient_) return handler(KRMResultCodeGenericFailure);
  std::vector<std::shared_ptr<plat::Image>> photos;
  for (const auto& attachment : attachments) photos.push_back(attachment->localPhoto());
  auto photosClient = photosClient_;
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([photosClient, photos, attachments, handler = std::move(handler)] {
    photosClient->addLocalPhotos_completionHandler(
        photos, [attachments, handler](int32_t code, std::vector<std::string> urls) {
          KRCSharedAsyncQueues()->dispatchOnSyncQueue([attachments, handler, code, urls = std::move(urls)] {
            // A store that answers fewer addresses than photos has failed.
            if (code == 0 && urls.size() != attachments.size()) return handler(KRMResultCodeGenericFailure);
            if (code == 0) {
              for (size_t i = 0; i < attachments.size(); ++i) attachments[i]->setUrl(urls[i]);
            }
            handler(code);
          });
        });
  });
}

void KRMConversationsSyncer::sendChatContent_forConversation_expectedOTRStatus_completionHandler(
    const std::shared_ptr<KRMChatEventContent>& content, const ConversationRef& conversation,
    int32_t expectedOtrStatus, EventHandler handler) {
  if (!content || !conversation) return handler(KRMResultCodeGenericFailure, nullptr);
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  processPhotoAttachments_completionHandler(
      content->photoAttachments(), [weak, content, conversation, expectedOtrStatus, handler](int32_t code) {
        auto self = weak.lock();
        if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
        if (code != 0) return handler(code, nullptr);
        auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
        auto message = KRMLocalChatMessageFromContent(*content);
        if (conversation->conversationType() == kOneToOne) {
          if (auto other = otherPersonOf(conversation)) {
            auto invitee = CPBClientInviteeId::message();
            invitee->setTerrelId(other->personId());
            invitee->setFallbackName(conversation->syncContextualNameForPerson_preferFirstName(other, false));
            message->setOtherInviteeId(invitee);
          }
        }
        proto->setChatMessage(message);
        EventRef event;
        const int32_t rc = self->insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(
            proto, conversation, KRMLocalEventTypeChatMessage, &event);
        if (rc != 0) return handler(rc, nullptr);
        self->live_->updateCachedConversationData(conversation);
        conversation->raiseObservationMetadataChanged();
        if (event) event->raiseObservationEventWasCreated();
        handler(0, event);
      });
}

int32_t KRMConversationsSyncer::insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(
    const std::shared_ptr<KRPBLocalEvent>& proto, const ConversationRef& conversation, int32_t eventType,
    EventRef* outOptEvent) {
  if (outOptEvent) outOptEvent->reset();
  const int64_t timestamp = serverTimestamp();
  int64_t rowId = -1;
  int32_t rc =
      conversationsStore_
          ->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
              proto->data(), conversation->syncRowId(), KRMEventStatePending, eventType, timestamp,
              timestamp | KRMEventSortIdPendingBit, &rowId);
  if (rc != 0) return rc;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    if (auto self = weak.lock()) self->performLocalEventsSync();
  });
  if (outOptEvent) rc = live_->conversationEventForRowId_forConversation_outEvent(rowId, conversation, outOptEvent);
  return rc;
}

void KRMConversationsSyncer::performLocalEventsSync() { queue_->performLocalEventsSync(); }

void KRMConversationsSyncer::gateConversation(const KRMLocalEventRecord& row, HeaderHandler handler) {
  auto conversation = liveConversationForRowId(row.event.conversationRowId, false);
  if (!conversation) return handler(KRMResultCodeGenericFailure, nullptr);
  const int32_t state = conversation->syncConversationState();
  if (state == KRMConversationStateAcceptedLocally || state == KRMConversationStateInvited) {
    syncAcceptForConversation_completionHandler(conversation, std::move(handler));
  } else {
    syncLocalConversation_completionHandler(conversation, std::move(handler));
  }
}

void KRMConversationsSyncer::syncLocalConversation_completionHandler(const ConversationRef& conversation,
                                                                     HeaderHandler handler) {
  if (!isOnline_) return handler(KRMResultCodeNetworkFailure, nullptr);
  // One creation or merge per conversation at a time: the creation started
  // with a new conversation and the one its first message asks for share
  // a single request.
  const std::string id = conversation->syncConversationId();
  auto& waiting = localConversationSyncs_[id];
  waiting.push_back(std::move(handler));
  if (waiting.size() > 1) return;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  runLocalConversationSync(conversation, [weak, id](int32_t code, std::shared_ptr<CPBClientResponseHeader> header) {
    auto self = weak.lock();
    if (!self) return;
    auto node = self->localConversationSyncs_.extract(id);
    if (node.empty()) return;
    for (auto& waiter : node.mapped()) waiter(code, header);
  });
}

void KRMConversationsSyncer::runLocalConversationSync(const ConversationRef& conversation, HeaderHandler handler) {
  if (conversation->syncConversationState() == KRMConversationStateLocalToCreate) {
    return syncCreateLocalConversation_completionHandler(conversation, std::move(handler));
  }
  auto spec = CPBClientConversationSpec::message();
  for (const auto& invitee : KRMInviteeIdsFromEntities(conversation->syncInvitedEntities())) {
    spec->inviteeIdArray()->addObject(invitee);
  }
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 100,
      [weak, conversation, handler](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, handler, code, response] {
          auto self = weak.lock();
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          if (code != 0) return handler(code, header);
          auto state = response ? response->conversationState() : nullptr;
          auto server = state ? state->conversation() : nullptr;
          const bool active = server && server->selfConversationState() &&
                              static_cast<int32_t>(server->selfConversationState()->status()) == 2;
          if (!active) {
            if (isLocalConversationId(conversation->syncConversationId())) {
              return self->syncCreateLocalConversation_completionHandler(conversation, handler);
            }
            return handler(0, header);
          }
          // An active conversation with these people exists: the local one
          // joins it, its events with it.
          auto& store = self->conversationsStore_;
          const int32_t written =
              store->importConversationPages({KRMConversationPageFromConversationState(state, self->selfPersonId_)});
          if (written != 0) return handler(written, header);
          KRMConversationsStore::ConversationRef record;
          int32_t rc = store->conversationForConversationId_cacheOnlyLookup_outConversation(
              server->id_p()->id_p(), false, &record);
          if (rc != 0 || !record) return handler(rc != 0 ? rc : KRMResultCodeGenericFailure, header);
          const int64_t localRowId = conversation->syncRowId();
          rc = store->migrateEventsFromConversationRowId_toConversationRowId(localRowId, record->rowId);
          if (rc != 0) return handler(rc, header);
          KRMConversationsStore::ConversationRef deleted;
          rc = store->deleteConversationByConversationRowId_outConversation(localRowId, &deleted);
          if (rc != 0) return handler(rc, header);
          auto merged = self->live_->conversationForRecord(record);
          if (merged) self->live_->updateCachedConversationData(merged);
          conversation->updateMergedConversation(merged);
          conversation->raiseObservationMerged();
          handler(0, header);
        });
      });
}

void KRMConversationsSyncer::syncCreateLocalConversation_completionHandler(const ConversationRef& conversation,
                                                                           HeaderHandler handler) {
  if (!isOnline_) return handler(KRMResultCodeNetworkFailure, nullptr);
  const uint64_t clientGeneratedId = clientGeneratedIdOf(conversation->syncConversationId());
  const int32_t type = conversation->conversationType();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
      type, clientGeneratedId, KRMInviteeIdsFromEntities(conversation->syncInvitedEntities()),
      [weak, conversation, clientGeneratedId, handler](int32_t code,
                                                       std::shared_ptr<CPBClientCreateConversationResponse> response) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, clientGeneratedId, handler, code, response] {
          auto self = weak.lock();
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          const bool inviteeErrors = response && response->inviteeErrorArray()->count() > 0;
          if (code != 0 && !inviteeErrors) return handler(code, header);
          if (code == 0) {
            if (!response || !response->conversation()) return handler(KRMResultCodeGenericFailure, header);
            // Written by its client-generated id, the answer takes over the
            // local row, events and all.
            auto values = KRMServerConversationValuesFromClientConversation(response->conversation(),
                                                                            self->selfPersonId_);
            values.clientGeneratedId = clientGeneratedId;
            int64_t rowId = -1;
            bool isNew = false;
            const int32_t rc =
                self->conversationsStore_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    values, &rowId, &isNew);
            if (rc != 0) return handler(rc, header);
          }
          self->live_->updateCachedConversationData(conversation);
          conversation->raiseObservationMetadataChanged();
          handler(code, header);
        });
      });
}

void KRMConversationsSyncer::syncAcceptForConversation_completionHandler(const ConversationRef& conversation,
                                                                         HeaderHandler handler) {
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  const std::string id = conversation->syncConversationId();
  dorvanChatClient_->replyToInvite_forConversationId_retryAttempt_completionHandler(
      1, id, 0, [weak, conversation, id, handler](int32_t code, std::shared_ptr<CPBClientReplyToInviteResponse> response) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, id, handler, code, response] {
          auto self = weak.lock();
          auto header = response ? response->responseHeader() : nullptr;
          if (!self) return handler(KRMResultCodeGenericFailure, header);
          if (code != 0) return handler(code, header);
          self->syncQueryConversationFromConversationId_forceFetch_completionHandler(
              id, true, [weak, conversation, handler, header](int32_t fetched, ConversationRef) {
                auto self = weak.lock();
                if (!self) return handler(KRMResultCodeGenericFailure, header);
                if (fetched != 0) return handler(fetched, header);
                const int32_t rc = self->conversationsStore_->updateConversationStateForConversationRowId_state(
                    conversation->syncRowId(), KRMConversationStateActive);
                if (rc == 0) {
                  self->live_->updateCachedConversationData(conversation);
                  conversation->raiseObservationMetadataChanged();
                }
                handler(rc, header);
              });
        });
      });
}

void KRMConversationsSyncer::syncConversationIfNeeded_completionHandler(
    const ConversationRef& conversation, std::function<void(int32_t code, const std::string& conversationId)> handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure, "");
  if (!isLocalConversationId(conversation->syncConversationId())) {
    return handler(0, conversation->syncConversationId());
  }
  syncLocalConversation_completionHandler(conversation,
                                          [conversation, handler](int32_t code, std::shared_ptr<CPBClientResponseHeader>) {
                                            handler(code, conversation->currentConversation()->syncConversationId());
                                          });
}

void KRMConversationsSyncer::resendErroredEvent_forConversation_completionHandler(const EventRef& event,
                                                                                  const ConversationRef& conversation,
                                                                                  CodeHandler handler) {
  if (!event || !conversation) return handler(KRMResultCodeGenericFailure);
  // Pending, waiting and server events are not this call's to send again.
  if (event->syncEventState() >= KRMEventStatePending) return handler(0);
  const int32_t rc =
      conversationsStore_
          ->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
              event->syncRowId(), serverTimestamp(), event->syncTimestamp() | KRMEventSortIdPendingBit,
              KRMEventStatePending, event->eventType(), KRMLocalEventClockNow(), 0);
  if (rc != 0) return handler(rc);
  live_->updateCachedConversationData(conversation);
  event->raiseObservationEventChanged();
  conversation->raiseObservationMetadataChanged();
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    if (auto self = weak.lock()) self->performLocalEventsSync();
  });
  handler(0);
}

void KRMConversationsSyncer::removeLocalEvent_forConversation_completionHandler(const EventRef& event,
                                                                                const ConversationRef& conversation,
                                                                                CodeHandler handler) {
  if (!event || !conversation) return handler(KRMResultCodeGenericFailure);
  if (event->syncEventState() == KRMEventStateServer) return handler(0);
  if (event->eventType() == KRMLocalEventTypeReplyToInvite) {
    KRMConversationsStore::ConversationRef deleted;
    const int32_t rc =
        conversationsStore_->deleteConversationByConversationRowId_outConversation(conversation->syncRowId(), &deleted);
    if (rc != 0) return handler(rc);
    conversation->raiseObservationConversationLeft();
    return handler(0);
  }
  const int32_t rc = conversationsStore_->deleteEventByEventRowId(event->syncRowId());
  if (rc != 0) return handler(rc);
  live_->updateCachedConversationData(conversation);
  conversation->raiseObservationMetadataChanged();
  event->raiseObservationEventWasPruned();
  handler(0);
}

// ---- Conversation operations

void KRMConversationsSyncer::applyLocalChange(const ConversationRef& conversation,
                                              const std::shared_ptr<KRPBLocalEvent>& proto, int32_t eventType,
                                              bool showsAsEvent,
                                              const std::function<int32_t(int64_t rowId)>& storeChange,
                                              CodeHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  EventRef event;
  int32_t rc = insertAndSyncLocalEventProto_forConversation_eventType_outOptEvent(proto, conversation, eventType,
                                                                                 showsAsEvent ? &event : nullptr);
  if (rc == 0 && storeChange) rc = storeChange(conversation->syncRowId());
  if (rc == 0) {
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
    if (event) event->raiseObservationEventWasCreated();
  }
  handler(rc);
}

void KRMConversationsSyncer::setArchivedGroup_forConversation_completionHandler(int32_t group,
                                                                                const ConversationRef& conversation,
                                                                                CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto change = KRPBLocalConversationViewChange::message();
  change->setView(static_cast<CPBClientConversationView>(group != 0 ? 2 : 1));
  change->setLastEventTimestamp(static_cast<uint64_t>(conversation ? conversation->syncLastUpdatedTimestamp() : 0));
  proto->setViewChange(change);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeViewChange, false, [store, group](int64_t rowId) {
    return store->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, group);
  }, std::move(handler));
}

void KRMConversationsSyncer::setOtrStatus_forConversation_expectedOTRStatus_completionHandler(
    int32_t otrStatus, const ConversationRef& conversation, int32_t expectedOtrStatus, CodeHandler handler) {
  if (conversation && otrStatus == conversation->syncOtrStatus()) return handler(0);
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto modify = KRPBLocalOTRModify::message();
  modify->setOtrStatus(static_cast<CPBClientOffTheRecordStatus>(otrStatus == 1 ? 1 : 2));
  proto->setOtrModify(modify);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeOtrModification, true, [store, otrStatus](int64_t rowId) {
    return store->updateConversationOtrStatusForConversationRowId_otrStatus(rowId, otrStatus);
  }, std::move(handler));
}

void KRMConversationsSyncer::setNotificationLevel_forConversation_completionHandler(int32_t level,
                                                                                    const ConversationRef& conversation,
                                                                                    CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto change = KRPBLocalNotificationLevelChange::message();
  change->setLevel(static_cast<CPBClientNotificationLevel>(level == 0 ? 10 : level == 1 ? 30 : 20));
  proto->setNotificationLevelChange(change);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeNotificationLevelChange, false, [store, level](int64_t rowId) {
    return store->updateConversationNotificationLevelForConversationRowId_notificationLevel(rowId, level);
  }, std::move(handler));
}

void KRMConversationsSyncer::replyToInvite_forConversation_completionHandler(int32_t reply,
                                                                             const ConversationRef& conversation,
                                                                             CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto answer = KRPBLocalReplyToInvite::message();
  answer->setReplyToInvite(static_cast<CPBClientReplyToInviteType>(reply == 1 ? 2 : 1));
  proto->setReplyToInvite(answer);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeReplyToInvite, false, [store, reply](int64_t rowId) {
    if (reply == 1) return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateDeclinedLocally);
    const int32_t rc = store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateAcceptedLocally);
    return rc != 0 ? rc : store->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, 0);
  }, std::move(handler));
}

void KRMConversationsSyncer::renameConversation_toName_expectedOTRStatus_completionHandler(
    const ConversationRef& conversation, const std::string& name, int32_t expectedOtrStatus, CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto rename = KRPBLocalConversationRename::message();
  rename->setNewName(name);
  proto->setConversationRename(rename);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeRename, true, [store, name](int64_t rowId) {
    return store->updateConversationNameForConversationRowId_name(rowId, name);
  }, std::move(handler));
}

void KRMConversationsSyncer::deleteConversation_completionHandler(const ConversationRef& conversation,
                                                                  CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(1);
  auto remove = KRPBLocalConversationDelete::message();
  remove->setDeleteUpperBoundTimestamp(
      static_cast<uint64_t>(conversation ? conversation->syncLastUpdatedTimestamp() : 0));
  proto->setDelete_p(remove);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeDelete, false, [store](int64_t rowId) {
    return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateDeletedLocally);
  }, std::move(handler));
}

void KRMConversationsSyncer::leaveConversation_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                                                   int32_t expectedOtrStatus,
                                                                                   CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto remove = KRPBLocalRemoveUser::message();
  auto participant = CPBClientParticipantId::message();
  participant->setChatId(selfPersonId_);
  remove->setParticipantId(participant);
  proto->setRemoveUser(remove);
  auto store = conversationsStore_;
  applyLocalChange(conversation, proto, KRMLocalEventTypeLeave, true, [store](int64_t rowId) {
    return store->updateConversationStateForConversationRowId_state(rowId, KRMConversationStateLeftLocally);
  }, std::move(handler));
}

void KRMConversationsSyncer::inviteEntities_toConversation_expectedOTRStatus_completionHandler(
    const std::vector<KRMEntityRef>& entities, const ConversationRef& conversation, int32_t expectedOtrStatus,
    CodeHandler handler) {
  auto proto = KRMLocalEventWithExpectedOtr(expectedOtrStatus);
  auto add = KRPBLocalAddUsers::message();
  add->setInviteeIds(KRMClientInviteeIdsFromEntities(entities));
  proto->setAddUsers(add);
  applyLocalChange(conversation, proto, KRMLocalEventTypeAddUsers, true, nullptr, std::move(handler));
}

void KRMConversationsSyncer::block_conversation_completionHandler(bool, const ConversationRef&, CodeHandler handler) {
  // Blocking goes through the social-network client, which this syncer is
  // not given yet.
  handler(KRMResultCodeGenericFailure);
}

// ---- Watermarks, focus and typing

void KRMConversationsSyncer::openConversation_completionHandler(const ConversationRef&, CodeHandler handler) {
  handler(0);
}

void KRMConversationsSyncer::closeConversation_completionHandler(const ConversationRef& conversation,
                                                                 CodeHandler handler) {
  if (!conversation || conversation->syncConversationState() != KRMConversationStateActive) return handler(0);
  std::vector<KRMEventRecord> newest;
  const int32_t rc = conversationsStore_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
      conversation->syncRowId(), false, INT64_MAX, 3, &newest);
  if (rc != 0) return handler(rc);
  // Its two paging markers and nothing else: a conversation looked at and
  // left empty is not kept.
  if (newest.size() == 2) return handler(pruneConversationRow(conversation));
  handler(0);
}

// ---- Pruning

int32_t KRMConversationsSyncer::pruneConversationRow(const ConversationRef& conversation) {
  KRMConversationsStore::ConversationRef deleted;
  const int32_t rc =
      conversationsStore_->deleteConversationByConversationRowId_outConversation(conversation->syncRowId(), &deleted);
  if (rc != 0) return rc;
  if (conversation->conversationType() == kOneToOne && personsClient_) {
    if (auto other = otherPersonOf(conversation)) personsClient_->prunedOneToOneConversationWithPersonId(other->personId());
  }
  conversation->raiseObservationConversationWasPruned();
  return 0;
}

bool KRMConversationsSyncer::isStillEmpty(const ConversationRef& conversation) {
  std::vector<KRMEventRecord> newest;
  if (conversationsStore_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
          conversation->syncRowId(), false, INT64_MAX, 3, &newest) != 0) {
    return false;
  }
  for (const auto& event : newest) {
    if (event.state != KRMEventStateMarker) return false;
  }
  return true;
}

void KRMConversationsSyncer::performBackgroundPruningStepWithServerTimestamp_completionHandler(
    int64_t serverTimestamp, CodeHandler handler) {
  std::vector<ConversationRef> conversations;
  std::vector<KRMEventRef> events;
  int32_t rc = live_->queryCachedExpiredConversationEventsWithExpirationTimestamp_outConversations_outEvents(
      serverTimestamp, &conversations, &events);
  if (rc == 0) rc = conversationsStore_->deleteEventsBeforeTimestamp(serverTimestamp);
  if (rc != 0) {
    KRCLogFailure("Conversation event pruning failed with result: %d", rc);
    return handler(rc);
  }
  for (const auto& event : events) event->raiseObservationEventWasPruned();
  for (const auto& conversation : conversations) {
    // Older history is gone with the expired events: page it in again.
    conversationsStore_->updateConversationEventSyncStateForConversationRowId_eventSyncState(conversation->syncRowId(),
                                                                                          std::nullopt);
    live_->updateCachedConversationData(conversation);
    conversation->raiseObservationMetadataChanged();
  }
  handler(0);
}

void KRMConversationsSyncer::performBackgroundEmptyConversationPruningStep() {
  constexpr uint32_t kStep = 10;
  std::vector<ConversationRef> empty;
  if (live_->queryEmptyConversationsWithMaxResults_outEmptyConversations(kStep, &empty) != 0 || empty.empty()) return;
  // The next step lists the store again, so it waits for this one's
  // answers, and is taken only when this one changed something: a server
  // that fails would otherwise be asked about the same ten forever.
  struct Step {
    size_t outstanding = 0;
    bool progressed = false;
    bool full = false;
  };
  auto step = std::make_shared<Step>();
  step->outstanding = empty.size();
  step->full = empty.size() == kStep;
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  for (const auto& conversation : empty) {
    pruneIfEmptyConversation_completionHandler(conversation, [weak, step](bool changed) {
      step->progressed = step->progressed || changed;
      if (--step->outstanding > 0 || !step->full || !step->progressed) return;
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
        if (auto self = weak.lock(); self && self->isOnline_) self->performBackgroundEmptyConversationPruningStep();
      });
    });
  }
}

void KRMConversationsSyncer::pruneIfEmptyConversation_completionHandler(const ConversationRef& conversation,
                                                                        std::function<void(bool changed)> handler) {
  if (isLocalConversationId(conversation->syncConversationId())) return handler(pruneConversationRow(conversation) == 0);
  auto spec = CPBClientConversationSpec::message();
  spec->setConversationId(conversationIdProto(conversation->syncConversationId()));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 50,
      [weak, conversation, handler](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversation, handler, code, response] {
          auto self = weak.lock();
          if (!self || code != 0 || !response || !response->conversationState()) return handler(false);
          auto state = response->conversationState();
          if (state->eventArray()->count() == 0) {
            // Events may have come in while the server was asked (a merged
            // local conversation's, a sync's): those are not thrown away.
            if (!self->isStillEmpty(conversation)) return handler(false);
            return handler(self->pruneConversationRow(conversation) == 0);
          }
          handler(self->conversationsStore_->importConversationPages(
                      {KRMConversationPageFromConversationState(state, self->selfPersonId_)}) == 0);
        });
      });
}

void KRMConversationsSyncer::updateSelfWatermarkForConversation_completionHandler(const ConversationRef& conversation,
                                                                                  CodeHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  if (conversation->syncConversationState() == KRMConversationStateInvited) return handler(0);
  const int64_t watermark = conversation->syncLastUpdatedTimestamp();
  auto self = conversation->syncSelfParticipant();
  if (self && self->syncLastReadTimestamp() >= watermark) return handler(0);
  if (isLocalConversationId(conversation->syncConversationId())) return handler(0);
  const int64_t rowId = conversation->syncRowId();
  const int32_t rc =
      conversationsStore_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
          rowId, watermark);
  if (rc != 0) return handler(rc);
  if (self) self->updateLastReadTimestamp(watermark);
  conversation->raiseObservationMetadataChanged();
  std::weak_ptr<KRMConversationsStore> weakStore = conversationsStore_;
  dorvanChatClient_->sendWatermarkUpdate_conversationId_completionHandler(
      static_cast<uint64_t>(watermark), conversation->syncConversationId(),
      [weakStore, rowId, handler](int32_t code, std::shared_ptr<CPBClientUpdateWatermarkResponse>) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weakStore, rowId, handler, code] {
          // A failed send stays pending in the store for the next pass.
          if (code != 0) return handler(code);
          auto store = weakStore.lock();
          handler(store ? store->resetConversationSelfWatermarkTimestampForConversationRowId(rowId)
                        : KRMResultCodeGenericFailure);
        });
      });
}

void KRMConversationsSyncer::sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
    int32_t focusState, const ConversationRef& conversation, double timeoutSeconds, bool queryOthersFocus,
    CodeHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  const uint32_t timeout = timeoutSeconds > 0 ? static_cast<uint32_t>(timeoutSeconds) : 0;
  dorvanChatClient_->sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
      focusState == 1 ? 1 : 2, conversation->syncConversationId(), timeout, queryOthersFocus,
      [handler](int32_t code, std::shared_ptr<CPBClientSetFocusResponse>) { handler(code); });
}

void KRMConversationsSyncer::sendTypingState_forConversation_completionHandler(int32_t typingState,
                                                                               const ConversationRef& conversation,
                                                                               CodeHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure);
  dorvanChatClient_->sendTypingType_conversationId_completionHandler(
      typingState == 1 || typingState == 2 ? typingState : 3, conversation->syncConversationId(),
      [handler](int32_t code, std::shared_ptr<CPBClientSetTypingResponse>) { handler(code); });
}

// ---- Queries

void KRMConversationsSyncer::syncQueryConversationFromConversationId_forceFetch_completionHandler(
    const std::string& conversationId, bool forceFetch, ConversationHandler handler) {
  if (!forceFetch) {
    ConversationRef conversation;
    const int32_t rc = live_->conversationForConversationId_cacheOnlyLookup_outConversation(conversationId, false,
                                                                                            &conversation);
    if (rc != 0 || conversation) return handler(rc, conversation);
  }
  auto spec = CPBClientConversationSpec::message();
  spec->setConversationId(conversationIdProto(conversationId));
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  dorvanChatClient_->fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      spec, true, true, nullptr, 100,
      [weak, conversationId, handler](int32_t code, std::shared_ptr<CPBClientGetConversationResponse> response) {
        KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversationId, handler, code, response] {
          auto self = weak.lock();
          if (!self) return handler(KRMResultCodeGenericFailure, nullptr);
          if (code != 0) return handler(code, nullptr);
          if (!response || !response->conversationState()) return handler(KRMResultCodeNotFoundOrNoAccess, nullptr);
          const int32_t rc = self->conversationsStore_->importConversationPages(
              {KRMConversationPageFromConversationState(response->conversationState(), self->selfPersonId_)});
          if (rc != 0) return handler(rc, nullptr);
          ConversationRef conversation;
          const int32_t read = self->live_->conversationForConversationId_cacheOnlyLookup_outConversation(
              conversationId, false, &conversation);
          handler(read, conversation);
        });
      });
}

void KRMConversationsSyncer::queryConversationFromConversationId_completionHandler(const std::string& conversationId,
                                                                                   ConversationHandler handler) {
  std::weak_ptr<KRMConversationsSyncer> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, conversationId, handler] {
    auto reply = [handler](int32_t code, ConversationRef conversation) {
      KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, code, conversation] { handler(code, conversation); });
    };
    auto self = weak.lock();
    if (!self) return reply(KRMResultCodeGenericFailure, nullptr);
    self->syncQueryConversationFromConversationId_forceFetch_completionHandler(conversationId, false, reply);
  });
}

void KRMConversationsSyncer::createConversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate, ConversationHandler handler) {
  const int32_t type = KRMConversationTypeForEntities(entities);
  std::vector<std::string> personIds;
  for (const auto& entity : entities) {
    if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) personIds.push_back(person->personId());
  }
  if (personIds.empty()) return handler(KRMResultCodeGenericFailure, nullptr);
  int64_t rowId = -1;
  if (type == kOneToOne) {
    const int32_t rc = conversationsStore_->oneToOneConversationRowIdFromPersonId_outConversationRowId(personIds[0], &rowId);
    if (rc != 0) return handler(rc, nullptr);
    if (rowId >= 0) {
      ConversationRef existing;
      const int32_t read = live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &existing);
      return handler(read, existing);
    }
  }
  int32_t rc = conversationsStore_->insertLocalConversationWithInviteePersonIds_selfPersonId_forceCreate_outConversationRowId(
      personIds, selfPersonId_, forceCreate, &rowId);
  if (rc != 0) return handler(rc, nullptr);
  ConversationRef conversation;
  rc = live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (rc != 0 || !conversation) return handler(rc != 0 ? rc : KRMResultCodeGenericFailure, nullptr);
  syncLocalConversation_completionHandler(conversation, [](int32_t, std::shared_ptr<CPBClientResponseHeader>) {});
  handler(0, conversation);
}

void KRMConversationsSyncer::conversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<std::shared_ptr<void>>&, bool, ConversationHandler handler) {
  // Entities of no known kind cannot be made into invitees.
  KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler] { handler(KRMResultCodeGenericFailure, nullptr); });
}

void KRMConversationsSyncer::setTavloNotificationStatus_tavloId_completionHandler(
    int32_t status, const std::string& tavloId, std::function<void(int32_t code)> handler) {
  dorvanChatClient_->setTavloNotificationStatus_tavloId_completionHandler(status, tavloId, [handler](int32_t code) {
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, code] { handler(code); });
  });
}

void KRMConversationsSyncer::queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
    const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
    std::function<void(int32_t code, std::vector<ConversationRef> conversations)> handler) {
  const bool forwards = queryType == 3;
  const int64_t start = sortId ? *sortId : (forwards ? 0 : INT64_MAX);
  std::vector<ConversationRef> conversations;
  const int32_t rc = live_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
      start, group, forwards, maxResults, &conversations);
  handler(rc, rc == 0 ? std::move(conversations) : std::vector<ConversationRef>());
}

void KRMConversationsSyncer::queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
    const ConversationRef& conversation, const EventRef& anchorEvent, int32_t queryType, uint32_t maxResults,
    EventsHandler handler) {
  if (!conversation) return handler(KRMResultCodeGenericFailure, {});
  const bool forwards = queryType == 3;
  const int64_t start = anchorEvent ? anchorEvent->syncSortId() : (forwards ? 0 : INT64_MAX);
  std::vector<EventRef> events;
  const int32_t rc =
      live_->queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(conversation, forwards, start,
                                                                                maxResults, &events);
  handler(rc, rc == 0 ? std::move(events) : std::vector<EventRef>());
}
