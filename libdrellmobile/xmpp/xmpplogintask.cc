#include "libdrellmobile/xmpp/xmpplogintask.h"

#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/saslmechanism.h"
#include "libdrellmobile/xmpp/xmppengineimpl.h"

namespace vesk {

XmppLoginTask::XmppLoginTask(XmppEngineImpl* pctx)
    : pctx_(pctx), authNeeded_(true), state_(LOGINSTATE_INIT), pelStanza_(nullptr), isStart_(false) {}

XmppLoginTask::~XmppLoginTask() {}

void XmppLoginTask::IncomingStanza(const XmlElement* element, bool isStart) {
  pelStanza_ = element;
  isStart_ = isStart;
  Advance();
  pelStanza_ = nullptr;
  isStart_ = false;
}

const XmlElement* XmppLoginTask::NextStanza() {
  const XmlElement* result = pelStanza_;
  pelStanza_ = nullptr;
  return result;
}

bool XmppLoginTask::Advance() {
  for (;;) {
    const XmlElement* element = nullptr;

    switch (state_) {
      case LOGINSTATE_INIT: {
        pctx_->raised_reset_ = true;
        pelFeatures_.reset();
        pctx_->InternalSendStart(pctx_->user_jid_.domain());
        state_ = LOGINSTATE_STREAMSTART_SENT;
        break;
      }

      case LOGINSTATE_STREAMSTART_SENT: {
        if (nullptr == (element = NextStanza())) return true;
        if (!isStart_ || !HandleStartStream(element)) return Failure(XmppEngine::ERROR_VERSION);
        state_ = LOGINSTATE_STARTED_XMPP;
        return true;
      }

      case LOGINSTATE_STARTED_XMPP: {
        if (nullptr == (element = NextStanza())) return true;
        if (!HandleFeatures(element)) return Failure(XmppEngine::ERROR_VERSION);

        bool tls_present = GetFeature(QN_TLS_STARTTLS) != nullptr;
        if (pctx_->tls_option_ == TLS_REQUIRED && !tls_present) return Failure(XmppEngine::ERROR_TLS);
        if (pctx_->tls_option_ != TLS_DISABLED && tls_present) {
          state_ = LOGINSTATE_TLS_INIT;
          continue;
        }
        if (authNeeded_) {
          state_ = LOGINSTATE_AUTH_INIT;
          continue;
        }
        state_ = LOGINSTATE_BIND_INIT;
        continue;
      }

      case LOGINSTATE_TLS_INIT: {
        const XmlElement* pelTls = GetFeature(QN_TLS_STARTTLS);
        if (!pelTls) return Failure(XmppEngine::ERROR_TLS);
        XmlElement el(QN_TLS_STARTTLS, true);
        pctx_->InternalSendStanza(&el);
        state_ = LOGINSTATE_TLS_REQUESTED;
        continue;
      }

      case LOGINSTATE_TLS_REQUESTED: {
        if (nullptr == (element = NextStanza())) return true;
        if (element->Name() != QN_TLS_PROCEED) return Failure(XmppEngine::ERROR_TLS);
        // A transport that cannot start TLS must not carry the login in the
        // clear: the stream ends here.
        if (!pctx_->StartTls(pctx_->user_jid_.domain())) return Failure(XmppEngine::ERROR_TLS);
        pctx_->tls_option_ = TLS_ENABLED;
        state_ = LOGINSTATE_INIT;
        continue;
      }

      case LOGINSTATE_AUTH_INIT: {
        const XmlElement* pelSaslAuth = GetFeature(QN_SASL_MECHANISMS);
        if (!pelSaslAuth) return Failure(XmppEngine::ERROR_AUTH);

        std::vector<std::string> mechanisms;
        for (const XmlElement* pelMech = pelSaslAuth->FirstNamed(QN_SASL_MECHANISM); pelMech;
             pelMech = pelMech->NextNamed(QN_SASL_MECHANISM)) {
          mechanisms.push_back(pelMech->BodyText());
        }

        std::string choice;
        if (pctx_->sasl_handler_) choice = pctx_->sasl_handler_->ChooseBestSaslMechanism(mechanisms, pctx_->IsEncrypted());
        if (choice.empty()) return Failure(XmppEngine::ERROR_AUTH);

        sasl_mech_.reset(pctx_->sasl_handler_->CreateSaslMechanism(choice));
        if (!sasl_mech_) return Failure(XmppEngine::ERROR_AUTH);

        std::unique_ptr<XmlElement> auth(sasl_mech_->StartSaslAuth());
        if (!auth) return Failure(XmppEngine::ERROR_AUTH);
        auth->SetAttr(QN_KAVORA_AUTH_CLIENT_USES_FULL_BIND_RESULT, "true");
        auth->SetAttr(QN_KAVORA_AUTH_ALLOW_NON_KAVORA_LOGIN, "true");
        pctx_->InternalSendStanza(auth.get());
        state_ = LOGINSTATE_SASL_RUNNING;
        continue;
      }

      case LOGINSTATE_SASL_RUNNING: {
        if (nullptr == (element = NextStanza())) return true;
        if (element->Name().Namespace() != NS_SASL) return Failure(XmppEngine::ERROR_AUTH);
        if (element->Name() == QN_SASL_CHALLENGE) {
          std::unique_ptr<XmlElement> response(sasl_mech_->HandleSaslChallenge(element));
          if (!response) return Failure(XmppEngine::ERROR_AUTH);
          pctx_->InternalSendStanza(response.get());
          state_ = LOGINSTATE_SASL_RUNNING;
          continue;
        }
        if (element->Name() != QN_SASL_SUCCESS) return Failure(XmppEngine::ERROR_UNAUTHORIZED);
        authNeeded_ = false;
        state_ = LOGINSTATE_INIT;
        continue;
      }

      case LOGINSTATE_BIND_INIT: {
        const XmlElement* pelBindFeature = GetFeature(QN_BIND_BIND);
        const XmlElement* pelSessionFeature = GetFeature(QN_SESSION_SESSION);
        if (!pelBindFeature || !pelSessionFeature) return Failure(XmppEngine::ERROR_BIND);

        XmlElement iq(QN_IQ);
        iq.AddAttr(QN_TYPE, "set");
        iqId_ = pctx_->NextId();
        iq.AddAttr(QN_ID, iqId_);
        XmlElement* bind = new XmlElement(QN_BIND_BIND, true);
        if (!pctx_->requested_resource_.empty()) {
          XmlElement* resource = new XmlElement(QN_BIND_RESOURCE);
          resource->AddText(pctx_->requested_resource_);
          bind->AddElement(resource);
        }
        iq.AddElement(bind);
        pctx_->InternalSendStanza(&iq);
        state_ = LOGINSTATE_BIND_REQUESTED;
        continue;
      }

      case LOGINSTATE_BIND_REQUESTED: {
        if (nullptr == (element = NextStanza())) return true;
        if (element->Name() != QN_IQ || element->Attr(QN_ID) != iqId_ || element->Attr(QN_TYPE) == "get" ||
            element->Attr(QN_TYPE) == "set") {
          return true;
        }
        if (element->Attr(QN_TYPE) != "result" || element->FirstElement() == nullptr ||
            element->FirstElement()->Name() != QN_BIND_BIND) {
          return Failure(XmppEngine::ERROR_BIND);
        }
        fullJid_ = Jid(element->FirstElement()->TextNamed(QN_BIND_JID));
        if (!fullJid_.IsFull()) return Failure(XmppEngine::ERROR_BIND);

        XmlElement iq(QN_IQ);
        iq.AddAttr(QN_TYPE, "set");
        iqId_ = pctx_->NextId();
        iq.AddAttr(QN_ID, iqId_);
        iq.AddElement(new XmlElement(QN_SESSION_SESSION, true));
        pctx_->InternalSendStanza(&iq);
        state_ = LOGINSTATE_SESSION_REQUESTED;
        continue;
      }

      case LOGINSTATE_SESSION_REQUESTED: {
        if (nullptr == (element = NextStanza())) return true;
        if (element->Name() != QN_IQ || element->Attr(QN_ID) != iqId_ || element->Attr(QN_TYPE) == "get" ||
            element->Attr(QN_TYPE) == "set") {
          return true;
        }
        if (element->Attr(QN_TYPE) != "result") return Failure(XmppEngine::ERROR_BIND);

        pctx_->SignalBound(fullJid_);
        FlushQueuedStanzas();
        state_ = LOGINSTATE_DONE;
        return true;
      }

      case LOGINSTATE_DONE:
        return false;
    }
  }
}

bool XmppLoginTask::HandleStartStream(const XmlElement* element) {
  if (element->Name() != QN_STREAM_STREAM) return false;
  if (element->Attr(QN_XMLNS) != "jabber:client") return false;
  if (element->Attr(QN_VERSION) != "1.0") return false;
  if (!element->HasAttr(QN_ID)) return false;
  streamId_ = element->Attr(QN_ID);
  return true;
}

bool XmppLoginTask::HandleFeatures(const XmlElement* element) {
  if (element->Name() != QN_STREAM_FEATURES) return false;
  pelFeatures_.reset(new XmlElement(*element));
  return true;
}

const XmlElement* XmppLoginTask::GetFeature(const StaticQName& name) {
  return pelFeatures_ ? pelFeatures_->FirstNamed(name) : nullptr;
}

bool XmppLoginTask::Failure(int reason) {
  state_ = LOGINSTATE_DONE;
  pctx_->SignalError(static_cast<XmppEngine::Error>(reason), 0);
  return false;
}

void XmppLoginTask::OutgoingStanza(const XmlElement* element) {
  pvecQueuedStanzas_.push_back(std::make_unique<XmlElement>(*element));
}

void XmppLoginTask::FlushQueuedStanzas() {
  for (auto& stanza : pvecQueuedStanzas_) pctx_->InternalSendStanza(stanza.get());
  pvecQueuedStanzas_.clear();
}

}  // namespace vesk
