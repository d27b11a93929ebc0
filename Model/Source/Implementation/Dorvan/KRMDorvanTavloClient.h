// The call API client of one account: resolves a call from an external key
// or from invitees, reads a call and its participants, and uploads a
// finished call's performance log. One protocol-buffer request posted over
// HTTPS to a method path, one response whose header status becomes the
// model's result code.
//
// Threads: queries start on the calling thread (the main queue); a
// transport error answers there, every other answer comes on the callback
// queue; bodies are parsed on the worker queue. The call-log upload may be
// asked on any queue (the analytics queue) and answers on the analytics
// queue. Failure lines carry the request number, URL and the request's kind
// and size, never its fields (they name people and calls).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Completion.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanMessageHooks.h"

class CPBClientClientVersion;
class CPBClientInviteeId;
class CPBClientRequestHeader;
class CPBClientResponseHeader;
class KRMUserAccount;
class KTMHTTPFetcher;
class PBGeneratedMessage;
class TAPBLogData;
class TAPBTavloParticipantSearchResponse;
class TAPBTavloQueryResponse;
class TAPBTavloResolveResponse;

// The API front end's hosts for the call API (settings; the build's front
// end by default).
struct KRMDorvanTavloHosts {
  std::string productionHost;
  std::string sandboxStagingHost;
};
void KRMDorvanTavloSetHosts(const KRMDorvanTavloHosts& hosts);
KRMDorvanTavloHosts KRMDorvanTavloGetHosts();

class KRMDorvanTavloClient : public std::enable_shared_from_this<KRMDorvanTavloClient> {
 public:
  template <class R>
  using Handler = std::function<void(int32_t code, std::shared_ptr<R> response)>;
  using MessageMutator = std::function<std::shared_ptr<PBGeneratedMessage>(std::shared_ptr<PBGeneratedMessage>)>;

  static std::shared_ptr<KRMDorvanTavloClient> initWithNetworkApiDelegate(
      const std::shared_ptr<KRMUserAccount>& networkApiDelegate);
  ~KRMDorvanTavloClient();

  // Empty for a server type without a URL (only 0 to 3 have one).
  static std::string urlStringForPath(const std::string& path);

  void resolveTavloForExternalId_externalService_completionHandler(const std::string& externalId,
                                                                   const std::string& externalService,
                                                                   Handler<TAPBTavloResolveResponse> handler);
  void resolveTavloForInviteeIds_completionHandler(const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
                                                   Handler<TAPBTavloResolveResponse> handler);
  void fetchTavloDetailsForTavloId_completionHandler(const std::string& tavloId, Handler<TAPBTavloQueryResponse> handler);
  void fetchTavloParticipantsForTavloId_completionHandler(const std::string& tavloId,
                                                          Handler<TAPBTavloParticipantSearchResponse> handler);
  void reportCallPerfStats_sessionId_completionHandler(const std::shared_ptr<TAPBLogData>& logData,
                                                       const std::string& sessionId,
                                                       std::function<void(int32_t code)> handler);

  MessageMutator requestMutator() const;
  void setRequestMutator(MessageMutator mutator);
  MessageMutator responseMutator() const;
  void setResponseMutator(MessageMutator mutator);

  // The header of every call API request: client version and language only.
  std::shared_ptr<CPBClientRequestHeader> clientRequestHeader() const;

 private:
  struct ResponseClass {
    std::function<std::shared_ptr<PBGeneratedMessage>(const std::vector<uint8_t>&)> parse;
    std::function<std::shared_ptr<CPBClientResponseHeader>(const std::shared_ptr<PBGeneratedMessage>&)> header;
  };
  // Lost on its way (a fetch that never answered), it answers the generic
  // failure.
  using RawHandler = plat::Completion<std::shared_ptr<PBGeneratedMessage>>;

  explicit KRMDorvanTavloClient(std::shared_ptr<KRMUserAccount> networkApiDelegate);
  std::shared_ptr<KTMHTTPFetcher> fetcherForPath_body(const std::string& urlString, std::vector<uint8_t> body) const;
  void issueDorvanTavloRequest_onPath_responseClass_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                                      const std::string& path,
                                                                      const ResponseClass& responseClass,
                                                                      RawHandler handler);
  // The shape of the call API's requests: sent on `path`, answered with the
  // response read as the type the caller asked for.
  template <class Response>
  void issueDorvanTavloRequest_onPath_completionHandler(std::shared_ptr<PBGeneratedMessage> request,
                                                        const std::string& path, Handler<Response> handler);
  void issueCallPerfRequestWithData_onPath_responseClass_completionHandler(std::vector<uint8_t> data,
                                                                           const std::string& path,
                                                                           const ResponseClass& responseClass,
                                                                           RawHandler handler);
  // Main queue: numbers the request and starts the fetch.
  void startFetch(const std::shared_ptr<KTMHTTPFetcher>& fetcher, const std::string& urlString,
                  const std::string& requestSummary, const ResponseClass& responseClass, RawHandler handler);

  std::shared_ptr<KRMUserAccount> networkApiDelegate_;
  KRMDorvanMessageHooks hooks_;
  std::shared_ptr<CPBClientClientVersion> clientVersionProto_;
  std::atomic<uint32_t> requestNumber_{0};
};
