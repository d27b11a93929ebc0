/*
 * Stands between the channel proxies a session uses and the channels of a transport that several
 * contents may share. A channel proxy is handed out at once; the transport's own channel follows
 * when connecting starts or negotiation ends, and is attached in the latter case. held_ keeps the
 * counts taken at the transport in balance through all of this. Grouping swaps the channels, the
 * shared reference and the candidate signal over to another proxy's transport.
 */
#include "libdrellmobile/session/transportproxy.h"

#include "libdrellmobile/base/criticalsection.h"

namespace corvid {

namespace {
// Created on first use and never destroyed: releases may come late.
drell_base::CriticalSection* RefLock() {
  static drell_base::CriticalSection* lock = new drell_base::CriticalSection();
  return lock;
}
}  // namespace

int SharedTransport::AddRef() {
  drell_base::CritScope cs(RefLock());
  return ++ref_count_;
}

int SharedTransport::Release() {
  int count;
  {
    drell_base::CritScope cs(RefLock());
    count = --ref_count_;
  }
  // The lock is dropped before the delete, so the transport's teardown does not run under it.
  // count is a local copy because no member may be read once the object is gone.
  if (count == 0) delete this;
  return count;
}

TransportProxy::TransportProxy(const std::string& sid, const std::string& content_name, SharedTransport* transport)
    : sid_(sid),
      content_name_(content_name),
      transport_(transport),
      connecting_(false),
      negotiated_(false),
      candidates_allocated_(false) {
  transport_->AddRef();
  transport_->get()->SignalCandidatesReady.connect(this, &TransportProxy::OnTransportCandidatesReady);
}

TransportProxy::~TransportProxy() {
  // Channel proxies go first: each releases its channel at the transport;
  // one not attached yet gives back the count taken for it here.
  for (auto& entry : channels_) {
    entry.second->SignalDestroyed(entry.second.get());
    if (!entry.second->impl() && held_.count({transport_->get(), entry.first})) {
      transport_->get()->DestroyChannel(entry.first);
    }
  }
  // The channel proxies must go while the transport is still counted: they release their channels
  // at it, and Release may delete it.
  channels_.clear();
  transport_->Release();
}

TransportChannel* TransportProxy::CreateChannel(const std::string& name, int component) {
  TransportChannelProxy* channel = new TransportChannelProxy(content_name_, name, component);
  channels_[component].reset(channel);
  // How far a new proxy gets depends on the stage. After negotiation it is attached at once; while
  // connecting, the transport's channel is made but left unattached; before that, the transport is
  // not asked for anything.
  if (negotiated_) {
    SetChannelProxyImpl(component, channel);
  } else if (connecting_) {
    GetOrCreateChannelProxyImpl(component);
  }
  return channel;
}

TransportChannel* TransportProxy::GetChannel(int component) {
  auto it = channels_.find(component);
  return it == channels_.end() ? nullptr : it->second.get();
}

void TransportProxy::DestroyChannel(int component) {
  auto it = channels_.find(component);
  if (it == channels_.end()) return;
  // Attached first, so that deleting the proxy releases the channel the
  // transport made for it.
  if (!negotiated_) SetChannelProxyImpl(component, it->second.get());
  // Taken out of the map before the signal, so a listener that asks GetChannel for this component
  // gets null while the proxy itself is still alive.
  std::unique_ptr<TransportChannelProxy> channel = std::move(it->second);
  channels_.erase(it);
  dropped_names_.insert(channel->name());
  channel->SignalDestroyed(channel.get());
  channel.reset();
  // With the entry gone, a later CreateChannel for the same component takes a fresh count instead
  // of relying on the one given back.
  held_.erase({transport_->get(), component});
}

void TransportProxy::ConnectChannels() {
  // The channels are made before the transport is told to connect. Later calls skip this block but
  // still reach the transport; CreateChannel looks after channels added since.
  if (!connecting_) {
    if (!negotiated_) {
      for (auto& entry : channels_) GetOrCreateChannelProxyImpl(entry.first);
    }
    connecting_ = true;
  }
  transport_->get()->ConnectChannels();
}

// Reached from an answer in either direction or from remote candidates, whichever comes first. The
// flag makes later calls do nothing.
void TransportProxy::CompleteNegotiation() {
  if (negotiated_) return;
  for (auto& entry : channels_) SetChannelProxyImpl(entry.first, entry.second.get());
  negotiated_ = true;
}

bool TransportProxy::SetLocalTransportDescription(const TransportDescription& description, ContentAction action) {
  if (action == CA_ANSWER) CompleteNegotiation();
  return transport_->get()->SetLocalTransportDescription(description, action);
}

bool TransportProxy::SetRemoteTransportDescription(const TransportDescription& description, ContentAction action) {
  if (action == CA_ANSWER) CompleteNegotiation();
  return transport_->get()->SetRemoteTransportDescription(description, action);
}

bool TransportProxy::OnRemoteCandidates(const Candidates& candidates, std::string* error) {
  CompleteNegotiation();
  // The whole batch is checked before any of it is delivered. If the last of three candidates
  // names component 2 and the transport has only component 1, the first two are held back too.
  for (const Candidate& candidate : candidates) {
    if (!transport_->get()->VerifyCandidate(candidate, error)) return false;
    if (!transport_->get()->GetChannel(candidate.component())) {
      *error = "Candidate has unknown component: " + candidate.ToString() + " for content: " + content_name_;
      return false;
    }
  }
  transport_->get()->OnRemoteCandidates(candidates);
  return true;
}

bool TransportProxy::SetupMux(TransportProxy* target) {
  if (transport_ == target->transport_) return true;
  for (auto& entry : channels_) {
    if (!target->transport_->get()->GetChannel(entry.first)) return false;
    TransportChannelImpl* impl = GetOrCreateChannelProxyImpl_w(target->transport_->get(), entry.first);
    // Attaching gives the count on the old transport's channel back.
    held_.erase({transport_->get(), entry.first});
    entry.second->SetImplementation(impl);
  }
  // Must follow the loop, which still needs transport_ to name the old transport in held_.
  ReplaceTransport(target->transport_);
  candidates_allocated_ = target->candidates_allocated_;
  return true;
}

void TransportProxy::ReplaceTransport(SharedTransport* transport) {
  // The new transport is counted before the old one is let go, and the signal is disconnected
  // before Release, which may delete the old transport.
  transport->AddRef();
  transport_->get()->SignalCandidatesReady.disconnect(this);
  transport_->Release();
  transport_ = transport;
  transport_->get()->SignalCandidatesReady.connect(this, &TransportProxy::OnTransportCandidatesReady);
}

void TransportProxy::OnSignalingReady() {
  candidates_allocated_ = false;
  transport_->get()->OnSignalingReady();
}

bool TransportProxy::GetChannelNameFromComponent(int component, std::string* channel_name) const {
  auto it = channels_.find(component);
  if (it == channels_.end()) return false;
  *channel_name = it->second->name();
  return true;
}

bool TransportProxy::GetComponentFromChannelName(const std::string& channel_name, int* component) const {
  for (const auto& entry : channels_) {
    if (entry.second->name() == channel_name) {
      *component = entry.first;
      return true;
    }
  }
  return false;
}

bool TransportProxy::WasChannelNameDropped(const std::string& channel_name) const {
  return dropped_names_.count(channel_name) != 0;
}

Candidates TransportProxy::OfLiveChannels(const Candidates& candidates) const {
  Candidates live;
  for (const Candidate& candidate : candidates)
    if (channels_.count(candidate.component()) != 0) live.push_back(candidate);
  return live;
}

TransportChannelImpl* TransportProxy::GetOrCreateChannelProxyImpl(int component) {
  return GetOrCreateChannelProxyImpl_w(transport_->get(), component);
}

TransportChannelImpl* TransportProxy::GetOrCreateChannelProxyImpl_w(Transport* transport, int component) {
  TransportChannelImpl* impl = transport->GetChannel(component);
  if (held_.count({transport, component})) return impl;
  // Taking the channel counts, even when another proxy made it: each
  // proxy gives its count back when its channel proxy goes, so a channel
  // shared after grouping outlives the first proxy that lets it go.
  bool existed = impl != nullptr;
  impl = transport->CreateChannel(component);
  if (!impl) return nullptr;
  held_.insert({transport, component});
  // When two grouped proxies both take component 1, only the one that found no channel there sets
  // the session id.
  if (!existed) impl->SetSessionId(sid_);
  return impl;
}

void TransportProxy::SetChannelProxyImpl(int component, TransportChannelProxy* proxy) {
  TransportChannelImpl* impl = GetOrCreateChannelProxyImpl(component);
  if (impl && proxy->impl() != impl) proxy->SetImplementation(impl);
}

void TransportProxy::OnTransportCandidatesReady(Transport*, const std::vector<Candidate>& candidates) {
  // Proxies grouped on one transport all get the same batch; passing this tells the listener which
  // content is reporting it.
  SignalCandidatesReady(this, candidates);
}

}  // namespace corvid
