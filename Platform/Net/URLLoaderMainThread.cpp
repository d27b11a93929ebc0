// The loader's main-thread transfers: curl's multi handle for them is driven
// on the main thread, in passes the main run loop runs, so that their events
// and the requests their delegates start never cross threads. A watcher
// thread sleeps on their sockets and deadlines and asks for a pass.
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/URLLoaderInternal.h"

namespace plat {

using namespace url_loading;

namespace {

// The passes run in every common mode, so that a connection's transfer moves
// on in any mode its messages may arrive in.
const std::vector<std::string>& serviceModes() {
  static const auto* modes = new std::vector<std::string>{RunLoop::kCommonModes};
  return *modes;
}

void armWatch(int watchFd, int epollFd, int op) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.fd = epollFd;
  ::epoll_ctl(watchFd, op, epollFd, &event);
}

}  // namespace

bool URLLoader::MainDriver::setUp(const Resources& resources) {
  auto fail = [&] {
    impl.setupError = errno ? errno : ENOMEM;
    for (int* fd : {&impl.epollFd, &impl.wakeFd, &watchFd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return false;
  };
  errno = 0;
  if ((impl.epollFd = resources.makeEpoll()) < 0) return fail();
  if ((watchFd = resources.makeEpoll()) < 0) return fail();
  if ((impl.wakeFd = resources.makeEventFd()) < 0) return fail();
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = impl.wakeFd;
  if (::epoll_ctl(watchFd, EPOLL_CTL_ADD, impl.wakeFd, &wake) != 0) return fail();
  epoll_event sockets{};
  sockets.events = EPOLLIN | EPOLLONESHOT;
  sockets.data.fd = impl.epollFd;
  if (::epoll_ctl(watchFd, EPOLL_CTL_ADD, impl.epollFd, &sockets) != 0) return fail();
  if (!(impl.multi = curl_multi_init())) {
    errno = ENOMEM;
    return fail();
  }
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERDATA, &impl);
  return true;
}

void URLLoader::MainDriver::add(const std::shared_ptr<URLTransfer>& t) {
  if (driving) {
    toAddLater.push_back(t);
    bool post;
    {
      std::lock_guard<std::mutex> lock(mutex);
      post = !std::exchange(servicePosted, true);
    }
    if (post) postService();
    return;
  }
  std::vector<std::shared_ptr<URLConnection>> touched;
  auto* const outer = std::exchange(touchedConnections, &touched);
  driving = true;
  impl.beginAll(std::span(&t, 1));
  impl.readMessages();
  driving = false;
  touchedConnections = outer;
  finishPass(touched, false);
}

void URLLoader::MainDriver::cancel(std::shared_ptr<URLTransfer> t) {
  if (isMainThread() && !driving) {
    impl.end(t);
    return;
  }
  bool post;
  {
    std::lock_guard<std::mutex> lock(mutex);
    toCancel.push_back(std::move(t));
    post = !std::exchange(servicePosted, true);
  }
  if (post) postService();
}

void URLLoader::MainDriver::postService() {
  RunLoop::mainRunLoop()->performInModes_block(serviceModes(), [this] { service(); });
}

void URLLoader::MainDriver::service() {
  std::vector<std::shared_ptr<URLTransfer>> cancels;
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancels.swap(toCancel);
  }
  std::vector<std::shared_ptr<URLConnection>> touched;
  auto* const outer = std::exchange(touchedConnections, &touched);
  driving = true;
  for (auto& t : cancels) impl.end(t);
  impl.beginAll(std::exchange(toAddLater, {}));
  epoll_event events[64];
  const int n = ::epoll_wait(impl.epollFd, events, 64, 0);
  for (int i = 0; i < n; ++i) impl.actOnSocket(events[i]);
  if (Clock::now() >= impl.curlDue) impl.runTimer();
  impl.readMessages();
  impl.expireIdleTransfers();
  driving = false;
  touchedConnections = outer;
  finishPass(touched, true);
}

void URLLoader::MainDriver::finishPass(std::vector<std::shared_ptr<URLConnection>>& touched, bool fromService) {
  auto next = impl.curlDue;
  for (const auto& [easy, t] : impl.active) {
    if (t->idleTimeout.count() > 0) next = std::min(next, t->lastActivity + t->idleTimeout);
  }
  bool wake, again = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    due = next;
    wake = next < watching;
    // Cleared before the sockets are watched again: readiness from then on
    // posts the next pass. What came in during this pass takes the next one
    // at once.
    if (fromService) {
      again = !toCancel.empty() || !toAddLater.empty();
      servicePosted = again;
    }
  }
  if (fromService && !again) armWatch(watchFd, impl.epollFd, EPOLL_CTL_MOD);
  if (again) postService();
  if (wake) impl.wakeUp();
  for (auto& connection : touched) connection->flushEvents();
}

void URLLoader::MainDriver::watch(MainDriver& driver) {
  pthread_setname_np(pthread_self(), "URLLoader main");
  std::unique_lock<std::mutex> lock(driver.mutex);
  for (;;) {
    auto now = Clock::now();
    // Once a pass is posted for a deadline, only that pass sets the next one.
    driver.watching = driver.servicePosted && driver.due <= now ? Clock::time_point::max() : driver.due;
    int waitMs = -1;
    if (driver.watching != Clock::time_point::max()) {
      const auto left = driver.watching - now;
      waitMs = left <= Clock::duration::zero()
                   ? 0
                   : static_cast<int>(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(),
                                                        INT32_MAX));
    }
    lock.unlock();
    epoll_event events[2];
    const int n = ::epoll_wait(driver.watchFd, events, 2, waitMs);
    bool ready = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == driver.impl.wakeFd) {
        uint64_t count;
        (void)!::read(driver.impl.wakeFd, &count, sizeof count);
      } else {
        ready = true;  // one-shot: out of the set until the pass arms it again
      }
    }
    lock.lock();
    const bool timeUp = driver.due != Clock::time_point::max() && Clock::now() >= driver.due;
    if ((ready || timeUp) && !driver.servicePosted) {
      driver.servicePosted = true;
      lock.unlock();
      driver.postService();
      lock.lock();
    }
  }
}

}  // namespace plat
