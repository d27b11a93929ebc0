#include "ostra/voice_engine/voe_network_impl.h"

#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
constexpr unsigned int kVoiceEngineMinRtpPacketSize = 12;
constexpr unsigned int kVoiceEngineMaxRtpPacketSize = 807;
constexpr unsigned int kVoiceEngineMinRtcpPacketSize = 4;
constexpr int kVoiceEngineMinPacketTimeoutSec = 1;
constexpr int kVoiceEngineMaxPacketTimeoutSec = 150;
constexpr int kVoiceEngineMinSampleTimeSec = 1;
constexpr int kVoiceEngineMaxSampleTimeSec = 150;
}  // namespace

VoENetworkImpl::VoENetworkImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoENetworkImpl() - ctor");
}

VoENetworkImpl::~VoENetworkImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoENetworkImpl() - dtor");
}

int VoENetworkImpl::SetExternalTransport(int channel, Transport& transport) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetExternalTransport(channel=%d, transport=0x%p)", channel, static_cast<void*>(&transport));
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetExternalTransport() failed to locate channel");
  return channelPtr->RegisterExternalTransport(transport);
}

int VoENetworkImpl::DeRegisterExternalTransport(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "DeRegisterExternalTransport(channel=%d)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "DeRegisterExternalTransport() failed to locate channel");
  return channelPtr->DeRegisterExternalTransport();
}

int VoENetworkImpl::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1), "ReceivedRTPPacket(channel=%d, length=%u)",
             channel, length);
  VOE_CHECK_INIT(shared_);
  if (length < kVoiceEngineMinRtpPacketSize || length > kVoiceEngineMaxRtpPacketSize) {
    shared_->SetLastError(VE_INVALID_PACKET, kTraceError, "ReceivedRTPPacket() invalid packet length");
    return -1;
  }
  if (data == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "ReceivedRTPPacket() invalid data vector");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "ReceivedRTPPacket() failed to locate channel");
  if (!channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError, "ReceivedRTPPacket() external transport is not enabled");
    return -1;
  }
  return channelPtr->ReceivedRTPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length));
}

int VoENetworkImpl::ReceivedRTCPPacket(int channel, const void* data, unsigned int length) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "ReceivedRTCPPacket(channel=%d, length=%u)", channel, length);
  VOE_CHECK_INIT(shared_);
  if (length < kVoiceEngineMinRtcpPacketSize) {
    shared_->SetLastError(VE_INVALID_PACKET, kTraceError, "ReceivedRTCPPacket() invalid packet length");
    return -1;
  }
  if (data == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "ReceivedRTCPPacket() invalid data vector");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "ReceivedRTCPPacket() failed to locate channel");
  if (!channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError, "ReceivedRTCPPacket() external transport is not enabled");
    return -1;
  }
  return channelPtr->ReceivedRTCPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length));
}

int VoENetworkImpl::GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSourceInfo(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)", channel);
  VOE_CHECK_INIT(shared_);
  if (ipAddr == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "GetSourceInfo() invalid IP-address buffer");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSourceInfo() failed to locate channel");
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "GetSourceInfo() external transport is enabled");
    return -1;
  }
  return channelPtr->GetSourceInfo(rtpPort, rtcpPort, ipAddr);
}

bool VoENetworkImpl::IPv6IsEnabled(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "IPv6IsEnabled(channel=%d)", channel);
  if (!shared_->statistics().Initialized()) {
    shared_->SetLastError(VE_NOT_INITED, kTraceError);
    return false;
  }
  ScopedChannel sc(shared_->channel_manager(), channel);
  voe::Channel* channelPtr = sc.ChannelPtr();
  if (channelPtr == nullptr) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "IPv6IsEnabled() failed to locate channel");
    return false;
  }
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "IPv6IsEnabled() external transport is enabled");
    return false;
  }
  return channelPtr->IPv6IsEnabled();
}

int VoENetworkImpl::SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) {
  if (ipAddr) {
    Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d, ipAddr=%.64s)", channel, rtpPort, rtcpPort,
               ipAddr);
  } else {
    Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d)", channel, rtpPort, rtcpPort);
  }
  VOE_CHECK_INIT(shared_);
  if (rtpPort < 0 || rtpPort > 65535) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetSourceFilter() invalid RTP port");
    return -1;
  }
  if (rtcpPort < 0 || rtcpPort > 65535) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetSourceFilter() invalid RTCP port");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetSourceFilter() failed to locate channel");
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "SetSourceFilter() external transport is enabled");
    return -1;
  }
  return channelPtr->SetSourceFilter(rtpPort, rtcpPort, ipAddr);
}

int VoENetworkImpl::GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSourceFilter(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)", channel);
  VOE_CHECK_INIT(shared_);
  if (ipAddr == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "GetSourceFilter() invalid IP-address buffer");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSourceFilter() failed to locate channel");
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "GetSourceFilter() external transport is enabled");
    return -1;
  }
  return channelPtr->GetSourceFilter(rtpPort, rtcpPort, ipAddr);
}

int VoENetworkImpl::SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetSendTOS(channel=%d, DSCP=%d, useSetSockopt=%d)", channel, DSCP, useSetSockopt);
  VOE_CHECK_INIT(shared_);
  if (DSCP < 0 || DSCP > 63) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetSendTOS() Invalid DSCP value");
    return -1;
  }
  if (priority != -1) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetSendTOS() priority not supported");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetSendTOS() failed to locate channel");
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "SetSendTOS() external transport is enabled");
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "   force useSetSockopt=true since there is no alternative implementation");
  return channelPtr->SetSendTOS(DSCP, -1, true);
}

int VoENetworkImpl::GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSendTOS(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSendTOS() failed to locate channel");
  if (channelPtr->ExternalTransport()) {
    shared_->SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError, "GetSendTOS() external transport is enabled");
    return -1;
  }
  return channelPtr->GetSendTOS(DSCP, priority, useSetSockopt);
}

int VoENetworkImpl::SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetPacketTimeoutNotification(channel=%d, enable=%d, timeoutSeconds=%d)", channel, enable,
             timeoutSeconds);
  VOE_CHECK_INIT(shared_);
  if (enable &&
      (timeoutSeconds < kVoiceEngineMinPacketTimeoutSec || timeoutSeconds > kVoiceEngineMaxPacketTimeoutSec)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetPacketTimeoutNotification() invalid timeout size");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetPacketTimeoutNotification() failed to locate channel");
  return channelPtr->SetPacketTimeoutNotification(enable, timeoutSeconds);
}

int VoENetworkImpl::GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetPacketTimeoutNotification(channel=%d, enabled=?, timeoutSeconds=?)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetPacketTimeoutNotification() failed to locate channel");
  return channelPtr->GetPacketTimeoutNotification(enabled, timeoutSeconds);
}

int VoENetworkImpl::RegisterDeadOrAliveObserver(int channel, VoEConnectionObserver& observer) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "RegisterDeadOrAliveObserver(channel=%d, observer=0x%p)", channel, static_cast<void*>(&observer));
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "RegisterDeadOrAliveObserver() failed to locate channel");
  return channelPtr->RegisterDeadOrAliveObserver(observer);
}

int VoENetworkImpl::DeRegisterDeadOrAliveObserver(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "DeRegisterDeadOrAliveObserver(channel=%d)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "DeRegisterDeadOrAliveObserver() failed to locate channel");
  return channelPtr->DeRegisterDeadOrAliveObserver();
}

int VoENetworkImpl::SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetPeriodicDeadOrAliveStatus(channel=%d, enable=%d, sampleTimeSeconds=%d)", channel, enable,
             sampleTimeSeconds);
  VOE_CHECK_INIT(shared_);
  if (enable && (sampleTimeSeconds < kVoiceEngineMinSampleTimeSec || sampleTimeSeconds > kVoiceEngineMaxSampleTimeSec)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetPeriodicDeadOrAliveStatus() invalid sample time");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetPeriodicDeadOrAliveStatus() failed to locate channel");
  return channelPtr->SetPeriodicDeadOrAliveStatus(enable, sampleTimeSeconds);
}

int VoENetworkImpl::GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetPeriodicDeadOrAliveStatus(channel=%d, enabled=?, sampleTimeSeconds=?)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetPeriodicDeadOrAliveStatus() failed to locate channel");
  return channelPtr->GetPeriodicDeadOrAliveStatus(enabled, sampleTimeSeconds);
}

int VoENetworkImpl::SendUDPPacket(int channel, const void* data, unsigned int length, int& transmittedBytes,
                                  bool useRtcpSocket) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SendUDPPacket(channel=%d, data=0x%p, length=%u, useRTCP=%d)", channel, data, length, useRtcpSocket);
  VOE_CHECK_INIT(shared_);
  if (data == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SendUDPPacket() invalid data buffer");
    return -1;
  }
  if (length == 0) {
    shared_->SetLastError(VE_INVALID_PACKET, kTraceError, "SendUDPPacket() invalid packet size");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SendUDPPacket() failed to locate channel");
  return channelPtr->SendUDPPacket(data, length, transmittedBytes, useRtcpSocket);
}

}  // namespace ostra
