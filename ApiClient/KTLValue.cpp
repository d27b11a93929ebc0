#include "ApiClient/KTLValue.h"

#include <cmath>
#include <cstdio>

#include "ApiClient/KTLDateTime.h"
#include "ApiClient/KTLObject.h"

KTLValue::KTLValue(std::shared_ptr<KTLObject> o) {
  if (o) v_ = std::move(o);
}
KTLValue::KTLValue(std::shared_ptr<KTLDateTime> d) {
  if (d) v_ = std::move(d);
}

KTLArrayRef KTLValue::array() const {
  auto p = std::get_if<KTLArrayRef>(&v_);
  return p ? *p : nullptr;
}
KTLDictionaryRef KTLValue::dictionary() const {
  auto p = std::get_if<KTLDictionaryRef>(&v_);
  return p ? *p : nullptr;
}
std::shared_ptr<KTLObject> KTLValue::object() const {
  auto p = std::get_if<std::shared_ptr<KTLObject>>(&v_);
  return p ? *p : nullptr;
}
std::shared_ptr<KTLDateTime> KTLValue::dateTime() const {
  auto p = std::get_if<std::shared_ptr<KTLDateTime>>(&v_);
  return p ? *p : nullptr;
}

int64_t KTLValue::int64Value() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Int64: return std::get<int64_t>(v_);
    case Type::UInt64: return static_cast<int64_t>(std::get<uint64_t>(v_));
    case Type::Double: {
      double d = std::get<double>(v_);
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    case Type::String: return std::strtoll(std::get<std::string>(v_).c_str(), nullptr, 10);
    default: return 0;
  }
}

uint64_t KTLValue::uint64Value() const {
  switch (type()) {
    case Type::UInt64: return std::get<uint64_t>(v_);
    case Type::Double: {
      double d = std::get<double>(v_);
      if (std::isnan(d) || d <= 0) return static_cast<uint64_t>(int64Value());
      if (d >= 1.8446744073709552e19) return UINT64_MAX;
      return static_cast<uint64_t>(d);
    }
    case Type::String: return std::strtoull(std::get<std::string>(v_).c_str(), nullptr, 10);
    default: return static_cast<uint64_t>(int64Value());
  }
}

double KTLValue::doubleValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Int64: return static_cast<double>(std::get<int64_t>(v_));
    case Type::UInt64: return static_cast<double>(std::get<uint64_t>(v_));
    case Type::Double: return std::get<double>(v_);
    case Type::String: return std::strtod(std::get<std::string>(v_).c_str(), nullptr);
    default: return 0;
  }
}

bool KTLValue::boolValue() const {
  if (const std::string* s = stringIf()) {
    size_t i = 0;
    while (i < s->size() && ((*s)[i] == ' ' || (*s)[i] == '\t' || (*s)[i] == '\n')) ++i;
    if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
    while (i < s->size() && (*s)[i] == '0') ++i;
    if (i >= s->size()) return false;
    char c = (*s)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  if (type() == Type::Double) return std::get<double>(v_) != 0.0;
  if (type() == Type::UInt64) return std::get<uint64_t>(v_) != 0;
  return int64Value() != 0;
}

std::string KTLValue::stringValue() const {
  switch (type()) {
    case Type::String: return std::get<std::string>(v_);
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Int64: return std::to_string(std::get<int64_t>(v_));
    case Type::UInt64: return std::to_string(std::get<uint64_t>(v_));
    case Type::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    }
    default: return "";
  }
}

size_t KTLValue::count() const {
  if (auto a = array()) return a->size();
  if (auto d = dictionary()) return d->size();
  return 0;
}

KTLValue KTLValue::member(const std::string& key) const {
  auto d = dictionary();
  if (!d) return KTLValue();
  auto it = d->find(key);
  return it == d->end() ? KTLValue() : it->second;
}

bool KTLValue::operator==(const KTLValue& other) const {
  if (isNumber() && other.isNumber()) {
    Type a = type(), b = other.type();
    if (a == Type::Double || b == Type::Double) return doubleValue() == other.doubleValue();
    if (a == Type::UInt64 || b == Type::UInt64) {
      // A negative signed value never equals an unsigned one.
      if ((a == Type::Int64 && std::get<int64_t>(v_) < 0) ||
          (b == Type::Int64 && std::get<int64_t>(other.v_) < 0))
        return false;
      return uint64Value() == other.uint64Value();
    }
    return int64Value() == other.int64Value();
  }
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::None:
    case Type::Null: return true;
    case Type::String: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
    case Type::Array: {
      auto a = array(), b = other.array();
      return a == b || *a == *b;
    }
    case Type::Dictionary: {
      auto a = dictionary(), b = other.dictionary();
      return a == b || *a == *b;
    }
    case Type::Object: {
      auto a = object(), b = other.object();
      return a == b || a->isEqual(b);
    }
    case Type::DateTime: {
      auto a = dateTime(), b = other.dateTime();
      return a == b || a->isEqual(b);
    }
    default: return false;
  }
}

bool KTLValue::isIdenticalTo(const KTLValue& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::Array: return array() == other.array();
    case Type::Dictionary: return dictionary() == other.dictionary();
    case Type::Object: return object() == other.object();
    case Type::DateTime: return dateTime() == other.dateTime();
    default: return *this == other;
  }
}

KTLValue KTLValue::deepCopy() const {
  if (auto a = array()) {
    auto copy = std::make_shared<KTLArray>();
    copy->reserve(a->size());
    for (const auto& e : *a) copy->push_back(e.deepCopy());
    return KTLValue(copy);
  }
  if (auto d = dictionary()) {
    auto copy = std::make_shared<KTLDictionary>();
    for (const auto& [k, e] : *d) copy->emplace(k, e.deepCopy());
    return KTLValue(copy);
  }
  return *this;
}

std::string KTLValue::description() const {
  switch (type()) {
    case Type::None: return "(none)";
    case Type::Null: return "<null>";
    case Type::Bool: return std::get<bool>(v_) ? "true" : "false";
    case Type::String: return "\"" + std::get<std::string>(v_) + "\"";
    case Type::Array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : *array()) {
        if (!first) out += ", ";
        first = false;
        out += e.description();
      }
      return out + "]";
    }
    case Type::Dictionary: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, e] : *dictionary()) {
        if (!first) out += ", ";
        first = false;
        out += k + ": " + e.description();
      }
      return out + "}";
    }
    case Type::Object: return object()->description();
    case Type::DateTime: return dateTime()->description();
    default: return stringValue();
  }
}
