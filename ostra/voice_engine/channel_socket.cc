// The channel's configuration of its own socket transport, used when no
// external transport is registered.
#include <cstring>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

bool Channel::SendSocketsInitialized() const { return _socketTransportModule.SendSocketsInitialized(); }

bool Channel::ReceiveSocketsInitialized() const { return _socketTransportModule.ReceiveSocketsInitialized(); }

int32_t Channel::SetLocalReceiver(const uint16_t rtpPort, const uint16_t rtcpPort, const char ipAddr[64],
                                  const char multicastIpAddr[64]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SetLocalReceiver() conflict with external transport");
    return -1;
  }
  if (_sending) {
    SetLastError(kAlreadySending, kTraceError, "SetLocalReceiver() already sending");
    return -1;
  }
  if (_receiving) {
    SetLastError(kAlreadyListening, kTraceError, "SetLocalReceiver() already receiving");
    return -1;
  }
  if (_socketTransportModule.InitializeReceiveSockets(this, rtpPort, ipAddr, multicastIpAddr, rtcpPort) != 0) {
    switch (_socketTransportModule.LastError()) {
      case UdpTransport::kFailedToBindPort:
        SetLastError(kBindingSocketToLocalAddressFailed, kTraceError, "SetLocalReceiver() binding failed");
        break;
      case UdpTransport::kIpAddressInvalid:
        SetLastError(kInvalidIpAddress, kTraceError, "SetLocalReceiver() invalid IP address");
        break;
      case UdpTransport::kSocketInvalid:
        SetLastError(kSocketError, kTraceError, "SetLocalReceiver() invalid socket");
        break;
      case UdpTransport::kPortInvalid:
        SetLastError(kInvalidPortNumber, kTraceError, "SetLocalReceiver() invalid port");
        break;
      default:
        SetLastError(kSocketError, kTraceError, "SetLocalReceiver() undefined socket error");
        break;
    }
    return -1;
  }
  return 0;
}

int32_t Channel::GetLocalReceiver(int& port, int& RTCPport, char ipAddr[]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SetLocalReceiver() conflict with external transport");
    return -1;
  }
  char ipAddrTmp[UdpTransport::kIpAddressVersion6Length] = {0};
  uint16_t rtpPort = 0;
  uint16_t rtcpPort = 0;
  char multicastIpAddr[UdpTransport::kIpAddressVersion6Length] = {0};
  if (_socketTransportModule.ReceiveSocketInformation(ipAddrTmp, rtpPort, rtcpPort, multicastIpAddr) != 0) {
    SetLastError(kCannotGetSocketInfo, kTraceError, "GetLocalReceiver() unable to retrieve socket information");
    return -1;
  }
  port = rtpPort;
  RTCPport = rtcpPort;
  if (ipAddr) std::strcpy(ipAddr, ipAddrTmp);
  return 0;
}

int32_t Channel::SetSendDestination(const uint16_t rtpPort, const char ipAddr[64], const int sourcePort,
                                    const uint16_t rtcpPort) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SetSendDestination() conflict with external transport");
    return -1;
  }
  if (_socketTransportModule.InitializeSendSockets(ipAddr, rtpPort, rtcpPort) != 0) {
    switch (_socketTransportModule.LastError()) {
      case UdpTransport::kIpAddressInvalid:
        SetLastError(kInvalidIpAddress, kTraceError, "SetSendDestination() invalid IP address 1");
        break;
      case UdpTransport::kSocketInvalid:
        SetLastError(kSocketError, kTraceError, "SetSendDestination() invalid socket 1");
        break;
      case UdpTransport::kMulticastAddressInvalid:
        SetLastError(kInvalidMulticastAddress, kTraceError, "SetSendDestination() invalid multicast address");
        break;
      case UdpTransport::kQosError:
        SetLastError(kQosError, kTraceError, "SetSendDestination() failed to set QoS");
        break;
      default:
        SetLastError(kSocketError, kTraceError, "SetSendDestination() undefined socket error 1");
        break;
    }
    return -1;
  }
  if (sourcePort == -1) return 0;
  uint16_t receiveRtpPort = 0;
  uint16_t receiveRtcpPort = 0;
  char ipTmp[UdpTransport::kIpAddressVersion6Length] = {0};
  char multicastTmp[UdpTransport::kIpAddressVersion6Length] = {0};
  if (_socketTransportModule.ReceiveSocketInformation(ipTmp, receiveRtpPort, receiveRtcpPort, multicastTmp) != 0) {
    SetLastError(kCannotGetSocketInfo, kTraceError, "SetSendDestination() failed to retrieve socket information");
    return -1;
  }
  if (sourcePort == receiveRtpPort) {
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
               "SetSendDestination() sourcePort equals the local receive port => no extra socket is created");
    return 0;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "SetSendDestination() extra local socket is created to facilitate unique source port");
  if (_socketTransportModule.InitializeSourcePorts(static_cast<uint16_t>(sourcePort),
                                                   static_cast<uint16_t>(sourcePort + 1)) != 0) {
    switch (_socketTransportModule.LastError()) {
      case UdpTransport::kSocketInvalid:
        SetLastError(kSocketError, kTraceError, "SetSendDestination() invalid socket 2");
        break;
      case UdpTransport::kIpAddressInvalid:
        SetLastError(kInvalidIpAddress, kTraceError, "SetSendDestination() invalid IP address 2");
        break;
      default:
        SetLastError(kSocketError, kTraceError, "SetSendDestination() undefined socket error 2");
        break;
    }
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendDestination(int& port, char ipAddr[64], int& sourcePort, int& RTCPport) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "GetSendDestination() conflict with external transport");
    return -1;
  }
  char ipAddrTmp[UdpTransport::kIpAddressVersion6Length] = {0};
  uint16_t rtpPort = 0, rtcpPort = 0;
  _socketTransportModule.SendSocketInformation(ipAddrTmp, rtpPort, rtcpPort);
  uint16_t rtpSourcePort = 0, rtcpSourcePort = 0;
  _socketTransportModule.SourcePorts(rtpSourcePort, rtcpSourcePort);
  port = rtpPort;
  RTCPport = rtcpPort;
  sourcePort = rtpSourcePort;
  if (ipAddr) std::strcpy(ipAddr, ipAddrTmp);
  return 0;
}

int32_t Channel::GetSourceInfo(int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "GetSourceInfo() conflict with external transport");
    return -1;
  }
  uint16_t rtpPortModule = 0, rtcpPortModule = 0;
  char ipaddr[UdpTransport::kIpAddressVersion6Length] = {0};
  if (_socketTransportModule.RemoteSocketInformation(ipaddr, rtpPortModule, rtcpPortModule) != 0) {
    SetLastError(kSocketTransportModuleError, kTraceError, "GetSourceInfo() failed to retrieve remote socket information");
    return -1;
  }
  std::strcpy(ipAddr, ipaddr);
  rtpPort = rtpPortModule;
  rtcpPort = rtcpPortModule;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSourceInfo() => rtpPort=%d, rtcpPort=%d, ipAddr=%s", rtpPort, rtcpPort, ipAddr);
  return 0;
}

int32_t Channel::EnableIPv6() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "EnableIPv6() conflict with external transport");
    return -1;
  }
  if (_socketTransportModule.EnableIpV6() != 0) {
    SetLastError(kSocketError, kTraceError, "EnableIPv6() failed to enable IPv6");
    return -1;
  }
  return 0;
}

bool Channel::IPv6IsEnabled() const {
  const bool isEnabled = _socketTransportModule.IpV6Enabled();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "IPv6IsEnabled() => %d", isEnabled);
  return isEnabled;
}

int32_t Channel::SetSourceFilter(int rtpPort, int rtcpPort, const char ipAddr[64]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SetSourceFilter() conflict with external transport");
    return -1;
  }
  if (_socketTransportModule.SetFilterPorts(static_cast<uint16_t>(rtpPort), static_cast<uint16_t>(rtcpPort)) != 0) {
    SetLastError(kSocketTransportModuleError, kTraceError, "SetSourceFilter() failed to set filter ports");
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "UdpTransport::LastError() => %d",
               _socketTransportModule.LastError());
    return -1;
  }
  if (_socketTransportModule.SetFilterIP(ipAddr) != 0) {
    SetLastError(kInvalidIpAddress, kTraceError, "SetSourceFilter() failed to set filter IP address");
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "UdpTransport::LastError() => %d",
               _socketTransportModule.LastError());
    return -1;
  }
  return 0;
}

int32_t Channel::GetSourceFilter(int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "GetSourceFilter() conflict with external transport");
    return -1;
  }
  uint16_t rtpFilterPort = 0, rtcpFilterPort = 0;
  if (_socketTransportModule.FilterPorts(rtpFilterPort, rtcpFilterPort) != 0) {
    SetLastError(kSocketTransportModuleError, kTraceWarning, "GetSourceFilter() failed to retrieve filter ports");
  }
  char ipAddrTmp[UdpTransport::kIpAddressVersion6Length] = {0};
  if (_socketTransportModule.FilterIP(ipAddrTmp) != 0) ipAddrTmp[0] = '\0';
  rtpPort = rtpFilterPort;
  rtcpPort = rtcpFilterPort;
  std::strcpy(ipAddr, ipAddrTmp);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSourceFilter() => rtpPort=%d, rtcpPort=%d, ipAddr=%s", rtpPort, rtcpPort, ipAddr);
  return 0;
}

int32_t Channel::SetSendTOS(int DSCP, int priority, bool useSetSockopt) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::SetSendTOS(DSCP=%d, useSetSockopt=%d)", DSCP, static_cast<int>(useSetSockopt));
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SetSendTOS() conflict with external transport");
    return -1;
  }
  if (_socketTransportModule.SetToS(DSCP, useSetSockopt) != 0) {
    switch (_socketTransportModule.LastError()) {
      case UdpTransport::kSocketInvalid:
        SetLastError(kSocketError, kTraceError, "SetSendTOS() invalid Socket");
        break;
      case UdpTransport::kTosInvalid:
        SetLastError(kTosInvalid, kTraceError, "SetSendTOS() invalid TOS");
        break;
      case UdpTransport::kQosError:
        SetLastError(kGqosError, kTraceError, "SetSendTOS() GQOS error");
        break;
      default:
        SetLastError(kTosError, kTraceError, "SetSendTOS() TOS error");
        break;
    }
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "UdpTransport =>  lastError = %d",
               _socketTransportModule.LastError());
    return -1;
  }
  if (priority == -1) return 0;
  if (_socketTransportModule.SetPCP(priority) != 0) {
    switch (_socketTransportModule.LastError()) {
      case UdpTransport::kSocketInvalid:
        SetLastError(kSocketError, kTraceError, "SetSendTOS() invalid Socket");
        break;
      case UdpTransport::kQosError:
        SetLastError(kGqosError, kTraceError, "SetSendTOS() GQOS conflict");
        break;
      default:
        SetLastError(kTosError, kTraceError, "SetSendTOS() PCP error");
        break;
    }
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "UdpTransport =>  lastError = %d",
               _socketTransportModule.LastError());
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendTOS(int& DSCP, int& priority, bool& useSetSockopt) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "GetSendTOS() conflict with external transport");
    return -1;
  }
  if (_socketTransportModule.ToS(DSCP, useSetSockopt) != 0) {
    SetLastError(kSocketTransportModuleError, kTraceError, "GetSendTOS() failed to get TOS info");
    return -1;
  }
  if (_socketTransportModule.PCP(priority) != 0) {
    SetLastError(kSocketTransportModuleError, kTraceError, "GetSendTOS() failed to get PCP info");
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSendTOS() => DSCP=%d, priority=%d, useSetSockopt=%d", DSCP, priority, static_cast<int>(useSetSockopt));
  return 0;
}

int32_t Channel::SendUDPPacket(const void* data, unsigned int length, int& transmittedBytes, bool useRtcpSocket) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_externalTransport) {
    SetLastError(kExternalTransportEnabled, kTraceError, "SendUDPPacket() external transport is enabled");
    return -1;
  }
  if (useRtcpSocket && _rtpRtcpModule->RTCP() == kRtcpOff) {
    SetLastError(kRtcpError, kTraceError, "SendUDPPacket() RTCP is disabled");
    return -1;
  }
  if (!_sending) {
    SetLastError(kNotSending, kTraceError, "SendUDPPacket() not sending");
    return -1;
  }
  std::vector<int8_t> dataCopy(static_cast<const int8_t*>(data), static_cast<const int8_t*>(data) + length);
  transmittedBytes = _socketTransportModule.SendRaw(dataCopy.data(), length, useRtcpSocket ? 1 : 0);
  if (transmittedBytes <= 0) {
    SetLastError(kSendError, kTraceError, "SendUDPPacket() transmission failed");
    transmittedBytes = 0;
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "SendUDPPacket() => transmittedBytes=%d",
             transmittedBytes);
  return 0;
}

}  // namespace voe
}  // namespace ostra
