// The chat API client of one account. A request is a protocol-buffer body
// POSTed over HTTPS to the front end; what comes back is parsed and its
// header status turned into our result code.
//
// Threads: requests may be made on any queue and are built there; fetches
// begin on the main queue (where the fetcher answers), bodies are parsed on
// the worker queue, and status mapping and every completion run on the sync
// queue. The client holds no state between requests but the counter that
// numbers them in log lines. A running request keeps the client alive until
// its completion has run.
//
// Failure lines name the request number, the URL and the kind and size of
// the request, never its fields: requests carry message text, phone numbers,
// e-mail addresses and verification codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Dorvan/KRMDorvanMessageHooks.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClientProtocol.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"

// Declarations are enough, since this header uses these types only by pointer or reference; a
// source file that looks inside them needs their own headers.
class CPBClientClientVersion;
class CPBClientRequestHeader;
class CPBClientResponseHeader;
class KRMUserAccount;
class KTMHTTPFetcher;
class KTMMIMEDocument;

namespace plat {
class InputStream;
}

// The API front end's hosts ("host" or "host:port"). The build's front end
// is the default for both; the shell points them elsewhere (the stand-ins).
struct KRMDorvanChatHosts {
  // Used for every server type except 0, which includes the one whose URL says "v1staging".
  std::string productionHost;
  // Used for server type 0 alone, despite the staging in its name.
  std::string sandboxStagingHost;
};
// The hosts belong to the process, not to one client: a change reaches the clients of all
// accounts, from the next URL each of them builds.
void KRMDorvanChatSetHosts(const KRMDorvanChatHosts& hosts);
// A snapshot; changing it has no effect until it is passed back to the setter.
KRMDorvanChatHosts KRMDorvanChatGetHosts();

// The model code of a chat API response status (1 Ok gives 0).
int32_t KRMDorvanChatResultCodeForStatus(int32_t status);

// Must be owned by a shared_ptr, as sending takes a strong reference to the client and fails
// without an owner. The public methods are the requests; the private ones carry them, with
// ResponseClass telling the untyped transport how to read each answer.
class KRMDorvanChatClient : public KRMDorvanChatClientProtocol,
                            public std::enable_shared_from_this<KRMDorvanChatClient> {
 public:
  using CodeHandler = KRMDorvanChatClientProtocol::CodeHandler;
  // 512 * 1024 bytes.
  static constexpr int32_t kMaxResponseSizeBytes = 524288;

  // Null for a null account, so the result needs a check before it is used or wrapped in an
  // adapter.
  static std::shared_ptr<KRMDorvanChatClient> initWithNetworkApiDelegate(
      const std::shared_ptr<KRMUserAccount>& networkApiDelegate);
  ~KRMDorvanChatClient() override;

  // The URL of a method path for the server type in effect; photo uploads
  // use the upload form.
  static std::string urlStringForPath(const std::string& path, bool upload = false);

  // KRMDorvanChatClientProtocol.
  void fetchSelfInfoWithCompletionHandler(SelfInfoHandler handler) override;
  // Handlers of typed responses take the model code first and the response second. Look at the
  // code first: the transport passes a parsed response along with a failure status, and null when
  // the fetch itself failed.
  void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data& token, const std::vector<std::string>& capabilities,
      ResponseHandler<CPBClientRegisterDeviceResponse> handler) override;
  // Answers with the register response; there is no separate type for unregistering.
  void unregisterDeviceWithToken_completionHandler(const plat::Data& token,
                                                   ResponseHandler<CPBClientRegisterDeviceResponse> handler) override;
  // The account model gets just the code of this request, of unregistering and of setting
  // presence: its adapter drops their responses.
  void setActiveClient_fullJid_timeoutSecs_completionHandler(
      bool isActive, const std::string& fullJid, uint64_t timeoutSecs,
      ResponseHandler<CPBClientSetActiveClientResponse> handler) override;
  void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>& setting,
                                                   ResponseHandler<CPBClientSetPresenceResponse> handler) override;
  void setConfigurationBit_completionHandler(const std::shared_ptr<CPBClientConfigurationBit>& bit,
                                             ResponseHandler<CPBClientSetConfigurationBitResponse> handler) override;
  void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string& phoneNumber, ResponseHandler<CPBClientStartPhoneNumberVerificationResponse> handler) override;
  void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
      const std::string& confirmationCode,
      ResponseHandler<CPBClientFinishPhoneNumberVerificationResponse> handler) override;
  void sendOffNetworkInviteWithAddress_completionHandler(
      const std::shared_ptr<CPBClientOffnetworkAddress>& address,
      ResponseHandler<CPBClientSendOffnetworkInvitationResponse> handler) override;
  void fetchPersonsBySpec_completionHandler(const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
                                            ResponseHandler<CPBClientGetEntityByIdResponse> handler) override;
  void fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds, int32_t maxResults,
      ResponseHandler<CPBClientGetSuggestedEntitiesResponse> handler) override;
  void searchEntitiesWithQuery_maxResults_completionHandler(
      const std::string& query, int32_t maxResults, ResponseHandler<CPBClientSearchEntitiesResponse> handler) override;
  void createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
      int32_t type, uint64_t clientGeneratedId, const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      ResponseHandler<CPBClientCreateConversationResponse> handler) override;
  // retryAttempt has the type that clientRequestHeaderWithRetryAttempt() takes, which stores it as
  // an unsigned 32-bit number. Pass 0 for a first try and do not use negative values as markers.
  void deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
      const KRMConversationId& conversationId, uint64_t upperBoundTimestamp, int64_t retryAttempt,
      ResponseHandler<CPBClientDeleteConversationResponse> handler) override;
  // The view here, like the status, level and type arguments of the methods below, is a plain
  // int32_t. The compiler therefore accepts a constant meant for another of these methods.
  void modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
      int32_t view, const KRMConversationId& conversationId, uint64_t lastEventTimestamp, int64_t retryAttempt,
      ResponseHandler<CPBClientModifyConversationViewResponse> handler) override;
  void modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
      int32_t otrStatus, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientModifyOtrStatusResponse> handler) override;
  void setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
      int32_t level, const KRMConversationId& conversationId, int32_t revertTimeoutSeconds, int64_t retryAttempt,
      ResponseHandler<CPBClientSetConversationNotificationLevelResponse> handler) override;
  // The one request here that takes a CodeHandler, so its caller gets no typed response to
  // inspect.
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                            CodeHandler handler) override;
  void replyToInvite_forConversationId_retryAttempt_completionHandler(
      int32_t type, const KRMConversationId& conversationId, int64_t retryAttempt,
      ResponseHandler<CPBClientReplyToInviteResponse> handler) override;
  void sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>& content,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
      ResponseHandler<CPBClientSendChatMessageResponse> handler) override;
  // Answers with the same response type as the variant without photos, so one handler can serve
  // both.
  void sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>& content, const std::vector<plat::Data>& photoBlobs,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      const std::shared_ptr<CPBClientInviteeId>& otherInviteeId, int64_t retryAttempt,
      ResponseHandler<CPBClientSendChatMessageResponse> handler) override;
  // This timeout is an unsigned 32-bit number, while the active-client one has 64 bits and the
  // notification revert timeout is signed. Check the range before handing a value from one to
  // another.
  void sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t type, const KRMConversationId& conversationId, uint32_t timeoutSeconds, bool queryOthersFocus,
      ResponseHandler<CPBClientSetFocusResponse> handler) override;
  void sendTypingType_conversationId_completionHandler(int32_t type, const KRMConversationId& conversationId,
                                                       ResponseHandler<CPBClientSetTypingResponse> handler) override;
  void sendWatermarkUpdate_conversationId_completionHandler(
      uint64_t watermark, const KRMConversationId& conversationId,
      ResponseHandler<CPBClientUpdateWatermarkResponse> handler) override;
  void addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientAddUserResponse> handler) override;
  void removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientParticipantId>& participantId,
      const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
      ResponseHandler<CPBClientRemoveUserResponse> handler) override;
  void renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
      const std::string& newName, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
      int64_t retryAttempt, ResponseHandler<CPBClientRenameConversationResponse> handler) override;
  void fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
      uint64_t lastSyncTimestamp, const std::vector<std::shared_ptr<CPBClientUnreadConversationState>>& unreadStates,
      ResponseHandler<CPBClientSyncAllNewEventsResponse> handler) override;
  // endTimestamp is signed, unlike lastSyncTimestamp above. A negative value carried from here to
  // an unsigned timestamp turns huge: -1 becomes 18446744073709551615.
  void fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
      int64_t endTimestamp, int32_t group, int32_t maxConversations, int32_t maxEventsPerConversation,
      ResponseHandler<CPBClientSyncRecentConversationsResponse> handler) override;
  // The two flags stand next to each other and have the same type, so swapping them compiles
  // without a warning; check their order at each call.
  void fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      const std::shared_ptr<CPBClientConversationSpec>& conversationSpec, bool includeMetadata, bool includeEvents,
      const std::shared_ptr<CPBClientEventContinuationToken>& continuationToken, int32_t maxEvents,
      ResponseHandler<CPBClientGetConversationResponse> handler) override;
  void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
      ResponseHandler<CPBClientQueryPresenceResponse> handler) override;

  MessageMutator requestMutator() const override;
  // The mutator runs on the queue that makes the request, before the body is written. Requests may
  // come from several queues, so it must cope with being called from any of them.
  void setRequestMutator(MessageMutator mutator) override;
  MessageMutator responseMutator() const override;
  // This mutator is applied while the body is parsed, on the worker queue, and so before the
  // header status is turned into a code.
  void setResponseMutator(MessageMutator mutator) override;

  // The header of a first try, with retry attempt 0. Each call builds a new message, so the caller
  // may change its own without touching another request's.
  std::shared_ptr<CPBClientRequestHeader> clientRequestHeader();
  // The locale is asked of the account at each call, so it is as current as the request.
  std::shared_ptr<CPBClientRequestHeader> clientRequestHeaderWithRetryAttempt(int64_t retryAttempt);
  // The number the next request will get, which is also how many have been numbered so far: 3
  // after requests 0, 1 and 2. Another queue may take that number before the caller uses it.
  uint32_t requestNumber() const { return requestNumber_.load(); }

  // How a response class is read: its parser, and its response header.
  struct ResponseClass {
    // Plain function pointers, so a ResponseClass holds no state and can be copied from queue to
    // queue with the request. The parser is used on the worker queue.
    std::shared_ptr<PBGeneratedMessage> (*parse)(const std::vector<uint8_t>& data);
    // Called on the sync queue, and with a parsed response only, so it need not handle null. It
    // may return null itself, which ends as a failure code.
    std::shared_ptr<CPBClientResponseHeader> (*header)(const std::shared_ptr<PBGeneratedMessage>& response);
  };
  using RawHandler = plat::Completion<std::shared_ptr<PBGeneratedMessage>>;

 protected:
  // Protected so that a subclass can replace the upload body; others go through
  // initWithNetworkApiDelegate(), which keeps out the null account that this constructor would
  // dereference.
  explicit KRMDorvanChatClient(std::shared_ptr<KRMUserAccount> networkApiDelegate);
  // The upload body of a document; a test may answer no stream.
  virtual void generateUploadStreamForDocument_stream_length_boundary(KTMMIMEDocument& document,
                                                                      std::shared_ptr<plat::InputStream>* stream,
                                                                      uint64_t* length, std::string* boundary);

 private:
  // Takes the request by value because the request mutator may put another message in its place.
  // The message is written to bytes before this returns.
  void issueDorvanChatRequest_onPath_responseClass_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                                      const std::string& path,
                                                                      const ResponseClass& responseClass,
                                                                      RawHandler handler);
  // The shape of nearly every request: sent on `path`, answered with its
  // response read as the type the caller asked for.
  template <class Response>
  void issueDorvanChatRequest_onPath_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                       const std::string& path, ResponseHandler<Response> handler);
  // The document is what gets sent; requestProto just names the request in failure lines. The
  // handler may be empty.
  void issueDorvanMultipartChatRequest_onPath_requestProto_responseClass_completionHandler(
      const std::shared_ptr<KTMMIMEDocument>& document, const std::string& path,
      const std::shared_ptr<PBGeneratedMessage>& requestProto, const ResponseClass& responseClass,
      RawHandler handler);
  // Expects a fetcher complete except for its authorizer and run loop modes, which are set here.
  // requestSummary goes into log lines as it is, so it must not contain any field of the request.
  void issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
      const std::shared_ptr<KTMHTTPFetcher>& fetcher, const std::string& urlString, const std::string& path,
      const std::string& requestSummary, const ResponseClass& responseClass, uint32_t requestNumber,
      RawHandler handler);

  // A strong reference: the account lives at least as long as the client and its running requests.
  // Keep it declared before clientVersionProto_, which is initialized from it.
  std::shared_ptr<KRMUserAccount> networkApiDelegate_;
  KRMDorvanMessageHooks hooks_;
  // Made once and used as a pattern. Give requests a copy, as writing a message changes the sizes
  // cached in it.
  std::shared_ptr<CPBClientClientVersion> clientVersionProto_;
  // Atomic because requests are numbered on whichever queue makes them. After 4294967295 it starts
  // again at 0, so a number is an aid for reading logs and not a unique key.
  std::atomic<uint32_t> requestNumber_{0};
};
