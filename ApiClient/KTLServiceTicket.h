// One execution of a query by the service: it carries the settings copied
// from the service, the fetch in progress (the latest page's while paging),
// the posted and fetched objects, the executing and original queries, the
// final error and whether the callbacks have run.
//
// Used on the thread that executed the query (where its callbacks run) or
// the service's delegate queue; the parse in progress is an operation on the
// parse queue.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ApiClient/KTLObject.h"
#include "ApiClient/KTLQueryProtocol.h"
#include "Platform/Foundation/Error.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace plat {
class Operation;
class RunLoop;
}  // namespace plat
class KTLService;
class KTLQuery;

class KTLServiceTicket : public std::enable_shared_from_this<KTLServiceTicket> {
 public:
  using RetryBlock = std::function<bool(const std::shared_ptr<KTLServiceTicket>& ticket, bool suggestedWillRetry,
                                        const plat::Error& error)>;
  using UploadProgressBlock = std::function<void(const std::shared_ptr<KTLServiceTicket>& ticket,
                                                 uint64_t totalBytesSent, uint64_t totalBytesExpected)>;

  static std::shared_ptr<KTLServiceTicket> ticketForService(const std::shared_ptr<KTLService>& service);

  // Stops the fetch and the parse; no callback is made.
  void cancelTicket();
  void pauseUpload();
  void resumeUpload();
  bool isUploadPaused();

  std::shared_ptr<KTLService> service() const { return service_; }
  int32_t statusCode() const;
  // The executing batch's member with the id (none for a single query).
  std::shared_ptr<KTLQuery> queryForRequestID(const std::string& requestID) const;

  void setProperty_forKey(std::any value, const std::string& key);
  std::any propertyForKey(const std::string& key) const;
  const std::map<std::string, std::any>& properties() const { return ticketProperties_; }
  std::any userData() const { return propertyForKey("_userData"); }
  void setUserData(std::any data) { setProperty_forKey(std::move(data), "_userData"); }

  const KTLSurrogatesRef& surrogates() const { return surrogates_; }
  void setSurrogates(KTLSurrogatesRef s) { surrogates_ = std::move(s); }
  KTMHTTPFetcher::Ptr objectFetcher() const { return objectFetcher_; }
  UploadProgressBlock uploadProgressBlock() const { return uploadProgressBlock_; }
  void setUploadProgressBlock(UploadProgressBlock block);
  RetryBlock retryBlock() const { return retryBlock_; }
  void setRetryBlock(RetryBlock block) { retryBlock_ = std::move(block); }
  bool isRetryEnabled() const { return isRetryEnabled_; }
  void setRetryEnabled(bool enabled) { isRetryEnabled_ = enabled; }
  double maxRetryInterval() const { return maxRetryInterval_; }
  void setMaxRetryInterval(double seconds) { maxRetryInterval_ = seconds; }
  bool shouldFetchNextPages() const { return shouldFetchNextPages_; }
  void setShouldFetchNextPages(bool fetch) { shouldFetchNextPages_ = fetch; }
  const std::string& APIKey() const { return apiKey_; }
  void setAPIKey(std::string key) { apiKey_ = std::move(key); }
  std::shared_ptr<KTLObject> postedObject() const { return postedObject_; }
  std::shared_ptr<KTLObject> fetchedObject() const { return fetchedObject_; }
  std::shared_ptr<KTLQueryProtocol> executingQuery() const { return executingQuery_; }
  std::shared_ptr<KTLQueryProtocol> originalQuery() const { return originalQuery_; }
  const std::optional<plat::Error>& fetchError() const { return fetchError_; }
  bool hasCalledCallback() const { return hasCalledCallback_; }
  uint32_t pagesFetchedCounter() const { return pagesFetchedCounter_; }
  bool isREST() const { return isREST_; }

  // Names the service, whether a developer key is set (never its value) and
  // the fetcher.
  std::string description() const;

 private:
  friend class KTLService;

  // The context of the fetch in progress (what the fetch carries to its
  // callbacks and its parse).
  struct FetchContext {
    const KTLClass* objectClass = nullptr;
    KTLServiceCompletionHandler completionHandler;
    std::shared_ptr<KTLBatchClassMap> batchClassMap;
    std::shared_ptr<plat::RunLoop> callbackThread;
    std::vector<std::string> runLoopModes;
    bool parseNotification = false;
    std::string contentType;  // of the answer, read on the callback thread
    std::shared_ptr<KTLObject> parsedObject;
    std::optional<plat::Error> fetchError;
  };

  std::shared_ptr<KTLService> service_;
  std::map<std::string, std::any> ticketProperties_;
  KTLSurrogatesRef surrogates_;
  KTMHTTPFetcher::Ptr objectFetcher_;
  UploadProgressBlock uploadProgressBlock_;
  RetryBlock retryBlock_;
  bool isRetryEnabled_ = false;
  double maxRetryInterval_ = 0;
  bool shouldFetchNextPages_ = false;
  std::string apiKey_;
  std::shared_ptr<KTLObject> postedObject_;
  std::shared_ptr<KTLObject> fetchedObject_;
  std::shared_ptr<KTLQueryProtocol> executingQuery_;
  std::shared_ptr<KTLQueryProtocol> originalQuery_;
  std::optional<plat::Error> fetchError_;
  bool hasCalledCallback_ = false;
  uint32_t pagesFetchedCounter_ = 0;
  bool isREST_ = false;
  std::shared_ptr<plat::Operation> parseOperation_;
  std::shared_ptr<FetchContext> context_;
};

// The fetcher property that names the ticket whose fetch it runs.
inline constexpr const char* kKTLFetcherTicketKey = "_ticket";

// What the API client adds to a fetcher: the ticket whose fetch it runs,
// from the first request until the answer was delivered or the ticket
// cancelled; null for any other fetcher.
namespace KTLServiceTicketAdditions {
std::shared_ptr<KTLServiceTicket> ticket(const KTMHTTPFetcher& fetcher);
}  // namespace KTLServiceTicketAdditions
