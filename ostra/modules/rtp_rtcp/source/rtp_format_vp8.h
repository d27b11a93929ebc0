// The VP8 packetizer: cuts one encoded frame into RTP payloads, each with
// the VP8 payload descriptor (RFC 7741). Made per frame on the sending
// thread and used there; no lock.
#pragma once

#include <cstdint>
#include <queue>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

enum VP8PacketizerMode {
  kStrict = 0,      // one partition per packet, fragments as needed
  kAggregate,       // partitions together up to the room
  kEqualSize,       // the whole frame as one partition, cut into equal sizes
  kNumModes,
};

class RtpFormatVp8 {
 public:
  // Equal-size mode: the frame is one partition.
  RtpFormatVp8(const uint8_t* payloadData, uint32_t payloadSize, const RTPVideoHeaderVP8& hdrInfo,
               int maxPayloadLen);
  // Partition-aware modes, over the frame's partition table.
  RtpFormatVp8(const uint8_t* payloadData, uint32_t payloadSize, const RTPVideoHeaderVP8& hdrInfo,
               int maxPayloadLen, const RTPFragmentationHeader& fragmentation, VP8PacketizerMode mode);

  // Writes the next payload into buffer (room for the maximum payload
  // length): its size in bytesToSend, lastPacket when no packet is left.
  // The packet's first partition index, or -1.
  int NextPacket(uint8_t* buffer, int* bytesToSend, bool* lastPacket);

  // Bytes of the descriptor this frame's header gives.
  int PayloadDescriptorLength() const { return kFixedDescriptorLength + PayloadDescriptorExtraLength(); }

 private:
  struct InfoStruct {
    int payloadStartPos;
    int size;
    bool firstFragment;
    int firstPartitionIx;
  };
  static constexpr int kFixedDescriptorLength = 1;
  static constexpr int kMaxPartitions = 9;

  int CalcNextSize(int maxPayloadLen, int remainingBytes) const;
  int GeneratePackets();
  int GeneratePacketsSplitPartitions();
  void QueuePacket(int startPos, int packetSize, int firstPartitionInPacket, bool startOnNewFragment);
  int WriteHeaderAndPayload(const InfoStruct& packetInfo, uint8_t* buffer, int bufferLength) const;
  int WriteExtensionFields(uint8_t* buffer, int bufferLength) const;
  int WritePictureIDFields(uint8_t* xField, uint8_t* buffer, int bufferLength, int* extensionLength) const;
  int WriteTl0PicIdxFields(uint8_t* xField, uint8_t* buffer, int bufferLength, int* extensionLength) const;
  int WriteTIDAndKeyIdxFields(uint8_t* xField, uint8_t* buffer, int bufferLength, int* extensionLength) const;
  int PayloadDescriptorExtraLength() const;
  int PictureIdLength() const;
  bool XFieldPresent() const;
  bool TIDFieldPresent() const;
  bool KeyIdxFieldPresent() const;
  bool TL0PicIdxFieldPresent() const;

  const uint8_t* payloadData_;
  const int payloadSize_;
  int partOffset_[kMaxPartitions + 1] = {0};
  int partLength_[kMaxPartitions] = {0};
  const VP8PacketizerMode mode_;
  const RTPVideoHeaderVP8 hdrInfo_;
  int numPartitions_ = 1;
  const int maxPayloadLen_;
  std::queue<InfoStruct> packets_;
  bool packetsCalculated_ = false;
};

}  // namespace ostra
