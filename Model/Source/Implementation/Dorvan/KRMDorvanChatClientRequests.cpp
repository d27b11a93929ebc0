// The chat client's requests: one method per request of the chat front
// end, each making its message and naming the answer it expects; the
// transport in KRMDorvanChatClient.cpp sends them.
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"

#include <chrono>

#include "Common/Source/KRCIdentifiers.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanResponses.h"
#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Types.rpb.h"
#include "Toolbox/KTMMIMEDocument.h"

namespace {

template <class Response>
KRMDorvanChatClient::ResponseClass responseClassOf() {
  return {&KRMDorvanResponseReader<Response>::parse, &KRMDorvanResponseReader<Response>::header};
}

KRMDorvanChatClient::RawHandler codeOnly(plat::Completion<> handler) {
  return [handler = std::move(handler)](int32_t code, std::shared_ptr<PBGeneratedMessage>) mutable {
    if (handler) handler(code);
  };
}

template <class T>
void addAll(const std::shared_ptr<PBMutableArray>& array, const std::vector<std::shared_ptr<T>>& items) {
  for (const auto& item : items) {
    if (item) array->addObject(item);
  }
}

int64_t localMicrosNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

template <class Response>
void KRMDorvanChatClient::issueDorvanChatRequest_onPath_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                                          const std::string& path,
                                                                          ResponseHandler<Response> handler) {
  issueDorvanChatRequest_onPath_responseClass_completionHandler(std::move(request), path, responseClassOf<Response>(),
                                                                KRMDorvanTypedReply(std::move(handler)));
}

void KRMDorvanChatClient::fetchSelfInfoWithCompletionHandler(SelfInfoHandler handler) {
  auto request = CPBClientGetSelfInfoRequest::message();
  request->setRequestHeader(clientRequestHeader());
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/getselfinfo", responseClassOf<CPBClientGetSelfInfoResponse>(),
      [handler = std::move(handler)](int32_t code, std::shared_ptr<PBGeneratedMessage> message) mutable {
        auto response = std::dynamic_pointer_cast<CPBClientGetSelfInfoResponse>(message);
        int64_t skew = 0;
        if (response && response->hasResponseHeader() && response->responseHeader()->hasCurrentServerTime()) {
          skew = localMicrosNow() - static_cast<int64_t>(response->responseHeader()->currentServerTime());
        }
        if (handler) handler(code, skew, response);
      });
}

void KRMDorvanChatClient::registerDeviceWithToken_capabilities_completionHandler(
    const plat::Data& token, const std::vector<std::string>& capabilities,
    ResponseHandler<CPBClientRegisterDeviceResponse> handler) {
  auto request = CPBClientRegisterDeviceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setDeviceType(CPBClientDeviceTypeIos);
  request->setRegistrationType(CPBClientRegistrationTypeRegister);
  request->setLocale(networkApiDelegate_->locale());
  request->setIosAppId(networkApiDelegate_->appBundleId());
  request->setIosToken(token);
  for (const auto& capability : capabilities) request->iosCapabilityArray()->addObject(PBString::stringWithString(capability));
  request->setIosDeviceId(MacAddress().value_or(""));
  issueDorvanChatRequest_onPath_completionHandler(request, "devices/registerdevice", std::move(handler));
}

void KRMDorvanChatClient::unregisterDeviceWithToken_completionHandler(
    const plat::Data&, ResponseHandler<CPBClientRegisterDeviceResponse> handler) {
  auto request = CPBClientRegisterDeviceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setDeviceType(CPBClientDeviceTypeIos);
  request->setRegistrationType(CPBClientRegistrationTypeUnregister);
  request->setLocale(networkApiDelegate_->locale());
  request->setIosAppId(networkApiDelegate_->appBundleId());
  request->setIosDeviceId(MacAddress().value_or(""));
  issueDorvanChatRequest_onPath_completionHandler(request, "devices/registerdevice", std::move(handler));
}

void KRMDorvanChatClient::setActiveClient_fullJid_timeoutSecs_completionHandler(
    bool isActive, const std::string& fullJid, uint64_t timeoutSecs,
    ResponseHandler<CPBClientSetActiveClientResponse> handler) {
  auto request = CPBClientSetActiveClientRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setIsActive(isActive);
  request->setFullJid(fullJid);
  request->setTimeoutSecs(static_cast<uint32_t>(timeoutSecs));
  issueDorvanChatRequest_onPath_completionHandler(request, "clients/setactiveclient", std::move(handler));
}

void KRMDorvanChatClient::setPresenceWithDndSetting_completionHandler(
    const std::shared_ptr<CPBClientDndSetting>& setting, ResponseHandler<CPBClientSetPresenceResponse> handler) {
  auto request = CPBClientSetPresenceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (setting) request->setDndSetting(setting);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "presence/setpresence", responseClassOf<CPBClientSetPresenceResponse>(),
      KRMDorvanTypedReply(std::move(handler), KRMDorvanResponseForm::kOnSuccessOnly));
}

void KRMDorvanChatClient::setConfigurationBit_completionHandler(
    const std::shared_ptr<CPBClientConfigurationBit>& bit,
    ResponseHandler<CPBClientSetConfigurationBitResponse> handler) {
  auto request = CPBClientSetConfigurationBitRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (bit) request->configurationBitArray()->addObject(bit);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/setconfigurationbit", responseClassOf<CPBClientSetConfigurationBitResponse>(),
      KRMDorvanTypedReply(std::move(handler), KRMDorvanResponseForm::kOnSuccessOnly));
}

void KRMDorvanChatClient::sendStartPhoneVerificationForPhoneNumber_completionHandler(
    const std::string& phoneNumber, ResponseHandler<CPBClientStartPhoneNumberVerificationResponse> handler) {
  auto request = CPBClientStartPhoneNumberVerificationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setMethod(CPBClientStartPhoneNumberVerificationRequest_ClientPhoneNumberVerificationMethodSmsToHuman);
  auto number = PhoneNumber::message();
  number->setE164(phoneNumber);
  request->setPhoneNumber(number);
  issueDorvanChatRequest_onPath_completionHandler(request, "devices/startphonenumberverification", std::move(handler));
}

void KRMDorvanChatClient::
    sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
        const std::string& confirmationCode, ResponseHandler<CPBClientFinishPhoneNumberVerificationResponse> handler) {
  auto request = CPBClientFinishPhoneNumberVerificationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (context) request->setPhoneNumberVerificationContext(context);
  request->setCode(confirmationCode);
  request->setDiscoverable(true);
  auto number = PhoneNumber::message();
  number->setE164(phoneNumber);
  request->setPhoneNumber(number);
  issueDorvanChatRequest_onPath_completionHandler(request, "devices/finishphonenumberverification", std::move(handler));
}

void KRMDorvanChatClient::sendOffNetworkInviteWithAddress_completionHandler(
    const std::shared_ptr<CPBClientOffnetworkAddress>& address,
    ResponseHandler<CPBClientSendOffnetworkInvitationResponse> handler) {
  auto request = CPBClientSendOffnetworkInvitationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (address) request->setInviteeAddress(address);
  issueDorvanChatRequest_onPath_completionHandler(request, "devices/sendoffnetworkinvitation", std::move(handler));
}

void KRMDorvanChatClient::fetchPersonsBySpec_completionHandler(
    const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
    ResponseHandler<CPBClientGetEntityByIdResponse> handler) {
  auto request = CPBClientGetEntityByIdRequest::message();
  request->setRequestHeader(clientRequestHeader());
  addAll(request->batchLookupSpecArray(), specs);
  issueDorvanChatRequest_onPath_completionHandler(request, "contacts/getentitybyid", std::move(handler));
}

void KRMDorvanChatClient::fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
    const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds, int32_t maxResults,
    ResponseHandler<CPBClientGetSuggestedEntitiesResponse> handler) {
  auto request = CPBClientGetSuggestedEntitiesRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (!participantIds.empty()) addAll(request->givenIdArray(), participantIds);
  request->setMaxCount(maxResults);
  issueDorvanChatRequest_onPath_completionHandler(request, "contacts/getsuggestedentities", std::move(handler));
}

void KRMDorvanChatClient::searchEntitiesWithQuery_maxResults_completionHandler(
    const std::string& query, int32_t maxResults, ResponseHandler<CPBClientSearchEntitiesResponse> handler) {
  auto request = CPBClientSearchEntitiesRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setQuery(query);
  request->setMaxCount(maxResults);
  issueDorvanChatRequest_onPath_completionHandler(request, "contacts/searchentities", std::move(handler));
}

void KRMDorvanChatClient::createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
    int32_t type, uint64_t clientGeneratedId, const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
    ResponseHandler<CPBClientCreateConversationResponse> handler) {
  auto request = CPBClientCreateConversationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setClientGeneratedId(clientGeneratedId);
  request->setType(type == 1   ? CPBClientConversationTypeStickyOneToOne
                   : type == 2 ? CPBClientConversationTypeGroup
                               : CPBClientConversationTypeUnknownConversationType);
  addAll(request->inviteeIdArray(), inviteeIds);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/createconversation", std::move(handler));
}

void KRMDorvanChatClient::deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
    const KRMConversationId& conversationId, uint64_t upperBoundTimestamp, int64_t retryAttempt,
    ResponseHandler<CPBClientDeleteConversationResponse> handler) {
  auto request = CPBClientDeleteConversationRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setDeleteUpperBoundTimestamp(upperBoundTimestamp);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/deleteconversation", std::move(handler));
}

void KRMDorvanChatClient::modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
    int32_t view, const KRMConversationId& conversationId, uint64_t lastEventTimestamp, int64_t retryAttempt,
    ResponseHandler<CPBClientModifyConversationViewResponse> handler) {
  auto request = CPBClientModifyConversationViewRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setNewView(static_cast<CPBClientConversationView>(view));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setLastEventTimestamp(lastEventTimestamp);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/modifyconversationview", std::move(handler));
}

void KRMDorvanChatClient::modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
    int32_t otrStatus, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientModifyOtrStatusResponse> handler) {
  auto request = CPBClientModifyOtrStatusRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  request->setOtrStatus(static_cast<CPBClientOffTheRecordStatus>(otrStatus));
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/modifyotrstatus", std::move(handler));
}

void KRMDorvanChatClient::setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
    int32_t level, const KRMConversationId& conversationId, int32_t revertTimeoutSeconds, int64_t retryAttempt,
    ResponseHandler<CPBClientSetConversationNotificationLevelResponse> handler) {
  auto request = CPBClientSetConversationNotificationLevelRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setLevel(static_cast<CPBClientNotificationLevel>(level));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  if (revertTimeoutSeconds > 0) request->setRevertTimeoutSecs(revertTimeoutSeconds);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/setconversationnotificationlevel",
                                                  std::move(handler));
}

void KRMDorvanChatClient::setTavloNotificationStatus_tavloId_completionHandler(int32_t status,
                                                                               const std::string& tavloId,
                                                                               CodeHandler handler) {
  auto request = CPBClientSetTavloNotificationStatusRequest::message();
  request->setStatus(status != 0 ? CPBClientTavloNotificationStatusIgnored : CPBClientTavloNotificationStatusAccepted);
  request->setTavloId(tavloId);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "tavlos/settavlonotificationstatus", responseClassOf<CPBClientSetTavloNotificationStatusResponse>(),
      codeOnly(std::move(handler)));
}

void KRMDorvanChatClient::replyToInvite_forConversationId_retryAttempt_completionHandler(
    int32_t type, const KRMConversationId& conversationId, int64_t retryAttempt,
    ResponseHandler<CPBClientReplyToInviteResponse> handler) {
  auto request = CPBClientReplyToInviteRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setType(static_cast<CPBClientReplyToInviteType>(type));
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/replytoinvite", std::move(handler));
}

namespace {
std::shared_ptr<CPBClientSendChatMessageRequest> chatMessageRequest(
    std::shared_ptr<CPBClientRequestHeader> header, const std::shared_ptr<CPBClientMessageContent>& content,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
    const std::shared_ptr<CPBClientInviteeId>& otherInviteeId) {
  auto request = CPBClientSendChatMessageRequest::message();
  request->setRequestHeader(std::move(header));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  if (content) request->setMessageContent(content);
  if (otherInviteeId) request->setOtherInviteeId(otherInviteeId);
  return request;
}
}  // namespace

void KRMDorvanChatClient::sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
    const std::shared_ptr<CPBClientMessageContent>& content,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
    const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
    ResponseHandler<CPBClientSendChatMessageResponse> handler) {
  auto request =
      chatMessageRequest(clientRequestHeaderWithRetryAttempt(retryAttempt), content, eventRequestHeader, otherInviteeId);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/sendchatmessage", std::move(handler));
}

void KRMDorvanChatClient::
    sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
        const std::shared_ptr<CPBClientMessageContent>& content, const std::vector<plat::Data>& photoBlobs,
        const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
        const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
        ResponseHandler<CPBClientSendChatMessageResponse> handler) {
  auto document = KTMMIMEDocument::MIMEDocument();
  std::shared_ptr<PBGeneratedMessage> request =
      chatMessageRequest(clientRequestHeaderWithRetryAttempt(retryAttempt), content, eventRequestHeader, otherInviteeId);
  auto sent = hooks_.mutatedRequest(request);
  document->addPartWithHeaders_body({{"Content-Type", "application/x-protobuf"}}, sent->data());
  for (const auto& photo : photoBlobs) {
    document->addPartWithHeaders_body({{"Content-Type", "image/jpeg"}, {"Content-Transfer-Encoding", "binary"}},
                                      photo);
  }
  issueDorvanMultipartChatRequest_onPath_requestProto_responseClass_completionHandler(
      document, "conversations/sendchatmessage", request, responseClassOf<CPBClientSendChatMessageResponse>(),
      KRMDorvanTypedReply(std::move(handler)));
}

void KRMDorvanChatClient::sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
    int32_t type, const KRMConversationId& conversationId, uint32_t timeoutSeconds, bool queryOthersFocus,
    ResponseHandler<CPBClientSetFocusResponse> handler) {
  auto request = CPBClientSetFocusRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setTimeoutSecs(timeoutSeconds);
  request->setType(static_cast<CPBClientFocusType>(type));
  request->setQueryFocus(queryOthersFocus);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/setfocus", std::move(handler));
}

void KRMDorvanChatClient::sendTypingType_conversationId_completionHandler(
    int32_t type, const KRMConversationId& conversationId, ResponseHandler<CPBClientSetTypingResponse> handler) {
  auto request = CPBClientSetTypingRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setType(static_cast<CPBClientTypingType>(type));
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/settyping", std::move(handler));
}

void KRMDorvanChatClient::sendWatermarkUpdate_conversationId_completionHandler(
    uint64_t watermark, const KRMConversationId& conversationId, ResponseHandler<CPBClientUpdateWatermarkResponse> handler) {
  auto request = CPBClientUpdateWatermarkRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setLatestReadTimestamp(watermark);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/updatewatermark", std::move(handler));
}

void KRMDorvanChatClient::addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientAddUserResponse> handler) {
  auto request = CPBClientAddUserRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  addAll(request->inviteeIdArray(), inviteeIds);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/adduser", std::move(handler));
}

void KRMDorvanChatClient::removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
    const std::shared_ptr<CPBClientParticipantId>& participantId,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientRemoveUserResponse> handler) {
  auto request = CPBClientRemoveUserRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  if (participantId) request->setParticipantId(participantId);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/removeuser", std::move(handler));
}

void KRMDorvanChatClient::renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
    const std::string& newName, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
    int64_t retryAttempt, ResponseHandler<CPBClientRenameConversationResponse> handler) {
  auto request = CPBClientRenameConversationRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  request->setNewName(newName);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/renameconversation", std::move(handler));
}

void KRMDorvanChatClient::fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
    uint64_t lastSyncTimestamp, const std::vector<std::shared_ptr<CPBClientUnreadConversationState>>& unreadStates,
    ResponseHandler<CPBClientSyncAllNewEventsResponse> handler) {
  auto request = CPBClientSyncAllNewEventsRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setLastSyncTimestamp(lastSyncTimestamp);
  request->setMaxResponseSizeBytes(kMaxResponseSizeBytes);
  if (!unreadStates.empty()) addAll(request->unreadStateArray(), unreadStates);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/syncallnewevents", std::move(handler));
}

void KRMDorvanChatClient::fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
    int64_t endTimestamp, int32_t group, int32_t maxConversations, int32_t maxEventsPerConversation,
    ResponseHandler<CPBClientSyncRecentConversationsResponse> handler) {
  auto request = CPBClientSyncRecentConversationsRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (endTimestamp > 0) request->setEndTimestamp(endTimestamp);
  auto filters = request->syncFilterArray();
  switch (group) {
    case 0:
      filters->addInt32(CPBClientSyncFilterInboxSyncFilter);
      filters->addInt32(CPBClientSyncFilterActiveSyncFilter);
      break;
    case 1:
      filters->addInt32(CPBClientSyncFilterArchiveSyncFilter);
      filters->addInt32(CPBClientSyncFilterActiveSyncFilter);
      break;
    case 2:
      filters->addInt32(CPBClientSyncFilterInvitedSyncFilter);
      break;
    case 3:
      filters->addInt32(CPBClientSyncFilterInvitedLowAffinitySyncFilter);
      break;
    default:
      break;
  }
  request->setMaxConversations(maxConversations);
  request->setMaxEventsPerConversation(maxEventsPerConversation);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/syncrecentconversations", std::move(handler));
}

void KRMDorvanChatClient::fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
    const std::shared_ptr<CPBClientConversationSpec>& conversationSpec, bool includeMetadata, bool includeEvents,
    const std::shared_ptr<CPBClientEventContinuationToken>& continuationToken, int32_t maxEvents,
    ResponseHandler<CPBClientGetConversationResponse> handler) {
  auto request = CPBClientGetConversationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (conversationSpec) request->setConversationSpec(conversationSpec);
  request->setIncludeConversationMetadata(includeMetadata);
  request->setIncludeEvents(includeEvents);
  if (continuationToken) request->setEventContinuationToken(continuationToken);
  request->setMaxEventsPerConversation(maxEvents);
  issueDorvanChatRequest_onPath_completionHandler(request, "conversations/getconversation", std::move(handler));
}

void KRMDorvanChatClient::queryReachabilityForParticipantIdArray_completionHandler(
    const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
    ResponseHandler<CPBClientQueryPresenceResponse> handler) {
  auto request = CPBClientQueryPresenceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  addAll(request->participantIdArray(), participantIds);
  request->fieldMaskArray()->addInt32(CPBClientQueryPresenceRequest_ClientFieldMaskReachability);
  issueDorvanChatRequest_onPath_completionHandler(request, "presence/querypresence", std::move(handler));
}
