#include "libdrellmobile/session/session.h"

#include <memory>
#include <string>
#include <utility>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/p2p/dtlstransport.h"
#include "libdrellmobile/p2p/p2ptransport.h"

namespace corvid {

BaseSession::BaseSession(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
                         PortAllocator* port_allocator, const std::string& sid, const std::string& content_type,
                         bool initiator)
    : signaling_thread_(signaling_thread),
      worker_thread_(worker_thread),
      port_allocator_(port_allocator),
      sid_(sid),
      content_type_(content_type),
      transport_type_(NS_PARLUX_P2P),
      initiator_(initiator),
      ice_tiebreaker_(drell_base::CreateRandomId64()) {}

BaseSession::~BaseSession() {
  // Listeners hear the end directly: no message can be delivered any more.
  state_ = STATE_DESTROYED;
  SignalState(this, state_);
  signaling_thread_->Clear(this);
  transports_.clear();
  remote_description_.reset();
  local_description_.reset();
}

void BaseSession::SetState(State state) {
  if (state == state_) return;
  state_ = state;
  SignalState(this, state_);
  signaling_thread_->Post(this, MSG_SESSION_STATE);
}

void BaseSession::SetError(Error error) {
  if (error == error_) return;
  error_ = error;
  SignalError(this, error);
}

void BaseSession::set_local_description(SessionDescription* description) {
  if (description != local_description_.get()) local_description_.reset(description);
}

void BaseSession::set_remote_description(SessionDescription* description) {
  if (description != remote_description_.get()) remote_description_.reset(description);
}

TransportChannel* BaseSession::CreateChannel(const std::string& content_name, const std::string& channel_name,
                                             int component) {
  return GetOrCreateTransportProxy(content_name)->CreateChannel(channel_name, component);
}

TransportChannel* BaseSession::GetChannel(const std::string& content_name, int component) {
  TransportProxy* proxy = GetTransportProxy(content_name);
  return proxy == nullptr ? nullptr : proxy->GetChannel(component);
}

void BaseSession::DestroyChannel(const std::string& content_name, int component) {
  TransportProxy* proxy = GetTransportProxy(content_name);
  if (proxy != nullptr) proxy->DestroyChannel(component);
}

Transport* BaseSession::CreateTransport(const std::string& content_name) {
  return new DtlsTransport<P2PTransport>(signaling_thread_, worker_thread_, content_name, port_allocator_, identity_);
}

TransportProxy* BaseSession::GetTransportProxy(const std::string& content_name) {
  auto it = transports_.find(content_name);
  return it == transports_.end() ? nullptr : it->second.get();
}

TransportProxy* BaseSession::GetTransportProxy(const Transport* transport) {
  for (auto& entry : transports_) {
    if (entry.second->impl() == transport) return entry.second.get();
  }
  return nullptr;
}

bool BaseSession::GetTransportDescription(const SessionDescription* description, const std::string& content_name,
                                          TransportDescription* tdesc) {
  return SessionDescription::GetTransportDescription(description, content_name, tdesc);
}

TransportProxy* BaseSession::GetOrCreateTransportProxy(const std::string& content_name) {
  TransportProxy* existing = GetTransportProxy(content_name);
  if (existing != nullptr) return existing;
  Transport* transport = CreateTransport(content_name);
  transport->SetIceRole(initiator_ ? ICEROLE_CONTROLLING : ICEROLE_CONTROLLED);
  transport->SetIceTiebreaker(ice_tiebreaker_);
  transport->SignalConnecting.connect(this, &BaseSession::OnTransportConnecting);
  transport->SignalWritableState.connect(this, &BaseSession::OnTransportWritable);
  transport->SignalRequestSignaling.connect(this, &BaseSession::OnTransportRequestSignaling);
  transport->SignalRouteChange.connect(this, &BaseSession::OnTransportRouteChange);
  transport->SignalCandidatesAllocationDone.connect(this, &BaseSession::OnTransportCandidatesAllocationDone);
  transport->SignalRoleConflict.connect(this, &BaseSession::OnRoleConflict);
  auto proxy = std::make_unique<TransportProxy>(sid_, content_name, new SharedTransport(transport));
  proxy->SignalCandidatesReady.connect(this, &BaseSession::OnTransportCandidatesReady);
  TransportProxy* raw = proxy.get();
  transports_[content_name] = std::move(proxy);
  return raw;
}

bool BaseSession::CreateTransportProxies(const TransportInfos& tinfos, SessionError* error) {
  for (const TransportInfo& tinfo : tinfos) {
    if (tinfo.description.transport_type != transport_type_) {
      error->SetText("No supported transport in offer.");
      return false;
    }
    GetOrCreateTransportProxy(tinfo.content_name);
  }
  return true;
}

bool BaseSession::PushdownLocalTransportDescription(const SessionDescription* description, ContentAction action) {
  for (auto& entry : transports_) {
    TransportDescription tdesc;
    if (!GetTransportDescription(description, entry.first, &tdesc)) continue;
    if (!entry.second->SetLocalTransportDescription(tdesc, action)) return false;
    entry.second->ConnectChannels();
  }
  return true;
}

bool BaseSession::PushdownRemoteTransportDescription(const SessionDescription* description, ContentAction action) {
  for (auto& entry : transports_) {
    TransportDescription tdesc;
    if (!GetTransportDescription(description, entry.first, &tdesc)) continue;
    if (!entry.second->SetRemoteTransportDescription(tdesc, action)) return false;
  }
  return true;
}

void BaseSession::OnSignalingReady() {
  for (auto& entry : transports_) {
    entry.second->set_candidates_allocated(false);
    entry.second->OnSignalingReady();
  }
}

bool BaseSession::IsCandidateAllocationDone() const {
  for (const auto& entry : transports_) {
    if (!entry.second->candidates_allocated()) return false;
  }
  return true;
}

void BaseSession::SetTransportsCandidatesAllocated(const Transport* transport) {
  for (auto& entry : transports_) {
    if (entry.second->impl() == transport) entry.second->set_candidates_allocated(true);
  }
}

void BaseSession::OnTransportCandidatesAllocationDone(Transport* transport) {
  SetTransportsCandidatesAllocated(transport);
  if (IsCandidateAllocationDone()) OnCandidatesAllocationDone();
}

void BaseSession::OnRoleConflict() {
  if (role_switched_) return;
  role_switched_ = true;
  for (auto& entry : transports_) {
    entry.second->impl()->SetIceRole(initiator_ ? ICEROLE_CONTROLLED : ICEROLE_CONTROLLING);
  }
}

bool BaseSession::MaybeEnableMuxingSupport() {
  if ((state_ == STATE_SENT_INITIATE || state_ == STATE_RECEIVED_INITIATE) &&
      (local_description_ == nullptr || remote_description_ == nullptr)) {
    return false;
  }
  for (auto& entry : transports_) {
    if (!entry.second->negotiated()) return false;
  }
  bool allocation_done = IsCandidateAllocationDone();
  if (local_description_ == nullptr || remote_description_ == nullptr) return true;
  const ContentGroup* local_group = local_description_->GetGroupByName(GROUP_TYPE_BUNDLE);
  const ContentGroup* remote_group = remote_description_->GetGroupByName(GROUP_TYPE_BUNDLE);
  if (local_group == nullptr || remote_group == nullptr || local_group->FirstContentName() == nullptr) return true;
  const std::string target = *local_group->FirstContentName();
  if (local_description_->GetContentByName(target) == nullptr) return false;
  TransportProxy* target_proxy = GetTransportProxy(target);
  if (target_proxy == nullptr) return false;
  for (auto& entry : transports_) {
    if (!local_group->HasContentName(entry.first)) continue;
    if (!entry.second->SetupMux(target_proxy)) return false;
  }
  if (!allocation_done && IsCandidateAllocationDone()) OnCandidatesAllocationDone();
  return true;
}

void BaseSession::OnMessage(drell_base::Message* msg) {
  switch (msg->message_id) {
    case MSG_SESSION_TIMEOUT:
      SetError(ERROR_TIMEOUT);
      break;
    case MSG_SESSION_STATE:
      if (state_ == STATE_SENT_ACCEPT || state_ == STATE_RECEIVED_ACCEPT) SetState(STATE_IN_PROGRESS);
      break;
    default:
      break;
  }
}

}  // namespace corvid
