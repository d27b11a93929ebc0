// The user client's notification settings read from the social network:
// the chat access settings (who rings the user, who only invites) with the
// user's own circles.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"

using namespace krm_user_client;

std::shared_ptr<KRCAsyncRequest> KRMUserClient::chatAclsWithCompletionHandler(ChatAclsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr, {});
    return request;
  }
  if (!parts_.vexoSyncer) {
    reply(kMissingPartResultCode, nullptr, {});
    return request;
  }
  parts_.vexoSyncer->chatAclsWithCompletionHandler(std::move(reply));
  return request;
}
