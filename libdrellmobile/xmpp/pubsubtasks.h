// The publish-subscribe requests of one node of a call room, each one XMPP
// task: fetching the current items, listening for item and retraction
// events, publishing an item and retracting one. PubSubClient runs them.
//
// Owned by the task tree (the runner deletes them); signaling thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/iqtask.h"
#include "libdrellmobile/xmpp/receivetask.h"

namespace vesk {

class XmlElement;

struct PubSubItem {
  std::string item_id;
  // The "item" (or "retract") element; it belongs to the stanza being
  // handled and lives only while the signal carrying it runs.
  const XmlElement* element = nullptr;
};

class PubSubRequestTask : public IqTask {
 public:
  PubSubRequestTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node);

  sigslot::signal2<PubSubRequestTask*, const std::vector<PubSubItem>&> SignalItemsFetched;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

class PubSubReceiveTask : public ReceiveTask {
 public:
  PubSubReceiveTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node)
      : ReceiveTask(parent, HL_TYPE), pubsubjid_(pubsubjid), node_(node) {}
  ~PubSubReceiveTask() override { SignalGone(this); }

  sigslot::signal2<PubSubReceiveTask*, const std::vector<PubSubItem>&> SignalItemsPushed;
  // The runner deletes tasks on its own schedule; holders forget them here.
  sigslot::signal1<PubSubReceiveTask*> SignalGone;

 protected:
  bool WantsStanza(const XmlElement* stanza) override;
  void ReceiveStanza(const XmlElement* stanza) override;

 private:
  Jid pubsubjid_;
  std::string node_;
};

class PubSubPublishTask : public IqTask {
 public:
  // Takes ownership of the payload elements.
  PubSubPublishTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node,
                    const std::string& itemid, const std::vector<XmlElement*>& children);

  const std::string& item_id() const { return item_id_; }
  // The "item" element of our own request.
  const XmlElement* item() const;

  sigslot::signal1<PubSubPublishTask*> SignalPublishAcked;

 protected:
  void HandleResult(const XmlElement* stanza) override;

 private:
  std::string item_id_;
};

class PubSubRetractTask : public IqTask {
 public:
  PubSubRetractTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node,
                    const std::string& itemid);

  const std::string& item_id() const { return item_id_; }

  sigslot::signal1<PubSubRetractTask*> SignalRetractAcked;

 protected:
  void HandleResult(const XmlElement* stanza) override;

 private:
  std::string item_id_;
};

}  // namespace vesk
