// The sending half of one RTP/RTCP module: stream identity, send payload
// table, header building, packet history and NACK resends, send statistics.
// Called from the capture thread (media), the process thread (bit rates),
// the RTCP receive path (NACKs) and the pacer; the send lock guards the
// state and is never held while the transport is called.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/bitrate.h"
#include "ostra/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "ostra/modules/rtp_rtcp/source/rtp_packet_history.h"

namespace ostra {

class Clock;
class CriticalSectionWrapper;
class PacedSender;
class RTPSenderAudio;
class RTPSenderVideo;
struct FecProtectionParams;
class SSRCDatabase;

constexpr uint16_t kIpPacketSizeDefault = 1500;
// IPv4 and UDP headers.
constexpr uint16_t kDefaultPacketOverhead = 28;
constexpr int kNackByteCountSize = 60;

// What the media sub-senders need of the sender.
class RTPSenderInterface {
 public:
  virtual ~RTPSenderInterface() = default;
  virtual uint32_t SSRC() const = 0;
  virtual uint32_t Timestamp() const = 0;
  virtual int32_t BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit, uint32_t captureTimeStamp,
                                 bool timeStampProvided = true, bool incSequenceNumber = true) = 0;
  virtual uint16_t RTPHeaderLength() const = 0;
  virtual uint16_t IncrementSequenceNumber() = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t MaxDataPayloadLength() const = 0;
  virtual uint16_t PacketOverHead() const = 0;
  virtual uint16_t ActualSendBitrateKbit() const = 0;
  virtual int32_t SendToNetwork(uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                                int64_t captureTimeMs, StorageType storage) = 0;
};

class RTPSender : public RTPSenderInterface {
 public:
  RTPSender(int32_t id, bool audio, Clock* clock, Transport* transport, RtpAudioFeedbackCallback* audioFeedback,
            PacedSender* pacedSender);
  ~RTPSender() override;

  void ProcessBitrate();
  uint16_t ActualSendBitrateKbit() const override;
  uint32_t BitrateLast() const;
  uint32_t NackOverheadRate() const;
  void SetTargetSendBitrate(uint32_t bits);

  uint16_t MaxDataPayloadLength() const override;
  int32_t SetMaxPayloadLength(uint16_t length, uint16_t packetOverHead);
  uint16_t MaxPayloadLength() const override;
  uint16_t PacketOverHead() const override;

  int32_t RegisterPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency, uint8_t channels,
                          uint32_t rate);
  int32_t DeRegisterSendPayload(int8_t payloadType);
  int8_t SendPayloadType() const;
  int SendPayloadFrequency() const;

  void SetSendingStatus(bool enabled);
  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;

  uint32_t PacketCountSent() const;
  uint32_t ByteCountSent() const;
  void ResetDataCounters();

  uint32_t StartTimestamp() const;
  void SetStartTimestamp(uint32_t timestamp, bool force);
  uint32_t GenerateNewSSRC();
  void SetSSRC(uint32_t ssrc);
  uint16_t SequenceNumber() const override;
  void SetSequenceNumber(uint16_t seq);
  int32_t CSRCs(uint32_t arrOfCSRC[15]) const;
  void SetCSRCStatus(bool include);
  void SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength);

  int32_t SendOutgoingData(FrameType frameType, int8_t payloadType, uint32_t timeStamp, int64_t captureTimeMs,
                           const uint8_t* payloadData, uint32_t payloadSize,
                           const RTPFragmentationHeader* fragmentation,
                           VideoCodecInformation* codecInfo = nullptr, const RTPVideoHeader* rtpVideoHdr = nullptr);

  int32_t RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id);
  int32_t DeregisterRtpHeaderExtension(RTPExtensionType type);
  uint16_t RtpHeaderExtensionTotalLength() const;
  uint16_t BuildRTPHeaderExtension(uint8_t* dataBuffer) const;
  uint8_t BuildTransmissionTimeOffsetExtension(uint8_t* dataBuffer) const;
  bool UpdateTransmissionTimeOffset(uint8_t* rtpPacket, uint16_t rtpPacketLength, const OstraRTPHeader& rtpHeader,
                                    int64_t timeDiffMs) const;

  void SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StorePackets() const;
  int32_t ReSendPacket(uint16_t packetId, uint32_t minResendTime = 0);
  void OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers, uint16_t avgRTT);
  void TimeToSendPacket(uint16_t sequenceNumber, int64_t captureTimeMs);

  void SetRTXStatus(RtxMode mode, bool setSSRC, uint32_t ssrc);
  void RTXStatus(RtxMode* mode, uint32_t* ssrc) const;

  // RTPSenderInterface
  uint32_t SSRC() const override;
  uint32_t Timestamp() const override;
  int32_t BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit, uint32_t captureTimeStamp,
                         bool timeStampProvided = true, bool incSequenceNumber = true) override;
  uint16_t RTPHeaderLength() const override;
  uint16_t IncrementSequenceNumber() override;
  int32_t SendToNetwork(uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                        int64_t captureTimeMs, StorageType storage) override;

  // Audio forwarders (-1 on a video sender).
  int32_t SendTelephoneEvent(uint8_t key, uint16_t timeMs, uint8_t level);
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t AudioLevelIndicationStatus(bool& enable, uint8_t& id) const;
  int32_t SetAudioLevel(uint8_t levelDBov);
  int32_t SetRED(int8_t payloadType);
  int32_t RED(int8_t& payloadType) const;

  // Video forwarders (-1, or 0 for the rates, on an audio sender).
  RtpVideoCodecTypes VideoCodecType() const;
  uint32_t MaxConfiguredBitrateVideo() const;
  int32_t SendRTPIntraRequest();
  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC);
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const;
  int32_t SetFecParameters(const FecProtectionParams* deltaParams, const FecProtectionParams* keyParams);
  int SelectiveRetransmissions() const;
  int SetSelectiveRetransmissions(uint8_t settings);
  uint32_t VideoBitrateSent() const;
  uint32_t FecOverheadRate() const;

 private:
  bool ProcessNACKBitRate(uint32_t now);
  void UpdateNACKBitRate(uint32_t bytes, uint32_t now);
  int32_t CheckPayloadType(int8_t payloadType);
  // Counts a packet the transport took.
  void UpdateSendStatistics(int bytesSent, uint16_t headerLength);

  const int32_t id_;
  const bool audioConfigured_;
  Clock* const clock_;
  std::unique_ptr<RTPSenderAudio> audio_;
  std::unique_ptr<RTPSenderVideo> video_;
  CriticalSectionWrapper* sendCritsect_;
  Transport* transport_;
  PacedSender* paced_sender_;

  Bitrate bitrateSent_;
  Bitrate nackBitrate_;
  bool sendingMedia_ = true;
  uint16_t maxPayloadLength_ = kIpPacketSizeDefault - kDefaultPacketOverhead;
  uint16_t packetOverHead_ = kDefaultPacketOverhead;
  uint16_t targetSendBitrate_ = 0;
  int8_t payloadType_ = -1;
  std::map<int8_t, std::unique_ptr<Payload>> payloadTypeMap_;
  RtpHeaderExtensionMap rtpHeaderExtensionMap_;
  int32_t transmissionTimeOffset_ = 0;

  uint32_t nackByteCountTimes_[kNackByteCountSize] = {0};
  int32_t nackByteCount_[kNackByteCountSize] = {0};

  RTPPacketHistory packetHistory_;

  uint32_t packetsSent_ = 0;
  uint32_t payloadBytesSent_ = 0;

  bool startTimeStampForced_ = false;
  uint32_t startTimeStamp_ = 0;
  SSRCDatabase& ssrcDB_;
  uint32_t remoteSSRC_ = 0;
  bool sequenceNumberForced_ = false;
  uint16_t sequenceNumber_ = 0;
  uint16_t sequenceNumberRTX_ = 0;
  bool ssrcForced_ = false;
  uint32_t ssrc_ = 0;
  uint32_t timeStamp_ = 0;
  uint8_t CSRCs_ = 0;
  uint32_t CSRC_[15] = {0};
  bool includeCSRCs_ = true;
  RtxMode rtx_ = kRtxOff;
  uint32_t ssrcRTX_ = 0;
};

}  // namespace ostra
