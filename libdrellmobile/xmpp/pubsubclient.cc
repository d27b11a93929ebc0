/*
 * Runs each operation on a publish-subscribe node as its own task and re-emits the task's outcome
 * as a signal of the client. Fetched and pushed items both leave through SignalItemsReceived, so
 * listeners handle them alike. Request, publish and retract tasks are started and not kept; only
 * the receivers are remembered, because they must be stopped when the client goes.
 */
#include "libdrellmobile/xmpp/pubsubclient.h"

#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/xmpptask.h"

namespace vesk {

PubSubClient::PubSubClient(XmppTaskParentInterface* parent, const Jid& pubsubjid, const std::string& node)
    : parent_(parent), pubsubjid_(pubsubjid), node_(node) {}

PubSubClient::~PubSubClient() {
  std::vector<PubSubReceiveTask*> tasks;
  // The list is emptied and SignalGone disconnected before the abort, so OnReceiverGone cannot
  // change a list that is being walked.
  tasks.swap(receive_tasks_);
  for (PubSubReceiveTask* task : tasks) {
    task->SignalGone.disconnect(this);
    task->Abort(true);
  }
}

void PubSubClient::OnReceiverGone(PubSubReceiveTask* task) {
  std::erase(receive_tasks_, task);
}

void PubSubClient::RequestItems() {
  auto* request = new PubSubRequestTask(parent_, pubsubjid_, node_);
  request->SignalItemsFetched.connect(this, &PubSubClient::OnItems);
  request->SignalError.connect(this, &PubSubClient::OnRequestError);

  auto* receiver = new PubSubReceiveTask(parent_, pubsubjid_, node_);
  receiver->SignalItemsPushed.connect(this, &PubSubClient::OnItemsPushed);
  receiver->SignalGone.connect(this, &PubSubClient::OnReceiverGone);
  receive_tasks_.push_back(receiver);

  // The receiver starts before the request, so that an event arriving during the fetch has a
  // listener. An item may therefore come both as an event and in the fetched list, and an event
  // may come first.
  receiver->Start();
  request->Start();
}

// Wraps the payload in a list of one and uses the overload below, so both forms share the same
// task and signals.
void PubSubClient::PublishItem(const std::string& itemid, XmlElement* payload, std::string* task_id_out) {
  std::vector<XmlElement*> children;
  children.push_back(payload);
  PublishItem(itemid, children, task_id_out);
}

void PubSubClient::PublishItem(const std::string& itemid, const std::vector<XmlElement*>& children,
                               std::string* task_id_out) {
  auto* publisher = new PubSubPublishTask(parent_, pubsubjid_, node_, itemid, children);
  publisher->SignalError.connect(this, &PubSubClient::OnPublishError);
  publisher->SignalPublishAcked.connect(this, &PubSubClient::OnPublishResult);
  publisher->Start();
  // The caller may pass null if it does not need the id. With the id it can match the later
  // SignalPublished or SignalPublishFailed to this call.
  if (task_id_out) *task_id_out = publisher->task_id();
}

void PubSubClient::RetractItem(const std::string& itemid, std::string* task_id_out) {
  auto* retracter = new PubSubRetractTask(parent_, pubsubjid_, node_, itemid);
  retracter->SignalError.connect(this, &PubSubClient::OnRetractError);
  retracter->SignalRetractAcked.connect(this, &PubSubClient::OnRetractResult);
  retracter->Start();
  if (task_id_out) *task_id_out = retracter->task_id();
}

void PubSubClient::OnRequestError(IqTask*, const XmlElement* stanza) { SignalRequestFailed(this, stanza); }

void PubSubClient::OnItems(PubSubRequestTask*, const std::vector<PubSubItem>& items) {
  SignalItemsReceived(this, items);
}

void PubSubClient::OnItemsPushed(PubSubReceiveTask*, const std::vector<PubSubItem>& items) {
  SignalItemsReceived(this, items);
}

void PubSubClient::OnPublishResult(PubSubPublishTask* task) { SignalPublished(this, task->task_id(), task->item()); }

void PubSubClient::OnPublishError(IqTask* task, const XmlElement* stanza) {
  // The cast holds because only publish tasks have their SignalError connected to this slot.
  // Connecting another kind of task here would break it.
  auto* publisher = static_cast<PubSubPublishTask*>(task);
  SignalPublishFailed(this, task->task_id(), publisher->item(), stanza);
}

// The retract signals carry no item id, so a caller with several retractions under way must keep
// the task ids to tell them apart.
void PubSubClient::OnRetractResult(PubSubRetractTask* task) { SignalRetracted(this, task->task_id()); }

void PubSubClient::OnRetractError(IqTask* task, const XmlElement* stanza) {
  SignalRetractFailed(this, task->task_id(), stanza);
}

}  // namespace vesk
