#include "Toolbox/KTMHTTPFetcherLogRedaction.h"

#include <set>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/JSON.h"

namespace ktm_log {
namespace {

using plat::lowercase;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Names that only ever stand for a secret, so finding one in a body we
// could not parse means the body may carry it.
constexpr const char* kTellingNames[] = {
    "access_token", "refresh_token", "id_token",   "client_secret", "client_assertion", "authorization_code",
    "password",     "passwd",        "assertion",  "api_key",       "apikey",           "oauth_token",
    "bearer ",      "secret",
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%5F" → "_", "+" → " "; a malformed escape stays as it is.
std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexDigit(text[i + 1]);
      const int lo = hexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

// Cuts the secret pairs of a form whose pairs are split by any of
// `separators`; with `cutBare`, an item without a name is cut whole.
std::string redactPairs(const std::string& text, const char* separators, bool cutBare) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t sep = text.find_first_of(separators, start);
    std::string item = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && isSecretName(item.substr(0, eq))) {
      item = item.substr(0, eq + 1) + kSnip;
    } else if (eq == std::string::npos && cutBare && !item.empty()) {
      item = kSnip;
    }
    out += item;
    if (sep == std::string::npos) break;
    out += text[sep];
    start = sep + 1;
  }
  return out;
}

bool namesASecret(const std::string& text) {
  const std::string lower = lowercase(text);
  for (const char* name : kTellingNames) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

void redactJSON(plat::Value& value) {
  if (auto* dict = value.dictionaryIf()) {
    for (auto& [key, v] : *dict) {
      // "code" is also the ordinary name of an error number: only a text code is a grant.
      const bool secret = isSecretName(key) && (lowercase(key) != "code" || v.isString());
      if (secret) {
        v = plat::Value(kSnip);
      } else {
        redactJSON(v);
      }
    }
  } else if (auto* array = value.arrayIf()) {
    for (auto& v : *array) redactJSON(v);
  }
}

bool isValidUTF8(const plat::Data& data) {
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    const uint8_t c = data[i];
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

bool looksLikeJSON(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

// Cookie: "a=1; b=2" → every value cut. Set-Cookie: the first pair only
// (what follows are attributes). Set-Cookie fields that came joined with
// ", " are split again at each ", name=" so that every cookie is cut.
std::string redactCookieList(const std::string& value, bool setCookie) {
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < value.size()) {
    size_t end = value.find(';', start);
    if (setCookie) {
      // A comma followed by "name=" (not a date's "Thu, 01 Jan") starts the next cookie.
      size_t comma = value.find(", ", start);
      while (comma != std::string::npos && comma < (end == std::string::npos ? value.size() : end)) {
        const size_t nameEnd = value.find_first_of("=;, ", comma + 2);
        if (nameEnd != std::string::npos && value[nameEnd] == '=') break;
        comma = value.find(", ", comma + 2);
      }
      if (comma != std::string::npos && (end == std::string::npos || comma < end)) {
        std::string item = value.substr(start, comma - start);
        const size_t eq = item.find('=');
        if (first && eq != std::string::npos) item = item.substr(0, eq + 1) + kSnip;
        out += item + ", ";
        first = true;
        start = comma + 2;
        continue;
      }
    }
    std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t eq = item.find('=');
    if ((first || !setCookie) && eq != std::string::npos) item = item.substr(0, eq + 1) + kSnip;
    out += item;
    first = false;
    if (end == std::string::npos) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

}  // namespace

bool isSecretName(const std::string& name) {
  static const std::set<std::string> names = {
      "access_token", "refresh_token", "id_token", "code",   "authorization_code", "client_secret",
      "assertion",    "password",      "passwd",   "token",  "oauth_token",        "key",
      "api_key",      "apikey",        "secret",   "auth",   "sid",                "session",
      "client_assertion", "state_token", "signature", "sig",
  };
  // A form or query name may come percent-encoded ("access%5Ftoken"): judge what it decodes to.
  const std::string lower = lowercase(percentDecoded(name));
  // Signed storage URLs carry their signature and credential as "X-Amz-Signature", "X-Goog-Credential".
  return names.count(lower) > 0 || endsWith(lower, "_token") || endsWith(lower, "-token") ||
         endsWith(lower, "_secret") || endsWith(lower, "_key") || endsWith(lower, "-key") ||
         endsWith(lower, "signature") || endsWith(lower, "credential");
}

bool isCredentialHeader(const std::string& name) {
  const std::string lower = lowercase(name);
  if (lower == "authorization" || lower == "proxy-authorization") return true;
  if (endsWith(lower, "-key") || endsWith(lower, "-token") || endsWith(lower, "_key") || endsWith(lower, "_token")) {
    return true;
  }
  // A header that names a key: "Key", "apikey", "X-ApiKey", "X-Api-Key-Id".
  return lower == "key" || lower == "token" || lower.find("apikey") != std::string::npos ||
         lower.find("api-key") != std::string::npos || lower.find("api_key") != std::string::npos ||
         lower.find("secret") != std::string::npos;
}

std::string redactForm(const std::string& text) {
  // Forms may separate their pairs with ';' as well as '&'.
  return redactPairs(text, "&;", false);
}

std::string redactURLText(const std::string& text) {
  std::string out = text;
  // A password in the authority: "scheme://user:pw@host".
  const size_t authority = out.find("://");
  if (authority != std::string::npos) {
    const size_t hostStart = authority + 3;
    const size_t hostEnd = out.find_first_of("/?#", hostStart);
    const size_t at = out.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= hostStart) {
      const size_t colon = out.find(':', hostStart);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, kSnip);
    }
  }
  const size_t hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash + 1);
    out.resize(hash);
  }
  const size_t q = out.find('?');
  if (q != std::string::npos) out = out.substr(0, q + 1) + redactForm(out.substr(q + 1));
  // An implicit-grant answer puts the token in the fragment, named or bare
  // ("#<token>"): a fragment item without a name is cut whole.
  if (hash != std::string::npos) out += "#" + redactPairs(fragment, "&;", true);
  return out;
}

std::string redactURLsInText(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t mark = text.find("://", pos);
    if (mark == std::string::npos) break;
    size_t start = mark;
    while (start > pos && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+' ||
                           text[start - 1] == '-' || text[start - 1] == '.')) {
      --start;
    }
    size_t end = text.find_first_of(" \t\r\n\"'<>", mark);
    if (end == std::string::npos) end = text.size();
    out += text.substr(pos, start - pos) + redactURLText(text.substr(start, end - start));
    pos = end;
  }
  out += text.substr(pos);
  return out;
}

std::string redactHeaderValue(const std::string& name, const std::string& value) {
  const std::string lower = lowercase(name);
  if (lower == "authorization" || lower == "proxy-authorization") {
    // Keep the scheme word ("Bearer", "Basic"), cut all the rest.
    const size_t space = value.find(' ');
    return space == std::string::npos ? std::string(kSnip) : value.substr(0, space + 1) + kSnip;
  }
  if (isCredentialHeader(name)) return kSnip;  // a key has no scheme word: all of it goes
  if (lower == "cookie") return redactCookieList(value, false);
  if (lower == "set-cookie" || lower == "set-cookie2") return redactCookieList(value, true);
  if (lower == "location" || lower == "content-location" || lower == "referer" || lower == "origin") {
    return redactURLText(value);
  }
  return value;
}

std::optional<std::string> redactBody(const plat::Data& data, const std::string& contentType) {
  const std::string type = lowercase(contentType);
  const bool utf8 = isValidUTF8(data);
  std::string text = utf8 ? plat::stringFromData(data) : std::string();
  if (utf8 && (looksLikeJSON(text) || type.rfind("application/json", 0) == 0 || type.find("+json") != std::string::npos)) {
    if (auto parsed = plat::JSON::parseData(data)) {
      redactJSON(*parsed);
      if (auto out = plat::JSON::serialize(*parsed, true)) return out;
    }
    // Our parser refused it, so its secrets cannot be picked out one by one.
    if (namesASecret(text) || looksLikeJSON(text)) {
      return "<<" + std::to_string(data.size()) + " bytes of JSON not shown: it could not be parsed>>";
    }
    return text;
  }
  if (!utf8) return std::nullopt;
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0 ||
      (text.find('=') != std::string::npos && text.find_first_of(" \n{<") == std::string::npos)) {
    return redactForm(text);
  }
  if (namesASecret(text)) return "<<" + std::to_string(data.size()) + " bytes not shown: they may hold a secret>>";
  return text;
}

namespace {

plat::Value redactedInfoValue(const plat::Value& value) {
  if (value.isString()) return plat::Value(redactURLsInText(value.stringValue()));
  if (value.dataIf()) return plat::Value("<<" + std::to_string(value.dataIf()->size()) + " bytes>>");
  if (auto* dict = value.dictionaryIf()) {
    plat::Dictionary out;
    for (const auto& [k, v] : *dict) out[k] = isSecretName(k) ? plat::Value(kSnip) : redactedInfoValue(v);
    return plat::Value(std::move(out));
  }
  if (auto* array = value.arrayIf()) {
    plat::Array out;
    for (const auto& v : *array) out.push_back(redactedInfoValue(v));
    return plat::Value(std::move(out));
  }
  return value;
}

}  // namespace

std::string redactErrorDescription(const plat::Error& error) {
  plat::Dictionary info;
  for (const auto& [k, v] : error.userInfo()) info[k] = redactedInfoValue(v);
  return redactURLsInText(plat::Error(error.domain(), error.code(), std::move(info)).description());
}

}  // namespace ktm_log
