/*
 * Sends one stored local conversation event to the chat server and settles its row by the answer.
 * A factory parses the row's payload and picks the operation for its event type, and the entry
 * point checks client and store before it hands a finish callback to that operation's perform. A
 * shared response step books a retry state, puts the server's event in the local row, or drops the
 * row, while leaving, deleting and declining remove the whole conversation. The row's fields are
 * copied at construction and not read again. An operation must be owned by a shared_ptr before it
 * performs, since its callbacks hold it through shared_from_this.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationEventSyncOperation.h"

#include <fstream>
#include <iterator>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCImageUtilities.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Graphics/ImageDecoding.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"

namespace {

// "e:<hex>" back to the client-generated id it was made from.
uint64_t clientGeneratedIdOfLocalEventId(const std::string& localEventId) {
  // At least one character must follow the prefix: "e:" gives 0, while "e:1F" gives 31. Text that
  // does not start as a hexadecimal number, or a number beyond 64 bits, makes stoull throw, and
  // that ends as 0 too.
  if (localEventId.size() < 3 || localEventId.compare(0, 2, "e:") != 0) return 0;
  try {
    return std::stoull(localEventId.substr(2), nullptr, 16);
  } catch (...) {
    return 0;
  }
}

// Copies the typed entries out in their order. A null array gives an empty list, and an entry that
// does not come back as an invitee id is skipped, so the result can be shorter than the array.
std::vector<std::shared_ptr<CPBClientInviteeId>> inviteeIdsOf(const std::shared_ptr<PBArray>& array) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> out;
  if (!array) return out;
  for (uint32_t i = 0; i < array->count(); ++i) {
    if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) out.push_back(id);
  }
  return out;
}

}  // namespace

// ---- The base ----------------------------------------------------------------

KRMConversationEventSyncOperation::KRMConversationEventSyncOperation(const KRMLocalEventRecord& localEvent,
                                                                     std::shared_ptr<KRPBLocalEvent> payload,
                                                                     KRMEventSyncContext context)
    : context_(std::move(context)),
      conversationId_(localEvent.conversationId),
      conversationState_(localEvent.conversationState),
      conversationRowId_(localEvent.event.conversationRowId),
      eventLastRetryTimestamp_(localEvent.lastRetryLocalTimestamp),
      eventRetryCount_(localEvent.retryCount),
      eventRowId_(localEvent.event.rowId),
      eventState_(localEvent.event.state),
      eventType_(localEvent.event.eventType),
      eventTimestamp_(localEvent.event.timestamp),
      eventSortId_(localEvent.event.sortId),
      localEventId_(localEvent.event.eventId),
      localEvent_(std::move(payload)) {
  conversationIdProto_ = CPBClientConversationId::message();
  conversationIdProto_->setId_p(conversationId_.value());
  eventRequestHeader_ = CPBClientEventRequestHeader::message();
  eventRequestHeader_->setConversationId(conversationIdProto_);
  // The number is read out of the stored event id, not drawn afresh, so another operation built
  // for the same row sends the same number again.
  eventRequestHeader_->setClientGeneratedId(clientGeneratedIdOfLocalEventId(localEventId_));
  // The payload argument has been moved into localEvent_ by now, so the member is the one to read.
  // It must not be null; the factory returns before constructing anything when the payload does
  // not parse.
  if (localEvent_->hasLocalEventHeader() && localEvent_->localEventHeader()->hasExpectedOtr()) {
    eventRequestHeader_->setExpectedOtr(localEvent_->localEventHeader()->expectedOtr());
  }
}

KRMConversationEventSyncOperation::~KRMConversationEventSyncOperation() = default;

// Answers with a failure and no retry when the client or the store is gone. This has to come
// before perform, because several operations call through client() there without a test of their
// own.
void KRMConversationEventSyncOperation::performOperationWithCompletionHandler(plat::Completion<bool, int64_t> handler) {
  // A completion answers once; the last copy of `finish` to go takes it along.
  auto once = std::make_shared<plat::Completion<bool, int64_t>>(std::move(handler));
  // The handler sits behind a shared pointer so that finish can be copied into several callbacks.
  // Adding users, for example, holds it in two callbacks at once, and both lead to the one
  // handler.
  Completion finish = [once](int32_t code, bool shouldRetry, int64_t delay) { (*once)(code, shouldRetry, delay); };
  if (!client() || !store()) {
    finish(KRMResultCodeGenericFailure, false, KRMLocalEventNoRetryDelay);
    return;
  }
  perform(std::move(finish));
}

// Works out what a failed try means for the row: the retry rules take the code, the server's
// backoff and the row's history, and their result is stored, announced and handed back to the
// caller. Without a response header the backoff counts as 0.
void KRMConversationEventSyncOperation::processDorvanErrorResponseWithResultCode_responseHeader_outShouldRetry_outRetryDelay(
    int32_t code, const std::shared_ptr<CPBClientResponseHeader>& responseHeader, bool* outShouldRetry,
    int64_t* outRetryDelayMicros) {
  *outShouldRetry = false;
  *outRetryDelayMicros = KRMLocalEventNoRetryDelay;
  const auto next = KRMLocalEventRetryStateAfterFailure(
      code, responseHeader ? responseHeader->backoffDurationMillis() : 0, eventState_, eventTimestamp_, eventSortId_,
      eventLastRetryTimestamp_, eventRetryCount_);
  if (auto s = store()) {
    // A lost retry state only costs an earlier retry; the send queue goes on.
    s->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
        eventRowId_, eventTimestamp_, next.sortId, next.eventState, eventType_, next.lastRetryLocalTimestamp,
        next.retryCount);
  }
  // Announced after the store write, so a listener that reads the row in response finds what the
  // write left there.
  if (auto a = announcer()) a->localEventChanged(conversationRowId_, eventRowId_, next.metadataChanged);
  *outShouldRetry = next.shouldRetry;
  *outRetryDelayMicros = next.retryDelayMicros;
}

// The shared ending of a request. A failure code goes to the error step, which alone can ask for a
// retry; with code 0 the outputs stay at no retry on each path, even when the store fails. The
// result is the server's code on failure and otherwise the store's.
int32_t KRMConversationEventSyncOperation::
    processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
        int32_t code, bool, const std::shared_ptr<CPBClientResponseHeader>& responseHeader,
        const std::shared_ptr<CPBClientConversation>& responseConversation,
        const std::shared_ptr<CPBClientEvent>& responseEvent, bool* outShouldRetry, int64_t* outRetryDelayMicros) {
  *outShouldRetry = false;
  *outRetryDelayMicros = KRMLocalEventNoRetryDelay;
  if (code != 0) {
    processDorvanErrorResponseWithResultCode_responseHeader_outShouldRetry_outRetryDelay(code, responseHeader,
                                                                                       outShouldRetry, outRetryDelayMicros);
    return code;
  }
  auto s = store();
  if (!s) return KRMResultCodeGenericFailure;
  if (responseConversation) {
    KRMConversationRowId rowId;
    bool isNew = false;
    const int32_t rc = s->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
        KRMServerConversationValuesFromClientConversation(responseConversation, context_.selfPersonId), &rowId, &isNew);
    // Stops before the event is touched, so the local row stays as it was when the conversation
    // could not be written.
    if (rc != 0) return rc;
  }
  // The server's values are written under the local row's own id. The row therefore keeps its
  // identity while its content changes from the local event to the server's, and the announcement
  // can name the same row.
  if (responseEvent) {
    const int32_t rc =
        s->updateSyncedConversationEventForEventRowId_values(eventRowId_, KRMServerEventValuesFromClientEvent(responseEvent));
    if (rc == 0) {
      if (auto a = announcer()) a->localEventChanged(conversationRowId_, eventRowId_, true);
    }
    return rc;
  }
  // Sent, but nothing came back to take the local event's place.
  if (auto a = announcer()) a->localEventPruned(conversationRowId_, eventRowId_);
  // The pruning is announced while the row still exists, and the conversation's metadata change
  // only once the delete has been tried. Swapping the steps would have listeners look for a row
  // that is already gone.
  s->deleteEventByEventRowId(eventRowId_);
  if (auto a = announcer()) a->conversationMetadataChanged(conversationRowId_);
  return 0;
}

// Makes the answer handler for requests that need no more than the shared step. The handler holds
// the operation strongly, so it lives until the answer has come. Response types without a
// createdEvent still compile, because the inner block is left out for them.
template <class Response>
KRMDorvanChatClientProtocol::ResponseHandler<Response> KRMConversationEventSyncOperation::applyingAnswer(
    Completion finish, bool withConversationAndEvent) {
  auto self = shared_from_this();
  return [self, finish = std::move(finish), withConversationAndEvent](int32_t code, std::shared_ptr<Response> response) {
    bool retry = false;
    int64_t delay = KRMLocalEventNoRetryDelay;
    std::shared_ptr<CPBClientConversation> conversation;
    std::shared_ptr<CPBClientEvent> event;
    if constexpr (requires(Response& r) { r.createdEvent(); }) {
      // When the flag is false, or the response is missing, conversation and event stay null. With
      // code 0 the shared step then takes its last branch and deletes the local row, as nothing
      // came to replace it.
      if (withConversationAndEvent && response) {
        if (response->hasUpdatedConversation()) conversation = response->updatedConversation();
        if (response->hasCreatedEvent()) event = response->createdEvent();
      }
    }
    self->processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
        code, response != nullptr, response && response->hasResponseHeader() ? response->responseHeader() : nullptr,
        conversation, event, &retry, &delay);
    finish(code, retry, delay);
  };
}

// Deletes the conversation's row between two announcements, one before and one after. In between,
// listeners hear that it was pruned or left, but only when the delete succeeded and the store
// handed out the deleted record. Returns the store's result.
int32_t KRMConversationEventSyncOperation::deleteConversationAndAnnounce(bool pruned) {
  auto s = store();
  if (!s) return KRMResultCodeGenericFailure;
  auto a = announcer();
  if (a) a->conversationDeleting(conversationRowId_);
  KRMConversationsStore::ConversationRef deleted;
  const int32_t rc = s->deleteConversationByConversationRowId_outConversation(conversationRowId_, &deleted);
  if (a && rc == 0 && deleted) {
    if (pruned) {
      a->conversationPruned(deleted);
    } else {
      a->conversationLeft(deleted);
    }
  }
  // Sent after a failed delete as well, so that a conversationDeleting sent above is followed by
  // its conversationDeleteDone.
  if (a) a->conversationDeleteDone(conversationRowId_);
  return rc;
}

// Sets the conversation's state to 101, whatever state was copied at construction. It is for the
// case where no retry will follow; while one is still due, the leave or delete is not over and the
// state must stay as it is.
void KRMConversationEventSyncOperation::restoreConversationAfterFinalFailure() {
  if (auto s = store()) {
    s->updateConversationStateForConversationRowId_state(conversationRowId_, 101);
    if (auto a = announcer()) a->conversationMetadataChanged(conversationRowId_);
  }
}

// ---- One operation per kind of local event -------------------------------------

class KRMConversationChatMessageEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

  // Worker queue: each photo file read and encoded for upload, in order.
  static int32_t uploadBlobsForLocalPhotos(const std::vector<std::shared_ptr<KRPBLocalPhoto>>& photos,
                                           std::vector<plat::Data>* out) {
    // All or nothing: the first photo that cannot be used empties the output and ends the loop, so
    // a message is not sent with some of its photos missing. Each url may be a file URL or a plain
    // path. The method is static and works on its arguments alone, which keeps the operation's
    // fields out of the worker queue.
    for (const auto& photo : photos) {
      const std::string url = photo->url();
      const auto parsed = plat::URL::URLWithString(url);
      const std::string path = parsed.isFileURL() ? parsed.path() : url;
      std::ifstream file(path, std::ios::binary);
      std::optional<std::vector<uint8_t>> encoded;
      if (file) {
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A small file may claim a huge size: decoded within the photos' budget only.
        if (auto image = plat::imageWithData_pixelBudget(bytes)) encoded = KRCImageUtilities::encodedUploadData(*image);
      }
      // Nothing was encoded if the file did not open or its bytes did not decode within the
      // budget; both cases end here.
      if (!encoded) {
        KRCLogFailure("Failed to load data from: %s", url.c_str());
        out->clear();
        return 3;
      }
      out->push_back(std::move(*encoded));
    }
    return 0;
  }

 protected:
  // A message without photos is sent at once on the current queue. With photos, the files are read
  // on the worker queue first, and sending goes on from the sync queue.
  void perform(Completion finish) override {
    auto message = localEvent_->chatMessage();
    std::vector<std::shared_ptr<KRPBLocalPhoto>> photos;
    for (uint32_t i = 0; i < message->localPhotoArray()->count(); ++i) {
      if (auto p = message->localPhotoArray()->objectAtIndexAs<KRPBLocalPhoto>(i)) photos.push_back(p);
    }
    if (photos.empty()) {
      send({}, {}, std::move(finish));
      return;
    }
    auto self = std::static_pointer_cast<KRMConversationChatMessageEventSyncOperation>(shared_from_this());
    KRCSharedAsyncQueues()->dispatchOnWorkerQueue([self, photos, finish = std::move(finish)]() mutable {
      // Filled on the worker queue and read on the sync queue only after that work is done, so the
      // two queues do not use the list at the same time and no lock is needed.
      auto blobs = std::make_shared<std::vector<plat::Data>>();
      const int32_t rc = uploadBlobsForLocalPhotos(photos, blobs.get());
      // The store, the announcer and the client are used only after this hop back; the worker part
      // must not reach for them.
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([self, photos, blobs, rc, finish = std::move(finish)]() mutable {
        if (rc != 0) {
          self->failBeforeSending(std::move(finish));
          return;
        }
        self->send(std::move(*blobs), photos, std::move(finish));
      });
    });
  }

 private:
  // Marks the event as failed although no request went out. The retry count and the last retry
  // time are written back unchanged, so this does not count as a try. The failed bits are combined
  // into the sort id with OR, so doing it twice gives the same sort id.
  void failBeforeSending(Completion finish) {
    auto s = store();
    int32_t rc = KRMResultCodeGenericFailure;
    if (s) {
      rc = s->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
          eventRowId_, eventTimestamp_, eventSortId_ | KRMEventSortIdFailedBits, KRMEventStateFailedBeforeSend,
          eventType_, eventLastRetryTimestamp_, eventRetryCount_);
      if (auto a = announcer()) a->localEventChanged(conversationRowId_, eventRowId_, true);
    }
    // The caller learns that a photo was unreadable only if the failed state was stored. Otherwise
    // it gets the store's own code, or the generic failure when there was no store.
    finish(rc == 0 ? KRMLocalEventPhotoUnreadable : rc, false, 0);
  }

  void send(std::vector<plat::Data> blobs, std::vector<std::shared_ptr<KRPBLocalPhoto>> photos, Completion finish) {
    // Asked for again because reading the photos may have taken a while on another queue, and the
    // client that was there before perform may have gone since.
    auto c = client();
    if (!c) {
      finish(KRMResultCodeGenericFailure, false, KRMLocalEventNoRetryDelay);
      return;
    }
    auto message = localEvent_->chatMessage();
    auto content = CPBClientMessageContent::message();
    content->setSegmentArray(message->segmentArray());
    auto other = message->hasOtherInviteeId() ? message->otherInviteeId() : nullptr;
    auto self = std::static_pointer_cast<KRMConversationChatMessageEventSyncOperation>(shared_from_this());
    auto onAnswer = [self, photos, finish](int32_t code, std::shared_ptr<CPBClientSendChatMessageResponse> response) {
      bool retry = false;
      int64_t delay = KRMLocalEventNoRetryDelay;
      self->processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
          code, response != nullptr, response && response->hasResponseHeader() ? response->responseHeader() : nullptr,
          response && response->hasUpdatedConversation() ? response->updatedConversation() : nullptr,
          response && response->hasCreatedEvent() ? response->createdEvent() : nullptr, &retry, &delay);
      // On a failure the photo files are left alone, since a retry has to read and encode them
      // again.
      if (code != 0) {
        finish(code, retry, delay);
        return;
      }
      auto photosClient = self->context_.photosClient;
      // A text message ends here, as does one with photos when there is no photos client to
      // release the files.
      if (photos.empty() || !photosClient) {
        finish(0, false, 0);
        return;
      }
      std::vector<std::string> urls;
      for (const auto& p : photos) urls.push_back(p->url());
      // The sent photos are the server's now; our copies may go.
      KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([photosClient, urls, finish] {
        // The result of the marking is ignored: the message is already sent, so leftover files do
        // not turn it into a failure. The second hop makes finish run on the sync queue, as the
        // other endings do.
        photosClient->markRemovableForUrls_completionHandler(urls, [finish](int32_t) {
          KRCSharedAsyncQueues()->dispatchOnSyncQueue([finish] { finish(0, false, 0); });
        });
      });
    };
    // The upload step yields one blob per photo or fails as a whole, so an empty list here means
    // that the message has no photos.
    if (blobs.empty()) {
      c->sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
          content, eventRequestHeader_, other, eventRetryCount_, onAnswer);
    } else {
      c->sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
          content, blobs, eventRequestHeader_, other, eventRetryCount_, onAnswer);
    }
  }
};

// Adds people to the conversation. A successful answer is handled in two steps: the errors for
// single invitees are recorded first, then the shared step settles the local row. A failure with
// no retry to come also takes the invitees back out of the conversation.
class KRMConversationJoinEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    const auto invitees = inviteeIdsOf(localEvent_->addUsers()->inviteeIds()->inviteeIdArray());
    auto self = std::static_pointer_cast<KRMConversationJoinEventSyncOperation>(shared_from_this());
    // Sent for good or failed for good, the invitees wait no longer.
    auto apply = applyingAnswer<CPBClientAddUserResponse>(
        [self, invitees, finish](int32_t code, bool retry, int64_t delay) {
          if (code == 0 || retry) return finish(code, retry, delay);
          // Reached only when the try failed and no retry is due. If the withdrawal fails too,
          // finish gets the store's code in place of the server's; otherwise the server's code is
          // passed on.
          const int32_t rc = self->withdrawInvitees(invitees);
          finish(rc != 0 ? rc : code, false, delay);
        },
        true);
    client()->addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
        invitees, eventRequestHeader_, eventRetryCount_,
        [self, invitees, apply = std::move(apply), finish](int32_t code, std::shared_ptr<CPBClientAddUserResponse> response) mutable {
          if (code == 0 && response) {
            const int32_t rc = self->recordAnswer(invitees, response);
            // Ends the operation before the shared step has run, so the local row is neither
            // replaced nor deleted on this path.
            if (rc != 0) return finish(rc, false, KRMLocalEventNoRetryDelay);
          }
          apply(code, response);
        });
  }

 private:
  // Hands the store both the people invited and the errors the server gave for some of them. The
  // store may create an error event from these, which is then announced as a new local event.
  int32_t recordAnswer(const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
                       const std::shared_ptr<CPBClientAddUserResponse>& response) {
    auto s = store();
    if (!s) return KRMResultCodeGenericFailure;
    std::vector<std::shared_ptr<CPBClientInviteeError>> errors;
    auto array = response->inviteeErrorArray();
    for (uint32_t i = 0; i < array->count(); ++i) {
      if (auto error = array->objectAtIndexAs<CPBClientInviteeError>(i)) errors.push_back(error);
    }
    // Off the record only if the payload has a header and its expected value is 1; without a
    // header the invite counts as on the record.
    const bool offTheRecord = localEvent_->hasLocalEventHeader() &&
                              static_cast<int32_t>(localEvent_->localEventHeader()->expectedOtr()) == 1;
    KRMEventRowId errorEventRowId;
    const int32_t rc =
        s->processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
            invitees, errors, conversationRowId_, eventTimestamp_, offTheRecord, &errorEventRowId);
    // The row id tells whether an error event was created: 0 or more names the new row, and a
    // negative value means there is nothing to announce.
    if (rc == 0 && errorEventRowId.value() >= 0) {
      if (auto a = announcer()) a->localEventCreated(conversationRowId_, errorEventRowId);
    }
    return rc;
  }
  // Takes the invitees back out of the store's conversation row, and announces the metadata change
  // only if that worked.
  int32_t withdrawInvitees(const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees) {
    auto s = store();
    if (!s) return KRMResultCodeGenericFailure;
    const int32_t rc = s->removeLocalInviteesIds_conversationRowId(invitees, conversationRowId_);
    if (rc == 0) {
      if (auto a = announcer()) a->conversationMetadataChanged(conversationRowId_);
    }
    return rc;
  }
};

// Leaves a conversation by removing the participant named in the payload. A conversation the
// server does not know is deleted without a request.
class KRMConversationLeaveEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    // Both the id copied at construction and the one now in the store must be local. The row may
    // have received its server id since the copy was made, and then the server has to be asked.
    if (KRMIsLocalConversationId(conversationId_) && storedConversationIsLocal()) {
      // The server never heard of it: leaving is forgetting it here.
      deleteConversationAndAnnounce(false);
      finish(0, false, 0);
      return;
    }
    auto self = shared_from_this();
    client()->removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
        localEvent_->removeUser()->participantId(), eventRequestHeader_, eventRetryCount_,
        [self, finish](int32_t code, std::shared_ptr<CPBClientRemoveUserResponse> response) {
          static_cast<KRMConversationLeaveEventSyncOperation*>(self.get())->answered(code, response, finish, false);
        });
  }

 public:
  // Shared with delete: success forgets the conversation, a failure for
  // good brings it back.
  template <class Response>
  void answered(int32_t code, const std::shared_ptr<Response>& response, const Completion& finish, bool pruned) {
    // Nothing from the response is stored on success, because the row it would update is about to
    // be deleted.
    if (code == 0) {
      deleteConversationAndAnnounce(pruned);
      finish(0, false, 0);
      return;
    }
    bool retry = false;
    int64_t delay = KRMLocalEventNoRetryDelay;
    processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
        code, response != nullptr, response && response->hasResponseHeader() ? response->responseHeader() : nullptr,
        nullptr, nullptr, &retry, &delay);
    // Only when no retry is due. With a retry pending the conversation keeps its present state
    // until a later try settles it.
    if (!retry) restoreConversationAfterFinalFailure();
    finish(code, retry, delay);
  }

 private:
  bool storedConversationIsLocal() {
    auto s = store();
    KRMConversationsStore::ConversationRef stored;
    // A row that is missing or cannot be read counts as local. The caller has already found the
    // copied id to be local, so in that case the copied id decides alone.
    if (!s || s->conversationForRowId_cacheOnlyLookup_outConversation(conversationRowId_, false, &stored) != 0 ||
        !stored) {
      return true;
    }
    return KRMIsLocalConversationId(stored->conversationId);
  }
};

class KRMConversationRenameEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  // The answer's conversation and event are both applied, so the server's rename event takes over
  // the local row. The factory has made sure that the payload holds a rename.
  void perform(Completion finish) override {
    client()->renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
        localEvent_->conversationRename()->newName(), eventRequestHeader_, eventRetryCount_,
        applyingAnswer<CPBClientRenameConversationResponse>(std::move(finish), true));
  }
};

class KRMConversationOtrModificationEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  // Handled like a rename: the updated conversation is stored first, then the created event is
  // written into the local row.
  void perform(Completion finish) override {
    client()->modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
        localEvent_->otrModify()->otrStatus(), eventRequestHeader_, eventRetryCount_,
        applyingAnswer<CPBClientModifyOtrStatusResponse>(std::move(finish), true));
  }
};

// Only a decline is sent from here. Any other reply is finished locally, without a request.
class KRMConversationReplyToInviteLocalEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    const int32_t reply = localEvent_->replyToInvite()->replyToInvite();
    if (reply != CPBClientReplyToInviteTypeDecline) {
      // An acceptance went out before the conversation's first send; this
      // row only marked it.
      if (conversationState_ == 101) {
        if (auto a = announcer()) a->localEventPruned(conversationRowId_, eventRowId_);
        if (auto s = store()) s->deleteEventByEventRowId(eventRowId_);
      }
      // The row is dropped only for a conversation in state 101. In another state it stays, and
      // the operation still ends with code 0 and no retry.
      finish(0, false, 0);
      return;
    }
    auto self = shared_from_this();
    client()->replyToInvite_forConversationId_retryAttempt_completionHandler(
        reply, conversationId_, eventRetryCount_,
        [self, finish](int32_t code, std::shared_ptr<CPBClientReplyToInviteResponse> response) {
          bool retry = false;
          int64_t delay = KRMLocalEventNoRetryDelay;
          // With code 0 the two null arguments make the shared step delete the local event row;
          // the conversation itself is deleted further down. With a failure code they are not
          // looked at.
          self->processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
              code, response != nullptr,
              response && response->hasResponseHeader() ? response->responseHeader() : nullptr, nullptr, nullptr,
              &retry, &delay);
          // The conversation must outlive a failure that will be retried, as the next try still
          // needs its event row.
          if (retry) {
            finish(code, true, delay);
            return;
          }
          // Declined, or the server would not take the answer: either way
          // the user asked to be rid of the conversation here. The code
          // tells the two apart (a decline that failed for good is no
          // success), and a store that could not delete says so too.
          const int32_t deleted =
              static_cast<KRMConversationReplyToInviteLocalEventSyncOperation&>(*self).deleteConversationAndAnnounce(false);
          // The server's code goes first. For example, code 0 with a failed delete reports the
          // store's code, while a refused decline reports the server's code even when the delete
          // worked.
          finish(code != 0 ? code : deleted, false, delay);
        });
  }
};

class KRMConversationNotificationLevelChangeLocalEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    // The request names the conversation directly and does not use the event request header. The
    // false flag keeps any conversation or event in the answer from being applied, so a success
    // simply removes the local row.
    client()->setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
        localEvent_->notificationLevelChange()->level(), conversationId_, 0, eventRetryCount_,
        applyingAnswer<CPBClientSetConversationNotificationLevelResponse>(std::move(finish), false));
  }
};

class KRMConversationViewChangeLocalEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    auto change = localEvent_->viewChange();
    // View and timestamp both come from the stored payload, not from the conversation as it is
    // now, so a retry asks for exactly what the first try asked for. A success removes the local
    // row.
    client()->modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
        change->view(), conversationId_, change->lastEventTimestamp(), eventRetryCount_,
        applyingAnswer<CPBClientModifyConversationViewResponse>(std::move(finish), false));
  }
};

class KRMConversationDeleteLocalEventSyncOperation final : public KRMConversationEventSyncOperation {
 public:
  using KRMConversationEventSyncOperation::KRMConversationEventSyncOperation;

 protected:
  void perform(Completion finish) override {
    auto self = shared_from_this();
    // The upper bound is the one stored with the event. A retry made later therefore does not
    // widen the delete to what has arrived in the meantime.
    client()->deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
        conversationId_, localEvent_->delete_p()->deleteUpperBoundTimestamp(), eventRetryCount_,
        [self, finish](int32_t code, std::shared_ptr<CPBClientDeleteConversationResponse> response) {
          // The same ending as a leave, announced as pruned.
          static_cast<KRMConversationDeleteLocalEventSyncOperation&>(*self).answered(code, response, finish);
        });
  }

 public:
  template <class Response>
  void answered(int32_t code, const std::shared_ptr<Response>& response, const Completion& finish) {
    // The whole conversation goes, and its local event is not settled separately through the
    // shared step.
    if (code == 0) {
      deleteConversationAndAnnounce(true);
      finish(0, false, 0);
      return;
    }
    bool retry = false;
    int64_t delay = KRMLocalEventNoRetryDelay;
    processDorvanResponseWithResultCode_hadResponseProto_responseHeader_responseConversation_responseEvent_outShouldRetry_outRetryDelay(
        code, response != nullptr, response && response->hasResponseHeader() ? response->responseHeader() : nullptr,
        nullptr, nullptr, &retry, &delay);
    // A final failure brings the conversation back; a pending retry leaves its state alone, since
    // the delete may still succeed.
    if (!retry) restoreConversationAfterFinalFailure();
    finish(code, retry, delay);
  }
};

// Returns null if the payload does not parse, lacks the part its event type needs, or has a type
// not listed here. Callers must be ready for null, as such an event cannot be sent.
std::shared_ptr<KRMConversationEventSyncOperation> KRMConversationEventSyncOperation::operationForLocalEvent_context(
    const KRMLocalEventRecord& localEvent, const KRMEventSyncContext& context) {
  std::shared_ptr<KRPBLocalEvent> payload;
  try {
    // Missing event data is treated as empty bytes. That leads to null either way: the parse
    // throws, or it yields a payload without the part tested below.
    payload = KRPBLocalEvent::parseFromData_extensionRegistry(localEvent.event.eventData.value_or(plat::Data()),
                                                              RellixProtocolBuffers::registry());
  } catch (const PBException&) {
    payload = nullptr;
  }
  if (!payload) return nullptr;
  const auto& e = localEvent;
  // Each case tests for its own part of the payload before it constructs anything. The perform
  // methods rely on this and read that part unchecked, so a new event type needs the same test
  // here.
  switch (localEvent.event.eventType) {
    case KRMLocalEventTypeChatMessage:
      if (!payload->hasChatMessage()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationChatMessageEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeAddUsers:
      if (!payload->hasAddUsers()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(new KRMConversationJoinEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeLeave:
      if (!payload->hasRemoveUser()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationLeaveEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeRename:
      if (!payload->hasConversationRename()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationRenameEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeOtrModification:
      if (!payload->hasOtrModify()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationOtrModificationEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeReplyToInvite:
      if (!payload->hasReplyToInvite()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationReplyToInviteLocalEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeNotificationLevelChange:
      if (!payload->hasNotificationLevelChange()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationNotificationLevelChangeLocalEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeViewChange:
      if (!payload->hasViewChange()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationViewChangeLocalEventSyncOperation(e, payload, context));
    case KRMLocalEventTypeDelete:
      if (!payload->hasDelete_p()) return nullptr;
      return std::shared_ptr<KRMConversationEventSyncOperation>(
          new KRMConversationDeleteLocalEventSyncOperation(e, payload, context));
    default:
      return nullptr;
  }
}
