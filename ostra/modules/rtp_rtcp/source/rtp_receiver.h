// The receiving half of the RTP side: filters, SSRC and CSRC changes,
// payload checks, delivery through the strategy, and the reception
// statistics the report blocks carry. IncomingRTPPacket runs on the receive
// thread, time-outs and bit rates on the process thread; the receiver lock
// is released before every callback and every call into the module.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/bitrate.h"
#include "ostra/modules/rtp_rtcp/source/rtp_header_extension.h"
#include "ostra/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_strategy.h"

namespace ostra {

class Clock;
class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;

// Owns the strategy handed to the constructor through a unique_ptr. The clock, the module, the
// registry and the callbacks stay plain pointers to objects that belong to others and must outlive
// the receiver. The module builds the strategy first, because the strategy also needs the
// registry.
class RTPReceiver {
 public:
  RTPReceiver(int32_t id, Clock* clock, ModuleRtpRtcpImpl* owner, RtpAudioFeedbackCallback* incomingAudioCallback,
              RtpDataCallback* incomingPayloadCallback, RtpFeedbackCallback* incomingMessagesCallback,
              RTPReceiverStrategy* rtpMediaReceiver, RTPPayloadRegistry* rtpPayloadRegistry);
  virtual ~RTPReceiver();

  // The name is declared as an array of 32, but it arrives as a plain pointer, so the compiler
  // does not enforce that size. The module passes a rate of 0 for a codec whose own rate is
  // negative.
  int32_t RegisterReceivePayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                 uint8_t channels, uint32_t rate);
  int32_t DeRegisterReceivePayload(int8_t payloadType);
  // Takes the same name, frequency, channels and rate as the registration, and the module converts
  // them the same way for both calls, so a codec is looked up by the values it was registered
  // with.
  int32_t ReceivePayloadType(const char payloadName[32], uint32_t frequency, uint8_t channels, uint32_t rate,
                             int8_t* payloadType) const;
  // Whether a packet of this type belongs to the negotiated RTP stream.
  bool IsRegisteredPayloadType(uint8_t payloadType) const;

  int32_t RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id);
  int32_t DeregisterRtpHeaderExtension(RTPExtensionType type);
  // The module calls this for each RTP packet and parses the header with its own copy of the map.
  void GetHeaderExtensionMapCopy(RtpHeaderExtensionMap* map) const;

  // Expects a header that is already parsed: the module has checked the version and ruled out RTCP
  // before it calls. The return value becomes the result of the module's IncomingPacket.
  int32_t IncomingRTPPacket(OstraRTPHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                            uint16_t incomingRtpPacketLength);

  // The module goes on to set the RTCP time-out only when this returns 0.
  int32_t SetPacketTimeout(uint32_t timeoutMS);
  // Polled by the module's Process at least 100 ms apart, so a time-out is noticed somewhat after
  // it has run out.
  void PacketTimeout();
  // RTCPalive is worked out by the module: true while the last RTCP is less than 12000 ms old.
  void ProcessDeadOrAlive(bool RTCPalive, int64_t now);
  void ProcessBitrate();

  int32_t SetNACKStatus(NACKMethod method, int maxReorderingThreshold);
  NACKMethod NACK() const;
  void SetRTXStatus(bool enable, uint32_t ssrc);
  void RTXStatus(bool* enable, uint32_t* ssrc) const;
  // The codec of the last media payload a video stream received.
  RtpVideoCodecTypes VideoCodecType() const;

  uint32_t SSRC() const;
  // The array must hold 15 entries, the most that the four-bit CSRC count of an RTP header can
  // announce.
  int32_t CSRCs(uint32_t arrOfCSRC[15]) const;
  int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC);
  int32_t SSRCFilter(uint32_t& allowedSSRC) const;
  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const;
  uint32_t LastReceivedTimeMs() const;

  int32_t Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost, uint32_t* extendedMax, uint32_t* jitter,
                     uint32_t* maxJitter, uint32_t* jitterTransmissionTimeOffset, int32_t* missing, bool reset);
  int32_t DataCounters(uint32_t* bytesReceived, uint32_t* packetsReceived) const;
  int32_t ResetStatistics();
  int32_t ResetDataCounters();

  virtual uint32_t TimeStamp() const;
  virtual uint16_t SequenceNumber() const;
  virtual int8_t REDPayloadType() const;

 protected:
  virtual bool RetransmitOfOldPacket(uint16_t sequenceNumber, uint32_t rtpTimeStamp) const;

 private:
  void CheckSSRCChanged(const OstraRTPHeader* rtpHeader);
  void CheckCSRC(const OstraRTPHeader* rtpHeader);
  int32_t CheckPayloadChanged(const OstraRTPHeader* rtpHeader, int8_t firstPayloadByte, bool& isRED,
                              PayloadUnion* payload);
  void UpdateStatistics(const OstraRTPHeader* rtpHeader, uint16_t bytes, bool oldPacket);
  // RTP sequence numbers have 16 bits and go from 65535 back to 0, so a plain comparison cannot
  // tell newer from older: 2 may well follow 65534.
  bool InOrderPacket(uint16_t sequenceNumber) const;
  void ResetStatisticsLocked();

  Clock* const clock_;
  Bitrate bitrate_;
  RTPPayloadRegistry* rtpPayloadRegistry_;
  // The module may keep a raw pointer to this same strategy for telephone events; that pointer is
  // good only as long as this receiver lives.
  std::unique_ptr<RTPReceiverStrategy> rtpMediaReceiver_;
  const int32_t id_;
  ModuleRtpRtcpImpl* const rtpRtcp_;
  RtpFeedbackCallback* cbRtpFeedback_;
  CriticalSectionWrapper* criticalSectionRTPReceiver_;

  int64_t lastReceiveTime_ = 0;
  uint16_t lastReceivedPayloadLength_ = 0;
  uint32_t packetTimeOutMS_ = 0;
  RtpHeaderExtensionMap rtpHeaderExtensionMap_;
  // Defaults to 0, which is also a legal SSRC, so the value alone does not prove that a packet has
  // arrived.
  uint32_t SSRC_ = 0;
  uint8_t numCSRCs_ = 0;
  uint32_t currentRemoteCSRC_[15] = {0};
  uint8_t numEnergy_ = 0;
  uint8_t currentRemoteEnergy_[15] = {0};
  bool useSSRCFilter_ = false;
  uint32_t SSRCFilter_ = 0;

  uint32_t jitterQ4_ = 0;
  uint32_t jitterMaxQ4_ = 0;
  uint32_t cumulativeLoss_ = 0;
  uint32_t jitterQ4TransmissionTimeOffset_ = 0;
  uint32_t localTimeLastReceivedTimestamp_ = 0;
  int64_t lastReceivedFrameTimeMs_ = 0;
  uint32_t lastReceivedTimestamp_ = 0;
  uint16_t lastReceivedSequenceNumber_ = 0;
  int32_t lastReceivedTransmissionTimeOffset_ = 0;
  bool haveLocalRtpTime_ = false;
  uint16_t receivedSeqFirst_ = 0;
  uint16_t receivedSeqMax_ = 0;
  uint16_t receivedSeqWraps_ = 0;
  uint16_t receivedPacketOH_ = 12;
  uint32_t receivedByteCount_ = 0;
  uint32_t receivedOldPacketCount_ = 0;
  uint32_t receivedInorderPacketCount_ = 0;

  uint32_t lastReportInorderPackets_ = 0;
  uint32_t lastReportOldPackets_ = 0;
  uint16_t lastReportSeqMax_ = 0;
  uint8_t lastReportFractionLost_ = 0;
  uint32_t lastReportCumulativeLost_ = 0;
  uint32_t lastReportExtendedHighSeqNum_ = 0;
  uint32_t lastReportJitter_ = 0;
  uint32_t lastReportJitterTransmissionTimeOffset_ = 0;
  bool haveReport_ = false;

  NACKMethod nackMethod_ = kNackOff;
  int maxReorderingThreshold_ = 50;
  bool RTX_ = false;
  uint32_t SSRCRTX_ = 0;
};

}  // namespace ostra
