#include "Platform/Foundation/PropertyList.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UTF16.h"

namespace plat {

namespace {

// ---------------------------------------------------------------- writing

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool appendEscaped(std::string& out, const std::string& text, std::string& error) {
  if (!utf16::isValidUTF8(text)) {
    error = "string is not valid UTF-8";
    return false;
  }
  // U+FFFE and U+FFFF are no XML characters, not even as references: a
  // file holding them could not be read back.
  if (text.find("\xEF\xBF\xBE") != std::string::npos || text.find("\xEF\xBF\xBF") != std::string::npos) {
    error = "string holds a character that XML cannot carry";
    return false;
  }
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A parser turns a raw CR into LF; a reference keeps it.
      case '\r': out += "&#13;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n') {
          error = "string holds a control character that XML cannot carry";
          return false;
        }
        out += static_cast<char>(c);
    }
  }
  return true;
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

bool write(const Value& v, std::string& out, int depth, std::string& error) {
  if (depth > PropertyList::kMaxDepth) {
    error = "value nested too deeply";
    return false;
  }
  const std::string pad(static_cast<size_t>(depth), '\t');
  out += pad;
  switch (v.type()) {
    case Value::Type::Null: error = "a property list cannot hold null"; return false;
    case Value::Type::Bool: out += v.boolValue() ? "<true/>\n" : "<false/>\n"; return true;
    case Value::Type::Integer: out += "<integer>" + std::to_string(v.int64Value()) + "</integer>\n"; return true;
    case Value::Type::Double: out += "<real>" + realText(v.doubleValue()) + "</real>\n"; return true;
    case Value::Type::String:
      out += "<string>";
      if (!appendEscaped(out, *v.stringIf(), error)) return false;
      out += "</string>\n";
      return true;
    case Value::Type::Data: {
      const std::string encoded = base64Encode(*v.dataIf());
      out += "<data>\n";
      for (size_t i = 0; i < encoded.size(); i += 68) out += pad + encoded.substr(i, 68) + "\n";
      out += pad + "</data>\n";
      return true;
    }
    case Value::Type::Date: {
      std::string text = v.dateIf()->iso8601String();
      if (text.empty()) {
        error = "date out of range";
        return false;
      }
      out += "<date>" + text + "</date>\n";
      return true;
    }
    case Value::Type::Array: {
      const Array& a = *v.arrayIf();
      if (a.empty()) {
        out += "<array/>\n";
        return true;
      }
      out += "<array>\n";
      for (const Value& item : a)
        if (!write(item, out, depth + 1, error)) return false;
      out += pad + "</array>\n";
      return true;
    }
    case Value::Type::Dictionary: {
      const Dictionary& d = *v.dictionaryIf();
      if (d.empty()) {
        out += "<dict/>\n";
        return true;
      }
      out += "<dict>\n";
      for (const auto& [key, item] : d) {
        out += pad + "\t<key>";
        if (!appendEscaped(out, key, error)) return false;
        out += "</key>\n";
        if (!write(item, out, depth + 1, error)) return false;
      }
      out += pad + "</dict>\n";
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- reading

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

struct Frame {
  Kind kind;
  Value value;      // the container being filled (Dict, Array)
  std::string text;  // character data (leaf elements)
  std::string key;   // Dict: the key waiting for its value
  bool haveKey = false;
  bool haveValue = false;  // Plist: its one value arrived
};

struct Reader {
  XML_Parser parser = nullptr;
  std::vector<Frame> stack;
  std::optional<Value> result;
  std::string error;

  void fail(const std::string& message) {
    if (error.empty()) error = message;
    XML_StopParser(parser, XML_FALSE);
  }

  // Hands a finished value to the frame below.
  void deliver(Value v) {
    if (stack.empty()) {
      if (result) return fail("more than one top-level value");
      result = std::move(v);
      return;
    }
    Frame& parent = stack.back();
    switch (parent.kind) {
      case Kind::Plist:
        if (parent.haveValue) return fail("<plist> holds more than one value");
        parent.haveValue = true;
        result = std::move(v);
        return;
      case Kind::Array: parent.value.arrayIf()->push_back(std::move(v)); return;
      case Kind::Dict:
        if (!parent.haveKey) return fail("dictionary value without a <key>");
        (*parent.value.dictionaryIf())[parent.key] = std::move(v);
        parent.haveKey = false;
        return;
      default: return fail("value inside a leaf element");
    }
  }

  void start(const char* name) {
    if (static_cast<int>(stack.size()) >= PropertyList::kMaxDepth) return fail("property list nested too deeply");
    static const struct {
      const char* name;
      Kind kind;
    } kElements[] = {{"plist", Kind::Plist},     {"dict", Kind::Dict}, {"array", Kind::Array},
                     {"key", Kind::Key},         {"string", Kind::String}, {"integer", Kind::Integer},
                     {"real", Kind::Real},       {"date", Kind::Date}, {"data", Kind::Data},
                     {"true", Kind::True},       {"false", Kind::False}};
    const Kind* kind = nullptr;
    for (const auto& e : kElements)
      if (std::strcmp(e.name, name) == 0) kind = &e.kind;
    if (!kind) return fail(std::string("unknown element <") + name + ">");
    if (*kind == Kind::Plist && !stack.empty()) return fail("<plist> inside a value");
    if (!stack.empty()) {
      Kind parent = stack.back().kind;
      if (parent != Kind::Plist && parent != Kind::Dict && parent != Kind::Array)
        return fail(std::string("element <") + name + "> inside a leaf element");
      if (parent == Kind::Dict && (*kind == Kind::Key) == stack.back().haveKey)
        return fail(*kind == Kind::Key ? "two <key>s in a row" : "dictionary value without a <key>");
      if (parent != Kind::Dict && *kind == Kind::Key) return fail("<key> outside a dictionary");
    } else if (*kind == Kind::Key) {
      return fail("<key> outside a dictionary");
    }
    Frame frame{*kind, Value(), {}, {}, false, false};
    if (*kind == Kind::Dict) frame.value = Value(Dictionary());
    if (*kind == Kind::Array) frame.value = Value(Array());
    stack.push_back(std::move(frame));
  }

  void end() {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    switch (frame.kind) {
      case Kind::Plist:
        if (!frame.haveValue) return fail("empty <plist>");
        return;
      case Kind::Dict:
        if (frame.haveKey) return fail("<key> without a value");
        return deliver(std::move(frame.value));
      case Kind::Array: return deliver(std::move(frame.value));
      case Kind::Key: {
        Frame& parent = stack.back();
        parent.key = std::move(frame.text);
        parent.haveKey = true;
        return;
      }
      case Kind::String: return deliver(Value(std::move(frame.text)));
      case Kind::True: return deliver(Value(true));
      case Kind::False: return deliver(Value(false));
      case Kind::Integer: {
        std::string_view t = trim(frame.text);
        bool negative = !t.empty() && t[0] == '-';
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
        int base = 10;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
          base = 16;
          t.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return fail("malformed <integer>");
        if (negative ? magnitude > uint64_t(INT64_MAX) + 1 : magnitude > uint64_t(INT64_MAX))
          return fail("<integer> out of range");
        int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return deliver(Value(v));
      }
      case Kind::Real: {
        std::string_view t = trim(frame.text);
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        double d = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return fail("malformed <real>");
        return deliver(Value(d));
      }
      case Kind::Date: {
        auto date = Date::dateFromISO8601(trim(frame.text));
        if (!date) return fail("malformed <date>");
        return deliver(Value(*date));
      }
      case Kind::Data: {
        auto data = base64Decode(frame.text);
        if (!data) return fail("malformed <data>");
        return deliver(Value(std::move(*data)));
      }
    }
  }

  void characters(const char* s, int len) {
    if (stack.empty()) return fail("text outside the property list");
    Frame& top = stack.back();
    switch (top.kind) {
      case Kind::Plist:
      case Kind::Dict:
      case Kind::Array:
      case Kind::True:
      case Kind::False:
        for (int i = 0; i < len; ++i)
          if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') return fail("text between elements");
        return;
      default: top.text.append(s, static_cast<size_t>(len));
    }
  }

  static std::string_view trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
    return std::string_view(s).substr(b, e - b);
  }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) { static_cast<Reader*>(data)->start(name); }
void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* reader = static_cast<Reader*>(data);
  if (reader->error.empty()) reader->end();
}
void XMLCALL onText(void* data, const XML_Char* s, int len) { static_cast<Reader*>(data)->characters(s, len); }
// Entity declarations have no place in a property list; refusing them
// keeps entity-expansion tricks out.
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->fail("entity declarations are not allowed");
}

}  // namespace

std::optional<std::string> PropertyList::serializeXML(const Value& value, std::string* error) {
  std::string out = kHeader;
  std::string message;
  if (!write(value, out, 0, message)) {
    if (error) *error = message;
    return std::nullopt;
  }
  out += "</plist>\n";
  return out;
}

std::optional<Value> PropertyList::parseXML(std::string_view xml, std::string* error) {
  Reader reader;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Expat takes int lengths; feed large input in pieces.
  constexpr size_t kChunk = 1 << 20;
  size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    size_t n = std::min(kChunk, xml.size() - offset);
    bool last = offset + n == xml.size();
    status = XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    offset += n;
  } while (status == XML_STATUS_OK && offset < xml.size());

  if (status != XML_STATUS_OK || !reader.error.empty() || !reader.result) {
    if (error) {
      if (!reader.error.empty()) {
        *error = reader.error;
      } else if (status != XML_STATUS_OK) {
        *error = std::string("XML error at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                 XML_ErrorString(XML_GetErrorCode(parser.get()));
      } else {
        *error = "no property list value";
      }
    }
    return std::nullopt;
  }
  return std::move(reader.result);
}

std::optional<Value> PropertyList::readFile(const std::string& path, std::string* error) {
  auto text = files::readTextFile(path);
  if (!text) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return parseXML(*text, error);
}

bool PropertyList::writeFile(const Value& value, const std::string& path, std::string* error, unsigned mode) {
  auto xml = serializeXML(value, error);
  if (!xml) return false;
  if (!files::writeAtomically(path, *xml, mode)) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace plat
