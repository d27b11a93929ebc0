#include "Platform/Net/URLLoader.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/InputStream.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowercase(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

bool sameOrigin(const URL& a, const URL& b) {
  return lowercase(a.scheme()) == lowercase(b.scheme()) && lowercase(a.host()) == lowercase(b.host()) &&
         a.portOrDefault() == b.portOrDefault();
}

Error urlError(int32_t code, const std::string& text, const URL& url) {
  Dictionary info;
  info[kLocalizedDescriptionKey] = Value(text);
  info[kErrorFailingURLStringKey] = Value(url.absoluteString());
  return Error(kURLErrorDomain, code, std::move(info));
}

int32_t urlErrorCodeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return kURLErrorNetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION: return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return kURLErrorSecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_ABORTED_BY_CALLBACK: return kURLErrorRequestBodyStreamExhausted;
    case CURLE_FILE_COULDNT_READ_FILE: return kURLErrorFileDoesNotExist;
    case CURLE_BAD_CONTENT_ENCODING: return kURLErrorCannotDecodeContentData;
    case CURLE_WEIRD_SERVER_REPLY: return kURLErrorBadServerResponse;
    default: return kURLErrorNetworkConnectionLost;
  }
}

// "Basic realm=..." → the scheme we can answer, and its realm.
bool parseChallenge(const std::vector<std::string>& values, std::string& method, std::string& realm) {
  for (const auto& value : values) {
    const std::string scheme = lowercase(trim(value.substr(0, value.find(' '))));
    if (scheme != "basic" && scheme != "digest") continue;
    method = scheme == "basic" ? kURLAuthenticationMethodHTTPBasic : kURLAuthenticationMethodHTTPDigest;
    const size_t r = lowercase(value).find("realm=\"");
    if (r != std::string::npos) {
      const size_t end = value.find('"', r + 7);
      realm = value.substr(r + 7, end == std::string::npos ? std::string::npos : end - r - 7);
    }
    return true;
  }
  return false;
}

// Connections that got events in the worker's current pass; woken once at
// its end, so that a small answer's response, data and end arrive together.
thread_local std::vector<std::shared_ptr<URLConnection>>* touchedConnections = nullptr;

void emit(const std::shared_ptr<URLConnection>& connection, URLConnection::Event event) {
  if (!connection) return;
  if (!touchedConnections) {
    connection->post(std::move(event));
    return;
  }
  connection->enqueue(std::move(event));
  if (touchedConnections->empty() || touchedConnections->back() != connection) touchedConnections->push_back(connection);
}

URLConnection::Event makeEvent(URLConnection::Event::Kind kind) {
  URLConnection::Event event{kind, {}, {}, 0, 0, 0, {}, {}, {}};
  return event;
}

}  // namespace

struct URLLoader::Impl {
  std::mutex mutex;
  std::vector<std::shared_ptr<URLTransfer>> toAdd;
  std::vector<std::shared_ptr<URLTransfer>> toCancel;
  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::shared_ptr<URLTransfer>> active;
  // The multi handle is driven by socket events: each pass handles only the
  // sockets that are ready, not every transfer.
  int epollFd = -1;
  int wakeFd = -1;
  long curlTimeoutMs = -1;
  // Finished easy handles, reset and kept for the next transfers: a new one
  // costs its buffers again on every request.
  std::vector<CURL*> idleEasy;

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* user);
  void readMessages();

  void configure(URLTransfer& t);
  void finish(URLTransfer& t, CURLcode code);
  void remove(const std::shared_ptr<URLTransfer>& t);
  static void headersCompleted(URLTransfer& t);
  static size_t onHeader(char* buffer, size_t size, size_t count, void* user);
  static size_t onWrite(char* buffer, size_t size, size_t count, void* user);
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  static int onSeek(void* user, curl_off_t offset, int origin);
  static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
};

URLLoader& URLLoader::shared() {
  // Lives for the process: connections may still finish while statics go.
  static URLLoader* loader = new URLLoader();
  return *loader;
}

URLLoader::URLLoader() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Most of a transfer's cost is the kernel's and curl's, on the thread that
  // drives it: several workers share the load. Each keeps its own connection
  // cache, so a host's connections are reused within each worker.
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t count = std::clamp<size_t>(cores / 2, 1, 4);
  for (size_t i = 0; i < count; ++i) {
    auto* impl = new Impl;
    impl->multi = curl_multi_init();
    impl->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = impl->wakeFd;
    ::epoll_ctl(impl->epollFd, EPOLL_CTL_ADD, impl->wakeFd, &wake);
    curl_multi_setopt(impl->multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(impl->multi, CURLMOPT_SOCKETDATA, impl);
    curl_multi_setopt(impl->multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(impl->multi, CURLMOPT_TIMERDATA, impl);
    workers_.push_back(impl);
  }
  for (Impl* impl : workers_) std::thread([impl] { run(*impl); }).detach();
}

int URLLoader::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData) {
  auto& impl = *static_cast<Impl*>(user);
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(impl.epollFd, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  event.data.fd = socket;
  // curl keeps our mark until it removes the socket, so a reused connection
  // is added once instead of failing a modify on every request.
  if (socketData && ::epoll_ctl(impl.epollFd, EPOLL_CTL_MOD, socket, &event) == 0) return 0;
  if (::epoll_ctl(impl.epollFd, EPOLL_CTL_ADD, socket, &event) != 0) {
    ::epoll_ctl(impl.epollFd, EPOLL_CTL_MOD, socket, &event);
  }
  curl_multi_assign(impl.multi, socket, &impl);
  return 0;
}

int URLLoader::Impl::onTimer(CURLM*, long timeoutMs, void* user) {
  static_cast<Impl*>(user)->curlTimeoutMs = timeoutMs;
  return 0;
}

void URLLoader::Impl::readMessages() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = active.find(msg->easy_handle);
    if (it == active.end()) continue;
    auto t = it->second;
    finish(*t, msg->data.result);
    remove(t);
  }
}

size_t URLLoader::pickWorker() {
  // In turn, so that even a single host's requests spread over all workers.
  // The transfers of one connection follow each other (a redirect or a
  // challenge answer starts only after the last one's events arrived), so
  // their events keep their order whichever worker runs each.
  return next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
}

void URLLoader::add(std::shared_ptr<URLTransfer> transfer) {
  Impl& impl = *workers_[transfer->worker % workers_.size()];
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.toAdd.push_back(std::move(transfer));
  }
  const uint64_t one = 1;
  (void)!::write(impl.wakeFd, &one, sizeof one);
}

void URLLoader::cancel(std::shared_ptr<URLTransfer> transfer) {
  transfer->cancelled = true;
  Impl& impl = *workers_[transfer->worker % workers_.size()];
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.toCancel.push_back(std::move(transfer));
  }
  const uint64_t one = 1;
  (void)!::write(impl.wakeFd, &one, sizeof one);
}

void URLLoader::run(Impl& impl) {
  std::vector<std::shared_ptr<URLConnection>> touched;
  touchedConnections = &touched;
  for (;;) {
    std::vector<std::shared_ptr<URLTransfer>> adds, cancels;
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      adds.swap(impl.toAdd);
      cancels.swap(impl.toCancel);
    }
    for (auto& t : cancels) {
      if (t->easy) impl.remove(t);
      t->connection.reset();
    }
    for (auto& t : adds) {
      if (t->cancelled) {
        t->connection.reset();
        continue;
      }
      impl.configure(*t);
      if (!t->easy) continue;
      impl.active[static_cast<CURL*>(t->easy)] = t;
      curl_multi_add_handle(impl.multi, static_cast<CURL*>(t->easy));
    }
    int running = 0;
    if (!adds.empty()) curl_multi_socket_action(impl.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    impl.readMessages();
    // Our own idle time-out: no byte moved for the request's interval.
    const auto now = Clock::now();
    std::vector<std::shared_ptr<URLTransfer>> idle;
    for (auto& [easy, t] : impl.active) {
      if (t->idleTimeout.count() > 0 && now - t->lastActivity > t->idleTimeout) idle.push_back(t);
    }
    for (auto& t : idle) {
      emit(t->connection, [&] {
        auto e = makeEvent(URLConnection::Event::Kind::Fail);
        e.error = urlError(kURLErrorTimedOut, "The request timed out.", t->request.url());
        return e;
      }());
      impl.remove(t);
    }
    for (auto& connection : touched) connection->flushEvents();
    touched.clear();
    // Wait for sockets, a command, curl's own timer, or our idle check.
    int waitMs = impl.active.empty() ? 1000 : 20;
    if (impl.curlTimeoutMs >= 0 && impl.curlTimeoutMs < waitMs) waitMs = static_cast<int>(impl.curlTimeoutMs);
    epoll_event events[64];
    const int n = ::epoll_wait(impl.epollFd, events, 64, waitMs);
    bool socketsReady = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == impl.wakeFd) {
        uint64_t count;
        (void)!::read(impl.wakeFd, &count, sizeof count);
        continue;
      }
      int flags = 0;
      if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
      curl_multi_socket_action(impl.multi, events[i].data.fd, flags, &running);
      socketsReady = true;
    }
    if (n == 0 || (!socketsReady && impl.curlTimeoutMs == 0)) {
      curl_multi_socket_action(impl.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    impl.readMessages();
  }
}

void URLLoader::Impl::remove(const std::shared_ptr<URLTransfer>& t) {
  CURL* easy = static_cast<CURL*>(t->easy);
  if (!easy) return;
  curl_multi_remove_handle(multi, easy);
  constexpr size_t kMaxIdleEasy = 32;
  if (idleEasy.size() < kMaxIdleEasy) {
    curl_easy_reset(easy);
    idleEasy.push_back(easy);
  } else {
    curl_easy_cleanup(easy);
  }
  curl_slist_free_all(static_cast<curl_slist*>(t->headerList));
  t->easy = nullptr;
  t->headerList = nullptr;
  if (t->bodyStream) t->bodyStream->close();
  active.erase(easy);
  t->connection.reset();
}

void URLLoader::Impl::configure(URLTransfer& t) {
  const URLRequest& request = t.request;
  const URL& url = request.url();
  const std::string scheme = lowercase(url.scheme());
  auto fail = [&](int32_t code, const std::string& text) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    e.error = urlError(code, text, url);
    emit(t.connection, std::move(e));
    t.connection.reset();
  };
  if (!url.isValid()) return fail(kURLErrorBadURL, "unsupported URL");
  if (scheme != "http" && scheme != "https" && scheme != "file") return fail(kURLErrorUnsupportedURL, "unsupported URL");
  t.isHTTP = scheme != "file";

  CURL* easy = nullptr;
  if (!idleEasy.empty()) {
    easy = idleEasy.back();
    idleEasy.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (!easy) return fail(kURLErrorUnknown, "could not create a transfer");
  t.easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.absoluteString().c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  const std::string extraCA = URLConnection::additionalCertificateAuthorityFile();
  if (!extraCA.empty()) {
    // The test CA as a file, the system's store as the hashed folder.
    curl_easy_setopt(easy, CURLOPT_CAINFO, extraCA.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  const double timeout = request.timeoutInterval();
  if (timeout > 0) {
    t.idleTimeout = std::chrono::nanoseconds(static_cast<int64_t>(timeout * 1e9));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000 + 1));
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
  headers = curl_slist_append(headers, "Expect:");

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
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !hasBody) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? t.expectedUpload : 0));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    if (t.bodyData) {
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!hasBody && !hasContentType) headers = curl_slist_append(headers, "Content-Type:");
  }
  t.headerList = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (t.credential) {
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

size_t URLLoader::Impl::onHeader(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t n = size * count;
  t.lastActivity = Clock::now();
  if (!t.isHTTP || t.cancelled) return n;
  std::string_view line(buffer, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after 100-continue or an authentication round).
    t.headerLines.clear();
    t.headersDone = false;
    t.mode = URLTransfer::Mode::Normal;
    t.held.clear();
    t.response.reset();
    const size_t sp = line.find(' ');
    t.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return n;
  }
  // Views into curl's buffer: only the name and value are copied.
  const std::string_view text = trimmed(line);
  if (text.empty()) {
    if (t.status >= 100 && t.status < 200) return n;
    headersCompleted(t);
    return n;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return n;
  t.headerLines.emplace_back(trim(text.substr(0, colon)), trim(text.substr(colon + 1)));
  return n;
}

void URLLoader::Impl::headersCompleted(URLTransfer& t) {
  t.headersDone = true;
  t.response = URLResponse(t.request.url(), t.status, std::move(t.headerLines));
  t.headerLines.clear();
  if (t.request.HTTPShouldHandleCookies()) {
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(HTTPCookie::cookiesWithResponse(*t.response));
  }
  const int32_t s = t.status;
  std::string method, realm;
  if ((s == 301 || s == 302 || s == 303 || s == 307) && t.response->valueForHeaderField("Location")) {
    const URL next = URL::URLWithString_relativeToURL(*t.response->valueForHeaderField("Location"), t.request.url());
    if (next.isValid()) {
      t.mode = URLTransfer::Mode::HoldRedirect;
      return;
    }
  }
  if ((s == 401 && parseChallenge(t.response->valuesForHeaderField("WWW-Authenticate"), method, realm)) ||
      (s == 407 && parseChallenge(t.response->valuesForHeaderField("Proxy-Authenticate"), method, realm))) {
    t.mode = URLTransfer::Mode::HoldChallenge;
    return;
  }
  t.responsePosted = true;
  auto e = makeEvent(URLConnection::Event::Kind::Response);
  e.response = std::move(t.response);  // held answers keep theirs; this one is handed on
  t.response.reset();
  emit(t.connection, std::move(e));
}

size_t URLLoader::Impl::onWrite(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t n = size * count;
  t.lastActivity = Clock::now();
  if (t.cancelled) return n;
  if (t.mode != URLTransfer::Mode::Normal) {
    t.held.insert(t.held.end(), buffer, buffer + n);
    return n;
  }
  if (!t.responsePosted) {
    // Not HTTP (file:): the response is the length and nothing more.
    t.responsePosted = true;
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    auto e = makeEvent(URLConnection::Event::Kind::Response);
    e.response = URLResponse::nonHTTPResponse(t.request.url(), "application/octet-stream", length);
    emit(t.connection, std::move(e));
  }
  auto e = makeEvent(URLConnection::Event::Kind::Data);
  e.data.assign(buffer, buffer + n);
  emit(t.connection, std::move(e));
  return n;
}

size_t URLLoader::Impl::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t room = size * count;
  t.lastActivity = Clock::now();
  if (t.bodyData) {
    const size_t n = std::min(room, t.bodyData->size() - t.bodyOffset);
    if (n) std::memcpy(buffer, t.bodyData->data() + t.bodyOffset, n);
    t.bodyOffset += n;
    return n;
  }
  if (t.bodyStream) {
    const int64_t n = t.bodyStream->read(reinterpret_cast<uint8_t*>(buffer), room);
    if (n < 0) {
      t.bodyStreamFailed = true;
      t.bodyStreamError = t.bodyStream->streamError();
      return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
  }
  return 0;
}

int URLLoader::Impl::onSeek(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<URLTransfer*>(user);
  if (!t.bodyData || origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t.bodyData->size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  t.bodyOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int URLLoader::Impl::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto& t = *static_cast<URLTransfer*>(user);
  if (t.cancelled) return 1;
  if (ulnow > t.lastUploaded) {
    t.lastActivity = Clock::now();
    auto e = makeEvent(URLConnection::Event::Kind::SentData);
    e.sent = ulnow - t.lastUploaded;
    e.totalSent = ulnow;
    e.totalExpected = t.expectedUpload >= 0 ? t.expectedUpload : (ultotal > 0 ? ultotal : -1);
    t.lastUploaded = ulnow;
    emit(t.connection, std::move(e));
  }
  return 0;
}

void URLLoader::Impl::finish(URLTransfer& t, CURLcode code) {
  if (t.cancelled || !t.connection) return;
  if (code != CURLE_OK) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    if (t.bodyStreamFailed) {
      e.error = urlError(kURLErrorRequestBodyStreamExhausted, "The request body stream could not be read.",
                         t.request.url());
      if (t.bodyStreamError) e.error.mutableUserInfo()[kUnderlyingErrorKey] = t.bodyStreamError->asValue();
    } else {
      const std::string text = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
      e.error = urlError(urlErrorCodeForCurl(code), text, t.request.url());
    }
    emit(t.connection, std::move(e));
    return;
  }
  if (t.isHTTP && !t.headersDone) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    e.error = urlError(kURLErrorBadServerResponse, "The server's answer had no header.", t.request.url());
    emit(t.connection, std::move(e));
    return;
  }
  if (t.mode == URLTransfer::Mode::HoldRedirect) {
    const URL& current = t.request.url();
    const URL next = URL::URLWithString_relativeToURL(*t.response->valueForHeaderField("Location"), current);
    URLRequest proposal = t.request;
    proposal.setURL(next);
    const std::string method = proposal.HTTPMethod();
    if ((t.status == 303 && method != "HEAD") || ((t.status == 301 || t.status == 302) && method == "POST")) {
      proposal.setHTTPMethod("GET");
      proposal.setHTTPBody(std::nullopt);
      proposal.setHTTPBodyStream(nullptr);
      proposal.setValue_forHTTPHeaderField(std::nullopt, "Content-Type");
      proposal.setValue_forHTTPHeaderField(std::nullopt, "Content-Length");
    }
    if (!sameOrigin(current, next)) {
      // Credentials of one site never travel to another.
      for (const char* field : kRedirectCredentialHeaderFields) proposal.setValue_forHTTPHeaderField(std::nullopt, field);
    }
    auto e = makeEvent(URLConnection::Event::Kind::Redirect);
    e.response = *t.response;
    e.data = std::move(t.held);
    e.proposal = std::make_unique<URLRequest>(std::move(proposal));
    emit(t.connection, std::move(e));
    return;
  }
  if (t.mode == URLTransfer::Mode::HoldChallenge) {
    std::string method, realm;
    const bool proxy = t.status == 407;
    parseChallenge(t.response->valuesForHeaderField(proxy ? "Proxy-Authenticate" : "WWW-Authenticate"), method, realm);
    const URL& url = t.request.url();
    auto e = makeEvent(URLConnection::Event::Kind::Challenge);
    e.response = *t.response;
    e.data = std::move(t.held);
    e.challenge = std::make_unique<URLAuthenticationChallenge>(
        URLProtectionSpace(url.host(), url.portOrDefault(), lowercase(url.scheme()), realm, method, proxy), 0,
        *t.response, 0);
    emit(t.connection, std::move(e));
    return;
  }
  if (!t.responsePosted) {
    auto e = makeEvent(URLConnection::Event::Kind::Response);
    if (t.isHTTP) {
      e.response = *t.response;
    } else {
      e.response = URLResponse::nonHTTPResponse(t.request.url(), "application/octet-stream", 0);
    }
    t.responsePosted = true;
    emit(t.connection, std::move(e));
  }
  emit(t.connection, makeEvent(URLConnection::Event::Kind::Finish));
}

}  // namespace plat
