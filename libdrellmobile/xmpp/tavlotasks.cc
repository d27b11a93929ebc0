/*
 * Builds the XML a call sends to its room and turns the answers into signals. Both invite forms
 * start from one common head and then add either the invitees or a conversation element; the
 * finished tree goes to the IqTask base as the body of a set request. Discovery sends an empty
 * query and unpacks the reply into a name, a conversation id, features and form fields. The
 * listener sends no request of its own: it filters incoming stanzas, acknowledges a matching iq
 * and passes the id on, staying in place for later announcements.
 */
#include "libdrellmobile/xmpp/tavlotasks.h"

#include <memory>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

namespace {

// The switch has no default, so a compiler can warn when an enumerator is added but not handled
// here. A value outside the enum falls through to the empty string.
const char* InviteTypeText(TavloInviteType type) {
  switch (type) {
    case INVITE_TAVLO:
      return "TAVLO";
    case INVITE_TAVLO_SYNC:
      return "TAVLO_SYNC";
    case INVITE_TRANSFER:
      return "TRANSFER";
  }
  return "";
}

// Returns a new tree the caller has to pass on or delete. Children are handed over with AddElement
// and not deleted here.
XmlElement* MakeInviteHead(TavloInviteType type, bool create_activity, bool ring) {
  XmlElement* invite = new XmlElement(QN_TAVLO_INVITE);
  invite->AddAttr(QN_CREATE_ACTIVITY, create_activity ? "true" : "false");
  XmlElement* invite_type = new XmlElement(QN_TAVLO_INVITE_TYPE);
  const std::string text = InviteTypeText(type);
  // An unknown type leaves the type element in place but empty.
  if (!text.empty()) invite_type->SetBodyText(text);
  invite->AddElement(invite_type);
  XmlElement* notification = new XmlElement(QN_TAVLO_NOTIFICATION_TYPE);
  notification->SetBodyText(ring ? "RING" : "DING");
  invite->AddElement(notification);
  return invite;
}

// Order is head, users, context, circles. Users {"u1"}, circles {"0", "c7"} and an empty context
// give the head, an invitee with user id u1, a public element and an invitee with circle id c7.
// Ids are not deduplicated: one listed twice yields two elements.
XmlElement* MakeInvite(const std::vector<std::string>& user_ids, const std::vector<std::string>& circle_ids,
                       const std::string& start_context, TavloInviteType type, bool create_activity, bool ring) {
  XmlElement* invite = MakeInviteHead(type, create_activity, ring);
  for (const std::string& user_id : user_ids) {
    XmlElement* invitee = new XmlElement(QN_TAVLO_INVITEE);
    invitee->AddAttr(QN_KAVORA_USER_ID, user_id);
    invite->AddElement(invitee);
  }
  // No context means no element at all, rather than an empty one.
  if (!start_context.empty()) {
    XmlElement* context = new XmlElement(QN_TAVLO_START_CONTEXT);
    context->SetBodyText(start_context);
    invite->AddElement(context);
  }
  for (const std::string& circle_id : circle_ids) {
    // Circle "0" is everyone who may see the user's public posts.
    if (circle_id == "0") {
      invite->AddElement(new XmlElement(QN_TAVLO_PUBLIC));
      continue;
    }
    XmlElement* invitee = new XmlElement(QN_TAVLO_INVITEE);
    invitee->AddAttr(QN_KAVORA_CIRCLE_ID, circle_id);
    invite->AddElement(invitee);
  }
  return invite;
}

XmlElement* MakeSyncInvite(TavloInviteType type, bool create_activity, bool ring) {
  XmlElement* invite = MakeInviteHead(type, create_activity, ring);
  invite->AddElement(new XmlElement(QN_TAVLO_INVITE_CONVERSATION));
  return invite;
}

// A missing child and a child without text both give an empty string, so callers can't tell them
// apart.
std::string TextOf(const XmlElement* parent, const StaticQName& name) {
  const XmlElement* child = parent->FirstNamed(name);
  return child ? child->BodyText() : std::string();
}

}  // namespace

TavloInviteTask::TavloInviteTask(XmppTaskParentInterface* parent, const Jid& room_jid,
                                 const std::vector<std::string>& user_ids, const std::vector<std::string>& circle_ids,
                                 const std::string& start_context, TavloInviteType invite_type, bool create_activity,
                                 bool ring)
    : IqTask(parent, STR_SET, room_jid,
             MakeInvite(user_ids, circle_ids, start_context, invite_type, create_activity, ring)) {}

TavloInviteTask::TavloInviteTask(XmppTaskParentInterface* parent, const Jid& room_jid, TavloInviteType invite_type,
                                 bool create_activity, bool ring)
    : IqTask(parent, STR_SET, room_jid, MakeSyncInvite(invite_type, create_activity, ring)) {}

// The reply's content is not looked at; that a result came is the whole answer.
void TavloInviteTask::HandleResult(const XmlElement*) { SignalInvited(this); }

TavloDiscoveryTask::TavloDiscoveryTask(XmppTaskParentInterface* parent, const Jid& room_jid)
    : IqTask(parent, STR_GET, room_jid, new XmlElement(QN_DISCO_INFO_QUERY)) {}

void TavloDiscoveryTask::HandleResult(const XmlElement* stanza) {
  const XmlElement* query = stanza->FirstNamed(QN_DISCO_INFO_QUERY);
  // A reply without the query is reported as an error with a null element, so SignalError's
  // receivers must accept null.
  if (query == nullptr) {
    SignalError(this, nullptr);
    return;
  }
  std::set<std::string> features;
  std::map<std::string, std::string> fields;
  const XmlElement* identity = query->FirstNamed(QN_DISCO_IDENTITY);
  // A room without a named identity is an answer, not an error: found is false and the rest is
  // empty, even if the reply lists features, since they are read further down.
  if (identity == nullptr || !identity->HasAttr(QN_NAME)) {
    SignalDiscovered(this, false, std::string(), std::string(), features, fields);
    return;
  }
  const std::string name = identity->Attr(QN_NAME);
  const std::string conversation_id = TextOf(identity, QN_TAVLO_CONVERSATION_ID);
  for (const XmlElement* feature = query->FirstNamed(QN_DISCO_FEATURE); feature;
       feature = feature->NextNamed(QN_DISCO_FEATURE)) {
    features.insert(feature->Attr(QN_VAR));
  }
  if (const XmlElement* form = query->FirstNamed(QN_XDATA_X)) {
    for (const XmlElement* field = form->FirstNamed(QN_XDATA_FIELD); field; field = field->NextNamed(QN_XDATA_FIELD)) {
      // A repeated var keeps its last value. Of a field with several values just the first is
      // taken, and a field without one maps to an empty string.
      fields[field->Attr(QN_VAR)] = TextOf(field, QN_XDATA_VALUE);
    }
  }
  SignalDiscovered(this, true, name, conversation_id, features, fields);
}

ConversationIdListenerTask::ConversationIdListenerTask(XmppTaskParentInterface* parent, const Jid& room_jid)
    : XmppTask(parent, HL_TYPE), room_jid_(room_jid) {}

// Returning true claims the stanza; false leaves it to other handlers, so every test that fails
// must return before anything is sent or signalled.
bool ConversationIdListenerTask::HandleStanza(const XmlElement* stanza) {
  // The room itself, never one of its occupants (room@service/nick).
  if (!room_jid_.IsValid() || !stanza->HasAttr(QN_FROM) || !MatchStanzaFrom(stanza, room_jid_)) return false;
  if (stanza->Attr(QN_TYPE) != STR_SET) return false;
  const XmlElement* conversation_id = stanza->FirstNamed(QN_TAVLO_CONVERSATION_ID);
  if (conversation_id == nullptr) return false;
  // A request is owed an answer, or the room is left waiting for one.
  if (stanza->Name() == QN_IQ) {
    // The answer repeats the request's id, by which the room matches it. The element stays ours
    // after SendStanza, hence the unique_ptr.
    std::unique_ptr<XmlElement> result(MakeIq(STR_RESULT, room_jid_, stanza->Attr(QN_ID)));
    SendStanza(result.get());
  }
  // An element without text still signals, with an empty id. No member is touched after the
  // signal.
  SignalConversationId(this, conversation_id->BodyText());
  return true;
}

}  // namespace vesk
