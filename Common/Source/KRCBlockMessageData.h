// A base-library message payload that carries one closure to the signaling
// thread. The payload owns its heap copy of the closure; deleting the
// payload releases it (and whatever the closure captured).
//
// Created on any thread, run and deleted on the signaling thread (or deleted
// wherever the message is cleared).
#pragma once

#include <atomic>
#include <functional>

#include "libdrellmobile/base/messagequeue.h"

class KRCBlockMessageData : public drell_base::MessageData {
 public:
  // `outstanding`, when given, counts the payloads alive (queued or running)
  // and must outlive the payload.
  explicit KRCBlockMessageData(std::function<void()> block, std::atomic<int>* outstanding = nullptr)
      : block_(std::move(block)), outstanding_(outstanding) {
    if (outstanding_) ++*outstanding_;
  }
  ~KRCBlockMessageData() override {
    block_ = nullptr;  // release what the closure captured first
    if (outstanding_) --*outstanding_;
  }

  void run() {
    if (block_) block_();
  }

 private:
  std::function<void()> block_;
  std::atomic<int>* outstanding_;
};
