// One IQ request and its answer. The request goes out when the task starts;
// a result goes to HandleResult, an error reply or no answer within the
// time-out to SignalError (with the error element, or null).
//
// Owned by the task tree; signaling thread only.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/xmpp/xmpptask.h"

namespace vesk {

class IqTask : public XmppTask {
 public:
  static constexpr int kTimeoutSeconds = 15;

  // Takes ownership of `el`, the request's payload.
  IqTask(XmppTaskParentInterface* parent, const std::string& verb, const Jid& to, XmlElement* el);
  ~IqTask() override;

  const XmlElement* stanza() const { return stanza_.get(); }

  sigslot::signal2<IqTask*, const XmlElement*> SignalError;

 protected:
  virtual void HandleResult(const XmlElement* element) = 0;

 private:
  int ProcessStart() override;
  bool HandleStanza(const XmlElement* stanza) override;
  int ProcessResponse() override;
  int OnTimeout() override;

  Jid to_;
  std::unique_ptr<XmlElement> stanza_;
};

}  // namespace vesk
