/*
 * Runs a set of transport channels, one per component, on the worker thread and reports their
 * combined state on the signaling thread. Public calls become messages to the worker, where
 * OnMessage dispatches them to the methods ending in _w; channel events go back as messages to the
 * signaling thread, to those ending in _s. Calls that need a result use a blocking Send, the
 * others Post. The channel map and the waiting candidates are shared by both threads and guarded
 * by crit_. Local and remote descriptions are stored so that channels created later get the same
 * settings.
 */
#include "libdrellmobile/p2p/transport.h"

#include <utility>

#include "libdrellmobile/base/helpers.h"

namespace corvid {

Transport::Transport(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
                     const std::string& content_name, const std::string& type, PortAllocator* allocator)
    : signaling_thread_(signaling_thread),
      worker_thread_(worker_thread),
      content_name_(content_name),
      type_(type),
      allocator_(allocator),
      destroyed_(false),
      readable_(TRANSPORT_STATE_NONE),
      writable_(TRANSPORT_STATE_NONE),
      was_writable_(false),
      connect_requested_(false),
      ice_role_(ICEROLE_UNKNOWN),
      tiebreaker_(0),
      protocol_(ICEPROTO_HYBRID),
      remote_ice_mode_(ICEMODE_FULL) {}

Transport::~Transport() {
  // Posted channel events must not reach a half-destroyed transport.
  if (worker_thread_) worker_thread_->Clear(this);
  if (signaling_thread_) signaling_thread_->Clear(this);
}

// The parameters can live on the stack because Send returns only after the worker has handled the
// message; CreateChannel_w's result comes back in params.channel. Null means that no channel could
// be made.
TransportChannelImpl* Transport::CreateChannel(int component) {
  ChannelParams params(component);
  worker_thread_->Send(this, MSG_CREATECHANNEL, &params);
  return params.channel;
}

TransportChannelImpl* Transport::GetChannel(int component) {
  drell_base::CritScope cs(&crit_);
  auto it = channels_.find(component);
  return it == channels_.end() ? nullptr : it->second.channel;
}

bool Transport::HasChannels() {
  drell_base::CritScope cs(&crit_);
  return !channels_.empty();
}

void Transport::DestroyChannel(int component) {
  ChannelParams params(component);
  worker_thread_->Send(this, MSG_DESTROYCHANNEL, &params);
}

// The queues are cleared after the destruction, so that messages posted while it ran are dropped
// too. destroyed_ then makes OnSignalingReady and OnRemoteCandidate do nothing until
// CreateChannel_w resets it.
void Transport::DestroyAllChannels() {
  worker_thread_->Send(this, MSG_DESTROYALLCHANNELS, nullptr);
  worker_thread_->Clear(this);
  signaling_thread_->Clear(this);
  destroyed_ = true;
}

void Transport::ConnectChannels() { worker_thread_->Send(this, MSG_CONNECTCHANNELS, nullptr); }

// Posted, unlike ConnectChannels: the call can return before the channels have been reset.
void Transport::ResetChannels() { worker_thread_->Post(this, MSG_RESETCHANNELS); }

void Transport::OnSignalingReady() {
  if (destroyed_) return;
  worker_thread_->Post(this, MSG_ONSIGNALINGREADY);
  OnTransportSignalingReady();
}

void Transport::OnRemoteCandidates(const std::vector<Candidate>& candidates) {
  for (const Candidate& c : candidates) OnRemoteCandidate(c);
}

// A candidate for a component without a channel is dropped, not kept for later. The message
// carries a heap copy, since the caller's candidate may be gone when the worker runs; OnMessage
// frees it.
void Transport::OnRemoteCandidate(const Candidate& candidate) {
  if (destroyed_) return;
  if (!GetChannel(candidate.component())) return;
  worker_thread_->Post(this, MSG_ONREMOTECANDIDATE, new ChannelParams(new Candidate(candidate)));
}

void Transport::SetIceRole(IceRole role) {
  TransportRoleParam param(role);
  worker_thread_->Send(this, MSG_SETICEROLE, &param);
}

bool Transport::SetLocalTransportDescription(const TransportDescription& description, ContentAction action) {
  TransportDescriptionParams params(description, action);
  worker_thread_->Send(this, MSG_SETLOCALDESCRIPTION, &params);
  return params.result;
}

bool Transport::SetRemoteTransportDescription(const TransportDescription& description, ContentAction action) {
  TransportDescriptionParams params(description, action);
  worker_thread_->Send(this, MSG_SETREMOTEDESCRIPTION, &params);
  return params.result;
}

// Rejects an empty or wildcard address and restricts low ports. Port 22 fails anywhere; port 443
// passes on a public address and fails on a private one; port 5000 passes on both. *error is
// written only on failure and must not be null.
bool Transport::VerifyCandidate(const Candidate& cand, std::string* error) {
  if (cand.address().IsNil() || cand.address().IsAnyIP()) {
    *error = "candidate has address of zero";
    return false;
  }
  int port = cand.address().port();
  if (port < 1024) {
    if (port != 80 && port != 443) {
      *error = "candidate has port below 1024, but not 80 or 443";
      return false;
    }
    if (cand.address().IsPrivateIP()) {
      *error = "candidate has port of 80 or 443 with private IP address";
      return false;
    }
  }
  return true;
}

// Channels are counted by reference: creating component 1 twice returns the same channel with ref
// 2, and it takes two DestroyChannel calls to remove it. A failed creation leaves no entry in the
// map.
TransportChannelImpl* Transport::CreateChannel_w(int component) {
  TransportChannelImpl* impl;
  drell_base::CritScope cs(&crit_);
  auto it = channels_.find(component);
  bool existed = it != channels_.end();
  if (!existed) {
    impl = CreateTransportChannel(component);
    if (!impl) return nullptr;
    it = channels_.emplace(component, ChannelMapEntry{impl, false, 0}).first;
  } else {
    impl = it->second.channel;
  }
  ++it->second.ref;
  destroyed_ = false;
  // An existing channel is already configured and connected to the signals below, so the rest is
  // for a new one.
  if (existed) return impl;

  // The new channel catches up with what the others were told earlier: role, tiebreaker, then
  // credentials and the negotiated protocol if the descriptions are there.
  impl->SetIceRole(ice_role_);
  impl->SetIceTiebreaker(tiebreaker_);
  if (local_description_) {
    ApplyLocalTransportDescription(impl);
    if (remote_description_) {
      ApplyRemoteTransportDescription(impl);
      ApplyNegotiatedTransportDescription(impl);
    }
  }
  // Connected before Connect() below, so that events it raises aren't missed.
  impl->SignalReadableState.connect(this, &Transport::OnChannelReadableState);
  impl->SignalWritableState.connect(this, &Transport::OnChannelWritableState);
  impl->SignalRequestSignaling.connect(this, &Transport::OnChannelRequestSignaling);
  impl->SignalCandidateReady.connect(this, &Transport::OnChannelCandidateReady);
  impl->SignalRouteChange.connect(this, &Transport::OnChannelRouteChange);
  impl->SignalCandidatesAllocationDone.connect(this, &Transport::OnChannelCandidatesAllocationDone);
  impl->SignalRoleConflict.connect(this, &Transport::OnRoleConflict);
  // ConnectChannels_w has already run and won't reach this channel, so it is started here. The
  // connecting signal is posted just for the first channel in the map.
  if (connect_requested_) {
    impl->Connect();
    if (channels_.size() == 1) signaling_thread_->Post(this, MSG_CONNECTING);
  }
  return impl;
}

void Transport::DestroyChannel_w(int component) {
  TransportChannelImpl* impl = nullptr;
  {
    drell_base::CritScope cs(&crit_);
    auto it = channels_.find(component);
    if (it == channels_.end()) return;
    // The channel is taken out of the map under the lock but destroyed after the lock is released,
    // when GetChannel can no longer find it.
    if (--it->second.ref == 0) {
      impl = it->second.channel;
      channels_.erase(it);
    }
  }
  if (connect_requested_ && channels_.empty()) signaling_thread_->Post(this, MSG_CONNECTING);
  if (impl) {
    // Removing a channel can change the combined state: with one writable channel and one not, the
    // state is SOME, and destroying the second makes it ALL. The handler recomputes it when the
    // message runs.
    signaling_thread_->Post(this, MSG_WRITESTATE);
    // Disconnected before destruction, so that the dying channel can't post further events to this
    // transport.
    impl->SignalReadableState.disconnect(this);
    impl->SignalWritableState.disconnect(this);
    impl->SignalRequestSignaling.disconnect(this);
    impl->SignalCandidateReady.disconnect(this);
    impl->SignalRouteChange.disconnect(this);
    impl->SignalCandidatesAllocationDone.disconnect(this);
    impl->SignalRoleConflict.disconnect(this);
    DestroyTransportChannel(impl);
  }
}

void Transport::DestroyAllChannels_w() {
  std::vector<TransportChannelImpl*> impls;
  {
    drell_base::CritScope cs(&crit_);
    for (auto& entry : channels_) {
      if (--entry.second.ref == 0) impls.push_back(entry.second.channel);
    }
    channels_.clear();
  }
  for (TransportChannelImpl* impl : impls) DestroyTransportChannel(impl);
}

void Transport::ConnectChannels_w() {
  // With no channels the request isn't remembered: connect_requested_ stays false, and
  // ConnectChannels has to be called again once a channel exists.
  if (connect_requested_ || channels_.empty()) return;
  connect_requested_ = true;
  // Candidates gathered before now sit in ready_candidates_ without a message, because
  // OnChannelCandidateReady posts only after connect_requested_ is set. This message delivers
  // them.
  signaling_thread_->Post(this, MSG_CANDIDATEREADY);
  // Channels need local credentials before Connect, so a description with a random user fragment
  // and password is made up if none was set. As CA_OFFER it starts no negotiation.
  if (!local_description_) {
    TransportDescription desc(NS_PARLUX_P2P, std::vector<std::string>(),
                              drell_base::CreateRandomString(ICE_UFRAG_LENGTH),
                              drell_base::CreateRandomString(ICE_PWD_LENGTH), ICEMODE_FULL, nullptr, Candidates());
    SetLocalTransportDescription_w(desc, CA_OFFER);
  }
  CallChannels_w(&TransportChannelImpl::Connect);
  if (!channels_.empty()) signaling_thread_->Post(this, MSG_CONNECTING);
}

// Clearing connect_requested_ lets ConnectChannels_w run again. Undelivered candidates are
// discarded, while the stored descriptions stay. crit_ must be re-entrant, since CallChannels_w
// takes it again.
void Transport::ResetChannels_w() {
  connect_requested_ = false;
  drell_base::CritScope cs(&crit_);
  ready_candidates_.clear();
  CallChannels_w(&TransportChannelImpl::Reset);
}

void Transport::OnSignalingReady_w() { CallChannels_w(&TransportChannelImpl::OnSignalingReady); }

void Transport::CallChannels_w(void (TransportChannelImpl::*func)()) {
  drell_base::CritScope cs(&crit_);
  // Copy first: a channel callback may change the map.
  std::vector<TransportChannelImpl*> impls;
  for (auto& entry : channels_) impls.push_back(entry.second.channel);
  for (TransportChannelImpl* impl : impls) (impl->*func)();
}

// Looked up again because the channel may have been destroyed after OnRemoteCandidate checked for
// it.
void Transport::OnRemoteCandidate_w(const Candidate& candidate) {
  TransportChannelImpl* impl = GetChannel(candidate.component());
  if (impl) impl->OnCandidate(candidate);
}

void Transport::SetIceRole_w(IceRole role) {
  drell_base::CritScope cs(&crit_);
  ice_role_ = role;
  for (auto& entry : channels_) entry.second.channel->SetIceRole(role);
}

// Stores a copy for channels created later and applies it to the present ones. An offer ends
// there; an answer, provisional or final, completes the exchange and is negotiated, which fails if
// no remote description is set.
bool Transport::SetLocalTransportDescription_w(const TransportDescription& desc, ContentAction action) {
  drell_base::CritScope cs(&crit_);
  local_description_ = std::make_unique<TransportDescription>(desc);
  bool ret = true;
  for (auto& entry : channels_) ret &= ApplyLocalTransportDescription(entry.second.channel);
  if (!ret) return false;
  if (action == CA_PRANSWER || action == CA_ANSWER) return NegotiateTransportDescription(action);
  return true;
}

bool Transport::SetRemoteTransportDescription_w(const TransportDescription& desc, ContentAction action) {
  drell_base::CritScope cs(&crit_);
  remote_description_ = std::make_unique<TransportDescription>(desc);
  bool ret = true;
  for (auto& entry : channels_) ret &= ApplyRemoteTransportDescription(entry.second.channel);
  // The remote side answered, so the local description was the offer; that is why CA_OFFER is
  // passed and not `action`.
  if (action == CA_PRANSWER || action == CA_ANSWER) ret = NegotiateTransportDescription(CA_OFFER);
  return ret;
}

bool Transport::ApplyLocalTransportDescription(TransportChannelImpl* ch) {
  ch->SetIceCredentials(local_description_->ice_ufrag, local_description_->ice_pwd);
  return true;
}

bool Transport::ApplyRemoteTransportDescription(TransportChannelImpl* ch) {
  ch->SetRemoteIceCredentials(remote_description_->ice_ufrag, remote_description_->ice_pwd);
  return true;
}

// Relies on NegotiateTransportDescription for its values; before that has succeeded they are the
// constructor's defaults, hybrid protocol and full ICE.
bool Transport::ApplyNegotiatedTransportDescription(TransportChannelImpl* ch) {
  ch->SetIceProtocolType(protocol_);
  ch->SetRemoteIceMode(remote_ice_mode_);
  return true;
}

// `local_role` tells which stored description is the offer: CA_OFFER means the local one, any
// other value the remote one. The outcome goes to every channel in the map.
bool Transport::NegotiateTransportDescription(ContentAction local_role) {
  if (!local_description_ || !remote_description_) return false;
  TransportDescription* offer;
  TransportDescription* answer;
  if (local_role == CA_OFFER) {
    offer = local_description_.get();
    answer = remote_description_.get();
  } else {
    offer = remote_description_.get();
    answer = local_description_.get();
  }
  IceProtocolType offer_proto = TransportProtocolFromDescription(offer);
  IceProtocolType answer_proto = TransportProtocolFromDescription(answer);
  // An offer fixed to one protocol needs an answer with the same one, while a hybrid offer lets
  // the answer choose. RFC5245 answered by hybrid fails; hybrid answered by RFC5245 gives RFC5245;
  // hybrid answered by hybrid falls to PARLUX on the next assignment.
  if ((offer_proto == ICEPROTO_PARLUX || offer_proto == ICEPROTO_RFC5245) && answer_proto != offer_proto) {
    return false;
  }
  protocol_ = answer_proto == ICEPROTO_HYBRID ? ICEPROTO_PARLUX : answer_proto;
  // A lite agent can't take the controlling role against a full one, so this side takes it over
  // and passes it to the channels.
  if (ice_role_ == ICEROLE_CONTROLLED && remote_description_->ice_mode == ICEMODE_LITE) {
    SetIceRole_w(ICEROLE_CONTROLLING);
  }
  remote_ice_mode_ = remote_description_->ice_mode;
  for (auto& entry : channels_) ApplyNegotiatedTransportDescription(entry.second.channel);
  return true;
}

// The message carries no state: the handler reads all channels when it runs, so several queued
// events lead to one signal at most per real change.
void Transport::OnChannelReadableState(TransportChannel*) { signaling_thread_->Post(this, MSG_READSTATE); }
void Transport::OnChannelWritableState(TransportChannel*) { signaling_thread_->Post(this, MSG_WRITESTATE); }

void Transport::OnChannelRequestSignaling(TransportChannelImpl* channel) {
  signaling_thread_->Post(this, MSG_REQUESTSIGNALING, new ChannelParams(channel->component()));
}

// Candidates are queued even before connecting, but the message is posted only once
// connect_requested_ is set; ConnectChannels_w posts for the earlier ones.
void Transport::OnChannelCandidateReady(TransportChannelImpl*, const Candidate& candidate) {
  drell_base::CritScope cs(&crit_);
  ready_candidates_.push_back(candidate);
  if (connect_requested_) signaling_thread_->Post(this, MSG_CANDIDATEREADY);
}

// The candidate is copied to the heap for the trip to the signaling thread; OnMessage frees the
// copy after the signal.
void Transport::OnChannelRouteChange(TransportChannel* channel, const Candidate& candidate) {
  ChannelParams* params = new ChannelParams(new Candidate(candidate));
  params->channel = static_cast<TransportChannelImpl*>(channel);
  signaling_thread_->Post(this, MSG_ROUTECHANGE, params);
}

// Completion is posted only when every channel in the map has finished. With components 1 and 2,
// the event from 1 alone returns in the loop, and the one from 2 posts the message.
void Transport::OnChannelCandidatesAllocationDone(TransportChannelImpl* channel) {
  drell_base::CritScope cs(&crit_);
  auto it = channels_.find(channel->component());
  if (it == channels_.end()) return;
  it->second.candidates_allocated = true;
  for (auto& entry : channels_) {
    if (!entry.second.candidates_allocated) return;
  }
  signaling_thread_->Post(this, MSG_CANDIDATEALLOCATIONCOMPLETE);
}

void Transport::OnRoleConflict(TransportChannelImpl*) { signaling_thread_->Post(this, MSG_ROLECONFLICT); }

// Folds the readable or writable flags into one state: true and true give ALL, true and false
// SOME. `all` starts false for an empty map, so that no channels means NONE.
TransportState Transport::GetTransportState(bool read) {
  drell_base::CritScope cs(&crit_);
  bool any = false;
  bool all = !channels_.empty();
  for (auto& entry : channels_) {
    bool b = read ? entry.second.channel->readable() : entry.second.channel->writable();
    any |= b;
    all &= b;
  }
  if (all) return TRANSPORT_STATE_ALL;
  if (any) return TRANSPORT_STATE_SOME;
  return TRANSPORT_STATE_NONE;
}

void Transport::OnChannelReadableState_s() {
  TransportState state = GetTransportState(true);
  if (readable_ != state) {
    readable_ = state;
    SignalReadableState(this);
  }
}

void Transport::OnChannelWritableState_s() {
  TransportState state = GetTransportState(false);
  if (writable_ != state) {
    // Must precede the assignment to writable_: it records whether the state being left was ALL.
    was_writable_ = writable_ == TRANSPORT_STATE_ALL;
    writable_ = state;
    SignalWritableState(this);
  }
}

void Transport::OnChannelRequestSignaling_s(int component) {
  {
    drell_base::CritScope cs(&crit_);
    auto it = channels_.find(component);
    // The channel is about to gather again, so completion has to wait for its next done event.
    if (it != channels_.end()) it->second.candidates_allocated = false;
  }
  SignalRequestSignaling(this);
}

void Transport::OnChannelCandidateReady_s() {
  std::vector<Candidate> candidates;
  {
    drell_base::CritScope cs(&crit_);
    // Swapping empties the shared list under the lock and lets the signal fire without it. If
    // three candidates posted three messages, the first may deliver all three; the others then
    // find the list empty and signal nothing.
    candidates.swap(ready_candidates_);
  }
  if (!candidates.empty()) SignalCandidatesReady(this, candidates);
}

// Payload ownership follows the way of sending. Messages from Send point to the waiting caller's
// stack, so they are not freed here and results are written back into them; payloads of posted
// messages are on the heap, and a unique_ptr frees them.
void Transport::OnMessage(drell_base::Message* msg) {
  switch (msg->message_id) {
    case MSG_CREATECHANNEL: {
      ChannelParams* params = static_cast<ChannelParams*>(msg->pdata);
      params->channel = CreateChannel_w(params->component);
      break;
    }
    case MSG_DESTROYCHANNEL:
      DestroyChannel_w(static_cast<ChannelParams*>(msg->pdata)->component);
      break;
    case MSG_DESTROYALLCHANNELS:
      DestroyAllChannels_w();
      break;
    case MSG_CONNECTCHANNELS:
      ConnectChannels_w();
      break;
    case MSG_RESETCHANNELS:
      ResetChannels_w();
      break;
    case MSG_ONSIGNALINGREADY:
      OnSignalingReady_w();
      break;
    case MSG_ONREMOTECANDIDATE: {
      std::unique_ptr<ChannelParams> params(static_cast<ChannelParams*>(msg->pdata));
      OnRemoteCandidate_w(*params->candidate);
      break;
    }
    case MSG_READSTATE:
      OnChannelReadableState_s();
      break;
    case MSG_WRITESTATE:
      OnChannelWritableState_s();
      break;
    case MSG_REQUESTSIGNALING: {
      std::unique_ptr<ChannelParams> params(static_cast<ChannelParams*>(msg->pdata));
      OnChannelRequestSignaling_s(params->component);
      break;
    }
    case MSG_CANDIDATEREADY:
      OnChannelCandidateReady_s();
      break;
    case MSG_ROUTECHANGE: {
      std::unique_ptr<ChannelParams> params(static_cast<ChannelParams*>(msg->pdata));
      SignalRouteChange(this, params->candidate->component(), *params->candidate);
      break;
    }
    case MSG_CONNECTING:
      SignalConnecting(this);
      break;
    case MSG_CANDIDATEALLOCATIONCOMPLETE:
      SignalCandidatesAllocationDone(this);
      break;
    case MSG_ROLECONFLICT:
      SignalRoleConflict();
      break;
    case MSG_SETICEROLE:
      SetIceRole_w(static_cast<TransportRoleParam*>(msg->pdata)->role);
      break;
    case MSG_SETLOCALDESCRIPTION: {
      TransportDescriptionParams* params = static_cast<TransportDescriptionParams*>(msg->pdata);
      params->result = SetLocalTransportDescription_w(params->desc, params->action);
      break;
    }
    case MSG_SETREMOTEDESCRIPTION: {
      TransportDescriptionParams* params = static_cast<TransportDescriptionParams*>(msg->pdata);
      params->result = SetRemoteTransportDescription_w(params->desc, params->action);
      break;
    }
    default:
      break;
  }
}

}  // namespace corvid
