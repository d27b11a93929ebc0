// The push channel: subscribes the connection to the server's push channels
// and turns every pushed message into SignalNotificationReceived with the
// subscription, the recipient and the data text.
//
// Only pushes from a subscribed sender on a subscribed channel are
// delivered; anything else is logged and dropped, so that another account
// cannot inject chat updates by sending a message in this form.
//
// Owned by the connection manager; its tasks belong to the task tree under
// the XMPP client. Signaling thread only.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/iqtask.h"
#include "libdrellmobile/xmpp/receivetask.h"

namespace vesk {

struct Subscription {
  Subscription() {}
  Subscription(const std::string& sender, const std::string& channel) : sender(sender), channel(channel) {}
  std::string sender;
  std::string channel;
};

class KavoraPushSubscribeTask : public IqTask {
 public:
  KavoraPushSubscribeTask(XmppTaskParentInterface* parent, const std::vector<Subscription>& subscriptions);
  ~KavoraPushSubscribeTask() override { SignalGone(this); }

  sigslot::signal1<KavoraPushSubscribeTask*> SignalResult;
  // The runner deletes tasks on its own schedule; holders forget them here.
  sigslot::signal1<drell_base::Task*> SignalGone;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

class KavoraPushReceiveTask : public ReceiveTask {
 public:
  KavoraPushReceiveTask(XmppTaskParentInterface* parent, const std::vector<Subscription>& subscriptions);
  ~KavoraPushReceiveTask() override { SignalGone(this); }

  sigslot::signal1<drell_base::Task*> SignalGone;

  sigslot::signal4<KavoraPushReceiveTask*, const Subscription&, const std::string&, const std::string&>
      SignalNotificationReceived;

 protected:
  bool WantsStanza(const XmlElement* stanza) override;
  void ReceiveStanza(const XmlElement* stanza) override;

 private:
  bool IsSubscribed(const std::string& from, const std::string& channel) const;

  std::vector<Subscription> subscriptions_;
};

class KavoraPushClient : public sigslot::has_slots<> {
 public:
  explicit KavoraPushClient(XmppTaskParentInterface* parent);
  ~KavoraPushClient() override;

  void Subscribe(const std::vector<Subscription>& subscriptions);

  sigslot::signal1<KavoraPushClient*> SignalSubscribed;
  sigslot::signal2<KavoraPushClient*, const XmlElement*> SignalSubscriptionError;
  sigslot::signal4<KavoraPushClient*, const Subscription&, const std::string&, const std::string&>
      SignalNotificationReceived;

 private:
  void OnSubscribed(KavoraPushSubscribeTask* task);
  void OnSubscribeError(IqTask* task, const XmlElement* error);
  void OnTaskGone(drell_base::Task* task);
  void OnNotification(KavoraPushReceiveTask* task, const Subscription& subscription, const std::string& recipient,
                      const std::string& data);

  XmppTaskParentInterface* parent_;
  KavoraPushSubscribeTask* subscribe_task_;
  KavoraPushReceiveTask* receive_task_;
};

}  // namespace vesk
