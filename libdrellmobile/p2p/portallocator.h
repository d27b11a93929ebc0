// The abstract port allocator and its sessions: a session gathers ports and
// candidates for one content and component and reports them by signals.
//
// Used on the network thread (the signaling thread).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libdrellmobile/base/proxyinfo.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/portinterface.h"

namespace corvid {

enum {
  PORTALLOCATOR_DISABLE_UDP = 0x01,
  PORTALLOCATOR_DISABLE_STUN = 0x02,
  PORTALLOCATOR_DISABLE_RELAY = 0x04,
  PORTALLOCATOR_DISABLE_TCP = 0x08,
  PORTALLOCATOR_ENABLE_SHAKER = 0x10,
  PORTALLOCATOR_ENABLE_BUNDLE = 0x20,
  PORTALLOCATOR_ENABLE_IPV6 = 0x40,
  PORTALLOCATOR_ENABLE_SHARED_UFRAG = 0x80,
  PORTALLOCATOR_ENABLE_SHARED_SOCKET = 0x100,
  PORTALLOCATOR_ENABLE_STUN_RETRANSMIT_ATTRIBUTE = 0x200,
  PORTALLOCATOR_ENABLE_LARGE_SEND_BUFFER = 0x400,
};

inline constexpr uint32_t kDefaultPortAllocatorFlags = 0;
inline constexpr uint32_t kDefaultStepDelay = 1000;
inline constexpr int kLargeSocketSendBufferSize = 128 * 1024;
inline constexpr int kNormalSocketSendBufferSize = 64 * 1024;

class PortAllocatorSession : public sigslot::has_slots<> {
 public:
  PortAllocatorSession(const std::string& content_name, int component, const std::string& username,
                       const std::string& password, uint32_t flags);
  ~PortAllocatorSession() override {}

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  const std::string& content_name() const { return content_name_; }
  int component() const { return component_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }

  virtual void StartGettingPorts() = 0;
  virtual void StartAllocating() = 0;
  virtual void StopGettingPorts() = 0;
  virtual bool IsGettingPorts() = 0;
  virtual uint32_t generation() { return generation_; }
  virtual void set_generation(uint32_t generation) { generation_ = generation; }

  sigslot::signal2<PortAllocatorSession*, PortInterface*> SignalPortReady;
  sigslot::signal2<PortAllocatorSession*, const std::vector<Candidate>&> SignalCandidatesReady;
  sigslot::signal1<PortAllocatorSession*> SignalCandidatesAllocationDone;
  // Emitted by sessions shared through a muxer, from their destructor.
  sigslot::signal1<PortAllocatorSession*> SignalDestroyed;

 private:
  std::string content_name_;
  int component_;
  uint32_t flags_;
  std::string username_;
  std::string password_;
  uint32_t generation_;
};

class PortAllocatorSessionMuxer;

class PortAllocator : public sigslot::has_slots<> {
 public:
  PortAllocator() : flags_(kDefaultPortAllocatorFlags), min_port_(0), max_port_(0) {}
  // Deletes the muxers still alive (and with them their real sessions).
  ~PortAllocator() override;

  // The caller owns the session. Under the bundle flag it is a proxy of
  // the one real session shared by everyone with the same credentials.
  PortAllocatorSession* CreateSession(const std::string& name, int component, const std::string& ice_ufrag,
                                      const std::string& ice_pwd);

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  const std::string& user_agent() const { return agent_; }
  const drell_base::ProxyInfo& proxy() const { return proxy_; }
  void set_proxy(const std::string& agent, const drell_base::ProxyInfo& proxy) {
    agent_ = agent;
    proxy_ = proxy;
  }
  int min_port() const { return min_port_; }
  int max_port() const { return max_port_; }
  bool SetPortRange(int min_port, int max_port) {
    if (min_port > max_port) return false;
    min_port_ = min_port;
    max_port_ = max_port;
    return true;
  }

 protected:
  virtual PortAllocatorSession* CreateSessionInternal(const std::string& content_name, int component,
                                                      const std::string& ice_usernamefragment,
                                                      const std::string& ice_password) = 0;

  void OnSessionMuxerDestroyed(PortAllocatorSessionMuxer* muxer);
  void DestroySessionMuxers();

  uint32_t flags_;
  std::string agent_;
  drell_base::ProxyInfo proxy_;
  int min_port_;
  int max_port_;
  // Keyed by ICE fragment + ":" + password.
  std::map<std::string, PortAllocatorSessionMuxer*> muxers_;
};

}  // namespace corvid
