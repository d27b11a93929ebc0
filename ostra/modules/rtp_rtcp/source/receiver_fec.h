// The video receiver's side of FEC: unwraps RED packets into media and FEC
// packets, runs the decoder, and hands out the media packets, received or
// recovered, for the receiver to deliver. Receive thread, under the video
// receiver's lock; no lock of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"

namespace ostra {

class ReceiverFEC {
 public:
  explicit ReceiverFEC(int32_t id);

  void SetPayloadTypeFEC(int8_t payloadType);
  int8_t PayloadTypeFEC() const { return payloadTypeFEC_; }

  // packet is the whole RTP packet, payloadDataLength what follows its
  // header (padding left out).
  int32_t AddReceivedFECPacket(const OstraRTPHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                               uint16_t payloadDataLength, bool& FECpacket);
  // Decodes what was added; the media packets to deliver, in order, join
  // toDeliver (a first received one before the recovered ones).
  int32_t ProcessReceivedFEC(std::vector<ForwardErrorCorrection::PacketPtr>* toDeliver);

 private:
  int32_t id_;
  ForwardErrorCorrection fec_;
  ForwardErrorCorrection::ReceivedPacketList receivedPacketList_;
  ForwardErrorCorrection::RecoveredPacketList recoveredPacketList_;
  int8_t payloadTypeFEC_ = -1;
};

}  // namespace ostra
