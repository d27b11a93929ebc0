// Internal to the URL loading layer: a few worker threads, each running its
// share of the connections' transfers on its own libcurl multi handle.
// Connections hand transfers to add and to cancel; a transfer's events are
// posted back to its connection by the worker that runs it. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Net/URLConnection.h"

namespace plat {

// One request/response exchange of a connection (a redirect or a challenge
// answer makes a new one). Touched only by the worker once added.
struct URLTransfer {
  enum class Mode { Normal, HoldRedirect, HoldChallenge };

  std::shared_ptr<URLConnection> connection;  // kept while the transfer runs
  URLRequest request;
  std::optional<URLCredential> credential;
  bool credentialForProxy = false;
  std::string authMethod;  // of the challenge the credential answers

  void* easy = nullptr;          // CURL*
  // What the easy handle keeps of the options set for its transfers, so
  // that a plain request on a kept handle sets only what differs (see
  // URLLoader::Impl::configure).
  struct EasyOptions {
    // The options every transfer sets alike are on the handle.
    bool common = false;
    // This transfer set nothing beyond the options below and the common
    // ones: the handle is kept as it is, without a reset.
    bool plain = true;
    std::string protocols;  // CURLOPT_PROTOCOLS_STR, empty when unset
    long connectTimeoutMs = 0;  // CURLOPT_CONNECTTIMEOUT_MS, 0 when unset
    std::string caFile;  // the extra trusted authorities set with the common options
    // The URL the handle was given last (curl keeps its own copy of the
    // text, and giving the same text again costs a copy and a free), when
    // short enough to keep here; urlSize 0 when unknown.
    static constexpr size_t kKeptURLSize = 120;
    char url[kKeptURLSize] = {};
    size_t urlSize = 0;
    // The handle's method is a plain GET (CURLOPT_HTTPGET) and its header
    // list none: a plain request that wants the same sets neither again.
    // (A list that was set was freed with its transfer: it is always set anew.)
    bool httpGet = false;
    bool noHeaderList = false;
  };
  EasyOptions easyOptions;
  void* headerList = nullptr;    // curl_slist*
  char errorBuffer[256] = {};
  bool isHTTP = true;

  // The current response's header fields so far.
  URLResponse::HeaderBlock headerBlock;
  int32_t status = 0;
  bool headersDone = false;
  bool responsePosted = false;
  Mode mode = Mode::Normal;
  std::optional<URLResponse> response;
  Data held;

  const Data* bodyData = nullptr;
  size_t bodyOffset = 0;
  std::shared_ptr<InputStream> bodyStream;
  bool bodyStreamFailed = false;
  std::optional<Error> bodyStreamError;
  int64_t lastUploaded = 0;
  int64_t expectedUpload = -1;

  std::chrono::steady_clock::time_point lastActivity;
  // Noted as having moved bytes in the current curl call (url_loading::noteActivity).
  bool movedInCall = false;
  std::chrono::nanoseconds idleTimeout{0};
  std::atomic<bool> cancelled{false};
  size_t worker = 0;  // URLLoader::place(), chosen before the transfer is shared
  size_t activeIndex = SIZE_MAX;  // in its driver's active list, while curl has it
  // Run on the main thread instead of a worker (URLLoader::place), also
  // chosen before the transfer is shared.
  bool onMain = false;

  // The transfer's one answer to its connection: 0 once the worker sent its
  // last event (or it was cancelled); another code fails the connection
  // with that URL error code and the reason. A transfer dropped unanswered
  // (a worker that cannot run, a forgotten path) fails it the same way
  // instead of leaving it waiting. Held by the transfer itself, not in a
  // closure of its own: a transfer is one block. At most once; called by
  // whoever holds the transfer, never while another thread drops it.
  void answer(int code, std::optional<std::string> reason);
  std::weak_ptr<URLConnection> answerTo;
  bool answered = false;
  URLTransfer() = default;
  URLTransfer(const URLTransfer&) = delete;
  URLTransfer& operator=(const URLTransfer&) = delete;
  ~URLTransfer();
};

class URLLoader {
 public:
  // How a worker makes its wake-up descriptor and its epoll set; the real
  // calls unless a test makes them fail.
  struct Resources {
    std::function<int()> makeEpoll;
    std::function<int()> makeEventFd;
  };
  static Resources systemResources();

  static URLLoader& shared();
  // A loader of its own, for the tests of the loader's failure paths; the
  // loader set here serves every new transfer until it is set back (nullptr:
  // the process's own).
  URLLoader(Resources resources, size_t workers);
  // Only a loader none of whose workers runs may go (the shared one never does).
  ~URLLoader();
  static void setSharedForTesting(URLLoader* loader);

  // Chooses where a new transfer runs (its onMain and worker), before it is
  // shared. `mayRunOnMain`: it is started on the main thread and its
  // connection delivers on the main run loop.
  //
  // Such a transfer runs on the main thread while only a few others do
  // there: its events and the requests its delegate starts then never cross
  // threads. The main thread also runs every delegate, so past those few a
  // worker takes the transfer's curl work; the main thread's loads fill one
  // worker before they go to the next, so that each worker finds several
  // answers ready per wake-up and the main thread, busy with its own, rarely
  // sleeps. Between passes the main loop waits on the main thread's sockets
  // and deadlines itself, and a pass takes everything that became ready
  // meanwhile. Other transfers take the workers in turn.
  void place(URLTransfer& transfer, bool mayRunOnMain);
  void add(std::shared_ptr<URLTransfer> transfer);
  void cancel(std::shared_ptr<URLTransfer> transfer);

 private:
  struct Impl;
  struct MainDriver;
  static void run(Impl& impl);
  // The worker that takes the main thread's next load once the main thread
  // has its share; none when no worker can run (the main thread keeps it).
  std::optional<size_t> workerForMainThreadLoad() const;
  std::vector<Impl*> workers_;
  MainDriver* main_ = nullptr;
  std::atomic<size_t> next_{0};
};

}  // namespace plat
