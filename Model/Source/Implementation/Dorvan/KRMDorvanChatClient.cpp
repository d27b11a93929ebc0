#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"

#include <chrono>
#include <cinttypes>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCIdentifiers.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanClientVersion.h"
#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Foundation/RunLoop.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/Types.rpb.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMMIMEDocument.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

std::mutex& hostsLock() {
  static std::mutex lock;
  return lock;
}
KRMDorvanChatHosts& hostsStorage() {
  static KRMDorvanChatHosts hosts{kRellixAPIFrontEndHost, kRellixAPIFrontEndHost};
  return hosts;
}

template <class Response>
KRMDorvanChatClient::ResponseClass responseClassOf() {
  return {
      [](const std::vector<uint8_t>& data) -> std::shared_ptr<PBGeneratedMessage> {
        return Response::parseFromData_extensionRegistry(data, RellixProtocolBuffers::registry());
      },
      [](const std::shared_ptr<PBGeneratedMessage>& message) -> std::shared_ptr<CPBClientResponseHeader> {
        auto response = std::dynamic_pointer_cast<Response>(message);
        if (!response || !response->hasResponseHeader()) return nullptr;
        return response->responseHeader();
      }};
}

// Form A: the response whenever one was parsed.
template <class Response>
KRMDorvanChatClient::RawHandler withResponse(KRMDorvanChatClientProtocol::ResponseHandler<Response> handler) {
  return [handler = std::move(handler)](int32_t code, std::shared_ptr<PBGeneratedMessage> response) mutable {
    if (handler) handler(code, std::dynamic_pointer_cast<Response>(response));
  };
}

// Form B: the response only on success.
template <class Response>
KRMDorvanChatClient::RawHandler withResponseIfOk(KRMDorvanChatClientProtocol::ResponseHandler<Response> handler) {
  return [handler = std::move(handler)](int32_t code, std::shared_ptr<PBGeneratedMessage> response) mutable {
    if (handler) handler(code, code == 0 ? std::dynamic_pointer_cast<Response>(response) : nullptr);
  };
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

// What a log line may show of a message: its kind and size, never its fields.
std::string summaryOf(const PBGeneratedMessage* message, size_t size) {
  if (!message) return "(none)";
  return std::string(message->className()) + " (" + std::to_string(size) + " bytes)";
}

std::string responseSummaryOf(const std::shared_ptr<CPBClientResponseHeader>& header, bool parsed) {
  if (!parsed) return "(no response)";
  if (!header) return "(no response header)";
  return "status " + std::to_string(header->hasStatus() ? static_cast<int32_t>(header->status()) : 0) + ", trace " +
         std::to_string(header->requestTraceId());
}

int64_t localMicrosNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void KRMDorvanChatSetHosts(const KRMDorvanChatHosts& hosts) {
  std::lock_guard<std::mutex> lock(hostsLock());
  hostsStorage() = hosts;
}

KRMDorvanChatHosts KRMDorvanChatGetHosts() {
  std::lock_guard<std::mutex> lock(hostsLock());
  return hostsStorage();
}

int32_t KRMDorvanChatResultCodeForStatus(int32_t status) {
  switch (status) {
    case CPBClientResponseStatusOk:
      return KRMResultCodeSuccess;
    case CPBClientResponseStatusErrorBusy:
    case CPBClientResponseStatusErrorUnexpected:
      return 9;
    case CPBClientResponseStatusErrorInvalidRequest:
      return KRMResultCodeRequestRejected;
    case CPBClientResponseStatusErrorRetryLimit:
    case CPBClientResponseStatusErrorForwarded:
      return 10;
    default:
      return KRMResultCodeGenericFailure;
  }
}

std::shared_ptr<KRMDorvanChatClient> KRMDorvanChatClient::initWithNetworkApiDelegate(
    const std::shared_ptr<KRMUserAccount>& networkApiDelegate) {
  if (!networkApiDelegate) return nullptr;
  return std::shared_ptr<KRMDorvanChatClient>(new KRMDorvanChatClient(networkApiDelegate));
}

KRMDorvanChatClient::KRMDorvanChatClient(std::shared_ptr<KRMUserAccount> networkApiDelegate)
    : networkApiDelegate_(std::move(networkApiDelegate)),
      clientVersionProto_(KRMDorvanClientVersionForAccount(*networkApiDelegate_)) {}

KRMDorvanChatClient::~KRMDorvanChatClient() = default;

std::string KRMDorvanChatClient::urlStringForPath(const std::string& path, bool upload) {
  const auto hosts = KRMDorvanChatGetHosts();
  const int32_t type = KRMDorvanChatServerType();
  const std::string& host = type == 0 ? hosts.sandboxStagingHost : hosts.productionHost;
  const char* version = type == 2 ? "v1ios" : (type == 0 ? "v1daily" : "v1staging");
  return "https://" + host + (upload ? "/upload/chat/" : "/chat/") + version + "/" + path + "?alt=proto";
}

std::shared_ptr<CPBClientRequestHeader> KRMDorvanChatClient::clientRequestHeader() {
  return clientRequestHeaderWithRetryAttempt(0);
}

std::shared_ptr<CPBClientRequestHeader> KRMDorvanChatClient::clientRequestHeaderWithRetryAttempt(int64_t retryAttempt) {
  auto header = CPBClientRequestHeader::message();
  // A copy per request: requests are written on several queues at once, and
  // writing a message caches sizes inside it.
  header->setClientVersion(clientVersionProto_->mutableCopy());
  header->setIncludeUpdatedConversation(true);
  header->setLanguageCode(networkApiDelegate_->locale());
  header->setRetryAttempt(static_cast<uint32_t>(retryAttempt));
  return header;
}

KRMDorvanChatClientProtocol::MessageMutator KRMDorvanChatClient::requestMutator() const { return hooks_.request(); }
void KRMDorvanChatClient::setRequestMutator(MessageMutator mutator) { hooks_.setRequest(std::move(mutator)); }
KRMDorvanChatClientProtocol::MessageMutator KRMDorvanChatClient::responseMutator() const { return hooks_.response(); }
void KRMDorvanChatClient::setResponseMutator(MessageMutator mutator) { hooks_.setResponse(std::move(mutator)); }

// ---- Transport ---------------------------------------------------------------

void KRMDorvanChatClient::issueDorvanChatRequest_onPath_responseClass_completionHandler(
    std::shared_ptr<PBGeneratedMessage> request, const std::string& path, const ResponseClass& responseClass,
    RawHandler handler) {
  request = hooks_.mutatedRequest(std::move(request));
  const std::string urlString = urlStringForPath(path);
  plat::URLRequest urlRequest(plat::URL::URLWithString(urlString));
  urlRequest.setHTTPMethod("POST");
  urlRequest.addValue_forHTTPHeaderField("gzip", "Accept-Encoding");
  urlRequest.addValue_forHTTPHeaderField("application/x-protobuf", "Content-Type");
  urlRequest.addValue_forHTTPHeaderField(networkApiDelegate_->userAgent(), "User-Agent");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(urlRequest);
  auto body = request->data();
  const std::string summary = summaryOf(request.get(), body.size());
  fetcher->setPostData(std::move(body));
  const uint32_t number = requestNumber_.fetch_add(1);
  issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
      fetcher, urlString, path, summary, responseClass, number, std::move(handler));
}

void KRMDorvanChatClient::generateUploadStreamForDocument_stream_length_boundary(
    KTMMIMEDocument& document, std::shared_ptr<plat::InputStream>* stream, uint64_t* length, std::string* boundary) {
  document.generateInputStream_length_boundary(stream, length, boundary);
}

void KRMDorvanChatClient::issueDorvanMultipartChatRequest_onPath_requestProto_responseClass_completionHandler(
    const std::shared_ptr<KTMMIMEDocument>& document, const std::string& path,
    const std::shared_ptr<PBGeneratedMessage>& requestProto, const ResponseClass& responseClass, RawHandler handler) {
  std::shared_ptr<plat::InputStream> stream;
  uint64_t length = 0;
  std::string boundary;
  generateUploadStreamForDocument_stream_length_boundary(*document, &stream, &length, &boundary);
  if (!stream) {
    KRCLogFailure("Error creating input stream for upload data.\n");
    if (handler) handler(KRMResultCodeGenericFailure, nullptr);
    return;
  }
  const std::string urlString = urlStringForPath(path, true);
  plat::URLRequest urlRequest(plat::URL::URLWithString(urlString));
  urlRequest.setHTTPMethod("POST");
  urlRequest.addValue_forHTTPHeaderField("gzip", "Accept-Encoding");
  urlRequest.addValue_forHTTPHeaderField(networkApiDelegate_->userAgent(), "User-Agent");
  urlRequest.setValue_forHTTPHeaderField("multipart/related; boundary=" + boundary, "Content-Type");
  char lengthText[32];
  std::snprintf(lengthText, sizeof lengthText, "%llu", static_cast<unsigned long long>(length));
  urlRequest.setValue_forHTTPHeaderField(std::string(lengthText), "Content-Length");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(urlRequest);
  fetcher->setPostStream(stream);
  const uint32_t number = requestNumber_.fetch_add(1);
  const std::string summary = summaryOf(requestProto.get(), requestProto ? requestProto->serializedSize() : 0);
  issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
      fetcher, urlString, path, summary, responseClass, number, std::move(handler));
}

void KRMDorvanChatClient::issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
    const std::shared_ptr<KTMHTTPFetcher>& fetcher, const std::string& urlString, const std::string&,
    const std::string& requestSummary, const ResponseClass& responseClass, uint32_t requestNumber,
    RawHandler handler) {
  fetcher->setRunLoopModes({plat::RunLoop::kCommonModes});
  auto self = shared_from_this();
  auto queues = KRCSharedAsyncQueues();
  queues->dispatchOnMainQueue([self, fetcher, urlString, requestSummary, responseClass, requestNumber,
                               handler = std::move(handler)]() mutable {
    // The token that signs this request: an authentication failure drops
    // this one only, not one refreshed meanwhile.
    const std::string refreshToken = self->networkApiDelegate_->refreshToken();
    fetcher->setAuthorizer(self->networkApiDelegate_->authorization());
    auto shared = std::make_shared<RawHandler>(std::move(handler));
    const bool began = fetcher->beginFetchWithCompletionHandler(
        [self, urlString, requestSummary, responseClass, requestNumber, refreshToken, shared](
            const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          auto queues = KRCSharedAsyncQueues();
          if (error || !data) {
            const plat::Error failure = error.value_or(plat::Error());
            queues->dispatchOnSyncQueue([self, urlString, requestSummary, requestNumber, refreshToken, shared,
                                         failure] {
              // The error's own description may carry the answer's body; its
              // domain and code say what happened.
              KRCLogFailure("ChatDorvanError[%u] - %s: %s %" PRId64 "\n%s\n", requestNumber, urlString.c_str(),
                            failure.domain().c_str(), static_cast<int64_t>(failure.code()), requestSummary.c_str());
              const int32_t code = KRMResultCodeForError(failure);
              if (code == KRMResultCodeAuthenticationFailure) {
                self->networkApiDelegate_->invalidateAuthenticationWithRefreshToken(refreshToken);
              }
              if (*shared) (*shared)(code, nullptr);
            });
            return;
          }
          queues->dispatchOnWorkerQueue([self, data = *data, requestSummary, responseClass, requestNumber, shared] {
            std::shared_ptr<PBGeneratedMessage> response;
            try {
              response = responseClass.parse(data);
            } catch (const PBException&) {
              response = nullptr;
            }
            if (response) {
              if (auto mutator = self->responseMutator()) response = mutator(response);
            }
            KRCSharedAsyncQueues()->dispatchOnSyncQueue([requestSummary, responseClass, requestNumber, shared,
                                                         response] {
              auto header = response ? responseClass.header(response) : nullptr;
              const int32_t status = header && header->hasStatus() ? static_cast<int32_t>(header->status()) : 0;
              const int32_t code = KRMDorvanChatResultCodeForStatus(status);
              if (code != 0) {
                KRCLogFailure("ChatDorvanError[%u] %s:\n%s\n%s\n", requestNumber,
                              header ? header->debugUrl().c_str() : "", requestSummary.c_str(),
                              responseSummaryOf(header, response != nullptr).c_str());
              }
              if (*shared) (*shared)(code, response);
            });
          });
        });
    if (!began) {
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([requestNumber, urlString, requestSummary, shared] {
        KRCLogFailure("ChatDorvanError[%u] - %s: not started\n%s\n", requestNumber, urlString.c_str(),
                      requestSummary.c_str());
        if (*shared) (*shared)(KRMResultCodeGenericFailure, nullptr);
      });
    }
  });
}

// ---- Requests ----------------------------------------------------------------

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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "devices/registerdevice", responseClassOf<CPBClientRegisterDeviceResponse>(),
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "devices/registerdevice", responseClassOf<CPBClientRegisterDeviceResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::setActiveClient_fullJid_timeoutSecs_completionHandler(
    bool isActive, const std::string& fullJid, uint64_t timeoutSecs,
    ResponseHandler<CPBClientSetActiveClientResponse> handler) {
  auto request = CPBClientSetActiveClientRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setIsActive(isActive);
  request->setFullJid(fullJid);
  request->setTimeoutSecs(static_cast<uint32_t>(timeoutSecs));
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "clients/setactiveclient", responseClassOf<CPBClientSetActiveClientResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::setPresenceWithDndSetting_completionHandler(
    const std::shared_ptr<CPBClientDndSetting>& setting, ResponseHandler<CPBClientSetPresenceResponse> handler) {
  auto request = CPBClientSetPresenceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (setting) request->setDndSetting(setting);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "presence/setpresence", responseClassOf<CPBClientSetPresenceResponse>(),
      withResponseIfOk(std::move(handler)));
}

void KRMDorvanChatClient::setConfigurationBit_completionHandler(
    const std::shared_ptr<CPBClientConfigurationBit>& bit,
    ResponseHandler<CPBClientSetConfigurationBitResponse> handler) {
  auto request = CPBClientSetConfigurationBitRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (bit) request->configurationBitArray()->addObject(bit);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/setconfigurationbit", responseClassOf<CPBClientSetConfigurationBitResponse>(),
      withResponseIfOk(std::move(handler)));
}

void KRMDorvanChatClient::sendStartPhoneVerificationForPhoneNumber_completionHandler(
    const std::string& phoneNumber, ResponseHandler<CPBClientStartPhoneNumberVerificationResponse> handler) {
  auto request = CPBClientStartPhoneNumberVerificationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setMethod(CPBClientStartPhoneNumberVerificationRequest_ClientPhoneNumberVerificationMethodSmsToHuman);
  auto number = PhoneNumber::message();
  number->setE164(phoneNumber);
  request->setPhoneNumber(number);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "devices/startphonenumberverification",
      responseClassOf<CPBClientStartPhoneNumberVerificationResponse>(), withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "devices/finishphonenumberverification",
      responseClassOf<CPBClientFinishPhoneNumberVerificationResponse>(), withResponse(std::move(handler)));
}

void KRMDorvanChatClient::sendOffNetworkInviteWithAddress_completionHandler(
    const std::shared_ptr<CPBClientOffnetworkAddress>& address,
    ResponseHandler<CPBClientSendOffnetworkInvitationResponse> handler) {
  auto request = CPBClientSendOffnetworkInvitationRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (address) request->setInviteeAddress(address);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "devices/sendoffnetworkinvitation", responseClassOf<CPBClientSendOffnetworkInvitationResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::fetchPersonsBySpec_completionHandler(
    const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
    ResponseHandler<CPBClientGetEntityByIdResponse> handler) {
  auto request = CPBClientGetEntityByIdRequest::message();
  request->setRequestHeader(clientRequestHeader());
  addAll(request->batchLookupSpecArray(), specs);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/getentitybyid", responseClassOf<CPBClientGetEntityByIdResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
    const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds, int32_t maxResults,
    ResponseHandler<CPBClientGetSuggestedEntitiesResponse> handler) {
  auto request = CPBClientGetSuggestedEntitiesRequest::message();
  request->setRequestHeader(clientRequestHeader());
  if (!participantIds.empty()) addAll(request->givenIdArray(), participantIds);
  request->setMaxCount(maxResults);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/getsuggestedentities", responseClassOf<CPBClientGetSuggestedEntitiesResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::searchEntitiesWithQuery_maxResults_completionHandler(
    const std::string& query, int32_t maxResults, ResponseHandler<CPBClientSearchEntitiesResponse> handler) {
  auto request = CPBClientSearchEntitiesRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setQuery(query);
  request->setMaxCount(maxResults);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "contacts/searchentities", responseClassOf<CPBClientSearchEntitiesResponse>(),
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/createconversation", responseClassOf<CPBClientCreateConversationResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
    const KRMConversationId& conversationId, uint64_t upperBoundTimestamp, int64_t retryAttempt,
    ResponseHandler<CPBClientDeleteConversationResponse> handler) {
  auto request = CPBClientDeleteConversationRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setDeleteUpperBoundTimestamp(upperBoundTimestamp);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/deleteconversation", responseClassOf<CPBClientDeleteConversationResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
    int32_t view, const KRMConversationId& conversationId, uint64_t lastEventTimestamp, int64_t retryAttempt,
    ResponseHandler<CPBClientModifyConversationViewResponse> handler) {
  auto request = CPBClientModifyConversationViewRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setNewView(static_cast<CPBClientConversationView>(view));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setLastEventTimestamp(lastEventTimestamp);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/modifyconversationview", responseClassOf<CPBClientModifyConversationViewResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
    int32_t otrStatus, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientModifyOtrStatusResponse> handler) {
  auto request = CPBClientModifyOtrStatusRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  request->setOtrStatus(static_cast<CPBClientOffTheRecordStatus>(otrStatus));
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/modifyotrstatus", responseClassOf<CPBClientModifyOtrStatusResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
    int32_t level, const KRMConversationId& conversationId, int32_t revertTimeoutSeconds, int64_t retryAttempt,
    ResponseHandler<CPBClientSetConversationNotificationLevelResponse> handler) {
  auto request = CPBClientSetConversationNotificationLevelRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  request->setLevel(static_cast<CPBClientNotificationLevel>(level));
  request->setConversationId(KRMConversationIdMessage(conversationId));
  if (revertTimeoutSeconds > 0) request->setRevertTimeoutSecs(revertTimeoutSeconds);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/setconversationnotificationlevel",
      responseClassOf<CPBClientSetConversationNotificationLevelResponse>(), withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/replytoinvite", responseClassOf<CPBClientReplyToInviteResponse>(),
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/sendchatmessage", responseClassOf<CPBClientSendChatMessageResponse>(),
      withResponse(std::move(handler)));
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
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/setfocus", responseClassOf<CPBClientSetFocusResponse>(), withResponse(std::move(handler)));
}

void KRMDorvanChatClient::sendTypingType_conversationId_completionHandler(
    int32_t type, const KRMConversationId& conversationId, ResponseHandler<CPBClientSetTypingResponse> handler) {
  auto request = CPBClientSetTypingRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setType(static_cast<CPBClientTypingType>(type));
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/settyping", responseClassOf<CPBClientSetTypingResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::sendWatermarkUpdate_conversationId_completionHandler(
    uint64_t watermark, const KRMConversationId& conversationId, ResponseHandler<CPBClientUpdateWatermarkResponse> handler) {
  auto request = CPBClientUpdateWatermarkRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setConversationId(KRMConversationIdMessage(conversationId));
  request->setLatestReadTimestamp(watermark);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/updatewatermark", responseClassOf<CPBClientUpdateWatermarkResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientAddUserResponse> handler) {
  auto request = CPBClientAddUserRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  addAll(request->inviteeIdArray(), inviteeIds);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/adduser", responseClassOf<CPBClientAddUserResponse>(), withResponse(std::move(handler)));
}

void KRMDorvanChatClient::removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
    const std::shared_ptr<CPBClientParticipantId>& participantId,
    const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader, int64_t retryAttempt,
    ResponseHandler<CPBClientRemoveUserResponse> handler) {
  auto request = CPBClientRemoveUserRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  if (participantId) request->setParticipantId(participantId);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/removeuser", responseClassOf<CPBClientRemoveUserResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
    const std::string& newName, const std::shared_ptr<CPBClientEventRequestHeader>& eventRequestHeader,
    int64_t retryAttempt, ResponseHandler<CPBClientRenameConversationResponse> handler) {
  auto request = CPBClientRenameConversationRequest::message();
  request->setRequestHeader(clientRequestHeaderWithRetryAttempt(retryAttempt));
  if (eventRequestHeader) request->setEventRequestHeader(eventRequestHeader);
  request->setNewName(newName);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/renameconversation", responseClassOf<CPBClientRenameConversationResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
    uint64_t lastSyncTimestamp, const std::vector<std::shared_ptr<CPBClientUnreadConversationState>>& unreadStates,
    ResponseHandler<CPBClientSyncAllNewEventsResponse> handler) {
  auto request = CPBClientSyncAllNewEventsRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setLastSyncTimestamp(lastSyncTimestamp);
  request->setMaxResponseSizeBytes(kMaxResponseSizeBytes);
  if (!unreadStates.empty()) addAll(request->unreadStateArray(), unreadStates);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/syncallnewevents", responseClassOf<CPBClientSyncAllNewEventsResponse>(),
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/syncrecentconversations", responseClassOf<CPBClientSyncRecentConversationsResponse>(),
      withResponse(std::move(handler)));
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
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "conversations/getconversation", responseClassOf<CPBClientGetConversationResponse>(),
      withResponse(std::move(handler)));
}

void KRMDorvanChatClient::queryReachabilityForParticipantIdArray_completionHandler(
    const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
    ResponseHandler<CPBClientQueryPresenceResponse> handler) {
  auto request = CPBClientQueryPresenceRequest::message();
  request->setRequestHeader(clientRequestHeader());
  addAll(request->participantIdArray(), participantIds);
  request->fieldMaskArray()->addInt32(CPBClientQueryPresenceRequest_ClientFieldMaskReachability);
  issueDorvanChatRequest_onPath_responseClass_completionHandler(
      request, "presence/querypresence", responseClassOf<CPBClientQueryPresenceResponse>(),
      withResponse(std::move(handler)));
}
