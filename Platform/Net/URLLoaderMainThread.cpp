// The loader's main-thread transfers: curl's multi handle for them is driven
// on the main thread, in passes the main run loop runs, so that their events
// and the requests their delegates start never cross threads. Between
// passes the main loop waits on their sockets itself.
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

bool URLLoader::MainDriver::setUp(const Resources& resources) {
  errno = 0;
  if ((impl.epollFd = resources.makeEpoll()) < 0 || !(impl.multi = curl_multi_init())) {
    impl.setupError = errno ? errno : ENOMEM;
    if (impl.epollFd >= 0) ::close(impl.epollFd);
    impl.epollFd = -1;
    return false;
  }
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
  return true;
}

void URLLoader::MainDriver::add(const std::shared_ptr<URLTransfer>& t) {
  if (driving) {
    toAddLater.push_back(t);
    requestService();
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
  {
    std::lock_guard<std::mutex> lock(mutex);
    toCancel.push_back(std::move(t));
  }
  requestService();
}

void URLLoader::MainDriver::requestService() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::exchange(servicePosted, true)) return;
  }
  postService();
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
  for (const auto& t : impl.active) {
    if (t->idleTimeout.count() > 0) next = std::min(next, t->lastActivity + t->idleTimeout);
  }
  bool posted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared before the sockets are watched again: readiness from then on
    // posts the next pass. What came in during this pass takes the next one
    // at once.
    if (fromService) servicePosted = !toCancel.empty() || !toAddLater.empty();
    posted = servicePosted;
  }
  if (fromService && posted) {
    postService();
  } else if (!posted) {
    watchUntil(next);
  }
  for (auto& connection : touched) connection->flushEvents();
}

void URLLoader::MainDriver::watchUntil(Clock::time_point due) {
  if (impl.active.empty() && due == Clock::time_point::max()) {
    // A kept-alive socket's news (its server closed it) can wait for the
    // next transfer's pass.
    MainLoop::disarmDescriptor(impl.epollFd);
    return;
  }
  const int64_t deadline = due == Clock::time_point::max()
                               ? INT64_MAX  // the main loop's "no deadline"
                               : std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
  MainLoop::armDescriptor(impl.epollFd, deadline, [this] { requestService(); });
}

}  // namespace plat
