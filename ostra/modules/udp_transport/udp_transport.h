// The voice engine's own UDP transport: RTP and RTCP sockets, optional
// source-port sockets, a destination, filters for incoming packets and
// type of service. Configured from API threads, sent on from the send
// path; packets arrive on the socket manager's threads and reach the owner
// through UdpTransportData (under the callback lock, never the transport
// lock).
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/udp_transport/udp_socket_wrapper.h"
#include "ostra/modules/utility/module.h"

namespace ostra {

class UdpTransportData {
 public:
  virtual void IncomingRTPPacket(const int8_t* incomingRtpPacket, const int32_t rtpPacketLength,
                                 const char* fromIP, const uint16_t fromPort) = 0;
  virtual void IncomingRTCPPacket(const int8_t* incomingRtcpPacket, const int32_t rtcpPacketLength,
                                  const char* fromIP, const uint16_t fromPort) = 0;

 protected:
  virtual ~UdpTransportData() = default;
};

class UdpTransport : public Module, public Transport {
 public:
  enum { kIpAddressVersion6Length = 64, kIpAddressVersion4Length = 16 };
  enum ErrorCode {
    kNoSocketError = 0,
    kFailedToBindPort = 1,
    kIpAddressInvalid = 2,
    kAddressInvalid = 3,
    kSocketInvalid = 4,
    kPortInvalid = 5,
    kTosInvalid = 6,
    kMulticastAddressInvalid = 7,
    kQosError = 8,
    kSocketAlreadyInitialized = 9,
    kIpVersion6Error = 10,
    FILTER_ERROR = 11,
    kStartReceiveError = 12,
    kStopReceiveError = 13,
    kCannotFindLocalIp = 14,
    kTosError = 16,
    kNotInitialized = 17,
    kPcpError = 18
  };

  // Takes a reference on the process-wide socket manager.
  static UdpTransport* Create(const int32_t id, uint8_t& numSocketThreads);
  static void Destroy(UdpTransport* module);

  ~UdpTransport() override = default;

  virtual int32_t InitializeSendSockets(const char* ipAddr, const uint16_t rtpPort,
                                        const uint16_t rtcpPort = 0) = 0;
  virtual int32_t InitializeReceiveSockets(UdpTransportData* const packetCallback, const uint16_t rtpPort,
                                           const char* ipAddr = nullptr, const char* multicastIpAddr = nullptr,
                                           const uint16_t rtcpPort = 0) = 0;
  virtual int32_t InitializeSourcePorts(const uint16_t rtpPort, const uint16_t rtcpPort = 0) = 0;
  virtual int32_t SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const = 0;
  virtual int32_t ReceiveSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                           uint16_t& rtcpPort, char multicastIpAddr[kIpAddressVersion6Length]) const = 0;
  virtual int32_t SendSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                        uint16_t& rtcpPort) const = 0;
  virtual int32_t RemoteSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                          uint16_t& rtcpPort) const = 0;
  virtual int32_t SetQoS(const bool QoS, const int32_t serviceType, const uint32_t maxBitrate = 0,
                         const int32_t overrideDSCP = 0, const bool audio = false) = 0;
  virtual int32_t QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const = 0;
  virtual int32_t SetToS(const int32_t DSCP, const bool useSetSockOpt = false) = 0;
  virtual int32_t ToS(int32_t& DSCP, bool& useSetSockOpt) const = 0;
  virtual int32_t SetPCP(const int32_t PCP) = 0;
  virtual int32_t PCP(int32_t& PCP) const = 0;
  virtual int32_t EnableIpV6() = 0;
  virtual bool IpV6Enabled() const = 0;
  virtual int32_t SetFilterIP(const char filterIPAddress[kIpAddressVersion6Length]) = 0;
  virtual int32_t FilterIP(char filterIPAddress[kIpAddressVersion6Length]) const = 0;
  virtual int32_t SetFilterPorts(const uint16_t rtpFilterPort, const uint16_t rtcpFilterPort) = 0;
  virtual int32_t FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const = 0;
  virtual int32_t StartReceiving(const uint32_t numberOfSocketBuffers) = 0;
  virtual int32_t StopReceiving() = 0;
  virtual bool Receiving() const = 0;
  virtual bool SendSocketsInitialized() const = 0;
  virtual bool SourcePortsInitialized() const = 0;
  virtual bool ReceiveSocketsInitialized() const = 0;
  virtual int32_t SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP, uint16_t portnr = 0,
                          const char* ip = nullptr) = 0;
  virtual int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) = 0;
  virtual int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) = 0;
  virtual int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) = 0;
  virtual int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) = 0;
  virtual int32_t SetSendIP(const char* ipaddr) = 0;
  virtual int32_t SetSendPorts(const uint16_t rtpPort, const uint16_t rtcpPort = 0) = 0;
  virtual ErrorCode LastError() const = 0;
  virtual int32_t IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize,
                                  uint16_t& sourcePort) = 0;
};

}  // namespace ostra
