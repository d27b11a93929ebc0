// Fakes around the voice media channel: a network interface that keeps what
// the channel sends (and can hand it to another channel on the test's
// thread), and a network sub-interface that can refuse the external
// transport.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "libdrellmobile/media/mediachannel.h"
#include "ostra/voice_engine/include/voe_network.h"

namespace corvid::test {

// Stands in for both ends around a voice media channel, so a test can watch traffic leave it and
// make transport setup fail. Outgoing packets are moved into an RTP or an RTCP queue under one
// mutex, because sends may come from a different thread than the test's. The test then either
// passes the queues to a second channel or takes the RTP packets away for itself. The network
// wrapper sits between a channel and the real engine sub-interface and passes calls through,
// except for the external transport while its switch is on and for the release, which it answers
// itself.
class FakeNetworkInterface : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(drell_base::Buffer* packet) override { return Keep(packet, &rtp_); }
  bool SendRtcp(drell_base::Buffer* packet) override { return Keep(packet, &rtcp_); }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

  // Affects later sends of both kinds; packets already queued stay and can still be delivered.
  void set_fail_sends(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_ = fail;
  }
  // Hands what was sent so far to `to` (on the calling thread).
  void DeliverTo(MediaChannel* to) {
    // The queues are swapped into locals so that delivery runs without the lock. The receiving
    // channel may answer by sending through this same object, and Keep would then deadlock on the
    // non-recursive mutex. RTP goes first and RTCP second, whatever order they were sent in.
    std::deque<drell_base::Buffer> rtp, rtcp;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      rtp.swap(rtp_);
      rtcp.swap(rtcp_);
    }
    for (auto& p : rtp) to->OnPacketReceived(&p);
    for (auto& p : rtcp) to->OnRtcpReceived(&p);
  }
  // Packets handed out by TakeRtp still count here: after three sends, one TakeRtp and two more
  // sends the result is 2 + 3 = 5.
  size_t rtp_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_.size() + rtp_taken_;
  }
  std::vector<drell_base::Buffer> TakeRtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<drell_base::Buffer> out(std::make_move_iterator(rtp_.begin()), std::make_move_iterator(rtp_.end()));
    // The size must be read before the clear; the moved-from elements still count until then.
    rtp_taken_ += rtp_.size();
    rtp_.clear();
    return out;
  }

 private:
  bool Keep(drell_base::Buffer* packet, std::deque<drell_base::Buffer>* into) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused packet is left untouched, so the caller still has its bytes.
    if (fail_) return false;
    // After a successful send the caller must not rely on what its buffer holds.
    into->push_back(std::move(*packet));
    return true;
  }

  std::mutex mutex_;
  bool fail_ = false;
  std::deque<drell_base::Buffer> rtp_, rtcp_;
  size_t rtp_taken_ = 0;
};

// Forwards to the engine's network sub-interface, refusing external
// transports while told to.
class RefusingNetwork : public ostra::VoENetwork {
 public:
  explicit RefusingNetwork(ostra::VoENetwork* real) : real_(real) {}
  // Read at each SetExternalTransport call, so a test can let a first attempt fail, clear this and
  // retry on the same object. It has no lock.
  bool refuse = true;

  // Not forwarded: the reference to the real interface belongs to whoever obtained it, and this
  // wrapper gives none back.
  int Release() override { return 0; }
  int SetExternalTransport(int channel, ostra::Transport& transport) override {
    return refuse ? -1 : real_->SetExternalTransport(channel, transport);
  }
  int DeRegisterExternalTransport(int channel) override { return real_->DeRegisterExternalTransport(channel); }
  int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override {
    return real_->ReceivedRTPPacket(channel, data, length);
  }
  int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) override {
    return real_->ReceivedRTCPPacket(channel, data, length);
  }
  int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override {
    return real_->GetSourceInfo(channel, rtpPort, rtcpPort, ipAddr);
  }
  int GetLocalIP(char ipAddr[64], bool ipv6) override { return real_->GetLocalIP(ipAddr, ipv6); }
  int EnableIPv6(int channel) override { return real_->EnableIPv6(channel); }
  bool IPv6IsEnabled(int channel) override { return real_->IPv6IsEnabled(channel); }
  int SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) override {
    return real_->SetSourceFilter(channel, rtpPort, rtcpPort, ipAddr);
  }
  int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override {
    return real_->GetSourceFilter(channel, rtpPort, rtcpPort, ipAddr);
  }
  int SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) override {
    return real_->SetSendTOS(channel, DSCP, priority, useSetSockopt);
  }
  int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) override {
    return real_->GetSendTOS(channel, DSCP, priority, useSetSockopt);
  }
  int SetSendGQoS(int channel, bool enable, int serviceType, int overrideDSCP) override {
    return real_->SetSendGQoS(channel, enable, serviceType, overrideDSCP);
  }
  int GetSendGQoS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) override {
    return real_->GetSendGQoS(channel, enabled, serviceType, overrideDSCP);
  }
  int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) override {
    return real_->SetPacketTimeoutNotification(channel, enable, timeoutSeconds);
  }
  int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) override {
    return real_->GetPacketTimeoutNotification(channel, enabled, timeoutSeconds);
  }
  int RegisterDeadOrAliveObserver(int channel, ostra::VoEConnectionObserver& observer) override {
    return real_->RegisterDeadOrAliveObserver(channel, observer);
  }
  int DeRegisterDeadOrAliveObserver(int channel) override { return real_->DeRegisterDeadOrAliveObserver(channel); }
  int SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) override {
    return real_->SetPeriodicDeadOrAliveStatus(channel, enable, sampleTimeSeconds);
  }
  int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) override {
    return real_->GetPeriodicDeadOrAliveStatus(channel, enabled, sampleTimeSeconds);
  }
  int SendUDPPacket(int channel, const void* data, unsigned int length, int& transmittedBytes,
                    bool useRtcpSocket) override {
    return real_->SendUDPPacket(channel, data, length, transmittedBytes, useRtcpSocket);
  }

 private:
  // Not owned; it must outlive the wrapper.
  ostra::VoENetwork* real_;
};

}  // namespace corvid::test
