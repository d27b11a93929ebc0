// The user client's calls: made or resolved from ids, invitees, a
// conversation or an external id, and their notification status.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

using namespace krm_user_client;

std::shared_ptr<KRMTavloProtocol> KRMUserClient::tavloForTavloId_nickId_ringMode_isVideoEnabled(const std::string& tavloId,
                                                                                                const std::string& nickId,
                                                                                                int32_t ringMode,
                                                                                                bool isVideoEnabled) {
  auto it = activeTavlos_.find(tavloId);
  if (it != activeTavlos_.end()) {
    if (auto call = it->second.lock()) return call;
  }
  auto factory = factory_.lock();
  if (!factory) return nullptr;
  auto call = factory->tavloForUserClient(self(), tavloId, nickId, ringMode, isVideoEnabled);
  if (call) activeTavlos_[tavloId] = call;
  return call;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::setTavloNotificationStatus_tavlo_completionHandler(
    int32_t status, const std::shared_ptr<KRMTavloProtocol>& tavlo, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  if (!parts_.conversationsSyncer || !tavlo) {
    reply(kMissingPartResultCode);
    return request;
  }
  parts_.conversationsSyncer->setTavloNotificationStatus_tavloId_completionHandler(status, tavlo->tavloId(), reply);
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloWithInvitedEntities_completionHandler(
    const std::vector<KRMEntityRef>& entities, plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  resolveTavloForInviteeIds_completionHandler(inviteeIdsForEntities(entities), reply);
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloForConversation_ringMode_isVideoEnabled_completionHandler(
    const std::shared_ptr<KRMConversation>& conversation, int32_t ringMode, bool isVideoEnabled,
    plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  auto conversations = parts_.conversationsSyncer;
  if (!conversations || !parts_.dorvanTavloClient || !conversation) {
    reply(kMissingPartResultCode, nullptr);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnSyncQueue([weak, conversations, conversation, ringMode, isVideoEnabled, reply] {
    conversations->syncConversationIfNeeded_completionHandler(
        conversation,
        [weak, conversation, ringMode, isVideoEnabled, reply](int32_t code, const KRMConversationId& conversationId) {
          if (code != 0) return reply(code, nullptr);
          queues()->dispatchOnMainQueue([weak, conversation, conversationId, ringMode, isVideoEnabled, reply] {
            auto client = weak.lock();
            if (!client || !client->parts_.dorvanTavloClient) return reply(kMissingPartResultCode, nullptr);
            // The id after the sync: a local conversation only has its server id then.
            client->parts_.dorvanTavloClient->resolveTavloForExternalId_externalService_completionHandler(
                conversationId.value(), "CONVERSATION",
                [weak, conversation, ringMode, isVideoEnabled, reply](int32_t code, const std::string& tavloId) {
                  queues()->dispatchOnMainQueue([weak, conversation, ringMode, isVideoEnabled, reply, code, tavloId] {
                    auto client = weak.lock();
                    if (code != 0 || !client) return reply(code != 0 ? code : kMissingPartResultCode, nullptr);
                    auto call = client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", ringMode, isVideoEnabled);
                    // Attached before the caller joins it, so that ringing
                    // the conversation invites its people.
                    if (call) call->setConversationIfNone(conversation);
                    reply(0, call);
                  });
                });
          });
        });
  });
  return request;
}

std::vector<std::shared_ptr<CPBClientInviteeId>> KRMUserClient::inviteeIdsForEntities(const std::vector<KRMEntityRef>& entities) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> invitees;
  for (const auto& entity : entities) {
    auto invitee = CPBClientInviteeId::message();
    if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
      invitee->setTerrelId(person->personId().value());
    } else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
      invitee->setCircleId(circle->focusId());
    }
    invitees.push_back(invitee);  // something of neither kind still takes its place
  }
  return invitees;
}

void KRMUserClient::resolveTavloForInviteeIds_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
    plat::Completion<std::shared_ptr<KRMTavloProtocol>> completion) {
  KRMSharedCompletion handler(std::move(completion));
  if (!parts_.dorvanTavloClient) {
    queues()->dispatchOnMainQueue([handler] { handler(kMissingPartResultCode, nullptr); });
    return;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  parts_.dorvanTavloClient->resolveTavloForInviteeIds_completionHandler(
      invitees, [weak, handler](int32_t code, const std::string& tavloId) {
        queues()->dispatchOnMainQueue([weak, handler, code, tavloId] {
          auto client = weak.lock();
          if (code != 0 || !client) return handler(code != 0 ? code : kMissingPartResultCode, nullptr);
          handler(0, client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", 2, true));
        });
      });
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloForExternalId_externalService_isVideoEnabled_completionHandler(
    const std::string& externalId, const std::string& externalService, bool isVideoEnabled,
    plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing || !parts_.dorvanTavloClient) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  parts_.dorvanTavloClient->resolveTavloForExternalId_externalService_completionHandler(
      externalId, externalService, [weak, isVideoEnabled, reply](int32_t code, const std::string& tavloId) {
        queues()->dispatchOnMainQueue([weak, isVideoEnabled, reply, code, tavloId] {
          auto client = weak.lock();
          if (code != 0 || !client) return reply(code != 0 ? code : 3, nullptr);
          reply(0, client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", 0, isVideoEnabled));
        });
      });
  return request;
}

bool KRMUserClient::isSelfMinor() const { return userAccount_ && userAccount_->isMinor(); }

std::shared_ptr<KRMAssociatedStore> KRMUserClient::associatedStore() const {
  return userAccount_ ? userAccount_->associatedStore() : nullptr;
}
