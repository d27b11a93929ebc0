// Takes a new stream from its header to an established session: features,
// STARTTLS, SASL through the engine's SASL handler, the restarts after TLS
// and after authentication, resource binding and the session request.
// Stanzas the application sends meanwhile are held and sent once the
// session is up.
//
// Owned by the engine until it is done; signaling thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "libdrellmobile/base/qname.h"
#include "libdrellmobile/xmpp/jid.h"

namespace vesk {

class XmlElement;
class XmppEngineImpl;
class SaslMechanism;

class XmppLoginTask {
 public:
  explicit XmppLoginTask(XmppEngineImpl* pctx);
  ~XmppLoginTask();

  bool IsDone() const { return state_ == LOGINSTATE_DONE; }
  void IncomingStanza(const XmlElement* element, bool isStart);
  void OutgoingStanza(const XmlElement* element);

 private:
  enum LoginTaskState {
    LOGINSTATE_INIT = 0,
    LOGINSTATE_STREAMSTART_SENT = 1,
    LOGINSTATE_STARTED_XMPP = 2,
    LOGINSTATE_TLS_INIT = 3,
    LOGINSTATE_AUTH_INIT = 4,
    LOGINSTATE_BIND_INIT = 5,
    LOGINSTATE_TLS_REQUESTED = 6,
    LOGINSTATE_SASL_RUNNING = 7,
    LOGINSTATE_BIND_REQUESTED = 8,
    LOGINSTATE_SESSION_REQUESTED = 9,
    LOGINSTATE_DONE = 10,
  };

  const XmlElement* NextStanza();
  bool Advance();
  bool HandleStartStream(const XmlElement* element);
  bool HandleFeatures(const XmlElement* element);
  const XmlElement* GetFeature(const StaticQName& name);
  bool Failure(int reason);
  void FlushQueuedStanzas();

  XmppEngineImpl* pctx_;
  bool authNeeded_;
  LoginTaskState state_;
  const XmlElement* pelStanza_;
  bool isStart_;
  std::string iqId_;
  std::unique_ptr<XmlElement> pelFeatures_;
  Jid fullJid_;
  std::string streamId_;
  std::deque<std::unique_ptr<XmlElement>> pvecQueuedStanzas_;
  std::unique_ptr<SaslMechanism> sasl_mech_;
};

}  // namespace vesk
