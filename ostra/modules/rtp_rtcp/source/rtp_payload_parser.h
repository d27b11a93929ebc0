// Parses a received video payload: the VP8 payload descriptor (RFC 7741)
// and the frame size of a key frame. A view over one packet on the
// receive thread; no state of its own beyond it.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

enum RtpVideoFrameTypes { kIFrame = 0, kPFrame = 1 };

struct RTPPayloadVP8 {
  bool nonReferenceFrame = false;
  bool beginningOfPartition = false;
  int partitionID = 0;
  bool hasPictureID = false;
  bool hasTl0PicIdx = false;
  bool hasTID = false;
  bool hasKeyIdx = false;
  int pictureID = -1;
  int tl0PicIdx = -1;
  int tID = -1;
  bool layerSync = false;
  int keyIdx = -1;
  int frameWidth = 0;
  int frameHeight = 0;
  const uint8_t* data = nullptr;
  uint16_t dataLength = 0;
};

struct RTPPayload {
  RtpVideoFrameTypes frameType = kPFrame;
  RtpVideoCodecTypes type = kRtpGenericVideo;
  RTPPayloadVP8 VP8;
};

class RTPPayloadParser {
 public:
  // The highest partition index a VP8 frame has.
  static constexpr int kMaxPartitionId = 8;

  RTPPayloadParser(RtpVideoCodecTypes videoType, const uint8_t* payloadData, uint16_t payloadDataLength,
                   int32_t id);
  bool Parse(RTPPayload& parsedPacket) const;

 private:
  bool ParseVP8(RTPPayload& parsedPacket) const;
  bool ParseVP8Extension(RTPPayloadVP8* vp8, const uint8_t* dataPtr, int dataLength, int* parsedBytes) const;
  bool ParseVP8FrameSize(RTPPayload& parsedPacket, const uint8_t* dataPtr, int dataLength) const;

  const int32_t id_;
  const uint8_t* dataPtr_;
  const uint16_t dataLength_;
  const RtpVideoCodecTypes videoType_;
};

}  // namespace ostra
