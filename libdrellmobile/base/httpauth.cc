#include "libdrellmobile/base/httpauth.h"

#include <openssl/rand.h>
#include <strings.h>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/messagedigest.h"
#include "libdrellmobile/base/stringencode.h"

namespace drell_base {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

void HttpParseAttributes(const char* data, size_t len, HttpAttributeList& attributes) {
  size_t pos = 0;
  while (true) {
    while ((pos < len) && IsSpace(data[pos])) ++pos;
    if (pos >= len) return;

    // An "=" belongs to the name unless a value follows it.
    size_t start = pos;
    while ((pos < len) && !IsSpace(data[pos]) && (data[pos] != '=')) ++pos;
    while ((pos < len) && data[pos] == '=' && (pos + 1 >= len || IsSpace(data[pos + 1]) || data[pos + 1] == '=')) {
      ++pos;
      while ((pos < len) && !IsSpace(data[pos]) && (data[pos] != '=')) ++pos;
    }
    attributes.push_back(std::make_pair(std::string(data + start, data + pos), std::string()));
    std::string& value = attributes.back().second;

    if ((pos < len) && (data[pos] == '=')) {
      ++pos;
      if ((pos < len) && (data[pos] == '"')) {
        while (++pos < len) {
          if (data[pos] == '"') {
            ++pos;
            break;
          }
          if ((data[pos] == '\\') && (pos + 1 < len)) ++pos;
          value.append(1, data[pos]);
        }
      } else {
        while ((pos < len) && !IsSpace(data[pos]) && (data[pos] != ',')) value.append(1, data[pos++]);
      }
    }
    if ((pos < len) && (data[pos] == ',')) ++pos;
  }
}

bool HttpHasAttribute(const HttpAttributeList& attributes, const std::string& name, std::string* value) {
  for (const auto& attr : attributes) {
    if (attr.first == name) {
      if (value) *value = attr.second;
      return true;
    }
  }
  return false;
}

std::string QuoteAuthValue(const std::string& value) {
  std::string result;
  result.push_back('"');
  for (char c : value) {
    if (c == '"' || c == '\\') result.push_back('\\');
    result.push_back(c);
  }
  result.push_back('"');
  return result;
}

HttpAuthResult HttpAuthenticate(const char* challenge, size_t len, const SocketAddress&, const std::string& method,
                                const std::string& uri, const std::string& username, const CryptString& password,
                                HttpAuthContext*& context, std::string& response, std::string& auth_method) {
  HttpAttributeList args;
  HttpParseAttributes(challenge, len, args);
  if (args.empty()) return HAR_IGNORE;
  auth_method = args[0].first;

  if (context && (context->auth_method != auth_method)) return HAR_IGNORE;

  if (strcasecmp(auth_method.c_str(), "basic") == 0) {
    if (context) return HAR_CREDENTIALS;  // Bad credentials
    if (username.empty()) return HAR_CREDENTIALS;
    context = new HttpAuthContext(auth_method);

    std::string plain = username + ":" + password.Reveal();
    std::string encoded;
    Base64::EncodeFromArray(plain.data(), plain.size(), &encoded);
    WipeString(&plain);
    response = auth_method + " " + encoded;
    WipeString(&encoded);
    return HAR_RESPONSE;
  }

  if (strcasecmp(auth_method.c_str(), "digest") == 0) {
    if (context) return HAR_CREDENTIALS;
    if (username.empty()) return HAR_CREDENTIALS;

    // The client nonce must be unpredictable (RFC 7616), not the clock.
    unsigned char random[16];
    if (RAND_bytes(random, sizeof(random)) != 1) return HAR_ERROR;
    context = new HttpAuthContext(auth_method);
    std::string cnonce = HexEncode(reinterpret_cast<const char*>(random), sizeof(random));
    std::string ncount = "00000001";

    std::string realm, nonce, qop, opaque;
    HttpHasAttribute(args, "realm", &realm);
    HttpHasAttribute(args, "nonce", &nonce);
    bool has_qop = HttpHasAttribute(args, "qop", &qop);
    bool has_opaque = HttpHasAttribute(args, "opaque", &opaque);

    std::string a1 = username + ":" + realm + ":" + password.Reveal();
    std::string a2 = method + ":" + uri;
    std::string middle;
    if (has_qop) {
      qop = "auth";
      middle = nonce + ":" + ncount + ":" + cnonce + ":" + qop;
    } else {
      middle = nonce;
    }
    std::string HA1 = MD5(a1);
    WipeString(&a1);
    std::string HA2 = MD5(a2);
    std::string dig_response = MD5(HA1 + ":" + middle + ":" + HA2);

    std::string ss = auth_method;
    ss += " username=" + QuoteAuthValue(username);
    ss += ", realm=" + QuoteAuthValue(realm);
    ss += ", nonce=" + QuoteAuthValue(nonce);
    ss += ", uri=" + QuoteAuthValue(uri);
    if (has_qop) {
      ss += ", qop=" + qop;
      ss += ", nc=" + ncount;
      ss += ", cnonce=" + QuoteAuthValue(cnonce);
    }
    ss += ", response=\"" + dig_response + "\"";
    if (has_opaque) ss += ", opaque=" + QuoteAuthValue(opaque);
    response = ss;
    return HAR_RESPONSE;
  }

  return HAR_IGNORE;
}

}  // namespace drell_base
