// The one implementation of XmppEngine: writes the stream header, runs the
// login task until the session is up, parses incoming XML into stanzas,
// matches IQ answers to the requests sent, routes everything else to the
// stanza handlers by level and answers unhandled IQ requests with an error.
// The first error of a stream closes it and is kept.
//
// Re-entrant (handlers may send while a stanza is routed); output is
// gathered and written once when the outermost call leaves.
// Signaling thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/xmlnsstack.h"
#include "libdrellmobile/xmpp/saslmechanism.h"
#include "libdrellmobile/xmpp/xmppengine.h"
#include "libdrellmobile/xmpp/xmppstanzaparser.h"

namespace vesk {

class XmppLoginTask;
class XmlElement;
class XmppEngineImpl;

class XmppIqEntry {
 private:
  friend class XmppEngineImpl;
  XmppIqEntry(const std::string& id, const std::string& to, XmppEngine* engine, XmppIqHandler* iq_handler)
      : id_(id), to_(to), engine_(engine), iq_handler_(iq_handler) {}

  std::string id_;
  std::string to_;
  XmppEngine* const engine_;
  XmppIqHandler* const iq_handler_;
};

class XmppEngineImpl : public XmppEngine {
 public:
  XmppEngineImpl();
  ~XmppEngineImpl() override;

  XmppReturnStatus SetOutputHandler(XmppOutputHandler* handler) override;
  XmppReturnStatus HandleInput(const char* bytes, size_t len) override;
  XmppReturnStatus ConnectionClosed(int subcode) override;

  XmppReturnStatus SetUser(const Jid& jid) override;
  const Jid& GetUser() override { return user_jid_; }
  XmppReturnStatus SetSaslHandler(SaslHandler* handler) override;
  XmppReturnStatus SetTls(TlsOptions use_tls) override;
  XmppReturnStatus SetTlsServer(const std::string& tls_server_hostname,
                                const std::string& tls_server_domain) override;
  TlsOptions GetTls() override { return tls_option_; }
  XmppReturnStatus SetRequestedResource(const std::string& resource) override;
  const std::string& GetRequestedResource() override { return requested_resource_; }
  XmppReturnStatus SetLanguage(const std::string& lang) override;
  XmppReturnStatus SetSessionHandler(XmppSessionHandler* handler) override;

  XmppReturnStatus Connect() override;
  State GetState() override { return state_; }
  bool IsEncrypted() override { return encrypted_; }
  Error GetError(int* subcode) override;
  const XmlElement* GetStreamError() override { return stream_error_.get(); }
  XmppReturnStatus Disconnect() override;

  XmppReturnStatus AddStanzaHandler(XmppStanzaHandler* handler, XmppHandlerLevel level) override;
  XmppReturnStatus RemoveStanzaHandler(XmppStanzaHandler* handler) override;

  XmppReturnStatus SendStanza(const XmlElement* stanza) override;
  XmppReturnStatus SendRaw(const std::string& text) override;
  XmppReturnStatus SendIq(const XmlElement* pelStanza, XmppIqHandler* iq_handler, XmppIqEntry** iq_entry) override;
  XmppReturnStatus RemoveIqHandler(XmppIqEntry* entry, XmppIqHandler** iq_handler) override;
  XmppReturnStatus SendStanzaError(const XmlElement* pelOriginal, XmppStanzaError code,
                                   const std::string& text) override;

  const Jid& FullJid() override { return bound_jid_; }
  std::string NextId() override;

 private:
  friend class XmppLoginTask;

  class StanzaParseHandler : public XmppStanzaParseHandler {
   public:
    explicit StanzaParseHandler(XmppEngineImpl* outer) : outer_(outer) {}
    void StartStream(const XmlElement* pelStream) override { outer_->IncomingStart(pelStream); }
    void Stanza(const XmlElement* pelStanza) override { outer_->IncomingStanza(pelStanza); }
    void EndStream() override { outer_->IncomingEnd(false); }
    void XmlError() override { outer_->IncomingEnd(true); }

   private:
    XmppEngineImpl* const outer_;
  };

  // Counts nested entries; on the outermost exit flushes output and reports
  // a state change.
  class EnterExit {
   public:
    explicit EnterExit(XmppEngineImpl* engine);
    ~EnterExit();

   private:
    XmppEngineImpl* engine_;
    State state_;
  };
  friend class EnterExit;

  void IncomingStart(const XmlElement* pelStream);
  void IncomingStanza(const XmlElement* pelStanza);
  void IncomingEnd(bool isError);

  bool HandleIqResponse(const XmlElement* element);
  void InternalSendStart(const std::string& domainName);
  void InternalSendStanza(const XmlElement* stanza);
  bool StartTls(const std::string& domain);
  void SignalBound(const Jid& fullJid);
  void SignalStreamError(const XmlElement* pelStreamError);
  void SignalError(Error errorCode, int subCode);
  bool HasError() const { return error_code_ != ERROR_NONE; }
  void DeleteIqCookies();

  StanzaParseHandler stanzaParseHandler_;
  XmppStanzaParser stanzaParser_;
  int engine_entered_;
  Jid user_jid_;
  std::string requested_resource_;
  TlsOptions tls_option_;
  std::string tls_server_hostname_;
  std::string tls_server_domain_;
  std::unique_ptr<XmppLoginTask> login_task_;
  std::string lang_;
  int next_id_;
  Jid bound_jid_;
  State state_;
  bool encrypted_;
  Error error_code_;
  int subcode_;
  std::unique_ptr<XmlElement> stream_error_;
  bool raised_reset_;
  XmppOutputHandler* output_handler_;
  XmppSessionHandler* session_handler_;
  XmlnsStack xmlns_stack_;
  std::vector<XmppStanzaHandler*> stanza_handlers_[HL_ALL + 1];
  std::vector<XmppIqEntry*> iq_entries_;
  std::unique_ptr<SaslHandler> sasl_handler_;
  std::string output_;
};

}  // namespace vesk
