// A URL response: the URL it answers, and for HTTP the status and header
// fields. A response of another protocol (file:) has status 0. Fields that
// came more than once are joined with ", " in allHeaderFields(); each one
// is kept as it came in headerLines() (Set-Cookie values hold commas).
// Value type; thread-safe for concurrent const use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLRequest.h"

namespace plat {

class URLResponse {
 public:
  URLResponse() = default;
  // An HTTP response.
  URLResponse(URL url, int32_t statusCode, std::vector<std::pair<std::string, std::string>> headerLines);
  // A response of another protocol.
  static URLResponse nonHTTPResponse(URL url, std::string mimeType, int64_t expectedLength);

  const plat::URL& url() const { return url_; }
  bool isHTTPResponse() const { return isHTTP_; }
  // 0 for a non-HTTP response.
  int32_t statusCode() const { return status_; }
  const HTTPHeaderFields& allHeaderFields() const { return fields_; }
  const std::vector<std::pair<std::string, std::string>>& headerLines() const { return lines_; }
  std::vector<std::string> valuesForHeaderField(std::string_view name) const;
  std::optional<std::string> valueForHeaderField(std::string_view name) const;
  // The media type of "Content-Type" in lower case, without parameters.
  const std::string& MIMEType() const { return mimeType_; }
  // "Content-Length", or -1 when unknown.
  int64_t expectedContentLength() const { return expectedLength_; }

  std::string description() const;

 private:
  plat::URL url_;
  bool isHTTP_ = false;
  int32_t status_ = 0;
  HTTPHeaderFields fields_;
  std::vector<std::pair<std::string, std::string>> lines_;
  std::string mimeType_;
  int64_t expectedLength_ = -1;
};

}  // namespace plat
