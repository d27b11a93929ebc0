// Executes the queries of the JSON API client: a query becomes a JSON-RPC
// call, a batch one JSON-RPC batch, or an object request a REST call; they
// go out through the service's HTTP fetcher service (uploads through the
// resumable upload fetcher), the answer is parsed on the parse queue into
// API objects, result pages are followed, and the caller is called back
// with (ticket, object, error).
//
// Every execution answers its completion exactly once unless the ticket is
// cancelled: also when the request cannot be built or the fetch cannot
// begin (then with an error and a nil ticket returned).
//
// Requests are built and started on the caller's thread, where the
// callbacks come back (or on the delegate queue when one is set).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApiClient/KTLBatchQuery.h"
#include "ApiClient/KTLObject.h"
#include "ApiClient/KTLQuery.h"
#include "ApiClient/KTLServiceTicket.h"
#include "Platform/Foundation/URL.h"
#include "Toolbox/KTMHTTPFetcherService.h"

namespace plat {
class OperationQueue;
}

inline constexpr const char* kKTLServiceErrorDomain = "com.kavora.KTLServiceDomain";
enum : int32_t {
  kKTLErrorQueryResultMissing = -3000,
  kKTLErrorWaitTimedOut = -3001,
  // The answer to a JSON-RPC call was empty or not JSON.
  kKTLErrorUnexpectedResponse = -3002,
  // The request could not be built or its fetch could not begin.
  kKTLErrorRequestNotStarted = -3003,
};

inline constexpr const char* kKTLServiceTicketParsingStartedNotification = "kKTLServiceTicketParsingStartedNotification";
inline constexpr const char* kKTLServiceTicketParsingStoppedNotification = "kKTLServiceTicketParsingStoppedNotification";

class KTLService : public std::enable_shared_from_this<KTLService> {
 public:
  static constexpr double kRequestTimeout = 60.0;
  static constexpr uint32_t kStandardUploadChunkSize = UINT32_MAX;
  static constexpr uint32_t kMinimumUploadChunkSize = 50000;
  static constexpr uint32_t kMaxNextPages = 25;

  KTLService();
  virtual ~KTLService();
  static std::shared_ptr<KTLService> init() { return std::make_shared<KTLService>(); }

  std::shared_ptr<KTLServiceTicket> executeQuery_completionHandler(const std::shared_ptr<KTLQueryProtocol>& query,
                                                                   KTLServiceCompletionHandler handler);
  // The delegate form: `selector` stands for the delegate's finish message
  // (ticket, object, error); the delegate is kept alive until it was sent.
  std::shared_ptr<KTLServiceTicket> executeQuery_delegate_didFinishSelector(const std::shared_ptr<KTLQueryProtocol>& query,
                                                                           std::shared_ptr<void> delegate,
                                                                           KTLServiceCompletionHandler selector);
  std::shared_ptr<KTLServiceTicket> fetchObjectWithMethodNamed_parameters_objectClass_completionHandler(
      const std::string& methodName, KTLDictionaryRef parameters, const KTLClass* objectClass,
      KTLServiceCompletionHandler handler);
  std::shared_ptr<KTLServiceTicket> fetchObjectWithMethodNamed_parameters_insertingObject_objectClass_completionHandler(
      const std::string& methodName, KTLDictionaryRef parameters, std::shared_ptr<KTLObject> bodyObject,
      const KTLClass* objectClass, KTLServiceCompletionHandler handler);

  // REST forms.
  std::shared_ptr<KTLServiceTicket> fetchObjectWithURL_objectClass_completionHandler(const plat::URL& url,
                                                                                    const KTLClass* objectClass,
                                                                                    KTLServiceCompletionHandler handler);
  std::shared_ptr<KTLServiceTicket> fetchPublicObjectWithURL_objectClass_completionHandler(
      const plat::URL& url, const KTLClass* objectClass, KTLServiceCompletionHandler handler);
  std::shared_ptr<KTLServiceTicket> fetchObjectByInsertingObject_forURL_completionHandler(
      const std::shared_ptr<KTLObject>& object, const plat::URL& url, KTLServiceCompletionHandler handler);
  std::shared_ptr<KTLServiceTicket> fetchObjectByUpdatingObject_forURL_completionHandler(
      const std::shared_ptr<KTLObject>& object, const plat::URL& url, KTLServiceCompletionHandler handler);
  std::shared_ptr<KTLServiceTicket> deleteResourceURL_ETag_completionHandler(const plat::URL& url,
                                                                            const std::optional<std::string>& etag,
                                                                            KTLServiceCompletionHandler handler);

  // Runs the current run loop until the ticket called back or the timeout
  // (seconds) passed; true when it ended without error.
  static bool waitForTicket_timeout_fetchedObject_error(const std::shared_ptr<KTLServiceTicket>& ticket,
                                                        double seconds, std::shared_ptr<KTLObject>* object,
                                                        std::optional<plat::Error>* error);

  // Settings.
  const std::string& userAgent() const { return userAgent_; }
  void setUserAgent(const std::string& agent);
  void setExactUserAgent(std::string agent) { userAgent_ = std::move(agent); }
  const std::string& userAgentAddition() const { return userAgentAddition_; }
  void setUserAgentAddition(std::string a) { userAgentAddition_ = std::move(a); }
  std::string requestUserAgent() const;
  const std::string& apiVersion() const { return apiVersion_; }
  void setApiVersion(std::string v) { apiVersion_ = std::move(v); }
  const plat::URL& rpcURL() const { return rpcURL_; }
  void setRpcURL(plat::URL url) { rpcURL_ = std::move(url); }
  const plat::URL& rpcUploadURL() const { return rpcUploadURL_; }
  void setRpcUploadURL(plat::URL url) { rpcUploadURL_ = std::move(url); }
  const std::string& APIKey() const { return apiKey_; }
  void setAPIKey(std::string key) { apiKey_ = std::move(key); }
  bool isRESTDataWrapperRequired() const { return isRESTDataWrapperRequired_; }
  void setRESTDataWrapperRequired(bool r) { isRESTDataWrapperRequired_ = r; }
  const std::optional<KTLStringMap>& urlQueryParameters() const { return urlQueryParameters_; }
  void setUrlQueryParameters(std::optional<KTLStringMap> p) { urlQueryParameters_ = std::move(p); }
  const std::optional<KTLStringMap>& additionalHTTPHeaders() const { return additionalHTTPHeaders_; }
  void setAdditionalHTTPHeaders(std::optional<KTLStringMap> h) { additionalHTTPHeaders_ = std::move(h); }
  const KTLSurrogatesRef& surrogates() const { return surrogates_; }
  void setSurrogates(KTLSurrogatesRef s) { surrogates_ = std::move(s); }
  bool shouldFetchNextPages() const { return shouldFetchNextPages_; }
  void setShouldFetchNextPages(bool f) { shouldFetchNextPages_ = f; }
  bool isRetryEnabled() const { return isRetryEnabled_; }
  void setRetryEnabled(bool e) { isRetryEnabled_ = e; }
  KTLServiceTicket::RetryBlock retryBlock() const { return retryBlock_; }
  void setRetryBlock(KTLServiceTicket::RetryBlock b) { retryBlock_ = std::move(b); }
  double maxRetryInterval() const { return maxRetryInterval_; }
  void setMaxRetryInterval(double s) { maxRetryInterval_ = s; }
  KTLServiceTicket::UploadProgressBlock uploadProgressBlock() const { return uploadProgressBlock_; }
  void setUploadProgressBlock(KTLServiceTicket::UploadProgressBlock b) { uploadProgressBlock_ = std::move(b); }
  uint32_t serviceUploadChunkSize() const { return uploadChunkSize_; }
  void setServiceUploadChunkSize(uint32_t size);
  static uint32_t defaultServiceUploadChunkSize();
  std::shared_ptr<plat::OperationQueue> parseQueue() const { return parseQueue_; }
  void setParseQueue(std::shared_ptr<plat::OperationQueue> q) { parseQueue_ = std::move(q); }
  const std::shared_ptr<KTMHTTPFetcherService>& fetcherService() const { return fetcherService_; }
  void setFetcherService(std::shared_ptr<KTMHTTPFetcherService> s) { fetcherService_ = std::move(s); }
  void setServiceProperty_forKey(std::any value, const std::string& key);
  std::any servicePropertyForKey(const std::string& key) const;
  std::any serviceUserData() const { return servicePropertyForKey("_userData"); }
  const std::map<std::string, std::any>& serviceProperties() const { return serviceProperties_; }

  // Forwarded to the fetcher service.
  std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer() const { return fetcherService_->authorizer(); }
  void setAuthorizer(std::shared_ptr<KTMFetcherAuthorizationProtocol> a) { fetcherService_->setAuthorizer(std::move(a)); }
  int32_t cookieStorageMethod() const { return fetcherService_->cookieStorageMethod(); }
  void setCookieStorageMethod(int32_t m) { fetcherService_->setCookieStorageMethod(m); }
  bool shouldFetchInBackground() const { return fetcherService_->shouldFetchInBackground(); }
  void setShouldFetchInBackground(bool b) { fetcherService_->setShouldFetchInBackground(b); }
  std::shared_ptr<plat::OperationQueue> delegateQueue() const { return fetcherService_->delegateQueue(); }
  void setDelegateQueue(std::shared_ptr<plat::OperationQueue> q) { fetcherService_->setDelegateQueue(std::move(q)); }
  const std::vector<std::string>& runLoopModes() const { return fetcherService_->runLoopModes(); }
  void setRunLoopModes(std::vector<std::string> m) { fetcherService_->setRunLoopModes(std::move(m)); }

  // The JSON-RPC call object of one query.
  KTLDictionaryRef rpcPayloadForMethodNamed_parameters_bodyObject_requestID(const std::string& methodName,
                                                                            const KTLDictionaryRef& parameters,
                                                                            const std::shared_ptr<KTLObject>& bodyObject,
                                                                            const std::string& requestID) const;
  plat::URLRequest requestForURL_ETag_httpMethod_isREST_additionalHeaders(
      const plat::URL& url, const std::optional<std::string>& etag, const std::optional<std::string>& httpMethod,
      bool isREST, const std::optional<KTLStringMap>& queryHeaders, const std::shared_ptr<KTLObject>& bodyObject) const;

 private:
  friend class KTLServiceTicket;
  using Ticket = std::shared_ptr<KTLServiceTicket>;

  Ticket fetchObjectWithMethodNamed(const std::string& methodName, const KTLClass* objectClass,
                                    KTLDictionaryRef parameters, std::shared_ptr<KTLObject> bodyObject,
                                    std::string requestID, const std::optional<KTLStringMap>& urlQueryParameters,
                                    KTLServiceCompletionHandler handler,
                                    std::shared_ptr<KTLQueryProtocol> executingQuery, Ticket ticket);
  Ticket executeBatchQuery(const std::shared_ptr<KTLBatchQuery>& batch, KTLServiceCompletionHandler handler,
                           Ticket ticket);
  Ticket fetchObjectWithURL(const plat::URL& url, const KTLClass* objectClass, std::shared_ptr<KTLObject> bodyObject,
                            std::optional<plat::Data> dataToPost, const std::optional<std::string>& etag,
                            const std::optional<std::string>& httpMethod, bool mayAuthorize, bool isREST,
                            KTLServiceCompletionHandler handler, std::shared_ptr<KTLQueryProtocol> executingQuery,
                            Ticket ticket);
  Ticket restFetch(const plat::URL& url, const KTLClass* objectClass, std::shared_ptr<KTLObject> bodyObject,
                   const std::optional<std::string>& etag, const std::optional<std::string>& httpMethod,
                   bool mayAuthorize, KTLServiceCompletionHandler handler);
  // Answers a completion that no fetch will answer, on this thread's run
  // loop after the caller got its (nil) ticket.
  void failToStart(const KTLServiceCompletionHandler& handler, const Ticket& ticket, const std::string& reason);
  KTMHTTPFetcher::Ptr uploadFetcherWithRequest_params(const plat::URLRequest& request,
                                                      const std::shared_ptr<KTLUploadParameters>& params);
  void objectFetcher_finishedWithData_error(const Ticket& ticket, const KTMHTTPFetcher::Ptr& fetcher,
                                            const std::optional<plat::Data>& data, std::optional<plat::Error> error);
  void prepareToParseObjectForTicket(const Ticket& ticket, const plat::Data& data);
  void parseObjectFromData(const Ticket& ticket, const std::shared_ptr<KTLServiceTicket::FetchContext>& context,
                           const plat::Data& data, const std::shared_ptr<plat::Operation>& operation);
  void handleParsedObjectForTicket(const Ticket& ticket, const std::shared_ptr<KTLServiceTicket::FetchContext>& context);
  std::shared_ptr<KTLQueryProtocol> nextPageQueryForQuery_result_ticket(const std::shared_ptr<KTLQueryProtocol>& query,
                                                                       const std::shared_ptr<KTLObject>& result,
                                                                       const Ticket& ticket);
  bool fetchNextPageWithQuery_completionHandler_ticket(const std::shared_ptr<KTLQueryProtocol>& query,
                                                       KTLServiceCompletionHandler handler, const Ticket& ticket);
  std::shared_ptr<KTLObject> mergedNewResultObject_oldResultObject_forQuery(const std::shared_ptr<KTLObject>& newResult,
                                                                           const std::shared_ptr<KTLObject>& oldResult,
                                                                           const std::shared_ptr<KTLQueryProtocol>& query);

  std::shared_ptr<plat::OperationQueue> parseQueue_;
  std::string userAgent_;
  std::shared_ptr<KTMHTTPFetcherService> fetcherService_;
  std::string userAgentAddition_;
  std::map<std::string, std::any> serviceProperties_;
  KTLSurrogatesRef surrogates_;
  KTLServiceTicket::UploadProgressBlock uploadProgressBlock_;
  KTLServiceTicket::RetryBlock retryBlock_;
  bool isRetryEnabled_ = false;
  double maxRetryInterval_ = 0;
  uint32_t uploadChunkSize_ = 0;
  bool shouldFetchNextPages_ = false;
  std::string apiKey_;
  bool isRESTDataWrapperRequired_ = false;
  std::string apiVersion_;
  plat::URL rpcURL_, rpcUploadURL_;
  std::optional<KTLStringMap> urlQueryParameters_;
  std::optional<KTLStringMap> additionalHTTPHeaders_;
};
