#include "ApiClient/KTLQuery.h"

#include <algorithm>
#include <cstdio>

#include "ApiClient/KTLObject.h"
#include "ApiClient/KTLUtilities.h"

namespace {
KTLMergedMapCache<KTLKeyMap>& keyMapCache() {
  static auto* c = new KTLMergedMapCache<KTLKeyMap>;
  return *c;
}
KTLMergedMapCache<KTLClassMap>& arrayMapCache() {
  static auto* c = new KTLMergedMapCache<KTLClassMap>;
  return *c;
}
std::mutex& requestIDLock() {
  static auto* m = new std::mutex;
  return *m;
}
uint32_t requestIDCounter = 0;
}  // namespace

const KTLClass& KTLQuery::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLQuery";
    d.role = KTLClass::Role::Query;
    return d;
  }());
  return cls;
}

std::shared_ptr<KTLQuery> KTLQuery::queryWithMethodName(const std::string& methodName) {
  if (methodName.empty()) return nullptr;
  return std::make_shared<KTLQuery>(methodName);
}

std::string KTLQuery::nextRequestID() {
  uint32_t value;
  {
    std::lock_guard<std::mutex> lock(requestIDLock());
    value = ++requestIDCounter;
  }
  return "ktl_" + std::to_string(static_cast<unsigned long>(value));
}

std::shared_ptr<const KTLKeyMap> KTLQuery::propertyToJSONKeyMapForClass(const KTLClass& cls) {
  return KTLUtilities::mergedClassDictionaryForSelector_startClass_ancestorClass_cache<KTLKeyMap>(
      [](const KTLClass& c) { return c.ownKeyMap(); }, cls, staticClass(), keyMapCache());
}

std::shared_ptr<const KTLClassMap> KTLQuery::arrayPropertyToClassMapForClass(const KTLClass& cls) {
  return KTLUtilities::mergedClassDictionaryForSelector_startClass_ancestorClass_cache<KTLClassMap>(
      [](const KTLClass& c) { return c.ownArrayPropertyToClassMap(); }, cls, staticClass(), arrayMapCache());
}

KTLQuery::KTLQuery(std::string methodName) : methodName_(std::move(methodName)), requestID_(nextRequestID()) {}

#define KTL_QUERY_PROPERTY(Type, getter, setter, field)  \
  Type KTLQuery::getter() const {                        \
    std::lock_guard<std::mutex> lock(mutex_);  \
    return field;                                        \
  }                                                      \
  void KTLQuery::setter(Type value) {                    \
    std::lock_guard<std::mutex> lock(mutex_);  \
    field = std::move(value);                            \
  }

KTL_QUERY_PROPERTY(KTLDictionaryRef, JSON, setJSON, json_)
KTL_QUERY_PROPERTY(std::shared_ptr<KTLObject>, bodyObject, setBodyObject, bodyObject_)
KTL_QUERY_PROPERTY(std::string, requestID, setRequestID, requestID_)
KTL_QUERY_PROPERTY(std::optional<KTLStringMap>, urlQueryParameters, setUrlQueryParameters, urlQueryParameters_)
KTL_QUERY_PROPERTY(std::optional<KTLStringMap>, additionalHTTPHeaders, setAdditionalHTTPHeaders,
                   additionalHTTPHeaders_)
KTL_QUERY_PROPERTY(const KTLClass*, expectedObjectClass, setExpectedObjectClass, expectedObjectClass_)
KTL_QUERY_PROPERTY(bool, shouldSkipAuthorization, setShouldSkipAuthorization, skipAuthorization_)
KTL_QUERY_PROPERTY(KTLServiceCompletionHandler, completionBlock, setCompletionBlock, completionBlock_)
#undef KTL_QUERY_PROPERTY

std::shared_ptr<KTLUploadParameters> KTLQuery::uploadParameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploadParameters_;
}

void KTLQuery::setUploadParameters(std::shared_ptr<KTLUploadParameters> params) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadParameters_ = params ? params->copy() : nullptr;
}

void KTLQuery::setJSONValue_forKey(KTLValue value, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!json_) {
    if (value.isNone()) return;
    json_ = std::make_shared<KTLDictionary>();
  }
  if (value.isNone()) {
    json_->erase(key);
  } else {
    (*json_)[key] = std::move(value);
  }
}

KTLValue KTLQuery::JSONValueForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!json_) return KTLValue();
  auto it = json_->find(key);
  return it == json_->end() ? KTLValue() : it->second;
}

void KTLQuery::setCacheChild_forKey(KTLValue value, const std::string& key) const {
  if (!childCache_) {
    if (value.isNone()) return;
    childCache_ = std::make_shared<KTLDictionary>();
  }
  if (value.isNone()) {
    childCache_->erase(key);
  } else {
    (*childCache_)[key] = std::move(value);
  }
}

KTLValue KTLQuery::cacheChildForKey(const std::string& key) const {
  if (!childCache_) return KTLValue();
  auto it = childCache_->find(key);
  return it == childCache_->end() ? KTLValue() : it->second;
}

std::shared_ptr<KTLQuery> KTLQuery::copy() const {
  // The new query's own id is replaced by this query's below.
  auto q = newInstanceWithMethodName(methodName_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (json_ && !json_->empty()) q->json_ = KTLValue(json_).deepCopy().dictionary();
  q->bodyObject_ = bodyObject_;
  q->requestID_ = requestID_;
  q->uploadParameters_ = uploadParameters_ ? uploadParameters_->copy() : nullptr;
  q->urlQueryParameters_ = urlQueryParameters_;
  q->additionalHTTPHeaders_ = additionalHTTPHeaders_;
  q->expectedObjectClass_ = expectedObjectClass_;
  q->skipAuthorization_ = skipAuthorization_;
  q->completionBlock_ = completionBlock_;
  return q;
}

std::string KTLQuery::description() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto joinedSorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  };
  std::string extra;
  if (json_ && !json_->empty()) {
    std::vector<std::string> names;
    for (const auto& [k, v] : *json_) names.push_back(k);
    extra += " params:(" + joinedSorted(names) + ")";
  }
  if (urlQueryParameters_ && !urlQueryParameters_->empty()) {
    std::vector<std::string> names;
    for (const auto& [k, v] : *urlQueryParameters_) names.push_back(k);
    extra += " urlQParams:(" + joinedSorted(names) + ")";
  }
  if (bodyObject_) extra += " bodyObject:" + bodyObject_->objectClass().name();
  if (uploadParameters_) extra += " " + uploadParameters_->description();
  char head[160];
  std::snprintf(head, sizeof head, "%s %p: {method:", objectClass().name().c_str(), static_cast<const void*>(this));
  return head + methodName_ + extra + "}";
}
