// The socket transport's QoS, type of service, PCP, IPv6 and filter settings.
#include <arpa/inet.h>
#include <netinet/ip.h>

#include <cstring>

#include "ostra/modules/udp_transport/udp_transport_impl.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

int32_t UdpTransportImpl::FilterPorts(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const {
  CriticalSectionScoped cs(_critFilter);
  rtpFilterPort = _rtpFilterPort;
  rtcpFilterPort = _rtcpFilterPort;
  return 0;
}

int32_t UdpTransportImpl::SetQoS(bool QoS, int32_t serviceType, uint32_t maxBitrate, int32_t overrideDSCP,
                                 bool audio) {
  if (QoS) return EnableQoS(serviceType, audio, maxBitrate, overrideDSCP);
  return DisableQoS();
}

int32_t UdpTransportImpl::EnableQoS(int32_t serviceType, bool audio, uint32_t maxBitrate, int32_t overrideDSCP) {
  CriticalSectionScoped cs(_crit);
  if (_ipV6Enabled) {
    Trace::Add(kTraceError, kTraceTransport, _id, "QOS is enabled but will be ignored since IPv6 is enabled");
    _lastError = kQosError;
    return -1;
  }
  if (_tos) {
    Trace::Add(kTraceError, kTraceTransport, _id, "TOS already enabled, can't use TOS and QoS at the same time");
    _lastError = kQosError;
    return -1;
  }
  if (_pcp) {
    Trace::Add(kTraceError, kTraceTransport, _id, "PCP already enabled, can't use PCP and QoS at the same time");
    _lastError = kQosError;
    return -1;
  }
  if (_destPort == 0) {
    Trace::Add(kTraceError, kTraceTransport, _id,
               "QOS is enabled but not started since we have not yet configured the send destination");
    return -1;
  }
  if (_qos && _overrideDSCP != overrideDSCP) {
    Trace::Add(kTraceError, kTraceTransport, _id, "QOS is already enabled and overrideDSCP differs, not allowed");
    return -1;
  }
  UdpSocketWrapper* rtpSock = SendRtpSocket();
  if (rtpSock == nullptr || !rtpSock->ValidHandle()) {
    Trace::Add(kTraceError, kTraceTransport, _id,
               "QOS is enabled but not started since we have not yet created the RTP socket");
    return -1;
  }
  UdpSocketWrapper* rtcpSock = SendRtcpSocket();
  if (rtcpSock == nullptr || !rtcpSock->ValidHandle()) {
    Trace::Add(kTraceError, kTraceTransport, _id,
               "QOS is enabled but not started since we have not yet created the RTCP socket");
    return -1;
  }
  if (maxBitrate == 0) {
    Trace::Add(kTraceDebugInfo, kTraceTransport, _id, audio ? "Enable QOS for audio with default max bitrate"
                                                         : "Enable QOS for video with default max bitrate");
  } else {
    Trace::Add(kTraceDebugInfo, kTraceTransport, _id,
               audio ? "Enable QOS for audio with max bitrate:%d" : "Enable QOS for video with max bitrate:%d",
               maxBitrate);
  }
  (void)serviceType;
  // The platform has no QoS service: the sockets refuse.
  if (!rtpSock->SetQos(serviceType, 0, 0, 0, 0, 0, _remoteRTPAddr, overrideDSCP)) {
    Trace::Add(kTraceError, kTraceTransport, _id, "QOS failed on the RTP socket");
    _lastError = kQosError;
    return -1;
  }
  return -1;
}

int32_t UdpTransportImpl::DisableQoS() {
  if (!_qos) return 0;
  _qos = false;
  return 0;
}

int32_t UdpTransportImpl::QoS(bool& QoS, int32_t& serviceType, int32_t& overrideDSCP) const {
  CriticalSectionScoped cs(_crit);
  QoS = _qos;
  serviceType = _serviceType;
  overrideDSCP = _overrideDSCP;
  return 0;
}

int32_t UdpTransportImpl::SetToS(int32_t DSCP, bool useSetSockOpt) {
  if (_qos) {
    Trace::Add(kTraceError, kTraceTransport, _id, "QoS already enabled");
    _lastError = kQosError;
    return -1;
  }
  if (DSCP < 0 || DSCP > 63) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Invalid DSCP");
    _lastError = kTosInvalid;
    return -1;
  }
  if (_tos && useSetSockOpt != _useSetSockOpt) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Can't switch SetSockOpt method without disabling TOS first");
    _lastError = kTosInvalid;
    return -1;
  }
  CriticalSectionScoped cs(_crit);
  UdpSocketWrapper* rtpSock = SendRtpSocket();
  UdpSocketWrapper* rtcpSock = SendRtcpSocket();
  if (rtpSock == nullptr || !rtpSock->ValidHandle() || rtcpSock == nullptr || !rtcpSock->ValidHandle()) {
    _lastError = kSocketInvalid;
    return -1;
  }
  if (useSetSockOpt) {
    Trace::Add(kTraceDebug, kTraceTransport, _id, "Setting TOS using SetSockopt");
    const int32_t TOSShifted = DSCP << 2;
    if (!rtpSock->SetSockopt(IPPROTO_IP, IP_TOS, reinterpret_cast<const int8_t*>(&TOSShifted), 4)) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Could not SetSockopt tos value on RTP socket");
      _lastError = kTosInvalid;
      return -1;
    }
    if (!rtcpSock->SetSockopt(IPPROTO_IP, IP_TOS, reinterpret_cast<const int8_t*>(&TOSShifted), 4)) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Could not sSetSockopt tos value on RTCP socket");
      _lastError = kTosInvalid;
      return -1;
    }
  } else {
    Trace::Add(kTraceDebug, kTraceTransport, _id, "Setting TOS NOT using SetSockopt");
    if (rtpSock->SetTOS(DSCP) != 0) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Could not set tos value on RTP socket");
      _lastError = kTosError;
      return -1;
    }
    if (rtcpSock->SetTOS(DSCP) != 0) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Could not set tos value on RTCP socket");
      _lastError = kTosError;
      return -1;
    }
  }
  _useSetSockOpt = useSetSockOpt;
  _tos = DSCP;
  return 0;
}

int32_t UdpTransportImpl::ToS(int32_t& DSCP, bool& useSetSockOpt) const {
  CriticalSectionScoped cs(_crit);
  DSCP = _tos;
  useSetSockOpt = _useSetSockOpt;
  return 0;
}

int32_t UdpTransportImpl::SetPCP(int32_t PCP) {
  if (_qos) {
    Trace::Add(kTraceError, kTraceTransport, _id, "QoS already enabled");
    _lastError = kQosError;
    return -1;
  }
  if (PCP < 0 || PCP > 7) {
    Trace::Add(kTraceError, kTraceTransport, _id, "Invalid PCP");
    _lastError = kPcpError;
    return -1;
  }
  CriticalSectionScoped cs(_crit);
  UdpSocketWrapper* rtpSock = SendRtpSocket();
  UdpSocketWrapper* rtcpSock = SendRtcpSocket();
  if (rtpSock == nullptr || !rtpSock->ValidHandle() || rtcpSock == nullptr || !rtcpSock->ValidHandle()) {
    _lastError = kSocketInvalid;
    return -1;
  }
  // The sockets of this platform refuse PCP.
  if (rtpSock->SetPCP(PCP) != 0 || rtcpSock->SetPCP(PCP) != 0) {
    _lastError = kPcpError;
    return -1;
  }
  return -1;
}

int32_t UdpTransportImpl::PCP(int32_t& PCP) const {
  CriticalSectionScoped cs(_crit);
  PCP = _pcp;
  return 0;
}

int32_t UdpTransportImpl::EnableIpV6() {
  CriticalSectionScoped cs(_crit);
  if (_ipV6Enabled) return 0;
  if (_ptrRtpSocket != nullptr) {
    _lastError = kIpVersion6Error;
    return -1;
  }
  _ipV6Enabled = true;
  return 0;
}

bool UdpTransportImpl::IpV6Enabled() const {
  Trace::Add(kTraceStream, kTraceTransport, _id, "%s", "IpV6Enabled");
  return _ipV6Enabled;
}

int32_t UdpTransportImpl::SetFilterIP(const char filterIPAddress[kIpAddressVersion6Length]) {
  // The receive path reads the filter on the socket threads.
  CriticalSectionScoped cs(_critFilter);
  if (filterIPAddress == nullptr) {
    std::memset(&_filterIPAddress, 0, sizeof(_filterIPAddress));
    Trace::Add(kTraceDebug, kTraceTransport, _id, "Filter IP reset");
    return 0;
  }
  if (_ipV6Enabled) {
    _filterIPAddress.in6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, filterIPAddress, &_filterIPAddress.in6.sin6_addr) != 1) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Failed to set filter IP for IPv6");
      _lastError = FILTER_ERROR;
      return -1;
    }
  } else {
    _filterIPAddress.in4.sin_family = AF_INET;
    if (inet_pton(AF_INET, filterIPAddress, &_filterIPAddress.in4.sin_addr) != 1) {
      Trace::Add(kTraceError, kTraceTransport, _id, "Failed to set filter IP for IPv4");
      _lastError = FILTER_ERROR;
      return -1;
    }
  }
  Trace::Add(kTraceDebug, kTraceTransport, _id, "Filter IP set");
  return 0;
}

int32_t UdpTransportImpl::FilterIP(char filterIPAddress[kIpAddressVersion6Length]) const {
  if (filterIPAddress == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, _id, "FilterIP: Invalid argument");
    return -1;
  }
  CriticalSectionScoped cs(_critFilter);
  if (_filterIPAddress.sa.sa_family == 0) {
    Trace::Add(kTraceError, kTraceTransport, _id, "No Filter configured");
    return -1;
  }
  uint32_t ipSize = kIpAddressVersion6Length;
  uint16_t port = 0;
  return IPAddress(_filterIPAddress, filterIPAddress, ipSize, port);
}

int32_t UdpTransportImpl::SetFilterPorts(uint16_t rtpFilterPort, uint16_t rtcpFilterPort) {
  CriticalSectionScoped cs(_critFilter);
  _rtpFilterPort = rtpFilterPort;
  _rtcpFilterPort = rtcpFilterPort;
  return 0;
}

}  // namespace ostra