/*
 * Queues the stanzas that pass the filter and handles one per step, blocking when the queue is
 * empty.
 */
#include "libdrellmobile/xmpp/receivetask.h"

namespace vesk {

bool ReceiveTask::HandleStanza(const XmlElement* stanza) {
  if (!WantsStanza(stanza)) return false;
  QueueStanza(stanza);
  return true;
}

int ReceiveTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (stanza == nullptr) return STATE_BLOCKED;
  ReceiveStanza(stanza);
  return STATE_START;
}

}  // namespace vesk
