#include "libdrellmobile/xmpp/xmppengineimpl.h"

#include <algorithm>
#include <sstream>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/base/xmlprinter.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmpplogintask.h"

namespace vesk {

XmppEngine* XmppEngine::Create() { return new XmppEngineImpl(); }

XmppEngineImpl::XmppEngineImpl()
    : stanzaParseHandler_(this),
      stanzaParser_(&stanzaParseHandler_),
      engine_entered_(0),
      tls_option_(TLS_REQUIRED),
      login_task_(new XmppLoginTask(this)),
      next_id_(0),
      state_(STATE_START),
      encrypted_(false),
      error_code_(ERROR_NONE),
      subcode_(0),
      raised_reset_(false),
      output_handler_(nullptr),
      session_handler_(nullptr) {
  // The stream element declares these once; stanzas never repeat them.
  xmlns_stack_.AddDeclaration("stream", NS_STREAM);
  xmlns_stack_.AddDeclaration("", NS_CLIENT);
}

XmppEngineImpl::~XmppEngineImpl() { DeleteIqCookies(); }

XmppReturnStatus XmppEngineImpl::SetOutputHandler(XmppOutputHandler* handler) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  output_handler_ = handler;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetSessionHandler(XmppSessionHandler* handler) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  session_handler_ = handler;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::HandleInput(const char* bytes, size_t len) {
  if (state_ < STATE_OPENING || state_ > STATE_OPEN) return XMPP_RETURN_BADSTATE;
  EnterExit ee(this);
  // A parse failure is reported through the handler, which raises the error.
  stanzaParser_.Parse(bytes, len, false);
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::ConnectionClosed(int subcode) {
  if (state_ != STATE_CLOSED) {
    EnterExit ee(this);
    if (subcode != 0) {
      SignalError(ERROR_SOCKET, subcode);
    } else {
      SignalError(ERROR_CONNECTION_CLOSED, 0);
    }
  }
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetTls(TlsOptions use_tls) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  tls_option_ = use_tls;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetTlsServer(const std::string& tls_server_hostname,
                                              const std::string& tls_server_domain) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  tls_server_hostname_ = tls_server_hostname;
  tls_server_domain_ = tls_server_domain;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetUser(const Jid& jid) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  user_jid_ = jid;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetSaslHandler(SaslHandler* sasl_handler) {
  if (state_ != STATE_START) {
    delete sasl_handler;
    return XMPP_RETURN_BADSTATE;
  }
  sasl_handler_.reset(sasl_handler);
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetRequestedResource(const std::string& resource) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  requested_resource_ = resource;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SetLanguage(const std::string& lang) {
  lang_ = lang;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::Connect() {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  EnterExit ee(this);
  state_ = STATE_OPENING;
  if (login_task_) {
    login_task_->IncomingStanza(nullptr, false);
    if (login_task_->IsDone()) login_task_.reset();
  }
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SendStanza(const XmlElement* element) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  EnterExit ee(this);
  if (login_task_) {
    // Held until the session is up.
    login_task_->OutgoingStanza(element);
  } else {
    InternalSendStanza(element);
  }
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::SendRaw(const std::string& text) {
  if (state_ == STATE_CLOSED || login_task_) return XMPP_RETURN_BADSTATE;
  EnterExit ee(this);
  output_ += text;
  return XMPP_RETURN_OK;
}

std::string XmppEngineImpl::NextId() { return std::to_string(next_id_++); }

XmppReturnStatus XmppEngineImpl::Disconnect() {
  if (state_ != STATE_CLOSED) {
    EnterExit ee(this);
    if (state_ == STATE_OPEN) output_ += "</stream:stream>";
    state_ = STATE_CLOSED;
  }
  return XMPP_RETURN_OK;
}

void XmppEngineImpl::IncomingStart(const XmlElement* pelStream) {
  if (HasError() || raised_reset_) return;
  if (login_task_) {
    login_task_->IncomingStanza(pelStream, true);
    if (login_task_->IsDone()) login_task_.reset();
  } else {
    // A second stream start outside a login.
    SignalError(ERROR_XML, 0);
  }
}

void XmppEngineImpl::IncomingStanza(const XmlElement* stanza) {
  if (HasError() || raised_reset_) return;

  if (stanza->Name() == QN_STREAM_ERROR) {
    // Kept so the owner can see what the server said.
    SignalStreamError(stanza);
  } else if (login_task_) {
    login_task_->IncomingStanza(stanza, false);
    if (login_task_->IsDone()) login_task_.reset();
  } else if (HandleIqResponse(stanza)) {
    // Answered a request of ours.
  } else {
    for (XmppStanzaHandler* handler : std::vector<XmppStanzaHandler*>(stanza_handlers_[HL_PEEK])) {
      const auto& live = stanza_handlers_[HL_PEEK];
      if (std::find(live.begin(), live.end(), handler) == live.end()) continue;
      handler->HandleStanza(stanza);
    }
    for (int level = HL_SINGLE; level <= HL_ALL; ++level) {
      // A handler may unregister (or register others) while we route: walk
      // a copy and skip those that are gone.
      for (XmppStanzaHandler* handler : std::vector<XmppStanzaHandler*>(stanza_handlers_[level])) {
        const auto& live = stanza_handlers_[level];
        if (std::find(live.begin(), live.end(), handler) == live.end()) continue;
        if (handler->HandleStanza(stanza)) return;
      }
    }
    // Nobody took an IQ request: tell the sender we do not do that.
    if (stanza->Name() == QN_IQ) {
      const std::string type = stanza->Attr(QN_TYPE);
      if (type != STR_ERROR && type != STR_RESULT) SendStanzaError(stanza, XSE_FEATURE_NOT_IMPLEMENTED, "");
    }
  }
}

void XmppEngineImpl::IncomingEnd(bool isError) {
  if (HasError() || raised_reset_) return;
  SignalError(isError ? ERROR_XML : ERROR_DOCUMENT_CLOSED, 0);
}

void XmppEngineImpl::InternalSendStart(const std::string& to) {
  std::string hostname = tls_server_hostname_.empty() ? to : tls_server_hostname_;
  std::string lang = lang_.empty() ? "*" : lang_;
  output_ += "<stream:stream to=\"";
  output_ += hostname;
  output_ += "\" xml:lang=\"";
  output_ += lang;
  output_ += "\" version=\"1.0\" xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\">\r\n";
}

void XmppEngineImpl::InternalSendStanza(const XmlElement* element) {
  std::ostringstream out;
  XmlPrinter::PrintXml(&out, element, &xmlns_stack_);
  output_ += out.str();
}

bool XmppEngineImpl::StartTls(const std::string& domain) {
  bool started = true;
  if (output_handler_) {
    // The header and STARTTLS went out already; nothing else may be
    // buffered in the clear behind them.
    if (!output_.empty()) {
      output_handler_->WriteOutput(output_.data(), output_.size());
      output_.clear();
    }
    started = output_handler_->StartTls(tls_server_domain_.empty() ? domain : tls_server_domain_);
  }
  encrypted_ = started;
  return started;
}

void XmppEngineImpl::SignalBound(const Jid& fullJid) {
  if (state_ == STATE_OPENING) {
    bound_jid_ = fullJid;
    state_ = STATE_OPEN;
  }
}

void XmppEngineImpl::SignalStreamError(const XmlElement* pelStreamError) {
  if (state_ != STATE_CLOSED) {
    stream_error_.reset(new XmlElement(*pelStreamError));
    SignalError(ERROR_STREAM, 0);
  }
}

void XmppEngineImpl::SignalError(Error error_code, int sub_code) {
  if (state_ != STATE_CLOSED) {
    error_code_ = error_code;
    subcode_ = sub_code;
    state_ = STATE_CLOSED;
  }
}

XmppEngine::Error XmppEngineImpl::GetError(int* subcode) {
  if (subcode) *subcode = subcode_;
  return error_code_;
}

XmppReturnStatus XmppEngineImpl::AddStanzaHandler(XmppStanzaHandler* stanza_handler, XmppHandlerLevel level) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  if (level < HL_NONE || level > HL_ALL) return XMPP_RETURN_BADARGUMENT;
  stanza_handlers_[level].push_back(stanza_handler);
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::RemoveStanzaHandler(XmppStanzaHandler* stanza_handler) {
  bool found = false;
  for (auto& list : stanza_handlers_) {
    auto it = std::remove(list.begin(), list.end(), stanza_handler);
    if (it != list.end()) found = true;
    list.erase(it, list.end());
  }
  return found ? XMPP_RETURN_OK : XMPP_RETURN_BADARGUMENT;
}

XmppReturnStatus XmppEngineImpl::SendIq(const XmlElement* element, XmppIqHandler* iq_handler,
                                        XmppIqEntry** entry) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  if (iq_handler == nullptr || element == nullptr || element->Name() != QN_IQ) return XMPP_RETURN_BADARGUMENT;
  const std::string& type = element->Attr(QN_TYPE);
  if (type != STR_GET && type != STR_SET) return XMPP_RETURN_BADARGUMENT;
  if (!element->HasAttr(QN_ID)) return XMPP_RETURN_BADARGUMENT;

  XmppIqEntry* iq_entry = new XmppIqEntry(element->Attr(QN_ID), element->Attr(QN_TO), this, iq_handler);
  iq_entries_.push_back(iq_entry);
  SendStanza(element);
  if (entry) *entry = iq_entry;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppEngineImpl::RemoveIqHandler(XmppIqEntry* entry, XmppIqHandler** iq_handler) {
  auto pos = std::find(iq_entries_.begin(), iq_entries_.end(), entry);
  if (pos == iq_entries_.end()) return XMPP_RETURN_BADARGUMENT;
  iq_entries_.erase(pos);
  if (iq_handler) *iq_handler = entry->iq_handler_;
  delete entry;
  return XMPP_RETURN_OK;
}

void XmppEngineImpl::DeleteIqCookies() {
  for (XmppIqEntry* entry : iq_entries_) delete entry;
  iq_entries_.clear();
}

bool XmppEngineImpl::HandleIqResponse(const XmlElement* element) {
  if (iq_entries_.empty()) return false;
  if (element->Name() != QN_IQ) return false;
  std::string type = element->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  if (!element->HasAttr(QN_ID)) return false;
  std::string id = element->Attr(QN_ID);
  std::string from = element->Attr(QN_FROM);

  for (auto it = iq_entries_.begin(); it != iq_entries_.end(); ++it) {
    XmppIqEntry* iq_entry = *it;
    if (iq_entry->id_ == id && iq_entry->to_ == from) {
      iq_entries_.erase(it);
      iq_entry->iq_handler_->HandleIqResponse(iq_entry, element);
      delete iq_entry;
      return true;
    }
  }
  return false;
}

namespace {

struct StanzaErrorInfo {
  const StaticQName* name;
  const char* type;
  const char* code;
};

const StanzaErrorInfo kStanzaErrors[] = {
    {&QN_STANZA_BAD_REQUEST, "modify", "400"},
    {&QN_STANZA_CONFLICT, "cancel", "409"},
    {&QN_STANZA_FEATURE_NOT_IMPLEMENTED, "cancel", "501"},
    {&QN_STANZA_FORBIDDEN, "auth", "403"},
    {&QN_STANZA_GONE, "modify", "302"},
    {&QN_STANZA_INTERNAL_SERVER_ERROR, "wait", "500"},
    {&QN_STANZA_ITEM_NOT_FOUND, "cancel", "404"},
    {&QN_STANZA_JID_MALFORMED, "modify", "400"},
    {&QN_STANZA_NOT_ACCEPTABLE, "cancel", "406"},
    {&QN_STANZA_NOT_ALLOWED, "cancel", "405"},
    {&QN_STANZA_PAYMENT_REQUIRED, "auth", "402"},
    {&QN_STANZA_RECIPIENT_UNAVAILABLE, "wait", "404"},
    {&QN_STANZA_REDIRECT, "modify", "302"},
    {&QN_STANZA_REGISTRATION_REQUIRED, "auth", "407"},
    {&QN_STANZA_SERVER_NOT_FOUND, "cancel", "404"},
    {&QN_STANZA_REMOTE_SERVER_TIMEOUT, "wait", "502"},
    {&QN_STANZA_RESOURCE_CONSTRAINT, "wait", "500"},
    {&QN_STANZA_SERVICE_UNAVAILABLE, "cancel", "503"},
    {&QN_STANZA_SUBSCRIPTION_REQUIRED, "auth", "407"},
    {&QN_STANZA_UNDEFINED_CONDITION, "wait", "500"},
    {&QN_STANZA_UNEXPECTED_REQUEST, "wait", "400"},
};

}  // namespace

XmppReturnStatus XmppEngineImpl::SendStanzaError(const XmlElement* element_original, XmppStanzaError code,
                                                 const std::string& text) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  if (code < XSE_BAD_REQUEST || code > XSE_UNEXPECTED_REQUEST) return XMPP_RETURN_BADARGUMENT;

  XmlElement error_element(element_original->Name());
  error_element.AddAttr(QN_TYPE, "error");
  for (auto* attribute = element_original->FirstAttr(); attribute; attribute = attribute->NextAttr()) {
    if (attribute->Name() == QN_TO) continue;
    if (attribute->Name() == QN_TYPE) continue;
    if (attribute->Name() == QN_FROM) {
      error_element.AddAttr(QN_TO, attribute->Value());
      continue;
    }
    error_element.AddAttr(attribute->Name(), attribute->Value());
  }
  for (const XmlChild* child = element_original->FirstChild(); child; child = child->NextChild()) {
    if (child->IsText()) {
      error_element.AddText(child->AsText()->Text());
    } else {
      error_element.AddElement(new XmlElement(*child->AsElement()));
    }
  }

  const StanzaErrorInfo& info = kStanzaErrors[code];
  XmlElement* error = new XmlElement(QN_ERROR);
  error->AddAttr(QN_CODE, info.code);
  error->AddAttr(QN_TYPE, info.type);
  error->AddElement(new XmlElement(*info.name, true));
  if (!text.empty()) {
    XmlElement* text_element = new XmlElement(QN_STANZA_TEXT, true);
    text_element->AddText(text);
    error->AddElement(text_element);
  }
  error_element.AddElement(error);
  SendStanza(&error_element);
  return XMPP_RETURN_OK;
}

XmppEngineImpl::EnterExit::EnterExit(XmppEngineImpl* engine) : engine_(engine), state_(engine->state_) {
  engine->engine_entered_ += 1;
}

XmppEngineImpl::EnterExit::~EnterExit() {
  XmppEngineImpl* engine = engine_;
  engine->engine_entered_ -= 1;

  bool closing = (engine->state_ != state_ && engine->state_ == STATE_CLOSED);
  bool flushing = closing || (engine->engine_entered_ == 0);

  if (engine->output_handler_ && flushing) {
    std::string output;
    output.swap(engine->output_);
    if (!output.empty()) engine->output_handler_->WriteOutput(output.data(), output.size());
    if (closing) {
      XmppOutputHandler* handler = engine->output_handler_;
      engine->output_handler_ = nullptr;
      handler->CloseConnection();
    }
  }

  if (engine->engine_entered_) return;

  if (engine->raised_reset_) {
    engine->stanzaParser_.Reset();
    engine->raised_reset_ = false;
  }

  if (engine->session_handler_) {
    if (engine->state_ != state_) engine->session_handler_->OnStateChange(engine->state_);
  }
}

}  // namespace vesk
