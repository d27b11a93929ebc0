#include "Common/Source/KRCSignalingThreadMessageHandler.h"

#include "Common/Source/KRCBlockMessageData.h"

void KRCSignalingThreadMessageHandler::OnMessage(drell_base::Message* msg) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  if (msg->message_id == 0) {
    // Nothing to run; the closure and payload are ours to free all the same.
    msg->block = nullptr;
    delete msg->pdata;
    msg->pdata = nullptr;
    return;
  }
  if (msg->block) {
    msg->block();
    // What it captured goes now, before the thread takes the next message.
    msg->block = nullptr;
  }
  auto* data = static_cast<KRCBlockMessageData*>(msg->pdata);
  if (data) data->run();
  delete data;
  msg->pdata = nullptr;
}
