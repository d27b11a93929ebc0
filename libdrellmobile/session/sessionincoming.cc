// The messages a session receives: routed by action, each checked against
// the session's state before it is applied, and the answers to what it sent.
#include "libdrellmobile/session/session.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

// Entry point for requests from the peer. Every path ends in exactly one answer, chosen by `ok`
// after the handler has finished, so state listeners have run before the acknowledgement goes out.
void Session::OnIncomingMessage(const SessionMessage& msg) {
  // Only the first message decides. A Parlux message selects Parlux; a Jingle or a hybrid one
  // selects Jingle, and later messages leave the choice alone.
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
    // Needs no action beyond the acknowledgement.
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
    // The error type "modify" tells the peer that its request needs changing; the condition and
    // the text come from the handler that refused it.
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
      // A valid candidate still needs a channel to go to: one for component 2 is refused when the
      // content has only a channel for component 1.
      if (proxy->impl()->GetChannel(candidate.component()) == nullptr) {
        error->SetText("Candidate has unknown component: " + candidate.ToString() +
                       " for content: " + tinfo.content_name);
        return false;
      }
    }
  }
  return true;
}

// Applies what CheckRemoteCandidates has accepted, so callers must run that check first; there is
// no way to report an error from here. Channels are connected per content, after its candidates
// have been handed over.
void Session::OnRemoteCandidates(const TransportInfos& tinfos) {
  for (const TransportInfo& tinfo : tinfos) {
    TransportProxy* proxy = GetTransportProxy(tinfo.content_name);
    std::string text;
    if (proxy == nullptr || !proxy->OnRemoteCandidates(tinfo.description.candidates, &text)) return;
    proxy->ConnectChannels();
  }
}

// Handles an offer in three stages: parse, create proxies and check candidates, then commit.
// Names, description and state are touched only in the last stage, so a refused offer leaves the
// session in STATE_INIT as it was.
bool Session::OnInitiateMessage(const SessionMessage& msg, SessionError* error) {
  if (!CheckState(STATE_INIT, error)) return false;
  SessionInitiate init;
  if (!ParseSessionInitiate(msg.protocol, msg.action_elem, GetContentParsers(), GetTransportParsers(),
                            GetCandidateTranslators(), &init, error)) {
    return false;
  }
  // Proxies made here are undone when the offer is refused further down.
  std::vector<std::string> before;
  // Remembers which proxies the session had already. If "audio" existed and the offer brings audio
  // and video, a rollback erases only "video".
  for (auto& entry : transport_proxies()) before.push_back(entry.first);
  auto undo = [&]() {
    for (auto it = transport_proxies().begin(); it != transport_proxies().end();) {
      bool existed = std::find(before.begin(), before.end(), it->first) != before.end();
      // Erasing invalidates the current iterator, so the loop continues from the one that erase
      // returns.
      it = existed ? std::next(it) : transport_proxies().erase(it);
    }
  };
  if (!CreateTransportProxies(init.transports, error)) {
    error->SetType(vesk::QName(vesk::NS_STANZA, "not-acceptable"));
    undo();
    return false;
  }
  // Must follow the creation of the proxies, because the check looks up each content's proxy and
  // its channels.
  if (!CheckRemoteCandidates(init.transports, error)) {
    undo();
    return false;
  }
  remote_name_ = msg.from;
  initiator_name_ = msg.initiator;
  // The new SessionDescription deletes the content descriptions in its destructor, so they have to
  // leave `init` here, or two records would own them.
  set_remote_description(new SessionDescription(init.ClearContents(), init.transports, init.groups));
  PushdownRemoteTransportDescription(remote_description(), CA_OFFER);
  SetState(STATE_RECEIVED_INITIATE);
  // The client may reject the call while the state change is being announced. The offer itself was
  // handled, so it is still acknowledged, but its candidates are no longer wanted.
  if (state() == STATE_SENT_REJECT) return true;
  OnRemoteCandidates(init.transports);
  return true;
}

// Completes an outgoing call. Everything that can be refused is checked before the first change,
// so a bad accept leaves the session in STATE_SENT_INITIATE.
bool Session::OnAcceptMessage(const SessionMessage& msg, SessionError* error) {
  if (!CheckState(STATE_SENT_INITIATE, error)) return false;
  SessionAccept accept;
  if (!ParseSessionAccept(msg.protocol, msg.action_elem, GetContentParsers(), GetTransportParsers(),
                          GetCandidateTranslators(), &accept, error)) {
    return false;
  }
  if (!CheckRemoteCandidates(accept.transports, error)) return false;
  // An accept proves that the peer has the initiate, even if the response to it is late or lost,
  // so the waiting candidates can go out now.
  OnInitiateAcked();
  set_remote_description(new SessionDescription(accept.ClearContents(), accept.transports, accept.groups));
  PushdownRemoteTransportDescription(remote_description(), CA_ANSWER);
  // Runs once both descriptions are known and before the state changes, so muxing is decided by
  // the time listeners learn of the accept and remote candidates are applied.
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

// Has no state check, because the peer may end the session at any stage, including before it was
// accepted.
bool Session::OnTerminateMessage(const SessionMessage& msg, SessionError* error) {
  SessionTerminate term;
  if (!ParseSessionTerminate(msg.protocol, msg.action_elem, &term, error)) return false;
  SignalReceivedTerminateReason(this, term.reason);
  SetState(STATE_RECEIVED_TERMINATE);
  return true;
}

bool Session::OnTransportInfoMessage(const SessionMessage& msg, SessionError* error) {
  // Contents are described by whoever made the offer: the local description for the initiator, the
  // remote one otherwise. Without a description the parser gets an empty list.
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
  // Updates to the contents are taken only in an established session, not during the offer and
  // answer.
  if (!CheckState(STATE_IN_PROGRESS, error)) return false;
  DescriptionInfo info;
  if (!ParseDescriptionInfo(msg.protocol, msg.action_elem, GetContentParsers(), &info, error)) return false;
  // The update only passes through: its descriptions go with `info`.
  SignalRemoteDescriptionUpdate(this, info.contents);
  return true;
}

// Sends the candidates held back while the peer might not yet have known the session. The flag
// makes this a one-time step, although both the response and the accept lead here.
void Session::OnInitiateAcked() {
  if (initiate_acknowledged_) return;
  initiate_acknowledged_ = true;
  for (auto& entry : transport_proxies()) {
    TransportProxy* proxy = entry.second.get();
    if (proxy->unsent_candidates().empty()) continue;
    SessionError error;
    if (!SendTransportInfoMessage(proxy, proxy->unsent_candidates(), &error)) return;
    // Cleared only after a successful send, so a failure does not discard candidates.
    proxy->ClearUnsentCandidates();
  }
}

void Session::OnIncomingResponse(const vesk::XmlElement*, const vesk::XmlElement*, const SessionMessage& msg) {
  // Responses to other requests need no action; only the one to the initiate releases waiting
  // candidates.
  if (msg.type == ACTION_SESSION_INITIATE) OnInitiateAcked();
}

void Session::OnFailedSend(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* error_stanza) {
  SessionMessage msg;
  ParseError parse_error;
  // The error is judged by the request that failed, so the original stanza is parsed again to
  // learn its action.
  if (!ParseSessionMessage(orig_stanza, &msg, &parse_error)) return;
  SessionRedirect redirect;
  if (FindSessionRedirect(error_stanza, &redirect)) {
    SessionError error;
    if (!OnRedirectError(redirect, &error)) SetError(ERROR_PEER_RESPONSE);
    return;
  }
  const vesk::XmlElement* error_elem = error_stanza->FirstNamed(vesk::QN_ERROR);
  if (error_elem == nullptr) return;
  // A failed candidate message does not end the call, since other candidates may still connect it.
  if (msg.type == ACTION_TRANSPORT_INFO) return;
  std::string type = error_elem->Attr(vesk::QN_TYPE);
  // In XMPP, "continue" and "wait" mark conditions the sender can carry on from or retry. Others,
  // such as "cancel", put the session into error.
  if (type != "continue" && type != "wait") SetError(ERROR_PEER_RESPONSE);
}

// Repeats the initiate towards another address of the same peer. This is possible only while the
// initiate is unanswered.
bool Session::OnRedirectError(const SessionRedirect& redirect, SessionError* error) {
  if (!CheckState(STATE_SENT_INITIATE, error)) return false;
  vesk::Jid target(redirect.target);
  vesk::Jid current(remote_name_);
  // Comparing bare jids lets only the resource part change, so a redirect can move the call to
  // another client of the same account but not to another account.
  if (!target.IsValid() || !current.IsValid() || !target.BareEquals(current)) {
    error->SetText("Redirection not allowed: must be the same bare jid.");
    return false;
  }
  // Replaced before anything is sent again, so the repeated initiate and candidates can go to the
  // new target.
  remote_name_ = redirect.target;
  if (!SendInitiateMessage(local_description(), error)) return false;
  for (auto& entry : transport_proxies()) {
    TransportProxy* proxy = entry.second.get();
    // Candidates sent earlier went to the old address, so the new one needs them again, after the
    // initiate that introduces the session.
    if (proxy->sent_candidates().empty()) continue;
    if (!SendTransportInfoMessage(proxy, proxy->sent_candidates(), error)) return false;
    proxy->ClearSentCandidates();
  }
  return true;
}

}  // namespace corvid
