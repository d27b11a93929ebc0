/*
 * Relays one real allocation session to several channels. Ports, candidates and the done report
 * reach a registered proxy directly through the session's signals, while the muxer records the
 * ports and the done state to replay them by posted message to a proxy that joins later. A session
 * proxy wraps real ports in its own PortProxy objects and relabels candidates before passing them
 * on. When the last proxy goes, the muxer deletes itself and the real session.
 */
#include "libdrellmobile/p2p/portallocatorsessionproxy.h"

#include <algorithm>

#include "libdrellmobile/base/messagequeue.h"

namespace corvid {

void PortProxy::set_impl(PortInterface* port) {
  impl_ = port;
  impl_->SignalUnknownAddress.connect(this, &PortProxy::OnUnknownAddress);
  impl_->SignalDestroyed.connect(this, &PortProxy::OnPortDestroyed);
}

void PortProxy::OnUnknownAddress(PortInterface*, const drell_base::SocketAddress& addr, ProtocolType proto,
                                 IceMessage* stun_msg, const std::string& remote_username, bool) {
  // Several channels share the port: a fragment unknown to one of them is
  // another's, so none answers it as stale.
  SignalUnknownAddress(this, addr, proto, stun_msg, remote_username, true);
}

// Listeners know the PortProxy and not the real port, so the signal goes on with this object as
// its sender.
void PortProxy::OnPortDestroyed(PortInterface*) { SignalDestroyed(this); }

PortAllocatorSessionMuxer::PortAllocatorSessionMuxer(PortAllocatorSession* session)
    : worker_thread_(drell_base::Thread::Current()),
      session_(session),
      candidate_done_signal_received_(false),
      destroying_(false) {
  session_->SignalPortReady.connect(this, &PortAllocatorSessionMuxer::OnPortReady);
  session_->SignalCandidatesAllocationDone.connect(this, &PortAllocatorSessionMuxer::OnCandidatesAllocationDone);
}

PortAllocatorSessionMuxer::~PortAllocatorSessionMuxer() {
  // Set before the deletes: a proxy's destructor signals OnSessionProxyDestroyed, which would find
  // the swapped list empty and delete this muxer a second time.
  destroying_ = true;
  std::vector<PortAllocatorSessionProxy*> proxies;
  proxies.swap(session_proxies_);
  for (PortAllocatorSessionProxy* proxy : proxies) delete proxy;
  SignalDestroyed(this);
  // Comes after the proxies, which point to this session without owning it. Reset here, while the
  // muxer's members are still alive for ports that report their end.
  session_.reset();
  if (worker_thread_) worker_thread_->Clear(this);
}

void PortAllocatorSessionMuxer::RegisterSessionProxy(PortAllocatorSessionProxy* session_proxy) {
  session_proxies_.push_back(session_proxy);
  session_proxy->SignalDestroyed.connect(this, &PortAllocatorSessionMuxer::OnSessionProxyDestroyed);
  session_proxy->set_impl(session_.get());
  // Posted rather than called, because CreateSession has not yet returned the proxy and its caller
  // cannot be connected to the signals. Ports are queued ahead of the done report so that they
  // arrive in that order.
  if (!ports_.empty()) {
    worker_thread_->Post(this, MSG_SEND_ALLOCATED_PORTS,
                         new drell_base::TypedMessageData<PortAllocatorSessionProxy*>(session_proxy));
  }
  if (candidate_done_signal_received_) {
    worker_thread_->Post(this, MSG_SEND_ALLOCATION_DONE,
                         new drell_base::TypedMessageData<PortAllocatorSessionProxy*>(session_proxy));
  }
}

void PortAllocatorSessionMuxer::OnPortReady(PortAllocatorSession*, PortInterface* port) {
  ports_.push_back(port);
  port->SignalDestroyed.connect(this, &PortAllocatorSessionMuxer::OnPortDestroyed);
}

void PortAllocatorSessionMuxer::OnPortDestroyed(PortInterface* port) {
  // Forgets the port so that a later replay does not hand out a dead pointer.
  auto it = std::find(ports_.begin(), ports_.end(), port);
  if (it != ports_.end()) ports_.erase(it);
}

void PortAllocatorSessionMuxer::OnCandidatesAllocationDone(PortAllocatorSession*) {
  candidate_done_signal_received_ = true;
}

void PortAllocatorSessionMuxer::OnSessionProxyDestroyed(PortAllocatorSession* proxy) {
  if (destroying_) return;
  auto it = std::find(session_proxies_.begin(), session_proxies_.end(), proxy);
  if (it != session_proxies_.end()) session_proxies_.erase(it);
  // With two proxies, the first to go leaves one and the muxer stays; the second empties the list
  // and ends it. No member may be touched after this.
  if (session_proxies_.empty()) delete this;
}

bool PortAllocatorSessionMuxer::HasProxy(PortAllocatorSessionProxy* proxy) const {
  return std::find(session_proxies_.begin(), session_proxies_.end(), proxy) != session_proxies_.end();
}

void PortAllocatorSessionMuxer::OnMessage(drell_base::Message* msg) {
  // Takes the data over, so that it is freed on every path, unknown ids included.
  std::unique_ptr<drell_base::TypedMessageData<PortAllocatorSessionProxy*>> data(
      static_cast<drell_base::TypedMessageData<PortAllocatorSessionProxy*>*>(msg->pdata));
  if (!data) return;
  PortAllocatorSessionProxy* proxy = data->data();
  switch (msg->message_id) {
    case MSG_SEND_ALLOCATION_DONE:
      // The proxy may have been deleted since the message was posted, so its pointer is only
      // compared until HasProxy has found it.
      if (HasProxy(proxy)) proxy->OnCandidatesAllocationDone(session_.get());
      break;
    case MSG_SEND_ALLOCATED_PORTS:
      if (!HasProxy(proxy)) break;
      // Walks a copy, since a port destroyed during the callbacks makes OnPortDestroyed change
      // ports_. A port with no candidates yet is reported alone; later ones come through the live
      // signal.
      for (PortInterface* port : std::vector<PortInterface*>(ports_)) {
        proxy->OnPortReady(session_.get(), port);
        if (!port->Candidates().empty()) proxy->OnCandidatesReady(session_.get(), port->Candidates());
      }
      break;
    default:
      break;
  }
}

PortAllocatorSessionProxy::~PortAllocatorSessionProxy() {
  for (auto& entry : proxy_ports_) delete entry.second;
  proxy_ports_.clear();
  // Sent last: for the final proxy it deletes the muxer, and with it the real session behind
  // impl_.
  SignalDestroyed(this);
}

void PortAllocatorSessionProxy::set_impl(PortAllocatorSession* session) {
  impl_ = session;
  impl_->SignalCandidatesReady.connect(this, &PortAllocatorSessionProxy::OnCandidatesReady);
  impl_->SignalPortReady.connect(this, &PortAllocatorSessionProxy::OnPortReady);
  impl_->SignalCandidatesAllocationDone.connect(this, &PortAllocatorSessionProxy::OnCandidatesAllocationDone);
}

void PortAllocatorSessionProxy::StartGettingPorts() {
  // Another channel may have started the shared session already; a second start is then dropped.
  if (!impl_->IsGettingPorts()) impl_->StartGettingPorts();
}

void PortAllocatorSessionProxy::StartAllocating() {
  if (!impl_->IsGettingPorts()) impl_->StartAllocating();
}

void PortAllocatorSessionProxy::StopGettingPorts() {
  // The first proxy to stop ends the gathering for all that share the session.
  if (impl_->IsGettingPorts()) impl_->StopGettingPorts();
}

bool PortAllocatorSessionProxy::IsGettingPorts() { return impl_->IsGettingPorts(); }

void PortAllocatorSessionProxy::OnPortReady(PortAllocatorSession*, PortInterface* port) {
  PortProxy* proxy_port = new PortProxy();
  proxy_port->set_impl(port);
  auto it = proxy_ports_.find(port);
  if (it != proxy_ports_.end()) delete it->second;
  proxy_ports_[port] = proxy_port;
  SignalPortReady(this, proxy_port);
}

void PortAllocatorSessionProxy::OnCandidatesReady(PortAllocatorSession*, const std::vector<Candidate>& candidates) {
  std::vector<Candidate> ours(candidates);
  // Relabels a copy: if the real session was made for component 1, the proxy for component 2 still
  // reports the candidates under component 2.
  for (Candidate& c : ours) c.set_component(component());
  SignalCandidatesReady(this, ours);
}

void PortAllocatorSessionProxy::OnCandidatesAllocationDone(PortAllocatorSession*) {
  SignalCandidatesAllocationDone(this);
}

}  // namespace corvid
