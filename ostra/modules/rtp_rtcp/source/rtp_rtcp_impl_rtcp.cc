// The RTCP side of the module facade: status and method, reports and
// their statistics, RTT, remote information, and the feedback it sends and
// receives (NACK, TMMBR, REMB, application data). Threads as in rtp_rtcp.h.
#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/system_wrappers/tick_util.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

// The sender's status decides whether RTCP is on at all, and when it is off the receiver is not
// asked. Otherwise the receiver's status is the answer; SetRTCPStatus() gives both halves the same
// method.
RTCPMethod ModuleRtpRtcpImpl::RTCP() const {
  if (rtcp_sender_.Status() != kRtcpOff) return rtcp_receiver_.Status();
  return kRtcpOff;
}

// The sender is changed first, and the receiver only if the sender returns 0, so a refusal leaves
// the receiver at its former method. The result is then -1; otherwise it is the receiver's own.
int32_t ModuleRtpRtcpImpl::SetRTCPStatus(RTCPMethod method) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetRTCPStatus(%d)", method);
  if (rtcp_sender_.SetRTCPStatus(method) == 0) return rtcp_receiver_.SetRTCPStatus(method);
  return -1;
}

int32_t ModuleRtpRtcpImpl::SetCNAME(const char cName[256]) {
  // A %s argument must not be null, so the trace gets an empty string in its place, while cName
  // itself goes on to the sender unchanged.
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCNAME(%s)", cName != nullptr ? cName : "");
  return rtcp_sender_.SetCNAME(cName);
}

int32_t ModuleRtpRtcpImpl::CNAME(char cName[256]) { return rtcp_sender_.CNAME(cName); }

int32_t ModuleRtpRtcpImpl::AddMixedCNAME(uint32_t SSRC, const char cName[256]) {
  return rtcp_sender_.AddMixedCNAME(SSRC, cName);
}

int32_t ModuleRtpRtcpImpl::RemoveMixedCNAME(uint32_t SSRC) { return rtcp_sender_.RemoveMixedCNAME(SSRC); }

// Looks the name up by SSRC in the receiver, whereas CNAME() reads our own name from the sender.
int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t remoteSSRC, char cName[256]) const {
  return rtcp_receiver_.CNAME(remoteSSRC, cName);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac,
                                     uint32_t* RTCPArrivalTimeSecs, uint32_t* RTCPArrivalTimeFrac,
                                     uint32_t* rtcp_timestamp) const {
  return rtcp_receiver_.NTP(ReceivedNTPsecs, ReceivedNTPfrac, RTCPArrivalTimeSecs, RTCPArrivalTimeFrac,
                            rtcp_timestamp);
}

int32_t ModuleRtpRtcpImpl::RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
                               uint16_t* maxRTT) const {
  return rtcp_receiver_.RTT(remoteSSRC, RTT, avgRTT, minRTT, maxRTT);
}

int32_t ModuleRtpRtcpImpl::ResetRTT(uint32_t remoteSSRC) { return rtcp_receiver_.ResetRTT(remoteSSRC); }

// Callers must keep rtt at or below 65535, because the receiver takes it as 16 bits.
void ModuleRtpRtcpImpl::SetRtt(uint32_t rtt) { rtcp_receiver_.SetRTT(static_cast<uint16_t>(rtt)); }

int32_t ModuleRtpRtcpImpl::SendRTCP(uint32_t rtcpPacketType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendRTCP(0x%x)", rtcpPacketType);
  return rtcp_sender_.SendRTCP(rtcpPacketType);
}

int32_t ModuleRtpRtcpImpl::SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                                          uint16_t length) {
  return rtcp_sender_.SetApplicationSpecificData(subType, name, data, length);
}

int32_t ModuleRtpRtcpImpl::SetRTCPVoIPMetrics(const RTCPVoIPMetric* VoIPMetric) {
  return rtcp_sender_.SetRTCPVoIPMetrics(VoIPMetric);
}

// The two sent counters are optional and skipped when their pointer is null. Each is read under
// its own hold of the RTP sender's lock, so a packet sent in between can show in one and not in
// the other. The result speaks for the received counters alone.
int32_t ModuleRtpRtcpImpl::DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent, uint32_t* bytesReceived,
                                           uint32_t* packetsReceived) const {
  if (bytesSent != nullptr) *bytesSent = rtp_sender_.ByteCountSent();
  if (packetsSent != nullptr) *packetsSent = rtp_sender_.PacketCountSent();
  return rtp_receiver_->DataCounters(bytesReceived, packetsReceived);
}

int32_t ModuleRtpRtcpImpl::ReportBlockStatistics(uint8_t* fraction_lost, uint32_t* cum_lost, uint32_t* ext_max,
                                                 uint32_t* jitter, uint32_t* jitter_transmission_time_offset) {
  int32_t missing = 0;
  // The final true asks for the reset that goes with a report, so each call starts a new interval.
  // StatisticsRTP() passes false there while RTCP is on, and so does not disturb the interval
  // measured here.
  return rtp_receiver_->Statistics(fraction_lost, cum_lost, ext_max, jitter, nullptr,
                                   jitter_transmission_time_offset, &missing, true);
}

int32_t ModuleRtpRtcpImpl::StatisticsRTP(uint8_t* fraction_lost, uint32_t* cum_lost, uint32_t* ext_max,
                                         uint32_t* jitter, uint32_t* max_jitter) const {
  int32_t missing = 0;
  // With RTCP on, its reports own the resets: this reads the last report.
  const int32_t retVal = rtp_receiver_->Statistics(fraction_lost, cum_lost, ext_max, jitter, max_jitter, nullptr,
                                                   &missing, rtcp_sender_.Status() == kRtcpOff);
  // The warning marks the receiver's -1, which still goes back to the caller as it is.
  if (retVal == -1) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "StatisticsRTP() no statistics available");
  }
  return retVal;
}

int32_t ModuleRtpRtcpImpl::ResetStatisticsRTP() { return rtp_receiver_->ResetStatistics(); }

int32_t ModuleRtpRtcpImpl::ResetReceiveDataCountersRTP() { return rtp_receiver_->ResetDataCounters(); }

int32_t ModuleRtpRtcpImpl::ResetSendDataCountersRTP() {
  rtp_sender_.ResetDataCounters();
  return 0;
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(RTCPSenderInfo* senderInfo) {
  return rtcp_receiver_.SenderInfoReceived(senderInfo);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const {
  return rtcp_receiver_.StatisticsReceived(receiveBlocks);
}

int32_t ModuleRtpRtcpImpl::AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* reportBlock) {
  return rtcp_sender_.AddReportBlock(SSRC, reportBlock);
}

int32_t ModuleRtpRtcpImpl::RemoveRTCPReportBlock(uint32_t SSRC) { return rtcp_sender_.RemoveReportBlock(SSRC); }

bool ModuleRtpRtcpImpl::REMB() const { return rtcp_sender_.REMB(); }

int32_t ModuleRtpRtcpImpl::SetREMBStatus(bool enable) { return rtcp_sender_.SetREMBStatus(enable); }

int32_t ModuleRtpRtcpImpl::SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) {
  return rtcp_sender_.SetREMBData(bitrate, numberOfSSRC, SSRC);
}

bool ModuleRtpRtcpImpl::IJ() const { return rtcp_sender_.IJ(); }

int32_t ModuleRtpRtcpImpl::SetIJStatus(bool enable) { return rtcp_sender_.SetIJStatus(enable); }

bool ModuleRtpRtcpImpl::TMMBR() const { return rtcp_sender_.TMMBR(); }

int32_t ModuleRtpRtcpImpl::SetTMMBRStatus(bool enable) { return rtcp_sender_.SetTMMBRStatus(enable); }

int32_t ModuleRtpRtcpImpl::SetTMMBN(const TMMBRSet* boundingSet) {
  // The voice path configures no video sender, so no maximum applies.
  return rtcp_sender_.SetTMMBN(boundingSet, 0);
}

// The method is kept here as well as in the receiver, since SendNACK() tests nack_method_ before
// it sends anything. The threshold matters to the receiver alone.
int32_t ModuleRtpRtcpImpl::SetNACKStatus(NACKMethod method, int maxReorderingThreshold) {
  nack_method_ = method;
  rtp_receiver_->SetNACKStatus(method, maxReorderingThreshold);
  return 0;
}

// Sends either the whole list or just the part added since the last request. The whole list goes
// out again once a wait derived from the RTT has passed; in between, numbers up to the last one
// sent are left out. Returns 0 when there is nothing new and -1 for an empty or null list or a
// method other than kNackRtcp.
int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t* nackList, uint16_t size) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendNACK(size:%u)", size);
  if (size == 0 || nackList == nullptr) return -1;
  uint16_t avgRTT = 0;
  // The result is not checked: avgRTT starts at 0, and a value left at 0 selects the default wait
  // below.
  rtcp_receiver_.RTT(rtp_receiver_->SSRC(), nullptr, &avgRTT, nullptr, nullptr);
  // One and a half times the RTT plus 5 ms: an average of 100 gives 5 + 150 = 155 ms, long enough
  // for a resent packet to arrive before it is asked for again.
  uint32_t waitTime = 5 + ((avgRTT * 3) >> 1);
  // The sum is 5 only when avgRTT is 0, as an average of 1 already gives 6. With no RTT known the
  // wait is 100 ms.
  if (waitTime == 5) waitTime = 100;
  const uint32_t timeNow = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  uint16_t nackLength = size;
  uint16_t start = 0;
  // Only a full request moves this time on, so partial ones in between do not postpone the next
  // full one.
  if (nack_last_time_sent_full_ < timeNow - waitTime) {
    nack_last_time_sent_full_ = timeNow;
  } else {
    if (nack_last_seq_number_sent_ == nackList[size - 1]) return 0;  // nothing new
    // Finds where the unsent part begins. With 11 sent last and a list of 10, 11, 12, 13, start
    // becomes 2 and 12 and 13 remain. If the last number is no longer in the list, start stays 0
    // and the whole list counts as new.
    for (int i = 0; i < size; ++i) {
      if (nack_last_seq_number_sent_ == nackList[i]) {
        start = static_cast<uint16_t>(i + 1);
        break;
      }
    }
    // At least 1 here: a match on the final entry has already returned above, so start is below
    // size and the index used for the last number stays inside the list.
    nackLength = static_cast<uint16_t>(size - start);
  }
  if (nackLength > kRtcpMaxNackFields) nackLength = kRtcpMaxNackFields;
  // Taken after the cap, so it names the last number that fits in this request. Entries cut off by
  // the cap still count as new on the next call.
  nack_last_seq_number_sent_ = nackList[start + nackLength - 1];
  if (nack_method_ == kNackRtcp) return rtcp_sender_.SendRTCP(kRtcpFlagNack, nackLength, &nackList[start]);
  return -1;
}

int ModuleRtpRtcpImpl::SelectiveRetransmissions() const { return rtp_sender_.SelectiveRetransmissions(); }

int ModuleRtpRtcpImpl::SetSelectiveRetransmissions(uint8_t settings) {
  return rtp_sender_.SetSelectiveRetransmissions(settings);
}

// Resending depends on this history: OnReceivedNACK() ignores requests while storing is off. The
// sender's paced packets are fetched from it too.
int32_t ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  rtp_sender_.SetStorePacketsStatus(enable, numberToStore);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetAudioPacketSize(uint16_t packetSizeSamples) {
  return rtp_sender_.SetAudioPacketSize(packetSizeSamples);
}

int32_t ModuleRtpRtcpImpl::SetTelephoneEventForwardToDecoder(bool forwardToDecoder) {
  return rtp_telephone_event_handler_->SetTelephoneEventForwardToDecoder(forwardToDecoder);
}

bool ModuleRtpRtcpImpl::TelephoneEventForwardToDecoder() const {
  return rtp_telephone_event_handler_->TelephoneEventForwardToDecoder();
}

bool ModuleRtpRtcpImpl::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  return rtp_sender_.SendTelephoneEventActive(telephoneEvent);
}

int32_t ModuleRtpRtcpImpl::SendTelephoneEventOutband(uint8_t key, uint16_t timeMs, uint8_t level) {
  return rtp_sender_.SendTelephoneEvent(key, timeMs, level);
}

int32_t ModuleRtpRtcpImpl::SetSendREDPayloadType(int8_t payloadType) { return rtp_sender_.SetRED(payloadType); }

int32_t ModuleRtpRtcpImpl::SendREDPayloadType(int8_t& payloadType) const { return rtp_sender_.RED(payloadType); }

// The receiver is set up first so that it reads the extension under the same ID that the sender is
// given. The result is the sender's alone.
int32_t ModuleRtpRtcpImpl::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) {
  if (enable) {
    rtp_receiver_->RegisterRtpHeaderExtension(kRtpExtensionAudioLevel, ID);
  } else {
    rtp_receiver_->DeregisterRtpHeaderExtension(kRtpExtensionAudioLevel);
  }
  return rtp_sender_.SetAudioLevelIndicationStatus(enable, ID);
}

int32_t ModuleRtpRtcpImpl::GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const {
  return rtp_sender_.AudioLevelIndicationStatus(enable, ID);
}

int32_t ModuleRtpRtcpImpl::SetAudioLevel(uint8_t level_dBov) { return rtp_sender_.SetAudioLevel(level_dBov); }

// Fetches the NTP time of the last sender report with its arrival time, and folds the two NTP
// words into the single 32-bit remoteSR. When the receiver has none the result is -1 and remoteSR
// is left untouched.
int32_t ModuleRtpRtcpImpl::LastReceivedNTP(uint32_t& RTCPArrivalTimeSecs, uint32_t& RTCPArrivalTimeFrac,
                                           uint32_t& remoteSR) {
  uint32_t NTPsecs = 0, NTPfrac = 0;
  if (rtcp_receiver_.NTP(&NTPsecs, &NTPfrac, &RTCPArrivalTimeSecs, &RTCPArrivalTimeFrac, nullptr) == -1) return -1;
  remoteSR = CompactNtp(NTPsecs, NTPfrac);
  return 0;
}

int32_t ModuleRtpRtcpImpl::BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSet) {
  return rtcp_receiver_.BoundingSet(tmmbrOwner, boundingSet);
}

uint32_t ModuleRtpRtcpImpl::SendTimeOfSendReport(uint32_t sendReport) {
  return rtcp_sender_.SendTimeOfSendReport(sendReport);
}

// Passes the remote SSRC to both RTCP halves, then resolves a clash with our own.
// collision_detected_ is set on the first clash, even if our SSRC has to stay, so further calls
// with the same number do not start the change again.
void ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t ssrc) {
  rtcp_sender_.SetRemoteSSRC(ssrc);
  rtcp_receiver_.SetRemoteSSRC(ssrc);
  if (ssrc == rtp_sender_.SSRC() && !collision_detected_) {
    // The remote stream uses our SSRC: change ours and say goodbye to it.
    collision_detected_ = true;
    const uint32_t newSSRC = rtp_sender_.GenerateNewSSRC();
    if (newSSRC == 0) return;  // set through the API: keep it
    // Must come before SetSSRC() on the RTCP sender, which until then still holds the old SSRC
    // that the BYE has to name. The RTP sender has already moved to the new one.
    if (rtcp_sender_.Status() != kRtcpOff) rtcp_sender_.SendRTCP(kRtcpFlagBye);
    rtcp_sender_.SetSSRC(newSSRC);
    rtcp_receiver_.SetSSRC(newSSRC);
  }
}

void ModuleRtpRtcpImpl::OnRequestSendReport() { rtcp_sender_.SendRTCP(kRtcpFlagSr); }

// Answers a NACK only if packets are being stored, as there is nothing to resend otherwise.
void ModuleRtpRtcpImpl::OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers) {
  if (!rtp_sender_.StorePackets() || nackSequenceNumbersLength == 0 || nackSequenceNumbers == nullptr) return;
  uint16_t avgRTT = 0;
  // The average RTT spaces repeated resends of one packet and limits how much a single NACK may
  // trigger. It stays 0 if none is known, which lifts the second limit.
  rtcp_receiver_.RTT(rtp_receiver_->SSRC(), nullptr, &avgRTT, nullptr, nullptr);
  rtp_sender_.OnReceivedNACK(nackSequenceNumbersLength, nackSequenceNumbers, avgRTT);
}

}  // namespace ostra
