// The video sub-sender of the RTP sender: cuts frames into packets (a
// one-byte generic header or the VP8 descriptor), chooses what may be
// resent, wraps packets in RED with ULP FEC, and sends the RTP intra
// request. Frames come on the sending thread, which alone touches the FEC
// state; the settings the API threads change are under settings_lock_.
#pragma once

#include <cstdint>
#include <mutex>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/bitrate.h"
#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/producer_fec.h"

namespace ostra {

class Clock;
class RTPSenderInterface;

enum RetransmissionMode {
  kRetransmitOff = 0x0,
  kRetransmitFECPackets = 0x1,
  kRetransmitBaseLayer = 0x2,
  kRetransmitHigherLayers = 0x4,
  kRetransmitAllPackets = 0xff
};

class RTPSenderVideo {
 public:
  // rtpSender is not owned and outlives this sub-sender.
  RTPSenderVideo(int32_t id, Clock* clock, RTPSenderInterface* rtpSender);
  virtual ~RTPSenderVideo();

  virtual RtpVideoCodecTypes VideoCodecType() const;
  // FEC and RED overhead each packet must leave room for.
  uint16_t FECPacketOverhead() const;

  int32_t RegisterVideoPayload(const char payloadName[32], int8_t payloadType, uint32_t maxBitRate,
                               Payload*& payload);
  int32_t SendVideo(RtpVideoCodecTypes videoType, FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp,
                    int64_t captureTimeMs, const uint8_t* payloadData, uint32_t payloadSize,
                    const RTPFragmentationHeader* fragmentation, VideoCodecInformation* codecInfo,
                    const RTPVideoHeader* rtpVideoHdr);
  int32_t SendRTPIntraRequest();

  void SetVideoCodecType(RtpVideoCodecTypes type);
  VideoCodecInformation* CodecInformationVideo();
  void SetMaxConfiguredBitrateVideo(uint32_t maxBitrate);
  uint32_t MaxConfiguredBitrateVideo() const;

  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC);
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const;
  int32_t SetFecParameters(const FecProtectionParams* deltaParams, const FecProtectionParams* keyParams);

  void ProcessBitrate();
  uint32_t VideoBitrateSent() const;
  uint32_t FecOverheadRate() const;

  int SelectiveRetransmissions() const;
  int SetSelectiveRetransmissions(uint8_t settings);

 protected:
  virtual int32_t SendVideoPacket(uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                                  int64_t captureTimeMs, StorageType storage, bool protect);

 private:
  struct FecSettings {
    bool enabled = false;
    int redPayloadType = -1;
    int fecPayloadType = -1;
    int retransmissionSettings = kRetransmitBaseLayer;
  };
  FecSettings CurrentFecSettings() const;
  int32_t SendGeneric(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp, int64_t captureTimeMs,
                      const uint8_t* payloadData, uint32_t payloadSize);
  int32_t SendVP8(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp, int64_t captureTimeMs,
                  const uint8_t* payloadData, uint32_t payloadSize, const RTPFragmentationHeader* fragmentation,
                  const RTPVideoHeader* rtpVideoHdr);

  const int32_t id_;
  RTPSenderInterface& rtpSender_;
  mutable std::mutex settings_lock_;  // the fields up to fecSettings_
  RtpVideoCodecTypes videoType_ = kRtpGenericVideo;
  VideoCodecInformation* videoCodecInformation_ = nullptr;  // the caller's, kept for the stream
  uint32_t maxBitrate_ = 0;
  FecSettings fecSettings_;
  FecProtectionParams deltaFecParams_;
  FecProtectionParams keyFecParams_;
  int numberFirstPartition_ = 0;

  ForwardErrorCorrection fec_;
  ProducerFEC producerFec_;
  mutable std::mutex bitrate_lock_;  // the two statistics
  Bitrate videoBitrate_;
  Bitrate fecOverheadRate_;
};

}  // namespace ostra
