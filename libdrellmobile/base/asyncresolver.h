// Resolves the host name of a SocketAddress with getaddrinfo on a worker
// thread and reports on the starting thread (SignalWorkDone).
//
// Owned by its starter, released with Destroy (see SignalThread).
#pragma once

#include <vector>

#include "libdrellmobile/base/signalthread.h"
#include "libdrellmobile/base/socketaddress.h"

namespace drell_base {

class AsyncResolver : public SignalThread {
 public:
  AsyncResolver();

  const SocketAddress& address() const { return addr_; }
  // After success the first resolved IP with the port kept; the host name is cleared.
  void set_address(const SocketAddress& addr) { addr_ = addr; }
  const std::vector<IPAddress>& addresses() const { return addresses_; }
  int error() const { return error_; }

 protected:
  void DoWork() override;
  void OnWorkDone() override;

 private:
  SocketAddress addr_;
  std::vector<IPAddress> addresses_;
  int error_;
};

// getaddrinfo of `hostname` (IPv4, AI_ADDRCONFIG); addresses whose family
// passes `family` (0: all) are appended. Returns 0 or the getaddrinfo error;
// -1 for a null output.
int ResolveHostname(const std::string& hostname, int family, std::vector<IPAddress>* addresses);

}  // namespace drell_base
