#include "ostra/modules/udp_transport/udp_transport_impl.h"

#include <arpa/inet.h>
#include <netinet/ip.h>

#include <cstring>

#include "ostra/modules/udp_transport/udp_socket_manager.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
const char kAnyIpV4[] = "0.0.0.0";
const char kAnyIpV6[] = "0000:0000:0000:0000:0000:0000:0000:0000";

bool IsMulticastIpV4(const char* ip) {
  in_addr addr{};
  if (inet_pton(AF_INET, ip, &addr) != 1) return false;
  const uint32_t host = ntohl(addr.s_addr);
  return host >= 0xE0000000u && host <= 0xEFFFFFFFu;
}

void CopyIp(char* dst, const char* src, bool ipV6) {
  const size_t max = ipV6 ? UdpTransport::kIpAddressVersion6Length : UdpTransport::kIpAddressVersion4Length;
  // Zero-filled to the field's end, as callers compare whole fields.
  const size_t length = strnlen(src, max - 1);
  std::memset(dst, 0, max);
  std::memcpy(dst, src, length);
}
}  // namespace

UdpTransport* UdpTransport::Create(const int32_t id, uint8_t& numSocketThreads) {
  return new UdpTransportImpl(id, numSocketThreads);
}

void UdpTransport::Destroy(UdpTransport* module) { delete module; }

UdpTransportImpl::UdpTransportImpl(const int32_t id, uint8_t& numSocketThreads)
    : _id(id),
      _mgr(UdpSocketManager::Create(id, numSocketThreads)),
      _crit(CriticalSectionWrapper::CreateCriticalSection()),
      _critFilter(CriticalSectionWrapper::CreateCriticalSection()),
      _critPacketCallback(CriticalSectionWrapper::CreateCriticalSection()),
      _cachLock(RWLockWrapper::CreateRWLock()) {
  Trace::Add(kTraceMemory, kTraceTransport, id, "%s created", "UdpTransportImpl");
}

UdpTransportImpl::~UdpTransportImpl() {
  CloseSendSockets();
  CloseReceiveSockets();
  delete _crit;
  delete _critFilter;
  delete _critPacketCallback;
  delete _cachLock;
  UdpSocketManager::Return();
  Trace::Add(kTraceMemory, kTraceTransport, _id, "%s deleted", "~UdpTransportImpl");
}

int32_t UdpTransportImpl::ChangeUniqueId(const int32_t id) {
  CriticalSectionScoped cs(_crit);
  _id = id;
  if (_mgr) _mgr->ChangeUniqueId(id);
  for (UdpSocketWrapper* s : {_ptrRtpSocket, _ptrRtcpSocket, _ptrSendRtpSocket, _ptrSendRtcpSocket}) {
    if (s) s->ChangeUniqueId(id);
  }
  return 0;
}

int32_t UdpTransportImpl::TimeUntilNextProcess() { return 100; }

int32_t UdpTransportImpl::Process() { return 0; }

UdpTransport::ErrorCode UdpTransportImpl::LastError() const { return _lastError; }

bool UdpTransportImpl::SetSockOptUsed() const { return _useSetSockOpt; }

void UdpTransportImpl::CloseReceiveSockets() {
  if (_ptrRtpSocket) {
    _ptrRtpSocket->CloseBlocking();
    _ptrRtpSocket = nullptr;
  }
  if (_ptrRtcpSocket) {
    _ptrRtcpSocket->CloseBlocking();
    _ptrRtcpSocket = nullptr;
  }
  _receiving = false;
}

void UdpTransportImpl::CloseSendSockets() {
  if (_ptrSendRtpSocket) {
    _ptrSendRtpSocket->CloseBlocking();
    _ptrSendRtpSocket = nullptr;
  }
  if (_ptrSendRtcpSocket) {
    _ptrSendRtcpSocket->CloseBlocking();
    _ptrSendRtcpSocket = nullptr;
  }
}

void UdpTransportImpl::BuildSockaddrIn(uint16_t portnr, const char* ip, SocketAddress& remoteAddr) const {
  std::memset(&remoteAddr, 0, sizeof(remoteAddr));
  if (_ipV6Enabled) {
    remoteAddr.in6.sin6_family = AF_INET6;
    remoteAddr.in6.sin6_port = htons(portnr);
    inet_pton(AF_INET6, ip, &remoteAddr.in6.sin6_addr);
  } else {
    remoteAddr.in4.sin_family = AF_INET;
    remoteAddr.in4.sin_port = htons(portnr);
    inet_pton(AF_INET, ip, &remoteAddr.in4.sin_addr);
  }
}

void UdpTransportImpl::BuildRemoteRTPAddr() { BuildSockaddrIn(_destPort, _destIP, _remoteRTPAddr); }

void UdpTransportImpl::BuildRemoteRTCPAddr() { BuildSockaddrIn(_destPortRTCP, _destIP, _remoteRTCPAddr); }

UdpTransport::ErrorCode UdpTransportImpl::BindLocalRTPSocket() {
  if (_ptrRtpSocket == nullptr) return kSocketInvalid;
  BuildSockaddrIn(_localPort, _localIP, _localRTPAddr);
  if (!_ptrRtpSocket->Bind(_localRTPAddr)) {
    Trace::Add(kTraceWarning, kTraceTransport, _id, "Failed to bind to port:%d ", _localPort);
    return kFailedToBindPort;
  }
  if (_localMulticastIP[0] != '\0') {
    ip_mreq mreq{};
    inet_pton(AF_INET, _localMulticastIP, &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (!_ptrRtpSocket->SetSockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const int8_t*>(&mreq),
                                   sizeof(mreq))) {
      Trace::Add(kTraceError, kTraceTransport, _id, "setsockopt() for multicast failed, not closing socket");
    } else {
      Trace::Add(kTraceDebugInfo, kTraceTransport, _id, "multicast group successfully joined");
    }
  }
  return kNoSocketError;
}

UdpTransport::ErrorCode UdpTransportImpl::BindLocalRTCPSocket() {
  if (_ptrRtcpSocket == nullptr) return kSocketInvalid;
  BuildSockaddrIn(_localPortRTCP, _localIP, _localRTCPAddr);
  if (!_ptrRtcpSocket->Bind(_localRTCPAddr)) {
    Trace::Add(kTraceWarning, kTraceTransport, _id, "Failed to bind to port:%d ", _localPortRTCP);
    return kFailedToBindPort;
  }
  if (_localMulticastIP[0] != '\0') {
    ip_mreq mreq{};
    inet_pton(AF_INET, _localMulticastIP, &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (!_ptrRtcpSocket->SetSockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const int8_t*>(&mreq),
                                    sizeof(mreq))) {
      Trace::Add(kTraceError, kTraceTransport, _id, "setsockopt() for multicast failed, not closing socket");
    } else {
      Trace::Add(kTraceDebugInfo, kTraceTransport, _id, "multicast group successfully joined");
    }
  }
  return kNoSocketError;
}

int32_t UdpTransportImpl::InitializeReceiveSockets(UdpTransportData* const packetCallback, const uint16_t portnr,
                                                   const char* ip, const char* multicastIpAddr,
                                                   const uint16_t rtcpPort) {
  {
    CriticalSectionScoped cs(_critPacketCallback);
    _packetCallback = packetCallback;
    if (packetCallback == nullptr) {
      Trace::Add(kTraceStateInfo, kTraceTransport, _id, "Closing down receive sockets");
      return 0;
    }
  }
  CriticalSectionScoped cs(_crit);
  CloseReceiveSockets();
  if (portnr == 0) {
    if (_destPort == 0) {
      Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets port 0 not allowed");
      _lastError = kPortInvalid;
      return -1;
    }
    _localPort = _destPort;
  } else {
    _localPort = portnr;
  }
  if (rtcpPort) {
    _localPortRTCP = rtcpPort;
  } else {
    _localPortRTCP = static_cast<uint16_t>(_localPort + 1);
    Trace::Add(kTraceStateInfo, kTraceTransport, _id,
               "InitializeReceiveSockets RTCP port not configured using RTP port+1=%d", _localPortRTCP);
  }
  if (ip) {
    if (!IsIpAddressValid(ip, IpV6Enabled())) {
      Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets invalid IP address");
      _lastError = kIpAddressInvalid;
      return -1;
    }
    CopyIp(_localIP, ip, IpV6Enabled());
  } else {
    CopyIp(_localIP, IpV6Enabled() ? kAnyIpV6 : kAnyIpV4, IpV6Enabled());
  }
  _localMulticastIP[0] = '\0';
  if (multicastIpAddr && !IpV6Enabled()) {
    if (!IsIpAddressValid(multicastIpAddr, false)) {
      Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets invalid IP address");
      _lastError = kIpAddressInvalid;
      return -1;
    }
    CopyIp(_localMulticastIP, multicastIpAddr, false);
  }
  if (_mgr == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets no socket manager");
    return -1;
  }
  _useSetSockOpt = false;
  _tos = 0;
  _pcp = 0;
  _ptrRtpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, this, IncomingRTPCallback, IpV6Enabled());
  _ptrRtcpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, this, IncomingRTCPCallback, IpV6Enabled());
  ErrorCode retVal = BindLocalRTPSocket();
  if (retVal != kNoSocketError) {
    Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets faild to bind RTP socket");
    _lastError = retVal;
    CloseReceiveSockets();
    return -1;
  }
  retVal = BindLocalRTCPSocket();
  if (retVal != kNoSocketError) {
    _lastError = retVal;
    Trace::Add(kTraceError, kTraceTransport, _id, "InitializeReceiveSockets faild to bind RTCP socket");
    CloseReceiveSockets();
    return -1;
  }
  return 0;
}

int32_t UdpTransportImpl::InitializeSourcePorts(const uint16_t rtpPort, const uint16_t rtcpPort) {
  if (rtpPort == 0) {
    Trace::Add(kTraceError, kTraceTransport, _id, "InitializeSourcePorts port 0 not allowed");
    _lastError = kPortInvalid;
    return -1;
  }
  CriticalSectionScoped cs(_crit);
  CloseSendSockets();
  if (_mgr == nullptr) return -1;
  _srcPort = rtpPort;
  _srcPortRTCP = rtcpPort == 0 ? static_cast<uint16_t>(rtpPort + 1) : rtcpPort;
  _useSetSockOpt = false;
  _tos = 0;
  _pcp = 0;
  _ptrSendRtpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, nullptr, nullptr, IpV6Enabled());
  _ptrSendRtcpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, nullptr, nullptr, IpV6Enabled());
  ErrorCode retVal = BindRTPSendSocket();
  if (retVal == kNoSocketError) retVal = BindRTCPSendSocket();
  if (retVal != kNoSocketError) {
    _lastError = retVal;
    return -1;
  }
  return 0;
}

UdpTransport::ErrorCode UdpTransportImpl::BindRTPSendSocket() {
  if (!_ptrSendRtpSocket) return kSocketInvalid;
  if (!_ptrSendRtpSocket->ValidHandle()) return kIpAddressInvalid;
  SocketAddress addr{};
  BuildSockaddrIn(_srcPort, IpV6Enabled() ? "::" : kAnyIpV4, addr);
  if (!_ptrSendRtpSocket->Bind(addr)) {
    Trace::Add(kTraceWarning, kTraceTransport, _id, "Failed to bind to port:%d ", _srcPort);
    return kFailedToBindPort;
  }
  return kNoSocketError;
}

UdpTransport::ErrorCode UdpTransportImpl::BindRTCPSendSocket() {
  if (!_ptrSendRtcpSocket) return kSocketInvalid;
  if (!_ptrSendRtcpSocket->ValidHandle()) return kIpAddressInvalid;
  SocketAddress addr{};
  BuildSockaddrIn(_srcPortRTCP, IpV6Enabled() ? "::" : kAnyIpV4, addr);
  if (!_ptrSendRtcpSocket->Bind(addr)) {
    Trace::Add(kTraceWarning, kTraceTransport, _id, "Failed to bind to port:%d ", _srcPortRTCP);
    return kFailedToBindPort;
  }
  return kNoSocketError;
}

int32_t UdpTransportImpl::SourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const {
  CriticalSectionScoped cs(_crit);
  rtpPort = _srcPort != 0 ? _srcPort : _localPort;
  rtcpPort = _srcPortRTCP != 0 ? _srcPortRTCP : _localPortRTCP;
  return 0;
}

int32_t UdpTransportImpl::ReceiveSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                                   uint16_t& rtcpPort,
                                                   char multicastIpAddr[kIpAddressVersion6Length]) const {
  CriticalSectionScoped cs(_crit);
  rtpPort = _localPort;
  rtcpPort = _localPortRTCP;
  if (ipAddr) CopyIp(ipAddr, _localIP, IpV6Enabled());
  if (multicastIpAddr) CopyIp(multicastIpAddr, _localMulticastIP, IpV6Enabled());
  return 0;
}

int32_t UdpTransportImpl::SendSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                                uint16_t& rtcpPort) const {
  CriticalSectionScoped cs(_crit);
  rtpPort = _destPort;
  rtcpPort = _destPortRTCP;
  CopyIp(ipAddr, _destIP, IpV6Enabled());
  return 0;
}

int32_t UdpTransportImpl::RemoteSocketInformation(char ipAddr[kIpAddressVersion6Length], uint16_t& rtpPort,
                                                  uint16_t& rtcpPort) const {
  CriticalSectionScoped cs(_critFilter);
  rtpPort = _fromPort;
  rtcpPort = _fromPortRTCP;
  CopyIp(ipAddr, _fromIP, IpV6Enabled());
  return 0;
}

UdpSocketWrapper* UdpTransportImpl::SendRtpSocket() const { return _ptrSendRtpSocket ? _ptrSendRtpSocket : _ptrRtpSocket; }

UdpSocketWrapper* UdpTransportImpl::SendRtcpSocket() const {
  return _ptrSendRtcpSocket ? _ptrSendRtcpSocket : _ptrRtcpSocket;
}

int32_t UdpTransportImpl::StartReceiving(uint32_t /*numberOfSocketBuffers*/) {
  CriticalSectionScoped cs(_crit);
  if (_receiving) return 0;
  if (_ptrRtpSocket) {
    if (!_ptrRtpSocket->StartReceiving()) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Failed to start receive on RTP socket");
      _lastError = kStartReceiveError;
      return -1;
    }
  }
  if (_ptrRtcpSocket) {
    if (!_ptrRtcpSocket->StartReceiving()) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Failed to start receive on RTCP socket");
      _lastError = kStartReceiveError;
      return -1;
    }
  }
  if (_ptrRtpSocket == nullptr && _ptrRtcpSocket == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Failed to StartReceiving, no socket initialized");
    _lastError = kStartReceiveError;
    return -1;
  }
  _receiving = true;
  return 0;
}

bool UdpTransportImpl::Receiving() const { return _receiving; }

int32_t UdpTransportImpl::StopReceiving() {
  CriticalSectionScoped cs(_crit);
  _receiving = false;
  if (_ptrRtpSocket && !_ptrRtpSocket->StopReceiving()) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Failed to stop receiving on RTP socket");
    _lastError = kStopReceiveError;
    return -1;
  }
  if (_ptrRtcpSocket && !_ptrRtcpSocket->StopReceiving()) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Failed to stop receiving on RTCP socket");
    _lastError = kStopReceiveError;
    return -1;
  }
  return 0;
}

int32_t UdpTransportImpl::InitializeSendSockets(const char* ipaddr, const uint16_t rtpPort, const uint16_t rtcpPort) {
  {
    CriticalSectionScoped cs(_crit);
    _destPort = rtpPort;
    _destPortRTCP = rtcpPort == 0 ? static_cast<uint16_t>(_destPort + 1) : rtcpPort;
    if (ipaddr == nullptr) {
      if (!IsIpAddressValid(_destIP, IpV6Enabled())) {
        _destPort = 0;
        _destPortRTCP = 0;
        _lastError = kIpAddressInvalid;
        return -1;
      }
    } else {
      if (IsIpAddressValid(ipaddr, IpV6Enabled())) {
        CopyIp(_destIP, ipaddr, IpV6Enabled());
      } else {
        _destPort = 0;
        _destPortRTCP = 0;
        _lastError = kIpAddressInvalid;
        return -1;
      }
    }
    BuildRemoteRTPAddr();
    BuildRemoteRTCPAddr();
  }
  if (_ipV6Enabled) {
    if (_qos) {
      Trace::Add(kTraceWarning, kTraceTransport, _id, "QOS is enabled but will be ignored since IPv6 is enabled");
    }
    return 0;
  }
  if (IsMulticastIpV4(_destIP)) {
    CriticalSectionScoped cs(_crit);
    UdpSocketWrapper* rtpSock = SendRtpSocket();
    UdpSocketWrapper* rtcpSock = SendRtcpSocket();
    if (rtpSock == nullptr || !rtpSock->ValidHandle() || rtcpSock == nullptr || !rtcpSock->ValidHandle()) {
      _lastError = kSocketInvalid;
      return -1;
    }
    const int32_t iOptVal = 64;
    if (!rtpSock->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const int8_t*>(&iOptVal),
                             sizeof(iOptVal))) {
      Trace::Add(kTraceError, kTraceTransport, _id, "setsockopt for multicast error on RTP socket");
      _ptrRtpSocket->CloseBlocking();
      _ptrRtpSocket = nullptr;
      _lastError = kMulticastAddressInvalid;
      return -1;
    }
    if (!rtcpSock->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const int8_t*>(&iOptVal),
                              sizeof(iOptVal))) {
      Trace::Add(kTraceError, kTraceTransport, _id, "setsockopt for multicast error on RTCP socket");
      _ptrRtpSocket->CloseBlocking();
      _ptrRtpSocket = nullptr;
      _lastError = kMulticastAddressInvalid;
      return -1;
    }
  }
  return 0;
}

bool UdpTransportImpl::SendSocketsInitialized() const {
  CriticalSectionScoped cs(_crit);
  return _ptrSendRtpSocket != nullptr || _destPort != 0;
}

bool UdpTransportImpl::ReceiveSocketsInitialized() const { return _ptrRtpSocket != nullptr; }

bool UdpTransportImpl::SourcePortsInitialized() const { return _ptrSendRtpSocket != nullptr; }

int32_t UdpTransportImpl::SendRaw(const int8_t* data, uint32_t length, int32_t isRTCP, uint16_t portnr,
                                  const char* ip) {
  CriticalSectionScoped cs(_crit);
  UdpSocketWrapper* sock = isRTCP ? SendRtcpSocket() : SendRtpSocket();
  if (sock == nullptr) return -1;
  SocketAddress to{};
  if (ip && portnr) {
    BuildSockaddrIn(portnr, ip, to);
  } else if (ip) {
    BuildSockaddrIn(isRTCP ? _destPortRTCP : _destPort, ip, to);
  } else if (portnr) {
    BuildSockaddrIn(portnr, _destIP, to);
  } else {
    to = isRTCP ? _remoteRTCPAddr : _remoteRTPAddr;
  }
  return sock->SendTo(data, static_cast<int32_t>(length), to);
}

int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) {
  CriticalSectionScoped cs(_crit);
  UdpSocketWrapper* sock = SendRtpSocket();
  return sock ? sock->SendTo(data, static_cast<int32_t>(length), to) : -1;
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length, const SocketAddress& to) {
  CriticalSectionScoped cs(_crit);
  UdpSocketWrapper* sock = SendRtcpSocket();
  return sock ? sock->SendTo(data, static_cast<int32_t>(length), to) : -1;
}

int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t rtpPort) {
  CriticalSectionScoped cs(_crit);
  SocketAddress to = _remoteRTPAddr;
  if (to.sa.sa_family == AF_INET6) {
    to.in6.sin6_port = htons(rtpPort);
  } else {
    to.in4.sin_port = htons(rtpPort);
  }
  UdpSocketWrapper* sock = SendRtpSocket();
  return sock ? sock->SendTo(data, static_cast<int32_t>(length), to) : -1;
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t rtcpPort) {
  CriticalSectionScoped cs(_crit);
  SocketAddress to = _remoteRTCPAddr;
  if (to.sa.sa_family == AF_INET6) {
    to.in6.sin6_port = htons(rtcpPort);
  } else {
    to.in4.sin_port = htons(rtcpPort);
  }
  UdpSocketWrapper* sock = SendRtcpSocket();
  return sock ? sock->SendTo(data, static_cast<int32_t>(length), to) : -1;
}

int UdpTransportImpl::SendPacket(int /*channel*/, const void* data, int length) {
  Trace::Add(kTraceStream, kTraceTransport, _id, "%s", "SendPacket");
  CriticalSectionScoped cs(_crit);
  if (_destIP[0] == 0 || _destPort == 0) return -1;
  if (_ptrSendRtpSocket == nullptr && _ptrRtpSocket == nullptr) {
    Trace::Add(kTraceStateInfo, kTraceTransport, _id,
               "Creating RTP socket since no receive or source socket is configured");
    _ptrRtpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, this, IncomingRTPCallback, IpV6Enabled());
    CopyIp(_localIP, IpV6Enabled() ? kAnyIpV6 : kAnyIpV4, IpV6Enabled());
    _localPort = _destPort;
    if (BindLocalRTPSocket() != kNoSocketError) {
      Trace::Add(kTraceError, kTraceTransport, _id, "SendPacket() failed to bind RTP socket");
      if (_ptrRtpSocket) _ptrRtpSocket->CloseBlocking();
      _ptrRtpSocket = nullptr;
      return -1;
    }
  }
  UdpSocketWrapper* sock = SendRtpSocket();
  return sock->SendTo(static_cast<const int8_t*>(data), length, _remoteRTPAddr);
}

int UdpTransportImpl::SendRTCPPacket(int /*channel*/, const void* data, int length) {
  CriticalSectionScoped cs(_crit);
  if (_destIP[0] == 0 || _destPortRTCP == 0) return -1;
  if (_ptrSendRtcpSocket == nullptr && _ptrRtcpSocket == nullptr) {
    Trace::Add(kTraceStateInfo, kTraceTransport, _id,
               "Creating RTCP socket since no receive or source socket is configured");
    _ptrRtcpSocket = UdpSocketWrapper::CreateSocket(_id, _mgr, this, IncomingRTCPCallback, IpV6Enabled());
    CopyIp(_localIP, IpV6Enabled() ? kAnyIpV6 : kAnyIpV4, IpV6Enabled());
    _localPortRTCP = _destPortRTCP;
    if (BindLocalRTCPSocket() != kNoSocketError) {
      Trace::Add(kTraceError, kTraceTransport, _id, "SendRTCPPacket() failed to bind RTCP socket");
      if (_ptrRtcpSocket) _ptrRtcpSocket->CloseBlocking();
      _ptrRtcpSocket = nullptr;
      return -1;
    }
  }
  UdpSocketWrapper* sock = SendRtcpSocket();
  return sock->SendTo(static_cast<const int8_t*>(data), length, _remoteRTCPAddr);
}

int32_t UdpTransportImpl::SetSendIP(const char* ipaddr) {
  if (!IsIpAddressValid(ipaddr, IpV6Enabled())) return kIpAddressInvalid;
  CriticalSectionScoped cs(_crit);
  CopyIp(_destIP, ipaddr, IpV6Enabled());
  BuildRemoteRTPAddr();
  BuildRemoteRTCPAddr();
  return 0;
}

int32_t UdpTransportImpl::SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort) {
  CriticalSectionScoped cs(_crit);
  _destPort = rtpPort;
  _destPortRTCP = rtcpPort == 0 ? static_cast<uint16_t>(_destPort + 1) : rtcpPort;
  BuildRemoteRTPAddr();
  BuildRemoteRTCPAddr();
  return 0;
}

}  // namespace ostra
