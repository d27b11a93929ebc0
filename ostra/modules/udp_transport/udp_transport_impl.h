// The socket transport's implementation; see UdpTransport for its threads.
// Lock order: the filter lock before the callback lock on the receive
// path; the transport lock is never taken there.
#pragma once

#include "ostra/modules/udp_transport/udp_transport.h"

namespace ostra {

class CriticalSectionWrapper;
class RWLockWrapper;
class UdpSocketManager;

class UdpTransportImpl : public UdpTransport {
 public:
  UdpTransportImpl(const int32_t id, uint8_t& numSocketThreads);
  ~UdpTransportImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t InitializeSendSockets(const char* ipAddr, const uint16_t rtpPort, const uint16_t rtcpPort = 0) override;
  int32_t InitializeReceiveSockets(UdpTransportData* const packetCallback, const uint16_t rtpPort,
                                   const char* ipAddr = nullptr, const char* multicastIpAddr = nullptr,
                                   const uint16_t rtcpPort = 0) override;
  int32_t InitializeSourcePorts(const uint16_t rtpPort, const uint16_t rtcpPort = 0) override;
  int32_t SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const override;
  int32_t ReceiveSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort, uint16_t& rtcpPort,
                                   char multicastIpAddr[kIpAddressVersion6Length]) const override;
  int32_t SendSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                uint16_t& rtcpPort) const override;
  int32_t RemoteSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                  uint16_t& rtcpPort) const override;
  int32_t SetQoS(const bool QoS, const int32_t serviceType, const uint32_t maxBitrate = 0,
                 const int32_t overrideDSCP = 0, const bool audio = false) override;
  int32_t QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const override;
  int32_t SetToS(const int32_t DSCP, const bool useSetSockOpt = false) override;
  int32_t ToS(int32_t& DSCP, bool& useSetSockOpt) const override;
  int32_t SetPCP(const int32_t PCP) override;
  int32_t PCP(int32_t& PCP) const override;
  int32_t EnableIpV6() override;
  bool IpV6Enabled() const override;
  int32_t SetFilterIP(const char filterIPAddress[kIpAddressVersion6Length]) override;
  int32_t FilterIP(char filterIPAddress[kIpAddressVersion6Length]) const override;
  int32_t SetFilterPorts(const uint16_t rtpFilterPort, const uint16_t rtcpFilterPort) override;
  int32_t FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const override;
  int32_t StartReceiving(const uint32_t numberOfSocketBuffers) override;
  int32_t StopReceiving() override;
  bool Receiving() const override;
  bool SendSocketsInitialized() const override;
  bool SourcePortsInitialized() const override;
  bool ReceiveSocketsInitialized() const override;
  int32_t SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP, uint16_t portnr = 0,
                  const char* ip = nullptr) override;
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) override;
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) override;
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) override;
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) override;
  int32_t SetSendIP(const char* ipaddr) override;
  int32_t SetSendPorts(const uint16_t rtpPort, const uint16_t rtcpPort = 0) override;
  ErrorCode LastError() const override;
  int32_t IPAddressCached(const SocketAddress& address, char* ip, uint32_t& ipSize, uint16_t& sourcePort) override;

  // Transport.
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  static bool IsIpAddressValid(const char* ipaddr, const bool ipV6);
  static int32_t IPAddress(const SocketAddress& address, char* ip, uint32_t& ipSize, uint16_t& sourcePort);

 protected:
  void IncomingRTPFunction(const int8_t* rtpPacket, int32_t rtpPacketLength, const SocketAddress* fromSocket);
  void IncomingRTCPFunction(const int8_t* rtcpPacket, int32_t rtcpPacketLength, const SocketAddress* fromSocket);

 private:
  static void IncomingRTPCallback(CallbackObj obj, const int8_t* rtpPacket, int32_t rtpPacketLength,
                                  const SocketAddress* from);
  static void IncomingRTCPCallback(CallbackObj obj, const int8_t* rtcpPacket, int32_t rtcpPacketLength,
                                   const SocketAddress* from);
  void CloseSendSockets();
  void CloseReceiveSockets();
  void BuildRemoteRTPAddr();
  void BuildRemoteRTCPAddr();
  void BuildSockaddrIn(uint16_t portnr, const char* ip, SocketAddress& remoteAddr) const;
  ErrorCode BindLocalRTPSocket();
  ErrorCode BindLocalRTCPSocket();
  ErrorCode BindRTPSendSocket();
  ErrorCode BindRTCPSendSocket();
  bool FilterIPAddress(const SocketAddress* fromAddress);
  bool SetSockOptUsed() const;
  int32_t EnableQoS(int32_t serviceType, bool audio, uint32_t maxBitrate, int32_t overrideDSCP);
  int32_t DisableQoS();
  UdpSocketWrapper* SendRtpSocket() const;
  UdpSocketWrapper* SendRtcpSocket() const;

  int32_t _id;
  UdpSocketManager* _mgr;
  mutable ErrorCode _lastError = kNoSocketError;
  CriticalSectionWrapper* _crit;
  CriticalSectionWrapper* _critFilter;
  CriticalSectionWrapper* _critPacketCallback;
  RWLockWrapper* _cachLock;

  uint16_t _destPort = 0;
  uint16_t _destPortRTCP = 0;
  uint16_t _localPort = 0;
  uint16_t _localPortRTCP = 0;
  uint16_t _srcPort = 0;
  uint16_t _srcPortRTCP = 0;
  uint16_t _fromPort = 0;
  uint16_t _fromPortRTCP = 0;

  char _fromIP[kIpAddressVersion6Length] = {0};
  char _destIP[kIpAddressVersion6Length] = {0};
  char _localIP[kIpAddressVersion6Length] = {0};
  char _localMulticastIP[kIpAddressVersion6Length] = {0};

  UdpSocketWrapper* _ptrRtpSocket = nullptr;
  UdpSocketWrapper* _ptrRtcpSocket = nullptr;
  UdpSocketWrapper* _ptrSendRtpSocket = nullptr;
  UdpSocketWrapper* _ptrSendRtcpSocket = nullptr;

  SocketAddress _remoteRTPAddr{};
  SocketAddress _remoteRTCPAddr{};
  SocketAddress _localRTPAddr{};
  SocketAddress _localRTCPAddr{};

  int32_t _tos = 0;
  bool _receiving = false;
  bool _useSetSockOpt = false;
  bool _qos = false;
  int32_t _pcp = 0;
  bool _ipV6Enabled = false;
  int32_t _serviceType = 0;
  int32_t _overrideDSCP = 0;
  uint32_t _maxBitrate = 0;

  SocketAddress _previousAddress{};
  char _previousIP[kIpAddressVersion6Length] = {0};
  uint32_t _previousIPSize = 0;
  uint16_t _previousSourcePort = 0;

  SocketAddress _filterIPAddress{};
  uint16_t _rtpFilterPort = 0;
  uint16_t _rtcpFilterPort = 0;

  UdpTransportData* _packetCallback = nullptr;
};

}  // namespace ostra
