// The interfaces around one XMPP client stream: the engine itself, the
// handlers it writes to (output, session state) and the handlers it routes
// stanzas and IQ answers to. The engine knows no sockets: bytes come in
// through HandleInput and leave through the output handler.
//
// Signaling thread only.
#pragma once

#include <string>

#include "libdrellmobile/xmpp/jid.h"

namespace vesk {

class XmlElement;
class SaslHandler;

enum XmppReturnStatus {
  XMPP_RETURN_OK = 0,
  XMPP_RETURN_BADARGUMENT = 1,
  XMPP_RETURN_BADSTATE = 2,
};

// Stanza error conditions, in the order of the reply table.
enum XmppStanzaError {
  XSE_BAD_REQUEST,
  XSE_CONFLICT,
  XSE_FEATURE_NOT_IMPLEMENTED,
  XSE_FORBIDDEN,
  XSE_GONE,
  XSE_INTERNAL_SERVER_ERROR,
  XSE_ITEM_NOT_FOUND,
  XSE_JID_MALFORMED,
  XSE_NOT_ACCEPTABLE,
  XSE_NOT_ALLOWED,
  XSE_PAYMENT_REQUIRED,
  XSE_RECIPIENT_UNAVAILABLE,
  XSE_REDIRECT,
  XSE_REGISTRATION_REQUIRED,
  XSE_SERVER_NOT_FOUND,
  XSE_SERVER_TIMEOUT,
  XSE_RESOURCE_CONSTRAINT,
  XSE_SERVICE_UNAVAILABLE,
  XSE_SUBSCRIPTION_REQUIRED,
  XSE_UNDEFINED_CONDITION,
  XSE_UNEXPECTED_REQUEST,
};

enum TlsOptions {
  TLS_DISABLED = 0,
  TLS_ENABLED = 1,
  TLS_REQUIRED = 2,
};

// Levels at which stanza handlers register. Peek handlers see everything
// and consume nothing; the others are asked in order until one consumes.
enum XmppHandlerLevel {
  HL_NONE = 0,
  HL_PEEK = 1,
  HL_SINGLE = 2,
  HL_SENDER = 3,
  HL_TYPE = 4,
  HL_ALL = 5,
};

class XmppIqEntry;

class XmppIqHandler {
 public:
  virtual ~XmppIqHandler() {}
  virtual void HandleIqResponse(XmppIqEntry* entry, const XmlElement* stanza) = 0;
};

class XmppStanzaHandler {
 public:
  virtual ~XmppStanzaHandler() {}
  // True consumes the stanza.
  virtual bool HandleStanza(const XmlElement* stanza) = 0;
};

class XmppOutputHandler {
 public:
  virtual ~XmppOutputHandler() {}
  virtual void WriteOutput(const char* bytes, size_t len) = 0;
  // False when the transport refused to start TLS.
  virtual bool StartTls(const std::string& domain) = 0;
  virtual void CloseConnection() = 0;
};

class XmppEngine;

class XmppSessionHandler {
 public:
  virtual ~XmppSessionHandler() {}
  virtual void OnStateChange(int state) = 0;
};

class XmppEngine {
 public:
  static XmppEngine* Create();

  enum State {
    STATE_NONE = 0,
    STATE_START = 1,
    STATE_OPENING = 2,
    STATE_OPEN = 3,
    STATE_CLOSED = 4,
  };

  enum Error {
    ERROR_NONE = 0,
    ERROR_XML = 1,
    ERROR_STREAM = 2,
    ERROR_VERSION = 3,
    ERROR_UNAUTHORIZED = 4,
    ERROR_TLS = 5,
    ERROR_AUTH = 6,
    ERROR_BIND = 7,
    ERROR_CONNECTION_CLOSED = 8,
    ERROR_DOCUMENT_CLOSED = 9,
    ERROR_SOCKET = 10,
    ERROR_NETWORK_TIMEOUT = 11,
    ERROR_MISSING_USERNAME = 12,
  };

  virtual ~XmppEngine() {}

  virtual XmppReturnStatus SetOutputHandler(XmppOutputHandler* handler) = 0;
  virtual XmppReturnStatus HandleInput(const char* bytes, size_t len) = 0;
  virtual XmppReturnStatus ConnectionClosed(int subcode) = 0;

  virtual XmppReturnStatus SetUser(const Jid& jid) = 0;
  virtual const Jid& GetUser() = 0;
  // Takes ownership.
  virtual XmppReturnStatus SetSaslHandler(SaslHandler* handler) = 0;
  virtual XmppReturnStatus SetTls(TlsOptions use_tls) = 0;
  virtual XmppReturnStatus SetTlsServer(const std::string& proxy_hostname, const std::string& proxy_domain) = 0;
  virtual TlsOptions GetTls() = 0;
  virtual XmppReturnStatus SetRequestedResource(const std::string& resource) = 0;
  virtual const std::string& GetRequestedResource() = 0;
  virtual XmppReturnStatus SetLanguage(const std::string& lang) = 0;
  virtual XmppReturnStatus SetSessionHandler(XmppSessionHandler* handler) = 0;

  virtual XmppReturnStatus Connect() = 0;
  virtual State GetState() = 0;
  virtual bool IsEncrypted() = 0;
  virtual Error GetError(int* subcode) = 0;
  virtual const XmlElement* GetStreamError() = 0;
  virtual XmppReturnStatus Disconnect() = 0;

  virtual XmppReturnStatus AddStanzaHandler(XmppStanzaHandler* handler, XmppHandlerLevel level) = 0;
  virtual XmppReturnStatus RemoveStanzaHandler(XmppStanzaHandler* handler) = 0;

  virtual XmppReturnStatus SendStanza(const XmlElement* stanza) = 0;
  virtual XmppReturnStatus SendRaw(const std::string& text) = 0;
  virtual XmppReturnStatus SendIq(const XmlElement* pelStanza, XmppIqHandler* iq_handler,
                                  XmppIqEntry** iq_entry) = 0;
  virtual XmppReturnStatus RemoveIqHandler(XmppIqEntry* entry, XmppIqHandler** iq_handler) = 0;
  virtual XmppReturnStatus SendStanzaError(const XmlElement* pelOriginal, XmppStanzaError code,
                                           const std::string& text) = 0;

  virtual const Jid& FullJid() = 0;
  virtual std::string NextId() = 0;
};

}  // namespace vesk
