/*
 * Builds RTCP datagrams for one module and hands them to the transport. The setters store state
 * under the sender lock, and some of them also arm a packet for the next datagram. SendRTCP merges
 * that state with the packet types its caller asks for, builds the packets into a buffer on the
 * stack and passes it to SendToNetwork, which uses a lock of its own. Statistics are fetched from
 * the module while the sender lock is released, so SendRTCP takes that lock twice. Sending a
 * report also sets the time that TimeToSendRTCPReport checks.
 */
#include "ostra/modules/rtp_rtcp/source/rtcp_sender.h"

#include <cstdlib>
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

// The owner is dereferenced here and so must not be null, and it must outlive this object. Both
// locks are owned and deleted in the destructor.
RTCPSender::RTCPSender(int32_t id, bool audio, Clock* clock, ModuleRtpRtcpImpl* owner)
    : _id(id),
      _audio(audio),
      _clock(clock),
      _rtpRtcp(*owner),
      _criticalSectionTransport(CriticalSectionWrapper::CreateCriticalSection()),
      _criticalSectionRTCPSender(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created", "RTCPSender");
}

RTCPSender::~RTCPSender() {
  delete _criticalSectionTransport;
  delete _criticalSectionRTCPSender;
  Trace::Add(kTraceMemory, kTraceRtpRtcp, _id, "%s deleted", "~RTCPSender");
}

int32_t RTCPSender::RegisterSendTransport(Transport* outgoingTransport) {
  CriticalSectionScoped lock(_criticalSectionTransport);
  _cbTransport = outgoingTransport;
  return 0;
}

RTCPMethod RTCPSender::Status() const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _method;
}

int32_t RTCPSender::SetRTCPStatus(RTCPMethod method) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (method != kRtcpOff) {
    // Switching RTCP on schedules the first report 2.5 s ahead for audio and 0.5 s ahead for
    // video. Switching it off leaves the time alone, as TimeToSendRTCPReport then returns false
    // anyway.
    _nextTimeToSendRTCP = _clock->TimeInMilliseconds() + (_audio ? 2500 : 500);
  }
  _method = method;
  return 0;
}

bool RTCPSender::Sending() const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _sending;
}

// A BYE goes out only on the change from sending to not sending while RTCP is on; repeated calls
// with false send nothing more.
int32_t RTCPSender::SetSendingStatus(bool sending) {
  bool sendRTCPBye = false;
  {
    CriticalSectionScoped lock(_criticalSectionRTCPSender);
    if (_method != kRtcpOff && !sending && _sending) sendRTCPBye = true;
    _sending = sending;
  }
  // Called after the lock is released, since SendRTCP takes it itself. _sending is already false
  // by now, so in compound mode the BYE follows a receiver report, not a sender report.
  if (sendRTCPBye) return SendRTCP(kRtcpFlagBye);
  return 0;
}

bool RTCPSender::REMB() const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _REMB;
}

int32_t RTCPSender::SetREMBStatus(bool enable) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _REMB = enable;
  return 0;
}

int32_t RTCPSender::SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _rembBitrate = bitrate;
  _rembSSRC.assign(SSRC, SSRC + numberOfSSRC);
  // SendRTCP adds REMB only when this is set and SetREMBStatus has enabled it, so data may be
  // stored ahead of enabling.
  _sendREMB = true;
  return 0;
}

bool RTCPSender::TMMBR() const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _TMMBR;
}

int32_t RTCPSender::SetTMMBRStatus(bool enable) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _TMMBR = enable;
  return 0;
}

bool RTCPSender::IJ() const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _IJ;
}

int32_t RTCPSender::SetIJStatus(bool enable) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _IJ = enable;
  return 0;
}

int32_t RTCPSender::SetStartTimestamp(uint32_t startTimestamp) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _startTimestamp = startTimestamp;
  return 0;
}

int32_t RTCPSender::SetLastRtpTime(uint32_t rtpTimestamp, int64_t captureTimeMs) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _lastRTPTimestamp = rtpTimestamp;
  // A negative capture time means unknown, and the current time stands in for it.
  _lastFrameCaptureTimeMs = captureTimeMs < 0 ? _clock->TimeInMilliseconds() : captureTimeMs;
  return 0;
}

void RTCPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (_SSRC != 0) _nextTimeToSendRTCP = _clock->TimeInMilliseconds() + 100;  // a new SSRC after a collision
  _SSRC = ssrc;
}

int32_t RTCPSender::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _remoteSSRC = ssrc;
  return 0;
}

int32_t RTCPSender::SetCameraDelay(int32_t delayMs) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (delayMs > 1000 || delayMs < -1000) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument, delay can't be larger than 1 sec",
               "SetCameraDelay");
    return -1;
  }
  _cameraDelayMS = delayMs;
  return 0;
}

int32_t RTCPSender::CNAME(char cName[kRtcpCnameSize]) const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  memcpy(cName, _CNAME, kRtcpCnameSize);
  return 0;
}

int32_t RTCPSender::SetCNAME(const char cName[kRtcpCnameSize]) {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  strncpy(_CNAME, cName, kRtcpCnameSize - 1);
  // strncpy leaves the name without a terminator when it fills the space.
  _CNAME[kRtcpCnameSize - 1] = '\0';
  return 0;
}

int32_t RTCPSender::AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]) {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (_csrcCNAMEs.size() >= kRtcpMaxMixedCnames) return -1;
  // strnlen bounds the read, so a name longer than the limit is cut to kRtcpCnameSize - 1
  // characters.
  _csrcCNAMEs[SSRC] = std::string(cName, strnlen(cName, kRtcpCnameSize - 1));
  return 0;
}

int32_t RTCPSender::RemoveMixedCNAME(uint32_t SSRC) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _csrcCNAMEs.erase(SSRC) == 0 ? -1 : 0;
}

bool RTCPSender::TimeToSendRTCPReport(bool sendKeyframeBeforeRTP) const {
  int64_t now = _clock->TimeInMilliseconds();
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (_method == kRtcpOff) return false;
  // A video report is due 100 ms early when a key frame is about to go out. With the next report
  // set for 5000, a call at 4950 counts as 5050 and returns true.
  if (!_audio && sendKeyframeBeforeRTP) now += 100;
  if (now > _nextTimeToSendRTCP) return true;
  // A wrapped clock.
  return now < 0x0000ffff && _nextTimeToSendRTCP > 0xffff0000;
}

uint32_t RTCPSender::LastSendReport(uint32_t& lastRTCPTime) const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  lastRTCPTime = _lastRTCPTime[0];
  return _lastSendReport[0];
}

// Looks up when a given sender report was sent, by searching the last kRtcpSendTimeHistory
// reports. Zero marks an empty entry, so it is never searched for, and a result of 0 means the
// report is unknown or too old.
uint32_t RTCPSender::SendTimeOfSendReport(uint32_t sendReport) const {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  if (_lastSendReport[0] == 0 || sendReport == 0) return 0;
  for (int i = 0; i < kRtcpSendTimeHistory; ++i) {
    if (_lastSendReport[i] == sendReport) return _lastRTCPTime[i];
  }
  return 0;
}

int32_t RTCPSender::AddReportBlock(uint32_t SSRC, const RTCPReportBlock* reportBlock) {
  if (reportBlock == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "AddReportBlock");
    return -1;
  }
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  // A full table still takes a new block for an SSRC it already holds; only a further SSRC is
  // refused.
  if (_reportBlocks.size() >= kRtcpMaxReportBlocks && _reportBlocks.count(SSRC) == 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "AddReportBlock");
    return -1;
  }
  _reportBlocks[SSRC] = *reportBlock;
  return 0;
}

int32_t RTCPSender::RemoveReportBlock(uint32_t SSRC) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  return _reportBlocks.erase(SSRC) == 0 ? -1 : 0;
}

int32_t RTCPSender::SetApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                               uint16_t length) {
  // RTCP packet lengths count 32-bit words, so the data must fill whole words.
  if (length % 4 != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "SetApplicationSpecificData");
    return -1;
  }
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  // Arms one APP packet. A second call before the next datagram replaces the data of the first.
  _appSend = true;
  _appSubType = subType;
  _appName = name;
  _appData.assign(data, data + length);
  return 0;
}

int32_t RTCPSender::SetRTCPVoIPMetrics(const RTCPVoIPMetric* VoIPMetric) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  _xrVoIPMetric = *VoIPMetric;
  _xrSendVoIPMetric = true;
  return 0;
}

void RTCPSender::SetCSRCStatus(bool include) { _includeCSRCs = include; }

int32_t RTCPSender::SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength) {
  // The CSRC count of an RTP header has four bits, hence at most 15.
  if (arrLength > 15) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "SetCSRCs");
    return -1;
  }
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  for (int i = 0; i < arrLength; ++i) _CSRC[i] = arrOfCSRC[i];
  _CSRCs = arrLength;
  return 0;
}

int32_t RTCPSender::SetTMMBN(const TMMBRSet* boundingSet, uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  // The TMMBN is armed only if the bounding set was accepted; on failure an earlier pending one
  // stays armed.
  if (_tmmbrHelp.SetTMMBRBoundingSetToSend(boundingSet, maxBitrateKbit) == 0) {
    _sendTMMBN = true;
    return 0;
  }
  return -1;
}

void RTCPSender::SetTargetBitrate(unsigned int targetBitrate) {
  CriticalSectionScoped lock(_criticalSectionRTCPSender);
  // Turns bit/s into whole kbit/s, rounding down: 1500999 becomes 1500.
  _tmmbr_Send = targetBitrate / 1000;
}

// Works in three stages: check the mode under the lock, gather statistics without it, then take it
// again to choose and build the packets. Returns 0 only when the transport took the datagram, and
// -1 when RTCP is off, a build step fails, nothing was built or sending fails.
int32_t RTCPSender::SendRTCP(uint32_t packetTypeFlags, int32_t nackSize, const uint16_t* nackList, bool repeat,
                             uint64_t pictureID) {
  uint32_t rtcpPacketTypeFlags = packetTypeFlags;
  uint32_t pos = 0;
  uint8_t rtcpbuffer[kRtcpMaxPacketSize];
  RTCPMethod method;
  {
    CriticalSectionScoped lock(_criticalSectionRTCPSender);
    // This copy only decides whether statistics are needed. The mode may change while the lock is
    // free, so the packet choice below reads _method again.
    method = _method;
    if (method == kRtcpOff) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "%s invalid state", "SendRTCP");
      return -1;
    }
  }
  RTCPReportBlock received;
  bool hasReceived = false;
  uint32_t NTPsec = 0, NTPfrac = 0;
  uint32_t jitterTransmissionOffset = 0;
  if (method == kRtcpCompound || (rtcpPacketTypeFlags & (kRtcpFlagReport | kRtcpFlagSr | kRtcpFlagRr)) != 0) {
    // Statistics come from the RTP receiver, outside the sender lock.
    if (_rtpRtcp.ReportBlockStatistics(&received.fractionLost, &received.cumulativeLost,
                                       &received.extendedHighSeqNum, &received.jitter,
                                       &jitterTransmissionOffset) == 0) {
      hasReceived = true;
      uint32_t lastReceivedRRNTPsecs = 0, lastReceivedRRNTPfrac = 0, remoteSR = 0;
      _rtpRtcp.LastReceivedNTP(lastReceivedRRNTPsecs, lastReceivedRRNTPfrac, remoteSR);
      received.lastSR = remoteSR;
      _clock->CurrentNtp(NTPsec, NTPfrac);
      // Both parts are zero while no sender report has arrived, and the standard asks for a delay
      // of 0 then.
      if (lastReceivedRRNTPsecs == 0 && lastReceivedRRNTPfrac == 0) {
        received.delaySinceLastSR = 0;
      } else {
        // The delay counts units of 1/65536 s, so a report that came 2.5 s ago gives 163840.
        // Unsigned subtraction stays correct when the compact time wraps between the two moments.
        received.delaySinceLastSR =
            CompactNtp(NTPsec, NTPfrac) - CompactNtp(lastReceivedRRNTPsecs, lastReceivedRRNTPfrac);
      }
      received.remoteSSRC = 0;
    } else {
      _clock->CurrentNtp(NTPsec, NTPfrac);
    }
  } else {
    _clock->CurrentNtp(NTPsec, NTPfrac);
  }
  const int8_t sendPayloadType =
      (rtcpPacketTypeFlags & kRtcpFlagRpsi) != 0 ? _rtpRtcp.SendPayloadType() : static_cast<int8_t>(-1);
  uint32_t totalBitrate = 0;
  if (!_audio) _rtpRtcp.BitrateSent(&totalBitrate, nullptr, nullptr, nullptr);
  {
    CriticalSectionScoped lock(_criticalSectionRTCPSender);
    // Replaces the zero set above, because _remoteSSRC may only be read under this lock.
    received.remoteSSRC = _remoteSSRC;
    if (_TMMBR) rtcpPacketTypeFlags |= kRtcpFlagTmmbr;
    if (_appSend) {
      rtcpPacketTypeFlags |= kRtcpFlagApp;
      // This flag and those for the VoIP metric and TMMBN are cleared under the lock that reads
      // them, so each armed packet is taken by one call only.
      _appSend = false;
    }
    if (_REMB && _sendREMB) rtcpPacketTypeFlags |= kRtcpFlagRemb;
    if (_xrSendVoIPMetric) {
      rtcpPacketTypeFlags |= kRtcpFlagXrVoipMetric;
      _xrSendVoIPMetric = false;
    }
    if (_sendTMMBN) {
      rtcpPacketTypeFlags |= kRtcpFlagTmmbn;
      _sendTMMBN = false;
    }
    if (_method == kRtcpCompound) {
      // Compound mode puts a report into every datagram; non-compound mode does so only when the
      // caller asked for one.
      rtcpPacketTypeFlags |= _sending ? kRtcpFlagSr : kRtcpFlagRr;
      if (_IJ && hasReceived) rtcpPacketTypeFlags |= kRtcpFlagTransmissionOffset;
    } else if (_method == kRtcpNonCompound && (rtcpPacketTypeFlags & kRtcpFlagReport) != 0) {
      rtcpPacketTypeFlags |= _sending ? kRtcpFlagSr : kRtcpFlagRr;
    }
    if ((rtcpPacketTypeFlags & (kRtcpFlagSr | kRtcpFlagRr)) != 0) {
      // The random part, 0 to 999 thousandths, keeps participants from reporting in step with one
      // another.
      const uint32_t random = static_cast<uint32_t>(rand()) % 1000;
      uint32_t timeToNext;
      if (_audio) {
        // Audio reports come 2500 to 7495 ms apart.
        timeToNext = 2500 + (5000 * random) / 1000;
      } else {
        uint32_t minIntervalMs = 5000;
        // The bit rate is in bit/s, and the check for 1000 avoids dividing by zero. At 720000
        // bit/s the interval is 360000 / 720 = 500 ms, so the next report follows after 250 to 749
        // ms. Below 360 kbit/s the cap of 1000 ms applies.
        if (_sending && totalBitrate >= 1000) minIntervalMs = 360000 / (totalBitrate / 1000);
        if (minIntervalMs > 1000) minIntervalMs = 1000;
        timeToNext = minIntervalMs / 2 + (minIntervalMs * random) / 1000;
      }
      _nextTimeToSendRTCP = _clock->TimeInMilliseconds() + timeToNext;
    }
    const RTCPReportBlock* own = hasReceived ? &received : nullptr;
    int32_t result = 0;
    // Each step: 0 built or nothing to build, -1 drops the packet, -2 sends
    // what is there.
    auto step = [&](uint32_t flag, auto build) -> bool {
      // Once the buffer is full, each later step does nothing yet returns true, so the packets
      // built so far are still sent. A result of -1 stops the chain and abandons the datagram.
      if (result == kBufferFull || (rtcpPacketTypeFlags & flag) == 0) return true;
      result = build();
      return result != -1;
    };
    bool ok = true;
    // The report is built first because a compound RTCP datagram must begin with one, followed by
    // the SDES with the CNAME. If both report flags are set, the sender report wins.
    if ((rtcpPacketTypeFlags & kRtcpFlagSr) != 0) {
      ok = step(kRtcpFlagSr, [&] { return BuildSR(rtcpbuffer, pos, NTPsec, NTPfrac, own); });
      if (ok && result == 0) ok = step(kRtcpFlagSr, [&] { return BuildSDEC(rtcpbuffer, pos); });
    } else if ((rtcpPacketTypeFlags & kRtcpFlagRr) != 0) {
      ok = step(kRtcpFlagRr, [&] { return BuildRR(rtcpbuffer, pos, NTPsec, NTPfrac, own); });
      if (ok && result == 0 && _CNAME[0] != '\0') {
        // A receiver's SDES is left out when it does not fit.
        if (BuildSDEC(rtcpbuffer, pos) == -1) ok = false;
      }
    }
    ok = ok && step(kRtcpFlagTransmissionOffset,
                    [&] { return BuildExtendedJitterReport(rtcpbuffer, pos, jitterTransmissionOffset); });
    ok = ok && step(kRtcpFlagPli, [&] { return BuildPLI(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagFir, [&] { return BuildFIR(rtcpbuffer, pos, repeat); });
    // Only the low byte of the picture id reaches the SLI: 300 becomes 44. The RPSI below gets all
    // 64 bits.
    ok = ok && step(kRtcpFlagSli, [&] { return BuildSLI(rtcpbuffer, pos, static_cast<uint8_t>(pictureID)); });
    ok = ok && step(kRtcpFlagRpsi, [&] {
           // An RPSI names the payload type it refers to. Without one the whole datagram is
           // dropped, not just this packet.
           if (sendPayloadType == -1) return -1;
           return BuildRPSI(rtcpbuffer, pos, pictureID, static_cast<uint8_t>(sendPayloadType));
         });
    ok = ok && step(kRtcpFlagRemb, [&] { return BuildREMB(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagBye, [&] { return BuildBYE(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagApp, [&] { return BuildAPP(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagTmmbr, [&] { return BuildTMMBR(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagTmmbn, [&] { return BuildTMMBN(rtcpbuffer, pos); });
    ok = ok && step(kRtcpFlagNack, [&] { return BuildNACK(rtcpbuffer, pos, nackSize, nackList); });
    ok = ok && step(kRtcpFlagXrVoipMetric, [&] { return BuildVoIPMetric(rtcpbuffer, pos); });
    if (!ok) return -1;
  }
  // Reached with nothing built, for example, in non-compound mode when no flag is given and no
  // packet is armed.
  if (pos == 0) return -1;
  return SendToNetwork(rtcpbuffer, static_cast<uint16_t>(pos));
}

// Runs after the sender lock is released, so a slow transport does not block the setters. The
// transport lock is held during the call, so RegisterSendTransport waits for a send in progress,
// and once it returns the previous transport is no longer in use here.
int32_t RTCPSender::SendToNetwork(const uint8_t* dataBuffer, uint16_t length) {
  CriticalSectionScoped lock(_criticalSectionTransport);
  if (_cbTransport != nullptr && _cbTransport->SendRTCPPacket(_id, dataBuffer, length) > 0) return 0;
  return -1;
}

}  // namespace ostra
