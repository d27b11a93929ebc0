/*
 * Builds two IQ requests about a call's room and turns each answer into a signal. The lookup sends
 * the call id to the lookup server and reports a MucRoomInfo; the occupants query goes to the
 * room's own JID and reports user ids. An answer that lacks the expected elements ends in
 * SignalError instead.
 */
#include "libdrellmobile/xmpp/mucroomtasks.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

namespace {

XmlElement* MakeLookup(const std::string& call_id) {
  XmlElement* query = new XmlElement(QN_SEARCH_QUERY, true);
  XmlElement* id = new XmlElement(QN_SEARCH_TAVLO_ID);
  id->SetBodyText(call_id);
  query->AddElement(id);
  return query;
}

// A missing child and an empty one both give empty text, so a room's name, domain or call id can
// be empty without failing the lookup.
std::string TextOf(const XmlElement* parent, const StaticQName& name) {
  const XmlElement* child = parent->FirstNamed(name);
  return child ? child->BodyText() : std::string();
}

}  // namespace

MucRoomLookupTask::MucRoomLookupTask(XmppTaskParentInterface* parent, const Jid& lookup_server_jid,
                                     const std::string& call_id)
    : IqTask(parent, STR_SET, lookup_server_jid, MakeLookup(call_id)) {}

void MucRoomLookupTask::HandleResult(const XmlElement* stanza) {
  const XmlElement* query = stanza->FirstNamed(QN_SEARCH_QUERY);
  const XmlElement* item = query ? query->FirstNamed(QN_SEARCH_ITEM) : nullptr;
  if (item == nullptr) {
    SignalError(this, stanza);
    return;
  }
  MucRoomInfo room;
  room.jid = Jid(item->Attr(QN_JID));
  // The JID is the one field the lookup insists on; an item without a valid one is reported as an
  // error.
  if (!room.jid.IsValid()) {
    SignalError(this, stanza);
    return;
  }
  room.name = TextOf(item, QN_SEARCH_ROOM_NAME);
  room.domain = TextOf(item, QN_SEARCH_ROOM_DOMAIN);
  room.call_id = TextOf(item, QN_SEARCH_TAVLO_ID);
  SignalRoomFound(this, room);
}

MucRoomOccupantsQueryTask::MucRoomOccupantsQueryTask(XmppTaskParentInterface* parent, const Jid& room_jid)
    : IqTask(parent, STR_GET, room_jid, new XmlElement(QN_TAVLO_OCCUPANTS_QUERY)) {}

void MucRoomOccupantsQueryTask::HandleResult(const XmlElement* stanza) {
  const XmlElement* query = stanza->FirstNamed(QN_TAVLO_OCCUPANTS_QUERY);
  if (query == nullptr) {
    // Listeners get null here, where the lookup passes the stanza, so they must accept both.
    SignalError(this, nullptr);
    return;
  }
  std::vector<std::string> user_ids;
  for (const XmlElement* item = query->FirstNamed(QN_MUC_USER_ITEM); item; item = item->NextNamed(QN_MUC_USER_ITEM)) {
    // Of three items, one without a user id and one still connecting, a single id is reported. If
    // none remain, an empty list is signalled, not an error.
    if (!item->HasAttr(QN_KAVORA_USER_ID)) continue;
    if (item->Attr(QN_ATTR_STATUS) == "connecting") continue;
    user_ids.push_back(item->Attr(QN_KAVORA_USER_ID));
  }
  SignalOccupants(this, user_ids);
}

}  // namespace vesk
