#include "Common/Source/KRCSignalingThreadMessageHandler.h"

#include "Common/Source/KRCBlockMessageData.h"

void KRCSignalingThreadMessageHandler::OnMessage(drell_base::Message* msg) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  if (msg->message_id == 0) {
    // Nothing to run; the payload is ours to free all the same.
    delete msg->pdata;
    msg->pdata = nullptr;
    return;
  }
  auto* data = static_cast<KRCBlockMessageData*>(msg->pdata);
  if (data) data->run();
  delete data;
  msg->pdata = nullptr;
}
