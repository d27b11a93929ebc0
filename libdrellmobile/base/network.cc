/*
 * Turns the system's interface list into Network records and signals when that set changes.
 * StartUpdating posts a message to the calling thread; OnMessage passes it to DoUpdateNetworks,
 * which reads the interfaces through CreateNetworks and ConvertIfAddrs, folds them into the kept
 * records with MergeNetworkList, signals if needed and posts the next round with a delay. Fresh
 * records belong to the caller of CreateNetworks until MergeNetworkList takes them over.
 * networks_map_ owns the kept records, and networks_ is the current selection from it.
 */
#include "libdrellmobile/base/network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

bool CompareNetworks(const Network* a, const Network* b) {
  if (a->prefix_length() == b->prefix_length()) {
    if (a->name() == b->name()) return a->prefix() < b->prefix();
  }
  return a->name() < b->name();
}

}  // namespace

// Two addresses of one interface in the same subnet give the same key and so share a record; the
// same subnet on two interfaces gives two keys.
std::string MakeNetworkKey(const std::string& name, const IPAddress& prefix, int prefix_length) {
  std::ostringstream ost;
  ost << name << "%" << prefix.ToString() << "/" << prefix_length;
  return ost.str();
}

//------------------------------------------------------------------
// NetworkManagerBase

NetworkManagerBase::NetworkManagerBase() : ipv6_enabled_(true) {}

NetworkManagerBase::~NetworkManagerBase() {
  // networks_ needs no pass of its own, as its pointers are all in this map too.
  for (auto& entry : networks_map_) delete entry.second;
}

// Copies pointers, not records. They stay valid until the manager is destroyed, because merges do
// not delete what networks_map_ holds.
void NetworkManagerBase::GetNetworks(NetworkList* result) const { *result = networks_; }

void NetworkManagerBase::MergeNetworkList(const NetworkList& new_networks, bool* changed) {
  std::map<std::string, std::pair<Network*, std::vector<IPAddress>>> consolidated;
  NetworkList list(new_networks);
  std::sort(list.begin(), list.end(), CompareNetworks);
  *changed = networks_.size() != list.size();

  // The first record of each key stands for it and collects every address.
  for (Network* network : list) {
    std::string key = network->key();
    auto it = consolidated.find(key);
    if (it == consolidated.end()) {
      consolidated[key] = {network, network->GetIPs()};
    } else {
      for (const IPAddress& ip : network->GetIPs()) it->second.second.push_back(ip);
      delete network;
    }
  }

  NetworkList merged_list;
  for (auto& entry : consolidated) {
    const std::string& key = entry.first;
    Network* net = entry.second.first;
    // The map also holds networks absent from the last list, so an interface that goes away and
    // returns with the same prefix gets its former record back.
    auto existing = networks_map_.find(key);
    if (existing == networks_map_.end()) {
      // New: its own addresses stay; the others of its key join next time.
      networks_map_[key] = net;
      merged_list.push_back(net);
      *changed = true;
    } else {
      Network* known = existing->second;
      *changed = known->SetIPs(entry.second.second, *changed);
      merged_list.push_back(known);
      // The test keeps a record the manager already owns from being deleted while the map still
      // points at it.
      if (known != net) delete net;
    }
  }
  // Records missing from this round leave networks_ but stay in the map, since callers of
  // GetNetworks may still hold them.
  networks_ = merged_list;
}

//------------------------------------------------------------------
// BasicNetworkManager

BasicNetworkManager::BasicNetworkManager() : thread_(nullptr), sent_first_update_(false), start_count_(0) {}

BasicNetworkManager::~BasicNetworkManager() {}

void BasicNetworkManager::ConvertIfAddrs(struct ifaddrs* interfaces, bool include_ignored, NetworkList* networks) {
  for (struct ifaddrs* cursor = interfaces; cursor != nullptr; cursor = cursor->ifa_next) {
    IPAddress prefix;
    IPAddress mask;
    IPAddress ip;
    int scope_id = 0;

    // An entry may come without an address or a netmask, and both are dereferenced below.
    if (!cursor->ifa_addr || !cursor->ifa_netmask) continue;
    switch (cursor->ifa_addr->sa_family) {
      case AF_INET:
        ip = IPAddress(reinterpret_cast<sockaddr_in*>(cursor->ifa_addr)->sin_addr);
        mask = IPAddress(reinterpret_cast<sockaddr_in*>(cursor->ifa_netmask)->sin_addr);
        break;
      case AF_INET6:
        if (!ipv6_enabled()) continue;
        ip = IPAddress(reinterpret_cast<sockaddr_in6*>(cursor->ifa_addr)->sin6_addr);
        mask = IPAddress(reinterpret_cast<sockaddr_in6*>(cursor->ifa_netmask)->sin6_addr);
        scope_id = static_cast<int>(reinterpret_cast<sockaddr_in6*>(cursor->ifa_addr)->sin6_scope_id);
        break;
      default:
        continue;
    }
    int prefix_length = MaskPrefixLength(mask);
    prefix = TruncateIPAddress(ip, prefix_length);
    std::unique_ptr<Network> network(new Network(cursor->ifa_name, cursor->ifa_name, prefix, prefix_length));
    network->set_scope_id(scope_id);
    network->AddIP(ip);
    // Loopback shows in the interface flags, which a Network does not carry, so it is tested here
    // and not in IsIgnoredNetwork.
    bool ignored = ((cursor->ifa_flags & IFF_LOOPBACK) || IsIgnoredNetwork(*network));
    network->set_ignored(ignored);
    // release() hands the record to the list; one that is filtered out is freed by the unique_ptr.
    if (include_ignored || !network->ignored()) networks->push_back(network.release());
  }
}

bool BasicNetworkManager::CreateNetworks(bool include_ignored, NetworkList* networks) {
  struct ifaddrs* interfaces;
  if (getifaddrs(&interfaces) != 0) {
    LOG(LS_ERROR) << "getifaddrs failed";
    return false;
  }
  ConvertIfAddrs(interfaces, include_ignored, networks);
  // The records hold their own copies of names and addresses, so the system's list can go.
  freeifaddrs(interfaces);
  return true;
}

bool BasicNetworkManager::IsIgnoredNetwork(const Network& network) {
  // Virtual machine adapters carry no traffic worth a candidate.
  if (network.name().find("vmnet") == 0 || network.name().find("vnic") == 0) return true;
  // 0.0.0.0/8 is "this network": never a usable source.
  if (network.prefix().family() == AF_INET) return (network.prefix().v4AsHostOrder() < 0x01000000);
  // Outside IPv4 the name alone decides.
  return false;
}

void BasicNetworkManager::StartUpdating() {
  thread_ = Thread::Current();
  if (start_count_) {
    // A new user learns of the list at once, not at the next refresh.
    if (sent_first_update_) thread_->Post(this, kSignalNetworksMessage);
  } else {
    // Posted rather than called, so the count below is raised before DoUpdateNetworks tests it.
    thread_->Post(this, kUpdateNetworksMessage);
  }
  ++start_count_;
}

void BasicNetworkManager::StopUpdating() {
  if (!start_count_) return;
  --start_count_;
  if (!start_count_) {
    thread_->Clear(this);
    // Makes the next start signal its first list even if nothing has changed since.
    sent_first_update_ = false;
  }
}

void BasicNetworkManager::OnMessage(Message* msg) {
  switch (msg->message_id) {
    case kUpdateNetworksMessage:
      DoUpdateNetworks();
      break;
    case kSignalNetworksMessage:
      SignalNetworksChanged();
      break;
  }
}

void BasicNetworkManager::DoUpdateNetworks() {
  // With no user left, the message ends here without posting another, which stops the refresh
  // chain.
  if (!start_count_) return;
  NetworkList list;
  if (!CreateNetworks(false, &list)) {
    // The published list stays as it was, and the next round tries again.
    SignalError();
  } else {
    bool changed;
    MergeNetworkList(list, &changed);
    // The first round signals in any case: on a device without networks, changed is false, yet a
    // waiting user must learn that the list is empty.
    if (changed || !sent_first_update_) {
      SignalNetworksChanged();
      sent_first_update_ = true;
    }
  }
  // Posted after failure as well as success; the interval counts from the end of this round.
  thread_->PostDelayed(kNetworksUpdateIntervalMs, this, kUpdateNetworksMessage);
}

void BasicNetworkManager::DumpNetworks(bool include_ignored) {
  NetworkList list;
  CreateNetworks(include_ignored, &list);
  LOG(LS_INFO) << "NetworkManager detected " << list.size() << " networks:";
  for (Network* network : list) {
    if (!network->ignored() || include_ignored) {
      LOG(LS_INFO) << network->ToString() << ": " << network->description()
                   << (network->ignored() ? ", Ignored" : "");
    }
    // These records do not go through MergeNetworkList, so they are freed here.
    delete network;
  }
}

//------------------------------------------------------------------
// Network

Network::Network(const std::string& name, const std::string& desc, const IPAddress& prefix, int prefix_length)
    : name_(name), description_(desc), prefix_(prefix), prefix_length_(prefix_length), scope_id_(0), ignored_(false) {}

IPAddress Network::ip() const {
  if (ips_.empty()) return IPAddress();
  return ips_[0];
}

// An incoming true is kept, so one flag can gather the result over several networks. {A, B} to {A,
// C} has the same size, but C is not found and the result is true; a mere change of order does not
// count.
bool Network::SetIPs(const std::vector<IPAddress>& ips, bool changed) {
  changed = changed || ips.size() != ips_.size();
  for (const IPAddress& ip : ips) {
    if (std::find(ips_.begin(), ips_.end(), ip) == ips_.end()) changed = true;
  }
  ips_ = ips;
  return changed;
}

std::string Network::ToString() const {
  std::stringstream ss;
  ss << "Net[" << name_.substr(0, name_.find(' ')) << ":" << prefix_.ToString() << "/"
     << prefix_length_ << "]";
  return ss.str();
}

}  // namespace drell_base
