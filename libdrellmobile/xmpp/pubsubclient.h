// The client of one publish-subscribe node hosted by a call room: fetches
// its items and follows its events, publishes and retracts items, and turns
// the answers of its tasks into its own signals. Publish and retract results
// carry the id of the task (the IQ id) that made the request.
//
// Owned by its user (the call room's state clients); its tasks belong to the
// task tree under the XMPP client. Signaling thread only.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/pubsubtasks.h"

namespace vesk {

class XmlElement;
class XmppTaskParentInterface;

class PubSubClient : public sigslot::has_slots<> {
 public:
  PubSubClient(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node);
  ~PubSubClient() override;

  const Jid& pubsubjid() const { return pubsubjid_; }
  const std::string& node() const { return node_; }

  // Fetches the current items, then listens for the node's events.
  void RequestItems();
  // Takes ownership of the payload; `task_id_out` gets the request's id.
  void PublishItem(const std::string& itemid, XmlElement* payload, std::string* task_id_out);
  void PublishItem(const std::string& itemid, const std::vector<XmlElement*>& children, std::string* task_id_out);
  void RetractItem(const std::string& itemid, std::string* task_id_out);

  sigslot::signal2<PubSubClient*, const std::vector<PubSubItem>&> SignalItemsReceived;
  sigslot::signal2<PubSubClient*, const XmlElement*> SignalRequestFailed;
  sigslot::signal4<PubSubClient*, const std::string&, const XmlElement*, const XmlElement*> SignalPublishFailed;
  sigslot::signal3<PubSubClient*, const std::string&, const XmlElement*> SignalPublished;
  sigslot::signal3<PubSubClient*, const std::string&, const XmlElement*> SignalRetractFailed;
  sigslot::signal2<PubSubClient*, const std::string&> SignalRetracted;

 private:
  void OnRequestError(IqTask* task, const XmlElement* stanza);
  void OnItems(PubSubRequestTask* task, const std::vector<PubSubItem>& items);
  void OnItemsPushed(PubSubReceiveTask* task, const std::vector<PubSubItem>& items);
  void OnReceiverGone(PubSubReceiveTask* task);
  void OnPublishResult(PubSubPublishTask* task);
  void OnPublishError(IqTask* task, const XmlElement* stanza);
  void OnRetractResult(PubSubRetractTask* task);
  void OnRetractError(IqTask* task, const XmlElement* stanza);

  XmppTaskParentInterface* parent_;  // the task tree outlives the client
  Jid pubsubjid_;
  std::string node_;
  // Listeners this client started; they never end on their own, so the
  // client stops them when it goes (the runner deletes them afterwards).
  std::vector<PubSubReceiveTask*> receive_tasks_;
};

}  // namespace vesk
