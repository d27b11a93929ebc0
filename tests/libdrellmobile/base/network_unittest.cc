/*
 * Tests how the network manager builds its list of networks, refreshes it and signals changes.
 * FakeNetworkManager turns a vector of made-up interfaces into an ifaddrs chain and passes it to
 * ConvertIfAddrs, so the manager's own conversion and filtering run on known data. The fixture
 * tests advance a virtual clock, pump the current thread and compare the counts kept by
 * ChangeCounter. The last test reads the machine's real interfaces and therefore checks only
 * general properties of the result.
 */
#include "libdrellmobile/base/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

// A fake interface table, fed through the manager's getifaddrs conversion.
struct FakeInterface {
  std::string name;
  std::string address;
  std::string netmask;
  // An interface is up unless its entry says otherwise. A given value replaces the default, so the
  // loopback entry has to repeat IFF_UP.
  unsigned flags = IFF_UP;
};

class FakeNetworkManager : public BasicNetworkManager {
 public:
  std::vector<FakeInterface> interfaces;
  bool fail = false;
  int created = 0;

 protected:
  bool CreateNetworks(bool include_ignored, NetworkList* networks) override {
    // Counted before the failure check, so failed attempts are included.
    ++created;
    if (fail) return false;
    // The entries hold raw pointers into this storage. A deque leaves earlier elements in place
    // when it grows at the end, where a growing vector could move them.
    std::deque<sockaddr_storage> storage;
    std::vector<ifaddrs> entries(interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i) {
      const FakeInterface& f = interfaces[i];
      storage.emplace_back();
      sockaddr_storage& addr = storage.back();
      storage.emplace_back();
      sockaddr_storage& mask = storage.back();
      addr = {};
      mask = {};
      bool v6 = f.address.find(':') != std::string::npos;
      if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        auto* m = reinterpret_cast<sockaddr_in6*>(&mask);
        a->sin6_family = m->sin6_family = AF_INET6;
        inet_pton(AF_INET6, f.address.c_str(), &a->sin6_addr);
        inet_pton(AF_INET6, f.netmask.c_str(), &m->sin6_addr);
      } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        auto* m = reinterpret_cast<sockaddr_in*>(&mask);
        a->sin_family = m->sin_family = AF_INET;
        inet_pton(AF_INET, f.address.c_str(), &a->sin_addr);
        inet_pton(AF_INET, f.netmask.c_str(), &m->sin_addr);
      }
      entries[i] = {};
      entries[i].ifa_name = const_cast<char*>(f.name.c_str());
      entries[i].ifa_flags = f.flags;
      entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&addr);
      entries[i].ifa_netmask = reinterpret_cast<sockaddr*>(&mask);
      // entries got its full size up front, so the address of the next element stays valid.
      entries[i].ifa_next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    }
    // The whole chain lives in local variables and is valid only during this call. An empty table
    // is passed as a null pointer.
    ConvertIfAddrs(entries.empty() ? nullptr : &entries[0], include_ignored, networks);
    return true;
  }
};

struct ChangeCounter : sigslot::has_slots<> {
  void OnChanged() { ++changes; }
  void OnError() { ++errors; }
  int changes = 0, errors = 0;
};

void Pump() {
  // Handling one message can post another, so several passes are made. None of them waits, so a
  // delayed refresh runs only after the clock has been advanced.
  for (int i = 0; i < 5; ++i) Thread::Current()->ProcessMessages(0);
}

class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Of these six, only eth0 and wlan0 are expected in the list. The rest are a loopback, two
    // virtual adapters and an address beginning with 0.
    manager_.interfaces = {{"eth0", "192.168.1.77", "255.255.255.0"},
                           {"lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK},
                           {"vmnet1", "172.16.5.1", "255.255.255.0"},
                           {"vnic0", "172.16.6.1", "255.255.255.0"},
                           {"eth1", "0.1.2.3", "255.255.0.0"},
                           {"wlan0", "fe80::1", "ffff:ffff:ffff:ffff::"}};
    manager_.SignalNetworksChanged.connect(&counter_, &ChangeCounter::OnChanged);
    manager_.SignalError.connect(&counter_, &ChangeCounter::OnError);
  }

  // Declared before the manager, so virtual time is in force from the manager's construction until
  // after its destruction.
  plat::ScopedVirtualClock clock_;
  FakeNetworkManager manager_;
  ChangeCounter counter_;
};

TEST_F(NetworkManagerTest, IgnoredInterfacesNeverAppearAndTheListIsKeyed) {
  manager_.StartUpdating();
  Pump();
  EXPECT_EQ(1, counter_.changes);
  NetworkList list;
  manager_.GetNetworks(&list);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("eth0%192.168.1.0/24", list[0]->key());
  EXPECT_EQ("Net[eth0:192.168.1.0/24]", list[0]->ToString());
  EXPECT_EQ("wlan0%fe80::/64", list[1]->key());
  manager_.StopUpdating();
}

TEST_F(NetworkManagerTest, RefreshesEveryTwoSecondsAndSignalsOnlyChanges) {
  manager_.StartUpdating();
  Pump();
  NetworkList before;
  manager_.GetNetworks(&before);
  int created = manager_.created;

  // The clock counts in nanoseconds: 2000 * 1000000 is two seconds, one refresh period.
  plat::VirtualClock::advance(2000 * 1000000LL);
  Pump();
  EXPECT_EQ(created + 1, manager_.created);
  EXPECT_EQ(1, counter_.changes);  // unchanged: no signal

  // A second address in the same prefix: a change, and the record stays.
  manager_.interfaces.push_back({"eth0", "192.168.1.78", "255.255.255.0"});
  plat::VirtualClock::advance(2000 * 1000000LL);
  Pump();
  EXPECT_EQ(2, counter_.changes);
  NetworkList after;
  manager_.GetNetworks(&after);
  // This compares pointers: the same Network object is updated, so pointers a caller got earlier
  // still match the list.
  EXPECT_EQ(before[0], after[0]);
  EXPECT_EQ(2u, after[0]->GetIPs().size());

  // A second user hears of the list at once.
  manager_.StartUpdating();
  Pump();
  EXPECT_EQ(3, counter_.changes);

  // Errors keep the list and the refreshes.
  manager_.fail = true;
  plat::VirtualClock::advance(2000 * 1000000LL);
  Pump();
  EXPECT_EQ(1, counter_.errors);
  manager_.GetNetworks(&after);
  EXPECT_EQ(2u, after.size());

  // Stopping the last user clears the pending refresh.
  manager_.fail = false;
  manager_.StopUpdating();
  // StartUpdating was called twice, so it takes two stops to end the refreshes.
  manager_.StopUpdating();
  created = manager_.created;
  // Ten seconds would cover five refresh periods, and none of them may read the table.
  plat::VirtualClock::advance(10000 * 1000000LL);
  Pump();
  EXPECT_EQ(created, manager_.created);
  manager_.StartUpdating();
  Pump();
  EXPECT_EQ(created + 1, manager_.created);
  // Starting again signals once more, from 3 to 4, although the interfaces are the same as before.
  EXPECT_EQ(4, counter_.changes);
  manager_.StopUpdating();
}

TEST(BasicNetworkManagerTest, ReadsTheRealInterfaceTable) {
  BasicNetworkManager manager;
  ChangeCounter counter;
  manager.SignalNetworksChanged.connect(&counter, &ChangeCounter::OnChanged);
  manager.StartUpdating();
  Pump();
  // There is no virtual clock here, but Pump does not wait, so only the first read of the table is
  // counted.
  EXPECT_EQ(1, counter.changes);
  NetworkList list;
  manager.GetNetworks(&list);
  for (Network* network : list) {
    EXPECT_FALSE(network->ignored());
    EXPECT_FALSE(IPIsLoopback(network->ip())) << network->ToString();
  }
  manager.StopUpdating();
}

}  // namespace
}  // namespace drell_base
