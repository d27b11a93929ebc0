/*
 * Runs the signaling side of one call: it turns session actions into stanzas and reacts to
 * transport events and posted messages. Each action is written in the current protocol, or in
 * hybrid mode in both the Jingle and the Parlux form inside one stanza, which then leaves through
 * SignalOutgoingMessage. Gathered candidates go out separately as transport-info, and the
 * initiator holds them back until its initiate is acknowledged. Ending is stepwise: state changes
 * come back as messages to OnMessage, which moves a rejected session on to termination and has the
 * manager destroy a terminated one.
 */
#include "libdrellmobile/session/session.h"

#include <memory>
#include <string>
#include <utility>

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

// This side counts as initiator when the two names are exactly equal, so both must come in the
// same spelling. The peer's name is not known here; Initiate sets it for outgoing calls.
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

// The map borrows the client pointer and has one entry, under the session's content type.
ContentParserMap Session::GetContentParsers() {
  ContentParserMap parsers;
  parsers[content_type()] = client_;
  return parsers;
}

// Borrows the parser owned by this session, so the map must not outlive it.
TransportParserMap Session::GetTransportParsers() {
  TransportParserMap parsers;
  parsers[transport_type()] = transport_parser_.get();
  return parsers;
}

// The transport proxies themselves serve as translators, keyed as in transport_proxies(). The map
// is a snapshot of raw pointers: build it after the proxies exist and do not keep it across
// changes to them.
CandidateTranslatorMap Session::GetCandidateTranslators() {
  CandidateTranslatorMap translators;
  for (auto& entry : transport_proxies()) translators[entry.first] = entry.second.get();
  return translators;
}

// Takes ownership of description in all cases, including a false return. The order matters:
// proxies are created before the translators are collected, the message is written and sent before
// channels connect, and the state moves to STATE_SENT_INITIATE last.
bool Session::Initiate(const std::string& to, SessionDescription* description) {
  std::unique_ptr<SessionDescription> owned(description);
  // Only a fresh session can initiate; on refusal the unique_ptr frees the description.
  if (state() != STATE_INIT) return false;
  remote_name_ = to;
  set_local_description(owned.release());
  TransportInfos tinfos;
  // Each content gets a transport with a type but no candidates yet; those follow through
  // OnTransportCandidatesReady.
  for (const ContentInfo& content : local_description()->contents()) {
    TransportDescription tdesc;
    tdesc.transport_type = transport_type();
    tinfos.push_back(TransportInfo(content.name, tdesc));
  }
  SessionError error;
  // Must come before GetCandidateTranslators below, which would otherwise find no proxy for these
  // contents.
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
  // Outside hybrid mode the list called jingle carries whatever the current protocol is: with
  // PROTOCOL_PARLUX it holds the Parlux form and the parlux list stays empty.
  SignalingProtocol first = hybrid ? PROTOCOL_JINGLE : current_protocol_;
  bool ok = WriteSessionInitiate(first, init.contents, init.transports, cparsers, tparsers, translators, init.groups,
                                 &jingle, &werror);
  if (ok && hybrid) {
    ok = WriteSessionInitiate(PROTOCOL_PARLUX, init.contents, init.transports, cparsers, tparsers, translators,
                              init.groups, &parlux, &werror);
  }
  if (!ok) {
    // The lists hold raw pointers, and a failed write may have left some elements in them. Nothing
    // has taken them over yet, so they are freed here; after SendStanza they must not be.
    for (vesk::XmlElement* e : jingle) delete e;
    for (vesk::XmlElement* e : parlux) delete e;
    return false;
  }
  SendStanza(ACTION_SESSION_INITIATE, jingle, parlux, hybrid);
  // Connecting after the send means that candidates from these channels cannot precede the
  // initiate. Until it is acknowledged, they are parked in the proxy.
  for (auto& entry : transport_proxies()) entry.second->ConnectChannels();
  if (!PushdownLocalTransportDescription(local_description(), CA_OFFER)) return false;
  SetState(STATE_SENT_INITIATE);
  return true;
}

// Valid only while an incoming initiate is unanswered. The session does not end here: OnMessage
// calls Terminate when it handles the state message for STATE_SENT_REJECT.
bool Session::Reject(const std::string& reason) {
  if (state() != STATE_RECEIVED_INITIATE) return false;
  XmlElements jingle, parlux;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  SessionTerminate term(reason);
  // A reject has the same body as a terminate; only the action type given to SendStanza tells them
  // apart.
  WriteSessionTerminate(hybrid ? PROTOCOL_JINGLE : current_protocol_, term, &jingle);
  if (hybrid) WriteSessionTerminate(PROTOCOL_PARLUX, term, &parlux);
  SendStanza(ACTION_SESSION_REJECT, jingle, parlux, hybrid);
  SetState(STATE_SENT_REJECT);
  return true;
}

// Sends the message without checking or changing the state; TerminateWithReason does both around
// it.
void Session::SendTerminate(const std::string& reason) {
  XmlElements jingle, parlux;
  bool hybrid = current_protocol_ == PROTOCOL_HYBRID;
  SessionTerminate term(reason);
  WriteSessionTerminate(hybrid ? PROTOCOL_JINGLE : current_protocol_, term, &jingle);
  if (hybrid) WriteSessionTerminate(PROTOCOL_PARLUX, term, &parlux);
  SendStanza(ACTION_SESSION_TERMINATE, jingle, parlux, hybrid);
}

// The first termination wins: a later call finds the session terminated and returns false without
// sending. After a reject from either side the state still advances, but no message goes out
// because the peer already knows the call is over. In other states the peer is told first.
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

// Info goes out in one form only: a hybrid session uses Jingle here, not both as SendStanza does.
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

// In non-hybrid mode the parlux list is ignored, so callers put their elements in the first one.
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
    // Only the protocol changes between the two writes, so both forms in the stanza name the same
    // session, initiator and receiver.
    msg.protocol = PROTOCOL_PARLUX;
    WriteSessionMessage(msg, parlux, stanza.get());
  }
  // The stanza is freed when this method returns; a handler that needs it longer must copy it.
  SignalOutgoingMessage(this, stanza.get());
  return true;
}

// Writes all the transports before sending anything, so one candidate that cannot be written stops
// the whole message. The error must not be null, since its text is set on failure.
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

// Wraps the candidates of one proxy as a single transport, labelled with its content name so the
// peer can match it to the offer.
bool Session::SendTransportInfoMessage(TransportProxy* proxy, const Candidates& candidates, SessionError* error) {
  TransportDescription tdesc;
  tdesc.transport_type = proxy->impl()->type();
  tdesc.candidates = candidates;
  TransportInfos tinfos;
  tinfos.push_back(TransportInfo(proxy->content_name(), tdesc));
  return SendTransportInfos(tinfos, error);
}

// Repeats the offer as a message only: unlike Initiate it creates no proxies, connects no channels
// and leaves the state alone. The description stays with the caller.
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
  // As in Initiate, a partly written message is freed here because no stanza has taken its
  // elements.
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
  // The reply must carry the id of the request, since that is how an XMPP sender matches a result
  // to what it sent.
  ack->SetAttr(vesk::QN_ID, stanza->Attr(vesk::QN_ID));
  ack->SetAttr(vesk::QN_TYPE, "result");
  SignalOutgoingMessage(this, ack.get());
}

// Leaves the error untouched when the state fits. On a mismatch it replaces the default
// bad-request type with not-allowed.
bool Session::CheckState(State expected, SessionError* error) {
  if (state() == expected) return true;
  error->SetType(vesk::QName(vesk::NS_STANZA, "not-allowed"));
  error->SetText(kNotAllowedText);
  return false;
}

void Session::SetError(Error error) {
  BaseSession::SetError(error);
  // Posted rather than terminating on the spot, so the code that reported the error can unwind
  // before TerminateWithReason runs from OnMessage. ERROR_NONE posts nothing.
  if (error != ERROR_NONE) signaling_thread()->Post(this, MSG_SESSION_ERROR);
}

void Session::OnTransportRequestSignaling(Transport* transport) {
  TransportProxy* proxy = GetTransportProxy(transport);
  // The flag is reset before the signal goes out, so its handlers already see the proxy as still
  // gathering. A transport without a proxy only raises the signal.
  if (proxy != nullptr) proxy->set_candidates_allocated(false);
  SignalRequestSignaling(this);
}

void Session::OnTransportConnecting(Transport* transport) { SetSessionTimeout(transport); }

void Session::OnTransportWritable(Transport* transport) { SetSessionTimeout(transport); }

// Clearing first leaves at most one timeout pending for the session, however often transports
// report. It is armed again only if this transport has channels and none is writable; once some or
// all are, the clear is the whole effect.
void Session::SetSessionTimeout(Transport* transport) {
  signaling_thread()->Clear(this, MSG_SESSION_TIMEOUT);
  if (transport->HasChannels() && transport->writable() != TRANSPORT_STATE_SOME &&
      transport->writable() != TRANSPORT_STATE_ALL) {
    // The manager's timeout is in seconds and the delay in milliseconds: 60 becomes 60000.
    signaling_thread()->PostDelayed(session_manager_->session_timeout() * 1000, this, MSG_SESSION_TIMEOUT);
  }
}

// The initiator stores candidates in the proxy until the peer has acknowledged the initiate; the
// receiving side has no such wait. Later ones are filtered, recorded if negotiation is still open,
// and sent at once.
void Session::OnTransportCandidatesReady(TransportProxy* proxy, const Candidates& gathered) {
  if (initiator() && !initiate_acknowledged_) {
    proxy->AddUnsentCandidates(gathered);
    return;
  }
  // Gathered before the answer let a channel go and signalled after: the
  // others must still go, which a candidate without a name would stop.
  const Candidates candidates = proxy->OfLiveChannels(gathered);
  // If each gathered candidate belonged to a dropped channel, no empty transport-info is sent.
  if (candidates.empty()) return;
  // Recorded only while the proxy is not negotiated, and before the send.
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
  // Taken before the base class handles the message, since that may change the state; the choices
  // below rest on the state at delivery.
  State orig_state = state();
  BaseSession::OnMessage(msg);
  switch (msg->message_id) {
    case MSG_SESSION_ERROR:
      TerminateWithReason("general-error");
      break;
    case MSG_SESSION_STATE:
      if (orig_state == STATE_SENT_TERMINATE || orig_state == STATE_RECEIVED_TERMINATE) {
        // No member may be touched after this call, so nothing but the way out of the switch
        // follows it.
        session_manager_->DestroySession(this);  // deletes this
      } else if (orig_state == STATE_SENT_REJECT || orig_state == STATE_RECEIVED_REJECT) {
        // The second step for a rejected session. TerminateWithReason sends no message from a
        // rejected state, so the peer does not hear a terminate after the reject.
        Terminate();
      }
      break;
    default:
      break;
  }
}

}  // namespace corvid
