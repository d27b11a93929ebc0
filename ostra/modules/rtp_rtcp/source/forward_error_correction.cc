/*
 * Builds XOR parity packets over a group of media packets and uses them to rebuild lost ones.
 * GenerateFEC picks mask rows, XORs the covered packets into its own buffers and writes the
 * headers. DecodeFEC drains the received list into two sorted lists, media held by the caller and
 * FEC packets held here, and AttemptRecover then looks for FEC packets that lack exactly one media
 * packet. Each new or rebuilt media packet is linked into the stored FEC packets that cover it, so
 * one recovery can make the next possible.
 */
#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

constexpr uint8_t kEBit = 0x80;
// Set in byte 0 when the mask takes six bytes instead of two; both sides derive the payload offset
// from it.
constexpr uint8_t kLBit = 0x40;
constexpr int kMaxMaskBits = kMaskSizeLBitSet * 8;

uint16_t UlpHeaderLength(bool lBit) {
  return lBit ? ForwardErrorCorrection::kUlpHeaderLengthLBitSet : ForwardErrorCorrection::kUlpHeaderLengthLBitClear;
}

// Skips bytes 2-3, where the FEC header carries the sequence base, and everything from byte 8,
// where it carries the XORed lengths. The decoder fills in the sequence number and SSRC by other
// means.
void XorHeaders(const uint8_t* from, uint8_t* to) {
  to[0] ^= from[0];
  to[1] ^= from[1];
  for (int i = 4; i < 8; ++i) to[i] ^= from[i];
}

}  // namespace

// Only the 255 values at either end count as a wrap: 65534 comes before 3. Elsewhere plain order
// decides, and equal numbers are not before each other.
bool SequenceNumberBefore(uint16_t a, uint16_t b) {
  if (a < 0x00ff && b > 0xff00) return false;
  if (b < 0x00ff && a > 0xff00) return true;
  return a < b;
}

// All 48 buffers are allocated here and the vector is not resized afterwards, so the pointers
// GenerateFEC hands out stay valid while their contents change.
ForwardErrorCorrection::ForwardErrorCorrection(int32_t id) : id_(id), generatedFecPackets_(kMaxMediaPackets) {}

int ForwardErrorCorrection::NumFecPackets(int numMediaPackets, int protectionFactor) {
  // Rounds the Q8 product to nearest: 10 packets at factor 64 give 768 >> 8 = 3. Any nonzero
  // factor yields at least one packet, and factors up to 255 never yield more than there are media
  // packets, as the mask tables require.
  int numFecPackets = (numMediaPackets * protectionFactor + (1 << 7)) >> 8;
  if (protectionFactor > 0 && numFecPackets == 0) numFecPackets = 1;
  return numFecPackets;
}

int32_t ForwardErrorCorrection::GenerateFEC(const PacketList& mediaPacketList, uint8_t protectionFactor,
                                            int numImportantPackets, bool useUnequalProtection,
                                            FecMaskType fecMaskType, PacketList* fecPacketList) {
  const int numMediaPackets = static_cast<int>(mediaPacketList.size());
  if (numMediaPackets == 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s media packet list is empty", "GenerateFEC");
    return -1;
  }
  // Entries left from an earlier call would point into the buffers this one overwrites.
  if (!fecPacketList->empty()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s FEC packet list is not empty", "GenerateFEC");
    return -1;
  }
  if (numMediaPackets > kMaxMediaPackets) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s can only protect %d media packets per frame; %d requested",
               "GenerateFEC", kMaxMediaPackets, numMediaPackets);
    return -1;
  }
  if (numImportantPackets > numMediaPackets) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "Number of important packets (%d) greater than number of media packets (%d)", numImportantPackets,
               numMediaPackets);
    return -1;
  }
  if (numImportantPackets < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "Number of important packets (%d) less than zero",
               numImportantPackets);
    return -1;
  }
  for (const Packet* mediaPacket : mediaPacketList) {
    if (mediaPacket->length < kRtpHeaderLength) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s media packet (%d bytes) is smaller than RTP header",
                 "GenerateFEC", mediaPacket->length);
      return -1;
    }
    // With 18 bytes of FEC headers and 28 of transport overhead, the largest media packet is 1454
    // bytes. This also keeps the parity payload within its buffer.
    if (mediaPacket->length + PacketOverhead() + kTransportOverhead > kMaxPacketLength) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s media packet (%d bytes) with overhead is larger than MTU(%d)",
                 "GenerateFEC", mediaPacket->length, kMaxPacketLength);
      return -1;
    }
  }
  const int numFecPackets = NumFecPackets(numMediaPackets, protectionFactor);
  // A factor of 0 is a success that leaves the list empty.
  if (numFecPackets == 0) return 0;

  // The mask spread over the group's sequence-number span: a gap leaves
  // zero bits for the numbers that were not sent.
  const uint16_t seqNumBase = ReadBigEndian16(mediaPacketList.front()->data + 2);
  std::vector<int> bitOfPacket;
  for (const Packet* mediaPacket : mediaPacketList) {
    // The cast keeps the distance right across the wrap: base 65534 and number 1 give bit 3. A
    // packet just behind the base gets a huge distance and is refused below.
    const int bit = static_cast<uint16_t>(ReadBigEndian16(mediaPacket->data + 2) - seqNumBase);
    if (bit >= kMaxMaskBits) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s can only protect %d media packets per frame; %d requested",
                 "GenerateFEC", kMaxMaskBits, bit + 1);
      return -1;
    }
    bitOfPacket.push_back(bit);
  }
  // Relies on sequence order, since the last packet is taken to have the highest bit. Bit 15 still
  // fits the short mask, bit 16 needs the long one, however few packets there are.
  const bool lBit = bitOfPacket.back() + 1 > kMaskSizeLBitClear * 8;
  const int maskBytes = lBit ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  const uint16_t ulpHeaderLength = UlpHeaderLength(lBit);
  const uint16_t payloadOffset = static_cast<uint16_t>(kFecHeaderLength + ulpHeaderLength);
  const FecMaskRows rows =
      GeneratePacketMasks(numMediaPackets, numFecPackets, numImportantPackets, useUnequalProtection, fecMaskType);

  // Every failing check comes before this loop, so a refused call leaves the buffers untouched.
  for (int r = 0; r < numFecPackets; ++r) {
    Packet& fec = generatedFecPackets_[r];
    memset(fec.data, 0, sizeof(fec.data));
    fec.length = 0;
    uint64_t spreadRow = 0;
    bool first = true;
    int index = 0;
    for (const Packet* mediaPacket : mediaPacketList) {
      const int i = index++;
      // The row is indexed by position in the group, the sent mask by sequence distance: for
      // packets 100 and 102 the second is row bit 1 but mask bit 2.
      if ((rows[r] & (uint64_t{1} << i)) == 0) continue;
      spreadRow |= uint64_t{1} << bitOfPacket[i];
      const uint16_t protectedLength = static_cast<uint16_t>(mediaPacket->length - kRtpHeaderLength);
      const uint16_t fecLength = static_cast<uint16_t>(payloadOffset + protectedLength);
      if (first) {
        // The buffer is all zero, so copying the first packet equals XORing it in.
        fec.data[0] = mediaPacket->data[0];
        fec.data[1] = mediaPacket->data[1];
        memcpy(fec.data + 4, mediaPacket->data + 4, 4);
        WriteBigEndian16(fec.data + 8, protectedLength);
        memcpy(fec.data + payloadOffset, mediaPacket->data + kRtpHeaderLength, protectedLength);
        first = false;
      } else {
        XorHeaders(mediaPacket->data, fec.data);
        WriteBigEndian16(fec.data + 8, static_cast<uint16_t>(ReadBigEndian16(fec.data + 8) ^ protectedLength));
        for (uint16_t j = 0; j < protectedLength; ++j) fec.data[payloadOffset + j] ^= mediaPacket->data[kRtpHeaderLength + j];
      }
      // The longest covered payload sets the length; shorter ones act as if padded with zeros.
      // Payloads of 30 and 50 bytes give a 50-byte parity payload and a length field of 30 ^ 50 =
      // 44.
      fec.length = std::max(fec.length, fecLength);
    }
    // The top two bits held the XORed RTP version, which need not be sent because the decoder
    // writes version 2 back.
    fec.data[0] = static_cast<uint8_t>(fec.data[0] & ~kEBit);
    fec.data[0] = static_cast<uint8_t>(lBit ? (fec.data[0] | kLBit) : (fec.data[0] & ~kLBit));
    WriteBigEndian16(fec.data + 2, seqNumBase);
    WriteBigEndian16(fec.data + kFecHeaderLength, static_cast<uint16_t>(fec.length - payloadOffset));
    WriteMaskRow(spreadRow, maskBytes, fec.data + kFecHeaderLength + 2);
    fecPacketList->push_back(&fec);
  }
  return 0;
}

void ForwardErrorCorrection::ResetState(RecoveredPacketList* recoveredPacketList) {
  fecPacketReceived_ = false;
  recoveredPacketList->clear();
  fecPacketList_.clear();
}

// The list must already be sorted; a packet goes behind those with an equal number.
void ForwardErrorCorrection::InsertRecovered(std::unique_ptr<RecoveredPacket> packet, RecoveredPacketList* list) {
  auto it = list->begin();
  while (it != list->end() && !SequenceNumberBefore(packet->seqNum, (*it)->seqNum)) ++it;
  list->insert(it, std::move(packet));
}

// Drops from the front, the earliest in sequence order. FEC packets linked to a dropped packet
// keep its bytes alive through their shared pointer.
void ForwardErrorCorrection::DiscardOldPackets(RecoveredPacketList* list) {
  while (list->size() > static_cast<size_t>(kMaxMediaPackets)) list->pop_front();
}

void ForwardErrorCorrection::UpdateCoveringFECPackets(const RecoveredPacket& packet) {
  for (auto& fecPacket : fecPacketList_) {
    for (ProtectedPacket& protectedPacket : fecPacket->protectedPackets) {
      if (protectedPacket.seqNum == packet.seqNum) protectedPacket.pkt = packet.pkt;
    }
  }
}

void ForwardErrorCorrection::InsertMediaPacket(std::unique_ptr<ReceivedPacket> rxPacket,
                                               RecoveredPacketList* recoveredPacketList) {
  for (const auto& recovered : *recoveredPacketList) {
    if (recovered->seqNum == rxPacket->seqNum) return;  // a duplicate, or one we recovered already
  }
  auto recovered = std::make_unique<RecoveredPacket>();
  recovered->wasRecovered = false;
  recovered->returned = true;  // the receiver had it as it came
  recovered->seqNum = rxPacket->seqNum;
  recovered->pkt = rxPacket->pkt;
  // Taken before the move: the object keeps its address when the list takes ownership.
  const RecoveredPacket& inserted = *recovered;
  InsertRecovered(std::move(recovered), recoveredPacketList);
  UpdateCoveringFECPackets(inserted);
}

void ForwardErrorCorrection::InsertFECPacket(std::unique_ptr<ReceivedPacket> rxPacket,
                                             const RecoveredPacketList* recoveredPacketList) {
  fecPacketReceived_ = true;
  // Catches duplicates only among the FEC packets still stored.
  for (const auto& fecPacket : fecPacketList_) {
    if (fecPacket->seqNum == rxPacket->seqNum) return;
  }
  const Packet& pkt = *rxPacket->pkt;
  // The headers and the protected bytes they announce must all be there
  // before a field of them is read.
  if (pkt.length < kFecHeaderLength + kUlpHeaderLengthLBitClear) return;
  const bool lBit = (pkt.data[0] & kLBit) != 0;
  const uint16_t ulpHeaderLength = UlpHeaderLength(lBit);
  if (pkt.length < kFecHeaderLength + ulpHeaderLength) return;
  const uint16_t protectionLength = ReadBigEndian16(pkt.data + kFecHeaderLength);
  // The second test bounds the copy RecoverPacket makes into a 1500-byte buffer behind a 12-byte
  // header.
  if (kFecHeaderLength + ulpHeaderLength + protectionLength > pkt.length ||
      kRtpHeaderLength + protectionLength > kMaxPacketLength) {
    return;
  }
  auto fecPacket = std::make_unique<FecPacket>();
  fecPacket->seqNum = rxPacket->seqNum;
  fecPacket->ssrc = rxPacket->ssrc;
  fecPacket->pkt = rxPacket->pkt;
  const uint16_t seqNumBase = ReadBigEndian16(pkt.data + 2);
  const int maskBytes = lBit ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  for (int byte = 0; byte < maskBytes; ++byte) {
    const uint8_t value = pkt.data[kFecHeaderLength + 2 + byte];
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (0x80 >> bit)) {
        ProtectedPacket protectedPacket;
        // Wraps like the sequence numbers: base 65530 with byte 1, bit 2 gives 65540, which
        // becomes 4.
        protectedPacket.seqNum = static_cast<uint16_t>(seqNumBase + byte * 8 + bit);
        fecPacket->protectedPackets.push_back(protectedPacket);
      }
    }
  }
  if (fecPacket->protectedPackets.empty()) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "FEC packet %u has an all-zero packet mask.", fecPacket->seqNum);
    return;
  }
  // Links media that came earlier; media that comes later is linked by UpdateCoveringFECPackets,
  // so arrival order within the window does not matter.
  for (ProtectedPacket& protectedPacket : fecPacket->protectedPackets) {
    for (const auto& recovered : *recoveredPacketList) {
      if (recovered->seqNum == protectedPacket.seqNum) protectedPacket.pkt = recovered->pkt;
    }
  }
  auto it = fecPacketList_.begin();
  while (it != fecPacketList_.end() && !SequenceNumberBefore(fecPacket->seqNum, (*it)->seqNum)) ++it;
  fecPacketList_.insert(it, std::move(fecPacket));
  if (fecPacketList_.size() > static_cast<size_t>(kMaxFecPackets)) fecPacketList_.pop_front();
}

void ForwardErrorCorrection::InsertPackets(ReceivedPacketList* receivedPacketList,
                                           RecoveredPacketList* recoveredPacketList) {
  while (!receivedPacketList->empty()) {
    std::unique_ptr<ReceivedPacket> rxPacket = std::move(receivedPacketList->front());
    receivedPacketList->pop_front();
    if (rxPacket->pkt == nullptr) continue;
    if (rxPacket->isFec) {
      InsertFECPacket(std::move(rxPacket), recoveredPacketList);
    } else {
      InsertMediaPacket(std::move(rxPacket), recoveredPacketList);
    }
  }
  // Trimming waits until the whole batch is in, so its FEC packets can still link to media about
  // to be dropped.
  DiscardOldPackets(recoveredPacketList);
}

// Starts from the parity and XORs out each packet that is present, which leaves the missing one.
// Exactly one protected packet must be missing; AttemptRecover checks that first.
bool ForwardErrorCorrection::RecoverPacket(const FecPacket& fecPacket, RecoveredPacket* recovered) const {
  const uint8_t* fec = fecPacket.pkt->data;
  const uint16_t ulpHeaderLength = UlpHeaderLength((fec[0] & kLBit) != 0);
  const uint16_t protectionLength = ReadBigEndian16(fec + kFecHeaderLength);
  auto pkt = std::make_shared<Packet>();
  pkt->data[0] = fec[0];
  pkt->data[1] = fec[1];
  memcpy(pkt->data + 4, fec + 4, 4);
  uint16_t lengthRecovery = ReadBigEndian16(fec + 8);
  memcpy(pkt->data + kRtpHeaderLength, fec + kFecHeaderLength + ulpHeaderLength, protectionLength);
  // The parity does not cover the SSRC, so it comes from what was stored with the FEC packet.
  WriteBigEndian32(pkt->data + 8, fecPacket.ssrc);
  uint16_t missing = 0;
  for (const ProtectedPacket& protectedPacket : fecPacket.protectedPackets) {
    if (protectedPacket.pkt == nullptr) {
      missing = protectedPacket.seqNum;
      continue;
    }
    const Packet& media = *protectedPacket.pkt;
    // A shorter packet would make the unsigned subtraction below wrap to a huge length.
    if (media.length < kRtpHeaderLength) return false;
    XorHeaders(media.data, pkt->data);
    const uint16_t mediaProtected = static_cast<uint16_t>(media.length - kRtpHeaderLength);
    // A field of 44 and a present payload of 50 bytes give 44 ^ 50 = 30, hence a rebuilt packet of
    // 42 bytes.
    lengthRecovery = static_cast<uint16_t>(lengthRecovery ^ mediaProtected);
    for (uint16_t j = 0; j < mediaProtected; ++j) pkt->data[kRtpHeaderLength + j] ^= media.data[kRtpHeaderLength + j];
  }
  // The length comes out of XORed fields: one that the FEC payload cannot
  // have covered, or that does not fit a packet, is a corrupt group.
  if (lengthRecovery > protectionLength || kRtpHeaderLength + lengthRecovery > kMaxPacketLength) return false;
  // Puts RTP version 2 back where the FEC header had its E and L bits; the lower six bits are
  // recovered ones.
  pkt->data[0] = static_cast<uint8_t>((pkt->data[0] | 0x80) & ~0x40);
  WriteBigEndian16(pkt->data + 2, missing);
  pkt->length = static_cast<uint16_t>(lengthRecovery + kRtpHeaderLength);
  recovered->seqNum = missing;
  recovered->pkt = std::move(pkt);
  return true;
}

// Repeats until no stored FEC packet can help. If A covers 1 and 2, B covers 2 and 3, and only 3
// arrived, A is passed over, B rebuilds 2, and the restart lets A rebuild 1.
void ForwardErrorCorrection::AttemptRecover(RecoveredPacketList* recoveredPacketList) {
  auto it = fecPacketList_.begin();
  while (it != fecPacketList_.end()) {
    int missing = 0;
    for (const ProtectedPacket& protectedPacket : (*it)->protectedPackets) {
      if (protectedPacket.pkt == nullptr && ++missing > 1) break;
    }
    // All its media is here, so this FEC packet has nothing left to give.
    if (missing == 0) {
      it = fecPacketList_.erase(it);
      continue;
    }
    if (missing > 1) {
      ++it;
      continue;
    }
    auto recovered = std::make_unique<RecoveredPacket>();
    recovered->wasRecovered = true;
    recovered->returned = false;
    const bool rebuilt = RecoverPacket(**it, recovered.get());
    // Erased whether or not the rebuild worked. Each restart thus has one FEC packet fewer, which
    // guarantees that the loop ends.
    fecPacketList_.erase(it);
    if (rebuilt) {
      const RecoveredPacket& inserted = *recovered;
      InsertRecovered(std::move(recovered), recoveredPacketList);
      // Must come before the trim, which may free the new packet if it sorts first and leave the
      // reference dangling.
      UpdateCoveringFECPackets(inserted);
      DiscardOldPackets(recoveredPacketList);
    }
    // One recovered packet may complete an FEC packet seen before.
    it = fecPacketList_.begin();
  }
}

int32_t ForwardErrorCorrection::DecodeFEC(ReceivedPacketList* receivedPacketList,
                                          RecoveredPacketList* recoveredPacketList) {
  // The jump test runs only with a full window, and before InsertPackets empties the received
  // list. A distance above 48 from the newest packet held clears the old state, so that it does
  // not mix with the new packets.
  if (recoveredPacketList->size() == static_cast<size_t>(kMaxMediaPackets) && !receivedPacketList->empty()) {
    const int seqNumDiff = std::abs(static_cast<int>(receivedPacketList->front()->seqNum) -
                                    static_cast<int>(recoveredPacketList->back()->seqNum));
    if (seqNumDiff > kMaxMediaPackets) ResetState(recoveredPacketList);
  }
  InsertPackets(receivedPacketList, recoveredPacketList);
  AttemptRecover(recoveredPacketList);
  return 0;
}

}  // namespace ostra
