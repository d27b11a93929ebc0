// The socket transport's receive path, on the socket manager's threads: the
// address and port filters, then the owner's callback.
#include <arpa/inet.h>

#include <cstring>

#include "ostra/modules/udp_transport/udp_transport_impl.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

void UdpTransportImpl::IncomingRTPCallback(CallbackObj obj, const int8_t* rtpPacket, int32_t rtpPacketLength,
                                           const SocketAddress* from) {
  if (rtpPacket && rtpPacketLength > 0) {
    static_cast<UdpTransportImpl*>(obj)->IncomingRTPFunction(rtpPacket, rtpPacketLength, from);
  }
}

void UdpTransportImpl::IncomingRTCPCallback(CallbackObj obj, const int8_t* rtcpPacket, int32_t rtcpPacketLength,
                                            const SocketAddress* from) {
  if (rtcpPacket && rtcpPacketLength > 0) {
    static_cast<UdpTransportImpl*>(obj)->IncomingRTCPFunction(rtcpPacket, rtcpPacketLength, from);
  }
}

bool UdpTransportImpl::FilterIPAddress(const SocketAddress* fromAddress) {
  if (fromAddress->sa.sa_family == AF_INET) {
    if (_filterIPAddress.sa.sa_family == AF_INET && _filterIPAddress.in4.sin_addr.s_addr != 0 &&
        _filterIPAddress.in4.sin_addr.s_addr != fromAddress->in4.sin_addr.s_addr) {
      return false;
    }
    return true;
  }
  if (fromAddress->sa.sa_family == AF_INET6) {
    if (_filterIPAddress.sa.sa_family == AF_INET6) {
      uint32_t filter[4];
      uint32_t from[4];
      std::memcpy(filter, &_filterIPAddress.in6.sin6_addr, 16);
      std::memcpy(from, &fromAddress->in6.sin6_addr, 16);
      for (int i = 0; i < 4; ++i) {
        if (filter[i] != 0 && filter[i] != from[i]) return false;
      }
    }
    return true;
  }
  Trace::Add(kTraceError, kTraceTransport, _id, "UdpTransportImpl::FilterIPAddress() unknown address family");
  return false;
}

void UdpTransportImpl::IncomingRTPFunction(const int8_t* rtpPacket, int32_t rtpPacketLength,
                                           const SocketAddress* fromSocket) {
  char ipAddress[kIpAddressVersion6Length] = {0};
  uint32_t ipAddressLength = kIpAddressVersion6Length;
  uint16_t portNr = 0;
  {
    CriticalSectionScoped cs(_critFilter);
    if (!FilterIPAddress(fromSocket)) {
      Trace::Add(kTraceStream, kTraceTransport, _id, "Incoming RTP packet blocked by IP filter");
      return;
    }
    if (IPAddressCached(*fromSocket, ipAddress, ipAddressLength, portNr) < 0) {
      Trace::Add(kTraceError, kTraceTransport, _id,
                 "UdpTransportImpl::IncomingRTPFunction - Cannot get sender information");
    } else {
      std::memcpy(_fromIP, ipAddress, kIpAddressVersion6Length);
    }
    if (_rtpFilterPort && _rtpFilterPort != portNr) {
      Trace::Add(kTraceStream, kTraceTransport, _id,
                 "Incoming RTP packet blocked by filter incoming from port:%d allowed port:%d", portNr,
                 _rtpFilterPort);
      _fromIP[0] = '\0';
      return;
    }
    _fromPort = portNr;
  }
  CriticalSectionScoped cs(_critPacketCallback);
  if (_packetCallback) {
    Trace::Add(kTraceStream, kTraceTransport, _id, "Incoming RTP packet from ip:%s port:%d", ipAddress, portNr);
    _packetCallback->IncomingRTPPacket(rtpPacket, rtpPacketLength, ipAddress, portNr);
  }
}

void UdpTransportImpl::IncomingRTCPFunction(const int8_t* rtcpPacket, int32_t rtcpPacketLength,
                                            const SocketAddress* fromSocket) {
  char ipAddress[kIpAddressVersion6Length] = {0};
  uint32_t ipAddressLength = kIpAddressVersion6Length;
  uint16_t portNr = 0;
  {
    CriticalSectionScoped cs(_critFilter);
    if (!FilterIPAddress(fromSocket)) {
      Trace::Add(kTraceStream, kTraceTransport, _id, "Incoming RTCP packet blocked by IP filter");
      return;
    }
    if (IPAddressCached(*fromSocket, ipAddress, ipAddressLength, portNr) < 0) {
      Trace::Add(kTraceError, kTraceTransport, _id,
                 "UdpTransportImpl::IncomingRTCPFunction - Cannot get sender information");
    } else {
      std::memcpy(_fromIP, ipAddress, kIpAddressVersion6Length);
    }
    if (_rtcpFilterPort && _rtcpFilterPort != portNr) {
      Trace::Add(kTraceStream, kTraceTransport, _id,
                 "Incoming RTCP packet blocked by filter incoming from port:%d allowed port:%d", portNr,
                 _rtcpFilterPort);
      return;
    }
    _fromPortRTCP = portNr;
  }
  CriticalSectionScoped cs(_critPacketCallback);
  if (_packetCallback) {
    Trace::Add(kTraceStream, kTraceTransport, _id, "Incoming RTCP packet from ip:%s port:%d", ipAddress, portNr);
    _packetCallback->IncomingRTCPPacket(rtcpPacket, rtcpPacketLength, ipAddress, portNr);
  }
}

}  // namespace ostra