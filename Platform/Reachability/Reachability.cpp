/*
 * Tells whether the machine has a usable network address, and posts a notification on the main
 * queue when that changes. A started monitor has a thread that sleeps on a netlink socket; any
 * message there makes it work out the status afresh from the interface list, or from a provider
 * set by a test. The status is atomic and can be read from any thread, while a mutex in each
 * monitor guards starting and stopping. The provider and the list of started monitors are shared
 * by the whole process under one mutex of their own.
 */
#include "Platform/Reachability/Reachability.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace plat {

namespace {

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<NetworkStatus()>& statusProvider() {
  // Never destroyed, so that a notifier thread still running at process exit does not find it
  // gone.
  static auto* provider = new std::function<NetworkStatus()>();
  return *provider;
}

// Weak pointers, so that being listed does not keep a monitor alive. Guarded by hookMutex(), like
// the provider.
std::vector<std::weak_ptr<Reachability>>& startedMonitors() {
  static auto* monitors = new std::vector<std::weak_ptr<Reachability>>();
  return *monitors;
}

// Held while a test's provider answers, so that replacing the provider
// waits for a notifier thread still calling the old one (it may read the
// test's own variables).
std::mutex& providerCallMutex() {
  static std::mutex mutex;
  return mutex;
}

// The provider is copied under hookMutex() but called without it. It must not replace the provider
// or start a monitor itself, as both take providerCallMutex() again, which this thread already
// holds.
NetworkStatus currentStatus() {
  {
    std::lock_guard<std::mutex> calling(providerCallMutex());
    std::function<NetworkStatus()> provider;
    {
      std::lock_guard<std::mutex> lock(hookMutex());
      provider = statusProvider();
    }
    if (provider) return provider();
  }
  return Reachability::statusFromInterfaces();
}

bool usableAddress(const sockaddr* address) {
  // An interface can be listed without an address. Families other than IPv4 and IPv6, such as
  // link-layer entries, do not count either.
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24) != 127 && (ip >> 16) != 0xA9FE;  // not loopback, not 169.254/16
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_LINKLOCAL(&ip);
  }
  return false;
}

}  // namespace

// The status is taken once here and stays as it is until startNotifier() is called.
std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  std::shared_ptr<Reachability> monitor(new Reachability());
  monitor->status_ = currentStatus();
  return monitor;
}

Reachability::~Reachability() { stopNotifier(); }

// Looks only at local interfaces and contacts no host. One that is up, running, not loopback and
// has a usable address is enough, and whatever its kind the answer is ReachableViaWiFi.
NetworkStatus Reachability::statusFromInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return NotReachable;
  bool reachable = false;
  for (ifaddrs* entry = list; entry && !reachable; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) && usableAddress(entry->ifa_addr)) {
      reachable = true;
    }
  }
  ::freeifaddrs(list);
  return reachable ? ReachableViaWiFi : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const { return static_cast<NetworkStatus>(status_.load()); }

bool Reachability::startNotifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) return true;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  socket_ = fd;
  // Read after the socket is bound: a change from then on waits in the socket for the listener, so
  // none falls between this reading and the thread's start.
  status_ = currentStatus();
  {
    std::lock_guard<std::mutex> hook(hookMutex());
    auto& monitors = startedMonitors();
    monitors.erase(std::remove_if(monitors.begin(), monitors.end(), [](auto& m) { return m.expired(); }),
                   monitors.end());
    monitors.push_back(weak_from_this());
  }
  listener_ = std::thread([this] { listen(); });
  return true;
}

// Wakes the listener through the pipe and joins it before closing the descriptors it polls. The
// thread uses a bare `this`, so the destructor relies on this wait. Must not be called on the
// listener thread, which cannot join itself.
void Reachability::stopNotifier() {
  std::thread listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ < 0) return;
    const char byte = 0;
    (void)!::write(wakePipe_[1], &byte, 1);
    listener = std::move(listener_);
  }
  if (listener.joinable()) listener.join();
  std::lock_guard<std::mutex> lock(mutex_);
  ::close(socket_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  socket_ = -1;
  wakePipe_[0] = wakePipe_[1] = -1;
}

void Reachability::listen() {
  std::vector<char> buffer(16384);
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at first, so that a stop wins over network messages still waiting.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      // The content does not matter: any link, address or route message is
      // a reason to look again.
      if (::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != ENOBUFS) {
        return;
      }
      reevaluate();
    }
  }
}

void Reachability::reevaluate() {
  const NetworkStatus now = currentStatus();
  // The exchange lets only one of two threads that see the same change report it; the other finds
  // the new value already there.
  const int32_t before = status_.exchange(now);
  if (before == now) return;
  // The monitor may be gone by the time the main queue gets to the block, which then does nothing.
  std::weak_ptr<Reachability> weak = weak_from_this();
  DispatchQueue::mainQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kNetworkReachabilityChangedNotification,
                                                                              self);
  });
}

void Reachability::setStatusProviderForTesting(std::function<NetworkStatus()> provider) {
  // Declared outside the locked block, so that the old provider and what it captured are destroyed
  // after both mutexes are released.
  std::function<NetworkStatus()> old;
  {
    std::lock_guard<std::mutex> calling(providerCallMutex());
    std::lock_guard<std::mutex> lock(hookMutex());
    old = std::exchange(statusProvider(), std::move(provider));
  }
}

void Reachability::simulateNetworkChangeForTesting() {
  // Collected first and run after the lock is released, since reevaluate() takes hookMutex() again
  // through currentStatus(). The strong pointers keep the monitors alive meanwhile.
  std::vector<std::shared_ptr<Reachability>> live;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    for (auto& entry : startedMonitors()) {
      if (auto monitor = entry.lock()) live.push_back(monitor);
    }
  }
  for (auto& monitor : live) monitor->reevaluate();
}

}  // namespace plat
