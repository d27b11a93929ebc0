/*
 * Splits each incoming RED packet into a media packet, an FEC packet or one of each, and queues
 * them for the decoder. AddReceivedFECPacket does the splitting and rebuilds media as plain RTP;
 * ProcessReceivedFEC then decodes the queue and appends media packets to the caller's list. The
 * FEC payload type must be set first, since without it every packet is refused. Both lists live
 * across calls, which is why recovered packets carry a flag once handed out.
 */
#include "ostra/modules/rtp_rtcp/source/receiver_fec.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

constexpr uint8_t kRedFollowingBlockBit = 0x80;
// A RED header with the F bit: type, 14-bit time-stamp offset, 10-bit length.
constexpr uint16_t kRedLongHeaderLength = 4;
constexpr uint16_t kRedLastHeaderLength = 1;

}  // namespace

ReceiverFEC::ReceiverFEC(int32_t id) : id_(id), fec_(id) {}

void ReceiverFEC::SetPayloadTypeFEC(int8_t payloadType) { payloadTypeFEC_ = payloadType; }

int32_t ReceiverFEC::AddReceivedFECPacket(const OstraRTPHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                                          uint16_t payloadDataLength, bool& FECpacket) {
  FECpacket = false;
  if (payloadTypeFEC_ == -1) return -1;
  // Every length below is checked against what arrived before it is used.
  const uint16_t headerLength = rtpHeader->header.headerLength;
  if (payloadDataLength < kRedLastHeaderLength) return -1;
  const uint8_t* red = incomingRtpPacket + headerLength;
  const uint8_t payloadType = red[0] & 0x7f;
  // Set from the first RED header octet, so the caller sees it even when a later length check
  // returns -1.
  FECpacket = payloadType == static_cast<uint8_t>(payloadTypeFEC_);
  uint16_t redHeaderLength = kRedLastHeaderLength;
  uint16_t blockLength = 0;
  if (red[0] & kRedFollowingBlockBit) {
    // Two blocks need 4 + 1 header octets, which must have arrived before red[1] to red[4] are
    // read.
    if (payloadDataLength < kRedLongHeaderLength + kRedLastHeaderLength) return -1;
    // 14 bits: eight from red[1] and the top six of red[2]. Both blocks must belong to the
    // packet's own time stamp, so an offset other than zero is refused.
    const uint16_t timestampOffset = static_cast<uint16_t>((red[1] << 6) | (red[2] >> 2));
    if (timestampOffset != 0) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Corrupt payload found in %s", "AddReceivedFECPacket");
      return -1;
    }
    // The low two bits of red[2] and all of red[3]: 0x01 and 0x2C give 300. With 500 payload
    // octets, 495 follow the headers, so the first block is 300 long and the second 195.
    blockLength = static_cast<uint16_t>(((red[2] & 0x03) << 8) | red[3]);
    // The first block lies after both headers.
    if (blockLength > payloadDataLength - kRedLongHeaderLength - kRedLastHeaderLength) return -1;
    if (red[kRedLongHeaderLength] & kRedFollowingBlockBit) return -1;  // only two blocks
    redHeaderLength = kRedLongHeaderLength + kRedLastHeaderLength;
  }
  auto received = std::make_unique<ForwardErrorCorrection::ReceivedPacket>();
  received->seqNum = rtpHeader->header.sequenceNumber;
  received->ssrc = rtpHeader->header.ssrc;
  received->pkt = std::make_shared<ForwardErrorCorrection::Packet>();
  ForwardErrorCorrection::Packet& pkt = *received->pkt;
  std::unique_ptr<ForwardErrorCorrection::ReceivedPacket> second;
  // Rebuilds the packet as it was before RED: the original RTP header with its marker bit, the
  // block's own payload type, then the media. The RED header octets drop out.
  const auto copyMedia = [&](uint16_t mediaLength) {
    const uint32_t total = static_cast<uint32_t>(headerLength) + mediaLength;
    if (total > ForwardErrorCorrection::kMaxPacketLength) return false;
    memcpy(pkt.data, incomingRtpPacket, headerLength);
    pkt.data[1] = static_cast<uint8_t>((pkt.data[1] & 0x80) | payloadType);
    memcpy(pkt.data + headerLength, red + redHeaderLength, mediaLength);
    pkt.length = static_cast<uint16_t>(total);
    return true;
  };
  // A first block with a length is taken as media and the rest as FEC. Both get the sequence
  // number and SSRC of the one packet that carried them.
  if (blockLength > 0) {
    if (!copyMedia(blockLength)) return -1;
    const uint16_t fecLength = static_cast<uint16_t>(payloadDataLength - redHeaderLength - blockLength);
    second = std::make_unique<ForwardErrorCorrection::ReceivedPacket>();
    second->seqNum = received->seqNum;
    second->ssrc = received->ssrc;
    second->isFec = true;
    second->pkt = std::make_shared<ForwardErrorCorrection::Packet>();
    memcpy(second->pkt->data, red + redHeaderLength + blockLength, fecLength);
    second->pkt->length = fecLength;
  } else if (FECpacket) {
    const uint16_t fecLength = static_cast<uint16_t>(payloadDataLength - redHeaderLength);
    if (fecLength > ForwardErrorCorrection::kMaxPacketLength) return -1;
    received->isFec = true;
    memcpy(pkt.data, red + redHeaderLength, fecLength);
    pkt.length = fecLength;
  } else if (!copyMedia(static_cast<uint16_t>(payloadDataLength - redHeaderLength))) {
    return -1;
  }
  // Blocks without content are not queued. Media goes in before its FEC, so ProcessReceivedFEC
  // finds the media at the front.
  if (received->pkt->length > 0) receivedPacketList_.push_back(std::move(received));
  if (second != nullptr && second->pkt->length > 0) receivedPacketList_.push_back(std::move(second));
  return 0;
}

int32_t ReceiverFEC::ProcessReceivedFEC(std::vector<ForwardErrorCorrection::PacketPtr>* toDeliver) {
  if (!receivedPacketList_.empty()) {
    // Appended before decoding, so this packet is in toDeliver even when the decoder fails and -1
    // is returned. FEC packets are never delivered.
    if (!receivedPacketList_.front()->isFec) toDeliver->push_back(receivedPacketList_.front()->pkt);
    if (fec_.DecodeFEC(&receivedPacketList_, &recoveredPacketList_) != 0) return -1;
  }
  for (auto& recovered : recoveredPacketList_) {
    // The list keeps entries from earlier calls, and the flag stops a packet from being delivered
    // twice.
    if (recovered->returned) continue;
    toDeliver->push_back(recovered->pkt);
    recovered->returned = true;
  }
  return 0;
}

}  // namespace ostra
