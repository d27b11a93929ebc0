// The loader's workers: each drives its share of the transfers on its own
// curl multi handle, woken by its sockets (epoll), by new commands (an
// eventfd) and by curl's timer.
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "Platform/Net/InputStream.h"
#include "Platform/Dispatch/ThreadStart.h"
#include "Platform/Net/URLLoaderInternal.h"

namespace plat {

using namespace url_loading;

namespace {
std::atomic<URLLoader*> gLoaderForTesting{nullptr};
// How many transfers the main thread runs itself, and how many of its
// further ones a worker takes before the next worker does (see place()).
constexpr size_t kMainThreadShare = 3;
constexpr size_t kWorkerShare = 8;
}  // namespace

URLLoader::Resources URLLoader::systemResources() {
  return Resources{[] { return ::epoll_create1(EPOLL_CLOEXEC); },
                   [] { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }};
}

URLLoader& URLLoader::shared() {
  if (URLLoader* testing = gLoaderForTesting.load()) return *testing;
  // Lives for the process: connections may still finish while statics go.
  // Most of a transfer's cost is the kernel's and curl's, on the thread that
  // drives it: several workers share the load. Each keeps its own connection
  // cache, so a host's connections are reused within each worker.
  static URLLoader* loader =
      new URLLoader(systemResources(), std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4));
  return *loader;
}

void URLLoader::setSharedForTesting(URLLoader* loader) { gLoaderForTesting = loader; }

URLLoader::URLLoader(Resources resources, size_t count) {
  // The workers run until the process ends, maybe inside a TLS handshake
  // while the process exits: OpenSSL must not free its state at exit under
  // them (its exit handler would, and a worker's next call then crashed).
  // This is its first initialisation, so it holds for the process.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
    auto* impl = new Impl;
    impl->epollFd = resources.makeEpoll();
    if (impl->epollFd < 0) impl->setupError = errno;
    impl->wakeFd = impl->setupError ? -1 : resources.makeEventFd();
    if (!impl->setupError && impl->wakeFd < 0) impl->setupError = errno;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = impl->wakeFd;
    if (!impl->setupError && ::epoll_ctl(impl->epollFd, EPOLL_CTL_ADD, impl->wakeFd, &wake) != 0) {
      impl->setupError = errno;
    }
    if (!impl->setupError) {
      impl->multi = curl_multi_init();
      if (!impl->multi) impl->setupError = ENOMEM;
    }
    if (impl->setupError) {
      // Without these the worker could only spin: it never starts, and
      // what is handed to it fails at once (add()).
      if (impl->epollFd >= 0) ::close(impl->epollFd);
      if (impl->wakeFd >= 0) ::close(impl->wakeFd);
      impl->epollFd = impl->wakeFd = -1;
    } else {
      curl_multi_setopt(impl->multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
      curl_multi_setopt(impl->multi, CURLMOPT_SOCKETDATA, impl);
      curl_multi_setopt(impl->multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
      curl_multi_setopt(impl->multi, CURLMOPT_TIMERDATA, impl);
      curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, url_loading::kMaxKeptConnections);
    }
    workers_.push_back(impl);
  }
  for (Impl* impl : workers_) {
    if (!impl->setupError) {
      std::thread([impl] {
        plat::threadDidStart();
        run(*impl);
      }).detach();
    }
  }
  main_ = new MainDriver;
  main_->setUp(resources);
}

URLLoader::~URLLoader() {
  // A running worker's thread still uses its state, and so may the main
  // loop's watch and a pass posted to the main run loop use the main
  // thread's: those stay, reachable.
  for (Impl* impl : workers_) {
    if (impl->setupError) delete impl;
  }
  if (main_->impl.setupError) {
    delete main_;
  } else {
    static auto* const retired = new std::vector<MainDriver*>;
    retired->push_back(main_);
  }
}

int URLLoader::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData) {
  auto& impl = *static_cast<Impl*>(user);
  if (auto own = impl.ownSockets.find(socket); own != impl.ownSockets.end()) {
    OwnSocket& s = own->second;
    if (what == CURL_POLL_REMOVE) {
      s.parked = s.inSet;
      return 0;
    }
    const uint32_t events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    s.parked = false;
    if (s.inSet && s.events == events) return 0;
    epoll_event event{};
    event.events = events;
    event.data.fd = socket;
    if (::epoll_ctl(impl.epollFd, s.inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0 &&
        ::epoll_ctl(impl.epollFd, s.inSet ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event) != 0) {
      s.inSet = false;
      return 0;
    }
    s.inSet = true;
    s.events = events;
    return 0;
  }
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

curl_socket_t URLLoader::Impl::onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  // Close-on-exec from the start: a program started meanwhile inherits no connection.
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  static_cast<Impl*>(user)->ownSockets[fd] = OwnSocket{};
  return fd;
}

int URLLoader::Impl::onCloseSocket(void* user, curl_socket_t socket) {
  auto& impl = *static_cast<Impl*>(user);
  if (auto own = impl.ownSockets.find(socket); own != impl.ownSockets.end()) {
    // Out of the set by hand: a forked child still holding the socket
    // would keep it there after our close.
    if (own->second.inSet) ::epoll_ctl(impl.epollFd, EPOLL_CTL_DEL, socket, nullptr);
    impl.ownSockets.erase(own);
  }
  return ::close(socket);
}

bool URLLoader::Impl::dropParked(curl_socket_t socket) {
  auto own = ownSockets.find(socket);
  if (own == ownSockets.end() || !own->second.parked) return false;
  // The pooled connection was closed or sent something: curl sees to that
  // when it takes the connection again; the set stops reporting it.
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, socket, nullptr);
  own->second.inSet = false;
  own->second.parked = false;
  return true;
}

bool URLLoader::Impl::actOnSocket(const epoll_event& event) {
  if (dropParked(event.data.fd)) return false;
  int flags = 0;
  if (event.events & EPOLLIN) flags |= CURL_CSELECT_IN;
  if (event.events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
  if (event.events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
  socketAction(event.data.fd, flags);
  return true;
}

void URLLoader::Impl::socketAction(curl_socket_t socket, int flags) {
  int running = 0;
  curl_multi_socket_action(multi, socket, flags, &running);
  stampActivity();
}

void URLLoader::Impl::runTimer() {
  const auto due = curlDue;
  socketAction(CURL_SOCKET_TIMEOUT, 0);
  // curl rounds the interval it gives down to whole milliseconds, so its
  // timer can look due a little early; when curl had nothing to do and
  // kept its timer, look again in a millisecond instead of at once.
  if (curlDue == due && due <= Clock::now()) curlDue = Clock::now() + std::chrono::milliseconds(1);
}

int URLLoader::Impl::onTimer(CURLM*, long timeoutMs, void* user) {
  static_cast<Impl*>(user)->curlDue =
      timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  return 0;
}

void URLLoader::Impl::readMessages() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto t = activeTransfer(msg->easy_handle);
    if (!t) continue;
    finish(*t, msg->data.result);
    remove(t);
  }
}

std::shared_ptr<URLTransfer> URLLoader::Impl::activeTransfer(CURL* easy) const {
  char* user = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
  const auto* t = reinterpret_cast<const URLTransfer*>(user);
  if (!t || t->activeIndex >= active.size() || active[t->activeIndex].get() != t) return nullptr;
  return active[t->activeIndex];
}

void URLLoader::place(URLTransfer& transfer, bool mayRunOnMain) {
  // The transfers of one connection follow each other (a redirect or a
  // challenge answer starts only after the last one's events arrived), so
  // their events keep their order wherever each runs.
  if (!mayRunOnMain) {
    transfer.worker = next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
    return;
  }
  const auto worker = main_->impl.load.load(std::memory_order_relaxed) < kMainThreadShare
                          ? std::nullopt
                          : workerForMainThreadLoad();
  transfer.onMain = !worker;
  if (worker) transfer.worker = *worker;
}

std::optional<size_t> URLLoader::workerForMainThreadLoad() const {
  std::optional<size_t> lightest;
  size_t lightestLoad = SIZE_MAX;
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (workers_[i]->setupError) continue;  // it fails whatever it is given
    const size_t load = workers_[i]->load.load(std::memory_order_relaxed);
    if (load < kWorkerShare) return i;
    if (load < lightestLoad) {
      lightest = i;
      lightestLoad = load;
    }
  }
  return lightest;
}

void URLLoader::add(std::shared_ptr<URLTransfer> transfer) {
  Impl& impl = transfer->onMain ? main_->impl : *workers_[transfer->worker % workers_.size()];
  if (impl.setupError) {
    transfer->answer(kURLErrorUnknown, "The URL loading worker could not start: " +
                                           std::string(std::strerror(impl.setupError)));
    return;
  }
  impl.load.fetch_add(1, std::memory_order_relaxed);
  if (transfer->onMain) {
    main_->add(transfer);
    return;
  }
  // Only a waiting worker is woken; a busy one takes the command before it
  // waits again, so a burst of requests costs one wake-up, not one each.
  bool wake;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.toAdd.push_back(std::move(transfer));
    wake = std::exchange(impl.waiting, false);
  }
  if (wake) impl.wakeUp();
}

void URLLoader::Impl::wakeUp() {
  const uint64_t one = 1;
  (void)!::write(wakeFd, &one, sizeof one);
}

void URLLoader::cancel(std::shared_ptr<URLTransfer> transfer) {
  transfer->cancelled = true;
  Impl& impl = transfer->onMain ? main_->impl : *workers_[transfer->worker % workers_.size()];
  if (impl.setupError) return;  // it was answered when it was added
  if (transfer->onMain) {
    main_->cancel(std::move(transfer));
    return;
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.toCancel.push_back(std::move(transfer));
    wake = std::exchange(impl.waiting, false);
  }
  if (wake) impl.wakeUp();
}

void URLLoader::Impl::takeCommands() {
  std::vector<std::shared_ptr<URLTransfer>> adds, cancels;
  {
    std::lock_guard<std::mutex> lock(mutex);
    adds.swap(toAdd);
    cancels.swap(toCancel);
  }
  for (auto& t : cancels) end(t);
  beginAll(adds);
  readMessages();
}

void URLLoader::Impl::beginAll(std::span<const std::shared_ptr<URLTransfer>> transfers) {
  bool added = false;
  for (const auto& t : transfers) added = begin(t) || added;
  if (added) socketAction(CURL_SOCKET_TIMEOUT, 0);
}

void URLLoader::Impl::end(const std::shared_ptr<URLTransfer>& t) {
  if (t->easy) remove(t);
  t->answer(0, std::nullopt);
  t->connection.reset();
}

bool URLLoader::Impl::begin(const std::shared_ptr<URLTransfer>& t) {
  if (t->cancelled) {
    load.fetch_sub(1, std::memory_order_relaxed);
    end(t);  // not in curl yet
    return false;
  }
  configure(*t);
  if (!t->easy) {
    load.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  t->activeIndex = active.size();
  active.push_back(t);
  curl_multi_add_handle(multi, static_cast<CURL*>(t->easy));
  return true;
}

int URLLoader::Impl::expireIdleTransfers() {
  // Our own idle time-out: no byte moved for the request's interval.
  const auto now = Clock::now();
  auto next = now + std::chrono::seconds(1);
  std::vector<std::shared_ptr<URLTransfer>> idle;
  for (auto& t : active) {
    if (t->idleTimeout.count() <= 0) continue;
    const auto due = t->lastActivity + t->idleTimeout;
    if (now > due) {
      idle.push_back(t);
    } else {
      next = std::min(next, due);
    }
  }
  for (auto& t : idle) {
    emitEnd(*t, [&] {
      auto e = makeEvent(URLConnection::Event::Kind::Fail);
      e.error = urlError(kURLErrorTimedOut, "The request timed out.", t->request.url());
      return e;
    }());
    remove(t);
  }
  // Rounded up, so that the wait ends after the time-out, not just before.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

void URLLoader::run(Impl& impl) {
  pthread_setname_np(pthread_self(), "URLLoader");  // for ps, top and perf
  std::vector<std::shared_ptr<URLConnection>> touched;
  touchedConnections = &touched;
  for (;;) {
    impl.takeCommands();
    int waitMs = impl.expireIdleTransfers();
    // Wait for sockets, a command, curl's own timer, or the next idle time-out.
    if (impl.curlDue != Clock::time_point::max()) {
      const auto left = impl.curlDue - Clock::now();
      const auto ms = left <= Clock::duration::zero() ? 0 : std::chrono::ceil<std::chrono::milliseconds>(left).count();
      waitMs = static_cast<int>(std::min<int64_t>(waitMs, ms));
    }
    // Still awake while the events go out: what their delegates start at
    // once is taken in the next pass, without a wake-up.
    for (auto& connection : touched) connection->flushEvents();
    touched.clear();
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      if (!impl.toAdd.empty() || !impl.toCancel.empty()) {
        waitMs = 0;  // commands came during this pass: take them after a look at the sockets
      } else {
        impl.waiting = true;
      }
    }
    epoll_event events[64];
    const int n = ::epoll_wait(impl.epollFd, events, 64, waitMs);
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      impl.waiting = false;
    }
    bool socketsReady = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == impl.wakeFd) {
        uint64_t count;
        (void)!::read(impl.wakeFd, &count, sizeof count);
        continue;
      }
      if (impl.actOnSocket(events[i])) socketsReady = true;
    }
    if (n == 0 || (!socketsReady && Clock::now() >= impl.curlDue)) impl.runTimer();
    impl.readMessages();
  }
}

void URLLoader::Impl::remove(const std::shared_ptr<URLTransfer>& t) {
  CURL* easy = static_cast<CURL*>(t->easy);
  if (!easy) return;
  URLTransfer& transfer = *t;
  // Never left noted past a curl call, but a transfer that goes must not stay.
  if (transfer.movedInCall) std::erase(transfersThatMoved, &transfer);
  // Out of the active list first, held here: `t` itself may be the list's
  // own entry, which the last one then takes the place of.
  std::shared_ptr<URLTransfer> own;
  if (transfer.activeIndex < active.size() && active[transfer.activeIndex].get() == &transfer) {
    const size_t at = std::exchange(transfer.activeIndex, SIZE_MAX);
    own = std::move(active[at]);
    if (at + 1 != active.size()) {
      active[at] = std::move(active.back());
      active[at]->activeIndex = at;
    }
    active.pop_back();
  }
  load.fetch_sub(1, std::memory_order_relaxed);
  curl_multi_remove_handle(multi, easy);
  constexpr size_t kMaxIdleEasy = 32;
  if (idleEasy.size() < kMaxIdleEasy) {
    // The options are moved once, into the kept entry itself.
    IdleEasy& idle = idleEasy.emplace_back();
    idle.easy = easy;
    if (transfer.easyOptions.plain) {
      idle.options = std::move(transfer.easyOptions);
    } else {
      curl_easy_reset(easy);
    }
  } else {
    curl_easy_cleanup(easy);
  }
  curl_slist_free_all(static_cast<curl_slist*>(transfer.headerList));
  transfer.easy = nullptr;
  transfer.headerList = nullptr;
  if (transfer.bodyStream) transfer.bodyStream->close();
  transfer.connection.reset();
}

}  // namespace plat
