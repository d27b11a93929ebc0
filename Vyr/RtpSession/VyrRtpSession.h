// The SDK's RTP session: RTP and RTCP over connections of a transport
// registered with the transport manager (the one the local addresses name),
// with its RTCP session (Vyr/Rtp) for reports, SDES, BYE, FIR, NACK and the
// vendor feedback. It sends a compound on its timer at the RTCP interval
// (randomised by half either way, as RFC 3550 asks), early, once per
// feedback gap, when the AVPF profile has feedback to give, and sooner
// while one of its FIRs is outstanding.
//
// Threads: the owner (the media connection's thread) opens, points and
// stops it; SendRtp may come from any thread; the callbacks run on the
// transport's receive thread; periodic compounds on the timer manager's
// thread. The session's own fields are under its plain lock, the RTCP
// state under the RTCP session's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpSession.h"
#include "Vyr/Sdk/VyrRtpHeader.h"
#include "Vyr/Sdk/VyrTime.h"
#include "Vyr/Sdk/VyrTimer.h"
#include "Vyr/Sdk/VyrTransport.h"

constexpr VyrTime VYR_RTCP_DEFAULT_INTERVAL = 5 * VYR_TIME_NANOS_PER_SECOND;
constexpr VyrTime VYR_RTCP_EARLY_FEEDBACK_GAP = 100 * VYR_TIME_NANOS_PER_MILLI;
// While a FIR is outstanding the next compound repeats it this soon: the
// sender may have turned it down (it makes at most one intra frame a
// second), and the picture stays frozen until a repeat is taken.
constexpr VyrTime VYR_RTCP_FIR_REPEAT_INTERVAL = 250 * VYR_TIME_NANOS_PER_MILLI;
constexpr size_t VYR_RTP_MAX_PACKET_SIZE = 65507;

struct VyrRtpSessionCallbacks {
  // A received RTP packet; payload points into the datagram.
  void (*rtpReceived)(void* context, const VyrRtpHeader& header, const uint8_t* payload, size_t size,
                      VyrTime arrival) = nullptr;
  // Each message of a received compound, after the RTCP session took it in.
  void (*rtcpReceived)(void* context, const VyrRtcpMessage& message) = nullptr;
};

class VyrRtpSession {
 public:
  VyrRtpSession();
  ~VyrRtpSession();
  VyrRtpSession(const VyrRtpSession&) = delete;
  VyrRtpSession& operator=(const VyrRtpSession&) = delete;

  // Opens one connection per component on the first address of each list;
  // `timers` null sends RTCP only when asked. False when the transport is
  // not registered or a connection cannot be made.
  bool OpenReceiveSockets(const std::vector<VyrTransportAddress>& rtpAddresses,
                          const std::vector<VyrTransportAddress>& rtcpAddresses, uint32_t profile,
                          const VyrRtpSessionCallbacks& callbacks, void* context, VyrTimerManager* timers,
                          uint32_t rtcpBandwidth, uint32_t clockRate);
  // The addresses the connections were bound to.
  bool GetLocalAddresses(VyrTransportAddress* rtp, VyrTransportAddress* rtcp);
  bool SetDestinations(const std::vector<VyrTransportAddress>& rtpAddresses,
                       const std::vector<VyrTransportAddress>& rtcpAddresses);
  bool HasDestinations();
  bool IsRunning();

  // Writes the header and payload as one datagram; false when not running,
  // without destination or when the transport refuses.
  bool SendRtp(const VyrRtpHeader& header, const uint8_t* payload, size_t size, VyrTime sendTime);
  // A compound now (the timer keeps its own schedule).
  bool SendRtcpNow();
  // A compound that ends with a BYE for our source; the session stays open.
  bool SendRtcpBye(const char* reason);
  // AVPF: a compound now, or at the end of the feedback gap when one went
  // early within it (sooner when the next regular one is due before).
  // `delay`: the compound goes no sooner than this from now.
  void RequestEarlyFeedback(VyrTime delay = 0);
  void SetRtcpInterval(VyrTime interval);

  bool SetPrecedence(int precedence);
  int precedence();
  bool GetReceiveBufferSize(int* bytes);
  bool SetReceiveBufferSize(int bytes);

  // Sends a BYE with the reason (when running and pointed), stops the timer
  // and closes the connections. Again is fine.
  void Stop(const char* byeReason);

  VyrRtcpSession* rtcp() { return &rtcp_; }
  uint32_t profile() const { return rtcp_.profile; }

 private:
  class Receiver : public VyrTransportReceiver {
   public:
    Receiver(VyrRtpSession* session, VyrComponentType component) : session_(session), component_(component) {}
    void OnTransportReceive(VyrTransportConnection* connection, const uint8_t* data, size_t size) override;

   private:
    VyrRtpSession* session_;
    VyrComponentType component_;
  };

  void OnRtp(const uint8_t* data, size_t size);
  void OnRtcp(const uint8_t* data, size_t size);
  void OnTimer();
  void ArmTimer(VyrTime delay);
  bool SendCompound(const char* byeReason);

  std::mutex lock_;
  std::unique_ptr<VyrTransportConnection> rtpConnection_;
  std::unique_ptr<VyrTransportConnection> rtcpConnection_;
  Receiver rtpReceiver_{this, VYR_COMPONENT_RTP};
  Receiver rtcpReceiver_{this, VYR_COMPONENT_RTCP};
  bool running_ = false;
  bool hasDestinations_ = false;
  VyrRtpSessionCallbacks callbacks_;
  void* context_ = nullptr;
  uint32_t clockRate_ = 0;
  VyrTimerManager* timers_ = nullptr;
  uint64_t timer_ = 0;
  VyrTime interval_ = VYR_RTCP_DEFAULT_INTERVAL;
  VyrTime lastEarly_ = 0;  // when the last early compound went (or is due)
  VyrTime due_ = 0;        // when the timer fires next; 0 while it runs or is not armed
  int precedence_ = 0;
  VyrRtcpSession rtcp_;
};
