// A batch of queries sent as one JSON-RPC batch, and the batch's answer by
// request id: successes (result objects) and failures (JSON-RPC errors).
//
// A batch query is built on one thread and handed to the service.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ApiClient/KTLErrorObject.h"
#include "ApiClient/KTLObject.h"
#include "ApiClient/KTLQuery.h"

class KTLBatchQuery : public KTLQueryProtocol {
 public:
  static std::shared_ptr<KTLBatchQuery> batchQuery() { return std::make_shared<KTLBatchQuery>(); }
  static std::shared_ptr<KTLBatchQuery> batchQueryWithQueries(const std::vector<std::shared_ptr<KTLQuery>>& queries);

  const std::vector<std::shared_ptr<KTLQuery>>& queries() const { return queries_; }
  void setQueries(std::vector<std::shared_ptr<KTLQuery>> queries);
  void addQuery(std::shared_ptr<KTLQuery> query);
  // The member with the id; the map is rebuilt from the members on a miss.
  std::shared_ptr<KTLQuery> queryForRequestID(const std::string& requestID);

  bool isBatchQuery() const override { return true; }
  bool shouldSkipAuthorization() const override { return skipAuthorization_; }
  void setShouldSkipAuthorization(bool skip) { skipAuthorization_ = skip; }
  std::optional<KTLStringMap> additionalHTTPHeaders() const override { return additionalHTTPHeaders_; }
  void setAdditionalHTTPHeaders(std::optional<KTLStringMap> h) { additionalHTTPHeaders_ = std::move(h); }
  std::optional<KTLStringMap> urlQueryParameters() const override { return urlQueryParameters_; }
  void setUrlQueryParameters(std::optional<KTLStringMap> p) { urlQueryParameters_ = std::move(p); }
  std::shared_ptr<KTLUploadParameters> uploadParameters() const override { return nullptr; }
  void executionDidStop() override;
  // Copies of every member, the skip flag and the headers; not the URL
  // query parameters.
  std::shared_ptr<KTLQueryProtocol> copyQuery() const override { return copy(); }
  std::shared_ptr<KTLBatchQuery> copy() const;
  std::string description() const;

 private:
  std::vector<std::shared_ptr<KTLQuery>> queries_;
  std::map<std::string, std::shared_ptr<KTLQuery>> requestIDMap_;
  bool skipAuthorization_ = false;
  std::optional<KTLStringMap> additionalHTTPHeaders_;
  std::optional<KTLStringMap> urlQueryParameters_;
};

class KTLBatchResult : public KTLObject {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }

  std::map<std::string, KTLValue>& successes() { return successes_; }
  const std::map<std::string, KTLValue>& successes() const { return successes_; }
  std::map<std::string, std::shared_ptr<KTLErrorObject>>& failures() { return failures_; }
  const std::map<std::string, std::shared_ptr<KTLErrorObject>>& failures() const { return failures_; }

  bool adoptsBatchItemCreation() const override { return true; }
  // Splits the answer array: an element with "error" becomes a failure, the
  // "result" of any other a success parsed with the class the map gives
  // for its id (the null value when nothing can be made).
  void createItemsWithClassMap(const KTLBatchClassMap* classMap) override;
  std::shared_ptr<KTLBatchResult> copyResult() const;
  std::string description() const;

 private:
  std::map<std::string, KTLValue> successes_;
  std::map<std::string, std::shared_ptr<KTLErrorObject>> failures_;
};
