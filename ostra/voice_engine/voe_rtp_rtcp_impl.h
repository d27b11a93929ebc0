// The engine's implementation of the RTP/RTCP sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_rtp_rtcp.h"

namespace ostra {

// The class below stores just a pointer to SharedData, so the forward declaration is enough and
// the full definition stays out of this header.
class SharedData;

// One base of the engine object, reached through VoERTP_RTCP::GetInterface. Results come back
// through references or pointers, while the int return value is left for status.
class VoERTP_RTCPImpl : public VoERTP_RTCP {
 public:
  int RegisterRTPObserver(int channel, VoERTPObserver& observer) override;
  int DeRegisterRTPObserver(int channel) override;
  int RegisterRTCPObserver(int channel, VoERTCPObserver& observer) override;
  int DeRegisterRTCPObserver(int channel) override;
  int SetLocalSSRC(int channel, unsigned int ssrc) override;
  int GetLocalSSRC(int channel, unsigned int& ssrc) override;
  int GetRemoteSSRC(int channel, unsigned int& ssrc) override;
  int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) override;
  int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) override;
  // The parameter is really a plain pointer, so the compiler does not check the 15. The caller
  // must supply that many elements, the most CSRCs an RTP header can carry.
  int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) override;
  int SetRTCPStatus(int channel, bool enable) override;
  int GetRTCPStatus(int channel, bool& enabled) override;
  int SetRTCP_CNAME(int channel, const char cName[256]) override;
  // As a parameter, cName[256] is a pointer too: sizeof inside the method would give the pointer's
  // size, and a shorter buffer compiles without complaint.
  int GetRTCP_CNAME(int channel, char cName[256]) override;
  int GetRemoteRTCP_CNAME(int channel, char cName[256]) override;
  int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow, unsigned int& timestamp,
      unsigned int& playoutTimestamp, unsigned int* jitter, unsigned short* fractionLost) override;
  int GetRTPStatistics(int channel, unsigned int& averageJitterMs, unsigned int& maxJitterMs,
      unsigned int& discardedPackets) override;
  int GetRTCPStatistics(int channel, CallStatistics& stats) override;
  int GetRemoteRTCPSenderInfo(int channel, SenderInfo* sender_info) override;
  int GetRemoteRTCPReportBlocks(int channel, std::vector<ReportBlock>* receive_blocks) override;
  int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType, unsigned int name, const char* data,
      unsigned short dataLengthInBytes) override;
  int SetFECStatus(int channel, bool enable, int redPayloadtype) override;
  int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) override;
  int StartRTPDump(int channel, const char fileNameUTF8[1024], RTPDirections direction) override;
  int StopRTPDump(int channel, RTPDirections direction) override;
  int RTPDumpIsActive(int channel, RTPDirections direction) override;
  int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit, const char* payloadData,
      unsigned short payloadSize) override;
  int GetLastRemoteTimeStamp(int channel, uint32_t* lastRemoteTimeStamp) override;

 protected:
  // Construction and destruction are protected, so clients cannot create this part alone or delete
  // it through this class. It lives and dies with the derived engine.
  explicit VoERTP_RTCPImpl(SharedData* shared);
  ~VoERTP_RTCPImpl() override;

 private:
  // Not owned. The engine passes itself here as its own SharedData base, so this part must never
  // delete the pointer.
  SharedData* shared_;
};

}  // namespace ostra
