// The base of engine modules that are not tasks (the chat-room module): it
// registers a peek-level stanza handler with the engine and hands every
// stanza to HandleStanza. Destroying the module unregisters it.
//
// Owned by whoever made it; signaling thread only.
#pragma once

#include "libdrellmobile/xmpp/xmppengine.h"

namespace vesk {

class XmppModuleImpl {
 public:
  XmppModuleImpl() : engine_(nullptr), stanza_handler_(this) {}
  virtual ~XmppModuleImpl();

  XmppReturnStatus RegisterEngine(XmppEngine* engine);
  XmppEngine* engine() { return engine_; }

 protected:
  virtual bool HandleStanza(const XmlElement*) { return false; }

 private:
  class ModuleStanzaHandler : public XmppStanzaHandler {
   public:
    explicit ModuleStanzaHandler(XmppModuleImpl* module) : module_(module) {}
    bool HandleStanza(const XmlElement* stanza) override { return module_->HandleStanza(stanza); }

   private:
    XmppModuleImpl* const module_;
  };

  XmppEngine* engine_;
  ModuleStanzaHandler stanza_handler_;
};

}  // namespace vesk
