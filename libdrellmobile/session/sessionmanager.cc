#include "libdrellmobile/session/sessionmanager.h"

#include <utility>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

SessionManager::SessionManager(PortAllocator* allocator, drell_base::Thread* worker_thread)
    : allocator_(allocator),
      signaling_thread_(drell_base::Thread::Current()),
      signaling_checker_(signaling_thread_) {
  worker_thread_ = worker_thread != nullptr ? worker_thread : signaling_thread_;
}

SessionManager::~SessionManager() {
  SignalDestroyed();
  // The holder should have destroyed every session; any left die here so
  // none outlives the manager it points to.
  while (!session_map_.empty()) DestroySession(session_map_.begin()->second.get());
  client_map_.clear();
}

void SessionManager::AddClient(const std::string& content_type, SessionClient* client) {
  DRELL_CHECK_THREAD(signaling_checker_);
  client_map_[content_type] = client;
}

void SessionManager::RemoveClient(const std::string& content_type) {
  DRELL_CHECK_THREAD(signaling_checker_);
  client_map_.erase(content_type);
}

SessionClient* SessionManager::GetClient(const std::string& content_type) {
  DRELL_CHECK_THREAD(signaling_checker_);
  auto it = client_map_.find(content_type);
  return it == client_map_.end() ? nullptr : it->second;
}

Session* SessionManager::CreateSession(const std::string& local_name, const std::string& content_type) {
  DRELL_CHECK_THREAD(signaling_checker_);
  std::string sid = std::to_string(drell_base::CreateRandomId64());
  return CreateSession(local_name, local_name, sid, content_type, false);
}

Session* SessionManager::CreateSession(const std::string& local_name, const std::string& initiator_name,
                                       const std::string& sid, const std::string& content_type,
                                       bool received_initiate) {
  DRELL_CHECK_THREAD(signaling_checker_);
  // An id already in use is never handed to a second session.
  if (session_map_.count(sid) != 0) return nullptr;
  SessionClient* client = GetClient(content_type);
  auto owned = std::make_unique<Session>(this, local_name, initiator_name, sid, content_type, client);
  Session* session = owned.get();
  session->set_identity(transport_desc_factory_.identity());
  session_map_[sid] = std::move(owned);
  session->SignalRequestSignaling.connect(this, &SessionManager::OnSessionRequestSignaling);
  session->SignalOutgoingMessage.connect(this, &SessionManager::OnSessionOutgoingMessage);
  session->SignalErrorMessage.connect(this, &SessionManager::OnSessionErrorMessage);
  SignalSessionCreate(session, received_initiate);
  if (client != nullptr) client->OnSessionCreate(session, received_initiate);
  return session;
}

void SessionManager::DestroySession(Session* session) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (session == nullptr) return;
  auto it = session_map_.find(session->id());
  if (it == session_map_.end() || it->second.get() != session) return;
  SignalSessionDestroy(session);
  if (session->client() != nullptr) session->client()->OnSessionDestroy(session);
  std::unique_ptr<Session> doomed = std::move(it->second);
  session_map_.erase(it);
}

Session* SessionManager::GetSession(const std::string& sid) {
  DRELL_CHECK_THREAD(signaling_checker_);
  auto it = session_map_.find(sid);
  return it == session_map_.end() ? nullptr : it->second.get();
}

void SessionManager::TerminateAll() {
  DRELL_CHECK_THREAD(signaling_checker_);
  std::vector<Session*> sessions;
  for (auto& entry : session_map_) sessions.push_back(entry.second.get());
  for (Session* session : sessions) session->Terminate();
}

bool SessionManager::IsSessionMessage(const vesk::XmlElement* stanza) {
  if (stanza == nullptr || stanza->Name() != vesk::QN_IQ) return false;
  if (!stanza->HasAttr(vesk::QN_TYPE) || stanza->Attr(vesk::QN_TYPE) != vesk::STR_SET) return false;
  const vesk::XmlElement* jingle = stanza->FirstNamed(QN_JINGLE);
  if (jingle != nullptr && jingle->HasAttr(vesk::QName("", "action")) && jingle->HasAttr(vesk::QName("", "sid"))) {
    return true;
  }
  const vesk::XmlElement* session = stanza->FirstNamed(QN_PARLUX_SESSION);
  return session != nullptr && session->HasAttr(vesk::QName("", "type")) && session->HasAttr(vesk::QName("", "id")) &&
         session->HasAttr(vesk::QName("", "initiator"));
}

Session* SessionManager::FindSession(const std::string& sid, const std::string& remote_name) {
  Session* session = GetSession(sid);
  if (session == nullptr) return nullptr;
  if (vesk::Jid(session->remote_name()) == vesk::Jid(remote_name)) return session;
  return nullptr;
}

void SessionManager::SendBadRequest(const vesk::XmlElement* stanza, const std::string& text) {
  SendErrorMessage(stanza, vesk::QN_STANZA_BAD_REQUEST, "modify", text, nullptr);
}

void SessionManager::OnIncomingMessage(const vesk::XmlElement* stanza) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SessionMessage msg;
  ParseError error;
  if (!ParseSessionMessage(stanza, &msg, &error)) {
    SendBadRequest(stanza, error.text);
    return;
  }
  Session* session = FindSession(msg.sid, msg.from);
  if (session != nullptr) {
    session->OnIncomingMessage(msg);
    return;
  }
  if (msg.type != ACTION_SESSION_INITIATE) {
    SendBadRequest(stanza, "unknown session");
    return;
  }
  // A session id that is taken belongs to its party: an initiate from anyone
  // else must not replace the session.
  if (GetSession(msg.sid) != nullptr) {
    SendBadRequest(stanza, "unknown session");
    return;
  }
  // The initiator named inside the offer is the sender itself; an offer that
  // speaks for somebody else is refused.
  vesk::Jid from(msg.from);
  vesk::Jid initiator(msg.initiator);
  if (!from.IsValid() || !initiator.IsValid() || !from.BareEquals(initiator)) {
    SendBadRequest(stanza, "unknown session");
    return;
  }
  std::string content_type;
  if (!ParseContentType(msg.protocol, msg.action_elem, &content_type, &error)) {
    SendBadRequest(stanza, error.text);
    return;
  }
  if (GetClient(content_type) == nullptr) {
    SendBadRequest(stanza, "unknown content type: " + content_type);
    return;
  }
  session = CreateSession(msg.to, msg.initiator, msg.sid, content_type, true);
  if (session == nullptr) return;
  session->OnIncomingMessage(msg);
  // An offer the session refused leaves no half-made session behind.
  Session* still = GetSession(msg.sid);
  if (still == session && session->state() == BaseSession::STATE_INIT) DestroySession(session);
}

void SessionManager::OnIncomingResponse(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* response_stanza) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (orig_stanza == nullptr || response_stanza == nullptr) return;
  SessionMessage msg;
  ParseError error;
  if (!ParseSessionMessage(orig_stanza, &msg, &error)) return;
  Session* session = FindSession(msg.sid, msg.to);
  if (session != nullptr) session->OnIncomingResponse(orig_stanza, response_stanza, msg);
}

void SessionManager::OnFailedSend(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* error_stanza) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (orig_stanza == nullptr) return;
  SessionMessage msg;
  ParseError error;
  if (!ParseSessionMessage(orig_stanza, &msg, &error)) return;
  Session* session = FindSession(msg.sid, msg.to);
  if (session == nullptr) return;
  if (error_stanza != nullptr) {
    session->OnFailedSend(orig_stanza, error_stanza);
    return;
  }
  std::unique_ptr<vesk::XmlElement> synthetic(CreateErrorMessage(orig_stanza, vesk::QN_STANZA_ITEM_NOT_FOUND, "cancel",
                                                                 "Recipient did not respond", nullptr));
  session->OnFailedSend(orig_stanza, synthetic.get());
}

void SessionManager::OnSignalingReady() {
  DRELL_CHECK_THREAD(signaling_checker_);
  for (auto& entry : session_map_) entry.second->OnSignalingReady();
}

void SessionManager::SendErrorMessage(const vesk::XmlElement* stanza, const vesk::QName& name,
                                      const std::string& type, const std::string& text,
                                      const vesk::XmlElement* extra_info) {
  std::unique_ptr<vesk::XmlElement> reply(CreateErrorMessage(stanza, name, type, text, extra_info));
  SignalOutgoingMessage(this, reply.get());
}

vesk::XmlElement* SessionManager::CreateErrorMessage(const vesk::XmlElement* stanza, const vesk::QName& name,
                                                     const std::string& type, const std::string& text,
                                                     const vesk::XmlElement* extra_info) {
  vesk::XmlElement* iq = new vesk::XmlElement(vesk::QN_IQ);
  iq->SetAttr(vesk::QN_TO, stanza->Attr(vesk::QN_FROM));
  iq->SetAttr(vesk::QN_ID, stanza->Attr(vesk::QN_ID));
  iq->SetAttr(vesk::QN_TYPE, "error");
  CopyXmlChildren(stanza, iq);
  vesk::XmlElement* error = new vesk::XmlElement(vesk::QN_ERROR);
  error->SetAttr(vesk::QN_TYPE, type);
  if (name.Namespace() != vesk::NS_STANZA) error->AddElement(new vesk::XmlElement(vesk::QN_STANZA_UNDEFINED_CONDITION));
  error->AddElement(new vesk::XmlElement(name));
  if (extra_info != nullptr) error->AddElement(new vesk::XmlElement(*extra_info));
  if (!text.empty()) {
    vesk::XmlElement* text_elem = new vesk::XmlElement(vesk::QN_STANZA_TEXT);
    text_elem->SetAttr(vesk::QN_XML_LANG, "en");
    text_elem->SetBodyText(text);
    error->AddElement(text_elem);
  }
  iq->AddElement(error);
  return iq;
}

}  // namespace corvid
