// The chat-room module: one room, its members (ordered by their room JID)
// and the enter and exit exchanges, driven by the room's presences as the
// engine's peek-level handler sees them. See chatroommodule.h.
//
// Owned by the call model; signaling thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/xmppmodule.h"

namespace vesk {

// One occupant of the room, described entirely by the presence it holds. Its display name is not
// stored but cut from the room JID: the resource part is the nickname, so room@host/ann gives ann.
class XmppChatroomMemberImpl : public XmppChatroomMember {
 public:
  ~XmppChatroomMemberImpl() override {}
  XmppReturnStatus SetPresence(const XmppPresence* presence);

  const Jid member_jid() const override;
  // The occupant's real address is not offered here; callers get an empty Jid and have to identify
  // members by member_jid.
  const Jid full_jid() const override { return Jid(); }
  const XmppPresence* presence() const override { return presence_.get(); }
  const std::string name() const override { return member_jid().resource(); }

 private:
  std::unique_ptr<XmppPresence> presence_;
};

using JidMemberMap = std::map<Jid, std::unique_ptr<XmppChatroomMemberImpl>>;

// A cursor over the member map with three kinds of position: before the first member, on a member,
// and after the last. It holds a live map iterator, which erasing that member would leave
// dangling, so check IsValid before moving or reading.
class XmppChatroomMemberEnumeratorImpl : public XmppChatroomMemberEnumerator {
 public:
  // Both pointers belong to the module, which must outlive the enumerator.
  XmppChatroomMemberEnumeratorImpl(JidMemberMap* chatroom_jid_members, int* map_version);

  XmppChatroomMember* Current() override;
  // Compares the number kept in this object with the module's live counter. With 4 kept and the
  // counter moved on to 5, the enumerator is stale and a new one is needed.
  bool IsValid() override { return map_version_created_ == *map_version_; }
  bool IsBeforeFirst() override { return before_beginning_; }
  bool IsAfterLast() override { return iterator_ == map_->end(); }
  bool Next() override;
  bool Prev() override;

 private:
  JidMemberMap* map_;
  int map_version_created_;
  int* map_version_;
  JidMemberMap::iterator iterator_;
  // A std::map iterator has no position before begin(), so that state needs its own flag.
  bool before_beginning_;
};

class XmppChatroomModuleImpl : public XmppChatroomModule, public XmppModuleImpl, public XmppIqHandler {
 public:
  XmppChatroomModuleImpl();
  ~XmppChatroomModuleImpl() override;

  // The qualified name matters: an unqualified call here would call this same override again
  // without end.
  XmppReturnStatus RegisterEngine(XmppEngine* engine) override { return XmppModuleImpl::RegisterEngine(engine); }
  XmppReturnStatus set_chatroom_handler(XmppChatroomHandler* handler) override;
  XmppChatroomHandler* chatroom_handler() override { return chatroom_handler_; }
  XmppReturnStatus set_chatroom_jid(const Jid& chatroom_jid) override;
  const Jid& chatroom_jid() const override { return chatroom_jid_; }
  XmppReturnStatus set_nickname(const std::string& nickname) override;
  const std::string& nickname() const override { return nickname_; }
  const Jid member_jid() const override;
  XmppReturnStatus RequestEnterChatroom(const std::string& password, const std::string& client_version,
                                        const std::string& locale) override;
  XmppReturnStatus RequestExitChatroom() override;
  XmppReturnStatus RequestConnectionStatusChange(XmppPresenceConnectionStatus connection_status) override;
  size_t GetChatroomMemberCount() override { return chatroom_jid_members_.size(); }
  XmppReturnStatus CreateMemberEnumerator(XmppChatroomMemberEnumerator** enumerator) override;
  // Room subjects are not kept, so this is empty whatever the room's real subject is.
  const std::string subject() override { return std::string(); }
  ChatroomState state() override { return chatroom_state_; }
  XmppReturnStatus SendMessage(const XmlElement& message) override;

  // Nothing here sends tracked IQs.
  void HandleIqResponse(XmppIqEntry*, const XmlElement*) override {}
  bool HandleStanza(const XmlElement* stanza) override;

 private:
  XmppReturnStatus ChangeState(ChatroomState new_state, const XmlElement* stanza, bool is_server);
  void FireEnteredStatus(const XmlElement* presence, ChatroomEnterStatus status);
  void FireExitStatus(ChatroomExitStatus status);
  XmppReturnStatus ServerChangedOtherPresence(const XmlElement& presence_element);

  XmppChatroomHandler* chatroom_handler_;  // not owned; may be null
  Jid chatroom_jid_;
  std::string nickname_;
  ChatroomState chatroom_state_;
  // The map owns the members: erasing an entry destroys the member, and raw pointers to it die
  // too.
  JidMemberMap chatroom_jid_members_;
  // Enumerators watch this through a pointer; a change to the map that leaves it alone would let
  // them go on using old iterators.
  int chatroom_jid_members_version_;
};

}  // namespace vesk
