#include "ostra/modules/rtp_rtcp/source/rtp_sender_video.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_format_vp8.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The generic header byte.
constexpr uint8_t kGenericKeyFrameBit = 0x01;
constexpr uint8_t kGenericFirstPacketBit = 0x02;
constexpr uint16_t kGenericHeaderLength = 1;
// RFC 2032 full intra request: version 2, packet type 192, length 1.
constexpr uint8_t kFirPacketType = 192;
constexpr uint16_t kFirPacketLength = 8;

}  // namespace

RTPSenderVideo::RTPSenderVideo(int32_t id, Clock* clock, RTPSenderInterface* rtpSender)
    : id_(id), rtpSender_(*rtpSender), fec_(id), producerFec_(&fec_), videoBitrate_(clock), fecOverheadRate_(clock) {}

RTPSenderVideo::~RTPSenderVideo() = default;

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecTypes type) {
  std::lock_guard<std::mutex> lock(settings_lock_);
  videoType_ = type;
}

RtpVideoCodecTypes RTPSenderVideo::VideoCodecType() const {
  std::lock_guard<std::mutex> lock(settings_lock_);
  return videoType_;
}

VideoCodecInformation* RTPSenderVideo::CodecInformationVideo() {
  std::lock_guard<std::mutex> lock(settings_lock_);
  return videoCodecInformation_;
}

void RTPSenderVideo::SetMaxConfiguredBitrateVideo(uint32_t maxBitrate) {
  std::lock_guard<std::mutex> lock(settings_lock_);
  maxBitrate_ = maxBitrate;
}

uint32_t RTPSenderVideo::MaxConfiguredBitrateVideo() const {
  std::lock_guard<std::mutex> lock(settings_lock_);
  return maxBitrate_;
}

int32_t RTPSenderVideo::RegisterVideoPayload(const char payloadName[32], int8_t payloadType, uint32_t maxBitRate,
                                             Payload*& payload) {
  RtpVideoCodecTypes videoType;
  if (NameEquals(payloadName, "VP8", 3)) {
    videoType = kRtpVp8Video;
  } else if (NameEquals(payloadName, "I420", 4) || NameEquals(payloadName, "GENERIC", 7)) {
    videoType = kRtpGenericVideo;
  } else {
    return -1;
  }
  payload = new Payload;
  payload->name[31] = '\0';
  strncpy(payload->name, payloadName, 31);
  payload->audio = false;
  payload->typeSpecific.Video.videoCodecType = videoType;
  payload->typeSpecific.Video.maxRate = maxBitRate;
  (void)payloadType;
  return 0;
}

RTPSenderVideo::FecSettings RTPSenderVideo::CurrentFecSettings() const {
  std::lock_guard<std::mutex> lock(settings_lock_);
  return fecSettings_;
}

int32_t RTPSenderVideo::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) {
  std::lock_guard<std::mutex> lock(settings_lock_);
  fecSettings_.enabled = enable;
  fecSettings_.redPayloadType = payloadTypeRED;
  fecSettings_.fecPayloadType = payloadTypeFEC;
  deltaFecParams_ = FecProtectionParams();
  keyFecParams_ = FecProtectionParams();
  return 0;
}

int32_t RTPSenderVideo::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const {
  std::lock_guard<std::mutex> lock(settings_lock_);
  enable = fecSettings_.enabled;
  payloadTypeRED = static_cast<uint8_t>(fecSettings_.redPayloadType);
  payloadTypeFEC = static_cast<uint8_t>(fecSettings_.fecPayloadType);
  return 0;
}

int32_t RTPSenderVideo::SetFecParameters(const FecProtectionParams* deltaParams,
                                         const FecProtectionParams* keyParams) {
  std::lock_guard<std::mutex> lock(settings_lock_);
  deltaFecParams_ = *deltaParams;
  keyFecParams_ = *keyParams;
  return 0;
}

uint16_t RTPSenderVideo::FECPacketOverhead() const {
  if (!CurrentFecSettings().enabled) return 0;
  return static_cast<uint16_t>(ForwardErrorCorrection::PacketOverhead() + ProducerFEC::kRedHeaderLength);
}

int RTPSenderVideo::SelectiveRetransmissions() const {
  std::lock_guard<std::mutex> lock(settings_lock_);
  return fecSettings_.retransmissionSettings;
}

int RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  std::lock_guard<std::mutex> lock(settings_lock_);
  fecSettings_.retransmissionSettings = settings;
  return 0;
}

void RTPSenderVideo::ProcessBitrate() {
  std::lock_guard<std::mutex> lock(bitrate_lock_);
  videoBitrate_.Process();
  fecOverheadRate_.Process();
}

uint32_t RTPSenderVideo::VideoBitrateSent() const {
  std::lock_guard<std::mutex> lock(bitrate_lock_);
  return videoBitrate_.BitrateLast();
}

uint32_t RTPSenderVideo::FecOverheadRate() const {
  std::lock_guard<std::mutex> lock(bitrate_lock_);
  return fecOverheadRate_.BitrateLast();
}

int32_t RTPSenderVideo::SendVideoPacket(uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                                        int64_t captureTimeMs, StorageType storage, bool protect) {
  const FecSettings fec = CurrentFecSettings();
  if (!fec.enabled) {
    const int32_t result = rtpSender_.SendToNetwork(dataBuffer, payloadLength, rtpHeaderLength, captureTimeMs, storage);
    if (result == 0) {
      std::lock_guard<std::mutex> lock(bitrate_lock_);
      videoBitrate_.Update(payloadLength + rtpHeaderLength);
    }
    return result;
  }
  std::unique_ptr<RedPacket> red =
      producerFec_.BuildRedPacket(dataBuffer, payloadLength, rtpHeaderLength, fec.redPayloadType);
  int32_t result = rtpSender_.SendToNetwork(red->data(), static_cast<uint16_t>(red->length() - rtpHeaderLength),
                                            rtpHeaderLength, captureTimeMs, storage);
  if (result == 0) {
    std::lock_guard<std::mutex> lock(bitrate_lock_);
    videoBitrate_.Update(red->length());
  }
  if (protect) {
    const int fecResult = producerFec_.AddRtpPacketAndGenerateFec(dataBuffer, payloadLength, rtpHeaderLength);
    if (fecResult != 0) return fecResult;
  }
  const StorageType fecStorage =
      (fec.retransmissionSettings & kRetransmitFECPackets) ? kAllowRetransmission : kDontRetransmit;
  while (producerFec_.FecAvailable()) {
    std::unique_ptr<RedPacket> fecPacket = producerFec_.GetFecPacket(
        fec.redPayloadType, fec.fecPayloadType, rtpSender_.IncrementSequenceNumber(), rtpHeaderLength);
    if (fecPacket == nullptr) break;
    const int32_t fecSent =
        rtpSender_.SendToNetwork(fecPacket->data(), static_cast<uint16_t>(fecPacket->length() - rtpHeaderLength),
                                 rtpHeaderLength, captureTimeMs, fecStorage);
    result |= fecSent;
    if (fecSent == 0) {
      std::lock_guard<std::mutex> lock(bitrate_lock_);
      fecOverheadRate_.Update(fecPacket->length());
    }
  }
  return result;
}

int32_t RTPSenderVideo::SendRTPIntraRequest() {
  uint8_t data[kFirPacketLength];
  data[0] = 0x80;
  data[1] = kFirPacketType;
  data[2] = 0;
  data[3] = 1;  // length in 32-bit words minus one
  WriteBigEndian32(data + 4, rtpSender_.SSRC());
  return rtpSender_.SendToNetwork(data, 0, kFirPacketLength, -1, kAllowRetransmission);
}

int32_t RTPSenderVideo::SendVideo(RtpVideoCodecTypes videoType, FrameType frameType, int8_t payloadType,
                                  uint32_t captureTimeStamp, int64_t captureTimeMs, const uint8_t* payloadData,
                                  uint32_t payloadSize, const RTPFragmentationHeader* fragmentation,
                                  VideoCodecInformation* codecInfo, const RTPVideoHeader* rtpVideoHdr) {
  if (payloadSize == 0) return -1;
  {
    std::lock_guard<std::mutex> lock(settings_lock_);
    if (codecInfo != nullptr) videoCodecInformation_ = codecInfo;
    producerFec_.SetFecParameters(frameType == kVideoFrameKey ? &keyFecParams_ : &deltaFecParams_,
                                  numberFirstPartition_);
    numberFirstPartition_ = 0;
  }
  int32_t result;
  switch (videoType) {
    case kRtpVp8Video:
      result = SendVP8(frameType, payloadType, captureTimeStamp, captureTimeMs, payloadData, payloadSize,
                       fragmentation, rtpVideoHdr);
      break;
    case kRtpGenericVideo:
      result = SendGeneric(frameType, payloadType, captureTimeStamp, captureTimeMs, payloadData, payloadSize);
      break;
    default:
      return -1;
  }
  if (result <= 0) return result;
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s(timestamp:%u)", "SendVideo", captureTimeStamp);
  return 0;
}

int32_t RTPSenderVideo::SendGeneric(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp,
                                    int64_t captureTimeMs, const uint8_t* payloadData, uint32_t size) {
  const uint16_t rtpHeaderLength = rtpSender_.RTPHeaderLength();
  const int maxLength = rtpSender_.MaxPayloadLength() - FECPacketOverhead() - rtpHeaderLength - kGenericHeaderLength;
  if (maxLength <= 0) return -1;
  const uint32_t numPackets = (size + maxLength - 1) / maxLength;
  const uint32_t perPacket = (size + numPackets - 1) / numPackets;
  uint8_t genericHeader = kGenericFirstPacketBit;
  if (frameType == kVideoFrameKey) genericHeader |= kGenericKeyFrameBit;
  uint32_t remaining = size;
  const uint8_t* data = payloadData;
  while (remaining > 0) {
    const uint32_t payloadBytes = remaining < perPacket ? remaining : perPacket;
    const bool last = payloadBytes == remaining;
    uint8_t buffer[kIpPacketSize];
    const int32_t headerLength = rtpSender_.BuildRTPheader(buffer, payloadType, last, captureTimeStamp);
    if (headerLength != rtpHeaderLength) return -1;
    buffer[rtpHeaderLength] = genericHeader;
    genericHeader = static_cast<uint8_t>(genericHeader & ~kGenericFirstPacketBit);
    memcpy(buffer + rtpHeaderLength + kGenericHeaderLength, data, payloadBytes);
    if (SendVideoPacket(buffer, static_cast<uint16_t>(payloadBytes + kGenericHeaderLength), rtpHeaderLength,
                        captureTimeMs, kAllowRetransmission, true) < 0) {
      return -1;
    }
    data += payloadBytes;
    remaining -= payloadBytes;
  }
  return 0;
}

int32_t RTPSenderVideo::SendVP8(FrameType /*frameType*/, int8_t payloadType, uint32_t captureTimeStamp,
                                int64_t captureTimeMs, const uint8_t* payloadData, uint32_t payloadSize,
                                const RTPFragmentationHeader* /*fragmentation*/, const RTPVideoHeader* rtpVideoHdr) {
  const uint16_t rtpHeaderLength = rtpSender_.RTPHeaderLength();
  const RTPVideoHeaderVP8 vp8 = rtpVideoHdr != nullptr ? rtpVideoHdr->VP8 : RTPVideoHeaderVP8();
  const int maxPayloadLength = rtpSender_.MaxDataPayloadLength();
  RtpFormatVp8 packetizer(payloadData, payloadSize, vp8, maxPayloadLength);
  const int retransmissionSettings = CurrentFecSettings().retransmissionSettings;
  StorageType storage = kAllowRetransmission;
  if (vp8.temporalIdx == 0 && !(retransmissionSettings & kRetransmitBaseLayer)) storage = kDontRetransmit;
  if (vp8.temporalIdx > 0 && !(retransmissionSettings & kRetransmitHigherLayers)) storage = kDontRetransmit;
  const bool protect = vp8.temporalIdx < 1;
  bool last = false;
  bool failed = false;
  while (!last) {
    uint8_t buffer[kIpPacketSize] = {0};
    int payloadBytes = 0;
    if (packetizer.NextPacket(buffer + rtpHeaderLength, &payloadBytes, &last) < 0) return -1;
    rtpSender_.BuildRTPheader(buffer, payloadType, last, captureTimeStamp);
    if (SendVideoPacket(buffer, static_cast<uint16_t>(payloadBytes), rtpHeaderLength, captureTimeMs, storage,
                        protect) < 0) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_, "RTPSenderVideo::SendVP8 failed to send packet number %d",
                 rtpSender_.SequenceNumber());
      // The rest of the frame still goes out; the caller learns it is short.
      failed = true;
    }
  }
  return failed ? -1 : 0;
}

}  // namespace ostra
