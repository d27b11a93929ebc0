/*
 * Converts, compares, navigates and prints the one variant v_ that a Value holds. type() is the
 * variant's index, so the enum and the variant's alternatives must stay in the same order. The
 * number getters switch on it and pass strings to the leading... helpers, which read a number from
 * the front of the text and ignore the rest. The container getters go through the typed pointers,
 * and description() recurses through describe() into one shared output string.
 */
#include "Platform/Foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace plat {

namespace {

const std::string kEmptyString;
// The getters that return references hand these out for other types; they must outlive each call,
// which a temporary would not.
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Data kEmptyData;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads an integer the way the platform's strings give their number values:
// leading blanks, a sign, digits; stops at the first other character;
// saturates at the limits; no digits gives 0.
int64_t leadingInteger(const std::string& s) {
  // For example " -12ab" gives -12, and "ab" gives 0.
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  // The negative side reaches one further, to 9223372036854775808, so the limit depends on the
  // sign.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  bool saturated = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned digit = unsigned(s[i] - '0');
    // Tests magnitude * 10 + digit > limit without overflowing. For a positive number at
    // 922337203685477580, a next digit 7 passes, as (limit - 7) / 10 is that same number, while 8
    // gives one less and saturates. The flag has to stick: a 0 after that 8 would pass the test
    // again.
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (saturated) magnitude = limit;
  // A magnitude of 2^63 has no positive int64_t, so the minimum is returned directly instead of
  // being negated.
  if (negative) return magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

double leadingDouble(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped here; a
  // minus it reads itself. It ignores the locale, so the decimal separator is always a point.
  if (i < s.size() && s[i] == '+') ++i;
  double out = 0;
  auto result = std::from_chars(s.data() + i, s.data() + s.size(), out);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves `out` alone on overflow; give the sign's infinity or 0.
    bool negative = i < s.size() && s[i] == '-';
    size_t e = s.find_first_of("eE", i);
    // The sign of the exponent tells underflow from overflow: "1e-400" gives 0, "1e400" infinity
    // and "-1e400" negative infinity.
    bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
    return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  // Text with no number at its start also ends here and gives 0.
  return result.ec == std::errc() ? out : 0.0;
}

bool leadingBool(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  // Only the first letter counts, so "yes", "T" and "true" are all true, while "no" falls through
  // to the digit test and is false.
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  while (i < s.size() && s[i] == '0') ++i;
  // After the zeros a digit 1 to 9 must follow: "007" is true, "00" is false, and "0.5" is false
  // because the point ends the scan.
  return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

int64_t saturatingTruncate(double d) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  // This is 2^63, which a double holds exactly, while the int64_t maximum would round up to it;
  // hence >= here. The lower bound -2^63 does fit, so that test is a plain <.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::string doubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Gives the shortest text that reads back as the same double, 0.1 as "0.1" and 3.0 as "3", at
  // most 24 characters. No NUL is written, so the end comes from result.ptr.
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

bool needsQuotes(const std::string& s) {
  // Unquoted, an empty string would leave nothing to see in the output.
  if (s.empty()) return true;
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '.' || c == '$' || c == '/' || c == ':' || c == '-' || c >= 0x80;
    if (!plain) return true;
  }
  return false;
}

void appendQuoted(std::string& out, const std::string& s) {
  if (!needsQuotes(s)) {
    out += s;
    return;
  }
  out += '"';
  // Read as unsigned, UTF-8 bytes from 0x80 up are not negative, so they miss the
  // control-character test and are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          // Three octal digits always, so a digit that follows in the text cannot be taken as part
          // of the escape: byte 0x1b becomes \033.
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The caller has already written the indent of the first line; pad is for the closing bracket, and
// elements go one level deeper. At indent 1 elements start at column 8 and the bracket at column
// 4.
void describe(const Value& v, std::string& out, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Null: out += "<null>"; break;
    case Value::Type::Bool: out += v.boolValue() ? "true" : "false"; break;
    case Value::Type::Integer: out += std::to_string(v.int64Value()); break;
    case Value::Type::Double: out += doubleText(v.doubleValue()); break;
    case Value::Type::String: appendQuoted(out, *v.stringIf()); break;
    case Value::Type::Data: {
      static const char kHex[] = "0123456789abcdef";
      out += '<';
      const Data& d = *v.dataIf();
      for (size_t i = 0; i < d.size(); ++i) {
        // A blank goes between groups of four bytes: 01 02 03 04 ff prints as <01020304 ff>.
        if (i > 0 && i % 4 == 0) out += ' ';
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
      }
      out += '>';
      break;
    }
    case Value::Type::Date: out += v.dateIf()->rfc3339String(); break;
    case Value::Type::Array: {
      const Array& a = *v.arrayIf();
      if (a.empty()) {
        out += "()";
        break;
      }
      out += "(\n";
      for (size_t i = 0; i < a.size(); ++i) {
        out += pad + "    ";
        describe(a[i], out, indent + 1);
        // Commas separate array elements, so the last has none, whereas each dictionary entry ends
        // in a semicolon.
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case Value::Type::Dictionary: {
      const Dictionary& d = *v.dictionaryIf();
      if (d.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (const auto& [key, value] : d) {
        out += pad + "    ";
        appendQuoted(out, key);
        out += " = ";
        describe(value, out, indent + 1);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
  }
}

}  // namespace

bool Value::boolValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    case Type::Double: {
      double d = std::get<double>(v_);
      // Any fraction counts, so 0.5 is true here although int64Value() truncates it to 0.
      return d != 0 && !std::isnan(d);
    }
    case Type::String: return leadingBool(std::get<std::string>(v_));
    default: return false;
  }
}

int64_t Value::int64Value() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(v_);
    case Type::Double: return saturatingTruncate(std::get<double>(v_));
    case Type::String: return leadingInteger(std::get<std::string>(v_));
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    // Beyond 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
    case Type::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case Type::Double: return std::get<double>(v_);
    case Type::String: return leadingDouble(std::get<std::string>(v_));
    default: return 0.0;
  }
}

std::string Value::stringValue() const {
  switch (type()) {
    case Type::String: return std::get<std::string>(v_);
    // Bools read as digits here, matching int64Value(), while description() prints true or false.
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<int64_t>(v_));
    case Type::Double: return doubleText(std::get<double>(v_));
    default: return kEmptyString;
  }
}

const Array& Value::arrayValue() const {
  const Array* a = arrayIf();
  // The reference to a stored array is good only while this Value lives and keeps that array.
  return a ? *a : kEmptyArray;
}

const Dictionary& Value::dictionaryValue() const {
  const Dictionary* d = dictionaryIf();
  return d ? *d : kEmptyDictionary;
}

const Data& Value::dataValue() const {
  const Data* d = dataIf();
  return d ? *d : kEmptyData;
}

Date Value::dateValue() const {
  const Date* d = dateIf();
  return d ? *d : Date();
}

const Value* Value::find(const std::string& key) const {
  const Dictionary* d = dictionaryIf();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

Value& Value::operator[](const std::string& key) {
  // This lets nested assignments such as v["a"]["b"] = 1 build the levels as they go.
  if (isNull()) v_ = Dictionary();
  Dictionary* d = dictionaryIf();
  if (!d) {
    std::fprintf(stderr, "plat::Value: operator[] on a %s value\n", typeName(type()));
    std::abort();
  }
  // A missing key is inserted as null, even if the caller only reads. Until it is assigned, the
  // dictionary fails isPropertyListCompatible(); find() looks without inserting.
  return (*d)[key];
}

size_t Value::count() const {
  if (const Array* a = arrayIf()) return a->size();
  if (const Dictionary* d = dictionaryIf()) return d->size();
  return 0;
}

// Looks only for nulls, at any depth; empty containers pass. Keys and the content of strings are
// not examined, which is why UserDefaults also tries a serialization before it accepts a value.
bool Value::isPropertyListCompatible() const {
  switch (type()) {
    case Type::Null: return false;
    case Type::Array:
      for (const Value& v : *arrayIf())
        if (!v.isPropertyListCompatible()) return false;
      return true;
    case Type::Dictionary:
      for (const auto& [key, v] : *dictionaryIf())
        if (!v.isPropertyListCompatible()) return false;
      return true;
    default: return true;
  }
}

// std::variant compares the alternative first and then the contents, and containers come back to
// this operator for each element.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

std::string Value::description() const {
  std::string out;
  describe(*this, out, 0);
  return out;
}

const char* Value::typeName(Type type) {
  switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Integer: return "integer";
    case Type::Double: return "double";
    case Type::String: return "string";
    case Type::Data: return "data";
    case Type::Date: return "date";
    case Type::Array: return "array";
    case Type::Dictionary: return "dictionary";
  }
  // Reached only by a number outside the enum. With no default case, compilers can warn when a new
  // type lacks a name.
  return "?";
}

}  // namespace plat
