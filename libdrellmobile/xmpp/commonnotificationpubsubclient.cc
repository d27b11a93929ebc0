/*
 * Turns the items of one pubsub node into two signals. The constructor connects OnItems to the
 * inner client, and RequestItems asks that client for the items. OnItems then walks each batch in
 * order, raising SignalNotification for an item with a recognised hint and
 * SignalNotificationRevoked for any other.
 */
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"

namespace vesk {

CommonNotificationPubSubClient::CommonNotificationPubSubClient(XmppTaskParentInterface* parent, const Jid& room_jid,
                                                               const std::string& nick)
    : room_jid_(room_jid), nick_(nick), pubsub_client_(new PubSubClient(parent, room_jid, NS_MUC_UNSUPPORTED)) {
  pubsub_client_->SignalItemsReceived.connect(this, &CommonNotificationPubSubClient::OnItems);
}

CommonNotificationPubSubClient::~CommonNotificationPubSubClient() {}

void CommonNotificationPubSubClient::RequestItems() { pubsub_client_->RequestItems(); }

void CommonNotificationPubSubClient::OnItems(PubSubClient*, const std::vector<PubSubItem>& items) {
  for (const PubSubItem& item : items) {
    const XmlElement* element = item.element;
    if (element->Name() == QN_PUBSUB_ITEM || element->Name() == QN_PUBSUB_EVENT_ITEM) {
      const XmlElement* payload = element->FirstElement();
      // The hint has to be the payload's first child element; the payload's own name is passed on
      // as the message type.
      const XmlElement* hint = payload ? payload->FirstElement() : nullptr;
      if (hint != nullptr) {
        // Stays -1 for an unknown hint, and the item then drops through to the revoked signal,
        // just as one without a payload does.
        int type = -1;
        if (hint->Name() == QN_KAVORA_FYI_IF_UNSUPPORTED) type = NOTIFICATION_FYI;
        if (hint->Name() == QN_KAVORA_CONFIRM_IF_UNSUPPORTED) type = NOTIFICATION_CONFIRM;
        if (hint->Name() == QN_KAVORA_INTERRUPT_IF_UNSUPPORTED) type = NOTIFICATION_INTERRUPT;
        if (type >= 0) {
          SignalNotification(item.item_id, static_cast<UnsupportedNotificationType>(type), payload->Name().Merged(),
                             hint->BodyText());
          continue;
        }
      }
    }
    SignalNotificationRevoked(item.item_id);
  }
}

}  // namespace vesk
