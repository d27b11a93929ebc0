/*
 * Runs one membership of a chat room as a small state machine. The room JID and nickname are set
 * while outside; a request then sends a presence and moves to entering or leaving, and the room's
 * answer, arriving through HandleStanza, completes the step. Both sides go through ChangeState,
 * where a table decides who may make a move and which handler callback it fires. Presences of
 * other members bypass that and update the member map, whose version number lets enumerators
 * notice changes.
 */
#include "libdrellmobile/xmpp/chatroommoduleimpl.h"

#include <cstdlib>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

XmppChatroomModule* XmppChatroomModule::Create() { return new XmppChatroomModuleImpl(); }

namespace {

ChatroomEnterStatus StatusOfCode(int code, const XmlElement* error) {
  switch (code) {
    case 401:
      return ENTER_NOT_AUTHORIZED;
    // A plain 403 is refined by a marker child of the error: "blocked" is looked for before
    // "blocking", and with neither it stays a general refusal.
    case 403:
      if (error->FirstNamed(QName(NsParlux(), "blocked"))) return ENTER_BLOCKED_BY_MEMBER;
      if (error->FirstNamed(QName(NsParlux(), "blocking"))) return ENTER_BLOCKING_MEMBER;
      return ENTER_FORBIDDEN;
    case 405:
      return ENTER_NOT_ALLOWED;
    case 406:
      return ENTER_CLIENT_REJECTED;
    case 407:
      return ENTER_MEMBERS_ONLY;
    case 409:
      return ENTER_NICK_CONFLICT;
    case 503:
      return ENTER_ROOM_FULL;
    default:
      return ENTER_UNSPECIFIED;
  }
}

// The legacy code each standard condition stands for in a room's refusal
// (the mapping of XEP-0086 as XEP-0045 uses it).
int CodeOfCondition(const XmlElement* error) {
  static const struct {
    const StaticQName* condition;
    int code;
  } kConditions[] = {
      {&QN_STANZA_NOT_AUTHORIZED, 401}, {&QN_STANZA_FORBIDDEN, 403},
      {&QN_STANZA_NOT_ALLOWED, 405},             {&QN_STANZA_NOT_ACCEPTABLE, 406},
      {&QN_STANZA_REGISTRATION_REQUIRED, 407},   {&QN_STANZA_CONFLICT, 409},
      {&QN_STANZA_SERVICE_UNAVAILABLE, 503},
  };
  // The table's order decides, not the order of the children. An error holding both a conflict and
  // a forbidden element gives 403, since that row comes first.
  for (const auto& entry : kConditions) {
    if (error->FirstNamed(*entry.condition)) return entry.code;
  }
  // No case in StatusOfCode has 0, so an unknown condition ends as ENTER_UNSPECIFIED.
  return 0;
}

}  // namespace

ChatroomEnterStatus ChatroomEnterStatusOfError(const XmlElement* presence) {
  const XmlElement* error = presence ? presence->FirstNamed(QN_ERROR) : nullptr;
  if (error == nullptr) return ENTER_UNSPECIFIED;
  // A numeric code wins over the condition. code="409" gives a nickname conflict directly; without
  // the attribute, a conflict child is turned into 409 and ends at the same status.
  int code = error->HasAttr(QN_CODE) ? std::atoi(error->Attr(QN_CODE).c_str()) : CodeOfCondition(error);
  return StatusOfCode(code, error);
}

ChatroomExitStatus ChatroomExitStatusOfPresence(const XmlElement* presence) {
  const XmlElement* x = presence ? presence->FirstNamed(QN_MUC_USER_X) : nullptr;
  if (x == nullptr) return EXIT_UNSPECIFIED;
  // A room lists several codes on our own last presence (110 for "this is
  // you" among them, often first): look at each.
  for (const XmlElement* status = x->FirstNamed(QN_MUC_USER_STATUS); status;
       status = status->NextNamed(QN_MUC_USER_STATUS)) {
    // The first code known here decides: for 110 followed by 307, the 110 is passed over and the
    // result is EXIT_KICKED.
    const std::string code = status->Attr(QN_CODE);
    if (code == "332") return EXIT_SERVICE_SHUTDOWN;
    if (code == "322") return EXIT_MEMBERSHIP_LOST;
    if (code == "307") return EXIT_KICKED;
  }
  return EXIT_UNSPECIFIED;
}

// Makes a copy of its own from the raw XML, because the caller's presence lasts only as long as
// the stanza is being handled.
XmppReturnStatus XmppChatroomMemberImpl::SetPresence(const XmppPresence* presence) {
  XmppPresence* copy = XmppPresence::Create();
  XmppReturnStatus status = copy->set_raw_xml(presence->raw_xml());
  presence_.reset(copy);
  return status;
}

const Jid XmppChatroomMemberImpl::member_jid() const { return presence_ ? presence_->jid() : Jid(); }

// Borrows the map and its version counter from the module, so it must not be used after the module
// is gone. The version at creation is kept beside the pointer to the live one, so that a later
// change can be told.
XmppChatroomMemberEnumeratorImpl::XmppChatroomMemberEnumeratorImpl(JidMemberMap* map, int* map_version)
    : map_(map),
      map_version_created_(*map_version),
      map_version_(map_version),
      iterator_(map->begin()),
      before_beginning_(true) {}

XmppChatroomMember* XmppChatroomMemberEnumeratorImpl::Current() {
  if (!IsValid() || IsBeforeFirst() || IsAfterLast()) return nullptr;
  return iterator_->second.get();
}

bool XmppChatroomMemberEnumeratorImpl::Next() {
  if (!IsValid()) return false;
  // The first call steps onto the first member without advancing. Two members give true, true,
  // false; an empty map gives false at once.
  if (IsBeforeFirst()) {
    before_beginning_ = false;
    iterator_ = map_->begin();
    return Current() != nullptr;
  }
  // Incrementing a map iterator that is already at the end would be undefined.
  if (IsAfterLast()) return false;
  ++iterator_;
  return Current() != nullptr;
}

bool XmppChatroomMemberEnumeratorImpl::Prev() {
  if (!IsValid() || IsBeforeFirst()) return false;
  // Stepping back from the first member returns to the position before it, so the next Next()
  // gives that member again. In an empty map begin() is also the end, and this branch keeps it
  // from being decremented.
  if (iterator_ == map_->begin()) {
    before_beginning_ = true;
    return false;
  }
  --iterator_;
  return Current() != nullptr;
}

XmppChatroomModuleImpl::XmppChatroomModuleImpl()
    : chatroom_handler_(nullptr), chatroom_state_(CHATROOM_OUTSIDE), chatroom_jid_members_version_(0) {}

XmppChatroomModuleImpl::~XmppChatroomModuleImpl() { chatroom_jid_members_.clear(); }

XmppReturnStatus XmppChatroomModuleImpl::set_chatroom_handler(XmppChatroomHandler* handler) {
  chatroom_handler_ = handler;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppChatroomModuleImpl::set_chatroom_jid(const Jid& chatroom_jid) {
  if (chatroom_state_ != CHATROOM_OUTSIDE) return XMPP_RETURN_BADSTATE;
  // A room JID may not carry a resource, since in a room that part is the member's nickname.
  if (chatroom_jid != chatroom_jid.BareJid()) return XMPP_RETURN_BADARGUMENT;
  chatroom_jid_ = chatroom_jid;
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppChatroomModuleImpl::set_nickname(const std::string& nickname) {
  // The nickname is fixed from entering until outside again: member_jid() is built from it, and
  // HandleStanza recognizes our own presence by that JID.
  if (chatroom_state_ != CHATROOM_OUTSIDE) return XMPP_RETURN_BADSTATE;
  nickname_ = nickname;
  return XMPP_RETURN_OK;
}

const Jid XmppChatroomModuleImpl::member_jid() const {
  return Jid(chatroom_jid_.node(), chatroom_jid_.domain(), nickname_);
}

XmppReturnStatus XmppChatroomModuleImpl::RequestEnterChatroom(const std::string&, const std::string& client_version,
                                                              const std::string& locale) {
  if (engine() == nullptr) return XMPP_RETURN_BADSTATE;
  if (chatroom_state_ != CHATROOM_OUTSIDE) return XMPP_RETURN_BADSTATE;
  if (!chatroom_jid_.IsValid() || nickname_.empty()) return XMPP_RETURN_BADSTATE;

  XmlElement element(QN_PRESENCE);
  element.AddAttr(QN_TO, member_jid().Str());
  XmlElement* muc_x = new XmlElement(QN_MUC_X);
  element.AddElement(muc_x);
  if (!client_version.empty()) {
    XmlElement* version = new XmlElement(QN_KAVORA_MUC_USER_CLIENT_VERSION, false);
    version->SetBodyText(client_version);
    muc_x->AddElement(version);
  }
  if (!locale.empty()) {
    XmlElement* locale_element = new XmlElement(QN_KAVORA_MUC_USER_LOCALE, false);
    locale_element->SetBodyText(locale);
    muc_x->AddElement(locale_element);
  }
  // The state moves only if the engine took the stanza. After a failed send the module is still
  // outside, the caller can try again, and no OnEnterResult follows.
  XmppReturnStatus status = engine()->SendStanza(&element);
  if (status == XMPP_RETURN_OK) return ChangeState(CHATROOM_ENTERING, nullptr, false);
  return status;
}

XmppReturnStatus XmppChatroomModuleImpl::RequestExitChatroom() {
  if (engine() == nullptr) return XMPP_RETURN_BADSTATE;
  // Leaving is possible only once inside; a request made while still entering is refused.
  if (chatroom_state_ != CHATROOM_INSIDE) return XMPP_RETURN_BADSTATE;
  XmlElement element(QN_PRESENCE);
  element.AddAttr(QN_TO, member_jid().Str());
  element.AddAttr(QN_TYPE, STR_UNAVAILABLE);
  XmppReturnStatus status = engine()->SendStanza(&element);
  // Waiting in LEAVING is what later tells an exit we asked for from one the room forced on us.
  if (status == XMPP_RETURN_OK) return ChangeState(CHATROOM_LEAVING, nullptr, false);
  return status;
}

XmppReturnStatus XmppChatroomModuleImpl::RequestConnectionStatusChange(XmppPresenceConnectionStatus connection_status) {
  if (engine() == nullptr) return XMPP_RETURN_BADSTATE;
  if (chatroom_state_ != CHATROOM_INSIDE) return XMPP_RETURN_BADSTATE;
  if (!chatroom_jid_.IsValid() || nickname_.empty()) return XMPP_RETURN_BADSTATE;
  XmlElement element(QN_PRESENCE);
  element.AddAttr(QN_TO, member_jid().Str());
  element.AddElement(new XmlElement(QN_MUC_X));
  // An unknown status leaves the element out altogether. The state does not change here, and the
  // room's echo of this presence finds us already inside.
  if (connection_status != XMPP_CONNECTION_STATUS_UNKNOWN) {
    XmlElement* status = new XmlElement(QnPstnConferenceStatus());
    const char* text = connection_status == XMPP_CONNECTION_STATUS_CONNECTING  ? "connecting"
                       : connection_status == XMPP_CONNECTION_STATUS_CONNECTED ? "connected"
                                                                               : "";
    status->AddAttr(QN_ATTR_STATUS, text);
    element.AddElement(status);
  }
  return engine()->SendStanza(&element);
}

XmppReturnStatus XmppChatroomModuleImpl::CreateMemberEnumerator(XmppChatroomMemberEnumerator** enumerator) {
  *enumerator = new XmppChatroomMemberEnumeratorImpl(&chatroom_jid_members_, &chatroom_jid_members_version_);
  return XMPP_RETURN_OK;
}

XmppReturnStatus XmppChatroomModuleImpl::SendMessage(const XmlElement& message) {
  if (chatroom_state_ != CHATROOM_INSIDE) return XMPP_RETURN_BADSTATE;
  if (message.Name() != QN_MESSAGE) return XMPP_RETURN_BADARGUMENT;
  // A group message must be addressed to the room itself, not to a member, and must not name a
  // sender.
  if (message.Attr(QN_TYPE) != "groupchat" || message.HasAttr(QN_FROM) ||
      message.Attr(QN_TO) != chatroom_jid_.Str()) {
    return XMPP_RETURN_BADARGUMENT;
  }
  return engine()->SendStanza(&message);
}

bool XmppChatroomModuleImpl::HandleStanza(const XmlElement* stanza) {
  // Only a known room speaks for the room: a stanza without a sender, or
  // any while no room is set, would otherwise match the empty room JID.
  if (!chatroom_jid_.IsValid() || !stanza->HasAttr(QN_FROM)) return false;
  Jid from(stanza->Attr(QN_FROM));
  if (!from.IsValid() || from.BareJid() != chatroom_jid_) return false;

  if (stanza->Name() == QN_PRESENCE) {
    // Our own presence is the room's verdict on us. Without a type we are in; with any type,
    // "error" as well as "unavailable", we are out. So type="error" while entering is reported as
    // a failed enter, and while inside as an exit.
    if (from == member_jid()) {
      ChangeState(stanza->HasAttr(QN_TYPE) ? CHATROOM_OUTSIDE : CHATROOM_INSIDE, stanza, true);
    } else {
      ServerChangedOtherPresence(*stanza);
    }
  } else if (stanza->Name() == QN_MESSAGE) {
    if (chatroom_handler_) chatroom_handler_->OnMessageReceived(this, stanza);
  }
  // True for whatever came from this room, including kinds of stanza that are not acted on.
  return true;
}

XmppReturnStatus XmppChatroomModuleImpl::ServerChangedOtherPresence(const XmlElement& presence_element) {
  std::unique_ptr<XmppPresence> presence(XmppPresence::Create());
  XmppReturnStatus status = presence->set_raw_xml(&presence_element);
  if (status != XMPP_RETURN_OK) return status;

  auto pos = chatroom_jid_members_.find(presence->jid());
  if (pos == chatroom_jid_members_.end()) {
    // An unavailable presence from someone not in the map is ignored, so the handler hears no exit
    // without an entry.
    if (presence->available() == XMPP_PRESENCE_AVAILABLE) {
      auto member = std::make_unique<XmppChatroomMemberImpl>();
      member->SetPresence(presence.get());
      // Kept because member is empty once the map has taken it, while the handler still needs the
      // object.
      XmppChatroomMemberImpl* raw = member.get();
      chatroom_jid_members_.emplace(raw->member_jid(), std::move(member));
      // Raised before the callback, so enumerators made earlier are already out of date when the
      // handler runs and one made inside it is current.
      chatroom_jid_members_version_++;
      if (chatroom_handler_) chatroom_handler_->OnMemberEntered(this, raw);
    }
    return XMPP_RETURN_OK;
  }
  XmppChatroomMemberImpl* member = pos->second.get();
  if (presence->available() == XMPP_PRESENCE_AVAILABLE) {
    member->SetPresence(presence.get());
    chatroom_jid_members_version_++;
    if (chatroom_handler_) chatroom_handler_->OnMemberChanged(this, member);
  } else if (presence->available() == XMPP_PRESENCE_UNAVAILABLE) {
    // Out of the map before the handler is told, but kept alive until it returns. The handler must
    // not hold on to the pointer.
    std::unique_ptr<XmppChatroomMemberImpl> gone = std::move(pos->second);
    chatroom_jid_members_.erase(pos);
    chatroom_jid_members_version_++;
    if (chatroom_handler_) chatroom_handler_->OnMemberExited(this, gone.get());
  }
  return XMPP_RETURN_OK;
}

namespace {

enum Transition { kNone, kEntered, kEnterFailed, kLeftOnRequest, kLeftByRoom };

// server and local say who may make the move: a stanza from the room or a request of ours. With
// both false, neither may.
struct TransitionRule {
  ChatroomState from;
  ChatroomState to;
  bool server;
  bool local;
  Transition callback;
};

// Has a row for each pair of different states. The usual round is outside to entering (ours),
// entering to inside (the room's), inside to leaving (ours) and leaving to outside (the room's).
// Going from inside straight to outside means the room removed us.
const TransitionRule kTransitions[] = {
    {CHATROOM_OUTSIDE, CHATROOM_ENTERING, false, true, kNone},
    {CHATROOM_OUTSIDE, CHATROOM_INSIDE, false, false, kNone},
    {CHATROOM_OUTSIDE, CHATROOM_LEAVING, false, false, kNone},
    {CHATROOM_ENTERING, CHATROOM_OUTSIDE, true, false, kEnterFailed},
    {CHATROOM_ENTERING, CHATROOM_INSIDE, true, false, kEntered},
    {CHATROOM_ENTERING, CHATROOM_LEAVING, false, false, kNone},
    {CHATROOM_INSIDE, CHATROOM_OUTSIDE, true, false, kLeftByRoom},
    {CHATROOM_INSIDE, CHATROOM_ENTERING, false, false, kNone},
    {CHATROOM_INSIDE, CHATROOM_LEAVING, false, true, kNone},
    {CHATROOM_LEAVING, CHATROOM_OUTSIDE, true, false, kLeftOnRequest},
    {CHATROOM_LEAVING, CHATROOM_ENTERING, false, false, kNone},
    {CHATROOM_LEAVING, CHATROOM_INSIDE, false, false, kNone},
};

}  // namespace

XmppReturnStatus XmppChatroomModuleImpl::ChangeState(ChatroomState new_state, const XmlElement* stanza,
                                                     bool is_server) {
  // Repeated presences of our own while inside end here, so the handler is not told twice.
  if (new_state == chatroom_state_) return XMPP_RETURN_OK;
  const TransitionRule* rule = nullptr;
  for (const TransitionRule& candidate : kTransitions) {
    if (candidate.from == chatroom_state_ && candidate.to == new_state) rule = &candidate;
  }
  if (rule == nullptr || !(is_server ? rule->server : rule->local)) {
    // A refused move leaves the state alone and fires nothing; the return value depends on who
    // tried it.
    return is_server ? XMPP_RETURN_BADSTATE : XMPP_RETURN_BADARGUMENT;
  }
  // Set before the callbacks, so a handler told of an exit already finds the module outside and
  // may ask to enter again.
  chatroom_state_ = new_state;
  // Our own requests pass a null stanza. The rules open to them carry kNone, so the stanza is read
  // only for moves the room made.
  switch (rule->callback) {
    case kEntered:
      FireEnteredStatus(stanza, ENTER_OK);
      break;
    case kEnterFailed:
      FireEnteredStatus(stanza, ChatroomEnterStatusOfError(stanza));
      break;
    case kLeftOnRequest:
      FireExitStatus(EXIT_REQUESTED);
      break;
    case kLeftByRoom:
      FireExitStatus(ChatroomExitStatusOfPresence(stanza));
      break;
    case kNone:
      break;
  }
  return XMPP_RETURN_OK;
}

void XmppChatroomModuleImpl::FireEnteredStatus(const XmlElement* stanza, ChatroomEnterStatus status) {
  if (chatroom_handler_ == nullptr) return;
  // Lives only for the duration of the callback; a handler that needs the presence later must copy
  // it.
  std::unique_ptr<XmppPresence> presence(XmppPresence::Create());
  presence->set_raw_xml(stanza);
  chatroom_handler_->OnEnterResult(this, presence.get(), status);
}

void XmppChatroomModuleImpl::FireExitStatus(ChatroomExitStatus status) {
  if (chatroom_handler_) chatroom_handler_->OnExitResult(this, status);
}

}  // namespace vesk
