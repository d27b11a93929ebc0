// Answers an HTTP proxy's authentication challenge with Basic or Digest
// credentials (the Proxy-Authorization value).
//
// Plain functions; no thread affinity.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/socketaddress.h"

namespace drell_base {

// The mechanism a credential was answered with; a second challenge of the
// same mechanism means the credential was refused.
class HttpAuthContext {
 public:
  explicit HttpAuthContext(const std::string& auth) : auth_method(auth) {}
  virtual ~HttpAuthContext() {}
  std::string auth_method;
};

enum HttpAuthResult { HAR_RESPONSE = 0, HAR_IGNORE = 1, HAR_CREDENTIALS = 2, HAR_ERROR = 3 };

typedef std::vector<std::pair<std::string, std::string>> HttpAttributeList;

void HttpParseAttributes(const char* data, size_t len, HttpAttributeList& attributes);
bool HttpHasAttribute(const HttpAttributeList& attributes, const std::string& name, std::string* value);
// A double quote, the value with backslashes before '"' and '\', a double quote.
std::string QuoteAuthValue(const std::string& value);

// HAR_RESPONSE: `response` and `auth_method` are ready. HAR_IGNORE: the
// challenge is of another or an unknown mechanism. HAR_CREDENTIALS:
// credentials are missing or were already tried. HAR_ERROR: no secure
// random source for the Digest client nonce.
HttpAuthResult HttpAuthenticate(const char* challenge, size_t len, const SocketAddress& server,
                                const std::string& method, const std::string& uri, const std::string& username,
                                const CryptString& password, HttpAuthContext*& context, std::string& response,
                                std::string& auth_method);

}  // namespace drell_base
