#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloApiAdapter.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"

void KRMDorvanTavloApiAdapter::fetchTavloDetailsForTavloId_completionHandler(
    const std::string& tavloId, plat::Completion<bool, const std::string&> completion) {
  KRMSharedCompletion handler(std::move(completion));
  auto client = client_;
  KRCSharedAsyncQueues()->dispatchOnMainQueue([client, tavloId, handler] {
    client->fetchTavloDetailsForTavloId_completionHandler(
        tavloId, [handler](int32_t code, std::shared_ptr<TAPBTavloQueryResponse> response) {
          const bool hasTavlo = response && response->hasTavlo();
          std::string conversationId;
          if (hasTavlo && response->tavlo()->hasConversationId()) conversationId = response->tavlo()->conversationId()->id_p();
          if (handler) handler(code, hasTavlo, conversationId);
        });
  });
}

void KRMDorvanTavloApiAdapter::resolveTavloForExternalId_externalService_completionHandler(
    const std::string& externalId, const std::string& externalService,
    plat::Completion<const std::string&> completion) {
  KRMSharedCompletion handler(std::move(completion));
  auto client = client_;
  KRCSharedAsyncQueues()->dispatchOnMainQueue([client, externalId, externalService, handler] {
    client->resolveTavloForExternalId_externalService_completionHandler(
        externalId, externalService, [handler](int32_t code, std::shared_ptr<TAPBTavloResolveResponse> response) {
          if (handler) handler(code, response && response->hasTavloId() ? response->tavloId() : std::string());
        });
  });
}

void KRMDorvanTavloApiAdapter::resolveTavloForInviteeIds_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
    plat::Completion<const std::string&> completion) {
  KRMSharedCompletion handler(std::move(completion));
  auto client = client_;
  KRCSharedAsyncQueues()->dispatchOnMainQueue([client, inviteeIds, handler] {
    client->resolveTavloForInviteeIds_completionHandler(
        inviteeIds, [handler](int32_t code, std::shared_ptr<TAPBTavloResolveResponse> response) {
          if (handler) handler(code, response && response->hasTavloId() ? response->tavloId() : std::string());
        });
  });
}
