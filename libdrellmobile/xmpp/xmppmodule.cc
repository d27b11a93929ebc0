/*
 * Binds a module to one engine for good: a second registration is refused, and the destructor
 * still calls that engine, which must therefore outlive the module.
 */
#include "libdrellmobile/xmpp/xmppmodule.h"

namespace vesk {

XmppModuleImpl::~XmppModuleImpl() {
  if (engine_ != nullptr) engine_->RemoveStanzaHandler(&stanza_handler_);
}

XmppReturnStatus XmppModuleImpl::RegisterEngine(XmppEngine* engine) {
  if (engine == nullptr || engine_ != nullptr) return XMPP_RETURN_BADARGUMENT;
  engine->AddStanzaHandler(&stanza_handler_, HL_PEEK);
  engine_ = engine;
  return XMPP_RETURN_OK;
}

}  // namespace vesk
