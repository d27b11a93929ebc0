// ULP forward error correction (RFC 5109, one protection level): FEC
// packets over a group of media packets, and recovery of a lost media
// packet from them. No lock of its own: the encoder runs on the sending
// thread under the video sender, the decoder on the receive thread under
// the video receiver's lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/fec_masks.h"

namespace ostra {

struct FecProtectionParams {
  int fec_rate = 0;  // Q8 of the media packet count, 0-255
  bool use_uep_protection = false;
  int max_fec_frames = 1;
  FecMaskType fec_mask_type = kFecMaskRandom;
};

class ForwardErrorCorrection {
 public:
  static constexpr int kMaxMediaPackets = kFecMaxMediaPackets;
  static constexpr int kMaxFecPackets = kFecMaxMediaPackets;
  static constexpr uint16_t kMaxPacketLength = 1500;
  static constexpr uint16_t kRtpHeaderLength = 12;
  static constexpr uint16_t kFecHeaderLength = 10;
  static constexpr uint16_t kUlpHeaderLengthLBitClear = 2 + kMaskSizeLBitClear;
  static constexpr uint16_t kUlpHeaderLengthLBitSet = 2 + kMaskSizeLBitSet;
  static constexpr uint16_t kTransportOverhead = 28;

  // One packet: the bytes and how many of them are used.
  struct Packet {
    uint16_t length = 0;
    uint8_t data[kMaxPacketLength] = {0};
  };
  using PacketPtr = std::shared_ptr<Packet>;

  struct ReceivedPacket {
    uint16_t seqNum = 0;
    uint32_t ssrc = 0;
    bool isFec = false;
    PacketPtr pkt;
  };
  struct RecoveredPacket {
    bool wasRecovered = false;
    bool returned = false;  // already given to the receiver
    uint16_t seqNum = 0;
    PacketPtr pkt;
  };

  using PacketList = std::list<Packet*>;  // not owned
  using ReceivedPacketList = std::list<std::unique_ptr<ReceivedPacket>>;
  using RecoveredPacketList = std::list<std::unique_ptr<RecoveredPacket>>;

  explicit ForwardErrorCorrection(int32_t id);

  // Media packets must be whole RTP packets in sequence order. The FEC
  // packets listed point into this object's own buffers, good until the
  // next call.
  int32_t GenerateFEC(const PacketList& mediaPacketList, uint8_t protectionFactor, int numImportantPackets,
                      bool useUnequalProtection, FecMaskType fecMaskType, PacketList* fecPacketList);
  // Consumes the received list; recovered packets join the recovered list.
  int32_t DecodeFEC(ReceivedPacketList* receivedPacketList, RecoveredPacketList* recoveredPacketList);

  static int NumFecPackets(int numMediaPackets, int protectionFactor);
  // The FEC and ULP headers with the long mask.
  static uint16_t PacketOverhead() { return kFecHeaderLength + kUlpHeaderLengthLBitSet; }

  // Drops every recovered and FEC packet (a new stream section).
  void ResetState(RecoveredPacketList* recoveredPacketList);

 private:
  struct ProtectedPacket {
    uint16_t seqNum = 0;
    PacketPtr pkt;  // null while missing
  };
  struct FecPacket {
    std::vector<ProtectedPacket> protectedPackets;
    uint32_t ssrc = 0;
    uint16_t seqNum = 0;
    PacketPtr pkt;
  };

  void InsertPackets(ReceivedPacketList* receivedPacketList, RecoveredPacketList* recoveredPacketList);
  void InsertMediaPacket(std::unique_ptr<ReceivedPacket> rxPacket, RecoveredPacketList* recoveredPacketList);
  void InsertFECPacket(std::unique_ptr<ReceivedPacket> rxPacket, const RecoveredPacketList* recoveredPacketList);
  void UpdateCoveringFECPackets(const RecoveredPacket& packet);
  void AttemptRecover(RecoveredPacketList* recoveredPacketList);
  // False when the FEC packet's fields cannot make a packet.
  bool RecoverPacket(const FecPacket& fecPacket, RecoveredPacket* recovered) const;
  static void InsertRecovered(std::unique_ptr<RecoveredPacket> packet, RecoveredPacketList* list);
  static void DiscardOldPackets(RecoveredPacketList* list);

  int32_t id_;
  std::vector<Packet> generatedFecPackets_;
  std::list<std::unique_ptr<FecPacket>> fecPacketList_;
  bool fecPacketReceived_ = false;
};

// Sequence-number order across the wrap: true when a comes before b.
bool SequenceNumberBefore(uint16_t a, uint16_t b);

}  // namespace ostra
