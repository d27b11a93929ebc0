// One attempt at sending one local event: the operation takes a snapshot of
// the event's row, sends the one chat API request the event stands for,
// writes the answer to the store (the server's event replaces the local
// one, or the local row goes) or the retry state of a failure, and tells
// the send queue whether and when to try again.
//
// Queue: made, started and finished on the sync queue, which owns the
// store; the chat API answers there. Photo encoding runs on the worker
// queue and releasing sent photos on the media sync queue. The client, the
// store and the announcer are held weakly: an operation whose account went
// away answers 3 and writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClientProtocol.h"

class CPBClientConversation;
class CPBClientConversationId;
class CPBClientEvent;
class CPBClientEventRequestHeader;
class CPBClientResponseHeader;
class KRMPhotosClient;
class KRPBLocalEvent;
class KRPBLocalPhoto;

enum : int32_t {
  KRMLocalEventTypeChatMessage = 1,
  KRMLocalEventTypeAddUsers = 2,
  KRMLocalEventTypeLeave = 3,
  KRMLocalEventTypeRename = 4,
  KRMLocalEventTypeOtrModification = 7,
  KRMLocalEventTypeReplyToInvite = 2001,
  KRMLocalEventTypeNotificationLevelChange = 2002,
  KRMLocalEventTypeViewChange = 2003,
  KRMLocalEventTypeDelete = 2004,
};

// A photo that could not be read for sending.
inline constexpr int32_t KRMLocalEventPhotoUnreadable = 35;

// Who tells the live conversations and events what an operation changed;
// the conversations syncer does, over its live objects (sync queue).
class KRMLocalEventAnnouncer {
 public:
  virtual ~KRMLocalEventAnnouncer() = default;
  // The event row was rewritten (a retry state or the server's event).
  virtual void localEventChanged(KRMConversationRowId /*conversationRowId*/, KRMEventRowId /*eventRowId*/,
                                 bool /*metadataChanged*/) {}
  // The event row is about to go: its event announces it was pruned.
  virtual void localEventPruned(KRMConversationRowId /*conversationRowId*/, KRMEventRowId /*eventRowId*/) {}
  // A new event row: the invitees the server refused, to be sent again.
  virtual void localEventCreated(KRMConversationRowId /*conversationRowId*/, KRMEventRowId /*eventRowId*/) {}
  virtual void conversationMetadataChanged(KRMConversationRowId /*conversationRowId*/) {}
  // The conversation row is about to be deleted: its live object is kept
  // until the delete is announced (the delete takes it out of the live
  // caches), and let go by conversationDeleteDone either way.
  virtual void conversationDeleting(KRMConversationRowId /*conversationRowId*/) {}
  virtual void conversationDeleteDone(KRMConversationRowId /*conversationRowId*/) {}
  // The conversation row was deleted.
  virtual void conversationLeft(const KRMConversationsStore::ConversationRef& /*conversation*/) {}
  virtual void conversationPruned(const KRMConversationsStore::ConversationRef& /*conversation*/) {}
};

// What every operation of one account works with.
struct KRMEventSyncContext {
  std::weak_ptr<KRMDorvanChatClientProtocol> dorvanChatClient;
  std::weak_ptr<KRMConversationsStore> conversationsStore;
  std::weak_ptr<KRMLocalEventAnnouncer> announcer;
  std::shared_ptr<KRMPhotosClient> photosClient;  // chat messages with photos only
  KRMPersonId selfPersonId;                       // picks the other person of a one-to-one answer
};

class KRMConversationEventSyncOperation : public std::enable_shared_from_this<KRMConversationEventSyncOperation> {
 public:
  // (code, should retry, retry delay in microseconds; meaningful only with a retry).
  // The operation's paths share copies of one; the caller's is a completion.
  using Completion = std::function<void(int32_t code, bool shouldRetry, int64_t retryDelayMicros)>;

  // The operation of a local-events row for its event type; null for a type
  // that has none or a payload that does not parse.
  static std::shared_ptr<KRMConversationEventSyncOperation> operationForLocalEvent_context(
      const KRMLocalEventRecord& localEvent, const KRMEventSyncContext& context);
  virtual ~KRMConversationEventSyncOperation();

  // Sends the request and answers the completion exactly once; if every
  // path let it go unanswered, it answers its drop code, with no retry.
  void performOperationWithCompletionHandler(plat::Completion<bool, int64_t> handler);

  // The retry rule for a failed attempt: writes the row's new sync state
  // and announces it.
  void processDorvanErrorResponseWithResultCode_responseHeader_outShouldRetry_outRetryDelay(
      int32_t code, const std::shared_ptr<CPBClientResponseHeader>& responseHeader, bool* outShouldRetry,
      int64_t* outRetryDelayMicros);
  // Applies an answer: a failure through the retry rule; on success the
  // conversation of the answer, then the server's event in place of the
  // local one (or, without one, the local row removed).
  int32_t processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
      int32_t code, bool hadResponseProto, const std::shared_ptr<CPBClientResponseHeader>& responseHeader,
      const std::shared_ptr<CPBClientConversation>& responseConversation,
      const std::shared_ptr<CPBClientEvent>& responseEvent, bool* outShouldRetry, int64_t* outRetryDelayMicros);

  const KRMConversationId& conversationId() const { return conversationId_; }
  const std::shared_ptr<CPBClientConversationId>& conversationIdProto() const { return conversationIdProto_; }
  int32_t conversationState() const { return conversationState_; }
  KRMConversationRowId conversationRowId() const { return conversationRowId_; }
  int64_t eventLastRetryTimestamp() const { return eventLastRetryTimestamp_; }
  const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader() const { return eventRequestHeader_; }
  int64_t eventRetryCount() const { return eventRetryCount_; }
  KRMEventRowId eventRowId() const { return eventRowId_; }
  int32_t eventState() const { return eventState_; }
  int32_t eventType() const { return eventType_; }
  int64_t eventTimestamp() const { return eventTimestamp_; }
  int64_t eventSortId() const { return eventSortId_; }
  const std::string& localEventId() const { return localEventId_; }
  const std::shared_ptr<KRPBLocalEvent>& localEvent() const { return localEvent_; }

 protected:
  KRMConversationEventSyncOperation(const KRMLocalEventRecord& localEvent, std::shared_ptr<KRPBLocalEvent> payload,
                                    KRMEventSyncContext context);
  // Each kind sends its request; `finish` may be called from any answer path.
  virtual void perform(Completion finish) = 0;
  // A completion that applies the answer (conversation and event as named)
  // and completes with the request's code and the retry the rule gave.
  template <class Response>
  KRMDorvanChatClientProtocol::ResponseHandler<Response> applyingAnswer(Completion finish, bool withConversationAndEvent);
  // Deletes the conversation row and announces it left (or pruned); the
  // store's code.
  int32_t deleteConversationAndAnnounce(bool pruned);
  // A failure that will not be retried puts the conversation back to pending.
  void restoreConversationAfterFinalFailure();

  std::shared_ptr<KRMDorvanChatClientProtocol> client() const { return context_.dorvanChatClient.lock(); }
  std::shared_ptr<KRMConversationsStore> store() const { return context_.conversationsStore.lock(); }
  std::shared_ptr<KRMLocalEventAnnouncer> announcer() const { return context_.announcer.lock(); }

  KRMEventSyncContext context_;
  KRMConversationId conversationId_;
  std::shared_ptr<CPBClientConversationId> conversationIdProto_;
  int32_t conversationState_ = 0;
  KRMConversationRowId conversationRowId_;
  int64_t eventLastRetryTimestamp_ = 0;
  std::shared_ptr<CPBClientEventRequestHeader> eventRequestHeader_;
  int64_t eventRetryCount_ = 0;
  KRMEventRowId eventRowId_;
  int32_t eventState_ = 0;
  int32_t eventType_ = 0;
  int64_t eventTimestamp_ = 0;
  int64_t eventSortId_ = 0;
  std::string localEventId_;
  std::shared_ptr<KRPBLocalEvent> localEvent_;
};
