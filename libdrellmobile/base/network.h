// The device's usable local networks for candidate gathering: interface
// addresses (getifaddrs, which reads netlink on Linux) grouped into Network
// records keyed by interface name and prefix. The list stays stable across
// refreshes (records are reused, only their addresses change), is refreshed
// every 2 s while anyone is updating, and SignalNetworksChanged tells of
// changes.
//
// Runs on the thread that calls StartUpdating (the signaling thread).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libdrellmobile/base/ipaddress.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"

struct ifaddrs;

namespace drell_base {

class Network;
class Thread;

typedef std::vector<Network*> NetworkList;

// "name%prefix/length", e.g. en0%192.168.1.0/24.
std::string MakeNetworkKey(const std::string& name, const IPAddress& prefix, int prefix_length);

class NetworkManager {
 public:
  NetworkManager() {}
  virtual ~NetworkManager() {}
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  virtual void StartUpdating() = 0;
  virtual void StopUpdating() = 0;
  // The records stay owned by the manager.
  virtual void GetNetworks(NetworkList* networks) const = 0;
  virtual void DumpNetworks(bool include_ignored) { (void)include_ignored; }

  sigslot::signal0<> SignalNetworksChanged;
  sigslot::signal0<> SignalError;
};

class NetworkManagerBase : public NetworkManager {
 public:
  NetworkManagerBase();
  ~NetworkManagerBase() override;

  void GetNetworks(NetworkList* networks) const override;
  bool ipv6_enabled() const { return ipv6_enabled_; }
  void set_ipv6_enabled(bool enabled) { ipv6_enabled_ = enabled; }

 protected:
  // Takes the records of `list` (deleting those it does not keep).
  void MergeNetworkList(const NetworkList& list, bool* changed);

 private:
  NetworkList networks_;
  std::map<std::string, Network*> networks_map_;
  bool ipv6_enabled_;
};

class BasicNetworkManager : public NetworkManagerBase, public MessageHandler {
 public:
  static const int kNetworksUpdateIntervalMs = 2000;

  BasicNetworkManager();
  ~BasicNetworkManager() override;

  void StartUpdating() override;
  void StopUpdating() override;
  void DumpNetworks(bool include_ignored) override;
  void OnMessage(Message* msg) override;
  bool started() { return start_count_ > 0; }

  static bool IsIgnoredNetwork(const Network& network);

 protected:
  // The interface list as records; false when it cannot be read.
  virtual bool CreateNetworks(bool include_ignored, NetworkList* networks);
  void ConvertIfAddrs(struct ifaddrs* interfaces, bool include_ignored, NetworkList* networks);

 private:
  enum { kUpdateNetworksMessage = 1, kSignalNetworksMessage = 2 };
  void DoUpdateNetworks();

  Thread* thread_;
  bool sent_first_update_;
  int start_count_;
};

class Network {
 public:
  Network(const std::string& name, const std::string& description, const IPAddress& prefix, int prefix_length);

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const IPAddress& prefix() const { return prefix_; }
  int prefix_length() const { return prefix_length_; }
  std::string key() const { return MakeNetworkKey(name_, prefix_, prefix_length_); }

  // The first address, or unspecified.
  IPAddress ip() const;
  const std::vector<IPAddress>& GetIPs() const { return ips_; }
  void AddIP(const IPAddress& ip) { ips_.push_back(ip); }
  // Replaces the addresses; true when some address is new or the count changed.
  bool SetIPs(const std::vector<IPAddress>& ips, bool already_changed);
  void ClearIPs() { ips_.clear(); }

  int scope_id() const { return scope_id_; }
  void set_scope_id(int id) { scope_id_ = id; }
  bool ignored() const { return ignored_; }
  void set_ignored(bool ignored) { ignored_ = ignored; }

  // "Net[name:prefix/length]", the name cut at its first blank.
  std::string ToString() const;

 private:
  std::string name_;
  std::string description_;
  IPAddress prefix_;
  int prefix_length_;
  std::vector<IPAddress> ips_;
  int scope_id_;
  bool ignored_;
};

}  // namespace drell_base
