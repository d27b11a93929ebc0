// The accessor machinery shared by API objects and queries. Each declared
// property is resolved once per (declaring class, accessor name) to a
// dispatch: its accessor kind, JSON key (from the merged key map) and, for
// arrays, element class (from the merged array map). The typed accessors of
// generated classes keep that dispatch and call the kind's getter or setter
// here, which read and write the receiver's JSON and cache converted
// children (objects, arrays of objects, date-times) so that repeated reads
// answer the same instances.
//
// The dispatch store is locked; the accessors themselves are not (an object
// or query belongs to one thread at a time).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ApiClient/KTLClass.h"
#include "ApiClient/KTLValue.h"

using KTLSurrogates = std::map<const KTLClass*, const KTLClass*>;
using KTLSurrogatesRef = std::shared_ptr<const KTLSurrogates>;

struct KTLPropertyDispatch {
  const KTLClass* declaringClass = nullptr;
  std::string propertyName;
  KTLPropertyKind kind = KTLPropertyKind::Any;
  const KTLClass* returnClass = nullptr;     // kinds 8 to 13
  const KTLClass* containedClass = nullptr;  // arrays
  std::string jsonKey;
};

// A number for the accessors that answer one: a JSON number (or boolean).
class KTLNumber {
 public:
  KTLNumber(bool v) : v_(v) {}
  KTLNumber(int v) : v_(v) {}
  KTLNumber(long v) : v_(v) {}
  KTLNumber(long long v) : v_(v) {}
  KTLNumber(unsigned v) : v_(v) {}
  KTLNumber(unsigned long v) : v_(v) {}
  KTLNumber(unsigned long long v) : v_(v) {}
  KTLNumber(double v) : v_(v) {}
  explicit KTLNumber(KTLValue v) : v_(std::move(v)) {}
  int32_t intValue() const { return static_cast<int32_t>(v_.int64Value()); }
  int64_t longLongValue() const { return v_.int64Value(); }
  uint64_t unsignedLongLongValue() const { return v_.uint64Value(); }
  double doubleValue() const { return v_.doubleValue(); }
  bool boolValue() const { return v_.boolValue(); }
  const KTLValue& value() const { return v_; }
  bool operator==(const KTLNumber& other) const { return v_ == other.v_; }

 private:
  KTLValue v_;
};

class KTLRuntimeCommon {
 public:
  virtual ~KTLRuntimeCommon() = default;

  // What the machinery needs of an instance.
  virtual void setJSONValue_forKey(KTLValue value, const std::string& key) = 0;
  virtual KTLValue JSONValueForKey(const std::string& key) const = 0;
  virtual void setCacheChild_forKey(KTLValue value, const std::string& key) const = 0;
  virtual KTLValue cacheChildForKey(const std::string& key) const = 0;
  virtual KTLSurrogatesRef surrogates() const = 0;
  virtual const KTLClass& objectClass() const = 0;

  // Class side (by the class's role: objects or queries).
  static const KTLClass& ancestorClassForClass(const KTLClass& cls);
  static std::shared_ptr<const KTLKeyMap> propertyToJSONKeyMapForClass(const KTLClass& cls);
  static std::shared_ptr<const KTLClassMap> arrayPropertyToClassMapForClass(const KTLClass& cls);

  // Resolves an accessor name ("displayName" or "setDisplayName:") on the
  // class: none when no dynamic property of the class or its superclasses up
  // to the ancestor matches. Resolved once; the answer lives for the process.
  static const KTLPropertyDispatch* resolveInstanceMethod_onClass(std::string_view selector, const KTLClass& cls);
  // The dispatch stored for the selector on the class or a superclass.
  static const KTLPropertyDispatch* getStoredDispatchForClass_selector(const KTLClass& cls,
                                                                      std::string_view selector);

  // JSON → values and values → JSON.
  static KTLValue objectFromJSON_defaultClass_surrogates_isCacheable(const KTLValue& json,
                                                                     const KTLClass* defaultClass,
                                                                     const KTLSurrogatesRef& surrogates,
                                                                     bool* isCacheable = nullptr);
  static KTLValue jsonFromAPIObject_expectedClass_isCacheable(const KTLValue& value, const KTLClass* expectedClass,
                                                              bool* isCacheable = nullptr);

  // The accessors by dispatch kind, in value form (none/zero without a
  // dispatch).
  KTLValue getPropertyValue(const KTLPropertyDispatch* dispatch) const;
  void setPropertyValue(const KTLPropertyDispatch* dispatch, const KTLValue& value);

  // By accessor name, resolving on the receiver's class (key-value access).
  KTLValue valueForKey(std::string_view propertyName) const;
  void setValue_forKey(const KTLValue& value, std::string_view propertyName);

 protected:
  // Typed forms the generated accessors call.
  int32_t int32Property(const KTLPropertyDispatch* d) const { return static_cast<int32_t>(getPropertyValue(d).int64Value()); }
  uint32_t uint32Property(const KTLPropertyDispatch* d) const { return static_cast<uint32_t>(getPropertyValue(d).uint64Value()); }
  int64_t int64Property(const KTLPropertyDispatch* d) const { return getPropertyValue(d).int64Value(); }
  uint64_t uint64Property(const KTLPropertyDispatch* d) const { return getPropertyValue(d).uint64Value(); }
  float floatProperty(const KTLPropertyDispatch* d) const { return static_cast<float>(getPropertyValue(d).doubleValue()); }
  double doubleProperty(const KTLPropertyDispatch* d) const { return getPropertyValue(d).doubleValue(); }
  bool boolProperty(const KTLPropertyDispatch* d) const { return getPropertyValue(d).boolValue(); }
  std::optional<std::string> stringProperty(const KTLPropertyDispatch* d) const;
  std::optional<KTLNumber> numberProperty(const KTLPropertyDispatch* d) const;
  std::optional<std::vector<std::string>> stringArrayProperty(const KTLPropertyDispatch* d) const;
  std::optional<std::vector<KTLNumber>> numberArrayProperty(const KTLPropertyDispatch* d) const;
  template <class T>
  std::shared_ptr<T> objectProperty(const KTLPropertyDispatch* d) const {
    return std::dynamic_pointer_cast<T>(getPropertyValue(d).object());
  }
  template <class T>
  std::optional<std::vector<std::shared_ptr<T>>> objectArrayProperty(const KTLPropertyDispatch* d) const {
    auto a = getPropertyValue(d).array();
    if (!a) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(a->size());
    for (const auto& e : *a) out.push_back(std::dynamic_pointer_cast<T>(e.object()));
    return out;
  }

  void setStringProperty(const KTLPropertyDispatch* d, const std::optional<std::string>& v);
  void setNumberProperty(const KTLPropertyDispatch* d, const std::optional<KTLNumber>& v);
  void setStringArrayProperty(const KTLPropertyDispatch* d, const std::optional<std::vector<std::string>>& v);
  void setNumberArrayProperty(const KTLPropertyDispatch* d, const std::optional<std::vector<KTLNumber>>& v);
  template <class T>
  void setObjectArrayProperty(const KTLPropertyDispatch* d, const std::optional<std::vector<std::shared_ptr<T>>>& v) {
    if (!v) return setPropertyValue(d, KTLValue());
    auto a = std::make_shared<KTLArray>();
    for (const auto& e : *v) a->push_back(e ? KTLValue(std::static_pointer_cast<KTLObject>(e)) : KTLValue::null());
    setPropertyValue(d, KTLValue(a));
  }
};

// A number sent as text reads as that number: text without "." as a signed
// (leading "-") or unsigned 64-bit integer, text with "." as a decimal in the
// "en_US" form. Other values are answered unchanged.
KTLValue KTLNumberFromJSONValue(const KTLValue& value);
