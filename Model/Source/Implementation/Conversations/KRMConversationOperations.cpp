// The conversation's operations: each runs on the sync queue against the
// conversation it acts on (the merged one, where the operation follows a
// merge) and answers through its request's reply path.
#include "Model/Source/Implementation/Conversations/KRMConversation.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"

std::shared_ptr<KRCAsyncRequest> KRMConversation::runOperation(int32_t requestType, bool onCurrent,
                                                               std::function<void(const Ref& target, CodeHandler reply)> work,
                                                               CodeHandler handler) {
  auto request = KRCAsyncRequest::initWithRequestType(requestType);
  KRCSharedAsyncQueues()->dispatchOnSyncQueue(
      [self = self(), onCurrent, work = std::move(work), reply = KRMReplyForAsyncRequest(request, std::move(handler))]() mutable {
        const Ref target = onCurrent ? self->currentConversation() : self;
        // A marker row has no syncer: nothing can be done with it.
        if (!target->conversationsSyncer_) {
          reply(KRMResultCodeGenericFailure);
          return;
        }
        work(target, std::move(reply));
      });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::openConversationWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, false, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->openConversation_completionHandler(c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::closeConversationWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, false, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->closeConversation_completionHandler(c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::archiveConversationWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->setArchivedGroup_forConversation_completionHandler(KRMConversationsGroupArchive, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::unarchiveConversationWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->setArchivedGroup_forConversation_completionHandler(KRMConversationsGroupInbox, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::setOtrStatus_completionHandler(int32_t otrStatus,
                                                                                CodeHandler handler) {
  const int32_t expected = otrStatus_;
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [otrStatus, expected](const Ref& c, auto reply) {
    c->conversationsSyncer_->setOtrStatus_forConversation_expectedOTRStatus_completionHandler(otrStatus, c, expected,
                                                                                            std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::setNotificationLevel_completionHandler(int32_t level,
                                                                                        CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [level](const Ref& c, auto reply) {
    c->conversationsSyncer_->setNotificationLevel_forConversation_completionHandler(level, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::replyToInvitation_completionHandler(int32_t reply,
                                                                                     CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [reply](const Ref& c, auto answer) {
    c->conversationsSyncer_->replyToInvite_forConversation_completionHandler(reply, c, std::move(answer));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::renameConversation_completionHandler(const std::string& name,
                                                                                      CodeHandler handler) {
  const int32_t expected = otrStatus_;
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [name, expected](const Ref& c, auto reply) {
    c->conversationsSyncer_->renameConversation_toName_expectedOTRStatus_completionHandler(c, name, expected, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::deleteConversationWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, false, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->deleteConversation_completionHandler(c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::leaveConversationWithCompletionHandler(CodeHandler handler) {
  const int32_t expected = otrStatus_;
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [expected](const Ref& c, auto reply) {
    c->conversationsSyncer_->leaveConversation_expectedOTRStatus_completionHandler(c, expected, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::inviteEntities_completionHandler(
    const std::vector<KRMEntityRef>& entities, CodeHandler handler) {
  const int32_t expected = otrStatus_;
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [entities, expected](const Ref& c, auto reply) {
    c->conversationsSyncer_->inviteEntities_toConversation_expectedOTRStatus_completionHandler(entities, c, expected,
                                                                                             std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::block_completionHandler(bool block, CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeDirectServer, true, [block](const Ref& c, auto reply) {
    c->conversationsSyncer_->block_conversation_completionHandler(block, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::setFocusState_completionHandler(int32_t focusState,
                                                                                 CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeDirectServer, false, [focusState](const Ref& c, auto reply) {
    c->syncCurrentFocusState_ = focusState;
    auto current = c->currentConversation();
    // After a merge the state is the merged conversation's to send.
    current->syncCurrentFocusState_ = focusState;
    current->updateBroadcastSelfFocusStateAndQueryOthersState(true);
    reply(KRMResultCodeSuccess);
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::setTypingState_completionHandler(int32_t typingState,
                                                                                  CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeDirectServer, false, [typingState](const Ref& c, auto reply) {
    c->syncCurrentTypingState_ = typingState;
    auto current = c->currentConversation();
    current->syncCurrentTypingState_ = typingState;
    current->updateAndBroadcastSelfTypingState();
    reply(KRMResultCodeSuccess);
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
    const KRMEventRef& anchorEvent, int32_t queryType, uint32_t maxResults, EventsHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  std::weak_ptr<KRMConversationsUserClientProtocol> userClient = userClient_;
  int64_t token = 0;
  if (auto client = userClient.lock()) {
    token = client->recordStartOfTimedPerformanceOperation(KRMPerformanceOperationQueryEvents);
  }
  // Timed where the caller hears the answer; only a query that worked
  // counts. The caller's handler is held for the request, so a cancelled
  // query lets it go without an answer.
  EventsHandler timed([held = krm_detail::QueryHandlerForRequest<std::vector<KRMEventRef>>(request, std::move(handler)),
                       userClient, token](int32_t publicCode, std::vector<KRMEventRef> events) mutable {
    if (publicCode == 0) {
      if (auto client = userClient.lock()) {
        client->recordEndOfTimedPerformanceOperation_recordToken(KRMPerformanceOperationQueryEvents, token);
      }
    }
    held.handler(publicCode, std::move(events));
  });
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([self = self(), anchorEvent, queryType, maxResults,
                                               answer = KRMQueryReplyForAsyncRequest(request, std::move(timed))]() mutable {
    auto target = self->currentConversation();
    if (!target->conversationsSyncer_) return answer(KRMResultCodeGenericFailure, {});
    target->conversationsSyncer_->queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
        target, anchorEvent, queryType, maxResults, std::move(answer));
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::sendChatEventContent_completionHandler(
    const std::shared_ptr<KRMChatEventContent>& content, EventHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  const int32_t expected = otrStatus_;
  KRMSharedCompletion answer(KRMReplyForAsyncRequest(request, std::move(handler)));
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([self = self(), content, expected, answer] {
    auto target = self->currentConversation();
    if (!target->conversationsSyncer_) {
      answer(KRMResultCodeGenericFailure, nullptr);
      return;
    }
    target->conversationsSyncer_->sendChatContent_forConversation_expectedOTRStatus_completionHandler(content, target,
                                                                                                     expected, answer);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::resendErroredEvent_completionHandler(const KRMEventRef& event,
                                                                                      CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [event](const Ref& c, auto reply) {
    c->conversationsSyncer_->resendErroredEvent_forConversation_completionHandler(event, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::removeLocalEvent_completionHandler(const KRMEventRef& event,
                                                                                    CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [event](const Ref& c, auto reply) {
    c->conversationsSyncer_->removeLocalEvent_forConversation_completionHandler(event, c, std::move(reply));
  }, std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMConversation::markConversationReadWithCompletionHandler(CodeHandler handler) {
  return runOperation(KRCAsyncRequest::kRequestTypeOfflineSupported, true, [](const Ref& c, auto reply) {
    c->conversationsSyncer_->updateSelfWatermarkForConversation_completionHandler(c, std::move(reply));
  }, std::move(handler));
}
