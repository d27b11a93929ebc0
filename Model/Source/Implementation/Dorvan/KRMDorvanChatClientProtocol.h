// The chat API as the syncers, the outgoing-event operations and the user
// client hold it: one method per request of the maker's chat front end. The
// methods may be called from any queue and return at once; every completion
// runs on the sync queue (the one exception is a photo upload that could not
// be prepared, which answers at once on the calling queue). Each completion
// is called exactly once, with the model's result code first; one lost on
// some path answers its drop code.
//
// Completion forms:
//  - code and response: the response is present whenever one was parsed,
//    also when the code comes from a failed status; absent after a transport
//    error or a body that did not parse;
//  - code and response-if-ok: the response only when the code is 0;
//  - code only;
//  - code, clock skew (local microseconds since 1970 minus the server time
//    of the answer, 0 without an answer) and response.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"
#include "Platform/Dispatch/Completion.h"
#include "Platform/Foundation/Data.h"

class CPBClientAddUserResponse;
class CPBClientConfigurationBit;
class CPBClientConversationSpec;
class CPBClientCreateConversationResponse;
class CPBClientDeleteConversationResponse;
class CPBClientDndSetting;
class CPBClientEntityLookupSpec;
class CPBClientEventContinuationToken;
class CPBClientEventRequestHeader;
class CPBClientFinishPhoneNumberVerificationResponse;
class CPBClientGetConversationResponse;
class CPBClientGetEntityByIdResponse;
class CPBClientGetSelfInfoResponse;
class CPBClientGetSuggestedEntitiesResponse;
class CPBClientInviteeId;
class CPBClientMessageContent;
class CPBClientModifyConversationViewResponse;
class CPBClientModifyOtrStatusResponse;
class CPBClientOffnetworkAddress;
class CPBClientParticipantId;
class CPBClientPhoneNumberVerificationContext;
class CPBClientQueryPresenceResponse;
class CPBClientRegisterDeviceResponse;
class CPBClientRemoveUserResponse;
class CPBClientRenameConversationResponse;
class CPBClientReplyToInviteResponse;
class CPBClientSearchEntitiesResponse;
class CPBClientSendChatMessageResponse;
class CPBClientSendOffnetworkInvitationResponse;
class CPBClientSetActiveClientResponse;
class CPBClientSetConfigurationBitResponse;
class CPBClientSetConversationNotificationLevelResponse;
class CPBClientSetFocusResponse;
class CPBClientSetPresenceResponse;
class CPBClientSetTypingResponse;
class CPBClientStartPhoneNumberVerificationResponse;
class CPBClientSyncAllNewEventsResponse;
class CPBClientSyncRecentConversationsResponse;
class CPBClientUnreadConversationState;
class CPBClientUpdateWatermarkResponse;
class PBGeneratedMessage;

class KRMDorvanChatClientProtocol {
 public:
  template <class Response>
  using ResponseHandler = plat::Completion<std::shared_ptr<Response>>;
  using CodeHandler = plat::Completion<>;
  // Code, clock skew in microseconds and response.
  using SelfInfoHandler = plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>>;
  // Either takes a message and answers the one to use in its place.
  using MessageMutator = std::function<std::shared_ptr<PBGeneratedMessage>(std::shared_ptr<PBGeneratedMessage>)>;

  virtual ~KRMDorvanChatClientProtocol() = default;

  // 1
  virtual void fetchSelfInfoWithCompletionHandler(SelfInfoHandler handler) = 0;
  // 2
  virtual void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data& token, const std::vector<std::string>& capabilities,
      ResponseHandler<CPBClientRegisterDeviceResponse> handler) = 0;
  // 3: the token is not sent; the device id names the device.
  virtual void unregisterDeviceWithToken_completionHandler(const plat::Data& token,
                                                           ResponseHandler<CPBClientRegisterDeviceResponse> handler) = 0;
  // 4
  virtual void setActiveClient_fullJid_timeoutSecs_completionHandler(
      bool isActive, const std::string& fullJid, uint64_t timeoutSecs,
      ResponseHandler<CPBClientSetActiveClientResponse> handler) = 0;
  // 5: response only when the code is 0.
  virtual void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>& setting,
                                                           ResponseHandler<CPBClientSetPresenceResponse> handler) = 0;
  // 6: response only when the code is 0.
  virtual void setConfigurationBit_completionHandler(const std::shared_ptr<CPBClientConfigurationBit>& bit,
                                                     ResponseHandler<CPBClientSetConfigurationBitResponse> handler) = 0;
  // 7
  virtual void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string& phoneNumber, ResponseHandler<CPBClientStartPhoneNumberVerificationResponse> handler) = 0;
  // 8
  virtual void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
      const std::string& confirmationCode, ResponseHandler<CPBClientFinishPhoneNumberVerificationResponse> handler) = 0;
  // 9
  virtual void sendOffNetworkInviteWithAddress_completionHandler(
      const std::shared_ptr<CPBClientOffnetworkAddress>& address,
      ResponseHandler<CPBClientSendOffnetworkInvitationResponse> handler) = 0;
  // 10
  virtual void fetchPersonsBySpec_completionHandler(const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
                                                    ResponseHandler<CPBClientGetEntityByIdResponse> handler) = 0;
  // 11: an empty list sends no given ids.
  virtual void fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds, int32_t maxResults,
      ResponseHandler<CPBClientGetSuggestedEntitiesResponse> handler) = 0;
  // 12
  virtual void searchEntitiesWithQuery_maxResults_completionHandler(
      const std::string& query, int32_t maxResults, ResponseHandler<CPBClientSearchEntitiesResponse> handler) = 0;
  // 13: type 1 one-to-one, 2 group, anything else is sent as 0.
  virtual void createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
      int32_t type, uint64_t clientGeneratedId, const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      ResponseHandler<CPBClientCreateConversationResponse> handler) = 0;
  // 14
  virtual void deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
      const KRMConversationId& conversationId, uint64_t upperBoundTimestamp, int64_t retryAttempt,
      ResponseHandler<CPBClientDeleteConversationResponse> handler) = 0;
  // 15: view 1 inbox, 2 archived.
  virtual void modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
      int32_t view, const KRMConversationId& conversationId, uint64_t lastEventTimestamp, int64_t retryAttempt,
      ResponseHandler<CPBClientModifyConversationViewResponse> handler) = 0;
  // 16: status 1 off the record, 2 on the record.
  virtual void modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
      int32_t otrStatus, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientModifyOtrStatusResponse> handler) = 0;
  // 17: level 10 quiet, 20 ding, 30 ring; a revert time-out of 0 or less is not sent.
  virtual void setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
      int32_t level, const KRMConversationId& conversationId, int32_t revertTimeoutSeconds, int64_t retryAttempt,
      ResponseHandler<CPBClientSetConversationNotificationLevelResponse> handler) = 0;
  // 18: status 0 accepts the call, anything else ignores it. No request header.
  virtual void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                                    CodeHandler handler) = 0;
  // 19: type 1 accept, 2 decline.
  virtual void replyToInvite_forConversationId_retryAttempt_completionHandler(
      int32_t type, const KRMConversationId& conversationId, int64_t retryAttempt,
      ResponseHandler<CPBClientReplyToInviteResponse> handler) = 0;
  // 20: otherInviteeId may be null.
  virtual void sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>& content,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
      ResponseHandler<CPBClientSendChatMessageResponse> handler) = 0;
  // 21: as 20, the photos (JPEG bytes) in the order given as further parts of
  // a multipart upload.
  virtual void sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>& content, const std::vector<plat::Data>& photoBlobs,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
      ResponseHandler<CPBClientSendChatMessageResponse> handler) = 0;
  // 22: type 1 focus, 2 unfocus.
  virtual void sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t type, const KRMConversationId& conversationId, uint32_t timeoutSeconds, bool queryOthersFocus,
      ResponseHandler<CPBClientSetFocusResponse> handler) = 0;
  // 23: type 1 start, 2 pause, 3 clear.
  virtual void sendTypingType_conversationId_completionHandler(int32_t type, const KRMConversationId& conversationId,
                                                               ResponseHandler<CPBClientSetTypingResponse> handler) = 0;
  // 24
  virtual void sendWatermarkUpdate_conversationId_completionHandler(
      uint64_t watermark, const KRMConversationId& conversationId, ResponseHandler<CPBClientUpdateWatermarkResponse> handler) = 0;
  // 25
  virtual void addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientAddUserResponse> handler) = 0;
  // 26
  virtual void removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientParticipantId>& participantId,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientRemoveUserResponse> handler) = 0;
  // 27
  virtual void renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
      const std::string& newName, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      int64_t retryAttempt, ResponseHandler<CPBClientRenameConversationResponse> handler) = 0;
  // 28: the answer is bounded to 512 KiB; an empty list sends no unread states.
  virtual void fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
      uint64_t lastSyncTimestamp, const std::vector<std::shared_ptr<CPBClientUnreadConversationState>>& unreadStates,
      ResponseHandler<CPBClientSyncAllNewEventsResponse> handler) = 0;
  // 29: groups are 0 inbox, 1 archive, 2 and 3 the two kinds of invitation
  // (from people we know, from strangers). No end timestamp goes out unless
  // it is positive.
  virtual void fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
      int64_t endTimestamp, int32_t group, int32_t maxConversations, int32_t maxEventsPerConversation,
      ResponseHandler<CPBClientSyncRecentConversationsResponse> handler) = 0;
  // 30: the continuation token may be null.
  virtual void fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      const std::shared_ptr<CPBClientConversationSpec>& conversationSpec, bool includeMetadata, bool includeEvents,
      const std::shared_ptr<CPBClientEventContinuationToken>& continuationToken, int32_t maxEvents,
      ResponseHandler<CPBClientGetConversationResponse> handler) = 0;
  // 31
  virtual void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
      ResponseHandler<CPBClientQueryPresenceResponse> handler) = 0;

  // Hooks for tests: applied to every request before it is written, and to
  // every parsed response before its status is read.
  virtual MessageMutator requestMutator() const = 0;
  virtual void setRequestMutator(MessageMutator mutator) = 0;
  virtual MessageMutator responseMutator() const = 0;
  virtual void setResponseMutator(MessageMutator mutator) = 0;
};
