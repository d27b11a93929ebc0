// Internal to the URL loading layer: what the loader's worker loop
// (URLLoader.cpp), the transfer set-up (URLTransferSetup.cpp) and the curl
// callbacks (URLTransferCallbacks.cpp) share: one worker's state and the
// small helpers that turn curl's results into connection events.
#pragma once

#include <curl/curl.h>
#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Net/URLLoader.h"

namespace plat::url_loading {

using Clock = std::chrono::steady_clock;

// Connections a multi handle keeps open for reuse. curl's own limit follows
// the number of transfers it holds at the moment, and so closes connections
// just as a burst of requests ends and the next one would reuse them.
constexpr long kMaxKeptConnections = 64;

// A header line as curl hands it over: blanks before the value, the line end
// after it. Spelled out: every response runs it a few times per line.
inline std::string_view trimmed(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r' || s[end - 1] == '\n')) --end;
  return s.substr(begin, end - begin);
}

inline std::string trim(std::string_view s) { return std::string(trimmed(s)); }

inline bool sameOrigin(const URL& a, const URL& b) {
  return lowercase(a.scheme()) == lowercase(b.scheme()) && lowercase(a.host()) == lowercase(b.host()) &&
         a.portOrDefault() == b.portOrDefault();
}

inline Error urlError(int32_t code, const std::string& text, const URL& url) {
  Dictionary info;
  info[kLocalizedDescriptionKey] = Value(text);
  info[kErrorFailingURLStringKey] = Value(url.absoluteString());
  return Error(kURLErrorDomain, code, std::move(info));
}

inline int32_t urlErrorCodeForCurl(CURLcode code) {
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
inline bool parseChallenge(const std::vector<std::string>& values, std::string& method, std::string& realm) {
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

// Idle time-outs count from the last bytes a transfer moved. A curl call
// hands over a response's header lines and body pieces one callback each:
// each callback only notes its transfer, and once the call is over the
// transfers that moved take the clock's time, read once (later than the
// bytes by at most the call, so a time-out is never early).
inline thread_local std::vector<URLTransfer*> transfersThatMoved;
inline void noteActivity(URLTransfer& t) {
  if (t.movedInCall) return;
  t.movedInCall = true;
  transfersThatMoved.push_back(&t);
}
Clock::time_point activityTime();
// After each curl call on this thread (URLLoader::Impl::socketAction).
void stampActivity();

// Connections that got events in the worker's current pass; woken once at
// its end, so that a small answer's response, data and end arrive together.
inline thread_local std::vector<std::shared_ptr<URLConnection>>* touchedConnections = nullptr;

inline void emit(const std::shared_ptr<URLConnection>& connection, URLConnection::Event event) {
  if (!connection) return;
  if (!touchedConnections) {
    connection->post(std::move(event));
    return;
  }
  connection->enqueue(std::move(event));
  if (touchedConnections->empty() || touchedConnections->back() != connection) touchedConnections->push_back(connection);
}

inline URLConnection::Event makeEvent(URLConnection::Event::Kind kind) {
  URLConnection::Event event{kind, {}, {}, 0, 0, 0, {}, {}, {}, false};
  return event;
}

// The transfer's last event: a transfer answers exactly once (see
// URLTransfer::answer), and this is that answer.
inline void emitEnd(URLTransfer& t, URLConnection::Event event) {
  auto connection = t.connection;
  t.answer(0, std::nullopt);
  emit(connection, std::move(event));
}

}  // namespace plat::url_loading

namespace plat {

struct URLLoader::Impl {
  // Transfers handed to this driver that have not left it yet (URLLoader::place).
  std::atomic<size_t> load{0};
  std::mutex mutex;
  std::vector<std::shared_ptr<URLTransfer>> toAdd;
  std::vector<std::shared_ptr<URLTransfer>> toCancel;
  // Under `mutex`: the worker is in (or about to enter) its wait with no
  // command pending. Only then does a new command cost a write to wakeFd:
  // an awake worker looks at its commands before it waits again.
  bool waiting = false;
  CURLM* multi = nullptr;
  // The transfers in curl, each at its URLTransfer::activeIndex: found from
  // its easy handle's private pointer, so that a transfer costs no map entry.
  std::vector<std::shared_ptr<URLTransfer>> active;
  // The active transfer behind a finished easy handle, or null.
  std::shared_ptr<URLTransfer> activeTransfer(CURL* easy) const;
  // The multi handle is driven by socket events: each pass handles only the
  // sockets that are ready, not every transfer.
  int epollFd = -1;
  int wakeFd = -1;
  // When curl's own timer expires (max: none). Kept as a time, not as the
  // interval curl gave: curl tells only changes of its timer, so a stored
  // "0 ms" would stay due, and the worker spin, until the timer changed.
  url_loading::Clock::time_point curlDue = url_loading::Clock::time_point::max();
  // The errno of a worker whose epoll, eventfd or multi handle could not be
  // made; it runs no thread and fails every transfer handed to it.
  int setupError = 0;
  // Finished easy handles kept for the next transfers: a new one costs its
  // buffers again on every request. A handle whose last transfer was plain
  // keeps its options (setting them again costs more than the rest of a
  // small request's set-up); any other was reset.
  struct IdleEasy {
    CURL* easy = nullptr;
    URLTransfer::EasyOptions options;
  };
  std::vector<IdleEasy> idleEasy;
  // The sockets curl opened through us, with what the epoll set watches on
  // each. A kept-alive connection's socket stays in the set while it waits
  // in curl's pool ("parked"): curl drops and re-adds it around every
  // request, and an unchanged interest then costs no epoll_ctl at all.
  struct OwnSocket {
    uint32_t events = 0;
    bool inSet = false;
    bool parked = false;
  };
  std::unordered_map<curl_socket_t, OwnSocket> ownSockets;

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* user);
  static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
  static int onCloseSocket(void* user, curl_socket_t socket);
  // True when a ready socket is one curl no longer watches: it leaves the
  // set then, and its readiness is not curl's business.
  bool dropParked(curl_socket_t socket);
  // Hands a ready socket to curl; false when it was a parked one.
  bool actOnSocket(const epoll_event& event);
  // Runs curl's timer.
  void runTimer();
  // curl_multi_socket_action, then the moved transfers' activity stamped.
  void socketAction(curl_socket_t socket, int flags);
  void readMessages();
  void wakeUp();
  // Starts the queued transfers and ends the cancelled ones.
  void takeCommands();
  // Configures and adds a transfer; false when it ended already.
  bool begin(const std::shared_ptr<URLTransfer>& t);
  // Begins the transfers and lets curl start those it took.
  void beginAll(std::span<const std::shared_ptr<URLTransfer>> transfers);
  // Takes a cancelled transfer out and answers it silently.
  void end(const std::shared_ptr<URLTransfer>& t);
  // Fails the transfers idle past their time-out; the milliseconds until the next one may be.
  int expireIdleTransfers();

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

// The main thread's transfers (URLLoader::add). `impl` is touched on the
// main thread only; `mutex` guards what other threads hand it. Between
// passes the main loop itself watches the transfers' sockets and their next
// deadline (MainLoop::armDescriptor), so that a ready socket wakes the main
// thread directly.
struct URLLoader::MainDriver {
  Impl impl;
  std::mutex mutex;
  // A pass is on its way to the main run loop; until it ran no other is
  // posted, and the sockets are not watched.
  bool servicePosted = false;
  std::vector<std::shared_ptr<URLTransfer>> toCancel;  // from other threads
  // Main thread only: a pass is inside curl, and what the main thread adds
  // or cancels meanwhile (curl's handle may not be re-entered) waits for
  // the next pass.
  bool driving = false;
  std::vector<std::shared_ptr<URLTransfer>> toAddLater;

  bool setUp(const Resources& resources);
  void add(const std::shared_ptr<URLTransfer>& t);
  void cancel(std::shared_ptr<URLTransfer> t);
  // Posts a pass unless one is on its way already.
  void requestService();
  void postService();
  void service();
  // After a pass on the main thread: the sockets watched again until the
  // next deadline, and the events handed on.
  void finishPass(std::vector<std::shared_ptr<URLConnection>>& touched, bool fromService);
  // What the main loop watches between passes; nothing once no transfer is left.
  void watchUntil(url_loading::Clock::time_point due);
};

}  // namespace plat
