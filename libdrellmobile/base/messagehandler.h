// The receiver of queued messages. Destroying a handler removes every message
// still queued for it from every message queue (and releases senders that
// wait on synchronous sends to it), so it may go away with messages pending;
// a message its thread has already taken out of the queue is not recalled.
#pragma once

namespace drell_base {

struct Message;

class MessageHandler {
 public:
  virtual void OnMessage(Message* msg) = 0;
  virtual ~MessageHandler();

 protected:
  MessageHandler() {}
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
};

}  // namespace drell_base
