#include "libdrellmobile/session/sessionmanagertask.h"

#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

SessionSendTask::SessionSendTask(vesk::XmppTaskParentInterface* parent, SessionManager* session_manager)
    : vesk::XmppTask(parent, vesk::HL_SINGLE), session_manager_(session_manager) {
  set_timeout_seconds(kSendTimeoutSeconds);
  session_manager_->SignalDestroyed.connect(this, &SessionSendTask::OnSessionManagerDestroyed);
}

SessionSendTask::~SessionSendTask() {
  SignalDone(this);
  stanza_.reset();
}

void SessionSendTask::Send(const vesk::XmlElement* stanza) {
  stanza_ = std::make_unique<vesk::XmlElement>(*stanza);
  if (stanza_->HasAttr(vesk::QN_ID)) {
    set_task_id(stanza_->Attr(vesk::QN_ID));
  } else {
    stanza_->SetAttr(vesk::QN_ID, task_id());
  }
}

int SessionSendTask::ProcessStart() {
  if (stanza_ == nullptr) return STATE_DONE;
  // A refused stanza will never be answered; nothing is reported for it.
  if (SendStanza(stanza_.get()) != vesk::XMPP_RETURN_OK) return STATE_DONE;
  return stanza_->Attr(vesk::QN_TYPE) == vesk::STR_SET ? STATE_RESPONSE : STATE_DONE;
}

bool SessionSendTask::HandleStanza(const vesk::XmlElement* stanza) {
  if (stanza_ == nullptr) return false;
  if (!MatchResponseIq(stanza, vesk::Jid(stanza_->Attr(vesk::QN_TO)), task_id())) return false;
  const std::string type = stanza->Attr(vesk::QN_TYPE);
  if (type != vesk::STR_RESULT && type != vesk::STR_ERROR) return false;
  QueueStanza(stanza);
  return true;
}

int SessionSendTask::ProcessResponse() {
  const vesk::XmlElement* reply = NextStanza();
  if (reply == nullptr) return STATE_BLOCKED;
  if (session_manager_ == nullptr) return STATE_DONE;
  if (reply->Attr(vesk::QN_TYPE) == vesk::STR_RESULT) {
    session_manager_->OnIncomingResponse(stanza_.get(), reply);
  } else {
    session_manager_->OnFailedSend(stanza_.get(), reply);
  }
  return STATE_DONE;
}

int SessionSendTask::OnTimeout() {
  if (session_manager_ != nullptr) session_manager_->OnFailedSend(stanza_.get(), nullptr);
  return STATE_DONE;
}

SessionManagerTask::SessionManagerTask(vesk::XmppTaskParentInterface* parent, SessionManager* session_manager)
    : vesk::XmppTask(parent, vesk::HL_SINGLE), parent_(parent), session_manager_(session_manager) {}

SessionManagerTask::~SessionManagerTask() {}

bool SessionManagerTask::HandleStanza(const vesk::XmlElement* stanza) {
  if (!session_manager_->IsSessionMessage(stanza)) return false;
  QueueStanza(stanza);
  return true;
}

int SessionManagerTask::ProcessStart() {
  const vesk::XmlElement* stanza = NextStanza();
  if (stanza == nullptr) return STATE_BLOCKED;
  session_manager_->OnIncomingMessage(stanza);
  return STATE_START;
}

void SessionManagerTask::OnOutgoingMessage(SessionManager* manager, const vesk::XmlElement* stanza) {
  SessionSendTask* sender = new SessionSendTask(parent_, manager);
  sender->Send(stanza);
  sender->Start();
}

}  // namespace corvid
