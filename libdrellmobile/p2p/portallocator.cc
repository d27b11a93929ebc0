/*
 * Hands out port allocation sessions and, under the bundle flag, lets requests with equal
 * credentials share one real session. CreateSession finds or builds a muxer in muxers_ and returns
 * a new proxy registered with it. The map drops an entry when its muxer reports its own end, and
 * whatever remains is deleted with the allocator.
 */
#include "libdrellmobile/p2p/portallocator.h"

#include "libdrellmobile/p2p/portallocatorsessionproxy.h"

namespace corvid {

PortAllocatorSession::PortAllocatorSession(const std::string& content_name, int component,
                                           const std::string& username, const std::string& password, uint32_t flags)
    : content_name_(content_name), component_(component), flags_(flags),
      // The ports make their own credentials unless they are to share these.
      username_(flags_ & PORTALLOCATOR_ENABLE_SHARED_UFRAG ? username : std::string()),
      password_(flags_ & PORTALLOCATOR_ENABLE_SHARED_UFRAG ? password : std::string()), generation_(0) {}

PortAllocator::~PortAllocator() { DestroySessionMuxers(); }

void PortAllocator::DestroySessionMuxers() {
  std::map<std::string, PortAllocatorSessionMuxer*> muxers;
  muxers.swap(muxers_);
  for (auto& entry : muxers) {
    // Disconnected first, so that the delete does not call back into OnSessionMuxerDestroyed.
    entry.second->SignalDestroyed.disconnect(this);
    delete entry.second;
  }
}

PortAllocatorSession* PortAllocator::CreateSession(const std::string& name, int component,
                                                   const std::string& ice_ufrag, const std::string& ice_pwd) {
  if (!(flags_ & PORTALLOCATOR_ENABLE_BUNDLE)) return CreateSessionInternal(name, component, ice_ufrag, ice_pwd);
  std::string key = ice_ufrag + ":" + ice_pwd;
  PortAllocatorSessionMuxer* muxer;
  auto it = muxers_.find(key);
  if (it != muxers_.end()) {
    muxer = it->second;
  } else {
    // The real session is made with the name and component of the first request; a later request
    // with the same credentials, say "ab" and "cd" under the key "ab:cd", only adds a proxy with
    // its own.
    PortAllocatorSession* session = CreateSessionInternal(name, component, ice_ufrag, ice_pwd);
    if (!session) return nullptr;
    muxer = new PortAllocatorSessionMuxer(session);
    muxer->SignalDestroyed.connect(this, &PortAllocator::OnSessionMuxerDestroyed);
    muxers_[key] = muxer;
  }
  PortAllocatorSessionProxy* proxy = new PortAllocatorSessionProxy(name, component, flags_);
  muxer->RegisterSessionProxy(proxy);
  return proxy;
}

void PortAllocator::OnSessionMuxerDestroyed(PortAllocatorSessionMuxer* muxer) {
  for (auto it = muxers_.begin(); it != muxers_.end(); ++it) {
    // The signal carries the muxer and not its key, hence the search by value.
    if (it->second == muxer) {
      muxers_.erase(it);
      return;
    }
  }
}

}  // namespace corvid
