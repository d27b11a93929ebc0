// One XMPP connection as a task. Connect sets up an engine from the login
// settings; when started, the task runs the pre-login step (or a password
// login), opens the socket and then shuttles bytes both ways until the
// engine closes, telling SignalStateChange what the engine does. The
// connection's other tasks live beneath it and find it with GetClient.
//
// Created on the signaling thread's task runner by the connection manager;
// signaling thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/asyncsocket.h"
#include "libdrellmobile/xmpp/xmppclientsettings.h"
#include "libdrellmobile/xmpp/xmppengine.h"
#include "libdrellmobile/xmpp/xmpptask.h"

namespace vesk {

class PreXmppAuth;

// The server names for which the TLS certificate is checked against the
// primary name rather than the user's domain, and the consumer mail domains
// for which that never happens. Empty by default: the rule never applies.
struct XmppCertificateNames {
  std::string primary_server;
  std::vector<std::string> server_names;  // the primary, its alias, the second name and its alias
  std::vector<std::string> consumer_domains;
};

class XmppClient : public XmppTaskParentInterface, public XmppClientInterface, public sigslot::has_slots<> {
 public:
  explicit XmppClient(drell_base::TaskParent* parent);
  ~XmppClient() override;

  // Takes ownership of `socket` and `preauth` (which may be null).
  XmppReturnStatus Connect(const XmppClientSettings& settings, const std::string& lang, AsyncSocket* socket,
                           PreXmppAuth* preauth);

  XmppClientInterface* GetClient() override { return this; }

  // The engine's error, or the pre-login step's when it failed.
  XmppEngine::Error GetError(int* subcode);
  const XmlElement* GetStreamError();
  XmppReturnStatus Disconnect();

  // Null before Connect.
  XmppEngine* engine();

  static void SetCertificateNames(const XmppCertificateNames& names);

  sigslot::signal1<XmppEngine::State> SignalStateChange;
  sigslot::signal2<const char*, int> SignalLogInput;
  sigslot::signal2<const char*, int> SignalLogOutput;

  // XmppClientInterface.
  XmppEngine::State GetState() const override;
  const Jid& jid() const override;
  std::string NextId() override;
  XmppReturnStatus SendStanza(const XmlElement* stanza) override;
  XmppReturnStatus SendStanzaError(const XmlElement* pelOriginal, XmppStanzaError code,
                                   const std::string& text) override;
  XmppReturnStatus AddXmppTask(XmppTask* task, XmppHandlerLevel level) override;
  XmppReturnStatus RemoveXmppTask(XmppTask* task) override;

 private:
  friend class XmppTask;
  class Private;
  friend class Private;

  enum {
    STATE_PRE_XMPP_LOGIN = STATE_NEXT,
    STATE_START_XMPP_LOGIN = STATE_NEXT + 1,
  };

  std::string GetStateName(int state) const override;
  int ProcessStart() override;
  int ProcessResponse() override;
  int Process(int state) override;
  int ProcessTokenLogin();
  int ProcessStartXmppLogin();
  void EnsureClosed();
  void OnAuthDone();

  std::unique_ptr<Private> d_;
  bool delivering_signal_;
  bool valid_;
};

}  // namespace vesk
