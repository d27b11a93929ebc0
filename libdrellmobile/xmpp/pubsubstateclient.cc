/*
 * Supplies the parts that turn node items into keyed states and back: key serializers, a boolean
 * serializer, a reader of the publisher's nick, and a presenter client with its own item format. A
 * key serializer decides which items describe the same state, and PresenterStateClient writes in
 * Publish the two elements that its ParseStateItem reads.
 */
#include "libdrellmobile/xmpp/pubsubstateclient.h"

#include "libdrellmobile/xmpp/callroomconstants.h"

namespace vesk {

// The publisher is ignored, so there is one state per published nick, whoever published it.
std::string PublishedNickKeySerializer::GetKey(const std::string&, const std::string& published_nick) {
  return published_nick;
}

// Keeps one state per pair: publisher "ana" and published nick "bo" give "ana:bo", apart from
// "bo:ana".
std::string PublisherAndPublishedNicksKeySerializer::GetKey(const std::string& publisher_nick,
                                                            const std::string& published_nick) {
  return publisher_nick + ":" + published_nick;
}

// False is written as no element at all and true as an empty one. Parse relies on this: it looks
// only at whether the element is there, not at its content.
XmlElement* BoolStateSerializer::Write(const QName& state_name, const bool& state) {
  if (!state) return nullptr;
  return new XmlElement(state_name, true);
}

void BoolStateSerializer::Parse(const XmlElement* state_elem, bool* state_out) { *state_out = state_elem != nullptr; }

// For room@service, a publisher of room@service/ana gives "ana", and one from another room returns
// false with the nick left empty. An item without a publisher returns true, also with an empty
// nick, so true does not promise a nick.
bool PublisherNickOfItem(const XmlElement* item, const Jid& room, std::string* nick) {
  nick->clear();
  if (!item->HasAttr(QN_PUBLISHER)) return true;
  Jid publisher(item->Attr(QN_PUBLISHER));
  // A publisher names a room member as room@service/nick.
  if (!publisher.IsValid() || publisher.BareJid() != room.BareJid()) return false;
  *nick = publisher.resource();
  return true;
}

// No state serializer is passed, since Publish and ParseStateItem below write and read the state
// themselves.
PresenterStateClient::PresenterStateClient(const std::string& publisher_nick, PubSubClient* client,
                                           const QName& state_name, bool default_state)
    : PubSubStateClient<bool>(publisher_nick, client, state_name, default_state, new PublishedNickKeySerializer,
                              nullptr) {}

// False is published as an item too, with type "o", not as a retraction. The published nick serves
// as the item id, so each nick has its own item.
void PresenterStateClient::Publish(const std::string& published_nick, const bool& state, std::string* task_id_out) {
  auto* presenter = new XmlElement(QN_PRESENTER_PRESENTER, true);
  presenter->AddAttr(QN_NICK, published_nick);
  auto* presentation_item = new XmlElement(QN_PRESENTER_PRESENTATION_ITEM);
  presentation_item->AddAttr(QN_PRESENTATION_TYPE, state ? "s" : "o");
  std::vector<XmlElement*> children{presenter, presentation_item};
  client()->PublishItem(published_nick, children, task_id_out);
}

bool PresenterStateClient::ParseStateItem(const PubSubItem& item, std::string* published_nick_out,
                                          std::string* publisher_nick_out, bool* state_out) {
  const XmlElement* presenter = item.element->FirstNamed(QN_PRESENTER_PRESENTER);
  const XmlElement* presentation_item = item.element->FirstNamed(QN_PRESENTER_PRESENTATION_ITEM);
  // Both elements are needed; without either, the outputs stay untouched. When reading, a type
  // other than "o" counts as true, not just the "s" that Publish writes.
  if (presenter == nullptr || presentation_item == nullptr) return false;
  PublisherNickOfItem(item.element, client()->pubsubjid(), publisher_nick_out);
  *published_nick_out = presenter->Attr(QN_NICK);
  *state_out = presentation_item->Attr(QN_PRESENTATION_TYPE) != "o";
  return true;
}

}  // namespace vesk
