/*
 * Builds chat requests, sends them and turns each outcome into a model code plus a parsed
 * response. Plain and multipart requests are prepared by two separate functions that meet in one
 * shared sender, which starts the fetch on the main queue, parses on the worker queue and answers
 * on the sync queue. The URL depends on process-wide hosts kept behind a lock and on the server
 * type. Transport errors and response statuses take different routes to a code, and an
 * authentication failure also invalidates the account's token before the caller hears of it.
 */
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"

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
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMMIMEDocument.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

// A function-local static is built on first use, and thread-safely, so the lock is ready even for
// a caller that runs during static initialization.
std::mutex& hostsLock() {
  static std::mutex lock;
  return lock;
}
// Gives out a reference to the shared value, so call it with hostsLock() held and copy what you
// need before letting go.
KRMDorvanChatHosts& hostsStorage() {
  static KRMDorvanChatHosts hosts{kRellixAPIFrontEndHost, kRellixAPIFrontEndHost};
  return hosts;
}

// What a log line may show of a message: its kind and size, never its fields.
std::string summaryOf(const PBGeneratedMessage* message, size_t size) {
  // A multipart caller may pass no message; the log line then says so instead of dereferencing
  // null.
  if (!message) return "(none)";
  return std::string(message->className()) + " (" + std::to_string(size) + " bytes)";
}

// Tells three cases apart for the log: nothing parsed, parsed without a header, and a header with
// its status and trace id. A header without a status shows as status 0.
std::string responseSummaryOf(const std::shared_ptr<CPBClientResponseHeader>& header, bool parsed) {
  if (!parsed) return "(no response)";
  if (!header) return "(no response header)";
  return "status " + std::to_string(header->hasStatus() ? static_cast<int32_t>(header->status()) : 0) + ", trace " +
         std::to_string(header->requestTraceId());
}

}  // namespace

// Takes effect for URLs built afterwards; a request that already has its URL keeps the old host.
void KRMDorvanChatSetHosts(const KRMDorvanChatHosts& hosts) {
  std::lock_guard<std::mutex> lock(hostsLock());
  hostsStorage() = hosts;
}

// Returns a copy made under the lock, so both hosts come from the same call of the setter.
KRMDorvanChatHosts KRMDorvanChatGetHosts() {
  std::lock_guard<std::mutex> lock(hostsLock());
  return hostsStorage();
}

// Several statuses share a code: Busy and Unexpected both give 9, RetryLimit and Forwarded both
// give 10. A status not listed falls to the generic failure, so a new server status is not taken
// for success until it gets a case here.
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
  // The constructor dereferences the account, so a missing one has to be stopped here.
  if (!networkApiDelegate) return nullptr;
  // The constructor is protected, which rules out std::make_shared; the shared_ptr is still
  // required, since sending calls shared_from_this().
  return std::shared_ptr<KRMDorvanChatClient>(new KRMDorvanChatClient(networkApiDelegate));
}

// The version is read through the member, because the parameter has been moved from by then. This
// relies on networkApiDelegate_ being declared before clientVersionProto_.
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
  // The count is narrowed to 32 bits without a check, so callers must keep it between 0 and
  // 4294967295.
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
  // The mutator runs before the body is written, so the bytes sent and the logged summary both
  // describe the mutated message. The result is dereferenced below and must not be null.
  request = hooks_.mutatedRequest(std::move(request));
  const std::string urlString = urlStringForPath(path);
  plat::URLRequest urlRequest(plat::URL::URLWithString(urlString));
  urlRequest.setHTTPMethod("POST");
  urlRequest.addValue_forHTTPHeaderField("gzip", "Accept-Encoding");
  urlRequest.addValue_forHTTPHeaderField("application/x-protobuf", "Content-Type");
  urlRequest.addValue_forHTTPHeaderField(networkApiDelegate_->userAgent(), "User-Agent");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(urlRequest);
  auto body = request->data();
  // The size has to be taken before the body is moved into the fetcher.
  const std::string summary = summaryOf(request.get(), body.size());
  fetcher->setPostData(std::move(body));
  // fetch_add returns the old value, so the first request is number 0.
  const uint32_t number = requestNumber_.fetch_add(1);
  issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
      fetcher, urlString, path, summary, responseClass, number, std::move(handler));
}

void KRMDorvanChatClient::generateUploadStreamForDocument_stream_length_boundary(
    KTMMIMEDocument& document, std::shared_ptr<plat::InputStream>* stream, uint64_t* length, std::string* boundary) {
  document.generateInputStream_length_boundary(stream, length, boundary);
}

// Sends a ready-made document as the body. requestProto is there for the log summary only and may
// be null, and the request mutator is not applied in this function.
void KRMDorvanChatClient::issueDorvanMultipartChatRequest_onPath_requestProto_responseClass_completionHandler(
    const std::shared_ptr<KTMMIMEDocument>& document, const std::string& path,
    const std::shared_ptr<PBGeneratedMessage>& requestProto, const ResponseClass& responseClass, RawHandler handler) {
  std::shared_ptr<plat::InputStream> stream;
  uint64_t length = 0;
  std::string boundary;
  generateUploadStreamForDocument_stream_length_boundary(*document, &stream, &length, &boundary);
  // Without a stream there is no body to send, so the request ends before it takes a number or a
  // fetcher.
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
  // The boundary must be the one generated with the stream, since the receiver splits the body at
  // it.
  urlRequest.setValue_forHTTPHeaderField("multipart/related; boundary=" + boundary, "Content-Type");
  // The largest 64-bit length, 18446744073709551615, has 20 digits, so 32 characters are enough
  // with the terminator.
  char lengthText[32];
  std::snprintf(lengthText, sizeof lengthText, "%llu", static_cast<unsigned long long>(length));
  urlRequest.setValue_forHTTPHeaderField(std::string(lengthText), "Content-Length");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(urlRequest);
  fetcher->setPostStream(stream);
  const uint32_t number = requestNumber_.fetch_add(1);
  // Counts the message alone, not the whole upload, which the Content-Length header covers.
  const std::string summary = summaryOf(requestProto.get(), requestProto ? requestProto->serializedSize() : 0);
  issueDorvanRequestWithFetcher_urlString_onPath_requestProto_responseClass_requestNumber_completionHandler(
      fetcher, urlString, path, summary, responseClass, number, std::move(handler));
}

// The common end of both kinds of request; the fetcher arrives with its headers and body set. The
// path parameter is unnamed because the URL already contains it.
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
    // Token and authorization are read just before the fetch begins, not when the request was
    // built, so a request that waited for the main queue goes out with the account's current ones.
    fetcher->setAuthorizer(self->networkApiDelegate_->authorization());
    // Shared because two places may have to answer: the fetch's closure, and the branch below for
    // a fetch that did not begin.
    auto shared = std::make_shared<RawHandler>(std::move(handler));
    const bool began = fetcher->beginFetchWithCompletionHandler(
        [self, urlString, requestSummary, responseClass, requestNumber, refreshToken, shared](
            const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          auto queues = KRCSharedAsyncQueues();
          if (error || !data) {
            // A fetch may end with neither data nor error; a default error then stands in, so it
            // is logged and mapped like any other failure.
            const plat::Error failure = error.value_or(plat::Error());
            queues->dispatchOnSyncQueue([self, urlString, requestSummary, requestNumber, refreshToken, shared,
                                         failure] {
              // The error's own description may carry the answer's body; its
              // domain and code say what happened.
              KRCLogFailure("ChatDorvanError[%u] - %s: %s %" PRId64 "\n%s\n", requestNumber, urlString.c_str(),
                            failure.domain().c_str(), static_cast<int64_t>(failure.code()), requestSummary.c_str());
              const int32_t code = KRMResultCodeForError(failure);
              // Done before the completion is answered, so a caller that reacts by sending again
              // does so after the old token was reported.
              if (code == KRMResultCodeAuthenticationFailure) {
                self->networkApiDelegate_->invalidateAuthenticationWithRefreshToken(refreshToken);
              }
              if (*shared) (*shared)(code, nullptr);
            });
            return;
          }
          // The data is copied into the closure because the reference is not ours to keep once the
          // fetcher's call returns.
          queues->dispatchOnWorkerQueue([self, data = *data, requestSummary, responseClass, requestNumber, shared] {
            // The response mutator is looked up now, so one set while the request was running
            // already applies to its answer.
            auto response = KRMDorvanParsedResponse(responseClass.parse, data, self->responseMutator());
            KRCSharedAsyncQueues()->dispatchOnSyncQueue([requestSummary, responseClass, requestNumber, shared,
                                                         response] {
              auto header = response ? responseClass.header(response) : nullptr;
              // An unparsed body, a missing header and a header without a status all become 0.
              // That is not Ok, which is 1, so none of them passes as success.
              const int32_t status = header && header->hasStatus() ? static_cast<int32_t>(header->status()) : 0;
              const int32_t code = KRMDorvanChatResultCodeForStatus(status);
              if (code != 0) {
                KRCLogFailure("ChatDorvanError[%u] %s:\n%s\n%s\n", requestNumber,
                              header ? header->debugUrl().c_str() : "", requestSummary.c_str(),
                              responseSummaryOf(header, response != nullptr).c_str());
              }
              // The response goes along even when the code is a failure, so callers must decide by
              // the code and not by whether the pointer is set. It is null when the body could not
              // be parsed.
              if (*shared) (*shared)(code, response);
            });
          });
        });
    // No fetch means no answer from the network, so the failure is sent from here, on the sync
    // queue like the other outcomes of this function.
    if (!began) {
      KRCSharedAsyncQueues()->dispatchOnSyncQueue([requestNumber, urlString, requestSummary, shared] {
        KRCLogFailure("ChatDorvanError[%u] - %s: not started\n%s\n", requestNumber, urlString.c_str(),
                      requestSummary.c_str());
        if (*shared) (*shared)(KRMResultCodeGenericFailure, nullptr);
      });
    }
  });
}
