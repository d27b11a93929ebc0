#include "ostra/voice_engine/voe_rtp_rtcp_impl.h"

#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

#define VOE_RTP_TRACE(...) Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), __VA_ARGS__)
#define VOE_RTP_CHANNEL(text) \
  VOE_CHECK_INIT(shared_);    \
  VOE_LOCATE_CHANNEL(shared_, channel, text)

VoERTP_RTCPImpl::VoERTP_RTCPImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoERTP_RTCPImpl::VoERTP_RTCPImpl() - ctor");
}

VoERTP_RTCPImpl::~VoERTP_RTCPImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoERTP_RTCPImpl::~VoERTP_RTCPImpl() - dtor");
}

int VoERTP_RTCPImpl::RegisterRTPObserver(int channel, VoERTPObserver& observer) {
  VOE_RTP_TRACE("RegisterRTPObserver(channel=%d observer=0x%p)", channel, static_cast<void*>(&observer));
  VOE_RTP_CHANNEL("RegisterRTPObserver() failed to locate channel");
  return channelPtr->RegisterRTPObserver(observer);
}

int VoERTP_RTCPImpl::DeRegisterRTPObserver(int channel) {
  VOE_RTP_TRACE("DeRegisterRTPObserver(channel=%d)", channel);
  VOE_RTP_CHANNEL("DeRegisterRTPObserver() failed to locate channel");
  return channelPtr->DeRegisterRTPObserver();
}

int VoERTP_RTCPImpl::RegisterRTCPObserver(int channel, VoERTCPObserver& observer) {
  VOE_RTP_TRACE("RegisterRTCPObserver(channel=%d observer=0x%p)", channel, static_cast<void*>(&observer));
  VOE_RTP_CHANNEL(nullptr);
  return channelPtr->RegisterRTCPObserver(observer);
}

int VoERTP_RTCPImpl::DeRegisterRTCPObserver(int channel) {
  VOE_RTP_TRACE("DeRegisterRTCPObserver(channel=%d)", channel);
  VOE_RTP_CHANNEL("DeRegisterRTCPObserver() failed to locate channel");
  return channelPtr->DeRegisterRTCPObserver();
}

int VoERTP_RTCPImpl::SetLocalSSRC(int channel, unsigned int ssrc) {
  VOE_RTP_TRACE("SetLocalSSRC(channel=%d, %lu)", channel, static_cast<unsigned long>(ssrc));
  VOE_RTP_CHANNEL("SetLocalSSRC() failed to locate channel");
  return channelPtr->SetLocalSSRC(ssrc);
}

int VoERTP_RTCPImpl::GetLocalSSRC(int channel, unsigned int& ssrc) {
  VOE_RTP_TRACE("GetLocalSSRC(channel=%d, ssrc=?)", channel);
  VOE_RTP_CHANNEL("GetLocalSSRC() failed to locate channel");
  return channelPtr->GetLocalSSRC(ssrc);
}

int VoERTP_RTCPImpl::GetRemoteSSRC(int channel, unsigned int& ssrc) {
  VOE_RTP_TRACE("GetRemoteSSRC(channel=%d, ssrc=?)", channel);
  VOE_RTP_CHANNEL("GetRemoteSSRC() failed to locate channel");
  return channelPtr->GetRemoteSSRC(ssrc);
}

int VoERTP_RTCPImpl::GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) {
  VOE_RTP_TRACE("GetRemoteCSRCs(channel=%d, arrCSRC=?)", channel);
  VOE_RTP_CHANNEL("GetRemoteCSRCs() failed to locate channel");
  return channelPtr->GetRemoteCSRCs(arrCSRC);
}

int VoERTP_RTCPImpl::SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) {
  VOE_RTP_TRACE("SetRTPAudioLevelIndicationStatus(channel=%d, enable=%d, ID=%u)", channel, enable, ID);
  VOE_CHECK_INIT(shared_);
  // The one-byte header extension form carries ids 1..14.
  if (ID < 1 || ID > 14) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetRTPAudioLevelIndicationStatus() invalid ID parameter");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetRTPAudioLevelIndicationStatus() failed to locate channel");
  return channelPtr->SetRTPAudioLevelIndicationStatus(enable, ID);
}

int VoERTP_RTCPImpl::GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) {
  VOE_RTP_TRACE("GetRTPAudioLevelIndicationStatus(channel=%d, enable=?, ID=?)", channel);
  VOE_RTP_CHANNEL("GetRTPAudioLevelIndicationStatus() failed to locate channel");
  return channelPtr->GetRTPAudioLevelIndicationStatus(enabled, ID);
}

int VoERTP_RTCPImpl::SetRTCPStatus(int channel, bool enable) {
  VOE_RTP_TRACE("SetRTCPStatus(channel=%d, enable=%d)", channel, enable);
  VOE_RTP_CHANNEL("SetRTCPStatus() failed to locate channel");
  return channelPtr->SetRTCPStatus(enable);
}

int VoERTP_RTCPImpl::GetRTCPStatus(int channel, bool& enabled) {
  VOE_RTP_TRACE("GetRTCPStatus(channel=%d)", channel);
  VOE_RTP_CHANNEL("GetRTCPStatus() failed to locate channel");
  return channelPtr->GetRTCPStatus(enabled);
}

int VoERTP_RTCPImpl::SetRTCP_CNAME(int channel, const char cName[256]) {
  VOE_RTP_TRACE("SetRTCP_CNAME(channel=%d, cName=%.255s)", channel, cName ? cName : "(null)");
  VOE_RTP_CHANNEL("SetRTCP_CNAME() failed to locate channel");
  return channelPtr->SetRTCP_CNAME(cName);
}

int VoERTP_RTCPImpl::GetRTCP_CNAME(int channel, char cName[256]) {
  VOE_RTP_TRACE("GetRTCP_CNAME(channel=%d, cName=?)", channel);
  VOE_RTP_CHANNEL("GetRTCP_CNAME() failed to locate channel");
  return channelPtr->GetRTCP_CNAME(cName);
}

int VoERTP_RTCPImpl::GetRemoteRTCP_CNAME(int channel, char cName[256]) {
  VOE_RTP_TRACE("GetRemoteRTCP_CNAME(channel=%d, cName=?)", channel);
  VOE_RTP_CHANNEL("GetRemoteRTCP_CNAME() failed to locate channel");
  return channelPtr->GetRemoteRTCP_CNAME(cName);
}

int VoERTP_RTCPImpl::GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                                       unsigned int& timestamp, unsigned int& playoutTimestamp, unsigned int* jitter,
                                       unsigned short* fractionLost) {
  VOE_RTP_TRACE("GetRemoteRTCPData(channel=%d,...)", channel);
  VOE_RTP_CHANNEL(nullptr);
  return channelPtr->GetRemoteRTCPData(NTPHigh, NTPLow, timestamp, playoutTimestamp, jitter, fractionLost);
}

int VoERTP_RTCPImpl::GetRTPStatistics(int channel, unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                                      unsigned int& discardedPackets) {
  VOE_RTP_TRACE("GetRTPStatistics(channel=%d,....)", channel);
  VOE_RTP_CHANNEL("GetRTPStatistics() failed to locate channel");
  return channelPtr->GetRTPStatistics(averageJitterMs, maxJitterMs, discardedPackets);
}

int VoERTP_RTCPImpl::GetRTCPStatistics(int channel, CallStatistics& stats) {
  VOE_RTP_TRACE("GetRTCPStatistics(channel=%d)", channel);
  VOE_RTP_CHANNEL(nullptr);
  return channelPtr->GetRTPStatistics(stats);
}

int VoERTP_RTCPImpl::GetRemoteRTCPSenderInfo(int channel, SenderInfo* sender_info) {
  VOE_RTP_TRACE("GetRemoteRTCPSenderInfo(channel=%d)", channel);
  VOE_RTP_CHANNEL("GetRemoteRTCPSenderInfo() failed to locate channel");
  return channelPtr->GetRemoteRTCPSenderInfo(sender_info);
}

int VoERTP_RTCPImpl::GetRemoteRTCPReportBlocks(int channel, std::vector<ReportBlock>* receive_blocks) {
  VOE_RTP_TRACE("GetRemoteRTCPReportBlocks(channel=%d)", channel);
  VOE_RTP_CHANNEL("GetRemoteRTCPReportBlocks() failed to locate channel");
  return channelPtr->GetRemoteRTCPReportBlocks(receive_blocks);
}

int VoERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(int channel, unsigned char subType, unsigned int name,
                                                      const char* data, unsigned short dataLengthInBytes) {
  VOE_RTP_TRACE("SendApplicationDefinedRTCPPacket(channel=%d, subType=%u,name=%u, data=?, dataLengthInBytes=%u)",
                channel, subType, name, dataLengthInBytes);
  VOE_RTP_CHANNEL("SendApplicationDefinedRTCPPacket() failed to locate channel");
  return channelPtr->SendApplicationDefinedRTCPPacket(subType, name, data, dataLengthInBytes);
}

int VoERTP_RTCPImpl::SetFECStatus(int channel, bool enable, int redPayloadtype) {
  VOE_RTP_TRACE("SetFECStatus(channel=%d, enable=%d, redPayloadtype=%d)", channel, enable, redPayloadtype);
  VOE_RTP_CHANNEL("SetFECStatus() failed to locate channel");
  return channelPtr->SetFECStatus(enable, redPayloadtype);
}

int VoERTP_RTCPImpl::GetFECStatus(int channel, bool& enabled, int& redPayloadtype) {
  VOE_RTP_TRACE("GetFECStatus(channel=%d, enabled=?, redPayloadtype=?)", channel);
  VOE_RTP_CHANNEL("GetFECStatus() failed to locate channel");
  return channelPtr->GetFECStatus(enabled, redPayloadtype);
}

int VoERTP_RTCPImpl::StartRTPDump(int channel, const char fileNameUTF8[1024], RTPDirections direction) {
  VOE_RTP_TRACE("StartRTPDump(channel=%d, fileNameUTF8=%.1023s, direction=%d)", channel,
                fileNameUTF8 ? fileNameUTF8 : "(null)", direction);
  VOE_RTP_CHANNEL("StartRTPDump() failed to locate channel");
  return channelPtr->StartRTPDump(fileNameUTF8, direction);
}

int VoERTP_RTCPImpl::StopRTPDump(int channel, RTPDirections direction) {
  VOE_RTP_TRACE("StopRTPDump(channel=%d, direction=%d)", channel, direction);
  VOE_RTP_CHANNEL("StopRTPDump() failed to locate channel");
  return channelPtr->StopRTPDump(direction);
}

int VoERTP_RTCPImpl::RTPDumpIsActive(int channel, RTPDirections direction) {
  VOE_RTP_TRACE("RTPDumpIsActive(channel=%d, direction=%d)", channel, direction);
  VOE_RTP_CHANNEL(nullptr);
  return channelPtr->RTPDumpIsActive(direction);
}

int VoERTP_RTCPImpl::InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                                          const char* payloadData, unsigned short payloadSize) {
  VOE_RTP_TRACE("InsertExtraRTPPacket(channel=%d, payloadType=%u, markerBit=%u, payloadSize=%u)", channel,
                payloadType, markerBit, payloadSize);
  VOE_RTP_CHANNEL(nullptr);
  return channelPtr->InsertExtraRTPPacket(payloadType, markerBit, payloadData, payloadSize);
}

int VoERTP_RTCPImpl::GetLastRemoteTimeStamp(int channel, uint32_t* lastRemoteTimeStamp) {
  VOE_RTP_TRACE("GetLastRemoteTimeStamp(channel=%d, timestamp=?)", channel);
  VOE_RTP_CHANNEL("GetLastRemoteTimeStamp() failed to locate channel");
  if (lastRemoteTimeStamp) *lastRemoteTimeStamp = channelPtr->LastRemoteTimeStamp();
  return 0;
}

}  // namespace ostra
