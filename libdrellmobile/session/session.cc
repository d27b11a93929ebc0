#include "libdrellmobile/session/session.h"

#include <algorithm>
#include <utility>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/p2p/dtlstransport.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "libdrellmobile/session/p2ptransportparser.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

namespace {
const char kNotAllowedText[] = "message not allowed in current state";

// The contents of a description without their descriptions: the message
// that carries them must not own them.
ContentInfos CopyContentsShallow(const SessionDescription* sdesc) { return sdesc->contents(); }
}  // namespace

// ---------------------------------------------------------------- BaseSession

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

// -------------------------------------------------------------------- Session

Session::Session(SessionManager* session_manager, const std::string& local_name, const std::string& initiator_name,
                 const std::string& sid, const std::string& content_type, SessionClient* client)
    : BaseSession(session_manager->signaling_thread(), session_manager->worker_thread(),
                  session_manager->port_allocator(), sid, content_type, local_name == initiator_name),
      session_manager_(session_manager),
      local_name_(local_name),
      initiator_name_(initiator_name),
      client_(client),
      transport_parser_(new P2PTransportParser()) {}

Session::~Session() { transport_parser_.reset(); }

ContentParserMap Session::GetContentParsers() {
  ContentParserMap parsers;
  parsers[content_type()] = client_;
  return parsers;
}

TransportParserMap Session::GetTransportParsers() {
  TransportParserMap parsers;
  parsers[transport_type()] = transport_parser_.get();
  return parsers;
}

CandidateTranslatorMap Session::GetCandidateTranslators() {
  CandidateTranslatorMap translators;
  for (auto& entry : transport_proxies()) translators[entry.first] = entry.second.get();
  return translators;
}

bool Session::Initiate(const std::string& to, SessionDescription* description) {
  std::unique_ptr<SessionDescription> owned(description);
  if (state() != STATE_INIT) return false;
  remote_name_ = to;
  set_local_description(owned.release());
  TransportInfos tinfos;
  for (const ContentInfo& content : local_description()->contents()) {
    TransportDescription tdesc;
    tdesc.transport_type = transport_type();
    tinfos.push_back(TransportInfo(content.name, tdesc));
  }
  SessionError error;
  if (!CreateTransportProxies(tinfos, &error)) return false;
  SessionInitiate init;
  init.contents = CopyContentsShallow(local_description());
  init.transports = tinfos;
  init.groups = local_description()->groups();
  XmlElements jingle, parlux;
  ContentParserMap cparsers = GetContentParsers();
  TransportParserMap tparsers = GetTransportParsers();
  CandidateTranslatorMap translators = GetCandidateTranslators();
  WriteError werror;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  SignalingProtocol first = hybrid ? PROTOCOL_JINGLE : current_protocol_;
  bool ok = WriteSessionInitiate(first, init.contents, init.transports, cparsers, tparsers, translators, init.groups,
                                 &jingle, &werror);
  if (ok && hybrid) {
    ok = WriteSessionInitiate(PROTOCOL_PARLUX, init.contents, init.transports, cparsers, tparsers, translators,
                              init.groups, &parlux, &werror);
  }
  if (!ok) {
    for (vesk::XmlElement* e : jingle) delete e;
    for (vesk::XmlElement* e : parlux) delete e;
    return false;
  }
  SendStanza(ACTION_SESSION_INITIATE, jingle, parlux, hybrid);
  for (auto& entry : transport_proxies()) entry.second->ConnectChannels();
  if (!PushdownLocalTransportDescription(local_description(), CA_OFFER)) return false;
  SetState(STATE_SENT_INITIATE);
  return true;
}

bool Session::Reject(const std::string& reason) {
  if (state() != STATE_RECEIVED_INITIATE) return false;
  XmlElements jingle, parlux;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  SessionTerminate term(reason);
  WriteSessionTerminate(hybrid ? PROTOCOL_JINGLE : current_protocol_, term, &jingle);
  if (hybrid) WriteSessionTerminate(PROTOCOL_PARLUX, term, &parlux);
  SendStanza(ACTION_SESSION_REJECT, jingle, parlux, hybrid);
  SetState(STATE_SENT_REJECT);
  return true;
}

void Session::SendTerminate(const std::string& reason) {
  XmlElements jingle, parlux;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  SessionTerminate term(reason);
  WriteSessionTerminate(hybrid ? PROTOCOL_JINGLE : current_protocol_, term, &jingle);
  if (hybrid) WriteSessionTerminate(PROTOCOL_PARLUX, term, &parlux);
  SendStanza(ACTION_SESSION_TERMINATE, jingle, parlux, hybrid);
}

bool Session::TerminateWithReason(const std::string& reason) {
  switch (state()) {
    case STATE_SENT_TERMINATE:
    case STATE_RECEIVED_TERMINATE:
      return false;
    case STATE_SENT_REJECT:
    case STATE_RECEIVED_REJECT:
      break;
    default:
      SendTerminate(reason);
      break;
  }
  SetState(STATE_SENT_TERMINATE);
  return true;
}

bool Session::SendInfoMessage(const XmlElements& elems) {
  SignalingProtocol protocol = current_protocol_ == PROTOCOL_PARLUX ? PROTOCOL_PARLUX : PROTOCOL_JINGLE;
  SessionMessage msg;
  msg.protocol = protocol;
  msg.type = ACTION_SESSION_INFO;
  msg.sid = id();
  msg.initiator = initiator_name_;
  msg.to = remote_name_;
  std::unique_ptr<vesk::XmlElement> stanza(new vesk::XmlElement(vesk::QN_IQ));
  WriteSessionMessage(msg, elems, stanza.get());
  SignalOutgoingMessage(this, stanza.get());
  return true;
}

bool Session::SendStanza(ActionType type, const XmlElements& jingle, const XmlElements& parlux, bool hybrid) {
  SessionMessage msg;
  msg.type = type;
  msg.sid = id();
  msg.initiator = initiator_name_;
  msg.to = remote_name_;
  std::unique_ptr<vesk::XmlElement> stanza(new vesk::XmlElement(vesk::QN_IQ));
  msg.protocol = hybrid ? PROTOCOL_JINGLE : current_protocol_;
  WriteSessionMessage(msg, jingle, stanza.get());
  if (hybrid) {
    msg.protocol = PROTOCOL_PARLUX;
    WriteSessionMessage(msg, parlux, stanza.get());
  }
  SignalOutgoingMessage(this, stanza.get());
  return true;
}

bool Session::SendTransportInfos(const TransportInfos& tinfos, SessionError* error) {
  XmlElements jingle, parlux;
  TransportParserMap tparsers = GetTransportParsers();
  CandidateTranslatorMap translators = GetCandidateTranslators();
  WriteError werror;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  bool ok = WriteTransportInfos(hybrid ? PROTOCOL_JINGLE : current_protocol_, tinfos, tparsers, translators, &jingle,
                                &werror);
  if (ok && hybrid) ok = WriteTransportInfos(PROTOCOL_PARLUX, tinfos, tparsers, translators, &parlux, &werror);
  if (!ok) {
    for (vesk::XmlElement* e : jingle) delete e;
    for (vesk::XmlElement* e : parlux) delete e;
    error->SetText(werror.text);
    return false;
  }
  return SendStanza(ACTION_TRANSPORT_INFO, jingle, parlux, hybrid);
}

bool Session::SendTransportInfoMessage(TransportProxy* proxy, const Candidates& candidates, SessionError* error) {
  TransportDescription tdesc;
  tdesc.transport_type = proxy->impl()->type();
  tdesc.candidates = candidates;
  TransportInfos tinfos;
  tinfos.push_back(TransportInfo(proxy->content_name(), tdesc));
  return SendTransportInfos(tinfos, error);
}

bool Session::SendInitiateMessage(const SessionDescription* sdesc, SessionError* error) {
  ContentInfos contents = CopyContentsShallow(sdesc);
  // The Jingle form needs a transport element in every content, so the
  // repeated offer names the same empty transports as the first one did;
  // the candidates follow in transport-info.
  TransportInfos tinfos;
  for (const ContentInfo& content : contents) {
    TransportDescription tdesc;
    tdesc.transport_type = transport_type();
    tinfos.push_back(TransportInfo(content.name, tdesc));
  }
  XmlElements jingle, parlux;
  ContentParserMap cparsers = GetContentParsers();
  TransportParserMap tparsers = GetTransportParsers();
  CandidateTranslatorMap translators = GetCandidateTranslators();
  WriteError werror;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  bool ok = WriteSessionInitiate(hybrid ? PROTOCOL_JINGLE : current_protocol_, contents, tinfos, cparsers, tparsers,
                                 translators, sdesc->groups(), &jingle, &werror);
  if (ok && hybrid) {
    ok = WriteSessionInitiate(PROTOCOL_PARLUX, contents, tinfos, cparsers, tparsers, translators, sdesc->groups(),
                              &parlux, &werror);
  }
  if (!ok) {
    for (vesk::XmlElement* e : jingle) delete e;
    for (vesk::XmlElement* e : parlux) delete e;
    error->SetText(werror.text);
    return false;
  }
  return SendStanza(ACTION_SESSION_INITIATE, jingle, parlux, hybrid);
}

void Session::SendAcknowledgementMessage(const vesk::XmlElement* stanza) {
  std::unique_ptr<vesk::XmlElement> ack(new vesk::XmlElement(vesk::QN_IQ));
  ack->SetAttr(vesk::QN_TO, remote_name_);
  ack->SetAttr(vesk::QN_ID, stanza->Attr(vesk::QN_ID));
  ack->SetAttr(vesk::QN_TYPE, "result");
  SignalOutgoingMessage(this, ack.get());
}

bool Session::CheckState(State expected, SessionError* error) {
  if (state() == expected) return true;
  error->SetType(vesk::QName(vesk::NS_STANZA, "not-allowed"));
  error->SetText(kNotAllowedText);
  return false;
}

void Session::OnIncomingMessage(const SessionMessage& msg) {
  if (current_protocol_ == PROTOCOL_HYBRID) {
    current_protocol_ = msg.protocol == PROTOCOL_PARLUX ? PROTOCOL_PARLUX : PROTOCOL_JINGLE;
  }
  SessionError error;
  bool ok = false;
  switch (msg.type) {
    case ACTION_SESSION_INITIATE:
      ok = OnInitiateMessage(msg, &error);
      break;
    case ACTION_SESSION_INFO:
      SignalInfoMessage(this, msg.action_elem);
      ok = true;
      break;
    case ACTION_TRANSPORT_ACCEPT:
      ok = true;
      break;
    case ACTION_SESSION_ACCEPT:
      ok = OnAcceptMessage(msg, &error);
      break;
    case ACTION_SESSION_REJECT:
      ok = OnRejectMessage(msg, &error);
      break;
    case ACTION_SESSION_TERMINATE:
      ok = OnTerminateMessage(msg, &error);
      break;
    case ACTION_TRANSPORT_INFO:
      ok = OnTransportInfoMessage(msg, &error);
      break;
    case ACTION_DESCRIPTION_INFO:
      ok = OnDescriptionInfoMessage(msg, &error);
      break;
    default:
      error.SetType(vesk::QName(vesk::NS_STANZA, "bad-request"));
      error.SetText("unknown session message type");
      break;
  }
  if (ok) {
    SendAcknowledgementMessage(msg.stanza);
  } else {
    SignalErrorMessage(this, msg.stanza, error.type, "modify", error.text, nullptr);
  }
}

// Verifies, without applying anything, that every candidate would be taken,
// so that a refused candidate leaves the session untouched.
bool Session::CheckRemoteCandidates(const TransportInfos& tinfos, SessionError* error) {
  for (const TransportInfo& tinfo : tinfos) {
    TransportProxy* proxy = GetTransportProxy(tinfo.content_name);
    if (proxy == nullptr) {
      error->SetText("Unknown content name " + tinfo.content_name);
      return false;
    }
    for (const Candidate& candidate : tinfo.description.candidates) {
      std::string text;
      if (!proxy->impl()->VerifyCandidate(candidate, &text)) {
        error->SetText(text);
        return false;
      }
      if (proxy->impl()->GetChannel(candidate.component()) == nullptr) {
        error->SetText("Candidate has unknown component: " + candidate.ToString() +
                       " for content: " + tinfo.content_name);
        return false;
      }
    }
  }
  return true;
}

void Session::OnRemoteCandidates(const TransportInfos& tinfos) {
  for (const TransportInfo& tinfo : tinfos) {
    TransportProxy* proxy = GetTransportProxy(tinfo.content_name);
    std::string text;
    if (proxy == nullptr || !proxy->OnRemoteCandidates(tinfo.description.candidates, &text)) return;
    proxy->ConnectChannels();
  }
}

bool Session::OnInitiateMessage(const SessionMessage& msg, SessionError* error) {
  if (!CheckState(STATE_INIT, error)) return false;
  SessionInitiate init;
  if (!ParseSessionInitiate(msg.protocol, msg.action_elem, GetContentParsers(), GetTransportParsers(),
                            GetCandidateTranslators(), &init, error)) {
    return false;
  }
  // Proxies made here are undone when the offer is refused further down.
  std::vector<std::string> before;
  for (auto& entry : transport_proxies()) before.push_back(entry.first);
  auto undo = [&]() {
    for (auto it = transport_proxies().begin(); it != transport_proxies().end();) {
      bool existed = std::find(before.begin(), before.end(), it->first) != before.end();
      it = existed ? std::next(it) : transport_proxies().erase(it);
    }
  };
  if (!CreateTransportProxies(init.transports, error)) {
    error->SetType(vesk::QName(vesk::NS_STANZA, "not-acceptable"));
    undo();
    return false;
  }
  if (!CheckRemoteCandidates(init.transports, error)) {
    undo();
    return false;
  }
  remote_name_ = msg.from;
  initiator_name_ = msg.initiator;
  set_remote_description(new SessionDescription(init.ClearContents(), init.transports, init.groups));
  PushdownRemoteTransportDescription(remote_description(), CA_OFFER);
  SetState(STATE_RECEIVED_INITIATE);
  if (state() == STATE_SENT_REJECT) return true;
  OnRemoteCandidates(init.transports);
  return true;
}

bool Session::OnAcceptMessage(const SessionMessage& msg, SessionError* error) {
  if (!CheckState(STATE_SENT_INITIATE, error)) return false;
  SessionAccept accept;
  if (!ParseSessionAccept(msg.protocol, msg.action_elem, GetContentParsers(), GetTransportParsers(),
                          GetCandidateTranslators(), &accept, error)) {
    return false;
  }
  if (!CheckRemoteCandidates(accept.transports, error)) return false;
  OnInitiateAcked();
  set_remote_description(new SessionDescription(accept.ClearContents(), accept.transports, accept.groups));
  PushdownRemoteTransportDescription(remote_description(), CA_ANSWER);
  MaybeEnableMuxingSupport();
  SetState(STATE_RECEIVED_ACCEPT);
  OnRemoteCandidates(accept.transports);
  return true;
}

bool Session::OnRejectMessage(const SessionMessage&, SessionError* error) {
  if (!CheckState(STATE_SENT_INITIATE, error)) return false;
  SetState(STATE_RECEIVED_REJECT);
  return true;
}

bool Session::OnTerminateMessage(const SessionMessage& msg, SessionError* error) {
  SessionTerminate term;
  if (!ParseSessionTerminate(msg.protocol, msg.action_elem, &term, error)) return false;
  SignalReceivedTerminateReason(this, term.reason);
  SetState(STATE_RECEIVED_TERMINATE);
  return true;
}

bool Session::OnTransportInfoMessage(const SessionMessage& msg, SessionError* error) {
  const SessionDescription* initiator_desc = initiator() ? local_description() : remote_description();
  ContentInfos contents;
  if (initiator_desc != nullptr) contents = initiator_desc->contents();
  TransportInfos tinfos;
  if (!ParseTransportInfos(msg.protocol, msg.action_elem, contents, GetTransportParsers(), GetCandidateTranslators(),
                           &tinfos, error)) {
    return false;
  }
  if (!CheckRemoteCandidates(tinfos, error)) return false;
  OnRemoteCandidates(tinfos);
  return true;
}

bool Session::OnDescriptionInfoMessage(const SessionMessage& msg, SessionError* error) {
  if (!CheckState(STATE_IN_PROGRESS, error)) return false;
  DescriptionInfo info;
  if (!ParseDescriptionInfo(msg.protocol, msg.action_elem, GetContentParsers(), &info, error)) return false;
  // The update only passes through: its descriptions go with `info`.
  SignalRemoteDescriptionUpdate(this, info.contents);
  return true;
}

void Session::OnInitiateAcked() {
  if (initiate_acknowledged_) return;
  initiate_acknowledged_ = true;
  for (auto& entry : transport_proxies()) {
    TransportProxy* proxy = entry.second.get();
    if (proxy->unsent_candidates().empty()) continue;
    SessionError error;
    if (!SendTransportInfoMessage(proxy, proxy->unsent_candidates(), &error)) return;
    proxy->ClearUnsentCandidates();
  }
}

void Session::OnIncomingResponse(const vesk::XmlElement*, const vesk::XmlElement*, const SessionMessage& msg) {
  if (msg.type == ACTION_SESSION_INITIATE) OnInitiateAcked();
}

void Session::OnFailedSend(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* error_stanza) {
  SessionMessage msg;
  ParseError parse_error;
  if (!ParseSessionMessage(orig_stanza, &msg, &parse_error)) return;
  SessionRedirect redirect;
  if (FindSessionRedirect(error_stanza, &redirect)) {
    SessionError error;
    if (!OnRedirectError(redirect, &error)) SetError(ERROR_PEER_RESPONSE);
    return;
  }
  const vesk::XmlElement* error_elem = error_stanza->FirstNamed(vesk::QN_ERROR);
  if (error_elem == nullptr) return;
  if (msg.type == ACTION_TRANSPORT_INFO) return;
  std::string type = error_elem->Attr(vesk::QN_TYPE);
  if (type != "continue" && type != "wait") SetError(ERROR_PEER_RESPONSE);
}

bool Session::OnRedirectError(const SessionRedirect& redirect, SessionError* error) {
  if (!CheckState(STATE_SENT_INITIATE, error)) return false;
  vesk::Jid target(redirect.target);
  vesk::Jid current(remote_name_);
  if (!target.IsValid() || !current.IsValid() || !target.BareEquals(current)) {
    error->SetText("Redirection not allowed: must be the same bare jid.");
    return false;
  }
  remote_name_ = redirect.target;
  if (!SendInitiateMessage(local_description(), error)) return false;
  for (auto& entry : transport_proxies()) {
    TransportProxy* proxy = entry.second.get();
    if (proxy->sent_candidates().empty()) continue;
    if (!SendTransportInfoMessage(proxy, proxy->sent_candidates(), error)) return false;
    proxy->ClearSentCandidates();
  }
  return true;
}

void Session::SetError(Error error) {
  BaseSession::SetError(error);
  if (error != ERROR_NONE) signaling_thread()->Post(this, MSG_SESSION_ERROR);
}

void Session::OnTransportRequestSignaling(Transport* transport) {
  TransportProxy* proxy = GetTransportProxy(transport);
  if (proxy != nullptr) proxy->set_candidates_allocated(false);
  SignalRequestSignaling(this);
}

void Session::OnTransportConnecting(Transport* transport) { SetSessionTimeout(transport); }

void Session::OnTransportWritable(Transport* transport) { SetSessionTimeout(transport); }

void Session::SetSessionTimeout(Transport* transport) {
  signaling_thread()->Clear(this, MSG_SESSION_TIMEOUT);
  if (transport->HasChannels() && transport->writable() != TRANSPORT_STATE_SOME &&
      transport->writable() != TRANSPORT_STATE_ALL) {
    signaling_thread()->PostDelayed(session_manager_->session_timeout() * 1000, this, MSG_SESSION_TIMEOUT);
  }
}

void Session::OnTransportCandidatesReady(TransportProxy* proxy, const Candidates& candidates) {
  if (initiator() && !initiate_acknowledged_) {
    proxy->AddUnsentCandidates(candidates);
    return;
  }
  if (!proxy->negotiated()) proxy->AddSentCandidates(candidates);
  SessionError error;
  SendTransportInfoMessage(proxy, candidates, &error);
}

void Session::OnTransportSendError(Transport*, const vesk::XmlElement* stanza, const vesk::QName& name,
                                   const std::string& type, const std::string& text,
                                   const vesk::XmlElement* extra_info) {
  SignalErrorMessage(this, stanza, name, type, text, extra_info);
}

void Session::OnMessage(drell_base::Message* msg) {
  State orig_state = state();
  BaseSession::OnMessage(msg);
  switch (msg->message_id) {
    case MSG_SESSION_ERROR:
      TerminateWithReason("general-error");
      break;
    case MSG_SESSION_STATE:
      if (orig_state == STATE_SENT_TERMINATE || orig_state == STATE_RECEIVED_TERMINATE) {
        session_manager_->DestroySession(this);  // deletes this
      } else if (orig_state == STATE_SENT_REJECT || orig_state == STATE_RECEIVED_REJECT) {
        Terminate();
      }
      break;
    default:
      break;
  }
}

}  // namespace corvid
