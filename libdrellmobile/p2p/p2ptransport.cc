/*
 * Supplies the base transport with ICE channels, building each for one component with this
 * transport's content name and port allocator.
 */
#include "libdrellmobile/p2p/p2ptransport.h"

#include "libdrellmobile/p2p/p2ptransportchannel.h"

namespace corvid {

P2PTransport::P2PTransport(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
                           const std::string& content_name, PortAllocator* allocator)
    : Transport(signaling_thread, worker_thread, content_name, NS_PARLUX_P2P, allocator) {}

// Channels must go here: once the base destructor runs, virtual calls no longer reach this class's
// DestroyTransportChannel.
P2PTransport::~P2PTransport() { DestroyAllChannels(); }

TransportChannelImpl* P2PTransport::CreateTransportChannel(int component) {
  return new P2PTransportChannel(content_name(), component, this, port_allocator());
}

void P2PTransport::DestroyTransportChannel(TransportChannelImpl* channel) { delete channel; }

}  // namespace corvid
