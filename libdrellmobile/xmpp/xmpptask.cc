/*
 * Ties a task's life to its client: construction takes an id, registers the task as a handler and
 * listens for disconnection, and stopping undoes the registration. Stanzas travel from
 * QueueStanza(), which copies them and wakes the task, to NextStanza(), which the task calls when
 * it runs. Once stopped, a task sends and queues nothing. The match helpers decide whether a
 * stanza answers a given request.
 */
#include "libdrellmobile/xmpp/xmpptask.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

XmppTask::XmppTask(XmppTaskParentInterface* parent, XmppHandlerLevel level)
    : XmppTaskBase(parent), stopped_(false) {
  XmppClientInterface* client = GetClient();
  id_ = client->NextId();
  client->AddXmppTask(this, level);
  client->SignalDisconnected.connect(this, &XmppTask::OnDisconnect);
}

XmppTask::~XmppTask() { StopImpl(); }

// Runs from both Stop() and the destructor; stopped_ makes the unregistering happen once.
// next_stanza_ is left alone, so a stanza in use stays valid while the task stops.
void XmppTask::StopImpl() {
  stanza_queue_.clear();
  if (!stopped_) {
    GetClient()->RemoveXmppTask(this);
    GetClient()->SignalDisconnected.disconnect(this);
    stopped_ = true;
  }
}

void XmppTask::Stop() {
  StopImpl();
  Task::Stop();
}

// Ends the task in error by default; subclasses may override this.
void XmppTask::OnDisconnect() { Error(); }

XmppReturnStatus XmppTask::SendStanza(const XmlElement* stanza) {
  if (stopped_) return XMPP_RETURN_BADSTATE;
  return GetClient()->SendStanza(stanza);
}

XmppReturnStatus XmppTask::SendStanzaError(const XmlElement* element_original, XmppStanzaError code,
                                           const std::string& text) {
  if (stopped_) return XMPP_RETURN_BADSTATE;
  return GetClient()->SendStanzaError(element_original, code, text);
}

void XmppTask::QueueStanza(const XmlElement* stanza) {
  if (stopped_) return;
  stanza_queue_.push_back(std::make_unique<XmlElement>(*stanza));
  Wake();
}

const XmlElement* XmppTask::NextStanza() {
  // Frees the stanza handed out before, so a returned pointer is good only until the next call.
  next_stanza_.reset();
  if (stanza_queue_.empty()) return nullptr;
  next_stanza_ = std::move(stanza_queue_.front());
  stanza_queue_.pop_front();
  return next_stanza_.get();
}

// The caller owns the result. Empty arguments leave their attribute out.
XmlElement* XmppTask::MakeIq(const std::string& type, const Jid& to, const std::string& id) {
  XmlElement* result = new XmlElement(QN_IQ);
  if (!type.empty()) result->AddAttr(QN_TYPE, type);
  if (!to.IsEmpty()) result->AddAttr(QN_TO, to.Str());
  if (!id.empty()) result->AddAttr(QN_ID, id);
  return result;
}

bool XmppTask::MatchStanzaFrom(const XmlElement* stanza, const Jid& to) {
  const Jid& own = GetClient()->jid();
  // A server leaves `from` out of what comes from the account itself (its
  // answers to requests sent to our bare JID) or from the server.
  if (!stanza->HasAttr(QN_FROM)) return to.IsEmpty() || to == own.BareJid() || to == Jid("", own.domain(), "");
  Jid from(stanza->Attr(QN_FROM));
  if (from == to) return true;
  // A request sent without an address goes to the server or to our own
  // account, so either may answer it.
  if (!to.IsEmpty()) return false;
  // Only the bare domain or our bare JID passes here; a full JID of our own account does not.
  if (from == Jid("", own.domain(), "")) return true;
  if (from == own.BareJid()) return true;
  return false;
}

// The id alone is not enough: a reply with the right id from another sender is refused.
bool XmppTask::MatchResponseIq(const XmlElement* stanza, const Jid& to, const std::string& id) {
  if (stanza->Name() != QN_IQ) return false;
  if (stanza->Attr(QN_ID) != id) return false;
  return MatchStanzaFrom(stanza, to);
}

}  // namespace vesk
