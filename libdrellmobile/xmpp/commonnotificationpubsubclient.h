// Messages of kinds a client may not support, shared by a call's
// participants as items of the room's "unsupported" node. Each carries a
// hint of how to tell the user: inform, ask for confirmation, or interrupt.
// This client reports each one, and each withdrawal, by signal.
//
// Created by the call model after the room is entered; signaling thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/pubsubclient.h"

namespace vesk {

enum UnsupportedNotificationType {
  NOTIFICATION_FYI = 0,
  NOTIFICATION_CONFIRM = 1,
  NOTIFICATION_INTERRUPT = 2,
};

class CommonNotificationPubSubClient : public sigslot::has_slots<> {
 public:
  CommonNotificationPubSubClient(XmppTaskParentInterface* parent, const Jid& room_jid, const std::string& nick);
  ~CommonNotificationPubSubClient() override;

  void RequestItems();

  // (item id, type, message type, message text)
  sigslot::signal4<const std::string&, UnsupportedNotificationType, const std::string&, const std::string&>
      SignalNotification;
  sigslot::signal1<const std::string&> SignalNotificationRevoked;

 private:
  void OnItems(PubSubClient* client, const std::vector<PubSubItem>& items);

  Jid room_jid_;
  std::string nick_;  // kept for the call model; not used here
  std::unique_ptr<PubSubClient> pubsub_client_;
};

}  // namespace vesk
