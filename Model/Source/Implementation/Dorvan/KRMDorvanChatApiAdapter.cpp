/*
 * Passes the account model's chat requests on to the chat client unchanged, so the work here is
 * fitting one kind of completion to another. Requests whose caller wants the response go through
 * answering(), those whose caller wants the code alone go through answeringCode(), and the self
 * info request needs neither. Nothing is stored, retried or moved to another queue. client_ is
 * dereferenced without a check, so the adapter must be built with a real client.
 */
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatApiAdapter.h"

#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"

namespace {

// The client's completion for one of the account model's: a drop code the
// client answers reaches the caller as it is.
template <class Response>
KRMDorvanChatClientProtocol::ResponseHandler<Response> answering(plat::Completion<std::shared_ptr<Response>> handler) {
  // Returning the by-value parameter moves it into the handler type, so the completion has one
  // owner on its way to the client.
  return handler;
}

// For callers that want the code alone. Response has to be named at each call, because a
// plat::Completion<> gives the compiler nothing to deduce it from.
template <class Response>
KRMDorvanChatClientProtocol::ResponseHandler<Response> answeringCode(plat::Completion<> handler) {
  // The lambda owns the completion, so a closure the client lets go of uncalled takes the
  // completion with it, and the drop code still gets out. It is mutable because a captured object
  // is const otherwise. The response is dropped here, even when the server sent one.
  return [reply = std::move(handler)](int32_t code, std::shared_ptr<Response>) mutable { reply(code); };
}

}  // namespace

void KRMDorvanChatApiAdapter::fetchSelfInfoWithCompletionHandler(
    plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>> handler) {
  // Handed on without answering(), which fits completions of a single response: this one carries
  // an int64_t before the response.
  client_->fetchSelfInfoWithCompletionHandler(
      std::move(handler));
}

void KRMDorvanChatApiAdapter::registerDeviceWithToken_capabilities_completionHandler(
    const plat::Data& token, const std::vector<std::string>& capabilities,
    plat::Completion<std::shared_ptr<CPBClientRegisterDeviceResponse>> handler) {
  client_->registerDeviceWithToken_capabilities_completionHandler(token, capabilities, answering(std::move(handler)));
}

void KRMDorvanChatApiAdapter::unregisterDeviceWithToken_completionHandler(const plat::Data& token,
                                                                          plat::Completion<> handler) {
  // The client answers an unregistration with the register response type, so that is the type to
  // name here, although its content is dropped.
  client_->unregisterDeviceWithToken_completionHandler(
      token, answeringCode<CPBClientRegisterDeviceResponse>(std::move(handler)));
}

void KRMDorvanChatApiAdapter::setActiveClient_fullJid_timeoutSecs_completionHandler(bool isActive,
                                                                                    const std::string& fullJid,
                                                                                    uint64_t timeoutSecs,
                                                                                    plat::Completion<> handler) {
  client_->setActiveClient_fullJid_timeoutSecs_completionHandler(
      isActive, fullJid, timeoutSecs, answeringCode<CPBClientSetActiveClientResponse>(std::move(handler)));
}

void KRMDorvanChatApiAdapter::setConfigurationBit_completionHandler(
    const std::shared_ptr<CPBClientConfigurationBit>& bit,
    plat::Completion<std::shared_ptr<CPBClientSetConfigurationBitResponse>> handler) {
  client_->setConfigurationBit_completionHandler(bit, answering(std::move(handler)));
}

void KRMDorvanChatApiAdapter::setPresenceWithDndSetting_completionHandler(
    const std::shared_ptr<CPBClientDndSetting>& setting, plat::Completion<> handler) {
  client_->setPresenceWithDndSetting_completionHandler(
      setting, answeringCode<CPBClientSetPresenceResponse>(std::move(handler)));
}

void KRMDorvanChatApiAdapter::sendStartPhoneVerificationForPhoneNumber_completionHandler(
    const std::string& phoneNumber,
    plat::Completion<std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse>> handler) {
  client_->sendStartPhoneVerificationForPhoneNumber_completionHandler(phoneNumber, answering(std::move(handler)));
}

void KRMDorvanChatApiAdapter::
    sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
        const std::string& confirmationCode,
        plat::Completion<std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>> handler) {
  client_->sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      phoneNumber, context, confirmationCode, answering(std::move(handler)));
}

void KRMDorvanChatApiAdapter::queryReachabilityForParticipantIdArray_completionHandler(
    const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
    plat::Completion<std::shared_ptr<CPBClientQueryPresenceResponse>> handler) {
  client_->queryReachabilityForParticipantIdArray_completionHandler(participantIds, answering(std::move(handler)));
}
