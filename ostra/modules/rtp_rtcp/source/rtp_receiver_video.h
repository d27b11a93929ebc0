// The video strategy of the RTP receiver: the generic header or the VP8
// descriptor, RED and FEC through the FEC receiver, and delivery to the
// channel. Receive thread. The FEC receiver is kept under its lock, which is let
// go before the channel hears of a packet, so the channel may call back in.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/modules/rtp_rtcp/source/receiver_fec.h"
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_strategy.h"

namespace ostra {

class CriticalSectionWrapper;
class RTPPayloadRegistry;

class RTPReceiverVideo : public RTPReceiverStrategy {
 public:
  // The registry is the module's and outlives the strategy.
  RTPReceiverVideo(int32_t id, RTPPayloadRegistry* rtpPayloadRegistry, RtpDataCallback* dataCallback);
  ~RTPReceiverVideo() override;

  int32_t ParseRtpPacket(OstraRTPHeader* rtpHeader, const PayloadUnion& specificPayload, bool isRed,
                         const uint8_t* packet, uint16_t packetLength, int64_t timestampMs,
                         bool isFirstPacket) override;
  int GetFrequencyHz() const override;
  RTPAliveType ProcessDeadOrAlive(uint16_t lastPayloadLength) const override;
  bool ShouldReportCsrcChanges(uint8_t payloadType) const override;
  int32_t OnNewPayloadTypeCreated(const char payloadName[32], int8_t payloadType, uint32_t frequency) override;
  int32_t InvokeOnInitializeDecoder(RtpFeedbackCallback* callback, int32_t id, int8_t payloadType,
                                    const char payloadName[32], const PayloadUnion& specificPayload) const override;
  void CheckPayloadChanged(int8_t payloadType, PayloadUnion* specificPayload, bool* shouldResetStatistics,
                           bool* shouldDiscardChanges) override;

  // A media packet that came in RED or was recovered by FEC.
  int32_t ReceiveRecoveredPacketCallback(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                         uint16_t payloadDataLength);
  bool CurrentFecFrameDecoded() const;

 private:
  int32_t ParseVideoCodecSpecificSwitch(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                        uint16_t payloadDataLength, RtpVideoCodecTypes videoType,
                                        bool isFirstPacket);
  int32_t ReceiveVp8Codec(OstraRTPHeader* rtpHeader, const uint8_t* payloadData, uint16_t payloadDataLength);
  int32_t ReceiveGenericCodec(OstraRTPHeader* rtpHeader, const uint8_t* payloadData, uint16_t payloadDataLength,
                              bool isFirstPacket);
  // Parses and delivers what the FEC receiver handed out.
  int32_t DeliverFecPackets(const std::vector<ForwardErrorCorrection::PacketPtr>& packets);

  const int32_t id_;
  RTPPayloadRegistry* const rtpRtpPayloadRegistry_;
  CriticalSectionWrapper* criticalSectionReceiverVideo_;
  bool currentFecFrameDecoded_ = false;
  std::unique_ptr<ReceiverFEC> receiveFEC_;
};

}  // namespace ostra
