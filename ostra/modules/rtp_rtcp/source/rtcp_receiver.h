// The receiving half of RTCP for one module: walks each datagram, keeps
// what each remote SSRC reported (sender info, report blocks with RTTs,
// CNAMEs, TMMBR/TMMBN) and tells the module and the callbacks afterwards.
// Records of the stream we receive live until BYE or destruction; those of
// any other sender are few and go once it has been silent a while, so that
// forged SSRCs cannot grow them.
// Datagrams arrive on the receive thread, time-out checks come from the
// process thread; callbacks run under the feedback lock only, and the
// receiver lock is released while the RTCP sender is asked for SR times.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_receiver_help.h"
#include "ostra/modules/rtp_rtcp/source/tmmbr_help.h"

namespace ostra {

class Clock;
class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;

class RTCPReceiver : public TMMBRHelp {
 public:
  // Senders other than the remote SSRC that may hold records at once (the
  // room's reporters of a group call fit), and how long each is kept silent.
  static constexpr size_t kMaxOtherSenders = 16;
  static constexpr int64_t kOtherSenderTimeoutMs = 25000;

  RTCPReceiver(int32_t id, Clock* clock, ModuleRtpRtcpImpl* owner);
  ~RTCPReceiver() override;

  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod method);
  int64_t LastReceived();
  int64_t LastReceivedReceiverReport() const;
  void SetSSRC(uint32_t ssrc);
  void SetRemoteSSRC(uint32_t ssrc);
  uint32_t RemoteSSRC() const;
  void RegisterRtcpObservers(RtcpIntraFrameCallback* intraFrameCallback, RtcpBandwidthCallback* bandwidthCallback,
                             RtcpFeedbackCallback* feedbackCallback);

  int32_t IncomingRTCPPacket(RTCPHelp::RTCPPacketInformation& rtcpPacketInformation, RTCPParser* rtcpParser);
  void TriggerCallbacksFromRTCPPacket(RTCPHelp::RTCPPacketInformation& rtcpPacketInformation);

  int32_t CNAME(uint32_t remoteSSRC, char cName[256]) const;
  int32_t NTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac, uint32_t* RTCPArrivalTimeSecs,
              uint32_t* RTCPArrivalTimeFrac, uint32_t* rtcp_timestamp) const;
  int32_t SenderInfoReceived(RTCPSenderInfo* senderInfo) const;
  int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT, uint16_t* maxRTT) const;
  uint16_t RTT() const;
  int32_t ResetRTT(uint32_t remoteSSRC);
  int32_t SetRTT(uint16_t rtt);
  int32_t StatisticsReceived(std::vector<RTCPReportBlock>* receiveBlocks) const;

  bool RtcpRrTimeout(int64_t rtcpIntervalMs);
  bool RtcpRrSequenceNumberTimeout(int64_t rtcpIntervalMs);
  bool UpdateRTCPReceiveInformationTimers();
  int32_t SetPacketTimeout(uint32_t timeoutMS);
  void PacketTimeout();

  int32_t BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec);
  int32_t TMMBRReceived(uint32_t size, uint32_t accNumCandidates, TMMBRSet* candidateSet) const;
  int32_t UpdateTMMBR();

 private:
  // Whether a sender may hold records: the remote SSRC always, another one
  // while there is room; marks it heard now.
  bool AdmitSender(uint32_t remoteSSRC);
  bool HasRecords(uint32_t remoteSSRC) const;
  // Deletes the records of other senders silent for too long; true when one
  // held TMMBR entries.
  bool SweepOtherSenders(int64_t timeNow);
  // Null when the sender is not admitted.
  RTCPHelp::RTCPReportBlockInformation* CreateReportBlockInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPReportBlockInformation* GetReportBlockInformation(uint32_t remoteSSRC) const;
  RTCPHelp::RTCPReceiveInformation* CreateReceiveInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPReceiveInformation* GetReceiveInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPCnameInformation* CreateCnameInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPCnameInformation* GetCnameInformation(uint32_t remoteSSRC) const;

  void HandleSenderReceiverReport(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleReportBlock(const RTCPUtility::RTCPPacket& packet, RTCPHelp::RTCPPacketInformation& info,
                         uint32_t remoteSSRC);
  void HandleSDES(RTCPParser& parser);
  void HandleBYE(RTCPParser& parser);
  void HandleXRVOIPMetric(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleNACK(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandlePLI(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleTMMBR(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleTMMBN(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleSR_REQ(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleSLI(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleRPSI(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandlePsfbApp(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleIJ(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleFIR(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleAPP(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleAPPItem(RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);

  int32_t _id;
  Clock* _clock;
  RTCPMethod _method = kRtcpOff;
  int64_t _lastReceived = 0;
  ModuleRtpRtcpImpl& _rtpRtcp;
  CriticalSectionWrapper* _criticalSectionFeedbacks;
  RtcpBandwidthCallback* _cbRtcpBandwidthObserver = nullptr;
  RtcpIntraFrameCallback* _cbRtcpIntraFrameObserver = nullptr;
  RtcpFeedbackCallback* _cbRtcpFeedback = nullptr;
  CriticalSectionWrapper* _criticalSectionRTCPReceiver;
  uint32_t _SSRC = 0;
  uint32_t _remoteSSRC = 0;
  RTCPSenderInfo _remoteSenderInfo;
  uint32_t _lastReceivedSRNTPsecs = 0;
  uint32_t _lastReceivedSRNTPfrac = 0;
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReportBlockInformation>> _receivedReportBlockMap;
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReceiveInformation>> _receivedInfoMap;
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPCnameInformation>> _receivedCnameMap;
  // Senders other than the remote SSRC with records, and when each was last heard (ms).
  std::map<uint32_t, int64_t> _otherSendersLastHeardMs;
  uint32_t _packetTimeOutMS = 0;
  int64_t _lastReceivedRrMs = 0;
  int64_t _lastIncreasedSequenceNumberMs = 0;
  uint16_t _rtt = 0;
};

}  // namespace ostra
