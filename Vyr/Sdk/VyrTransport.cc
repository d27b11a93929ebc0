#include "Vyr/Sdk/VyrTransport.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, VyrTransport*> transports;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool VyrTransportManagerRegister(VyrTransport* transport) {
  if (transport == nullptr || transport->TypeName() == nullptr) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.transports.emplace(transport->TypeName(), transport).second;
}

bool VyrTransportManagerUnregister(const char* typeName) {
  if (typeName == nullptr) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.transports.erase(typeName) == 1;
}

VyrTransport* VyrTransportManagerFind(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.transports.find(typeName);
  return it == r.transports.end() ? nullptr : it->second;
}
