// The RTP/RTCP sub-interface: observers, SSRCs, the audio-level extension,
// RTCP, statistics, redundancy and dumps per channel. Client's thread.
#pragma once

#include <vector>

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoiceEngine;
class RtpRtcp;

class VoERTP_RTCP {
 public:
  static VoERTP_RTCP* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int RegisterRTPObserver(int channel, VoERTPObserver& observer) = 0;
  virtual int DeRegisterRTPObserver(int channel) = 0;
  virtual int RegisterRTCPObserver(int channel, VoERTCPObserver& observer) = 0;
  virtual int DeRegisterRTCPObserver(int channel) = 0;
  virtual int SetLocalSSRC(int channel, unsigned int ssrc) = 0;
  virtual int GetLocalSSRC(int channel, unsigned int& ssrc) = 0;
  virtual int GetRemoteSSRC(int channel, unsigned int& ssrc) = 0;
  virtual int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID = 1) = 0;
  virtual int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) = 0;
  virtual int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) = 0;
  virtual int SetRTCPStatus(int channel, bool enable) = 0;
  virtual int GetRTCPStatus(int channel, bool& enabled) = 0;
  virtual int SetRTCP_CNAME(int channel, const char cName[256]) = 0;
  virtual int GetRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow, unsigned int& timestamp,
                                unsigned int& playoutTimestamp, unsigned int* jitter = nullptr,
                                unsigned short* fractionLost = nullptr) = 0;
  virtual int GetRTPStatistics(int channel, unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                               unsigned int& discardedPackets) = 0;
  virtual int GetRTCPStatistics(int channel, CallStatistics& stats) = 0;
  virtual int GetRemoteRTCPSenderInfo(int channel, SenderInfo* sender_info) = 0;
  virtual int GetRemoteRTCPReportBlocks(int channel, std::vector<ReportBlock>* receive_blocks) = 0;
  virtual int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType, unsigned int name,
                                               const char* data, unsigned short dataLengthInBytes) = 0;
  virtual int SetFECStatus(int channel, bool enable, int redPayloadtype = -1) = 0;
  virtual int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) = 0;
  virtual int StartRTPDump(int channel, const char fileNameUTF8[1024], RTPDirections direction = kRtpIncoming) = 0;
  virtual int StopRTPDump(int channel, RTPDirections direction = kRtpIncoming) = 0;
  virtual int RTPDumpIsActive(int channel, RTPDirections direction = kRtpIncoming) = 0;
  virtual int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit, const char* payloadData,
                                   unsigned short payloadSize) = 0;
  virtual int GetLastRemoteTimeStamp(int channel, uint32_t* lastRemoteTimeStamp) = 0;

 protected:
  VoERTP_RTCP() = default;
  virtual ~VoERTP_RTCP() = default;
};

}  // namespace ostra
