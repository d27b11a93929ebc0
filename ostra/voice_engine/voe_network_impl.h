// The engine's implementation of the network sub-interface. The packet calls
// on the thread that delivers packets, the rest on the client's.
#pragma once

#include "ostra/voice_engine/include/voe_network.h"

namespace ostra {

class SharedData;

class VoENetworkImpl : public VoENetwork {
 public:
  int SetExternalTransport(int channel, Transport& transport) override;
  int DeRegisterExternalTransport(int channel) override;
  int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override;
  int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) override;
  int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int GetLocalIP(char ipAddr[64], bool ipv6) override;
  int EnableIPv6(int channel) override;
  bool IPv6IsEnabled(int channel) override;
  int SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) override;
  int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) override;
  int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) override;
  int SetSendGQoS(int channel, bool enable, int serviceType, int overrideDSCP) override;
  int GetSendGQoS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) override;
  int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) override;
  int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) override;
  int RegisterDeadOrAliveObserver(int channel, VoEConnectionObserver& observer) override;
  int DeRegisterDeadOrAliveObserver(int channel) override;
  int SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) override;
  int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) override;
  int SendUDPPacket(int channel, const void* data, unsigned int length, int& transmittedBytes,
      bool useRtcpSocket) override;

 protected:
  explicit VoENetworkImpl(SharedData* shared);
  ~VoENetworkImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
