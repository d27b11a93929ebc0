/*
 * Splits one encoded VP8 frame into RTP payloads, each a payload descriptor followed by a slice of
 * the frame. The first call of NextPacket plans all packets into a queue, and each call then takes
 * one entry and writes it. The frame is referenced rather than copied, so it must stay valid until
 * the last packet has been written. Planning subtracts the descriptor length from the maximum
 * payload, so the length calculation and the code that writes the descriptor must agree on which
 * fields are present.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_format_vp8.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/vp8_partition_aggregator.h"

namespace ostra {
namespace {

// The first four constants belong to the mandatory first descriptor byte. The others belong to
// different bytes, which is why values such as 0x80 occur more than once.
constexpr uint8_t kXBit = 0x80;
constexpr uint8_t kNBit = 0x20;
constexpr uint8_t kSBit = 0x10;
constexpr uint8_t kPartIdField = 0x0f;
constexpr uint8_t kIBit = 0x80;
constexpr uint8_t kLBit = 0x40;
constexpr uint8_t kTBit = 0x20;
constexpr uint8_t kKBit = 0x10;
constexpr uint8_t kYBit = 0x20;
constexpr uint8_t kMBit = 0x80;
constexpr int16_t kOneBytePictureIdMax = 0x7f;

}  // namespace

// Without fragmentation information the whole frame is described as partition 0.
RtpFormatVp8::RtpFormatVp8(const uint8_t* payloadData, uint32_t payloadSize, const RTPVideoHeaderVP8& hdrInfo,
                           int maxPayloadLen)
    : payloadData_(payloadData),
      payloadSize_(static_cast<int>(payloadSize)),
      mode_(kEqualSize),
      hdrInfo_(hdrInfo),
      maxPayloadLen_(maxPayloadLen) {
  partOffset_[0] = 0;
  partLength_[0] = payloadSize_;
  // The entry after the last partition holds the end of the payload.
  partOffset_[1] = payloadSize_;
}

RtpFormatVp8::RtpFormatVp8(const uint8_t* payloadData, uint32_t payloadSize, const RTPVideoHeaderVP8& hdrInfo,
                           int maxPayloadLen, const RTPFragmentationHeader& fragmentation, VP8PacketizerMode mode)
    : payloadData_(payloadData),
      payloadSize_(static_cast<int>(payloadSize)),
      mode_(mode),
      hdrInfo_(hdrInfo),
      maxPayloadLen_(maxPayloadLen) {
  // The clamp treats an empty fragmentation header as one partition and bounds the arrays, which
  // need one slot more than kMaxFragments for the end entry.
  numPartitions_ = std::clamp<int>(fragmentation.fragmentationVectorSize, 1, RTPFragmentationHeader::kMaxFragments);
  for (int i = 0; i < numPartitions_; ++i) {
    partOffset_[i] = static_cast<int>(fragmentation.fragmentationOffset[i]);
    partLength_[i] = static_cast<int>(fragmentation.fragmentationLength[i]);
  }
  partOffset_[numPartitions_] = payloadSize_;
}

// With room for 100 bytes and 201 left, the balanced modes plan 201 / 3 = 67 bytes, and repeated
// calls give 67, 67, 67 where kStrict gives 100, 100, 1. The rounding never exceeds the room.
int RtpFormatVp8::CalcNextSize(int maxPayloadLen, int remainingBytes) const {
  if (maxPayloadLen == 0 || remainingBytes == 0) return 0;
  if (mode_ == kStrict || mode_ == kAggregate) return std::min(maxPayloadLen, remainingBytes);
  // Balanced: as many packets as the room needs plus one, rounded to the
  // nearest byte, so that no packet is much smaller than the others.
  return static_cast<int>(static_cast<double>(remainingBytes) / (remainingBytes / maxPayloadLen + 1) + 0.5);
}

void RtpFormatVp8::QueuePacket(int startPos, int packetSize, int firstPartitionInPacket, bool startOnNewFragment) {
  packets_.push(InfoStruct{startPos, packetSize, startOnNewFragment, firstPartitionInPacket});
}

// Outside kAggregate no packet holds data of two partitions, and an empty partition produces no
// packet.
int RtpFormatVp8::GeneratePackets() {
  const int room = maxPayloadLen_ - PayloadDescriptorLength();
  // The descriptor must leave at least one byte for payload, or no packet could make progress.
  if (room < 1) return -1;
  if (mode_ == kAggregate) return GeneratePacketsSplitPartitions();
  for (int part = 0; part < numPartitions_; ++part) {
    int remaining = partLength_[part];
    int pos = partOffset_[part];
    bool first = true;
    while (remaining > 0) {
      const int size = CalcNextSize(room, remaining);
      if (size <= 0) return -1;
      QueuePacket(pos, size, part, first);
      first = false;
      pos += size;
      remaining -= size;
    }
  }
  return 0;
}

// Runs of partitions below the room are aggregated as evenly as the search
// finds; a larger partition is cut into equal fragments whose count keeps
// them near the packets made so far.
int RtpFormatVp8::GeneratePacketsSplitPartitions() {
  const int room = maxPayloadLen_ - PayloadDescriptorLength();
  const int penalty = PayloadDescriptorLength();
  // These start values mean that no packet exists yet; `note` replaces them as packets are queued,
  // so later decisions can aim at sizes already in use.
  int minSize = INT_MAX;
  int maxSize = 0;
  const auto note = [&](int size) {
    minSize = std::min(minSize, size);
    maxSize = std::max(maxSize, size);
  };
  int part = 0;
  while (part < numPartitions_) {
    // A partition exactly as large as the room is handled here, and the run below takes only
    // smaller ones. Each partition thus falls into one branch, and every pass moves `part` on.
    if (partLength_[part] >= room) {
      const int fragments =
          Vp8PartitionAggregator::CalcNumberOfFragments(partLength_[part], room, penalty, minSize, maxSize);
      // Rounded up so that the planned count suffices: 2500 bytes in 3 fragments give 834, 834 and
      // 832.
      const int fragmentSize = (partLength_[part] + fragments - 1) / fragments;
      int remaining = partLength_[part];
      int pos = partOffset_[part];
      bool first = true;
      while (remaining > 0) {
        const int size = std::min(fragmentSize, remaining);
        QueuePacket(pos, size, part, first);
        note(size);
        first = false;
        pos += size;
        remaining -= size;
      }
      ++part;
      continue;
    }
    const int start = part;
    std::vector<int> run;
    while (part < numPartitions_ && partLength_[part] < room) run.push_back(partLength_[part++]);
    const std::vector<int> packetOf = Vp8PartitionAggregator(run, room, penalty, minSize, maxSize)
                                          .FindOptimalConfiguration();
    size_t i = 0;
    // Neighbours with the same packet number are merged. Sizes 100, 200 and 500 with numbers 0, 0,
    // 1 become packets of 300 and 500 bytes.
    while (i < run.size()) {
      const size_t first = i;
      int size = 0;
      while (i < run.size() && packetOf[i] == packetOf[first]) size += run[i++];
      const int firstPartition = start + static_cast<int>(first);
      // Only the first offset and the summed size are kept, so the partitions of a run must lie
      // directly behind each other in the frame.
      QueuePacket(partOffset_[firstPartition], size, firstPartition, true);
      note(size);
    }
  }
  return 0;
}

// Returns the index of the first partition in the packet, or -1 on failure or when no packet is
// left. `buffer` must hold maxPayloadLen_ bytes, because that is the limit the writer is given.
int RtpFormatVp8::NextPacket(uint8_t* buffer, int* bytesToSend, bool* lastPacket) {
  if (!packetsCalculated_) {
    if (GeneratePackets() < 0) return -1;
    packetsCalculated_ = true;
  }
  if (packets_.empty()) return -1;
  // Copied because pop destroys the front element. The entry is gone even if writing it then
  // fails.
  const InfoStruct packetInfo = packets_.front();
  packets_.pop();
  *bytesToSend = WriteHeaderAndPayload(packetInfo, buffer, maxPayloadLen_);
  if (*bytesToSend < 0) return -1;
  *lastPacket = packets_.empty();
  return packetInfo.firstPartitionIx;
}

int RtpFormatVp8::WriteHeaderAndPayload(const InfoStruct& packetInfo, uint8_t* buffer, int bufferLength) const {
  if (bufferLength < kFixedDescriptorLength) return -1;
  buffer[0] = 0;
  if (XFieldPresent()) buffer[0] |= kXBit;
  if (hdrInfo_.nonReference) buffer[0] |= kNBit;
  // Marks a packet that begins at the start of a partition; later fragments leave the bit clear.
  if (packetInfo.firstFragment) buffer[0] |= kSBit;
  buffer[0] |= static_cast<uint8_t>(packetInfo.firstPartitionIx & kPartIdField);
  // The extension is written before the payload because its length decides where the payload
  // starts.
  const int extensionLength = WriteExtensionFields(buffer, bufferLength);
  if (extensionLength < 0) return -1;
  const int headerLength = kFixedDescriptorLength + extensionLength;
  if (headerLength + packetInfo.size > bufferLength) return -1;
  std::copy(payloadData_ + packetInfo.payloadStartPos, payloadData_ + packetInfo.payloadStartPos + packetInfo.size,
            buffer + headerLength);
  return headerLength + packetInfo.size;
}

// The helpers write at the offset held in extensionLength and advance it, so the call order is the
// byte order: picture ID, TL0PICIDX, then the shared TID and KEYIDX byte. Each also sets its
// presence bit in the X byte.
int RtpFormatVp8::WriteExtensionFields(uint8_t* buffer, int bufferLength) const {
  int extensionLength = 0;
  if (!XFieldPresent()) return 0;
  uint8_t* xField = buffer + kFixedDescriptorLength;
  if (bufferLength < kFixedDescriptorLength + 1) return -1;
  *xField = 0;
  extensionLength = 1;
  if (PictureIdLength() > 0 && WritePictureIDFields(xField, buffer, bufferLength, &extensionLength) < 0) return -1;
  if (TL0PicIdxFieldPresent() && WriteTl0PicIdxFields(xField, buffer, bufferLength, &extensionLength) < 0) return -1;
  if ((TIDFieldPresent() || KeyIdxFieldPresent()) &&
      WriteTIDAndKeyIdxFields(xField, buffer, bufferLength, &extensionLength) < 0) {
    return -1;
  }
  return extensionLength;
}

int RtpFormatVp8::WritePictureIDFields(uint8_t* xField, uint8_t* buffer, int bufferLength,
                                       int* extensionLength) const {
  *xField |= kIBit;
  const int pos = kFixedDescriptorLength + *extensionLength;
  const int length = PictureIdLength();
  if (bufferLength < pos + length) return -1;
  // The top bit of the first byte announces the 15-bit form: picture ID 300 (0x012c) is written as
  // 0x81 0x2c.
  if (length == 2) {
    buffer[pos] = static_cast<uint8_t>(kMBit | ((hdrInfo_.pictureId >> 8) & 0x7f));
    buffer[pos + 1] = static_cast<uint8_t>(hdrInfo_.pictureId & 0xff);
  } else {
    buffer[pos] = static_cast<uint8_t>(hdrInfo_.pictureId & 0x7f);
  }
  *extensionLength += length;
  return 0;
}

int RtpFormatVp8::WriteTl0PicIdxFields(uint8_t* xField, uint8_t* buffer, int bufferLength,
                                       int* extensionLength) const {
  const int pos = kFixedDescriptorLength + *extensionLength;
  if (bufferLength < pos + 1) return -1;
  *xField |= kLBit;
  buffer[pos] = static_cast<uint8_t>(hdrInfo_.tl0PicIdx);
  ++*extensionLength;
  return 0;
}

// Both fields share one byte, and the presence bits tell which half is valid. Temporal index 2
// with layer sync and key index 5 gives 0x80 + 0x20 + 0x05 = 0xa5; layerSync is ignored without a
// temporal index.
int RtpFormatVp8::WriteTIDAndKeyIdxFields(uint8_t* xField, uint8_t* buffer, int bufferLength,
                                          int* extensionLength) const {
  const int pos = kFixedDescriptorLength + *extensionLength;
  if (bufferLength < pos + 1) return -1;
  uint8_t* tkField = buffer + pos;
  *tkField = 0;
  if (TIDFieldPresent()) {
    *xField |= kTBit;
    *tkField = static_cast<uint8_t>(*tkField | ((hdrInfo_.temporalIdx & 0x03) << 6));
    if (hdrInfo_.layerSync) *tkField |= kYBit;
  }
  if (KeyIdxFieldPresent()) {
    *xField |= kKBit;
    *tkField = static_cast<uint8_t>(*tkField | (hdrInfo_.keyIdx & 0x1f));
  }
  ++*extensionLength;
  return 0;
}

// Must count exactly the bytes that WriteExtensionFields produces. A picture ID of 300 with
// TL0PICIDX and no other field takes 2 + 1 plus the X byte, 4 in all.
int RtpFormatVp8::PayloadDescriptorExtraLength() const {
  int length = PictureIdLength();
  if (TL0PicIdxFieldPresent()) ++length;
  if (TIDFieldPresent() || KeyIdxFieldPresent()) ++length;
  if (length > 0) ++length;  // the X byte
  return length;
}

int RtpFormatVp8::PictureIdLength() const {
  if (hdrInfo_.pictureId == kNoPictureId) return 0;
  // 127 is the largest ID that fits beside the marker bit; 128 already takes two bytes.
  return hdrInfo_.pictureId <= kOneBytePictureIdMax ? 1 : 2;
}

// Has to cover every optional field, since WriteExtensionFields writes nothing at all when this is
// false.
bool RtpFormatVp8::XFieldPresent() const {
  return TIDFieldPresent() || TL0PicIdxFieldPresent() || PictureIdLength() > 0 || KeyIdxFieldPresent();
}

bool RtpFormatVp8::TIDFieldPresent() const { return hdrInfo_.temporalIdx != kNoTemporalIdx; }
bool RtpFormatVp8::KeyIdxFieldPresent() const { return hdrInfo_.keyIdx != kNoKeyIdx; }
bool RtpFormatVp8::TL0PicIdxFieldPresent() const { return hdrInfo_.tl0PicIdx != kNoTl0PicIdx; }

}  // namespace ostra
