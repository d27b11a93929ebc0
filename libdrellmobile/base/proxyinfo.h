// Proxy settings handed to the packet-socket factory for outgoing TCP.
//
// Plain value; no thread affinity.
#pragma once

#include <string>

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/socketaddress.h"

namespace drell_base {

enum ProxyType { PROXY_NONE = 0, PROXY_HTTPS = 1, PROXY_SOCKS5 = 2, PROXY_UNKNOWN = 3 };

struct ProxyInfo {
  ProxyType type = PROXY_NONE;
  SocketAddress address;
  std::string autoconfig_url;
  bool autodetect = false;
  std::string bypass_list;
  std::string username;
  CryptString password;
};

}  // namespace drell_base
