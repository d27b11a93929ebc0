#include "ApiClient/KTLService.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>

#include "ApiClient/KTLJSONParser.h"
#include "ApiClient/KTLUtilities.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPUploadFetcher.h"

namespace {

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string contentTypeOf(const KTMHTTPFetcher::Ptr& fetcher) {
  if (auto headers = fetcher->responseHeaders()) {
    auto it = headers->find("Content-Type");
    if (it != headers->end()) return it->second;
  }
  return "";
}

plat::Error serviceError(int32_t code, const std::string& reason) {
  return plat::Error(kKTLServiceErrorDomain, code, {{plat::kLocalizedFailureReasonErrorKey, plat::Value(reason)}});
}

std::string queryString(const plat::URL& url, const std::optional<KTLStringMap>& params) {
  if (!params || params->empty()) return url.absoluteString();
  return KTLUtilities::URLWithString_queryParameters(url.absoluteString(), *params).value_or(url.absoluteString());
}

}  // namespace

// ---- KTLService ----

KTLService::KTLService()
    : parseQueue_(plat::OperationQueue::operationQueue()), fetcherService_(KTMHTTPFetcherService::init()) {
  setServiceUploadChunkSize(kStandardUploadChunkSize);
}

KTLService::~KTLService() = default;

void KTLService::setUserAgent(const std::string& agent) { userAgent_ = KTMUserAgentSafeString(agent).value_or(""); }

std::string KTLService::requestUserAgent() const {
  std::string text = userAgent_;
  if (text.empty()) text = KTMBundleUserAgentIdentifier();
  std::string product = kRellixAPIClientProduct;
  std::string lower = text, lowerProduct = product;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : lowerProduct) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lowerProduct.empty() && lower.find(lowerProduct) != std::string::npos) return text;
  return text + " " + product + "/" + KTLVersionString() + " " + KTMDeviceSystemVersionString() +
         (userAgentAddition_.empty() ? "" : " " + userAgentAddition_) + " (gzip)";
}

uint32_t KTLService::defaultServiceUploadChunkSize() {
  return KTMHTTPFetcher::doesSupportSentDataCallback() ? 1000000u : 75000u;
}

void KTLService::setServiceUploadChunkSize(uint32_t size) {
  uploadChunkSize_ = size == kStandardUploadChunkSize ? defaultServiceUploadChunkSize() : size;
}

void KTLService::setServiceProperty_forKey(std::any value, const std::string& key) {
  if (!value.has_value()) {
    serviceProperties_.erase(key);
  } else {
    serviceProperties_[key] = std::move(value);
  }
}

std::any KTLService::servicePropertyForKey(const std::string& key) const {
  auto it = serviceProperties_.find(key);
  return it == serviceProperties_.end() ? std::any() : it->second;
}

KTLDictionaryRef KTLService::rpcPayloadForMethodNamed_parameters_bodyObject_requestID(
    const std::string& methodName, const KTLDictionaryRef& parameters, const std::shared_ptr<KTLObject>& bodyObject,
    const std::string& requestID) const {
  auto payload = std::make_shared<KTLDictionary>();
  (*payload)["jsonrpc"] = KTLValue("2.0");
  (*payload)["method"] = KTLValue(methodName);
  (*payload)["id"] = KTLValue(requestID);
  if (!apiVersion_.empty()) (*payload)["apiVersion"] = KTLValue(apiVersion_);
  KTLDictionaryRef params = parameters;
  if (!apiKey_.empty() || bodyObject) {
    params = params ? std::make_shared<KTLDictionary>(*params) : std::make_shared<KTLDictionary>();
    if (!apiKey_.empty() && !params->count("key")) (*params)["key"] = KTLValue(apiKey_);
    if (bodyObject && bodyObject->JSON()) (*params)["resource"] = bodyObject->JSON();
  }
  if (params && !params->empty()) (*payload)["params"] = KTLValue(params);
  return payload;
}

plat::URLRequest KTLService::requestForURL_ETag_httpMethod_isREST_additionalHeaders(
    const plat::URL& url, const std::optional<std::string>& givenETag, const std::optional<std::string>& httpMethod,
    bool isREST, const std::optional<KTLStringMap>& queryHeaders, const std::shared_ptr<KTLObject>& bodyObject) const {
  plat::URLRequest request(url);
  request.setTimeoutInterval(kRequestTimeout);
  request.setCachePolicy(plat::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  request.setValue_forHTTPHeaderField(requestUserAgent(), "User-Agent");
  if (httpMethod) request.setHTTPMethod(*httpMethod);
  std::optional<std::string> etag = givenETag;
  if (!etag && bodyObject) {
    KTLValue e = bodyObject->JSONValueForKey("etag");
    if (e.isString()) etag = *e.stringIf();
  }
  if (etag && !etag->empty()) {
    const std::string method = httpMethod.value_or("");
    if (method.empty() || strcasecmp(method.c_str(), "GET") == 0) {
      request.setValue_forHTTPHeaderField(*etag, "If-None-Match");
    } else if ((strcasecmp(method.c_str(), "PUT") == 0 || strcasecmp(method.c_str(), "DELETE") == 0 ||
                strcasecmp(method.c_str(), "PATCH") == 0) &&
               etag->rfind("W/", 0) != 0) {
      // A weak ETag cannot guard a change.
      request.setValue_forHTTPHeaderField(*etag, "If-Match");
    }
  }
  request.setValue_forHTTPHeaderField(std::string(isREST ? "application/json" : "application/json-rpc"), "Accept");
  request.setValue_forHTTPHeaderField(
      std::string(isREST ? "application/json; charset=utf-8" : "application/json-rpc; charset=utf-8"), "Content-Type");
  request.setValue_forHTTPHeaderField(std::string("no-cache"), "Cache-Control");
  if (additionalHTTPHeaders_)
    for (const auto& [k, v] : *additionalHTTPHeaders_) request.setValue_forHTTPHeaderField(v, k);
  if (queryHeaders)
    for (const auto& [k, v] : *queryHeaders) request.setValue_forHTTPHeaderField(v, k);
  return request;
}

// -- execution --

std::shared_ptr<KTLServiceTicket> KTLService::executeQuery_completionHandler(
    const std::shared_ptr<KTLQueryProtocol>& query, KTLServiceCompletionHandler handler) {
  if (!query) {
    failToStart(handler, nullptr, "no query");
    return nullptr;
  }
  if (auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(query)) return executeBatchQuery(batch, handler, nullptr);
  auto single = std::dynamic_pointer_cast<KTLQuery>(query);
  if (!single) {
    failToStart(handler, nullptr, "not a query");
    return nullptr;
  }
  auto copy = single->copy();
  return fetchObjectWithMethodNamed(copy->methodName(), copy->expectedObjectClass(), copy->JSON(), copy->bodyObject(),
                                    copy->requestID(), copy->urlQueryParameters(), handler, copy, nullptr);
}

std::shared_ptr<KTLServiceTicket> KTLService::executeQuery_delegate_didFinishSelector(
    const std::shared_ptr<KTLQueryProtocol>& query, std::shared_ptr<void> delegate, KTLServiceCompletionHandler selector) {
  if (!delegate || !selector) return executeQuery_completionHandler(query, nullptr);
  return executeQuery_completionHandler(
      query, [delegate, selector](const std::shared_ptr<KTLServiceTicket>& ticket, const std::shared_ptr<KTLObject>& object,
                                  const std::optional<plat::Error>& error) { selector(ticket, object, error); });
}

std::shared_ptr<KTLServiceTicket> KTLService::fetchObjectWithMethodNamed_parameters_objectClass_completionHandler(
    const std::string& methodName, KTLDictionaryRef parameters, const KTLClass* objectClass,
    KTLServiceCompletionHandler handler) {
  return fetchObjectWithMethodNamed(methodName, objectClass, std::move(parameters), nullptr, "", std::nullopt, handler,
                                    nullptr, nullptr);
}

std::shared_ptr<KTLServiceTicket>
KTLService::fetchObjectWithMethodNamed_parameters_insertingObject_objectClass_completionHandler(
    const std::string& methodName, KTLDictionaryRef parameters, std::shared_ptr<KTLObject> bodyObject,
    const KTLClass* objectClass, KTLServiceCompletionHandler handler) {
  return fetchObjectWithMethodNamed(methodName, objectClass, std::move(parameters), std::move(bodyObject), "",
                                    std::nullopt, handler, nullptr, nullptr);
}

KTLService::Ticket KTLService::fetchObjectWithMethodNamed(const std::string& methodName, const KTLClass* objectClass,
                                                          KTLDictionaryRef parameters,
                                                          std::shared_ptr<KTLObject> bodyObject, std::string requestID,
                                                          const std::optional<KTLStringMap>& urlQueryParameters,
                                                          KTLServiceCompletionHandler handler,
                                                          std::shared_ptr<KTLQueryProtocol> executingQuery,
                                                          Ticket ticket) {
  if (methodName.empty()) {
    failToStart(handler, ticket, "empty method name");
    return nullptr;
  }
  if (requestID.empty()) requestID = KTLQuery::nextRequestID();
  auto upload = executingQuery ? executingQuery->uploadParameters() : nullptr;
  std::optional<plat::Data> body;
  if (!upload || !upload->shouldSendUploadOnly()) {
    auto payload = rpcPayloadForMethodNamed_parameters_bodyObject_requestID(methodName, parameters, bodyObject, requestID);
    body = KTLJSONParser::dataWithObject_humanReadable_error(KTLValue(payload), false);
    if (!body) {
      failToStart(handler, ticket, "the call cannot be written as JSON");
      return nullptr;
    }
  }
  const plat::URL& endpoint = upload ? rpcUploadURL_ : rpcURL_;
  plat::URL url = plat::URL::URLWithString(queryString(endpoint, urlQueryParameters));
  const bool mayAuthorize = !(executingQuery && executingQuery->shouldSkipAuthorization());
  auto result = fetchObjectWithURL(url, objectClass, bodyObject, std::move(body), std::nullopt, std::string("POST"),
                                   mayAuthorize, false, handler, executingQuery, ticket);
  if (result && result->objectFetcher_) {
    if (result->pagesFetchedCounter_ == 0) {
      result->objectFetcher_->setComment(methodName);
    } else {
      result->objectFetcher_->setComment(methodName + " (page " + std::to_string(result->pagesFetchedCounter_ + 1) + ")");
    }
  }
  return result;
}

KTLService::Ticket KTLService::executeBatchQuery(const std::shared_ptr<KTLBatchQuery>& batch,
                                                 KTLServiceCompletionHandler handler, Ticket ticket) {
  auto copy = batch->copy();
  if (copy->queries().empty()) {
    failToStart(handler, ticket, "empty batch");
    return nullptr;
  }
  auto calls = std::make_shared<KTLArray>();
  std::set<std::string> ids;
  for (const auto& q : copy->queries()) {
    if (q->methodName().empty() || q->requestID().empty() || !ids.insert(q->requestID()).second) {
      failToStart(handler, ticket, "a batch member has no method, no id or a repeated id");
      return nullptr;
    }
    calls->push_back(KTLValue(rpcPayloadForMethodNamed_parameters_bodyObject_requestID(q->methodName(), q->JSON(),
                                                                                        q->bodyObject(), q->requestID())));
  }
  auto body = KTLJSONParser::dataWithObject_humanReadable_error(KTLValue(calls), false);
  if (!body) {
    failToStart(handler, ticket, "the batch cannot be written as JSON");
    return nullptr;
  }
  plat::URL url = plat::URL::URLWithString(queryString(rpcURL_, batch->urlQueryParameters()));
  return fetchObjectWithURL(url, &KTLBatchResult::staticClass(), nullptr, std::move(body), std::nullopt,
                            std::string("POST"), !batch->shouldSkipAuthorization(), false, handler, batch, ticket);
}

KTLService::Ticket KTLService::restFetch(const plat::URL& url, const KTLClass* objectClass,
                                         std::shared_ptr<KTLObject> bodyObject, const std::optional<std::string>& etag,
                                         const std::optional<std::string>& httpMethod, bool mayAuthorize,
                                         KTLServiceCompletionHandler handler) {
  if (!url.isValid()) {
    failToStart(handler, nullptr, "no URL");
    return nullptr;
  }
  std::optional<plat::Data> body;
  if (bodyObject) {
    KTLValue json = bodyObject->JSON();
    if (isRESTDataWrapperRequired_) json = KTLValue::newDictionary({{"data", json}});
    body = KTLJSONParser::dataWithObject_humanReadable_error(json, false);
    if (!body) {
      failToStart(handler, nullptr, "the object cannot be written as JSON");
      return nullptr;
    }
  }
  return fetchObjectWithURL(url, objectClass, bodyObject, std::move(body), etag, httpMethod, mayAuthorize, true,
                            handler, nullptr, nullptr);
}

std::shared_ptr<KTLServiceTicket> KTLService::fetchObjectWithURL_objectClass_completionHandler(
    const plat::URL& url, const KTLClass* objectClass, KTLServiceCompletionHandler handler) {
  return restFetch(url, objectClass, nullptr, std::nullopt, std::nullopt, true, handler);
}
std::shared_ptr<KTLServiceTicket> KTLService::fetchPublicObjectWithURL_objectClass_completionHandler(
    const plat::URL& url, const KTLClass* objectClass, KTLServiceCompletionHandler handler) {
  return restFetch(url, objectClass, nullptr, std::nullopt, std::nullopt, false, handler);
}
std::shared_ptr<KTLServiceTicket> KTLService::fetchObjectByInsertingObject_forURL_completionHandler(
    const std::shared_ptr<KTLObject>& object, const plat::URL& url, KTLServiceCompletionHandler handler) {
  KTLValue etag = object ? object->JSONValueForKey("etag") : KTLValue();
  return restFetch(url, object ? &object->objectClass() : nullptr, object,
                   etag.isString() ? std::optional<std::string>(*etag.stringIf()) : std::nullopt, std::string("POST"),
                   true, handler);
}
std::shared_ptr<KTLServiceTicket> KTLService::fetchObjectByUpdatingObject_forURL_completionHandler(
    const std::shared_ptr<KTLObject>& object, const plat::URL& url, KTLServiceCompletionHandler handler) {
  KTLValue etag = object ? object->JSONValueForKey("etag") : KTLValue();
  return restFetch(url, object ? &object->objectClass() : nullptr, object,
                   etag.isString() ? std::optional<std::string>(*etag.stringIf()) : std::nullopt, std::string("PUT"),
                   true, handler);
}
std::shared_ptr<KTLServiceTicket> KTLService::deleteResourceURL_ETag_completionHandler(
    const plat::URL& url, const std::optional<std::string>& etag, KTLServiceCompletionHandler handler) {
  return restFetch(url, nullptr, nullptr, etag, std::string("DELETE"), true, handler);
}

void KTLService::failToStart(const KTLServiceCompletionHandler& handler, const Ticket& ticket,
                             const std::string& reason) {
  if (!handler) return;
  plat::Error error = serviceError(kKTLErrorRequestNotStarted, reason);
  plat::RunLoop::currentRunLoop()->performBlock([handler, ticket, error] { handler(ticket, nullptr, error); });
}

KTMHTTPFetcher::Ptr KTLService::uploadFetcherWithRequest_params(const plat::URLRequest& givenRequest,
                                                                const std::shared_ptr<KTLUploadParameters>& params) {
  uint64_t chunkSize = std::max(uploadChunkSize_, kMinimumUploadChunkSize);
  plat::URLRequest request = givenRequest;
  if (auto slug = params->slug()) request.setValue_forHTTPHeaderField(*slug, "Slug");
  if (auto data = params->data()) {
    return KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
        request, *data, params->MIMEType(), chunkSize, fetcherService_);
  }
  if (auto path = params->fileHandle()) {
    if (auto location = params->uploadLocationURL()) {
      return KTMHTTPUploadFetcher::uploadFetcherWithLocation_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
          *location, *path, params->MIMEType(), chunkSize, fetcherService_);
    }
    return KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
        request, *path, params->MIMEType(), chunkSize, fetcherService_);
  }
  return nullptr;
}

KTLService::Ticket KTLService::fetchObjectWithURL(const plat::URL& givenURL, const KTLClass* objectClass,
                                                  std::shared_ptr<KTLObject> bodyObject,
                                                  std::optional<plat::Data> dataToPost,
                                                  const std::optional<std::string>& etag,
                                                  const std::optional<std::string>& httpMethod, bool mayAuthorize,
                                                  bool isREST, KTLServiceCompletionHandler handler,
                                                  std::shared_ptr<KTLQueryProtocol> executingQuery, Ticket ticket) {
  if (!givenURL.isValid()) {
    failToStart(handler, ticket, "no URL");
    return nullptr;
  }
  if (!ticket) ticket = KTLServiceTicket::ticketForService(shared_from_this());
  ticket->isREST_ = isREST;

  std::optional<KTLStringMap> params = urlQueryParameters_;
  if (isREST && !ticket->apiKey_.empty()) {
    if (!params) params = KTLStringMap();
    (*params)["key"] = ticket->apiKey_;
  }
  plat::URL url = plat::URL::URLWithString(queryString(givenURL, params));
  plat::URLRequest request = requestForURL_ETag_httpMethod_isREST_additionalHeaders(
      url, etag, httpMethod, isREST, executingQuery ? executingQuery->additionalHTTPHeaders() : std::nullopt,
      bodyObject);

  ticket->postedObject_ = bodyObject;
  ticket->executingQuery_ = executingQuery;
  if (!ticket->originalQuery_) ticket->originalQuery_ = executingQuery;

  auto upload = executingQuery ? executingQuery->uploadParameters() : nullptr;
  KTMHTTPFetcher::Ptr fetcher = upload ? uploadFetcherWithRequest_params(request, upload)
                                       : fetcherService_->fetcherWithRequest(request);
  if (!fetcher) {
    failToStart(handler, ticket, "no fetcher for the request");
    return nullptr;
  }
  if (fetcherService_->cookieStorageMethod() >= 0) fetcher->setCookieStorageMethod(fetcherService_->cookieStorageMethod());
  if (!mayAuthorize) fetcher->setAuthorizer(nullptr);
  fetcher->setRetryEnabled(ticket->isRetryEnabled_);
  fetcher->setMaxRetryInterval(ticket->maxRetryInterval_);
  std::weak_ptr<KTLServiceTicket> weakTicket = ticket;
  if (ticket->retryBlock_) {
    fetcher->setRetryBlock([weakTicket](bool suggested, const plat::Error& error) {
      auto t = weakTicket.lock();
      if (!t || !t->retryBlock_) return suggested;
      return t->retryBlock_(t, suggested, error);
    });
  }

  auto context = std::make_shared<KTLServiceTicket::FetchContext>();
  context->objectClass = objectClass;
  context->completionHandler = handler;
  ticket->objectFetcher_ = fetcher;
  ticket->context_ = context;
  // Held weakly: the ticket holds the fetcher.
  fetcher->setObjectProperty_forKey(std::weak_ptr<KTLServiceTicket>(ticket), kKTLFetcherTicketKey);
  if (ticket->uploadProgressBlock_) ticket->setUploadProgressBlock(ticket->uploadProgressBlock_);
  if (dataToPost) fetcher->setPostData(std::move(dataToPost));

  // The fetcher keeps its delegate (the ticket, which holds the service)
  // alive until the fetch ends and keeps the selector after it, so the
  // selector holds the ticket weakly.
  bool began = fetcher->beginFetchWithDelegate_didFinishSelector(
      ticket, [weakTicket](const KTMHTTPFetcher::Ptr& f, const std::optional<plat::Data>& data,
                           const std::optional<plat::Error>& error) {
        auto t = weakTicket.lock();
        if (t && t->service_) t->service_->objectFetcher_finishedWithData_error(t, f, data, error);
      });
  if (began && !ticket->hasCalledCallback_) return ticket;
  // A fetch that could not begin still answers, through the fetcher's own
  // failure callback, with its error.
  return nullptr;
}

void KTLService::objectFetcher_finishedWithData_error(const Ticket& ticket, const KTMHTTPFetcher::Ptr& fetcher,
                                                      const std::optional<plat::Data>& data,
                                                      std::optional<plat::Error> error) {
  auto context = ticket->context_;
  if (!context || ticket->objectFetcher_ != fetcher) return;  // cancelled or superseded
  if (!error) {
    if (data && !data->empty()) {
      prepareToParseObjectForTicket(ticket, *data);
      return;
    }
    // An empty answer to a JSON-RPC call carries no result: that is not a
    // success. REST calls may answer nothing (a delete).
    if (!ticket->isREST_ && context->objectClass)
      context->fetchError = serviceError(kKTLErrorUnexpectedResponse, "empty answer");
    handleParsedObjectForTicket(ticket, context);
    return;
  }
  std::optional<plat::Data> body = data;
  if ((!body || body->empty())) body = fetcher->downloadedData();
  if (error->code() >= 300 && body && !body->empty()) {
    const std::string type = contentTypeOf(fetcher);
    if (startsWithIgnoringCase(type, "application/json")) {
      plat::Error parseError;
      KTLValue json = KTLJSONParser::objectWithData_error(*body, &parseError);
      if (json.isNone()) {
        error = parseError;
      } else {
        KTLValue errorJSON = json.member("error");
        if (errorJSON.isDictionary()) error = KTLErrorObject::objectWithJSON(errorJSON.dictionary())->foundationError();
      }
    } else {
      plat::Dictionary info;
      info[plat::kLocalizedFailureReasonErrorKey] = plat::Value(plat::stringFromData(*body));
      error = plat::Error(kKTMHTTPFetcherStatusDomain, error->code(), std::move(info));
    }
  }
  context->fetchError = error;
  handleParsedObjectForTicket(ticket, context);
}

void KTLService::prepareToParseObjectForTicket(const Ticket& ticket, const plat::Data& data) {
  auto context = ticket->context_;
  context->callbackThread = plat::RunLoop::currentRunLoop();
  context->contentType = ticket->objectFetcher_ ? contentTypeOf(ticket->objectFetcher_) : std::string();
  context->runLoopModes = fetcherService_->runLoopModes();
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
      kKTLServiceTicketParsingStartedNotification, std::static_pointer_cast<void>(ticket));
  context->parseNotification = true;
  if (auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(ticket->executingQuery_)) {
    context->batchClassMap = std::make_shared<KTLBatchClassMap>();
    for (const auto& q : batch->queries()) (*context->batchClassMap)[q->requestID()] = q->expectedObjectClass();
  }
  auto self = shared_from_this();
  if (parseQueue_) {
    auto holder = std::make_shared<std::weak_ptr<plat::Operation>>();
    auto operation = plat::Operation::blockOperationWithBlock([self, ticket, context, data, holder] {
      self->parseObjectFromData(ticket, context, data, holder->lock());
    });
    *holder = operation;
    ticket->parseOperation_ = operation;
    parseQueue_->addOperation(operation);
  } else {
    parseObjectFromData(ticket, context, data, nullptr);
  }
}

void KTLService::parseObjectFromData(const Ticket& ticket, const std::shared_ptr<KTLServiceTicket::FetchContext>& context,
                                     const plat::Data& data, const std::shared_ptr<plat::Operation>& operation) {
  // Runs on the parse queue: only the context and settings fixed before the
  // parse began are read here.
  const std::string& type = context->contentType;
  KTLValue json;
  plat::Error parseError;
  bool parsed = false;
  if (startsWithIgnoringCase(type, "application/json") && !data.empty()) {
    json = KTLJSONParser::objectWithData_error(data, &parseError);
    parsed = !json.isNone();
  } else {
    parseError = serviceError(kKTLErrorUnexpectedResponse, "the answer is not JSON (" + type + ")");
  }
  if (operation && operation->isCancelled()) return;

  if (!parsed) {
    // Not JSON, or JSON that does not parse: an error, never an empty success.
    if (ticket->isREST_ && !context->objectClass && data.empty()) {
      // nothing expected, nothing sent
    } else {
      context->fetchError = parseError;
    }
  } else {
    KTLValue toConvert;
    if (ticket->isREST_) {
      toConvert = isRESTDataWrapperRequired_ ? json.member("data") : json;
    } else {
      toConvert = context->batchClassMap ? json : json.member("result");
    }
    if (toConvert) {
      context->parsedObject = KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(
          toConvert, context->objectClass, ticket->surrogates_, context->batchClassMap.get());
    } else if (!ticket->isREST_) {
      KTLValue errorJSON = json.member("error");
      if (errorJSON.isDictionary()) {
        context->fetchError = KTLErrorObject::objectWithJSON(errorJSON.dictionary())->foundationError();
      } else {
        context->fetchError = serviceError(kKTLErrorUnexpectedResponse, "a JSON-RPC answer without result or error");
      }
    }
  }
  if (operation && operation->isCancelled()) return;

  auto self = shared_from_this();
  auto deliver = [self, ticket, context] {
    if (ticket->context_ != context) return;  // cancelled meanwhile
    self->handleParsedObjectForTicket(ticket, context);
  };
  if (!operation) {
    deliver();
  } else if (auto queue = fetcherService_->delegateQueue()) {
    queue->addOperationWithBlock(deliver);
  } else if (context->callbackThread) {
    if (context->runLoopModes.empty()) {
      context->callbackThread->performBlock(deliver);
    } else {
      context->callbackThread->performInModes_block(context->runLoopModes, deliver);
    }
  }
}

void KTLService::handleParsedObjectForTicket(const Ticket& ticket,
                                             const std::shared_ptr<KTLServiceTicket::FetchContext>& context) {
  ticket->parseOperation_.reset();
  auto handler = context->completionHandler;
  std::shared_ptr<KTLObject> object = context->parsedObject;
  std::optional<plat::Error> error = context->fetchError;

  if (ticket->shouldFetchNextPages_ && ticket->fetchedObject_ && object && !error) {
    object = mergedNewResultObject_oldResultObject_forQuery(object, ticket->fetchedObject_, ticket->executingQuery_);
  }
  ticket->fetchedObject_ = object;
  ticket->fetchError_ = error;
  if (context->parseNotification) {
    plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        kKTLServiceTicketParsingStoppedNotification, std::static_pointer_cast<void>(ticket));
  }

  if (ticket->shouldFetchNextPages_ && !error && object) {
    auto next = nextPageQueryForQuery_result_ticket(ticket->executingQuery_, object, ticket);
    if (next) {
      bool began = fetchNextPageWithQuery_completionHandler_ticket(next, handler, ticket);
      ticket->executingQuery_ = ticket->originalQuery_;
      if (began) return;
    }
  }
  ticket->executingQuery_ = ticket->originalQuery_;

  auto original = ticket->originalQuery_;
  if (auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(original)) {
    auto result = std::dynamic_pointer_cast<KTLBatchResult>(object);
    for (const auto& q : batch->queries()) {
      auto block = q->completionBlock();
      if (!block) continue;
      std::shared_ptr<KTLObject> memberResult;
      std::optional<plat::Error> memberError = error;
      if (!memberError && result) {
        auto failure = result->failures().find(q->requestID());
        auto success = result->successes().find(q->requestID());
        if (failure != result->failures().end()) {
          memberError = failure->second->foundationError();
        } else if (success != result->successes().end()) {
          memberResult = success->second.object();
        } else {
          memberError = plat::Error(kKTLServiceErrorDomain, kKTLErrorQueryResultMissing);
        }
      } else if (!memberError) {
        memberError = plat::Error(kKTLServiceErrorDomain, kKTLErrorQueryResultMissing);
      }
      block(ticket, memberError ? nullptr : memberResult, memberError);
    }
  } else if (auto single = std::dynamic_pointer_cast<KTLQuery>(original)) {
    if (auto block = single->completionBlock()) block(ticket, object, error);
  }
  if (original) original->executionDidStop();
  if (handler) handler(ticket, object, error);
  ticket->hasCalledCallback_ = true;
  ticket->context_.reset();
  if (ticket->objectFetcher_) ticket->objectFetcher_->setObjectProperty_forKey(std::any(), kKTLFetcherTicketKey);
  ticket->uploadProgressBlock_ = nullptr;
  ticket->retryBlock_ = nullptr;
}

std::shared_ptr<KTLQueryProtocol> KTLService::nextPageQueryForQuery_result_ticket(
    const std::shared_ptr<KTLQueryProtocol>& query, const std::shared_ptr<KTLObject>& result, const Ticket& ticket) {
  if (auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(query)) {
    auto batchResult = std::dynamic_pointer_cast<KTLBatchResult>(result);
    if (!batchResult) return nullptr;
    auto nextBatch = KTLBatchQuery::batchQuery();
    for (const auto& [id, value] : batchResult->successes()) {
      auto member = batch->queryForRequestID(id);
      auto obj = value.object();
      if (!member || !obj) continue;
      if (auto next = std::dynamic_pointer_cast<KTLQuery>(nextPageQueryForQuery_result_ticket(member, obj, ticket)))
        nextBatch->addQuery(next);
    }
    return nextBatch->queries().empty() ? nullptr : nextBatch;
  }
  auto single = std::dynamic_pointer_cast<KTLQuery>(query);
  if (!single || !result) return nullptr;
  const KTLClass& resultClass = result->objectClass();
  const KTLClass& queryClass = single->objectClass();
  KTLValue token, index;
  if (KTLRuntimeCommon::resolveInstanceMethod_onClass("nextPageToken", resultClass) &&
      KTLRuntimeCommon::resolveInstanceMethod_onClass("pageToken", queryClass))
    token = result->valueForKey("nextPageToken");
  if (KTLRuntimeCommon::resolveInstanceMethod_onClass("nextStartIndex", resultClass) &&
      KTLRuntimeCommon::resolveInstanceMethod_onClass("startIndex", queryClass))
    index = result->valueForKey("nextStartIndex");
  const bool hasToken = token.isString() && !token.stringIf()->empty();
  const bool hasIndex = index.isNumber();
  if (!hasToken && !hasIndex) return nullptr;
  auto next = single->copy();
  if (hasToken) {
    next->setValue_forKey(token, "pageToken");
  } else {
    next->setJSONValue_forKey(index, "startIndex");
  }
  return next;
}

bool KTLService::fetchNextPageWithQuery_completionHandler_ticket(const std::shared_ptr<KTLQueryProtocol>& query,
                                                                 KTLServiceCompletionHandler handler,
                                                                 const Ticket& ticket) {
  if (ticket->pagesFetchedCounter_ > kMaxNextPages) return false;
  ++ticket->pagesFetchedCounter_;
  Ticket result;
  if (auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(query)) {
    result = executeBatchQuery(batch, handler, ticket);
  } else if (auto single = std::dynamic_pointer_cast<KTLQuery>(query)) {
    result = fetchObjectWithMethodNamed(single->methodName(), single->expectedObjectClass(), single->JSON(),
                                        single->bodyObject(), single->requestID(), single->urlQueryParameters(),
                                        handler, single, ticket);
  }
  return result == ticket;
}

std::shared_ptr<KTLObject> KTLService::mergedNewResultObject_oldResultObject_forQuery(
    const std::shared_ptr<KTLObject>& newResult, const std::shared_ptr<KTLObject>& oldResult,
    const std::shared_ptr<KTLQueryProtocol>& query) {
  auto joinItems = [](const std::shared_ptr<KTLObject>& older, const std::shared_ptr<KTLObject>& newer) {
    auto merged = std::make_shared<KTLArray>();
    if (auto a = older ? older->valueForKey("items").array() : nullptr) merged->insert(merged->end(), a->begin(), a->end());
    if (auto b = newer->valueForKey("items").array()) merged->insert(merged->end(), b->begin(), b->end());
    newer->setValue_forKey(KTLValue(merged), "items");
  };
  if (std::dynamic_pointer_cast<KTLBatchQuery>(query)) {
    auto oldBatch = std::dynamic_pointer_cast<KTLBatchResult>(oldResult);
    auto newBatch = std::dynamic_pointer_cast<KTLBatchResult>(newResult);
    if (!oldBatch || !newBatch) return newResult;
    for (const auto& [id, value] : newBatch->successes()) {
      auto old = oldBatch->successes().find(id);
      if (auto obj = value.object()) joinItems(old != oldBatch->successes().end() ? old->second.object() : nullptr, obj);
      oldBatch->successes()[id] = value;
    }
    for (const auto& [id, failure] : newBatch->failures()) {
      oldBatch->failures()[id] = failure;
      oldBatch->successes().erase(id);
    }
    return oldBatch;
  }
  joinItems(oldResult, newResult);
  return newResult;
}

bool KTLService::waitForTicket_timeout_fetchedObject_error(const std::shared_ptr<KTLServiceTicket>& ticket,
                                                           double seconds, std::shared_ptr<KTLObject>* object,
                                                           std::optional<plat::Error>* error) {
  const int64_t deadline = plat::Clock::monotonicNanos() + static_cast<int64_t>(seconds * 1e9);
  auto runLoop = plat::RunLoop::currentRunLoop();
  while (ticket && !ticket->hasCalledCallback_ && plat::Clock::monotonicNanos() < deadline) {
    runLoop->runInMode(plat::RunLoop::kDefaultMode, 1000000, true);
  }
  std::optional<plat::Error> e = ticket ? ticket->fetchError_ : std::nullopt;
  if (!ticket || !ticket->hasCalledCallback_) e = plat::Error(kKTLServiceErrorDomain, kKTLErrorWaitTimedOut);
  if (object) *object = ticket ? ticket->fetchedObject_ : nullptr;
  if (error) *error = e;
  return !e;
}
