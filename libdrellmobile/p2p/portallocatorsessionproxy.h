// Allocation shared by channels with the same ICE credentials (the bundle
// flag): a muxer owns the one real session and remembers its ports and its
// allocation-done report, so that a proxy registered late still hears of
// them; each channel gets its own session proxy, whose ports are port
// proxies and whose candidates carry the proxy's component.
//
// All on the signaling thread, which is the allocator's worker thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/portallocator.h"
#include "libdrellmobile/p2p/portinterface.h"

namespace corvid {

class PortAllocatorSessionProxy;

class PortProxy : public PortInterface, public sigslot::has_slots<> {
 public:
  PortProxy() : impl_(nullptr) {}
  ~PortProxy() override {}

  PortInterface* impl() { return impl_; }
  // Must be called with a real port before any forwarding method, as those use impl_ unchecked.
  void set_impl(PortInterface* port);

  const std::string& Type() const override { return impl_->Type(); }
  drell_base::Network* Network() const override { return impl_->Network(); }
  void SetIceProtocolType(IceProtocolType protocol) override { impl_->SetIceProtocolType(protocol); }
  IceProtocolType IceProtocol() const override { return impl_->IceProtocol(); }
  void SetIceRole(IceRole role) override { impl_->SetIceRole(role); }
  IceRole GetIceRole() const override { return impl_->GetIceRole(); }
  void SetIceTiebreaker(uint64_t tiebreaker) override { impl_->SetIceTiebreaker(tiebreaker); }
  uint64_t IceTiebreaker() const override { return impl_->IceTiebreaker(); }
  bool SharedSocket() const override { return impl_->SharedSocket(); }
  void PrepareAddress() override { impl_->PrepareAddress(); }
  Connection* GetConnection(const drell_base::SocketAddress& remote_addr) override {
    return impl_->GetConnection(remote_addr);
  }
  Connection* CreateConnection(const Candidate& remote_candidate, CandidateOrigin origin) override {
    return impl_->CreateConnection(remote_candidate, origin);
  }
  int SetOption(drell_base::Socket::Option opt, int value) override { return impl_->SetOption(opt, value); }
  int GetError() override { return impl_->GetError(); }
  int GetOption(drell_base::Socket::Option opt, int* value) override { return impl_->GetOption(opt, value); }
  const std::vector<Candidate>& Candidates() const override { return impl_->Candidates(); }
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) override {
    return impl_->SendTo(data, size, addr, payload);
  }
  void SendBindingResponse(StunMessage* request, const drell_base::SocketAddress& addr) override {
    impl_->SendBindingResponse(request, addr);
  }
  void SendBindingErrorResponse(StunMessage* request, const drell_base::SocketAddress& addr, int error_code,
                                const std::string& reason) override {
    impl_->SendBindingErrorResponse(request, addr, error_code, reason);
  }
  void EnablePortPackets() override { impl_->EnablePortPackets(); }
  std::string ToString() const override { return impl_->ToString(); }

 private:
  void OnUnknownAddress(PortInterface* port, const drell_base::SocketAddress& addr, ProtocolType proto,
                        IceMessage* stun_msg, const std::string& remote_username, bool port_muxed);
  void OnPortDestroyed(PortInterface* port);

  // Borrowed: deleting the PortProxy leaves the real port alone.
  PortInterface* impl_;
};

// Ties the lifetime of the real session to its proxies. It must be created with new, since it
// deletes itself when the last registered proxy is destroyed; the allocator may also delete it
// earlier.
class PortAllocatorSessionMuxer : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  // Takes `session`.
  explicit PortAllocatorSessionMuxer(PortAllocatorSession* session);
  // Deletes the proxies still registered, then announces its end, then deletes the real session.
  ~PortAllocatorSessionMuxer() override;

  // The proxy's destruction is watched from here on, and the proxy is connected to the real
  // session before this returns. Anything that happened earlier follows by message.
  void RegisterSessionProxy(PortAllocatorSessionProxy* session_proxy);
  void OnMessage(drell_base::Message* msg) override;

  size_t session_proxy_count() const { return session_proxies_.size(); }
  PortAllocatorSession* session() { return session_.get(); }

  sigslot::signal1<PortAllocatorSessionMuxer*> SignalDestroyed;

 private:
  // Ids of the two replays; both carry the proxy they are meant for as message data.
  enum { MSG_SEND_ALLOCATION_DONE = 1, MSG_SEND_ALLOCATED_PORTS = 2 };

  void OnPortReady(PortAllocatorSession* session, PortInterface* port);
  void OnPortDestroyed(PortInterface* port);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);
  void OnSessionProxyDestroyed(PortAllocatorSession* proxy);
  void SendAllocationDone_w(PortAllocatorSessionProxy* proxy);
  void SendAllocatedPorts_w(PortAllocatorSessionProxy* proxy);
  bool HasProxy(PortAllocatorSessionProxy* proxy) const;

  // The thread that constructed the muxer; replays are posted to it and pending ones are cleared
  // in the destructor.
  drell_base::Thread* worker_thread_;
  // Live ports in the order they became ready, not owned. An entry leaves when its port signals
  // destruction.
  std::vector<PortInterface*> ports_;
  std::unique_ptr<PortAllocatorSession> session_;
  // Proxies not yet destroyed. An empty list after a removal ends the muxer.
  std::vector<PortAllocatorSessionProxy*> session_proxies_;
  // Never reset once true, so every proxy registered afterwards is sent the done report.
  bool candidate_done_signal_received_;
  // Tells a proxy deleted by the muxer's own destructor from one deleted elsewhere; only the
  // latter may trigger the self-delete.
  bool destroying_;
};

// The session a channel holds under the bundle flag. Content name, component and flags are its
// own, while gathering state and generation belong to the real session and are seen alike by all
// its proxies.
class PortAllocatorSessionProxy : public PortAllocatorSession {
 public:
  // Credentials are passed empty, so username() and password() return empty strings here even
  // under the shared fragment flag; those of the real session are reached through impl().
  PortAllocatorSessionProxy(const std::string& content_name, int component, uint32_t flags)
      : PortAllocatorSession(content_name, component, "", "", flags), impl_(nullptr) {}
  ~PortAllocatorSessionProxy() override;

  PortAllocatorSession* impl() { return impl_; }
  // Needed before starting, stopping or querying the gathering, which use impl_ without a check.
  void set_impl(PortAllocatorSession* session);

  void StartGettingPorts() override;
  void StartAllocating() override;
  void StopGettingPorts() override;
  bool IsGettingPorts() override;
  // Falls back to the base value, 0 at first, while no real session is set.
  uint32_t generation() override { return impl_ ? impl_->generation() : PortAllocatorSession::generation(); }
  // Writes through to the shared session: a generation of 3 set by one proxy is read as 3 by the
  // others. Without a real session the value is dropped.
  void set_generation(uint32_t generation) override {
    if (impl_) impl_->set_generation(generation);
  }

 private:
  void OnPortReady(PortAllocatorSession* session, PortInterface* port);
  void OnCandidatesReady(PortAllocatorSession* session, const std::vector<Candidate>& candidates);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);

  // Owned by the muxer, which deletes its remaining proxies before this session.
  PortAllocatorSession* impl_;
  // Keyed by the real port, one entry each. The values are owned and are deleted with this
  // session, so a channel must not use them beyond it.
  std::map<PortInterface*, PortProxy*> proxy_ports_;

  // The muxer's replay calls the private handlers above directly, as if the real session had
  // signalled.
  friend class PortAllocatorSessionMuxer;
};

}  // namespace corvid
