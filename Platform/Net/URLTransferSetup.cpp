// Setting up one transfer: the curl easy handle with the request's method,
// header fields, body, credential, TLS trust and time-outs.
#include <cstring>

#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/InputStream.h"
#include "Platform/Net/URLLoaderInternal.h"

namespace plat {

using namespace url_loading;

void URLLoader::Impl::configure(URLTransfer& t) {
  const URLRequest& request = t.request;
  const URL& url = request.url();
  const std::string scheme = lowercase(url.scheme());
  auto fail = [&](int32_t code, const std::string& text) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    e.error = urlError(code, text, url);
    emitEnd(t, std::move(e));
    t.connection.reset();
  };
  if (!url.isValid()) return fail(kURLErrorBadURL, "unsupported URL");
  if (scheme != "http" && scheme != "https" && scheme != "file") return fail(kURLErrorUnsupportedURL, "unsupported URL");
  t.isHTTP = scheme != "file";

  CURL* easy = nullptr;
  URLTransfer::EasyOptions& kept = t.easyOptions;
  if (!idleEasy.empty()) {
    easy = idleEasy.back().easy;
    kept = std::move(idleEasy.back().options);
    idleEasy.pop_back();
  } else {
    easy = curl_easy_init();
  }
  kept.plain = true;
  if (!easy) return fail(kURLErrorUnknown, "could not create a transfer");
  t.easy = easy;
  const std::string extraCA = URLConnection::additionalCertificateAuthorityFile();
  if (kept.common && kept.caFile != extraCA) {
    // The trusted authorities changed since the handle was kept: curl's own
    // default cannot be set back but by a reset.
    curl_easy_reset(easy);
    kept = URLTransfer::EasyOptions{};
  }
  const std::string& text = url.absoluteString();
  if (kept.urlSize == 0 || text.size() != kept.urlSize || std::memcmp(text.data(), kept.url, text.size()) != 0) {
    curl_easy_setopt(easy, CURLOPT_URL, text.c_str());
    const bool keep = text.size() < URLTransfer::EasyOptions::kKeptURLSize;
    if (keep) std::memcpy(kept.url, text.data(), text.size());
    kept.urlSize = keep ? text.size() : 0;
  }
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (!kept.common) {
    // The same for every transfer of this worker: a kept handle has them.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    if (!extraCA.empty()) {
      // The test CA as a file, the system's store as the hashed folder.
      curl_easy_setopt(easy, CURLOPT_CAINFO, extraCA.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    kept.caFile = extraCA;
    kept.common = true;
  }
  // Only the request's own scheme (one of the three checked above): curl
  // reads the list against its table of protocols on every transfer, and
  // with redirects left to the connection it never needs another.
  if (kept.protocols != scheme) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.c_str());
    kept.protocols = scheme;
  }
  const double timeout = request.timeoutInterval();
  const long connectTimeoutMs = timeout > 0 ? static_cast<long>(timeout * 1000 + 1) : 0;
  if (timeout > 0) t.idleTimeout = std::chrono::nanoseconds(static_cast<int64_t>(timeout * 1e9));
  if (kept.connectTimeoutMs != connectTimeoutMs) {
    // 0 is curl's own default, as on a new handle.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    kept.connectTimeoutMs = connectTimeoutMs;
  }
  t.lastActivity = Clock::now();

  // Body and method.
  const std::string method = request.HTTPMethod();
  curl_slist* headers = nullptr;
  bool hasContentType = false;
  std::optional<int64_t> declaredLength;
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    const std::string lname = lowercase(name);
    if (lname == "content-length") {
      char* end = nullptr;
      const long long n = std::strtoll(value.c_str(), &end, 10);
      if (end != value.c_str() && n >= 0) declaredLength = n;
      continue;  // the transport writes the length of what it sends
    }
    if (lname == "content-type") hasContentType = true;
    if (lname == "cookie" && request.HTTPShouldHandleCookies()) continue;  // added below
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  if (request.HTTPShouldHandleCookies() && t.isHTTP) {
    std::string cookie = request.valueForHTTPHeaderField("Cookie").value_or("");
    const std::string stored =
        HTTPCookie::cookieHeaderValueForCookies(HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(url));
    if (!stored.empty()) cookie = cookie.empty() ? stored : cookie + "; " + stored;
    if (!cookie.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookie).c_str());
  }

  if (request.HTTPBody()) {
    t.bodyData = &*request.HTTPBody();
    t.expectedUpload = static_cast<int64_t>(t.bodyData->size());
  } else if (request.HTTPBodyStream()) {
    t.bodyStream = request.HTTPBodyStream();
    if (t.bodyStream->streamStatus() != InputStream::Status::NotOpen) {
      curl_slist_free_all(headers);
      curl_easy_cleanup(easy);
      t.easy = nullptr;
      return fail(kURLErrorRequestBodyStreamExhausted, "The request body stream was already read.");
    }
    t.bodyStream->open();
    t.expectedUpload = declaredLength.value_or(-1);
  }
  const bool hasBody = t.bodyData || t.bodyStream;
  if (method == "GET" && !hasBody) {
    if (!kept.httpGet) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    kept.httpGet = true;
  } else if (method == "HEAD" && !hasBody) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    kept.plain = false;
    kept.httpGet = false;
  } else {
    kept.plain = false;
    kept.httpGet = false;
    // No wait for "100 Continue" before a body. Only requests that may carry
    // one need the line: curl looks through every listed field for each of
    // its own on every request.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? t.expectedUpload : 0));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    // Progress is only told for what goes up (the sent-body messages); a
    // download's bytes arrive through the write callback, and curl does
    // work for every progress call it makes.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    if (t.bodyData) {
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!hasBody && !hasContentType) headers = curl_slist_append(headers, "Content-Type:");
  }
  t.headerList = headers;
  if (headers || !kept.noHeaderList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  kept.noHeaderList = !headers;

  if (t.credential) {
    kept.plain = false;
    long auth = t.authMethod == kURLAuthenticationMethodHTTPDigest ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
    if (t.credentialForProxy) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.credential->user().c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.credential->password().c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, auth);
    } else {
      curl_easy_setopt(easy, CURLOPT_USERNAME, t.credential->user().c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, t.credential->password().c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, auth);
    }
  }
}

}  // namespace plat
