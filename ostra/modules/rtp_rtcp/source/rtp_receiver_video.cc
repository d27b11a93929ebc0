/*
 * Turns received video packets into payloads with a filled-in video header for the data callback.
 * A plain packet goes from ParseRtpPacket straight to the codec switch, while a RED packet first
 * passes through the FEC receiver, which may hand back several packets, each parsed anew and sent
 * through the same switch. The codec of such a packet comes from the payload registry by its own
 * payload type. The FEC receiver is used under the lock, and the packets are delivered after its
 * release. Registering the ULPFEC payload type must come before RED packets can be handled.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_video.h"

#include "ostra/modules/rtp_rtcp/source/rtp_payload_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The RTP clock rate used for video whatever the codec, so the registered frequency is ignored in
// this strategy.
constexpr int kVideoFrequencyHz = 90000;
constexpr uint8_t kGenericKeyFrameBit = 0x01;
constexpr uint8_t kGenericFirstPacketBit = 0x02;
// What an absent temporal index reads as on the receive side.
constexpr uint8_t kNoTemporalIdxReceived = 0xff;

}  // namespace

RTPReceiverVideo::RTPReceiverVideo(int32_t id, RTPPayloadRegistry* rtpPayloadRegistry,
                                   RtpDataCallback* dataCallback)
    : RTPReceiverStrategy(dataCallback),
      id_(id),
      rtpRtpPayloadRegistry_(rtpPayloadRegistry),
      criticalSectionReceiverVideo_(CriticalSectionWrapper::CreateCriticalSection()) {
  // Until another payload is stored, the record names the generic codec.
  last_payload_.Video.videoCodecType = kRtpGenericVideo;
}

RTPReceiverVideo::~RTPReceiverVideo() { delete criticalSectionReceiverVideo_; }

bool RTPReceiverVideo::ShouldReportCsrcChanges(uint8_t) const { return true; }

int RTPReceiverVideo::GetFrequencyHz() const { return kVideoFrequencyHz; }

// Payload length says nothing here, unlike audio, where a short last payload is read as silence.
RTPAliveType RTPReceiverVideo::ProcessDeadOrAlive(uint16_t) const { return kRtpDead; }

// Every payload type change is accepted as it is, and none asks for a statistics reset.
void RTPReceiverVideo::CheckPayloadChanged(int8_t, PayloadUnion*, bool* shouldResetStatistics,
                                           bool* shouldDiscardChanges) {
  *shouldResetStatistics = false;
  *shouldDiscardChanges = false;
}

int32_t RTPReceiverVideo::OnNewPayloadTypeCreated(const char payloadName[32], int8_t payloadType, uint32_t) {
  if (NameEquals(payloadName, "ULPFEC", 6)) {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_);
    // Created on the first registration only; a later one keeps the receiver and whatever it has
    // gathered, and changes just its payload type.
    if (receiveFEC_ == nullptr) receiveFEC_ = std::make_unique<ReceiverFEC>(id_);
    receiveFEC_->SetPayloadTypeFEC(payloadType);
  }
  return 0;
}

int32_t RTPReceiverVideo::InvokeOnInitializeDecoder(RtpFeedbackCallback* callback, int32_t id, int8_t payloadType,
                                                    const char payloadName[32], const PayloadUnion&) const {
  // The 1 and 0 fill the channel and rate arguments, which the shared callback has for audio.
  if (callback->OnInitializeDecoder(id, payloadType, payloadName, kVideoFrequencyHz, 1, 0) == -1) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "Failed to create video decoder for payload type:%d", payloadType);
    return -1;
  }
  return 0;
}

bool RTPReceiverVideo::CurrentFecFrameDecoded() const {
  CriticalSectionScoped lock(criticalSectionReceiverVideo_);
  return currentFecFrameDecoded_;
}

// Returns -1 when parsing, recovery or lookup fails, and otherwise what the data callback
// returned. In a RED packet isFirstPacket is not used; the codec's own header decides.
int32_t RTPReceiverVideo::ParseRtpPacket(OstraRTPHeader* rtpHeader, const PayloadUnion& specificPayload,
                                         bool isRed, const uint8_t* packet, uint16_t packetLength, int64_t,
                                         bool isFirstPacket) {
  const uint8_t* payload = PayloadStart(*rtpHeader, packet);
  const uint16_t payloadDataLength = PayloadLength(*rtpHeader, packetLength);
  if (!isRed) {
    return ParseVideoCodecSpecificSwitch(rtpHeader, payload, payloadDataLength,
                                         specificPayload.Video.videoCodecType, isFirstPacket);
  }
  // Filled under the lock and delivered after it, so the callback can call back into this object.
  std::vector<ForwardErrorCorrection::PacketPtr> toDeliver;
  bool fecPacket = false;
  int32_t result;
  {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_);
    // Without a ULPFEC registration nothing can unpack RED, so the packet is refused.
    if (receiveFEC_ == nullptr) return -1;
    // Takes the whole packet but the length of the payload only, because the header length is in
    // rtpHeader. It also sets fecPacket, which selects the notice further down.
    result = receiveFEC_->AddReceivedFECPacket(rtpHeader, packet, payloadDataLength, fecPacket);
    if (result != -1) result = receiveFEC_->ProcessReceivedFEC(&toDeliver);
  }
  // Media comes before the notice about the FEC packet itself, and one failed delivery suppresses
  // that notice.
  if (result == 0 && DeliverFecPackets(toDeliver) != 0) result = -1;
  if (result == 0 && fecPacket) {
    // FEC carries no media, but the bandwidth estimate counts its bytes.
    rtpHeader->frameType = kFrameEmpty;
    switch (specificPayload.Video.videoCodecType) {
      case kRtpVp8Video:
        rtpHeader->video.codec = kRtpVideoKindVp8;
        break;
      case kRtpFecVideo:
        rtpHeader->video.codec = kRtpVideoKindFec;
        break;
      case kRtpGenericVideo:
        rtpHeader->video.codec = kRtpVideoKindGeneric;
        break;
      default:
        return -1;
    }
    // The data pointer is null while the length is not, so a callback must look at the frame type
    // before it reads.
    result = data_callback_->OnReceivedPayloadData(nullptr, payloadDataLength, rtpHeader);
  }
  return result;
}

int32_t RTPReceiverVideo::DeliverFecPackets(const std::vector<ForwardErrorCorrection::PacketPtr>& packets) {
  for (const ForwardErrorCorrection::PacketPtr& packet : packets) {
    OstraRTPHeader header;
    RTPHeaderParser parser(packet->data, packet->length);
    // The length check must come before the subtraction below: a 20-byte header in a 12-byte
    // packet would give -8, which as a 16-bit length is 65528. The first failure ends the loop,
    // and the packets after it are not delivered.
    if (!parser.Parse(header) || header.header.headerLength > packet->length) return -1;
    if (ReceiveRecoveredPacketCallback(&header, packet->data + header.header.headerLength,
                                       static_cast<uint16_t>(packet->length - header.header.headerLength)) != 0) {
      return -1;
    }
  }
  return 0;
}

int32_t RTPReceiverVideo::ReceiveRecoveredPacketCallback(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                                         uint16_t payloadDataLength) {
  RtpVideoCodecTypes videoType;
  {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_);
    // Set before the lookup, so it also reads true when the payload type turns out to be unknown.
    currentFecFrameDecoded_ = true;
    // Packets are delivered without the receiver's lock, under which API
    // threads change the table: read it through a copy under its own lock.
    Payload payload;
    if (!rtpRtpPayloadRegistry_->CopyPayload(rtpHeader->header.payloadType, &payload) || payload.audio) {
      return -1;
    }
    videoType = payload.typeSpecific.Video.videoCodecType;
  }
  // Runs after the lock is released. The false leaves it to the generic header's bit or the VP8
  // descriptor to mark the first packet of a frame.
  return ParseVideoCodecSpecificSwitch(rtpHeader, payloadData, payloadDataLength, videoType, false);
}

int32_t RTPReceiverVideo::ParseVideoCodecSpecificSwitch(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                                        uint16_t payloadDataLength, RtpVideoCodecTypes videoType,
                                                        bool isFirstPacket) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s(timestamp:%u)", "ParseVideoCodecSpecificSwitch",
             rtpHeader->header.timestamp);
  switch (videoType) {
    case kRtpGenericVideo:
      rtpHeader->video.isFirstPacket = isFirstPacket;
      return ReceiveGenericCodec(rtpHeader, payloadData, payloadDataLength, isFirstPacket);
    case kRtpVp8Video:
      return ReceiveVp8Codec(rtpHeader, payloadData, payloadDataLength);
    // FEC has no media to deliver as a codec of its own; its packets are dealt with in the RED
    // path.
    case kRtpFecVideo:
      rtpHeader->video.codec = kRtpVideoKindFec;
      return -1;
  }
  return -1;
}

int32_t RTPReceiverVideo::ReceiveVp8Codec(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                          uint16_t payloadDataLength) {
  rtpHeader->video.codec = kRtpVideoKindVp8;
  RTPPayload parsedPacket;
  RTPPayloadParser parser(kRtpVp8Video, payloadData, payloadDataLength, id_);
  if (!parser.Parse(parsedPacket)) return -1;
  // A descriptor with no data behind it is still reported, as an empty frame, so the callback
  // learns of the packet.
  if (parsedPacket.VP8.dataLength == 0) {
    rtpHeader->frameType = kFrameEmpty;
    return data_callback_->OnReceivedPayloadData(nullptr, 0, rtpHeader);
  }
  rtpHeader->frameType = parsedPacket.frameType == kIFrame ? kVideoFrameKey : kVideoFrameDelta;
  const RTPPayloadVP8& from = parsedPacket.VP8;
  RTPVideoHeaderVP8& to = rtpHeader->video.VP8;
  // The descriptor decides, not the receiver's flag. A frame may have several partitions: the
  // start of partition 0 gives true, the start of partition 1 gives false.
  rtpHeader->video.isFirstPacket = from.beginningOfPartition && from.partitionID == 0;
  to.nonReference = from.nonReferenceFrame;
  // Absent fields get marker values, so the callback can tell a missing picture id from a picture
  // id of 0.
  to.pictureId = from.hasPictureID ? static_cast<int16_t>(from.pictureID) : kNoPictureId;
  to.tl0PicIdx = from.hasTl0PicIdx ? static_cast<int16_t>(from.tl0PicIdx) : kNoTl0PicIdx;
  if (from.hasTID) {
    to.temporalIdx = static_cast<int8_t>(from.tID);
    to.layerSync = from.layerSync;
  } else {
    // As a signed 8-bit value 0xff becomes -1, so a reader has to compare with the converted value
    // and not with 255.
    to.temporalIdx = static_cast<int8_t>(kNoTemporalIdxReceived);
    to.layerSync = false;
  }
  to.keyIdx = from.hasKeyIdx ? from.keyIdx : kNoKeyIdx;
  to.frameWidth = from.frameWidth;
  to.frameHeight = from.frameHeight;
  to.partitionId = from.partitionID;
  to.beginningOfPartition = from.beginningOfPartition;
  // VP8 carries its dimensions in key frames only, so a delta frame leaves the general width and
  // height alone.
  if (parsedPacket.frameType == kIFrame) {
    rtpHeader->video.width = static_cast<uint16_t>(from.frameWidth);
    rtpHeader->video.height = static_cast<uint16_t>(from.frameHeight);
  }
  return data_callback_->OnReceivedPayloadData(from.data, from.dataLength, rtpHeader);
}

int32_t RTPReceiverVideo::ReceiveGenericCodec(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                              uint16_t payloadDataLength, bool isFirstPacket) {
  rtpHeader->video.codec = kRtpVideoKindGeneric;
  rtpHeader->video.isFirstPacket = isFirstPacket;
  // There is no header byte to read, so this must precede the access below.
  if (payloadDataLength < 1) {
    rtpHeader->frameType = kFrameEmpty;
    return data_callback_->OnReceivedPayloadData(nullptr, 0, rtpHeader);
  }
  const uint8_t genericHeader = payloadData[0];
  // One byte precedes the data: 0x03 means a key frame and the first packet, 0x02 a delta frame
  // and the first packet.
  rtpHeader->frameType = (genericHeader & kGenericKeyFrameBit) ? kVideoFrameKey : kVideoFrameDelta;
  // The bit can only raise the flag. When it is clear, the receiver's own finding stands.
  if (genericHeader & kGenericFirstPacketBit) rtpHeader->video.isFirstPacket = true;
  return data_callback_->OnReceivedPayloadData(payloadData + 1, static_cast<uint16_t>(payloadDataLength - 1),
                                               rtpHeader);
}

}  // namespace ostra
