// A network manager for tests that reports the interfaces a test gives it
// (the virtual hosts of a VirtualSocketServer, or loopback against real
// peers) instead of the machine's own.
//
// Used on the thread that calls StartUpdating (the test's thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/network.h"

namespace drell_base {
class Thread;
}

namespace rellix::test {

class FakeNetworkManager : public drell_base::NetworkManager, public drell_base::MessageHandler {
 public:
  FakeNetworkManager() = default;
  ~FakeNetworkManager() override;

  // One network per call, named `name`, holding `ip`.
  void AddInterface(const std::string& name, const drell_base::IPAddress& ip);
  void AddInterface(const std::string& name, const std::string& ip);

  // Each start reports the networks (posted, as the real manager does).
  void StartUpdating() override;
  void StopUpdating() override;
  void GetNetworks(drell_base::NetworkList* networks) const override;
  void OnMessage(drell_base::Message* msg) override;

  int start_count() const { return start_count_; }

 private:
  std::vector<std::unique_ptr<drell_base::Network>> networks_;
  int start_count_ = 0;
  bool sent_ = false;
};

drell_base::IPAddress IP(const std::string& text);

// Makes `thread` the calling OS thread's current thread (the one that code
// asking Thread::Current() posts to) for the object's lifetime.
class ScopedCurrentThread {
 public:
  explicit ScopedCurrentThread(drell_base::Thread* thread);
  ~ScopedCurrentThread();
  ScopedCurrentThread(const ScopedCurrentThread&) = delete;
  ScopedCurrentThread& operator=(const ScopedCurrentThread&) = delete;

 private:
  drell_base::Thread* previous_;
};

}  // namespace rellix::test
