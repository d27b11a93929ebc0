/*
 * Builds the IQ payloads for one pubsub node and turns replies and pushed events into signals.
 * Each payload is assembled by a helper before the IqTask base is constructed, so a task's
 * constructor only adds the verb and the recipient. Fetched and pushed entries both come out as
 * lists of PubSubItem whose element pointers borrow from the stanza in hand.
 */
#include "libdrellmobile/xmpp/pubsubtasks.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

namespace {

XmlElement* MakeItemsRequest(const std::string& node) {
  XmlElement* pubsub = new XmlElement(QN_PUBSUB);
  XmlElement* items = new XmlElement(QN_PUBSUB_ITEMS);
  items->AddAttr(QN_NODE, node);
  pubsub->AddElement(items);
  return pubsub;
}

XmlElement* MakePublish(const std::string& node, const std::string& itemid,
                        const std::vector<XmlElement*>& children) {
  XmlElement* pubsub = new XmlElement(QN_PUBSUB, true);
  XmlElement* publish = new XmlElement(QN_PUBSUB_PUBLISH);
  publish->AddAttr(QN_NODE, node);
  XmlElement* item = new XmlElement(QN_PUBSUB_ITEM);
  item->AddAttr(QN_ID, itemid);
  // The item adopts the payload elements here, and each parent then adopts its child, so the
  // caller must not delete them afterwards.
  for (XmlElement* child : children) item->AddElement(child);
  publish->AddElement(item);
  pubsub->AddElement(publish);
  return pubsub;
}

XmlElement* MakeRetract(const std::string& node, const std::string& itemid) {
  XmlElement* pubsub = new XmlElement(QN_PUBSUB, true);
  XmlElement* retract = new XmlElement(QN_PUBSUB_RETRACT);
  retract->AddAttr(QN_NODE, node);
  // Asks the service to tell subscribers about the removal; without it, other participants may get
  // no retract event and keep the old state.
  retract->AddAttr(QN_NOTIFY, "true");
  XmlElement* item = new XmlElement(QN_PUBSUB_ITEM);
  item->AddAttr(QN_ID, itemid);
  retract->AddElement(item);
  pubsub->AddElement(retract);
  return pubsub;
}

}  // namespace

PubSubRequestTask::PubSubRequestTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node)
    : IqTask(parent, STR_GET, pubsubjid, MakeItemsRequest(node)) {}

void PubSubRequestTask::HandleResult(const XmlElement* stanza) {
  std::vector<PubSubItem> items;
  const XmlElement* pubsub = stanza->FirstNamed(QN_PUBSUB);
  const XmlElement* list = pubsub ? pubsub->FirstNamed(QN_PUBSUB_ITEMS) : nullptr;
  // A reply without the list leaves the vector empty, and the signal below still fires, so
  // listeners learn that the fetch ended.
  if (list != nullptr) {
    for (const XmlElement* item = list->FirstNamed(QN_PUBSUB_ITEM); item; item = item->NextNamed(QN_PUBSUB_ITEM)) {
      items.push_back(PubSubItem{item->Attr(QN_ID), item});
    }
  }
  SignalItemsFetched(this, items);
}

bool PubSubReceiveTask::WantsStanza(const XmlElement* stanza) {
  // Events come from the room itself; one with no sender, or while no room
  // is known, would otherwise pass the empty-recipient rule of the base.
  if (!pubsubjid_.IsValid() || !stanza->HasAttr(QN_FROM)) return false;
  if (!MatchStanzaFrom(stanza, pubsubjid_) || stanza->Name() != QN_MESSAGE) return false;
  const XmlElement* event = stanza->FirstNamed(QN_PUBSUB_EVENT);
  const XmlElement* items = event ? event->FirstNamed(QN_PUBSUB_EVENT_ITEMS) : nullptr;
  // A room can have several nodes, each with its own receive task; the node check keeps an event
  // from reaching the wrong one.
  return items != nullptr && items->Attr(QN_NODE) == node_;
}

void PubSubReceiveTask::ReceiveStanza(const XmlElement* stanza) {
  // No null checks are needed: a stanza is queued only after WantsStanza has found both the event
  // and its items.
  const XmlElement* items = stanza->FirstNamed(QN_PUBSUB_EVENT)->FirstNamed(QN_PUBSUB_EVENT_ITEMS);
  std::vector<PubSubItem> list;
  for (const XmlElement* item = items->FirstNamed(QN_PUBSUB_EVENT_ITEM); item;
       item = item->NextNamed(QN_PUBSUB_EVENT_ITEM)) {
    list.push_back(PubSubItem{item->Attr(QN_ID), item});
  }
  // Retractions go after the items, whatever their order in the stanza, so a state client that
  // sees one id as both ends with it retracted. The list carries no flag; PubSubStateClient knows
  // a retraction by the absence of its state element.
  for (const XmlElement* retract = items->FirstNamed(QN_PUBSUB_EVENT_RETRACT); retract;
       retract = retract->NextNamed(QN_PUBSUB_EVENT_RETRACT)) {
    list.push_back(PubSubItem{retract->Attr(QN_ID), retract});
  }
  SignalItemsPushed(this, list);
}

PubSubPublishTask::PubSubPublishTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node,
                                     const std::string& itemid, const std::vector<XmlElement*>& children)
    : IqTask(parent, STR_SET, pubsubjid, MakePublish(node, itemid, children)), item_id_(itemid) {}

// Reads the payload back from the request stanza; null if a level is absent.
const XmlElement* PubSubPublishTask::item() const {
  const XmlElement* pubsub = stanza()->FirstNamed(QN_PUBSUB);
  const XmlElement* publish = pubsub ? pubsub->FirstNamed(QN_PUBSUB_PUBLISH) : nullptr;
  return publish ? publish->FirstNamed(QN_PUBSUB_ITEM) : nullptr;
}

void PubSubPublishTask::HandleResult(const XmlElement*) { SignalPublishAcked(this); }

PubSubRetractTask::PubSubRetractTask(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node,
                                     const std::string& itemid)
    : IqTask(parent, STR_SET, pubsubjid, MakeRetract(node, itemid)), item_id_(itemid) {}

void PubSubRetractTask::HandleResult(const XmlElement*) { SignalRetractAcked(this); }

}  // namespace vesk
