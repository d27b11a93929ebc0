// The call's own requests to its room: inviting people or circles (rung or
// only notified), the discovery of the room's name, conversation, features
// and form fields, and the listener for the conversation id the room
// announces.
//
// Owned by the task tree; signaling thread only. The listener never ends on
// its own: its owner stops it when the call leaves the room.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/iqtask.h"

namespace vesk {

enum TavloInviteType {
  INVITE_TAVLO = 0,
  INVITE_TAVLO_SYNC = 1,
  INVITE_TRANSFER = 2,
};

class TavloInviteTask : public IqTask {
 public:
  TavloInviteTask(XmppTaskParentInterface* parent, const Jid& room_jid, const std::vector<std::string>& user_ids,
                  const std::vector<std::string>& circle_ids, const std::string& start_context,
                  TavloInviteType invite_type, bool create_activity, bool ring);
  // The synchronising form: the call's invite without invitees.
  TavloInviteTask(XmppTaskParentInterface* parent, const Jid& room_jid, TavloInviteType invite_type,
                  bool create_activity, bool ring);
  ~TavloInviteTask() override {}

  sigslot::signal1<TavloInviteTask*> SignalInvited;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

class TavloDiscoveryTask : public IqTask {
 public:
  TavloDiscoveryTask(XmppTaskParentInterface* parent, const Jid& room_jid);
  ~TavloDiscoveryTask() override {}

  // (task, found, name, conversation id, features, form fields)
  sigslot::signal6<TavloDiscoveryTask*, bool, const std::string&, const std::string&, const std::set<std::string>&,
                   const std::map<std::string, std::string>&>
      SignalDiscovered;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

class ConversationIdListenerTask : public XmppTask {
 public:
  ConversationIdListenerTask(XmppTaskParentInterface* parent, const Jid& room_jid);
  ~ConversationIdListenerTask() override {}

  bool HandleStanza(const XmlElement* stanza) override;

  sigslot::signal2<ConversationIdListenerTask*, const std::string&> SignalConversationId;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  Jid room_jid_;
};

}  // namespace vesk
