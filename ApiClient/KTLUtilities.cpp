#include "ApiClient/KTLUtilities.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "ApiClient/KTLObject.h"

namespace {

bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Escapes every byte outside `keep` (and every non-ASCII byte).
std::string escape(std::string_view text, std::string_view keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c > 32 && c < 127 && (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// What a URL may hold unescaped (RFC 3986 reserved and unreserved).
constexpr std::string_view kURLCharacters = "-._~!*'();:@&=+$,/?#[]";
// The same without the reserved characters escaped by the URI forms.
constexpr std::string_view kURIValueCharacters = "-._~";

}  // namespace

std::string KTLUtilities::stringByURLEncodingString(std::string_view text) { return escape(text, kURLCharacters); }

std::string KTLUtilities::stringByURLEncodingForURI(std::string_view text) { return escape(text, kURIValueCharacters); }

std::string KTLUtilities::stringByURLEncodingStringParameter(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t space = text.find(' ', start);
    out += escape(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start),
                  kURIValueCharacters);
    if (space == std::string_view::npos) break;
    out += '+';
    start = space + 1;
  }
  return out;
}

std::optional<std::string> KTLUtilities::stringByPercentEncodingUTF8ForString(std::string_view text) {
  if (!validUTF8(text)) return std::nullopt;
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 32 || c == 37 || c > 126) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {
KTLValue valueAtKeyPath(const KTLValue& element, const std::string& keyPath) {
  KTLValue current = element;
  size_t start = 0;
  while (current) {
    size_t dot = keyPath.find('.', start);
    std::string part = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (auto obj = current.object()) {
      current = obj->valueForKey(part);
    } else if (current.isDictionary()) {
      current = current.member(part);
    } else {
      return KTLValue();
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return current;
}
}  // namespace

std::vector<KTLValue> KTLUtilities::objectsFromArray_withValue_forKeyPath(const KTLArray& array,
                                                                         const KTLValue& value,
                                                                         const std::string& keyPath) {
  std::vector<KTLValue> out;
  for (const auto& e : array) {
    KTLValue v = valueAtKeyPath(e, keyPath);
    if (v.isIdenticalTo(value) || v == value) out.push_back(e);
  }
  return out;
}

KTLValue KTLUtilities::firstObjectFromArray_withValue_forKeyPath(const KTLArray& array, const KTLValue& value,
                                                                const std::string& keyPath) {
  for (const auto& e : array) {
    KTLValue v = valueAtKeyPath(e, keyPath);
    if (v.isIdenticalTo(value) || v == value) return e;
  }
  return KTLValue();
}

int KTLUtilities::compareVersion_toVersion(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  auto parts = [](const std::string& s) {
    std::vector<long long> p(4, 0);
    size_t i = 0;
    for (int n = 0; n < 4; ++n) {
      if (n > 0) {
        if (i < s.size() && s[i] == '.') ++i;
        else break;
      }
      size_t j = i;
      if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
      size_t digits = j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j == digits) break;
      p[n] = std::strtoll(s.substr(i, j - i).c_str(), nullptr, 10);
      i = j;
    }
    return p;
  };
  auto pa = parts(a.value_or("")), pb = parts(b.value_or(""));
  for (int n = 0; n < 4; ++n) {
    if (pa[n] < pb[n]) return -1;
    if (pa[n] > pb[n]) return 1;
  }
  return 0;
}

std::optional<std::string> KTLUtilities::URLWithString_queryParameters(
    const std::string& text, const std::map<std::string, std::string>& params) {
  if (text.empty()) return std::nullopt;
  if (params.empty()) return text;
  std::vector<std::string> names;
  for (const auto& [k, v] : params) names.push_back(k);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& x, const std::string& y) { return strcasecmp(x.c_str(), y.c_str()) < 0; });
  std::string query;
  for (const auto& name : names) {
    if (!query.empty()) query += '&';
    query += stringByURLEncodingStringParameter(name) + "=" + stringByURLEncodingStringParameter(params.at(name));
  }
  return text + (text.find('?') == std::string::npos ? '?' : '&') + query;
}
