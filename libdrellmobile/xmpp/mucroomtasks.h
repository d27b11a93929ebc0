// Finding a call's room and asking who is in it: the room lookup by call
// id, sent as a search to the maker's group-chat lookup service, and the
// occupants query sent to the room.
//
// Owned by the task tree; signaling thread only.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/iqtask.h"

namespace vesk {

struct MucRoomInfo {
  Jid jid;
  std::string name;
  std::string domain;
  std::string call_id;
};

class MucRoomLookupTask : public IqTask {
 public:
  MucRoomLookupTask(XmppTaskParentInterface* parent, const Jid& lookup_server_jid, const std::string& call_id);
  ~MucRoomLookupTask() override { SignalGone(this); }

  sigslot::signal2<MucRoomLookupTask*, const MucRoomInfo&> SignalRoomFound;
  // The runner deletes tasks on its own schedule; the connection manager,
  // which keeps its running lookups, forgets them here.
  sigslot::signal1<MucRoomLookupTask*> SignalGone;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

class MucRoomOccupantsQueryTask : public IqTask {
 public:
  MucRoomOccupantsQueryTask(XmppTaskParentInterface* parent, const Jid& room_jid);
  ~MucRoomOccupantsQueryTask() override {}

  sigslot::signal2<MucRoomOccupantsQueryTask*, const std::vector<std::string>&> SignalOccupants;

 protected:
  void HandleResult(const XmlElement* stanza) override;
};

}  // namespace vesk
