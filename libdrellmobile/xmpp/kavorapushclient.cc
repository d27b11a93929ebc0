/*
 * Subscribes to a set of push channels and hands matching pushes to the owner. Subscribe starts
 * two tasks from the same list: one sends it to the account's own bare JID, the other watches
 * incoming messages. A push passes WantsStanza, which checks its shape, then ReceiveStanza, which
 * checks sender and channel, and leaves through OnNotification. The client keeps raw pointers to
 * both tasks and forgets them when they are destroyed, the subscribe task also once it has
 * answered, so the destructor aborts only tasks it still holds.
 */
#include "libdrellmobile/xmpp/kavorapushclient.h"

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

namespace {

// Returns a raw pointer that goes straight into the IqTask constructor. An empty list gives a
// subscribe element with no items.
XmlElement* MakeSubscribe(const std::vector<Subscription>& subscriptions) {
  XmlElement* subscribe = new XmlElement(QN_KAVORA_PUSH_SUBSCRIBE, true);
  for (const Subscription& subscription : subscriptions) {
    XmlElement* item = new XmlElement(QN_KAVORA_PUSH_ITEM);
    item->AddAttr(QN_CHANNEL, subscription.channel);
    item->AddAttr(QN_FROM, subscription.sender);
    subscribe->AddElement(item);
  }
  return subscribe;
}

}  // namespace

KavoraPushSubscribeTask::KavoraPushSubscribeTask(XmppTaskParentInterface* parent,
                                                 const std::vector<Subscription>& subscriptions)
    : IqTask(parent, STR_SET, parent->GetClient()->jid().BareJid(), MakeSubscribe(subscriptions)) {}

void KavoraPushSubscribeTask::HandleResult(const XmlElement*) { SignalResult(this); }

KavoraPushReceiveTask::KavoraPushReceiveTask(XmppTaskParentInterface* parent,
                                             const std::vector<Subscription>& subscriptions)
    : ReceiveTask(parent, HL_TYPE), subscriptions_(subscriptions) {}

// ReceiveStanza dereferences the push and its data element without checking them, so these tests
// must stay. The recipient is optional and is not tested.
bool KavoraPushReceiveTask::WantsStanza(const XmlElement* stanza) {
  if (stanza->Name() != QN_MESSAGE || !stanza->HasAttr(QN_FROM)) return false;
  const XmlElement* push = stanza->FirstNamed(QN_KAVORA_PUSH_PUSH);
  if (push == nullptr || !push->HasAttr(QN_CHANNEL)) return false;
  return push->FirstNamed(QN_KAVORA_PUSH_DATA) != nullptr;
}

// Channels compare as exact text, senders as prepared JIDs. A subscription to user@domain accepts
// user@domain/x, while one to user@domain/x refuses user@domain/y. A sender that does not parse
// matches nothing.
bool KavoraPushReceiveTask::IsSubscribed(const std::string& from, const std::string& channel) const {
  Jid from_jid(from);
  if (!from_jid.IsValid()) return false;
  for (const Subscription& subscription : subscriptions_) {
    if (subscription.channel != channel) continue;
    Jid sender(subscription.sender);
    // A sender named without a resource may push from any of its resources.
    if (sender.resource().empty() ? sender.BareEquals(from_jid) : sender == from_jid) return true;
  }
  return false;
}

void KavoraPushReceiveTask::ReceiveStanza(const XmlElement* stanza) {
  const XmlElement* push = stanza->FirstNamed(QN_KAVORA_PUSH_PUSH);
  Subscription subscription(stanza->Attr(QN_FROM), push->Attr(QN_CHANNEL));
  if (!IsSubscribed(subscription.sender, subscription.channel)) {
    LOG(LS_WARNING) << "Dropped a push from " << subscription.sender << " on channel \"" << subscription.channel
                    << "\": not a subscribed sender and channel";
    return;
  }
  const XmlElement* recipient = push->FirstNamed(QN_KAVORA_PUSH_RECIPIENT);
  // A push without a recipient is still delivered, with empty recipient text.
  std::string recipient_text = recipient ? recipient->BodyText() : std::string();
  std::string data = push->FirstNamed(QN_KAVORA_PUSH_DATA)->BodyText();
  SignalNotificationReceived(this, subscription, recipient_text, data);
}

KavoraPushClient::KavoraPushClient(XmppTaskParentInterface* parent)
    : parent_(parent), subscribe_task_(nullptr), receive_task_(nullptr) {}

KavoraPushClient::~KavoraPushClient() {
  if (subscribe_task_) subscribe_task_->Abort(true);
  if (receive_task_) receive_task_->Abort(true);
}

void KavoraPushClient::Subscribe(const std::vector<Subscription>& subscriptions) {
  subscribe_task_ = new KavoraPushSubscribeTask(parent_, subscriptions);
  subscribe_task_->SignalError.connect(this, &KavoraPushClient::OnSubscribeError);
  subscribe_task_->SignalResult.connect(this, &KavoraPushClient::OnSubscribed);
  subscribe_task_->SignalGone.connect(this, &KavoraPushClient::OnTaskGone);

  receive_task_ = new KavoraPushReceiveTask(parent_, subscriptions);
  receive_task_->SignalNotificationReceived.connect(this, &KavoraPushClient::OnNotification);
  receive_task_->SignalGone.connect(this, &KavoraPushClient::OnTaskGone);

  // Both tasks have their signals connected before either starts, so no answer or push can come
  // before its listener.
  subscribe_task_->Start();
  receive_task_->Start();
}

void KavoraPushClient::OnSubscribed(KavoraPushSubscribeTask*) {
  subscribe_task_ = nullptr;
  SignalSubscribed(this);
}

void KavoraPushClient::OnSubscribeError(IqTask*, const XmlElement* error) {
  // Forgotten before the signal goes out, so the destructor will not abort a task that has already
  // answered.
  subscribe_task_ = nullptr;
  SignalSubscriptionError(this, error);
}

// Raised from the tasks' destructors, so the pointer may only be compared, not used. A task that
// was already forgotten matches neither field.
void KavoraPushClient::OnTaskGone(drell_base::Task* task) {
  if (task == subscribe_task_) subscribe_task_ = nullptr;
  if (task == receive_task_) receive_task_ = nullptr;
}

void KavoraPushClient::OnNotification(KavoraPushReceiveTask*, const Subscription& subscription,
                                      const std::string& recipient, const std::string& data) {
  SignalNotificationReceived(this, subscription, recipient, data);
}

}  // namespace vesk
