// The async queues' receiver on the signaling thread: every closure posted
// there is addressed to it. Destroying it removes its pending messages from
// every queue (their closures are released unrun).
//
// OnMessage runs on the signaling thread.
#pragma once

#include "Platform/Dispatch/Affinity.h"
#include "libdrellmobile/base/messagehandler.h"

class KRCSignalingThreadMessageHandler : public drell_base::MessageHandler {
 public:
  KRCSignalingThreadMessageHandler() = default;
  ~KRCSignalingThreadMessageHandler() override = default;

  // Id 0 is ignored; any other id runs the message's closure (carried in the
  // message, or in a KRCBlockMessageData payload), then releases the closure,
  // deletes the payload and clears the message's payload pointer.
  void OnMessage(drell_base::Message* msg) override;

 private:
  // The signaling thread, bound by the first message (Debug checks).
  plat::AffinityChecker affinityChecker_;
};
