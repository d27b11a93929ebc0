// The sending half of RTCP for one module: when the next report is due, the
// compound packet (SR/RR, SDES, feedback, BYE, APP, XR) and the history of
// sent SRs the round-trip time is computed from. The process thread sends
// reports, API threads set options; the sender lock is taken before the
// RTCP receiver's (never the reverse) and released before the transport is
// called.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/tmmbr_help.h"

namespace ostra {

// Forward declarations are enough here because the class holds these types only by pointer or
// reference.
class Clock;
class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;

// Most builders compare with >=, so a part that would end exactly at byte 1500 is already refused.
constexpr int kRtcpMaxPacketSize = 1500;
// BuildSR shifts both history arrays by one place for each SR, so an entry drops out once 60 newer
// ones have been recorded.
constexpr int kRtcpSendTimeHistory = 60;
// The report count of an SR or RR has five bits.
constexpr int kRtcpMaxReportBlocks = 31;
// With the sender's own chunk this makes 16, which fits the five-bit chunk count of the SDES
// header.
constexpr int kRtcpMaxMixedCnames = 15;
// The terminating zero is included, so a name has at most 255 characters and its length fits the
// single length byte of an SDES item.
constexpr int kRtcpCnameSize = 256;
// At four bytes a field plus a 12-byte header, a full NACK takes 253 * 4 + 12 = 1024 bytes.
constexpr int kRtcpMaxNackFields = 253;

// The builders take no lock themselves, yet some change members: the SR history, the FIR sequence
// number, the TMMBR candidate set. The caller must therefore hold the sender lock, and running a
// builder twice for one packet is not neutral.
class RTCPSender {
 public:
  RTCPSender(int32_t id, bool audio, Clock* clock, ModuleRtpRtcpImpl* owner);
  virtual ~RTCPSender();

  int32_t RegisterSendTransport(Transport* outgoingTransport);
  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod method);
  bool Sending() const;
  int32_t SetSendingStatus(bool enabled);
  int32_t SetStartTimestamp(uint32_t startTimestamp);
  // Both values must describe the same frame, because BuildSR extrapolates the RTP time of now
  // from this pair.
  int32_t SetLastRtpTime(uint32_t rtpTimestamp, int64_t captureTimeMs);
  void SetSSRC(uint32_t ssrc);
  int32_t SetRemoteSSRC(uint32_t ssrc);
  int32_t SetCameraDelay(int32_t delayMs);
  int32_t CNAME(char cName[kRtcpCnameSize]) const;
  int32_t SetCNAME(const char cName[kRtcpCnameSize]);
  int32_t AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]);
  int32_t RemoveMixedCNAME(uint32_t SSRC);
  uint32_t SendTimeOfSendReport(uint32_t sendReport) const;
  bool TimeToSendRTCPReport(bool sendKeyframeBeforeRTP = false) const;
  uint32_t LastSendReport(uint32_t& lastRTCPTime) const;

  // BuildNACK expects nackList in ascending sequence number order.
  int32_t SendRTCP(uint32_t rtcpPacketTypeFlags, int32_t nackSize = 0, const uint16_t* nackList = nullptr,
                   bool repeat = false, uint64_t pictureID = 0);

  int32_t AddReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock);
  int32_t RemoveReportBlock(uint32_t SSRC);

  bool REMB() const;
  int32_t SetREMBStatus(bool enable);
  int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC);
  bool TMMBR() const;
  int32_t SetTMMBRStatus(bool enable);
  int32_t SetTMMBN(const TMMBRSet* boundingSet, uint32_t maxBitrateKbit);
  bool IJ() const;
  int32_t SetIJStatus(bool enable);
  // BuildAPP adds subType to the version byte and counts the data in 32-bit words, so the packet
  // can carry a subType below 32 and a length that is a multiple of four.
  int32_t SetApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data, uint16_t length);
  int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetric* VoIPMetric);
  void SetCSRCStatus(bool include);
  int32_t SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength);
  void SetTargetBitrate(unsigned int targetBitrate);

 private:
  // What a builder answers when the packet has no room left for its part.
  static constexpr int32_t kBufferFull = -2;
  int32_t SendToNetwork(const uint8_t* dataBuffer, uint16_t length);
  int32_t BuildSR(uint8_t* rtcpbuffer, uint32_t& pos, uint32_t NTPsec, uint32_t NTPfrac,
                  const RTCPReportBlock* received);
  int32_t BuildRR(uint8_t* rtcpbuffer, uint32_t& pos, uint32_t NTPsec, uint32_t NTPfrac,
                  const RTCPReportBlock* received);
  int32_t AddReportBlocks(uint8_t* rtcpbuffer, uint32_t& pos, uint8_t& numberOfReportBlocks,
                          const RTCPReportBlock* received, uint32_t NTPsec, uint32_t NTPfrac);
  int32_t BuildSDEC(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildExtendedJitterReport(uint8_t* rtcpbuffer, uint32_t& pos, uint32_t jitterTransmissionTimeOffset);
  int32_t BuildPLI(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildFIR(uint8_t* rtcpbuffer, uint32_t& pos, bool repeat);
  int32_t BuildSLI(uint8_t* rtcpbuffer, uint32_t& pos, uint8_t pictureID);
  int32_t BuildRPSI(uint8_t* rtcpbuffer, uint32_t& pos, uint64_t pictureID, uint8_t payloadType);
  int32_t BuildREMB(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildTMMBR(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildTMMBN(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildAPP(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildVoIPMetric(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildBYE(uint8_t* rtcpbuffer, uint32_t& pos);
  int32_t BuildNACK(uint8_t* rtcpbuffer, uint32_t& pos, int32_t nackSize, const uint16_t* nackList);

  const int32_t _id;
  const bool _audio;
  Clock* const _clock;
  RTCPMethod _method = kRtcpOff;
  // Asked while a packet is built for the packet and byte counts, the audio clock rate and the
  // TMMBR bounding set.
  ModuleRtpRtcpImpl& _rtpRtcp;
  CriticalSectionWrapper* _criticalSectionTransport;
  Transport* _cbTransport = nullptr;
  CriticalSectionWrapper* _criticalSectionRTCPSender;

  bool _usingNack = false;
  bool _sending = false;
  bool _sendTMMBN = false;
  bool _REMB = false;
  bool _sendREMB = false;
  bool _TMMBR = false;
  bool _IJ = false;
  int64_t _nextTimeToSendRTCP = 0;
  uint32_t _startTimestamp = 0;
  // Kept without the start offset; BuildSR adds _startTimestamp to it.
  uint32_t _lastRTPTimestamp = 0;
  // A negative value means no frame has been captured yet, and BuildSR then adds no elapsed time.
  int64_t _lastFrameCaptureTimeMs = -1;
  uint32_t _SSRC = 0;
  uint32_t _remoteSSRC = 0;
  // Must stay zero-terminated, since BuildSDEC measures it with strlen.
  char _CNAME[kRtcpCnameSize] = {0};
  // Keyed by the SSRC that is written into the block. The map's order makes the lowest SSRCs win
  // when there are more blocks than one report can hold.
  std::map<uint32_t, RTCPReportBlock> _reportBlocks;
  std::map<uint32_t, std::string> _csrcCNAMEs;
  int32_t _cameraDelayMS = 0;
  // Parallel to _lastRTCPTime: the same index describes the same SR, with index 0 the newest. This
  // array holds the compact NTP time that a receiver echoes, the other the send time in
  // milliseconds.
  uint32_t _lastSendReport[kRtcpSendTimeHistory] = {0};
  uint32_t _lastRTCPTime[kRtcpSendTimeHistory] = {0};
  uint8_t _CSRCs = 0;
  uint32_t _CSRC[15] = {0};
  bool _includeCSRCs = true;
  uint8_t _sequenceNumberFIR = 0;
  std::vector<uint32_t> _rembSSRC;
  uint32_t _rembBitrate = 0;
  TMMBRHelp _tmmbrHelp;
  // In kbit/s, multiplied by 1000 when written; zero means there is no limit to request.
  uint32_t _tmmbr_Send = 0;
  uint32_t _packetOH_Send = 0;
  bool _appSend = false;
  uint8_t _appSubType = 0;
  uint32_t _appName = 0;
  std::vector<uint8_t> _appData;
  bool _xrSendVoIPMetric = false;
  RTCPVoIPMetric _xrVoIPMetric;
};

}  // namespace ostra
