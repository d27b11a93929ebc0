// A URL request: URL, method, header fields, a body given as bytes or as a
// stream, an idle time-out, a cache policy and whether the loading layer
// handles cookies itself. Value type (a body stream is shared, not copied);
// not thread-safe: one owner at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/URL.h"

namespace plat {

class InputStream;

// Header names compare without regard to ASCII case, as HTTP has it.
// Inline: every look-up and insert of a header map runs it a few times.
struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char x = lowercaseChar(a[i]), y = lowercaseChar(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
  using is_transparent = void;
};
// Header fields by name; a name keeps the case it was first set with.
using HTTPHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

enum class URLRequestCachePolicy {
  UseProtocolCachePolicy = 0,
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
};

class URLRequest {
 public:
  static constexpr double kDefaultTimeoutInterval = 60.0;

  URLRequest() = default;
  explicit URLRequest(URL url) : url_(std::move(url)) {}
  static URLRequest requestWithURL(URL url) { return URLRequest(std::move(url)); }

  const URL& url() const { return url_; }
  void setURL(URL url) { url_ = std::move(url); }

  // "GET" unless set.
  const std::string& HTTPMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = method.empty() ? "GET" : std::move(method); }

  const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
  void setAllHTTPHeaderFields(HTTPHeaderFields fields) { headers_ = std::move(fields); }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
  // An empty optional removes the field.
  void setValue_forHTTPHeaderField(std::optional<std::string> value, const std::string& name);
  // Appends with ", " to a field that is already there.
  void addValue_forHTTPHeaderField(const std::string& value, const std::string& name);

  // A body as bytes wins over a body stream; setting one clears the other.
  const std::optional<Data>& HTTPBody() const { return body_; }
  void setHTTPBody(std::optional<Data> body);
  const std::shared_ptr<InputStream>& HTTPBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(std::shared_ptr<InputStream> stream);

  // Seconds without progress after which the load fails with a time-out.
  double timeoutInterval() const { return timeout_; }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }

  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

  // When true the loading layer adds the shared cookie storage's cookies and
  // stores the response's cookies there; when false cookies are the
  // caller's business (a "Cookie" header it sets goes out as given).
  bool HTTPShouldHandleCookies() const { return handleCookies_; }
  void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }

  std::string description() const;

 private:
  URL url_;
  std::string method_ = "GET";
  HTTPHeaderFields headers_;
  std::optional<Data> body_;
  std::shared_ptr<InputStream> bodyStream_;
  double timeout_ = kDefaultTimeoutInterval;
  URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
  bool handleCookies_ = true;
};

}  // namespace plat
