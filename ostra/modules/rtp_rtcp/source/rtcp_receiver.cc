#include "ostra/modules/rtp_rtcp/source/rtcp_receiver.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

using namespace RTCPUtility;
using namespace RTCPHelp;

namespace {
constexpr int64_t kTmmbrTimeoutMs = 25000;
}

RTCPReceiver::RTCPReceiver(int32_t id, Clock* clock, ModuleRtpRtcpImpl* owner)
    : _id(id),
      _clock(clock),
      _rtpRtcp(*owner),
      _criticalSectionFeedbacks(CriticalSectionWrapper::CreateCriticalSection()),
      _criticalSectionRTCPReceiver(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created", "RTCPReceiver");
}

RTCPReceiver::~RTCPReceiver() {
  delete _criticalSectionRTCPReceiver;
  delete _criticalSectionFeedbacks;
  Trace::Add(kTraceMemory, kTraceRtpRtcp, _id, "%s deleted", "~RTCPReceiver");
}

RTCPMethod RTCPReceiver::Status() const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  return _method;
}

int32_t RTCPReceiver::SetRTCPStatus(RTCPMethod method) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  _method = method;
  return 0;
}

int64_t RTCPReceiver::LastReceived() {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  return _lastReceived;
}

int64_t RTCPReceiver::LastReceivedReceiverReport() const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  int64_t lastReceivedRrMs = -1;
  for (const auto& [ssrc, info] : _receivedInfoMap) {
    if (info->lastTimeReceived > lastReceivedRrMs) lastReceivedRrMs = info->lastTimeReceived;
  }
  return lastReceivedRrMs;
}

void RTCPReceiver::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  _remoteSenderInfo = RTCPSenderInfo();
  _lastReceivedSRNTPsecs = 0;
  _lastReceivedSRNTPfrac = 0;
  // The stream we left is another sender now, and times out as one.
  if (_remoteSSRC != ssrc && HasRecords(_remoteSSRC)) {
    _otherSendersLastHeardMs[_remoteSSRC] = _clock->TimeInMilliseconds();
  }
  _otherSendersLastHeardMs.erase(ssrc);
  _remoteSSRC = ssrc;
}

uint32_t RTCPReceiver::RemoteSSRC() const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  return _remoteSSRC;
}

void RTCPReceiver::RegisterRtcpObservers(RtcpIntraFrameCallback* intraFrameCallback,
                                         RtcpBandwidthCallback* bandwidthCallback,
                                         RtcpFeedbackCallback* feedbackCallback) {
  CriticalSectionScoped lock(_criticalSectionFeedbacks);
  _cbRtcpIntraFrameObserver = intraFrameCallback;
  _cbRtcpBandwidthObserver = bandwidthCallback;
  _cbRtcpFeedback = feedbackCallback;
}

void RTCPReceiver::SetSSRC(uint32_t ssrc) {
  uint32_t oldSSRC;
  {
    CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
    oldSSRC = _SSRC;
    _SSRC = ssrc;
  }
  CriticalSectionScoped lock(_criticalSectionFeedbacks);
  if (_cbRtcpIntraFrameObserver != nullptr && oldSSRC != ssrc) {
    _cbRtcpIntraFrameObserver->OnLocalSsrcChanged(oldSSRC, ssrc);
  }
}

int32_t RTCPReceiver::ResetRTT(uint32_t remoteSSRC) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  RTCPReportBlockInformation* reportBlock = GetReportBlockInformation(remoteSSRC);
  if (reportBlock == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "\tfailed to GetReportBlockInformation(%u)", remoteSSRC);
    return -1;
  }
  reportBlock->RTT = 0;
  reportBlock->avgRTT = 0;
  reportBlock->minRTT = 0;
  reportBlock->maxRTT = 0;
  return 0;
}

int32_t RTCPReceiver::RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
                          uint16_t* maxRTT) const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  const RTCPReportBlockInformation* reportBlock = GetReportBlockInformation(remoteSSRC);
  if (reportBlock == nullptr) return -1;
  if (RTT) *RTT = reportBlock->RTT;
  if (avgRTT) *avgRTT = reportBlock->avgRTT;
  if (minRTT) *minRTT = reportBlock->minRTT;
  if (maxRTT) *maxRTT = reportBlock->maxRTT;
  return 0;
}

uint16_t RTCPReceiver::RTT() const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (!_receivedReportBlockMap.empty()) return 0;
  return _rtt;
}

int32_t RTCPReceiver::SetRTT(uint16_t rtt) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (!_receivedReportBlockMap.empty()) return -1;
  _rtt = rtt;
  return 0;
}

int32_t RTCPReceiver::NTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac, uint32_t* RTCPArrivalTimeSecs,
                          uint32_t* RTCPArrivalTimeFrac, uint32_t* rtcp_timestamp) const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (ReceivedNTPsecs) *ReceivedNTPsecs = _remoteSenderInfo.NTPseconds;
  if (ReceivedNTPfrac) *ReceivedNTPfrac = _remoteSenderInfo.NTPfraction;
  if (RTCPArrivalTimeFrac) *RTCPArrivalTimeFrac = _lastReceivedSRNTPfrac;
  if (RTCPArrivalTimeSecs) *RTCPArrivalTimeSecs = _lastReceivedSRNTPsecs;
  if (rtcp_timestamp) *rtcp_timestamp = _remoteSenderInfo.RTPtimeStamp;
  return 0;
}

int32_t RTCPReceiver::SenderInfoReceived(RTCPSenderInfo* senderInfo) const {
  if (senderInfo == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "SenderInfoReceived");
    return -1;
  }
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (_lastReceivedSRNTPsecs == 0) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "%s No received SR", "SenderInfoReceived");
    return -1;
  }
  *senderInfo = _remoteSenderInfo;
  return 0;
}

int32_t RTCPReceiver::StatisticsReceived(std::vector<RTCPReportBlock>* receiveBlocks) const {
  if (receiveBlocks == nullptr) return -1;
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  for (const auto& [ssrc, info] : _receivedReportBlockMap) receiveBlocks->push_back(info->remoteReceiveBlock);
  return 0;
}

int32_t RTCPReceiver::IncomingRTCPPacket(RTCPPacketInformation& rtcpPacketInformation, RTCPParser* rtcpParser) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  _lastReceived = _clock->TimeInMilliseconds();
  RTCPPacketTypes pktType = rtcpParser->Begin();
  while (pktType != kRtcpNotValidCode) {
    switch (pktType) {
      case kRtcpSrCode:
      case kRtcpRrCode:
        HandleSenderReceiverReport(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpSdesCode:
        HandleSDES(*rtcpParser);
        break;
      case kRtcpXrVoipMetricCode:
        HandleXRVOIPMetric(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpByeCode:
        HandleBYE(*rtcpParser);
        break;
      case kRtcpRtpfbNackCode:
        HandleNACK(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpRtpfbTmmbrCode:
        HandleTMMBR(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpRtpfbTmmbnCode:
        HandleTMMBN(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpRtpfbSrReqCode:
        HandleSR_REQ(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpPsfbPliCode:
        HandlePLI(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpPsfbSliCode:
        HandleSLI(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpPsfbRpsiCode:
        HandleRPSI(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpExtendedIjCode:
        HandleIJ(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpPsfbFirCode:
        HandleFIR(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpPsfbAppCode:
        HandlePsfbApp(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpAppCode:
        HandleAPP(*rtcpParser, rtcpPacketInformation);
        break;
      case kRtcpAppItemCode:
        HandleAPPItem(*rtcpParser, rtcpPacketInformation);
        break;
      default:
        rtcpParser->Iterate();
        break;
    }
    pktType = rtcpParser->PacketType();
  }
  return 0;
}

void RTCPReceiver::HandleSenderReceiverReport(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacketTypes type = parser.PacketType();
  const RTCPPacket& packet = parser.Packet();
  const uint32_t remoteSSRC = type == kRtcpSrCode ? packet.SR.SenderSSRC : packet.RR.SenderSSRC;
  info.remoteSSRC = remoteSSRC;
  RTCPReceiveInformation* receiveInfo = CreateReceiveInformation(remoteSSRC);
  if (receiveInfo == nullptr) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "%s failed to get RTCPReceiveInformation",
               "HandleSenderReceiverReport");
  }
  if (type == kRtcpSrCode) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, _id, "Received SR(%d). SSRC:0x%x, from SSRC:0x%x, to us %d.", _id, _SSRC,
               remoteSSRC, _remoteSSRC == remoteSSRC);
    if (_remoteSSRC == remoteSSRC) {
      info.rtcpPacketTypeFlags |= kRtcpFlagSr;
      info.ntp_secs = packet.SR.NTPMostSignificant;
      info.ntp_frac = packet.SR.NTPLeastSignificant;
      info.rtp_timestamp = packet.SR.RTPTimestamp;
      _remoteSenderInfo.NTPseconds = packet.SR.NTPMostSignificant;
      _remoteSenderInfo.NTPfraction = packet.SR.NTPLeastSignificant;
      _remoteSenderInfo.RTPtimeStamp = packet.SR.RTPTimestamp;
      _remoteSenderInfo.sendPacketCount = packet.SR.SenderPacketCount;
      _remoteSenderInfo.sendOctetCount = packet.SR.SenderOctetCount;
      _clock->CurrentNtp(_lastReceivedSRNTPsecs, _lastReceivedSRNTPfrac);
    } else {
      info.rtcpPacketTypeFlags |= kRtcpFlagRr;
    }
  } else {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, _id, "Received RR(%d). SSRC:0x%x, from SSRC:0x%x", _id, _SSRC,
               remoteSSRC);
    info.rtcpPacketTypeFlags |= kRtcpFlagRr;
  }
  if (receiveInfo != nullptr) receiveInfo->lastTimeReceived = _clock->TimeInMilliseconds();
  RTCPPacketTypes next = parser.Iterate();
  while (next == kRtcpReportBlockItemCode) {
    HandleReportBlock(parser.Packet(), info, remoteSSRC);
    next = parser.Iterate();
  }
}

void RTCPReceiver::HandleReportBlock(const RTCPPacket& packet, RTCPPacketInformation& info, uint32_t remoteSSRC) {
  const RTCPPacketReportBlockItem& rb = packet.ReportBlockItem;
  if (rb.SSRC != _SSRC) return;  // about another stream
  // The RTCP sender takes its own lock: never wait for it holding ours.
  _criticalSectionRTCPReceiver->Leave();
  const uint32_t sendTimeMS = _rtpRtcp.SendTimeOfSendReport(rb.LastSR);
  _criticalSectionRTCPReceiver->Enter();
  RTCPReportBlockInformation* reportBlock = CreateReportBlockInformation(remoteSSRC);
  if (reportBlock == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "\tfailed to CreateReportBlockInformation(%u)", remoteSSRC);
    return;
  }
  _lastReceivedRrMs = _clock->TimeInMilliseconds();
  if (rb.ExtendedHighestSequenceNumber > reportBlock->remoteReceiveBlock.extendedHighSeqNum) {
    _lastIncreasedSequenceNumberMs = _lastReceivedRrMs;
  }
  reportBlock->remoteReceiveBlock.remoteSSRC = remoteSSRC;
  reportBlock->remoteReceiveBlock.sourceSSRC = rb.SSRC;
  reportBlock->remoteReceiveBlock.fractionLost = rb.FractionLost;
  reportBlock->remoteReceiveBlock.cumulativeLost = rb.CumulativeNumOfPacketsLost;
  reportBlock->remoteReceiveBlock.extendedHighSeqNum = rb.ExtendedHighestSequenceNumber;
  reportBlock->remoteReceiveBlock.jitter = rb.Jitter;
  reportBlock->remoteReceiveBlock.delaySinceLastSR = rb.DelayLastSR;
  reportBlock->remoteReceiveBlock.lastSR = rb.LastSR;
  if (rb.Jitter > reportBlock->remoteMaxJitter) reportBlock->remoteMaxJitter = rb.Jitter;
  uint32_t lastReceivedRRNTPsecs = 0, lastReceivedRRNTPfrac = 0;
  _clock->CurrentNtp(lastReceivedRRNTPsecs, lastReceivedRRNTPfrac);
  const uint32_t receivedTimeMs = NtpToMs(lastReceivedRRNTPsecs, lastReceivedRRNTPfrac);
  const uint32_t delaySinceLastSendReportMs =
      (rb.DelayLastSR & 0x0000ffff) * 1000 / 65536 + ((rb.DelayLastSR & 0xffff0000) >> 16) * 1000;
  int32_t RTT = 0;
  if (sendTimeMS > 0) {
    RTT = static_cast<int32_t>(receivedTimeMs - delaySinceLastSendReportMs - sendTimeMS);
    if (RTT <= 0) RTT = 1;
    const uint16_t rtt16 = RTT > 0xffff ? 0xffff : static_cast<uint16_t>(RTT);
    if (rtt16 > reportBlock->maxRTT) reportBlock->maxRTT = rtt16;
    if (reportBlock->minRTT == 0 || rtt16 < reportBlock->minRTT) reportBlock->minRTT = rtt16;
    reportBlock->RTT = rtt16;
    if (reportBlock->numAverageCalcs != 0) {
      const float ac = static_cast<float>(reportBlock->numAverageCalcs);
      const float newAverage = ((ac / (ac + 1)) * reportBlock->avgRTT) + ((1 / (ac + 1)) * rtt16);
      reportBlock->avgRTT = static_cast<uint16_t>(newAverage + 0.5f);
    } else {
      reportBlock->avgRTT = rtt16;
    }
    ++reportBlock->numAverageCalcs;
  }
  Trace::Add(kTraceDebug, kTraceRtpRtcp, _id, " -> Received report block(%d), from SSRC:0x%x, RTT:%d, loss:%d",
             _id, remoteSSRC, RTT, rb.CumulativeNumOfPacketsLost);
  info.AddReportInfo(rb.FractionLost, static_cast<uint16_t>(RTT > 0xffff ? 0xffff : RTT),
                     rb.ExtendedHighestSequenceNumber, rb.Jitter);
}

bool RTCPReceiver::HasRecords(uint32_t remoteSSRC) const {
  return _receivedReportBlockMap.count(remoteSSRC) != 0 || _receivedInfoMap.count(remoteSSRC) != 0 ||
         _receivedCnameMap.count(remoteSSRC) != 0;
}

bool RTCPReceiver::AdmitSender(uint32_t remoteSSRC) {
  if (remoteSSRC == _remoteSSRC) return true;
  const int64_t now = _clock->TimeInMilliseconds();
  auto it = _otherSendersLastHeardMs.find(remoteSSRC);
  if (it != _otherSendersLastHeardMs.end()) {
    it->second = now;
    return true;
  }
  if (_otherSendersLastHeardMs.size() >= kMaxOtherSenders) return false;
  _otherSendersLastHeardMs.emplace(remoteSSRC, now);
  return true;
}

bool RTCPReceiver::SweepOtherSenders(int64_t timeNow) {
  bool hadTmmbr = false;
  for (auto it = _otherSendersLastHeardMs.begin(); it != _otherSendersLastHeardMs.end();) {
    if (timeNow - it->second <= kOtherSenderTimeoutMs) {
      ++it;
      continue;
    }
    const uint32_t ssrc = it->first;
    auto info = _receivedInfoMap.find(ssrc);
    if (info != _receivedInfoMap.end()) {
      hadTmmbr = hadTmmbr || info->second->TmmbrSet.lengthOfSet() > 0;
      _receivedInfoMap.erase(info);
    }
    _receivedReportBlockMap.erase(ssrc);
    _receivedCnameMap.erase(ssrc);
    it = _otherSendersLastHeardMs.erase(it);
  }
  return hadTmmbr;
}

RTCPReportBlockInformation* RTCPReceiver::CreateReportBlockInformation(uint32_t remoteSSRC) {
  if (!AdmitSender(remoteSSRC)) return nullptr;
  auto& slot = _receivedReportBlockMap[remoteSSRC];
  if (!slot) slot = std::make_unique<RTCPReportBlockInformation>();
  return slot.get();
}

RTCPReportBlockInformation* RTCPReceiver::GetReportBlockInformation(uint32_t remoteSSRC) const {
  auto it = _receivedReportBlockMap.find(remoteSSRC);
  return it == _receivedReportBlockMap.end() ? nullptr : it->second.get();
}

RTCPCnameInformation* RTCPReceiver::CreateCnameInformation(uint32_t remoteSSRC) {
  if (!AdmitSender(remoteSSRC)) return nullptr;
  auto& slot = _receivedCnameMap[remoteSSRC];
  if (!slot) slot = std::make_unique<RTCPCnameInformation>();
  return slot.get();
}

RTCPCnameInformation* RTCPReceiver::GetCnameInformation(uint32_t remoteSSRC) const {
  auto it = _receivedCnameMap.find(remoteSSRC);
  return it == _receivedCnameMap.end() ? nullptr : it->second.get();
}

RTCPReceiveInformation* RTCPReceiver::CreateReceiveInformation(uint32_t remoteSSRC) {
  if (!AdmitSender(remoteSSRC)) return nullptr;
  auto& slot = _receivedInfoMap[remoteSSRC];
  if (!slot) slot = std::make_unique<RTCPReceiveInformation>();
  return slot.get();
}

RTCPReceiveInformation* RTCPReceiver::GetReceiveInformation(uint32_t remoteSSRC) {
  auto it = _receivedInfoMap.find(remoteSSRC);
  return it == _receivedInfoMap.end() ? nullptr : it->second.get();
}

bool RTCPReceiver::RtcpRrTimeout(int64_t rtcpIntervalMs) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (_lastReceivedRrMs == 0) return false;
  if (_clock->TimeInMilliseconds() > _lastReceivedRrMs + 3 * rtcpIntervalMs) {
    _lastReceivedRrMs = 0;  // one report per silence
    return true;
  }
  return false;
}

bool RTCPReceiver::RtcpRrSequenceNumberTimeout(int64_t rtcpIntervalMs) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (_lastIncreasedSequenceNumberMs == 0) return false;
  if (_clock->TimeInMilliseconds() > _lastIncreasedSequenceNumberMs + 3 * rtcpIntervalMs) {
    _lastIncreasedSequenceNumberMs = 0;
    return true;
  }
  return false;
}

bool RTCPReceiver::UpdateRTCPReceiveInformationTimers() {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  bool updateBoundingSet = false;
  const int64_t timeNow = _clock->TimeInMilliseconds();
  for (auto it = _receivedInfoMap.begin(); it != _receivedInfoMap.end();) {
    RTCPReceiveInformation* receiveInfo = it->second.get();
    if (receiveInfo->lastTimeReceived != 0) {
      if (timeNow - receiveInfo->lastTimeReceived > kTmmbrTimeoutMs) {
        receiveInfo->TmmbrSet.VerifyAndAllocateSet(0);
        receiveInfo->lastTimeReceived = 0;
        updateBoundingSet = true;
      }
      ++it;
    } else if (receiveInfo->readyForDelete) {
      it = _receivedInfoMap.erase(it);
    } else {
      ++it;
    }
  }
  if (SweepOtherSenders(timeNow)) updateBoundingSet = true;
  return updateBoundingSet;
}

int32_t RTCPReceiver::BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  auto it = _receivedInfoMap.find(_remoteSSRC);
  RTCPReceiveInformation* receiveInfo = it == _receivedInfoMap.end() ? nullptr : it->second.get();
  if (receiveInfo == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s failed to get RTCPReceiveInformation", "BoundingSet");
    return -1;
  }
  if (boundingSetRec == nullptr) return -1;
  const uint32_t length = receiveInfo->TmmbnBoundingSet.lengthOfSet();
  if (length > 0) {
    boundingSetRec->VerifyAndAllocateSet(length + 1);
    for (uint32_t i = 0; i < length; ++i) {
      if (receiveInfo->TmmbnBoundingSet.Ssrc(static_cast<int>(i)) == _SSRC) tmmbrOwner = true;
      boundingSetRec->SetEntry(i, receiveInfo->TmmbnBoundingSet.Tmmbr(static_cast<int>(i)),
                               receiveInfo->TmmbnBoundingSet.PacketOH(static_cast<int>(i)),
                               receiveInfo->TmmbnBoundingSet.Ssrc(static_cast<int>(i)));
    }
  }
  return static_cast<int32_t>(length);
}

int32_t RTCPReceiver::UpdateTMMBR() {
  TMMBRSet* boundingSet = nullptr;
  const int32_t size = TMMBRReceived(0, 0, nullptr);
  if (size > 0) {
    TMMBRSet* candidateSet = VerifyAndAllocateCandidateSet(static_cast<uint32_t>(size));
    TMMBRReceived(static_cast<uint32_t>(size), 0, candidateSet);
  } else {
    VerifyAndAllocateCandidateSet(0);
  }
  const int32_t numBoundingSet = FindTMMBRBoundingSet(boundingSet);
  if (numBoundingSet == -1) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "Failed to find TMMBR bounding set.");
    return -1;
  }
  _rtpRtcp.SetTMMBN(numBoundingSet > 0 ? boundingSet : nullptr);
  if (numBoundingSet == 0) return 0;
  uint32_t bitrate = 0;
  if (CalcMinBitRate(&bitrate)) {
    CriticalSectionScoped lock(_criticalSectionFeedbacks);
    if (_cbRtcpBandwidthObserver != nullptr) {
      _cbRtcpBandwidthObserver->OnReceivedEstimatedBitrate(bitrate * 1000);
      Trace::Add(kTraceStream, kTraceRtpRtcp, _id, "Set TMMBR request:%d kbps", bitrate);
    }
  }
  return 0;
}

int32_t RTCPReceiver::TMMBRReceived(uint32_t size, uint32_t accNumCandidates, TMMBRSet* candidateSet) const {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  if (_receivedInfoMap.empty()) return -1;
  uint32_t num = accNumCandidates;
  if (candidateSet != nullptr) {
    const int64_t now = _clock->TimeInMilliseconds();
    for (const auto& [ssrc, info] : _receivedInfoMap) {
      for (uint32_t i = 0; num < size && i < info->TmmbrSet.lengthOfSet();) {
        if (info->GetTMMBRSet(i, num, candidateSet, now) == 0) {
          ++num;
          ++i;
        }
        // A dropped entry moved the next one into slot i.
      }
    }
  } else {
    for (const auto& [ssrc, info] : _receivedInfoMap) {
      if (!info) {
        Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s failed to get RTCPReceiveInformation", "TMMBRReceived");
        return -1;
      }
      num += info->TmmbrSet.lengthOfSet();
    }
  }
  return static_cast<int32_t>(num);
}

int32_t RTCPReceiver::SetPacketTimeout(uint32_t timeoutMS) {
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  _packetTimeOutMS = timeoutMS;
  return 0;
}

void RTCPReceiver::PacketTimeout() {
  bool packetTimeOut = false;
  {
    CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
    if (_packetTimeOutMS == 0 || _lastReceived == 0) return;
    if (_clock->TimeInMilliseconds() - _lastReceived > _packetTimeOutMS) {
      packetTimeOut = true;
      _lastReceived = 0;
    }
  }
  CriticalSectionScoped lock(_criticalSectionFeedbacks);
  if (packetTimeOut && _cbRtcpFeedback != nullptr) _cbRtcpFeedback->OnRtcpPacketTimeout(_id);
}

int32_t RTCPReceiver::CNAME(uint32_t remoteSSRC, char cName[256]) const {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
  const RTCPCnameInformation* cnameInfo = GetCnameInformation(remoteSSRC);
  if (cnameInfo == nullptr) return -1;
  strncpy(cName, cnameInfo->name, 255);
  cName[255] = '\0';
  return 0;
}

void RTCPReceiver::TriggerCallbacksFromRTCPPacket(RTCPPacketInformation& info) {
  if (info.rtcpPacketTypeFlags & kRtcpFlagTmmbr) {
    Trace::Add(kTraceStateInfo, kTraceRtpRtcp, _id, "SIG [RTCP] Incoming TMMBR to id:%d", _id);
    UpdateTMMBR();
  }
  uint32_t localSSRC;
  {
    CriticalSectionScoped lock(_criticalSectionRTCPReceiver);
    localSSRC = _SSRC;
  }
  if (info.rtcpPacketTypeFlags & kRtcpFlagSrRequest) _rtpRtcp.OnRequestSendReport();
  if ((info.rtcpPacketTypeFlags & kRtcpFlagNack) && !info.nackSequenceNumbers.empty()) {
    Trace::Add(kTraceStateInfo, kTraceRtpRtcp, _id, "SIG [RTCP] Incoming NACK length:%d",
               static_cast<int>(info.nackSequenceNumbers.size()));
    _rtpRtcp.OnReceivedNACK(static_cast<uint16_t>(info.nackSequenceNumbers.size() > 0xffff
                                                      ? 0xffff
                                                      : info.nackSequenceNumbers.size()),
                            info.nackSequenceNumbers.data());
  }
  CriticalSectionScoped lock(_criticalSectionFeedbacks);
  if (_cbRtcpIntraFrameObserver != nullptr) {
    if (info.rtcpPacketTypeFlags & (kRtcpFlagPli | kRtcpFlagFir)) {
      if (info.rtcpPacketTypeFlags & kRtcpFlagPli) {
        Trace::Add(kTraceStateInfo, kTraceRtpRtcp, _id, "SIG [RTCP] Incoming PLI from SSRC:0x%x", info.remoteSSRC);
      } else {
        Trace::Add(kTraceStateInfo, kTraceRtpRtcp, _id, "SIG [RTCP] Incoming FIR from SSRC:0x%x", info.remoteSSRC);
      }
      _cbRtcpIntraFrameObserver->OnReceivedIntraFrameRequest(localSSRC);
    }
    if (info.rtcpPacketTypeFlags & kRtcpFlagSli) _cbRtcpIntraFrameObserver->OnReceivedSLI(localSSRC, info.sliPictureId);
    if (info.rtcpPacketTypeFlags & kRtcpFlagRpsi) {
      _cbRtcpIntraFrameObserver->OnReceivedRPSI(localSSRC, info.rpsiPictureId);
    }
  }
  if (_cbRtcpBandwidthObserver != nullptr) {
    if (info.rtcpPacketTypeFlags & kRtcpFlagRemb) {
      Trace::Add(kTraceStateInfo, kTraceRtpRtcp, _id, "SIG [RTCP] Incoming REMB:%d",
                 info.receiverEstimatedMaxBitrate);
      _cbRtcpBandwidthObserver->OnReceivedEstimatedBitrate(info.receiverEstimatedMaxBitrate);
    }
    if ((info.rtcpPacketTypeFlags & (kRtcpFlagSr | kRtcpFlagRr)) && info.reportBlock) {
      _cbRtcpBandwidthObserver->OnReceivedRtcpReceiverReport(info.remoteSSRC, info.fractionLost, info.roundTripTime,
                                                             info.lastReceivedExtendedHighSeqNum,
                                                             _clock->TimeInMilliseconds());
    }
  }
  if (_cbRtcpFeedback != nullptr) {
    if (info.rtcpPacketTypeFlags & kRtcpFlagSr) {
      _cbRtcpFeedback->OnSenderReportReceived(_id, info.remoteSSRC, info.ntp_secs, info.ntp_frac,
                                              info.rtp_timestamp);
    } else {
      _cbRtcpFeedback->OnReceiverReportReceived(_id, info.remoteSSRC);
    }
    if ((info.rtcpPacketTypeFlags & kRtcpFlagXrVoipMetric) && info.VoIPMetric) {
      _cbRtcpFeedback->OnVoIPMetricReceived(_id, info.VoIPMetric.get());
    }
    if (info.rtcpPacketTypeFlags & kRtcpFlagApp) {
      _cbRtcpFeedback->OnApplicationDataReceived(_id, info.applicationSubType, info.applicationName,
                                                 static_cast<uint16_t>(info.applicationData.size()),
                                                 info.applicationData.data());
    }
  }
}

}  // namespace ostra
