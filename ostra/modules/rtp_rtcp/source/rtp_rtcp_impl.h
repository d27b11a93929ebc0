// The module facade over the payload registry, the RTP sender and receiver
// and the RTCP sender and receiver. Threads as in rtp_rtcp.h; the module
// holds no lock of its own while forwarding to its own children; one small
// lock keeps the dead-or-alive beat's settings, which the process thread
// reads. A default module's child-list lock is held while it walks its
// child modules, which is what keeps a child alive during the call (a child
// takes it to leave); the feedback lock, taken after it, guards the list for
// the bit-rate aggregation the RTCP sender asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "ostra/modules/rtp_rtcp/source/rtp_receiver.h"
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_audio.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"

namespace ostra {

class ModuleRtpRtcpImpl : public RtpRtcp {
 public:
  explicit ModuleRtpRtcpImpl(const Configuration& configuration);
  ~ModuleRtpRtcpImpl() override;

  // Module
  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) override;
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) override;
  int32_t PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) override;
  int32_t RegisterReceivePayload(const CodecInst& voiceCodec) override;
  int32_t RegisterReceivePayload(const VideoCodec& videoCodec) override;
  int32_t ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) override;
  int32_t ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) override;
  int32_t DeRegisterReceivePayload(int8_t payloadType) override;
  int32_t RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) override;
  int32_t DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) override;
  uint32_t RemoteTimestamp() const override;
  int64_t LocalTimeOfRemoteTimeStamp() const override;
  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const override;
  uint32_t RemoteSSRC() const override;
  int32_t RemoteCSRCs(uint32_t arrOfCSRC[15]) const override;
  int32_t SSRCFilter(uint32_t& allowedSSRC) const override;
  int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC) override;
  int32_t SetRTXReceiveStatus(bool enable, uint32_t SSRC) override;
  int32_t RTXReceiveStatus(bool* enable, uint32_t* SSRC) const override;
  int32_t IncomingPacket(const uint8_t* incomingPacket, uint16_t packetLength) override;

  int32_t SetMaxTransferUnit(uint16_t size) override;
  int32_t SetTransportOverhead(bool TCP, bool IPV6, uint8_t authenticationOverhead = 0) override;
  uint16_t MaxPayloadLength() const override;
  uint16_t MaxDataPayloadLength() const override;
  int32_t RegisterSendPayload(const CodecInst& voiceCodec) override;
  int32_t RegisterSendPayload(const VideoCodec& videoCodec) override;
  int32_t DeRegisterSendPayload(int8_t payloadType) override;
  int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) override;
  int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) override;
  uint32_t StartTimestamp() const override;
  int32_t SetStartTimestamp(uint32_t timestamp) override;
  uint16_t SequenceNumber() const override;
  int32_t SetSequenceNumber(uint16_t seq) override;
  uint32_t SSRC() const override;
  int32_t SetSSRC(uint32_t ssrc) override;
  int32_t CSRCs(uint32_t arrOfCSRC[15]) const override;
  int32_t SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength) override;
  int32_t SetCSRCStatus(bool include) override;
  int32_t SetRTXSendStatus(RtxMode mode, bool setSSRC, uint32_t SSRC) override;
  int32_t RTXSendStatus(RtxMode* mode, uint32_t* SSRC) const override;
  int32_t SetSendingStatus(bool sending) override;
  bool Sending() const override;
  int32_t SetSendingMediaStatus(bool sending) override;
  bool SendingMedia() const override;
  void BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate, uint32_t* nackRate) const override;
  int32_t SendOutgoingData(FrameType frameType, int8_t payloadType, uint32_t timeStamp, int64_t captureTimeMs,
                           const uint8_t* payloadData, uint32_t payloadSize,
                           const RTPFragmentationHeader* fragmentation = nullptr,
                           VideoCodecInformation* codecInfo = nullptr,
                           const RTPVideoHeader* rtpVideoHdr = nullptr) override;
  void TimeToSendPacket(uint32_t ssrc, uint16_t sequenceNumber, int64_t captureTimeMs) override;

  RTCPMethod RTCP() const override;
  int32_t SetRTCPStatus(RTCPMethod method) override;
  int32_t SetCNAME(const char cName[256]) override;
  int32_t CNAME(char cName[256]) override;
  int32_t RemoteCNAME(uint32_t remoteSSRC, char cName[256]) const override;
  int32_t RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac, uint32_t* RTCPArrivalTimeSecs,
                    uint32_t* RTCPArrivalTimeFrac, uint32_t* rtcp_timestamp) const override;
  int32_t AddMixedCNAME(uint32_t SSRC, const char cName[256]) override;
  int32_t RemoveMixedCNAME(uint32_t SSRC) override;
  int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
              uint16_t* maxRTT) const override;
  int32_t ResetRTT(uint32_t remoteSSRC) override;
  void SetRtt(uint32_t rtt) override;
  int32_t SendRTCP(uint32_t rtcpPacketType = kRtcpFlagReport) override;
  int32_t SendRTCPReferencePictureSelection(uint64_t pictureID) override;
  int32_t SendRTCPSliceLossIndication(uint8_t pictureID) override;
  int32_t ResetStatisticsRTP() override;
  int32_t StatisticsRTP(uint8_t* fraction_lost, uint32_t* cum_lost, uint32_t* ext_max, uint32_t* jitter,
                        uint32_t* max_jitter = nullptr) const override;
  int32_t ResetReceiveDataCountersRTP() override;
  int32_t ResetSendDataCountersRTP() override;
  int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent, uint32_t* bytesReceived,
                          uint32_t* packetsReceived) const override;
  int32_t RemoteRTCPStat(RTCPSenderInfo* senderInfo) override;
  int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const override;
  int32_t AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) override;
  int32_t RemoveRTCPReportBlock(uint32_t SSRC) override;
  int32_t SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                         uint16_t length) override;
  int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetric* VoIPMetric) override;
  bool REMB() const override;
  int32_t SetREMBStatus(bool enable) override;
  int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) override;
  bool IJ() const override;
  int32_t SetIJStatus(bool enable) override;
  bool TMMBR() const override;
  int32_t SetTMMBRStatus(bool enable) override;
  NACKMethod NACK() const override;
  int32_t SetNACKStatus(NACKMethod method, int maxReorderingThreshold) override;
  int32_t SendNACK(const uint16_t* nackList, uint16_t size) override;
  int SelectiveRetransmissions() const override;
  int SetSelectiveRetransmissions(uint8_t settings) override;
  int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore) override;

  int32_t SetAudioPacketSize(uint16_t packetSizeSamples) override;
  int32_t SetTelephoneEventForwardToDecoder(bool forwardToDecoder) override;
  bool TelephoneEventForwardToDecoder() const override;
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const override;
  int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) override;
  int32_t SetSendREDPayloadType(int8_t payloadType) override;
  int32_t SendREDPayloadType(int8_t& payloadType) const override;
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) override;
  int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const override;
  int32_t SetAudioLevel(uint8_t level_dBov) override;

  int32_t SetCameraDelay(int32_t delayMS) override;
  void SetTargetSendBitrate(uint32_t bitrate) override;
  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) override;
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) override;
  int32_t SetFecParameters(const FecProtectionParams* deltaParams, const FecProtectionParams* keyParams) override;
  int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) override;
  int32_t RequestKeyFrame() override;
  RtpVideoCodecTypes ReceivedVideoCodec() const override;
  RtpVideoCodecTypes SendVideoCodec() const override;

  // A module that names this one as its default in its configuration joins
  // its children on creation and leaves on destruction.
  void RegisterChildModule(RtpRtcp* module);
  void DeRegisterChildModule(RtpRtcp* module);

  // What the children ask of their owner.
  int8_t SendPayloadType() const;
  uint32_t PacketCountSent() const;
  int CurrentSendFrequencyHz() const;
  uint32_t ByteCountSent() const;
  int32_t ReportBlockStatistics(uint8_t* fraction_lost, uint32_t* cum_lost, uint32_t* ext_max, uint32_t* jitter,
                                uint32_t* jitter_transmission_time_offset);
  int32_t LastReceivedNTP(uint32_t& RTCPArrivalTimeSecs, uint32_t& RTCPArrivalTimeFrac, uint32_t& remoteSR);
  int32_t BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec);
  uint32_t SendTimeOfSendReport(uint32_t sendReport);
  void SetRemoteSSRC(uint32_t ssrc);
  void OnRequestSendReport();
  void OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers);
  int32_t SetTMMBN(const TMMBRSet* boundingSet);

 private:
  // The RTCP interval the receiver-report time-outs are measured in.
  int64_t RtcpReportInterval() const { return audio_ ? 5000 : 1000; }
  bool IsDefaultModule() const;
  // The round-trip times and receiver-report time-outs of a sending module.
  void ProcessReportsReceived(int64_t now);
  // The receive side's estimate as the TMMBR target, per SSRC it covers.
  void UpdateTmmbrTarget();
  // The trace and the child that sends a simulcast frame; null when none does.
  ModuleRtpRtcpImpl* SimulcastChild(const RTPVideoHeader& header, uint32_t payloadSize);

  int32_t id_;
  const bool audio_;
  Clock* const clock_;
  RTPPayloadRegistry rtp_payload_registry_;
  RTPSender rtp_sender_;
  RTCPSender rtcp_sender_;
  RTCPReceiver rtcp_receiver_;
  RTPReceiverAudio* rtp_telephone_event_handler_;  // owned by rtp_receiver_; null for video
  std::unique_ptr<RTPReceiver> rtp_receiver_;

  int64_t last_process_time_;
  int64_t last_bitrate_process_time_;
  int64_t last_packet_timeout_process_time_;
  int64_t last_rtt_process_time_;
  uint16_t packet_overhead_ = 28;
  bool collision_detected_ = false;
  std::mutex dead_or_alive_lock_;  // the three fields below
  bool dead_or_alive_active_ = false;
  uint32_t dead_or_alive_timeout_ms_ = 0;
  int64_t dead_or_alive_last_timer_ = 0;
  std::atomic<NACKMethod> nack_method_{kNackOff};  // a default module reads its children's
  uint32_t nack_last_time_sent_full_ = 0;
  uint16_t nack_last_seq_number_sent_ = 0;
  RtcpRttCallback* rtt_observer_;
  RemoteBitrateEstimator* remote_bitrate_estimator_;
  std::atomic<KeyFrameRequestMethod> key_frame_req_method_{kKeyFrameReqFirRtp};

  // The default module this one is a child of (may be none); it outlives
  // this module or, going first, forgets it before it goes.
  ModuleRtpRtcpImpl* default_module_ = nullptr;
  mutable std::mutex child_lock_;     // the child list and the simulcast record
  mutable std::mutex feedback_lock_;  // after child_lock_; the list, for BitrateSent
  std::list<ModuleRtpRtcpImpl*> child_modules_;
  bool simulcast_ = false;
  VideoCodec send_video_codec_;
};

}  // namespace ostra
