// The concrete transport whose channels are ICE channels.
#pragma once

#include <string>

#include "libdrellmobile/p2p/transport.h"

namespace corvid {

class P2PTransport : public Transport {
 public:
  P2PTransport(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
               const std::string& content_name, PortAllocator* allocator);
  ~P2PTransport() override;

 protected:
  // Returns a channel made with `new`; it has to be given back through DestroyTransportChannel,
  // which deletes it.
  TransportChannelImpl* CreateTransportChannel(int component) override;
  void DestroyTransportChannel(TransportChannelImpl* channel) override;
};

}  // namespace corvid
