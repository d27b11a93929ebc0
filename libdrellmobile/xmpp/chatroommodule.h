// A multi-user chat room (XEP-0045) as the call model sees it: an engine
// module that enters and leaves one room, follows the other members'
// presences, hands the room's messages to a handler and sends group
// messages. Create() makes the implementation; the caller owns it.
//
// Signaling thread only; the handler is called from inside the engine's
// stanza dispatch and must not delete the module there.
#pragma once

#include <string>

#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/xmppengine.h"
#include "libdrellmobile/xmpp/xmpppresence.h"

namespace vesk {

class XmlElement;
class XmppChatroomModule;

enum ChatroomState {
  CHATROOM_OUTSIDE = 0,
  CHATROOM_ENTERING = 1,
  CHATROOM_INSIDE = 2,
  CHATROOM_LEAVING = 3,
};

enum ChatroomEnterStatus {
  ENTER_OK = 0,
  ENTER_NICK_CONFLICT = 1,
  ENTER_NOT_AUTHORIZED = 2,
  ENTER_MEMBERS_ONLY = 4,
  ENTER_FORBIDDEN = 5,
  ENTER_ROOM_FULL = 6,
  ENTER_NOT_ALLOWED = 7,
  ENTER_BLOCKED_BY_MEMBER = 8,
  ENTER_BLOCKING_MEMBER = 9,
  ENTER_CLIENT_REJECTED = 10,
  ENTER_UNSPECIFIED = 2000,
};

enum ChatroomExitStatus {
  EXIT_REQUESTED = 0,
  EXIT_KICKED = 2,
  EXIT_MEMBERSHIP_LOST = 3,
  EXIT_SERVICE_SHUTDOWN = 4,
  EXIT_UNSPECIFIED = 5,
};

class XmppChatroomMember {
 public:
  virtual ~XmppChatroomMember() {}
  virtual const Jid member_jid() const = 0;
  virtual const Jid full_jid() const = 0;
  virtual const XmppPresence* presence() const = 0;
  virtual const std::string name() const = 0;
};

class XmppChatroomMemberEnumerator {
 public:
  virtual ~XmppChatroomMemberEnumerator() {}
  virtual XmppChatroomMember* Current() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsBeforeFirst() = 0;
  virtual bool IsAfterLast() = 0;
  virtual bool Next() = 0;
  virtual bool Prev() = 0;
};

class XmppChatroomHandler {
 public:
  virtual ~XmppChatroomHandler() {}
  virtual void OnEnterResult(XmppChatroomModule* module, const XmppPresence* presence,
                             ChatroomEnterStatus status) = 0;
  virtual void OnExitResult(XmppChatroomModule* module, ChatroomExitStatus status) = 0;
  virtual void OnMemberEntered(XmppChatroomModule* module, const XmppChatroomMember* member) = 0;
  virtual void OnMemberExited(XmppChatroomModule* module, const XmppChatroomMember* member) = 0;
  virtual void OnMemberChanged(XmppChatroomModule* module, const XmppChatroomMember* member) = 0;
  virtual void OnMessageReceived(XmppChatroomModule* module, const XmlElement* message) = 0;
};

class XmppChatroomModule {
 public:
  static XmppChatroomModule* Create();
  virtual ~XmppChatroomModule() {}

  virtual XmppReturnStatus RegisterEngine(XmppEngine* engine) = 0;
  virtual XmppReturnStatus set_chatroom_handler(XmppChatroomHandler* handler) = 0;
  virtual XmppChatroomHandler* chatroom_handler() = 0;
  virtual XmppReturnStatus set_chatroom_jid(const Jid& chatroom_jid) = 0;
  virtual const Jid& chatroom_jid() const = 0;
  virtual XmppReturnStatus set_nickname(const std::string& nickname) = 0;
  virtual const std::string& nickname() const = 0;
  virtual const Jid member_jid() const = 0;
  virtual XmppReturnStatus RequestEnterChatroom(const std::string& password, const std::string& client_version,
                                                const std::string& locale) = 0;
  virtual XmppReturnStatus RequestExitChatroom() = 0;
  virtual XmppReturnStatus RequestConnectionStatusChange(XmppPresenceConnectionStatus connection_status) = 0;
  virtual size_t GetChatroomMemberCount() = 0;
  virtual XmppReturnStatus CreateMemberEnumerator(XmppChatroomMemberEnumerator** enumerator) = 0;
  virtual const std::string subject() = 0;
  virtual ChatroomState state() = 0;
  virtual XmppReturnStatus SendMessage(const XmlElement& message) = 0;
};

// How a failed enter reads: the legacy numeric "code" of the error when the
// room sends one, else its standard condition (servers today send only
// that). Exposed for the tests.
ChatroomEnterStatus ChatroomEnterStatusOfError(const XmlElement* presence);
// The status codes of the room's last own presence: kicked, membership
// lost, shut down, or unspecified.
ChatroomExitStatus ChatroomExitStatusOfPresence(const XmlElement* presence);

}  // namespace vesk
