#include "ostra/modules/rtp_rtcp/source/rtp_payload_parser.h"

#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The frame tag, the start code and the two size fields of a key frame.
constexpr int kVp8KeyFrameHeaderLength = 10;
constexpr uint16_t kVp8SizeMask = 0x3fff;

}  // namespace

RTPPayloadParser::RTPPayloadParser(RtpVideoCodecTypes videoType, const uint8_t* payloadData,
                                   uint16_t payloadDataLength, int32_t id)
    : id_(id), dataPtr_(payloadData), dataLength_(payloadDataLength), videoType_(videoType) {}

bool RTPPayloadParser::Parse(RTPPayload& parsedPacket) const {
  parsedPacket.type = videoType_;
  switch (videoType_) {
    case kRtpVp8Video:
      return ParseVP8(parsedPacket);
    default:
      return false;
  }
}

bool RTPPayloadParser::ParseVP8(RTPPayload& parsedPacket) const {
  RTPPayloadVP8* vp8 = &parsedPacket.VP8;
  const uint8_t* dataPtr = dataPtr_;
  int dataLength = dataLength_;
  if (dataPtr == nullptr || dataLength < 1) return false;
  const bool extension = (*dataPtr & 0x80) != 0;
  vp8->nonReferenceFrame = (*dataPtr & 0x20) != 0;
  vp8->beginningOfPartition = (*dataPtr & 0x10) != 0;
  vp8->partitionID = *dataPtr & 0x0f;
  vp8->hasPictureID = vp8->hasTl0PicIdx = vp8->hasTID = vp8->hasKeyIdx = false;
  if (vp8->partitionID > kMaxPartitionId) return false;
  ++dataPtr;
  --dataLength;
  if (extension) {
    int parsedBytes = 0;
    if (!ParseVP8Extension(vp8, dataPtr, dataLength, &parsedBytes)) return false;
    dataPtr += parsedBytes;
    dataLength -= parsedBytes;
  }
  if (dataLength <= 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "Error parsing VP8 payload descriptor; payload too short");
    return false;
  }
  // A key frame begins partition 0 with the inverse-key-frame bit clear.
  if (vp8->beginningOfPartition && vp8->partitionID == 0) {
    parsedPacket.frameType = (*dataPtr & 0x01) ? kPFrame : kIFrame;
  } else {
    parsedPacket.frameType = kPFrame;
  }
  if (!ParseVP8FrameSize(parsedPacket, dataPtr, dataLength)) return false;
  vp8->data = dataPtr;
  vp8->dataLength = static_cast<uint16_t>(dataLength);
  return true;
}

bool RTPPayloadParser::ParseVP8FrameSize(RTPPayload& parsedPacket, const uint8_t* dataPtr, int dataLength) const {
  if (parsedPacket.frameType != kIFrame) return true;
  if (dataLength < kVp8KeyFrameHeaderLength) return false;
  parsedPacket.VP8.frameWidth = ((dataPtr[7] << 8) | dataPtr[6]) & kVp8SizeMask;
  parsedPacket.VP8.frameHeight = ((dataPtr[9] << 8) | dataPtr[8]) & kVp8SizeMask;
  return true;
}

bool RTPPayloadParser::ParseVP8Extension(RTPPayloadVP8* vp8, const uint8_t* dataPtr, int dataLength,
                                         int* parsedBytes) const {
  if (dataLength < 1) return false;
  vp8->hasPictureID = (*dataPtr & 0x80) != 0;
  vp8->hasTl0PicIdx = (*dataPtr & 0x40) != 0;
  vp8->hasTID = (*dataPtr & 0x20) != 0;
  vp8->hasKeyIdx = (*dataPtr & 0x10) != 0;
  ++dataPtr;
  ++*parsedBytes;
  --dataLength;
  if (vp8->hasPictureID) {
    if (dataLength < 1) return false;
    vp8->pictureID = *dataPtr & 0x7f;
    if (*dataPtr & 0x80) {
      // The long form: 15 bits over two bytes.
      if (dataLength < 2) return false;
      vp8->pictureID = (vp8->pictureID << 8) | dataPtr[1];
      dataPtr += 2;
      *parsedBytes += 2;
      dataLength -= 2;
    } else {
      ++dataPtr;
      ++*parsedBytes;
      --dataLength;
    }
  }
  if (vp8->hasTl0PicIdx) {
    if (dataLength < 1) return false;
    vp8->tl0PicIdx = *dataPtr;
    ++dataPtr;
    ++*parsedBytes;
    --dataLength;
  }
  if (vp8->hasTID || vp8->hasKeyIdx) {
    if (dataLength < 1) return false;
    if (vp8->hasTID) {
      vp8->tID = (*dataPtr & 0xc0) >> 6;
      vp8->layerSync = (*dataPtr & 0x20) != 0;
    }
    if (vp8->hasKeyIdx) vp8->keyIdx = *dataPtr & 0x1f;
    ++*parsedBytes;
  }
  return true;
}

}  // namespace ostra
