/*
 * Copies outgoing media packets into a group, has the encoder compute FEC over it once a frame
 * ends and the group is large enough, and wraps media and FEC packets in RED.
 * AddRtpPacketAndGenerateFec fills and closes the group; GetFecPacket then hands out the results
 * one by one and empties the group after the last. The caller should drain them before adding more
 * media, or new packets join the group already encoded. BuildRedPacket is independent of the
 * group.
 */
#include "ostra/modules/rtp_rtcp/source/producer_fec.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"

namespace ostra {
namespace {

// Excess FEC overhead allowed before a group is closed, Q8.
constexpr int kMaxExcessOverhead = 50;
// A rate above this asks for a larger minimum group.
constexpr int kHighProtectionThreshold = 80;
constexpr int kMinimumMediaPacketsHighProtection = 4;
constexpr uint8_t kMarkerBit = 0x80;

}  // namespace

// Must run before AssignPayload, which writes at the headerLength_ set here. The buffer must
// already have room for headerLength + 1 octets. The marker bit of the copied header survives the
// change of payload type.
void RedPacket::CreateHeader(const uint8_t* rtpHeader, uint16_t headerLength, int redPayloadType, int payloadType) {
  memcpy(data_.data(), rtpHeader, headerLength);
  data_[1] = static_cast<uint8_t>((data_[1] & kMarkerBit) | (redPayloadType & 0x7f));
  // One block: the F bit is clear and the byte is the block's type.
  data_[headerLength] = static_cast<uint8_t>(payloadType & 0x7f);
  headerLength_ = static_cast<uint16_t>(headerLength + ProducerFEC::kRedHeaderLength);
}

void RedPacket::SetSeqNum(uint16_t seqNum) { WriteBigEndian16(data_.data() + 2, seqNum); }

void RedPacket::ClearMarkerBit() { data_[1] = static_cast<uint8_t>(data_[1] & ~kMarkerBit); }

void RedPacket::AssignPayload(const uint8_t* payload, uint16_t length) {
  memcpy(data_.data() + headerLength_, payload, length);
}

ProducerFEC::ProducerFEC(ForwardErrorCorrection* fec) : fec_(fec) {}

// The new rates wait in newParams_ until a group starts, while the partition count and the packet
// minimum apply at once, even to a group already open.
void ProducerFEC::SetFecParameters(const FecProtectionParams* params, int numFirstPartition) {
  numFirstPartition_ = numFirstPartition > ForwardErrorCorrection::kMaxMediaPackets
                           ? ForwardErrorCorrection::kMaxMediaPackets
                           : numFirstPartition;
  newParams_ = *params;
  minimumMediaPacketsFec_ = params->fec_rate > kHighProtectionThreshold ? kMinimumMediaPacketsHighProtection : 1;
}

std::unique_ptr<RedPacket> ProducerFEC::BuildRedPacket(const uint8_t* dataBuffer, uint16_t payloadLength,
                                                       uint16_t rtpHeaderLength, int redPayloadType) const {
  auto red = std::make_unique<RedPacket>(static_cast<uint16_t>(payloadLength + kRedHeaderLength + rtpHeaderLength));
  // The media payload type moves into the RED header byte, since the RTP header now carries the
  // RED type.
  red->CreateHeader(dataBuffer, rtpHeaderLength, redPayloadType, dataBuffer[1] & 0x7f);
  red->AssignPayload(dataBuffer + rtpHeaderLength, payloadLength);
  return red;
}

int ProducerFEC::AddRtpPacketAndGenerateFec(const uint8_t* dataBuffer, uint16_t payloadLength,
                                            uint16_t rtpHeaderLength) {
  // One group is encoded with one set of parameters, so they are taken over only while it is
  // empty.
  if (mediaPackets_.empty()) params_ = newParams_;
  incompleteFrame_ = true;
  const bool markerBit = (dataBuffer[1] & kMarkerBit) != 0;
  const uint32_t length = static_cast<uint32_t>(payloadLength) + rtpHeaderLength;
  // A packet past the group limit or too long gets no protection, but its marker bit still
  // completes the frame below.
  if (mediaPackets_.size() < static_cast<size_t>(ForwardErrorCorrection::kMaxMediaPackets) &&
      length <= ForwardErrorCorrection::kMaxPacketLength) {
    auto packet = std::make_unique<ForwardErrorCorrection::Packet>();
    packet->length = static_cast<uint16_t>(length);
    memcpy(packet->data, dataBuffer, length);
    mediaPackets_.push_back(std::move(packet));
  }
  if (markerBit) {
    ++numFrames_;
    incompleteFrame_ = false;
  }
  // A group closes only at a frame end: either the frame limit is reached, or the overhead is near
  // the wanted rate and enough packets are in.
  if (!incompleteFrame_ && !mediaPackets_.empty() &&
      (numFrames_ == params_.max_fec_frames || (ExcessOverheadBelowMax() && MinimumMediaPacketsReached()))) {
    ForwardErrorCorrection::PacketList media;
    for (const auto& packet : mediaPackets_) media.push_back(packet.get());
    const int result = fec_->GenerateFEC(media, static_cast<uint8_t>(params_.fec_rate), numFirstPartition_,
                                         params_.use_uep_protection, params_.fec_mask_type, &fecPackets_);
    // With no FEC produced, GetFecPacket would never release the group, so it is dropped here.
    // Otherwise the media stays, because GetFecPacket copies its RTP header from the last media
    // packet.
    if (fecPackets_.empty()) {
      DeletePackets();
      numFrames_ = 0;
    }
    return result;
  }
  return 0;
}

bool ProducerFEC::ExcessOverheadBelowMax() const {
  const int count = static_cast<int>(mediaPackets_.size());
  if (count == 0) return false;
  const int numFecPackets = ForwardErrorCorrection::NumFecPackets(count, params_.fec_rate);
  // Q8 ratio of FEC to media packets. At rate 64 with one FEC packet, 2 media packets give 128, an
  // excess of 64, so the group stays open; 3 give 85, an excess of 21, which is below 50.
  const int overhead = (numFecPackets << 8) / count;
  return overhead - params_.fec_rate < kMaxExcessOverhead;
}

bool ProducerFEC::MinimumMediaPacketsReached() const {
  const int count = static_cast<int>(mediaPackets_.size());
  if (numFrames_ == 0) return false;
  // Frames of several packets need one packet more: 3 packets in 2 frames average 1.5 and must
  // reach the plain minimum, 4 in 2 average 2.0 and must reach the minimum plus one.
  const float averagePacketsPerFrame = static_cast<float>(count) / static_cast<float>(numFrames_);
  if (averagePacketsPerFrame < 2.0f) return count >= minimumMediaPacketsFec_;
  return count >= minimumMediaPacketsFec_ + 1;
}

std::unique_ptr<RedPacket> ProducerFEC::GetFecPacket(int redPayloadType, int fecPayloadType, uint16_t seqNum,
                                                     uint16_t rtpHeaderLength) {
  if (fecPackets_.empty() || mediaPackets_.empty()) return nullptr;
  const ForwardErrorCorrection::Packet* fec = fecPackets_.front();
  const ForwardErrorCorrection::Packet& lastMedia = *mediaPackets_.back();
  auto red = std::make_unique<RedPacket>(static_cast<uint16_t>(fec->length + kRedHeaderLength + rtpHeaderLength));
  // rtpHeaderLength must match the header of the last media packet. Its time stamp and SSRC are
  // kept, while the sequence number and marker bit are replaced below.
  red->CreateHeader(lastMedia.data, rtpHeaderLength, redPayloadType, fecPayloadType);
  red->SetSeqNum(seqNum);
  red->ClearMarkerBit();
  red->AssignPayload(fec->data, fec->length);
  fecPackets_.pop_front();
  if (fecPackets_.empty()) {
    DeletePackets();
    numFrames_ = 0;
  }
  return red;
}

void ProducerFEC::DeletePackets() { mediaPackets_.clear(); }

}  // namespace ostra
