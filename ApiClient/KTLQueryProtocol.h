// What the service needs of an executable query: a single method call
// (KTLQuery) or a batch of them (KTLBatchQuery).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"

class KTLObject;
class KTLServiceTicket;
class KTLUploadParameters;

// Every completion of the client gets (ticket, object, error).
using KTLServiceCompletionHandler = std::function<void(const std::shared_ptr<KTLServiceTicket>& ticket,
                                                       const std::shared_ptr<KTLObject>& object,
                                                       const std::optional<plat::Error>& error)>;
using KTLStringMap = std::map<std::string, std::string>;

class KTLQueryProtocol {
 public:
  virtual ~KTLQueryProtocol() = default;
  virtual bool isBatchQuery() const = 0;
  virtual bool shouldSkipAuthorization() const = 0;
  // The service is done with the query: drop its completion closures.
  virtual void executionDidStop() = 0;
  virtual std::optional<KTLStringMap> additionalHTTPHeaders() const = 0;
  virtual std::optional<KTLStringMap> urlQueryParameters() const = 0;
  virtual std::shared_ptr<KTLUploadParameters> uploadParameters() const = 0;
  virtual std::shared_ptr<KTLQueryProtocol> copyQuery() const = 0;
};
