/*
 * Turns JSON text into KTLValue trees and back. For reading, nlohmann's SAX events drive Builder,
 * which keeps the open containers on its own stack and puts a new value into the innermost one;
 * the public call then returns its root or reports its failure. For writing, toJSON() recursively
 * copies the tree into an nlohmann value, which is dumped as text. The Data functions wrap the
 * string ones, so limits and errors are the same for both.
 */
#include "ApiClient/KTLJSONParser.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

plat::Error jsonError(const std::string& reason) {
  return plat::Error(KTLJSONParser::kErrorDomain, KTLJSONParser::kErrorCode,
                     {{plat::kLocalizedDescriptionKey, plat::Value(reason)}});
}

// Builds the value tree while nlohmann-json reads, without recursion.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Stays none until the first value arrives, which is how the caller can tell that nothing was
  // read.
  KTLValue root;
  std::string failure;

  bool null() override { return add(KTLValue::null()); }
  bool boolean(bool v) override { return add(KTLValue(v)); }
  bool number_integer(number_integer_t v) override { return add(KTLValue(static_cast<long long>(v))); }
  // nlohmann reports non-negative integers here, so those that fit are stored signed, like
  // negative ones: 9223372036854775807 stays signed, 9223372036854775808 becomes unsigned.
  bool number_unsigned(number_unsigned_t v) override {
    if (v <= static_cast<uint64_t>(INT64_MAX)) return add(KTLValue(static_cast<long long>(v)));
    return add(KTLValue(static_cast<unsigned long long>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return add(KTLValue(v)); }
  bool string(string_t& v) override { return add(KTLValue(std::move(v))); }
  bool binary(binary_t&) override { return add(KTLValue::null()); }
  bool start_object(std::size_t) override { return open(KTLValue::newDictionary()); }
  // Held until the value arrives. add() uses it before a nested object can overwrite it, so one
  // key serves all levels.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(KTLValue::newArray()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    failure = ex.what();
    return false;
  }

 private:
  bool add(KTLValue v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    KTLValue& top = stack_.back();
    if (auto d = top.dictionary()) {
      (*d)[key_] = std::move(v);  // a repeated key keeps its last value
    } else {
      top.array()->push_back(std::move(v));
    }
    return true;
  }
  // The test comes before the push, so 512 nested containers pass and the 513th stops the parse.
  bool open(KTLValue container) {
    if (static_cast<int>(stack_.size()) >= KTLJSONParser::kMaxDepth) {
      failure = "JSON nested too deeply";
      return false;
    }
    // The parent (or root) and the stack must refer to the same container, so that members added
    // later through the stack show up in the tree.
    add(container);
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<KTLValue> stack_;
  std::string key_;
};

// The outermost value has depth 0. On false, failure holds the reason and out may be half filled,
// so callers drop it.
bool toJSON(const KTLValue& value, nlohmann::json& out, int depth, std::string& failure) {
  if (depth > KTLJSONParser::kMaxDepth) {
    failure = "value nested too deeply";
    return false;
  }
  using T = KTLValue::Type;
  switch (value.type()) {
    case T::Null: out = nullptr; return true;
    case T::Bool: out = value.boolValue(); return true;
    case T::Int64: out = value.int64Value(); return true;
    case T::UInt64: out = value.uint64Value(); return true;
    case T::Double: {
      double d = value.doubleValue();
      // nlohmann would dump NaN and infinities as null, silently changing the value.
      if (!std::isfinite(d)) {
        failure = "number without a JSON form";
        return false;
      }
      out = d;
      return true;
    }
    case T::String: out = *value.stringIf(); return true;
    case T::Array: {
      out = nlohmann::json::array();
      for (const auto& e : *value.array()) {
        nlohmann::json j;
        if (!toJSON(e, j, depth + 1, failure)) return false;
        out.push_back(std::move(j));
      }
      return true;
    }
    case T::Dictionary: {
      out = nlohmann::json::object();
      for (const auto& [k, e] : *value.dictionary()) {
        nlohmann::json j;
        if (!toJSON(e, j, depth + 1, failure)) return false;
        out[k] = std::move(j);
      }
      return true;
    }
    default:
      failure = "value without a JSON form";
      return false;
  }
}

}  // namespace

KTLValue KTLJSONParser::objectWithString_error(std::string_view text, plat::Error* error) {
  Builder builder;
  // The last two arguments reject text after the value and comments.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                      true, false);
  // The text "null" succeeds: it yields a null value, which is not none.
  if (!ok || builder.root.isNone()) {
    if (error) *error = jsonError(builder.failure.empty() ? "no JSON value" : builder.failure);
    return KTLValue();
  }
  return builder.root;
}

KTLValue KTLJSONParser::objectWithData_error(const plat::Data& data, plat::Error* error) {
  return objectWithString_error(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

std::optional<std::string> KTLJSONParser::stringWithObject_humanReadable_error(const KTLValue& value,
                                                                             bool humanReadable,
                                                                             plat::Error* error) {
  nlohmann::json j;
  std::string failure;
  if (!toJSON(value, j, 0, failure)) {
    if (error) *error = jsonError(failure);
    return std::nullopt;
  }
  // An indent of -1 writes a single line. With replace, invalid UTF-8 becomes U+FFFD, where the
  // default handler would throw.
  return j.dump(humanReadable ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<plat::Data> KTLJSONParser::dataWithObject_humanReadable_error(const KTLValue& value,
                                                                         bool humanReadable, plat::Error* error) {
  auto text = stringWithObject_humanReadable_error(value, humanReadable, error);
  if (!text) return std::nullopt;
  return plat::dataFromString(*text);
}
