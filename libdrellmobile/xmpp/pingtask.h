// Keeps a connection alive and finds a dead one: an XMPP ping to the server
// every period, and SignalTimeout when one goes unanswered for the time-out.
// An error answer counts as an answer. Wake-ups are delayed messages on the
// given queue, so the clock of that queue drives the pings.
//
// Owned by the task tree; signaling thread only.
#pragma once

#include <cstdint>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/xmpp/xmpptask.h"

namespace vesk {

class PingTask : public XmppTask, private drell_base::MessageHandler {
 public:
  PingTask(XmppTaskParentInterface* parent, drell_base::MessageQueue* message_queue, uint32_t ping_period_millis,
           uint32_t ping_timeout_millis);
  ~PingTask() override;

  bool HandleStanza(const XmlElement* stanza) override;

  sigslot::signal0<> SignalTimeout;

 private:
  int ProcessStart() override;
  void OnMessage(drell_base::Message* msg) override;

  drell_base::MessageQueue* message_queue_;
  uint32_t ping_period_millis_;
  uint32_t ping_timeout_millis_;
  uint32_t next_ping_time_;
  uint32_t ping_response_deadline_;  // 0 when no ping is outstanding
};

}  // namespace vesk
