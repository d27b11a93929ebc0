/*
 * Runs one request through the task's states. ProcessStart sends the stanza, HandleStanza queues
 * the reply that matches the addressee and this task's id, and ProcessResponse takes it from the
 * queue, staying blocked while there is none.
 */
#include "libdrellmobile/xmpp/iqtask.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

// The stanza is built from to_, which is ready by then because it is declared before stanza_; keep
// that order.
IqTask::IqTask(XmppTaskParentInterface* parent, const std::string& verb, const Jid& to, XmlElement* el)
    : XmppTask(parent, HL_SINGLE), to_(to), stanza_(MakeIq(verb, to_, task_id())) {
  stanza_->AddElement(el);
  set_timeout_seconds(kTimeoutSeconds);
}

IqTask::~IqTask() {}

int IqTask::ProcessStart() {
  XmppReturnStatus ret = SendStanza(stanza_.get());
  // An unsent request cannot be answered: end at once.
  return ret == XMPP_RETURN_OK ? STATE_RESPONSE : STATE_ERROR;
}

bool IqTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, to_, task_id())) return false;
  if (stanza->Attr(QN_TYPE) != STR_RESULT && stanza->Attr(QN_TYPE) != STR_ERROR) return false;
  QueueStanza(stanza);
  return true;
}

int IqTask::ProcessResponse() {
  const XmlElement* stanza = NextStanza();
  if (stanza == nullptr) return STATE_BLOCKED;
  bool success = stanza->Attr(QN_TYPE) == STR_RESULT;
  if (success) {
    HandleResult(stanza);
  } else {
    SignalError(this, stanza->FirstNamed(QN_ERROR));
  }
  return STATE_DONE;
}

int IqTask::OnTimeout() {
  SignalError(this, nullptr);
  return XmppTask::OnTimeout();
}

}  // namespace vesk
