// A base-library message payload that carries one closure to the signaling
// thread, for a post that goes through the payload pointer; the async
// queues' own posts carry their closures in the message itself, which needs
// no payload at all. The payload owns the closure; deleting the payload
// releases it (and whatever the closure captured).
//
// Created on any thread, run and deleted on the signaling thread (or deleted
// wherever the message is cleared).
#pragma once

#include <utility>

#include "Platform/Dispatch/Block.h"
#include "libdrellmobile/base/messagequeue.h"

class KRCBlockMessageData : public drell_base::MessageData {
 public:
  explicit KRCBlockMessageData(plat::Block block) : block_(std::move(block)) {}

  void run() {
    if (block_) block_();
  }

 private:
  plat::Block block_;
};
