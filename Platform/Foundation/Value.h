// The property-list value: null, bool, 64-bit integer, double, string (UTF-8),
// data, date, array and dictionary (string keys, sorted). The one value type
// of user defaults, associated stores, JSON objects, push payloads and error
// user info.
//
// Value semantics: copies are deep and independent. A Value is not
// synchronized; share it across threads only read-only (const access from
// several threads at once is safe).
//
// Numbers follow the platform's number objects: the typed getters
// (boolValue, int64Value, doubleValue, ...) convert between bool, integer
// and double, and read numbers from strings, so that a setting written as a
// bool can be read as an integer and the other way round. Equality does not:
// two values are equal only when they have the same type and equal contents
// (a double NaN equals nothing, as in C++).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"

namespace plat {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

class Value {
 public:
  enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                          !std::is_same_v<I, char>, int> = 0>
  Value(I i) : v_(static_cast<int64_t>(i)) {}  // unsigned 64-bit values above INT64_MAX wrap
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(plat::Data d) : v_(std::move(d)) {}
  Value(plat::Date d) : v_(d) {}
  Value(plat::Array a) : v_(std::move(a)) {}
  Value(plat::Dictionary d) : v_(std::move(d)) {}

  static Value array(std::initializer_list<Value> items = {}) { return Value(plat::Array(items)); }
  static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
    return Value(plat::Dictionary(items));
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isDouble() const { return type() == Type::Double; }
  bool isNumber() const { return isBool() || isInteger() || isDouble(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Typed pointers: the stored value when it has exactly that type, else null.
  const std::string* stringIf() const { return std::get_if<std::string>(&v_); }
  const plat::Data* dataIf() const { return std::get_if<plat::Data>(&v_); }
  const plat::Date* dateIf() const { return std::get_if<plat::Date>(&v_); }
  const plat::Array* arrayIf() const { return std::get_if<plat::Array>(&v_); }
  const plat::Dictionary* dictionaryIf() const { return std::get_if<plat::Dictionary>(&v_); }
  plat::Array* arrayIf() { return std::get_if<plat::Array>(&v_); }
  plat::Dictionary* dictionaryIf() { return std::get_if<plat::Dictionary>(&v_); }

  // Number conversions. bool → 0/1; double → integer truncates toward zero
  // and saturates at the int64 limits (NaN gives 0); a string is read like
  // the platform's string number values (leading blanks, optional sign,
  // digits; "YES"/"true" count as true for boolValue); anything else is 0.
  bool boolValue() const;
  int64_t int64Value() const;
  int32_t intValue() const { return static_cast<int32_t>(int64Value()); }
  double doubleValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }

  // The string, or the decimal text of a number; "" for other types.
  std::string stringValue() const;
  // The stored container or bytes, or an empty one for other types.
  const plat::Array& arrayValue() const;
  const plat::Dictionary& dictionaryValue() const;
  const plat::Data& dataValue() const;
  plat::Date dateValue() const;  // 1970 for non-dates

  // Dictionary access. find() gives null when this is not a dictionary or
  // the key is absent. operator[] turns a null value into an empty
  // dictionary first; on any other non-dictionary it aborts (a bug).
  const Value* find(const std::string& key) const;
  Value& operator[](const std::string& key);
  // Array or dictionary element count; 0 for other types.
  size_t count() const;

  // True when the value (recursively) holds no null, so that it can be
  // written to a property-list file.
  bool isPropertyListCompatible() const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // Old-style property-list text for logs: {key = value; ...}, (a, b),
  // <0102 ff>, quoted strings when needed, dates in ISO 8601.
  std::string description() const;

  static const char* typeName(Type type);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, plat::Data, plat::Date, plat::Array,
               plat::Dictionary>
      v_;
};

}  // namespace plat
