// Receives unsolicited stanzas that WantsStanza picks, one per step, until
// it is aborted.
//
// Owned by the task tree; signaling thread only.
#pragma once

#include "libdrellmobile/xmpp/xmpptask.h"

namespace vesk {

class ReceiveTask : public XmppTask {
 public:
  explicit ReceiveTask(XmppTaskParentInterface* parent, XmppHandlerLevel level = HL_TYPE)
      : XmppTask(parent, level) {}

  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;

  virtual bool WantsStanza(const XmlElement* stanza) = 0;
  virtual void ReceiveStanza(const XmlElement* stanza) = 0;
};

}  // namespace vesk
