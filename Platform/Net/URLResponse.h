// A URL response: the URL it answers, and for HTTP the status and header
// fields. A response of another protocol (file:) has status 0. Fields that
// came more than once are joined with ", " in allHeaderFields(); each one
// is kept as it came in headerLines() (Set-Cookie values hold commas).
// Value type; thread-safe for concurrent const use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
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

  const plat::URL& url() const { return state().url; }
  bool isHTTPResponse() const { return state().isHTTP; }
  // 0 for a non-HTTP response.
  int32_t statusCode() const { return state().status; }
  const HTTPHeaderFields& allHeaderFields() const;
  const std::vector<std::pair<std::string, std::string>>& headerLines() const { return state().lines; }
  std::vector<std::string> valuesForHeaderField(std::string_view name) const;
  std::optional<std::string> valueForHeaderField(std::string_view name) const;
  // The media type of "Content-Type" in lower case, without parameters.
  const std::string& MIMEType() const { return state().mimeType; }
  // "Content-Length", or -1 when unknown.
  int64_t expectedContentLength() const { return state().expectedLength; }

  std::string description() const;

 private:
  // A response never changes once made, and every message, fetcher and
  // cache entry that keeps one holds a copy: the copies share it.
  struct State {
    plat::URL url;
    bool isHTTP = false;
    int32_t status = 0;
    std::vector<std::pair<std::string, std::string>> lines;
    std::string mimeType;
    int64_t expectedLength = -1;
    // The map is made on its first use: most responses are only asked for
    // a field or two, which the lines answer.
    mutable std::once_flag fieldsMade;
    mutable HTTPHeaderFields fields;
  };
  static const State& emptyState();
  const State& state() const { return state_ ? *state_ : emptyState(); }

  std::shared_ptr<const State> state_;
};

}  // namespace plat
