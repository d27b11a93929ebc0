// Whether the internet can be reached, and a notification when that changes.
// The Linux backend listens to the kernel's routing socket (rtnetlink: links
// and addresses coming and going) on a thread of its own, and after every
// message looks again: the internet counts as reachable while some interface
// other than loopback is up and running with an address that is not
// link-local. A change posts kNetworkReachabilityChangedNotification on the
// main queue through the default notification centre, with the monitor as
// its object.
//
// Test hook: setStatusProviderForTesting replaces the look at the interfaces
// and simulateNetworkChangeForTesting plays a kernel message, so tests decide
// what the machine's network looks like.
//
// Created and started on the main queue; the status may be read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum NetworkStatus : int32_t { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // Opens the routing socket and starts listening; false when it cannot.
  bool startNotifier();
  void stopNotifier();
  NetworkStatus currentReachabilityStatus() const;

  // What the interfaces say now (the default provider).
  static NetworkStatus statusFromInterfaces();
  // Null: the interfaces again.
  static void setStatusProviderForTesting(std::function<NetworkStatus()> provider);
  // As if the kernel had reported a change to every started monitor.
  static void simulateNetworkChangeForTesting();

 private:
  Reachability() = default;
  void reevaluate();
  void listen();

  std::atomic<int32_t> status_{NotReachable};
  int socket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread listener_;
  std::mutex mutex_;
};

}  // namespace plat
