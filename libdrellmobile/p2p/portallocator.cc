#include "libdrellmobile/p2p/portallocator.h"

namespace corvid {

PortAllocatorSession::PortAllocatorSession(const std::string& content_name, int component,
                                           const std::string& username, const std::string& password, uint32_t flags)
    : content_name_(content_name), component_(component), flags_(flags),
      // The ports make their own credentials unless they are to share these.
      username_(flags_ & PORTALLOCATOR_ENABLE_SHARED_UFRAG ? username : std::string()),
      password_(flags_ & PORTALLOCATOR_ENABLE_SHARED_UFRAG ? password : std::string()), generation_(0) {}

PortAllocatorSession* PortAllocator::CreateSession(const std::string& name, int component,
                                                   const std::string& ice_ufrag, const std::string& ice_pwd) {
  return CreateSessionInternal(name, component, ice_ufrag, ice_pwd);
}

}  // namespace corvid
