// The XMPP tasks that carry the session manager's stanzas: one long-lived
// task claims incoming session stanzas, and a send task per outgoing stanza
// waits for its reply. Signaling thread only, like the manager they serve.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/xmpp/xmpptask.h"

namespace corvid {

class SessionSendTask : public vesk::XmppTask {
 public:
  static constexpr int kSendTimeoutSeconds = 15;

  SessionSendTask(vesk::XmppTaskParentInterface* parent, SessionManager* session_manager);
  ~SessionSendTask() override;

  void Send(const vesk::XmlElement* stanza);

  sigslot::signal1<SessionSendTask*> SignalDone;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override;
  int OnTimeout() override;
  bool HandleStanza(const vesk::XmlElement* stanza) override;

 private:
  void OnSessionManagerDestroyed() { session_manager_ = nullptr; }

  SessionManager* session_manager_;  // not owned; cleared when it goes
  std::unique_ptr<vesk::XmlElement> stanza_;
};

class SessionManagerTask : public vesk::XmppTask {
 public:
  SessionManagerTask(vesk::XmppTaskParentInterface* parent, SessionManager* session_manager);
  ~SessionManagerTask() override;

  // Connected by the creator to SessionManager::SignalOutgoingMessage.
  void OnOutgoingMessage(SessionManager* manager, const vesk::XmlElement* stanza);

 protected:
  int ProcessStart() override;
  bool HandleStanza(const vesk::XmlElement* stanza) override;

 private:
  vesk::XmppTaskParentInterface* parent_;  // the XMPP client; outlives this task
  SessionManager* session_manager_;        // not owned
};

}  // namespace corvid
