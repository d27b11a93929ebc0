/*
 * Converts between JSON text and Value trees. For parsing, the library's events drive
 * ValueBuilder, which grows the tree in place and tracks the open containers on a stack. For
 * writing, toJson recursively builds a json document, which is then printed. Both directions limit
 * the depth, and a failure travels up as false with a message that is copied out only if the
 * caller passed an error pointer.
 */
#include "Platform/Foundation/JSON.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Base64.h"

namespace plat {

namespace {

using nlohmann::json;

// Builds the Value straight from the parser's events, so that nesting is
// bounded here and no intermediate document is made.
class ValueBuilder : public nlohmann::json_sax<json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(Value()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t i) override { return put(Value(static_cast<int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) override {
    // INT64_MAX itself stays an Integer; 9223372036854775808, one more, becomes a Double.
    if (u <= static_cast<uint64_t>(INT64_MAX)) return put(Value(static_cast<int64_t>(u)));
    return put(Value(static_cast<double>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override {
    if (!std::isfinite(d)) return fail("number out of range");
    return put(Value(static_cast<double>(d)));
  }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value(Dictionary())); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    // Only the pointer is dropped; the finished container already sits inside its parent or in
    // root.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value(Array())); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) error = "JSON parse error at byte " + std::to_string(position) + ": " + ex.what();
    return false;
  }

 private:
  bool fail(const std::string& message) {
    // The first message wins, so a later report cannot hide the original cause.
    if (error.empty()) error = message;
    return false;
  }

  // Stores v at the current position and returns its address there: root, the end of the innermost
  // open array, or the innermost open object under the last key. An array grows only while it is
  // on top of the stack, when no pointer to its elements is held, so a reallocation by push_back
  // leaves the stacked pointers valid.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* top = stack_.back();
    if (Array* a = top->arrayIf()) {
      a->push_back(std::move(v));
      return &a->back();
    }
    Value& slot = (*top->dictionaryIf())[key_];
    slot = std::move(v);
    return &slot;
  }

  bool put(Value v) {
    place(std::move(v));
    return true;
  }

  bool open(Value container) {
    // The stack holds the containers already open, so 512 nested arrays are accepted and the 513th
    // is refused.
    if (static_cast<int>(stack_.size()) >= JSON::kMaxDepth) return fail("JSON nested too deeply");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  std::vector<Value*> stack_;
  // Used as soon as the key's value begins, before keys of a nested object can overwrite it.
  std::string key_;
};

// depth counts the containers around v, so a number inside 512 nested arrays has depth 512 and
// still passes. On failure out may be partly filled and must be dropped.
bool toJson(const Value& v, json& out, int depth, std::string& error) {
  if (depth > JSON::kMaxDepth) {
    error = "value nested too deeply for JSON";
    return false;
  }
  switch (v.type()) {
    case Value::Type::Null: out = nullptr; return true;
    case Value::Type::Bool: out = v.boolValue(); return true;
    case Value::Type::Integer: out = v.int64Value(); return true;
    case Value::Type::Double: {
      double d = v.doubleValue();
      if (!std::isfinite(d)) {
        error = "NaN and infinity have no JSON form";
        return false;
      }
      out = d;
      return true;
    }
    case Value::Type::String: out = *v.stringIf(); return true;
    case Value::Type::Data: out = base64Encode(*v.dataIf()); return true;
    case Value::Type::Date: {
      std::string text = v.dateIf()->rfc3339String();
      if (text.empty()) {
        error = "date out of range";
        return false;
      }
      out = std::move(text);
      return true;
    }
    case Value::Type::Array: {
      out = json::array();
      for (const Value& item : *v.arrayIf()) {
        json element;
        if (!toJson(item, element, depth + 1, error)) return false;
        out.push_back(std::move(element));
      }
      return true;
    }
    case Value::Type::Dictionary: {
      out = json::object();
      for (const auto& [key, item] : *v.dictionaryIf()) {
        json element;
        if (!toJson(item, element, depth + 1, error)) return false;
        out[key] = std::move(element);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Value> JSON::parse(std::string_view text, std::string* error) {
  ValueBuilder builder;
  // The final true makes the parser insist on the end of the text after one value, so "1 2" fails.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (!ok) {
    if (error) *error = builder.error.empty() ? "invalid JSON" : builder.error;
    return std::nullopt;
  }
  return std::move(builder.root);
}

std::optional<std::string> JSON::serialize(const Value& value, bool pretty, std::string* error) {
  json document;
  std::string message;
  if (!toJson(value, document, 0, message)) {
    if (error) *error = message;
    return std::nullopt;
  }
  // An indent of -1 prints everything on one line, and false leaves non-ASCII characters
  // unescaped. The replace handler matters because the default one throws on invalid UTF-8.
  return document.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace plat
