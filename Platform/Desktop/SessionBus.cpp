#include "Platform/Desktop/SessionBus.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace plat {

void keepVideoStartFromLaunchingABus() {
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (named && *named) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
  // Overwrites an empty value too: libdbus treats that as none named.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress, 1);
}

}  // namespace plat
