// Something the physical socket server polls: a descriptor, the events it
// wants, and what to do when they arrive. Events are one-shot: a dispatcher
// asks again (through its own operations) after each delivery.
//
// Used on the thread that runs the socket server.
#pragma once

#include <cstdint>

namespace drell_base {

enum DispatcherEvent {
  DE_READ = 0x0001,
  DE_WRITE = 0x0002,
  DE_CONNECT = 0x0004,
  DE_CLOSE = 0x0008,
  DE_ACCEPT = 0x0010,
};

class Dispatcher {
 public:
  virtual ~Dispatcher() {}
  virtual uint32_t GetRequestedEvents() = 0;
  virtual void OnPreEvent(uint32_t ff) = 0;
  virtual void OnEvent(uint32_t ff, int err) = 0;
  virtual int GetDescriptor() = 0;
  virtual bool IsDescriptorClosed() = 0;
};

}  // namespace drell_base
