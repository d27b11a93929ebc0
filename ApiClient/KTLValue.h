// The values of the JSON API client: what JSON holds (the null value,
// booleans, numbers, strings, arrays, dictionaries) and what the accessors of
// API objects and queries answer besides (API objects, date-times).
//
// A default-constructed value is "none" (absent, a missing member); the null
// value is JSON null. Arrays, dictionaries, objects and date-times are held by
// reference, as the objects of the platform they stand for: copying a value
// shares them, so a child object's JSON stays the very dictionary inside its
// parent's JSON and changes through either show in both. deepCopy() makes
// independent containers.
//
// Not synchronized: a value and what it references belong to one thread at a
// time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class KTLObject;
class KTLDateTime;
class KTLValue;

using KTLArray = std::vector<KTLValue>;
using KTLDictionary = std::map<std::string, KTLValue>;
using KTLArrayRef = std::shared_ptr<KTLArray>;
using KTLDictionaryRef = std::shared_ptr<KTLDictionary>;

class KTLValue {
 public:
  enum class Type { None, Null, Bool, Int64, UInt64, Double, String, Array, Dictionary, Object, DateTime };
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };

  KTLValue() = default;
  KTLValue(bool b) : v_(b) {}
  KTLValue(int v) : v_(static_cast<int64_t>(v)) {}
  KTLValue(long v) : v_(static_cast<int64_t>(v)) {}
  KTLValue(long long v) : v_(static_cast<int64_t>(v)) {}
  KTLValue(unsigned v) : v_(static_cast<int64_t>(v)) {}
  KTLValue(unsigned long v) : v_(static_cast<uint64_t>(v)) {}
  KTLValue(unsigned long long v) : v_(static_cast<uint64_t>(v)) {}
  KTLValue(double v) : v_(v) {}
  KTLValue(std::string s) : v_(std::move(s)) {}
  KTLValue(const char* s) : v_(std::string(s ? s : "")) {}
  KTLValue(KTLArrayRef a) : v_(std::move(a)) {}
  KTLValue(KTLDictionaryRef d) : v_(std::move(d)) {}
  KTLValue(std::shared_ptr<KTLObject> o);
  KTLValue(std::shared_ptr<KTLDateTime> d);

  static KTLValue null() {
    KTLValue v;
    v.v_ = NullTag{};
    return v;
  }
  // New, empty, mutable containers.
  static KTLValue newArray(KTLArray items = {}) { return KTLValue(std::make_shared<KTLArray>(std::move(items))); }
  static KTLValue newDictionary(KTLDictionary items = {}) {
    return KTLValue(std::make_shared<KTLDictionary>(std::move(items)));
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }
  explicit operator bool() const { return !isNone(); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const {
    Type t = type();
    return t == Type::Bool || t == Type::Int64 || t == Type::UInt64 || t == Type::Double;
  }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }
  bool isObject() const { return type() == Type::Object; }
  bool isDateTime() const { return type() == Type::DateTime; }

  const std::string* stringIf() const { return std::get_if<std::string>(&v_); }
  KTLArrayRef array() const;
  KTLDictionaryRef dictionary() const;
  std::shared_ptr<KTLObject> object() const;
  std::shared_ptr<KTLDateTime> dateTime() const;

  // Number readings (a bool is 0 or 1; a double truncates). Non-numbers: 0.
  int64_t int64Value() const;
  uint64_t uint64Value() const;
  double doubleValue() const;
  // The platform's boolean reading: numbers are true when not zero; a string
  // is true when it starts (after blanks and an optional sign or zeros) with
  // "Y", "y", "T", "t" or a digit 1-9; everything else is false.
  bool boolValue() const;
  // The string, or the decimal text of a number; "" otherwise.
  std::string stringValue() const;

  // Count of an array's or a dictionary's elements (0 for other values).
  size_t count() const;
  // Dictionary member, or none.
  KTLValue member(const std::string& key) const;

  // Equality as the platform's isEqual: numbers compare by value across
  // their types (1 == 1.0 == true), containers element by element, objects
  // and date-times by their own equality, none only equals none.
  bool operator==(const KTLValue& other) const;
  bool operator!=(const KTLValue& other) const { return !(*this == other); }
  // The same referenced container (or equal scalars): the "same object" test.
  bool isIdenticalTo(const KTLValue& other) const;

  // Independent mutable copies of every array and dictionary inside; objects
  // and date-times are shared.
  KTLValue deepCopy() const;

  // Short text for logs and descriptions.
  std::string description() const;

 private:
  std::variant<std::monostate, NullTag, bool, int64_t, uint64_t, double, std::string, KTLArrayRef,
               KTLDictionaryRef, std::shared_ptr<KTLObject>, std::shared_ptr<KTLDateTime>>
      v_;
};
