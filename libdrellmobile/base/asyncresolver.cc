#include "libdrellmobile/base/asyncresolver.h"

#include <netdb.h>
#include <sys/socket.h>

namespace drell_base {

int ResolveHostname(const std::string& hostname, int family, std::vector<IPAddress>* addresses) {
  if (!addresses) return -1;
  addresses->clear();
  struct addrinfo* result = nullptr;
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_ADDRCONFIG;
  int ret = getaddrinfo(hostname.c_str(), nullptr, &hints, &result);
  if (ret != 0) return ret;
  for (struct addrinfo* cursor = result; cursor; cursor = cursor->ai_next) {
    if (family == AF_UNSPEC || cursor->ai_family == family) {
      IPAddress ip;
      if (IPAddressFromAddrInfo(cursor, &ip)) addresses->push_back(ip);
    }
  }
  freeaddrinfo(result);
  return 0;
}

AsyncResolver::AsyncResolver() : error_(-1) {}

void AsyncResolver::DoWork() { error_ = ResolveHostname(addr_.hostname(), addr_.family(), &addresses_); }

void AsyncResolver::OnWorkDone() {
  if (!addresses_.empty()) addr_.SetIP(addresses_[0]);
}

}  // namespace drell_base
