// The video sender's side of FEC: media packets in RED (RFC 2198, one
// block), the group collected across frames, and when to protect it. Runs
// on the sending thread under the video sender; no lock of its own.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"

namespace ostra {

// One RED packet: an RTP header, one RED header byte, the block.
class RedPacket {
 public:
  explicit RedPacket(uint16_t length) : data_(length, 0) {}
  void CreateHeader(const uint8_t* rtpHeader, uint16_t headerLength, int redPayloadType, int payloadType);
  void SetSeqNum(uint16_t seqNum);
  void ClearMarkerBit();
  void AssignPayload(const uint8_t* payload, uint16_t length);
  uint8_t* data() { return data_.data(); }
  uint16_t length() const { return static_cast<uint16_t>(data_.size()); }

 private:
  std::vector<uint8_t> data_;
  uint16_t headerLength_ = 0;
};

class ProducerFEC {
 public:
  static constexpr int kRedHeaderLength = 1;

  // The encoder is not owned and outlives the producer.
  explicit ProducerFEC(ForwardErrorCorrection* fec);

  void SetFecParameters(const FecProtectionParams* params, int numFirstPartition);
  std::unique_ptr<RedPacket> BuildRedPacket(const uint8_t* dataBuffer, uint16_t payloadLength,
                                            uint16_t rtpHeaderLength, int redPayloadType) const;
  int AddRtpPacketAndGenerateFec(const uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength);
  bool FecAvailable() const { return !fecPackets_.empty(); }
  std::unique_ptr<RedPacket> GetFecPacket(int redPayloadType, int fecPayloadType, uint16_t seqNum,
                                          uint16_t rtpHeaderLength);
  int MediaPacketsCollected() const { return static_cast<int>(mediaPackets_.size()); }

 private:
  bool ExcessOverheadBelowMax() const;
  bool MinimumMediaPacketsReached() const;
  void DeletePackets();

  ForwardErrorCorrection* fec_;
  std::list<std::unique_ptr<ForwardErrorCorrection::Packet>> mediaPackets_;
  ForwardErrorCorrection::PacketList fecPackets_;
  int numFrames_ = 0;
  bool incompleteFrame_ = false;
  int numFirstPartition_ = 0;
  int minimumMediaPacketsFec_ = 1;
  FecProtectionParams params_;
  FecProtectionParams newParams_;
};

}  // namespace ostra
