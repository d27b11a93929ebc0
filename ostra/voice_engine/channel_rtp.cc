// The channel's RTP/RTCP settings, statistics and dumps.
#include <cstring>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

// Turns the outcome of the dump object into the API's convention: 0 for success, or -1 with the
// last error telling a bad direction from a file that could not be created.
int Channel::StartRTPDump(const char fileNameUTF8[1024], int direction) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  switch (_rtpDumps.Start(direction, fileNameUTF8)) {
    case ChannelRtpDumps::Result::kDone:
      return 0;
    case ChannelRtpDumps::Result::kInvalidDirection:
      SetLastError(kInvalidArgument, kTraceError, "StartRTPDump() invalid RTP direction");
      return -1;
    case ChannelRtpDumps::Result::kBadFile:
      SetLastError(kBadFile, kTraceError, "StartRTPDump() failed to create file");
      return -1;
  }
  // Not reached by the three results above; it gives the function a return value on every path.
  return -1;
}

// An invalid direction is the one result treated as a failure here; any other outcome returns 0.
int Channel::StopRTPDump(int direction) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_rtpDumps.Stop(direction) == ChannelRtpDumps::Result::kInvalidDirection) {
    SetLastError(kInvalidArgument, kTraceError, "StopRTPDump() invalid RTP direction");
    return -1;
  }
  return 0;
}

// An invalid direction returns false too, the same as an inactive dump, so a caller who needs to
// tell them apart has to look at the last error.
bool Channel::RTPDumpIsActive(int direction) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  bool active = false;
  if (_rtpDumps.IsActive(direction, active) == ChannelRtpDumps::Result::kInvalidDirection) {
    SetLastError(kInvalidArgument, kTraceError, "RTPDumpIsActive() invalid RTP direction");
    return false;
  }
  return active;
}

// Gives jitter in milliseconds, converted from the RTP module's ticks, and the number of discarded
// packets. A failed read sets the last error as a warning and still returns 0; the locals start at
// zero for that case.
int Channel::GetRTPStatistics(unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                              unsigned int& discardedPackets) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  uint8_t fraction_lost = 0;
  uint32_t cum_lost = 0;
  uint32_t ext_max = 0;
  uint32_t jitter = 0;
  uint32_t max_jitter = 0;
  if (_rtpRtcpModule->StatisticsRTP(&fraction_lost, &cum_lost, &ext_max, &jitter, &max_jitter) != 0) {
    SetLastError(kCannotRetrieveRtpStat, kTraceWarning,
                 "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
  }
  const int32_t playoutFrequency = _audioCodingModule.PlayoutFrequency();
  // The module reports jitter in samples. At 16000 Hz there are 16 samples per ms, so a jitter of
  // 320 becomes 20 ms. When no playout frequency is available, both outputs keep the values the
  // caller passed in.
  if (playoutFrequency > 0) {
    maxJitterMs = max_jitter / static_cast<uint32_t>(playoutFrequency / 1000);
    averageJitterMs = jitter / static_cast<uint32_t>(playoutFrequency / 1000);
  }
  // Comes from the channel's own count, not from the RTP module: payloads that arrived while not
  // playing since the latest StartReceiving.
  discardedPackets = _receiveTiming.DiscardedPackets();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetRTPStatistics() => averageJitterMs = %lu, maxJitterMs = %lu, discardedPackets = %lu)",
             static_cast<unsigned long>(averageJitterMs), static_cast<unsigned long>(maxJitterMs),
             static_cast<unsigned long>(discardedPackets));
  return 0;
}

// Fills the whole structure as far as the data can be had. Missing parts are left at 0 and traced
// or set as a warning, and the result is 0 regardless. Jitter stays in samples here, unlike in the
// other overload.
int Channel::GetRTPStatistics(CallStatistics& stats) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  uint8_t fraction_lost = 0;
  uint32_t cum_lost = 0;
  uint32_t ext_max = 0;
  uint32_t jitter = 0;
  if (_rtpRtcpModule->StatisticsRTP(&fraction_lost, &cum_lost, &ext_max, &jitter) != 0) {
    SetLastError(kCannotRetrieveRtpStat, kTraceWarning,
                 "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
  }
  stats.fractionLost = fraction_lost;
  stats.cumulativeLost = cum_lost;
  stats.extendedMax = ext_max;
  stats.jitterSamples = jitter;
  Trace::Add(kTraceStateInfo, kTraceVoice, traceId,
             "GetRTPStatistics() => fractionLost=%lu, cumulativeLost=%lu, extendedMax=%lu, jitterSamples=%li)",
             static_cast<unsigned long>(stats.fractionLost), static_cast<unsigned long>(stats.cumulativeLost),
             static_cast<unsigned long>(stats.extendedMax), static_cast<long>(stats.jitterSamples));
  // A round-trip time takes two things: RTCP switched on, and a remote source to ask about. If
  // either is missing, rttMs is 0, which then means "not known" and not "no delay".
  uint16_t RTT = 0;
  if (_rtpRtcpModule->RTCP() == kRtcpOff) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId,
               "GetRTPStatistics() RTCP is disabled => valid RTT measurements cannot be retrieved");
  } else {
    const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC();
    // An SSRC of 0 is read as "no RTP packet received yet".
    if (remoteSSRC == 0) {
      Trace::Add(kTraceWarning, kTraceVoice, traceId,
                 "GetRTPStatistics() failed to measure RTT since no RTP packets have been received yet");
    } else {
      // The module wants somewhere to put all four values; just the current one is passed on to
      // the caller.
      uint16_t avgRTT = 0, maxRTT = 0, minRTT = 0;
      if (_rtpRtcpModule->RTT(remoteSSRC, &RTT, &avgRTT, &minRTT, &maxRTT) != 0) {
        Trace::Add(kTraceWarning, kTraceVoice, traceId,
                   "GetRTPStatistics() failed to retrieve RTT from the RTP/RTCP module");
      }
    }
  }
  stats.rttMs = RTT;
  uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
  if (_rtpRtcpModule->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived, &packetsReceived) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId,
               "GetRTPStatistics() failed to retrieve RTP datacounters => output will not be complete");
  }
  stats.bytesSent = static_cast<int>(bytesSent);
  stats.packetsSent = static_cast<int>(packetsSent);
  stats.bytesReceived = static_cast<int>(bytesReceived);
  stats.packetsReceived = static_cast<int>(packetsReceived);
  return 0;
}

// Combines the remote side's last sender information with our own playout position. jitter and
// fractionLost are optional, and a null pointer leaves that value out. The four reference outputs
// are written first, so they hold data even when -1 is returned for lack of report blocks.
int Channel::GetRemoteRTCPData(unsigned int& NTPHigh, unsigned int& NTPLow, unsigned int& timestamp,
                               unsigned int& playoutTimestamp, unsigned int* jitter, unsigned short* fractionLost) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  RTCPSenderInfo senderInfo;
  if (_rtpRtcpModule->RemoteRTCPStat(&senderInfo) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "GetRemoteRTCPData() failed to retrieve sender info for remote side");
    return -1;
  }
  NTPHigh = senderInfo.NTPseconds;
  NTPLow = senderInfo.NTPfraction;
  timestamp = senderInfo.RTPtimeStamp;
  // The stamp that IncomingRTCPPacket stored for the latest RTCP packet, so it belongs to control
  // traffic and not to the last RTP packet.
  playoutTimestamp = _receiveTiming.PlayoutTimestamp(ChannelReceiveTiming::Stream::kRtcp);
  // Report blocks are fetched only on request, so a caller who passes two nulls does not fail when
  // there are none.
  if (jitter || fractionLost) {
    std::vector<RTCPReportBlock> reportBlocks;
    _rtpRtcpModule->RemoteRTCPStat(&reportBlocks);
    if (reportBlocks.empty()) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "GetRemoteRTCPData() failed to measure statistics due to lack of received RTP and/or RTCP packets");
      return -1;
    }
    const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC();
    // The first block is the fallback when no block comes from the remote SSRC. The empty check
    // above is what makes front() valid.
    const RTCPReportBlock* block = &reportBlocks.front();
    for (const RTCPReportBlock& candidate : reportBlocks) {
      // remoteSSRC in a block names the participant that sent the report, so this finds what our
      // current peer says about its reception.
      if (candidate.remoteSSRC == remoteSSRC) {
        block = &candidate;
        break;
      }
    }
    if (jitter) *jitter = block->jitter;
    if (fractionLost) *fractionLost = block->fractionLost;
  }
  return 0;
}

// Copies the module's sender information field by field into the API's own type. On failure
// sender_info is not touched.
int Channel::GetRemoteRTCPSenderInfo(SenderInfo* sender_info) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (sender_info == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "GetRemoteRTCPSenderInfo() invalid sender_info.");
    return -1;
  }
  RTCPSenderInfo rtcp_sender_info;
  if (_rtpRtcpModule->RemoteRTCPStat(&rtcp_sender_info) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "GetRemoteRTCPSenderInfo() failed to read RTCP SR sender info.");
    return -1;
  }
  sender_info->NTP_timestamp_high = rtcp_sender_info.NTPseconds;
  sender_info->NTP_timestamp_low = rtcp_sender_info.NTPfraction;
  sender_info->RTP_timestamp = rtcp_sender_info.RTPtimeStamp;
  sender_info->sender_packet_count = rtcp_sender_info.sendPacketCount;
  sender_info->sender_octet_count = rtcp_sender_info.sendOctetCount;
  return 0;
}

// Unlike GetRemoteRTCPData, which picks one block, this returns them all, and an empty list is a
// success.
int Channel::GetRemoteRTCPReportBlocks(std::vector<ReportBlock>* report_blocks) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (report_blocks == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "GetRemoteRTCPReportBlock()s invalid report_blocks.");
    return -1;
  }
  std::vector<RTCPReportBlock> rtcp_report_blocks;
  if (_rtpRtcpModule->RemoteRTCPStat(&rtcp_report_blocks) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError,
                 "GetRemoteRTCPReportBlocks() failed to read RTCP SR/RR report block.");
    return -1;
  }
  // Blocks are appended and the vector is not cleared, so a caller who reuses one keeps the
  // earlier entries in front of the new ones.
  for (const RTCPReportBlock& b : rtcp_report_blocks) {
    ReportBlock block;
    // The names shift here: the module's remoteSSRC is the sender of the report, and sourceSSRC is
    // the stream it reports on.
    block.sender_SSRC = b.remoteSSRC;
    block.source_SSRC = b.sourceSSRC;
    block.fraction_lost = b.fractionLost;
    block.cumulative_num_packets_lost = b.cumulativeLost;
    block.extended_highest_sequence_number = b.extendedHighSeqNum;
    block.interarrival_jitter = b.jitter;
    block.last_SR_timestamp = b.lastSR;
    block.delay_since_last_SR = b.delaySinceLastSR;
    report_blocks->push_back(block);
  }
  return 0;
}

// Knows two modes: compound RTCP when enabled, none when disabled. Switching it off also costs the
// round-trip time in GetRTPStatistics and makes SendApplicationDefinedRTCPPacket fail.
int Channel::SetRTCPStatus(bool enable) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_rtpRtcpModule->SetRTCPStatus(enable ? kRtcpCompound : kRtcpOff) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "SetRTCPStatus() failed to set RTCP status");
    return -1;
  }
  return 0;
}

// Any mode other than off counts as enabled.
int Channel::GetRTCPStatus(bool& enabled) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  enabled = _rtpRtcpModule->RTCP() != kRtcpOff;
  return 0;
}

int Channel::SetRTCP_CNAME(const char cName[256]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_rtpRtcpModule->SetCNAME(cName) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "SetRTCP_CNAME() failed to set RTCP CNAME");
    return -1;
  }
  return 0;
}

// The 256 in the parameter is not enforced by the language, as an array parameter is a plain
// pointer. The caller has to supply that much room.
int Channel::GetRTCP_CNAME(char cName[256]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_rtpRtcpModule->CNAME(cName) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "GetRTCP_CNAME() failed to retrieve RTCP CNAME");
    return -1;
  }
  return 0;
}

// Reads into a local buffer first, so the caller's buffer is left alone when the module has no
// name for the remote source.
int Channel::GetRemoteRTCP_CNAME(char cName[256]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (cName == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "GetRemoteRTCP_CNAME() invalid CNAME input buffer");
    return -1;
  }
  char cname[256] = {0};
  const uint32_t remoteSSRC = _rtpRtcpModule->RemoteSSRC();
  if (_rtpRtcpModule->RemoteCNAME(remoteSSRC, cname) != 0) {
    SetLastError(kCannotRetrieveCname, kTraceError, "GetRemoteRTCP_CNAME() failed to retrieve remote RTCP CNAME");
    return -1;
  }
  // strncpy copies at most 255 characters and adds no terminator if the name fills them, hence the
  // explicit one in the last byte.
  std::strncpy(cName, cname, 255);
  cName[255] = '\0';
  return 0;
}

// Checks the cheap conditions before asking the module, each with its own error code. Sending must
// be active and RTCP switched on, since the data travels in an RTCP packet.
int Channel::SendApplicationDefinedRTCPPacket(const unsigned char subType, unsigned int name, const char* data,
                                              unsigned short dataLengthInBytes) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_sending) {
    SetLastError(kNotSending, kTraceError, "SendApplicationDefinedRTCPPacket() not sending");
    return -1;
  }
  // Refused even when the length is 0, so an empty message still needs a valid pointer.
  if (data == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "SendApplicationDefinedRTCPPacket() invalid data value");
    return -1;
  }
  // RTCP packets are built from 32-bit words, so 8 bytes are accepted and 10 are not. Padding is
  // left to the caller.
  if (dataLengthInBytes % 4 != 0) {
    SetLastError(kInvalidArgument, kTraceError, "SendApplicationDefinedRTCPPacket() invalid length value");
    return -1;
  }
  if (_rtpRtcpModule->RTCP() == kRtcpOff) {
    SetLastError(kRtcpError, kTraceError, "SendApplicationDefinedRTCPPacket() RTCP is disabled");
    return -1;
  }
  if (_rtpRtcpModule->SetRTCPApplicationSpecificData(subType, name, reinterpret_cast<const uint8_t*>(data),
                                                     dataLengthInBytes) != 0) {
    SetLastError(kSendError, kTraceError, "SendApplicationDefinedRTCPPacket() failed to send RTCP packet");
    return -1;
  }
  return 0;
}

// Refused while sending, because receivers identify the stream by its SSRC and would take a change
// for a new source.
int Channel::SetLocalSSRC(unsigned int ssrc) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_sending) {
    SetLastError(kAlreadySending, kTraceError, "SetLocalSSRC() already sending");
    return -1;
  }
  if (_rtpRtcpModule->SetSSRC(ssrc) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "SetLocalSSRC() failed to set SSRC");
    return -1;
  }
  return 0;
}

// Passes on what the RTP module currently uses, whether it was set through SetLocalSSRC or not,
// and does not fail.
int Channel::GetLocalSSRC(unsigned int& ssrc) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  ssrc = _rtpRtcpModule->SSRC();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "GetLocalSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

// Returns 0 as the result even when no source is known; GetRTPStatistics reads an ssrc of 0 as no
// packet received yet.
int Channel::GetRemoteSSRC(unsigned int& ssrc) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  ssrc = _rtpRtcpModule->RemoteSSRC();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "GetRemoteSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

// Returns the number of contributing sources, with a negative answer from the module turned into
// 0. An RTP header has room for at most 15 of them, which gives the array its size.
int Channel::GetRemoteCSRCs(unsigned int arrCSRC[15]) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (arrCSRC == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "GetRemoteCSRCs() invalid array argument");
    return -1;
  }
  uint32_t arrOfCSRC[15] = {0};
  const int32_t CSRCs = _rtpRtcpModule->RemoteCSRCs(arrOfCSRC);
  // Just the reported entries are copied, so with 2 sources arrCSRC[2] and beyond keep what the
  // caller had there. Use the returned count and don't look for a zero.
  for (int i = 0; i < CSRCs && i < 15; ++i) arrCSRC[i] = arrOfCSRC[i];
  return CSRCs > 0 ? CSRCs : 0;
}

// Switches the audio level in outgoing RTP packets on or off, with ID passed on to the RTP module.
// The result is the module's own.
int Channel::SetRTPAudioLevelIndicationStatus(bool enable, unsigned char ID) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Created on first use, so channels without the level indication do not pay for it. It is kept
  // after switching off, and later calls reuse it.
  if (_rtpAudioProc == nullptr) {
    _rtpAudioProc = AudioProcessing::Create(VoEModuleId(_instanceId, _channelId));
    if (_rtpAudioProc == nullptr) {
      SetLastError(kNoMemory, kTraceCritical, "Failed to create AudioProcessing");
      return -1;
    }
  }
  if (_rtpAudioProc->level_estimator()->Enable(enable) != AudioProcessing::kNoError) {
    // Recorded as a warning; the flag and the RTP module are still set below.
    SetLastError(kApmError, kTraceWarning, "Failed to enable AudioProcessing::level_estimator()");
  }
  _includeAudioLevelIndication = enable;
  return _rtpRtcpModule->SetRTPAudioLevelIndicationStatus(enable, ID);
}

int Channel::GetRTPAudioLevelIndicationStatus(bool& enabled, unsigned char& ID) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _rtpRtcpModule->GetRTPAudioLevelIndicationStatus(enabled, ID);
}

// The RTP module does the timing and reports through OnPacketTimeout, while _connection remembers
// the setting for GetPacketTimeoutNotification. The module is set first, so a refusal leaves the
// remembered setting as it was.
int32_t Channel::SetPacketTimeoutNotification(bool enable, int timeoutSeconds) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (enable) {
    // The module counts in milliseconds: 5 seconds becomes 5000.
    const uint32_t RTPtimeoutMS = 1000 * static_cast<uint32_t>(timeoutSeconds);
    if (_rtpRtcpModule->SetPacketTimeout(RTPtimeoutMS, 0) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError, "SetPacketTimeoutNotification() failed to set packet timeout");
      return -1;
    }
    _connection.SetTimeoutNotification(true, timeoutSeconds);
  } else {
    // Disabling is done by passing 0 as the timeout, so timeoutSeconds is ignored on this path.
    if (_rtpRtcpModule->SetPacketTimeout(0, 0) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError, "SetPacketTimeoutNotification() failed to set packet timeout");
      return -1;
    }
    _connection.SetTimeoutNotification(false, 0);
  }
  return 0;
}

// Answers from _connection and does not ask the RTP module. timeoutSeconds is written only while
// the notification is enabled; otherwise it keeps the caller's value.
int32_t Channel::GetPacketTimeoutNotification(bool& enabled, int& timeoutSeconds) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  enabled = _connection.TimeoutNotificationEnabled();
  if (enabled) timeoutSeconds = _connection.TimeoutSeconds();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetPacketTimeoutNotification() => enabled=%d, timeoutSeconds=%d", enabled, timeoutSeconds);
  return 0;
}

// Sets how often the RTP module calls OnPeriodicDeadOrAlive. A missing observer draws a warning
// but no failure, so it may be registered afterwards; until then the verdicts are dropped.
int32_t Channel::SetPeriodicDeadOrAliveStatus(bool enable, int sampleTimeSeconds) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_connection.IsRegistered()) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "SetPeriodicDeadOrAliveStatus() connection observer has not been registered");
  }
  // The counts start from zero with each enable, and before the module is switched on, so no
  // verdict of the new period is lost.
  if (enable) _connection.ResetCounts();
  bool enabled = false;
  uint8_t currentSampleTimeSec = 0;
  // Read before the change, since the disable path needs the sample time now in force. The period
  // is handed over as a uint8_t, so the range ends at 255 seconds.
  _rtpRtcpModule->PeriodicDeadOrAliveStatus(enabled, currentSampleTimeSec);
  // Switching off keeps the sample time the module had, for the next enable.
  const uint8_t sampleTime = enable ? static_cast<uint8_t>(sampleTimeSeconds) : currentSampleTimeSec;
  if (_rtpRtcpModule->SetPeriodicDeadOrAliveStatus(enable, sampleTime) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "SetPeriodicDeadOrAliveStatus() failed to set dead-or-alive status");
    return -1;
  }
  return 0;
}

// Asks the RTP module directly. While the reports are off, sampleTimeSeconds is not written,
// although the module may still hold a period for the next enable.
int32_t Channel::GetPeriodicDeadOrAliveStatus(bool& enabled, int& sampleTimeSeconds) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  uint8_t sampleTimeSec = 0;
  _rtpRtcpModule->PeriodicDeadOrAliveStatus(enabled, sampleTimeSec);
  if (enabled) sampleTimeSeconds = sampleTimeSec;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetPeriodicDeadOrAliveStatus() => enabled=%d, sampleTimeSeconds=%d", enabled, sampleTimeSeconds);
  return 0;
}

}  // namespace voe
}  // namespace ostra
