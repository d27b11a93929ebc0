// The RTP/RTCP stack of one media stream. Process runs on the module
// process thread, IncomingPacket on the thread that delivers datagrams,
// SendOutgoingData on the capture thread, the rest on API threads; every
// child guards its own state, and no lock is held while the transport or a
// channel callback is called, except that a default module (one that other
// modules named as theirs: simulcast and multi-stream video) holds its child
// list while it hands a frame or a setting to its children.
#pragma once

#include <cstdint>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/utility/module.h"

namespace ostra {

class Clock;
class PacedSender;
struct FecProtectionParams;

class RtpRtcp : public Module {
 public:
  struct Configuration {
    int32_t id = -1;
    bool audio = false;
    Clock* clock = nullptr;
    RtpRtcp* default_module = nullptr;
    RtpDataCallback* incoming_data = nullptr;
    RtpFeedbackCallback* incoming_messages = nullptr;
    Transport* outgoing_transport = nullptr;
    RtcpFeedbackCallback* rtcp_feedback = nullptr;
    RtcpIntraFrameCallback* intra_frame_callback = nullptr;
    RtcpBandwidthCallback* bandwidth_callback = nullptr;
    RtcpRttCallback* rtt_observer = nullptr;
    RtpAudioFeedbackCallback* audio_messages = nullptr;
    RemoteBitrateEstimator* remote_bitrate_estimator = nullptr;
    PacedSender* paced_sender = nullptr;
  };

  // A clockless configuration runs on the real-time clock.
  static RtpRtcp* CreateRtpRtcp(const Configuration& configuration);

  // Receive side.
  virtual int32_t SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) = 0;
  virtual int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) = 0;
  virtual int32_t PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) = 0;
  virtual int32_t RegisterReceivePayload(const CodecInst& voiceCodec) = 0;
  virtual int32_t RegisterReceivePayload(const VideoCodec& videoCodec) = 0;
  virtual int32_t ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) = 0;
  virtual int32_t ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) = 0;
  virtual int32_t DeRegisterReceivePayload(int8_t payloadType) = 0;
  virtual int32_t RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) = 0;
  virtual int32_t DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) = 0;
  virtual uint32_t RemoteTimestamp() const = 0;
  virtual int64_t LocalTimeOfRemoteTimeStamp() const = 0;
  virtual int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const = 0;
  virtual uint32_t RemoteSSRC() const = 0;
  virtual int32_t RemoteCSRCs(uint32_t arrOfCSRC[15]) const = 0;
  virtual int32_t SSRCFilter(uint32_t& allowedSSRC) const = 0;
  virtual int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC) = 0;
  virtual int32_t SetRTXReceiveStatus(bool enable, uint32_t SSRC) = 0;
  virtual int32_t RTXReceiveStatus(bool* enable, uint32_t* SSRC) const = 0;
  virtual int32_t IncomingPacket(const uint8_t* incomingPacket, uint16_t packetLength) = 0;

  // Send side.
  virtual int32_t SetMaxTransferUnit(uint16_t size) = 0;
  virtual int32_t SetTransportOverhead(bool TCP, bool IPV6, uint8_t authenticationOverhead = 0) = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t MaxDataPayloadLength() const = 0;
  virtual int32_t RegisterSendPayload(const CodecInst& voiceCodec) = 0;
  virtual int32_t RegisterSendPayload(const VideoCodec& videoCodec) = 0;
  virtual int32_t DeRegisterSendPayload(int8_t payloadType) = 0;
  virtual int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) = 0;
  virtual int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) = 0;
  virtual uint32_t StartTimestamp() const = 0;
  virtual int32_t SetStartTimestamp(uint32_t timestamp) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual int32_t SetSequenceNumber(uint16_t seq) = 0;
  virtual uint32_t SSRC() const = 0;
  virtual int32_t SetSSRC(uint32_t ssrc) = 0;
  virtual int32_t CSRCs(uint32_t arrOfCSRC[15]) const = 0;
  virtual int32_t SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength) = 0;
  virtual int32_t SetCSRCStatus(bool include) = 0;
  virtual int32_t SetRTXSendStatus(RtxMode mode, bool setSSRC, uint32_t SSRC) = 0;
  virtual int32_t RTXSendStatus(RtxMode* mode, uint32_t* SSRC) const = 0;
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual bool Sending() const = 0;
  virtual int32_t SetSendingMediaStatus(bool sending) = 0;
  virtual bool SendingMedia() const = 0;
  virtual void BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate, uint32_t* nackRate) const = 0;
  virtual int32_t SendOutgoingData(FrameType frameType, int8_t payloadType, uint32_t timeStamp,
                                   int64_t captureTimeMs, const uint8_t* payloadData, uint32_t payloadSize,
                                   const RTPFragmentationHeader* fragmentation = nullptr,
                                   VideoCodecInformation* codecInfo = nullptr,
                                   const RTPVideoHeader* rtpVideoHdr = nullptr) = 0;
  virtual void TimeToSendPacket(uint32_t ssrc, uint16_t sequenceNumber, int64_t captureTimeMs) = 0;

  // RTCP.
  virtual RTCPMethod RTCP() const = 0;
  virtual int32_t SetRTCPStatus(RTCPMethod method) = 0;
  virtual int32_t SetCNAME(const char cName[256]) = 0;
  virtual int32_t CNAME(char cName[256]) = 0;
  virtual int32_t RemoteCNAME(uint32_t remoteSSRC, char cName[256]) const = 0;
  virtual int32_t RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac, uint32_t* RTCPArrivalTimeSecs,
                            uint32_t* RTCPArrivalTimeFrac, uint32_t* rtcp_timestamp) const = 0;
  virtual int32_t AddMixedCNAME(uint32_t SSRC, const char cName[256]) = 0;
  virtual int32_t RemoveMixedCNAME(uint32_t SSRC) = 0;
  virtual int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
                      uint16_t* maxRTT) const = 0;
  virtual int32_t ResetRTT(uint32_t remoteSSRC) = 0;
  virtual void SetRtt(uint32_t rtt) = 0;
  virtual int32_t SendRTCP(uint32_t rtcpPacketType = kRtcpFlagReport) = 0;
  virtual int32_t SendRTCPReferencePictureSelection(uint64_t pictureID) = 0;
  virtual int32_t SendRTCPSliceLossIndication(uint8_t pictureID) = 0;
  virtual int32_t ResetStatisticsRTP() = 0;
  virtual int32_t StatisticsRTP(uint8_t* fraction_lost, uint32_t* cum_lost, uint32_t* ext_max, uint32_t* jitter,
                                uint32_t* max_jitter = nullptr) const = 0;
  virtual int32_t ResetReceiveDataCountersRTP() = 0;
  virtual int32_t ResetSendDataCountersRTP() = 0;
  virtual int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent, uint32_t* bytesReceived,
                                  uint32_t* packetsReceived) const = 0;
  virtual int32_t RemoteRTCPStat(RTCPSenderInfo* senderInfo) = 0;
  virtual int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const = 0;
  virtual int32_t AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) = 0;
  virtual int32_t RemoveRTCPReportBlock(uint32_t SSRC) = 0;
  virtual int32_t SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                                 uint16_t length) = 0;
  virtual int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetric* VoIPMetric) = 0;
  virtual bool REMB() const = 0;
  virtual int32_t SetREMBStatus(bool enable) = 0;
  virtual int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) = 0;
  virtual bool IJ() const = 0;
  virtual int32_t SetIJStatus(bool enable) = 0;
  virtual bool TMMBR() const = 0;
  virtual int32_t SetTMMBRStatus(bool enable) = 0;
  virtual NACKMethod NACK() const = 0;
  virtual int32_t SetNACKStatus(NACKMethod method, int maxReorderingThreshold) = 0;
  virtual int32_t SendNACK(const uint16_t* nackList, uint16_t size) = 0;
  virtual int SelectiveRetransmissions() const = 0;
  virtual int SetSelectiveRetransmissions(uint8_t settings) = 0;
  virtual int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore) = 0;

  // Audio.
  virtual int32_t SetAudioPacketSize(uint16_t packetSizeSamples) = 0;
  virtual int32_t SetTelephoneEventForwardToDecoder(bool forwardToDecoder) = 0;
  virtual bool TelephoneEventForwardToDecoder() const = 0;
  virtual bool SendTelephoneEventActive(int8_t& telephoneEvent) const = 0;
  virtual int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) = 0;
  virtual int32_t SetSendREDPayloadType(int8_t payloadType) = 0;
  virtual int32_t SendREDPayloadType(int8_t& payloadType) const = 0;
  virtual int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) = 0;
  virtual int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const = 0;
  virtual int32_t SetAudioLevel(uint8_t level_dBov) = 0;

  // Video (-1 on an audio module where the child says so): the camera delay
  // and target the reports and the sender use, RED with ULP FEC and its
  // protection, key-frame requests, and the codecs sent and received.
  virtual int32_t SetCameraDelay(int32_t delayMS) = 0;
  virtual void SetTargetSendBitrate(uint32_t bitrate) = 0;
  virtual int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) = 0;
  virtual int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) = 0;
  virtual int32_t SetFecParameters(const FecProtectionParams* deltaParams, const FecProtectionParams* keyParams) = 0;
  virtual int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) = 0;
  virtual int32_t RequestKeyFrame() = 0;
  virtual RtpVideoCodecTypes ReceivedVideoCodec() const = 0;
  virtual RtpVideoCodecTypes SendVideoCodec() const = 0;
};

}  // namespace ostra
