// One JSON-RPC method call: the method name, the parameters (a JSON
// dictionary set through declared properties, as for API objects), an
// optional body object, the request id its answer comes back under,
// optional upload data and the class expected in the answer. Generated query
// classes declare the parameters and a parameterNameMap in their KTLClass.
//
// Request ids are unique within the process ("ktl_1", "ktl_2", ...). The
// query's properties are atomic; its parameters, like an object's JSON,
// belong to one thread at a time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ApiClient/KTLClass.h"
#include "ApiClient/KTLQueryProtocol.h"
#include "ApiClient/KTLRuntimeCommon.h"
#include "ApiClient/KTLUploadParameters.h"

class KTLQuery : public KTLRuntimeCommon, public KTLQueryProtocol, public std::enable_shared_from_this<KTLQuery> {
 public:
  static const KTLClass& staticClass();
  const KTLClass& objectClass() const override { return staticClass(); }

  // None when the name is empty.
  static std::shared_ptr<KTLQuery> queryWithMethodName(const std::string& methodName);
  static std::string nextRequestID();
  static std::shared_ptr<const KTLKeyMap> propertyToJSONKeyMapForClass(const KTLClass& cls);
  static std::shared_ptr<const KTLClassMap> arrayPropertyToClassMapForClass(const KTLClass& cls);

  // Takes a new request id; `methodName` must not be empty (the factories
  // check it).
  explicit KTLQuery(std::string methodName);

  const std::string& methodName() const { return methodName_; }
  KTLDictionaryRef JSON() const;
  void setJSON(KTLDictionaryRef json);
  std::shared_ptr<KTLObject> bodyObject() const;
  void setBodyObject(std::shared_ptr<KTLObject> object);
  std::string requestID() const;
  void setRequestID(std::string id);
  std::shared_ptr<KTLUploadParameters> uploadParameters() const override;
  void setUploadParameters(std::shared_ptr<KTLUploadParameters> params);
  std::optional<KTLStringMap> urlQueryParameters() const override;
  void setUrlQueryParameters(std::optional<KTLStringMap> params);
  std::optional<KTLStringMap> additionalHTTPHeaders() const override;
  void setAdditionalHTTPHeaders(std::optional<KTLStringMap> headers);
  const KTLClass* expectedObjectClass() const;
  void setExpectedObjectClass(const KTLClass* cls);
  bool shouldSkipAuthorization() const override;
  void setShouldSkipAuthorization(bool skip);
  KTLServiceCompletionHandler completionBlock() const;
  void setCompletionBlock(KTLServiceCompletionHandler block);

  // A parameter no property declares.
  void setCustomParameter_forKey(KTLValue value, const std::string& key) { setJSONValue_forKey(std::move(value), key); }

  void setJSONValue_forKey(KTLValue value, const std::string& key) override;
  KTLValue JSONValueForKey(const std::string& key) const override;
  void setCacheChild_forKey(KTLValue value, const std::string& key) const override;
  KTLValue cacheChildForKey(const std::string& key) const override;
  KTLSurrogatesRef surrogates() const override { return nullptr; }

  bool isBatchQuery() const override { return false; }
  void executionDidStop() override { setCompletionBlock(nullptr); }
  std::shared_ptr<KTLQueryProtocol> copyQuery() const override { return copy(); }
  // The same method and request id, a deep copy of the parameters, the
  // same body object, copied upload parameters and the other settings.
  std::shared_ptr<KTLQuery> copy() const;
  // "KTLQuery 0x...: {method:m params:(a,b) urlQParams:(x) bodyObject:C ...}"
  std::string description() const;

 protected:
  // A new query of the receiver's own class (generated classes override).
  virtual std::shared_ptr<KTLQuery> newInstanceWithMethodName(const std::string& methodName) const {
    return std::make_shared<KTLQuery>(methodName);
  }

 private:
  const std::string methodName_;
  mutable std::mutex mutex_;
  KTLDictionaryRef json_;
  std::shared_ptr<KTLObject> bodyObject_;
  mutable std::shared_ptr<KTLDictionary> childCache_;
  std::string requestID_;
  std::shared_ptr<KTLUploadParameters> uploadParameters_;
  std::optional<KTLStringMap> urlQueryParameters_;
  std::optional<KTLStringMap> additionalHTTPHeaders_;
  const KTLClass* expectedObjectClass_ = nullptr;
  bool skipAuthorization_ = false;
  KTLServiceCompletionHandler completionBlock_;
};
