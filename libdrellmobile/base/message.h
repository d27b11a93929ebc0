// A queued message and the payloads it may carry. A message holds either a
// payload object (pdata, owned by whoever receives the message) or a closure
// of its own (block, small ones stored in the message itself), or neither.
// Move-only, since the closure is: a message has one owner at a time.
//
// Not thread-safe by itself: a message is owned by the poster, then the
// queue, then the thread that receives it.
#pragma once

#include <cstdint>
#include <list>

#include "Platform/Dispatch/Block.h"

namespace drell_base {

class MessageHandler;

// Base of message payloads.
class MessageData {
 public:
  MessageData() {}
  virtual ~MessageData() {}
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// Deletes the object it holds when deleted; carries disposal messages.
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* data) : data_(data) {}
  ~DisposeData() override { delete data_; }

 private:
  T* data_;
};

inline constexpr uint32_t kMessageIdAny = static_cast<uint32_t>(-1);
inline constexpr uint32_t kMessageIdDispose = static_cast<uint32_t>(-2);
inline constexpr uint32_t kMaxMessageLatencyMs = 150;

// One cache line, closure and all, as Get hands it out; while it waits in a
// ready list it is a shorter record (messagereadylist.h), with nothing
// allocated for it. The ids sit in the closure's tail padding.
struct alignas(64) Message {
  Message() : message_id(0), ts_sensitive(0), phandler(nullptr), pdata(nullptr) {}
  Message(Message&&) noexcept = default;
  Message& operator=(Message&&) noexcept = default;

  bool Match(MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) && (id == kMessageIdAny || id == message_id);
  }
  // Everything but the closure, which stays with this message: what a peek
  // hands out, so a peeked closure is run or released once, by whoever
  // takes the message itself.
  Message Header() const {
    Message header;
    header.message_id = message_id;
    header.ts_sensitive = ts_sensitive;
    header.phandler = phandler;
    header.pdata = pdata;
    return header;
  }

  // Run by the handler that receives it; released with the message otherwise.
  [[no_unique_address]] plat::Block block;
  uint32_t message_id;
  // Millisecond time by which a time-sensitive message should run; 0 if not.
  uint32_t ts_sensitive;
  MessageHandler* phandler;
  // Owned by whoever receives the message.
  MessageData* pdata;
};
static_assert(sizeof(Message) == 64, "a message and its closure fill one cache line");

typedef std::list<Message> MessageList;

}  // namespace drell_base
