#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"

#include <cinttypes>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanClientVersion.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanResponses.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Foundation/RunLoop.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

std::mutex& hostsLock() {
  static std::mutex lock;
  return lock;
}
KRMDorvanTavloHosts& hostsStorage() {
  static KRMDorvanTavloHosts hosts{kRellixAPIFrontEndHost, kRellixAPIFrontEndHost};
  return hosts;
}

// The same mapping as the chat API: 1 is success; busy and unexpected ask
// for a retry; an invalid request is refused; retry limit and forwarded are
// final; anything else, no response included, is a generic failure.
int32_t resultCodeForStatus(int32_t status) {
  switch (status) {
    case 1:
      return 0;
    case 2:
    case 3:
      return 9;
    case 4:
      return 8;
    case 5:
    case 6:
      return 10;
    default:
      return KRMResultCodeGenericFailure;
  }
}

std::string summaryOf(const PBGeneratedMessage* message, size_t size) {
  if (!message) return "(none)";
  return std::string(message->className()) + " (" + std::to_string(size) + " bytes)";
}

}  // namespace

void KRMDorvanTavloSetHosts(const KRMDorvanTavloHosts& hosts) {
  std::lock_guard<std::mutex> lock(hostsLock());
  hostsStorage() = hosts;
}

KRMDorvanTavloHosts KRMDorvanTavloGetHosts() {
  std::lock_guard<std::mutex> lock(hostsLock());
  return hostsStorage();
}

std::shared_ptr<KRMDorvanTavloClient> KRMDorvanTavloClient::initWithNetworkApiDelegate(
    const std::shared_ptr<KRMUserAccount>& networkApiDelegate) {
  if (!networkApiDelegate) return nullptr;
  return std::shared_ptr<KRMDorvanTavloClient>(new KRMDorvanTavloClient(networkApiDelegate));
}

KRMDorvanTavloClient::KRMDorvanTavloClient(std::shared_ptr<KRMUserAccount> networkApiDelegate)
    : networkApiDelegate_(std::move(networkApiDelegate)),
      clientVersionProto_(KRMDorvanClientVersionForAccount(*networkApiDelegate_)) {}

KRMDorvanTavloClient::~KRMDorvanTavloClient() = default;

std::string KRMDorvanTavloClient::urlStringForPath(const std::string& path) {
  const auto hosts = KRMDorvanTavloGetHosts();
  const char* prefix = nullptr;
  switch (KRMDorvanTavloServerType()) {
    case 3:
      return "https://" + hosts.productionHost + "/tavlos/v1ios/" + path + "?alt=proto";
    case 2:
      prefix = "/tavlos/v1_staging/";
      break;
    case 1:
      prefix = "/tavlos/v1_daily/";
      break;
    case 0:
      prefix = "/tavlos/v1_test/";
      break;
    default:
      return std::string();
  }
  return "https://" + hosts.sandboxStagingHost + prefix + path + "?alt=proto";
}

std::shared_ptr<CPBClientRequestHeader> KRMDorvanTavloClient::clientRequestHeader() const {
  auto header = CPBClientRequestHeader::message();
  header->setClientVersion(clientVersionProto_->mutableCopy());
  header->setLanguageCode(networkApiDelegate_->locale());
  return header;
}

KRMDorvanTavloClient::MessageMutator KRMDorvanTavloClient::requestMutator() const { return hooks_.request(); }
void KRMDorvanTavloClient::setRequestMutator(MessageMutator mutator) { hooks_.setRequest(std::move(mutator)); }
KRMDorvanTavloClient::MessageMutator KRMDorvanTavloClient::responseMutator() const { return hooks_.response(); }
void KRMDorvanTavloClient::setResponseMutator(MessageMutator mutator) { hooks_.setResponse(std::move(mutator)); }

std::shared_ptr<KTMHTTPFetcher> KRMDorvanTavloClient::fetcherForPath_body(const std::string& urlString,
                                                                          std::vector<uint8_t> body) const {
  plat::URLRequest urlRequest(plat::URL::URLWithString(urlString));
  urlRequest.setHTTPMethod("POST");
  urlRequest.addValue_forHTTPHeaderField("gzip", "Accept-Encoding");
  urlRequest.addValue_forHTTPHeaderField("application/x-protobuf", "Content-Type");
  urlRequest.addValue_forHTTPHeaderField(networkApiDelegate_->userAgent(), "User-Agent");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(urlRequest);
  fetcher->setPostData(std::move(body));
  fetcher->setRunLoopModes({plat::RunLoop::kCommonModes});
  return fetcher;
}

void KRMDorvanTavloClient::issueDorvanTavloRequest_onPath_responseClass_completionHandler(
    std::shared_ptr<PBGeneratedMessage> request, const std::string& path, const ResponseClass& responseClass,
    RawHandler handler) {
  request = hooks_.mutatedRequest(std::move(request));
  const std::string urlString = urlStringForPath(path);
  auto body = request->data();
  const std::string summary = summaryOf(request.get(), body.size());
  if (urlString.empty()) {
    KRCLogFailure("TavloDorvanError - no URL for call server type %d: %s\n", KRMDorvanTavloServerType(),
                  summary.c_str());
    if (handler) handler(KRMResultCodeGenericFailure, nullptr);
    return;
  }
  // Callers are on the main queue already: the fetch starts right here.
  startFetch(fetcherForPath_body(urlString, std::move(body)), urlString, summary, responseClass, std::move(handler));
}

void KRMDorvanTavloClient::issueCallPerfRequestWithData_onPath_responseClass_completionHandler(
    std::vector<uint8_t> data, const std::string& path, const ResponseClass& responseClass, RawHandler handler) {
  const std::string urlString = urlStringForPath(path);
  const std::string summary = "TAPBMediaSessionLogRequest (" + std::to_string(data.size()) + " bytes)";
  if (urlString.empty()) {
    KRCLogFailure("TavloDorvanError - no URL for call server type %d: %s\n", KRMDorvanTavloServerType(),
                  summary.c_str());
    if (handler) handler(KRMResultCodeGenericFailure, nullptr);
    return;
  }
  auto fetcher = fetcherForPath_body(urlString, std::move(data));
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [self, fetcher, urlString, summary, responseClass, handler = std::move(handler)]() mutable {
        self->startFetch(fetcher, urlString, summary, responseClass, std::move(handler));
      });
}

void KRMDorvanTavloClient::startFetch(const std::shared_ptr<KTMHTTPFetcher>& fetcher, const std::string& urlString,
                                      const std::string& requestSummary, const ResponseClass& responseClass,
                                      RawHandler handler) {
  const uint32_t requestNumber = requestNumber_.fetch_add(1);
  // The token that signs this request: an authentication failure drops this
  // one only, not one refreshed meanwhile.
  const std::string refreshToken = networkApiDelegate_->refreshToken();
  fetcher->setAuthorizer(networkApiDelegate_->authorization());
  auto shared = std::make_shared<RawHandler>(std::move(handler));
  auto self = shared_from_this();
  const bool began = fetcher->beginFetchWithCompletionHandler(
      [self, urlString, requestSummary, responseClass, requestNumber, refreshToken, shared](
          const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
        if (error || !data) {
          const plat::Error failure = error.value_or(plat::Error());
          // The error's description may carry the answer's body; its domain
          // and code say what happened.
          KRCLogFailure("TavloDorvanError[%u] - %s: %s %" PRId64 "\n%s\n", requestNumber, urlString.c_str(),
                        failure.domain().c_str(), static_cast<int64_t>(failure.code()), requestSummary.c_str());
          const int32_t code = KRMResultCodeForError(failure);
          if (code == KRMResultCodeAuthenticationFailure) {
            self->networkApiDelegate_->invalidateAuthenticationWithRefreshToken(refreshToken);
          }
          if (*shared) (*shared)(code != 0 ? code : KRMResultCodeGenericFailure, nullptr);
          return;
        }
        KRCSharedAsyncQueues()->dispatchOnWorkerQueue([self, data = *data, requestSummary, responseClass,
                                                       requestNumber, shared] {
          auto response = KRMDorvanParsedResponse(responseClass.parse, data, self->responseMutator());
          KRCSharedAsyncQueues()->dispatchOnCallbackQueue([requestSummary, responseClass, requestNumber, shared,
                                                           response] {
            auto header = response ? responseClass.header(response) : nullptr;
            const int32_t status = header && header->hasStatus() ? static_cast<int32_t>(header->status()) : 0;
            const int32_t code = resultCodeForStatus(status);
            if (code != 0) {
              KRCLogFailure("TavloDorvanError[%u] %s:\n%s\n%s\n", requestNumber, header ? header->debugUrl().c_str() : "",
                            requestSummary.c_str(),
                            response ? ("status " + std::to_string(status)).c_str() : "(no response)");
            }
            if (*shared) (*shared)(code, response);
          });
        });
      });
  if (!began) {
    KRCLogFailure("TavloDorvanError[%u] - %s: not started\n%s\n", requestNumber, urlString.c_str(),
                  requestSummary.c_str());
    if (*shared) (*shared)(KRMResultCodeGenericFailure, nullptr);
  }
}

template <class Response>
void KRMDorvanTavloClient::issueDorvanTavloRequest_onPath_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                                            const std::string& path,
                                                                            Handler<Response> handler) {
  const ResponseClass responseClass{&KRMDorvanResponseReader<Response>::parse,
                                    &KRMDorvanResponseReader<Response>::header};
  // A reply lost on its way answers the generic failure.
  plat::Completion<std::shared_ptr<Response>> reply(std::move(handler), KRMResultCodeGenericFailure);
  issueDorvanTavloRequest_onPath_responseClass_completionHandler(std::move(request), path, responseClass,
                                                                 KRMDorvanTypedReply(std::move(reply)));
}

void KRMDorvanTavloClient::resolveTavloForExternalId_externalService_completionHandler(
    const std::string& externalId, const std::string& externalService, Handler<TAPBTavloResolveResponse> handler) {
  auto request = TAPBTavloResolveRequest::message();
  request->setRequestHeader(clientRequestHeader());
  auto key = TAPBTavlo_ExternalKey::message();
  key->setService(externalService);
  key->setValue(externalId);
  request->setExternalKey(key);
  issueDorvanTavloRequest_onPath_completionHandler(request, "tavlos/resolve", std::move(handler));
}

void KRMDorvanTavloClient::resolveTavloForInviteeIds_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds, Handler<TAPBTavloResolveResponse> handler) {
  auto request = TAPBTavloResolveRequest::message();
  request->setRequestHeader(clientRequestHeader());
  for (const auto& invitee : inviteeIds) {
    if (invitee) request->inviteeArray()->addObject(invitee);
  }
  issueDorvanTavloRequest_onPath_completionHandler(request, "tavlos/resolve", std::move(handler));
}

void KRMDorvanTavloClient::fetchTavloDetailsForTavloId_completionHandler(const std::string& tavloId,
                                                                         Handler<TAPBTavloQueryResponse> handler) {
  auto request = TAPBTavloQueryRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setTavloId(tavloId);
  issueDorvanTavloRequest_onPath_completionHandler(request, "tavlos/query", std::move(handler));
}

void KRMDorvanTavloClient::fetchTavloParticipantsForTavloId_completionHandler(
    const std::string& tavloId, Handler<TAPBTavloParticipantSearchResponse> handler) {
  auto request = TAPBTavloParticipantSearchRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setTavloId(tavloId);
  issueDorvanTavloRequest_onPath_completionHandler(request, "tavlo_participants/search", std::move(handler));
}

void KRMDorvanTavloClient::reportCallPerfStats_sessionId_completionHandler(const std::shared_ptr<TAPBLogData>& logData,
                                                                           const std::string& sessionId,
                                                                           std::function<void(int32_t)> handler) {
  auto request = TAPBMediaSessionLogRequest::message();
  request->setRequestHeader(clientRequestHeader());
  request->setSessionId(sessionId);
  if (logData) request->setLogData(logData);
  auto mutated = hooks_.mutatedRequest(request);
  issueCallPerfRequestWithData_onPath_responseClass_completionHandler(
      mutated->data(), "media_sessions/log",
      {&KRMDorvanResponseReader<TAPBMediaSessionLogResponse>::parse,
       &KRMDorvanResponseReader<TAPBMediaSessionLogResponse>::header},
      [handler = std::move(handler)](int32_t code, std::shared_ptr<PBGeneratedMessage>) {
        KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([handler, code] {
          if (handler) handler(code);
        });
      });
}
