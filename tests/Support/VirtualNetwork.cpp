/*
 * Feeds hand-made network interfaces to code that expects a network manager. AddInterface only
 * stores them; StartUpdating posts a message to the current thread, and OnMessage raises the
 * signal when that thread handles it. ScopedCurrentThread can supply that current thread.
 */
#include "tests/Support/VirtualNetwork.h"

#include "libdrellmobile/base/thread.h"

namespace rellix::test {

FakeNetworkManager::~FakeNetworkManager() = default;

drell_base::IPAddress IP(const std::string& text) {
  drell_base::IPAddress ip;
  drell_base::ParseIPAddress(text, &ip);
  return ip;
}

ScopedCurrentThread::ScopedCurrentThread(drell_base::Thread* thread)
    : previous_(drell_base::ThreadManager::Instance()->CurrentThread()) {
  drell_base::ThreadManager::Instance()->SetCurrent(thread);
}

ScopedCurrentThread::~ScopedCurrentThread() { drell_base::ThreadManager::Instance()->SetCurrent(previous_); }

void FakeNetworkManager::AddInterface(const std::string& name, const drell_base::IPAddress& ip) {
  int length = ip.family() == AF_INET6 ? 64 : 24;
  auto network = std::make_unique<drell_base::Network>(name, name, drell_base::TruncateIPAddress(ip, length), length);
  network->AddIP(ip);
  networks_.push_back(std::move(network));
}

void FakeNetworkManager::AddInterface(const std::string& name, const std::string& ip) { AddInterface(name, IP(ip)); }

void FakeNetworkManager::StartUpdating() {
  // Every new listener hears of the networks, as from the real manager.
  ++start_count_;
  drell_base::Thread::Current()->Post(this, 1);
}

void FakeNetworkManager::StopUpdating() {
  // Stops beyond the number of starts leave the count at zero.
  if (start_count_ > 0) --start_count_;
}

void FakeNetworkManager::GetNetworks(drell_base::NetworkList* networks) const {
  networks->clear();
  // The pointers handed out stay owned by networks_, so they must not be used after this manager
  // is gone.
  for (const auto& network : networks_) networks->push_back(network.get());
}

void FakeNetworkManager::OnMessage(drell_base::Message* msg) {
  if (msg->message_id != 1) return;
  sent_ = true;
  SignalNetworksChanged();
}

}  // namespace rellix::test
