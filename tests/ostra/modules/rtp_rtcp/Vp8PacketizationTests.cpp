// The VP8 packetizer and descriptor parser: packet sizes, descriptor bytes,
// what the parser refuses, and a frame cut and put back together.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/rtp_format_vp8.h"
#include "ostra/modules/rtp_rtcp/source/rtp_payload_parser.h"
#include "ostra/modules/rtp_rtcp/source/vp8_partition_aggregator.h"

namespace ostra {
namespace {

// The size must be at least 1, as the first byte is always changed. The step of 13 makes the
// pattern repeat only after 256 bytes, so pieces joined in the wrong order are noticed.
std::vector<uint8_t> Frame(size_t size) {
  std::vector<uint8_t> frame(size);
  for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 13 + 1);
  frame[0] |= 0x01;  // a delta frame, so that no size fields are needed
  return frame;
}

struct Packet {
  std::vector<uint8_t> bytes;
  // The value NextPacket returned: the partition that the packet's first byte belongs to.
  int partition;
};

// The packetizer keeps its place in the frame, so it is passed by reference and can be drained
// once. maxPayload should be the limit given to its constructor, because it sizes the buffer
// NextPacket writes into.
std::vector<Packet> Packetize(RtpFormatVp8& packetizer, int maxPayload) {
  std::vector<Packet> packets;
  bool last = false;
  while (!last) {
    std::vector<uint8_t> buffer(maxPayload);
    int bytes = 0;
    const int partition = packetizer.NextPacket(buffer.data(), &bytes, &last);
    // An error ends the loop with the packets made so far, so a caller sees it as too few packets.
    if (partition < 0) break;
    buffer.resize(bytes);
    packets.push_back({buffer, partition});
  }
  return packets;
}

struct SizeCase {
  size_t frame;
  // Room for frame data only; the test adds the 4 descriptor bytes to it.
  int room;
  std::vector<int> sizes;
};

TEST(Vp8Packetizer, EqualSizePackets) {
  // A frame that fills its packets exactly still gets one more: 3000 bytes at 1000 become four of
  // 750, and 1000 become two of 500. Sizes stay within a byte of each other, as with 833, 834 and
  // 833 for 2500.
  const SizeCase cases[] = {
      {3000, 1000, {750, 750, 750, 750}},
      {2500, 1000, {833, 834, 833}},
      {999, 1000, {999}},
      {1000, 1000, {500, 500}},
      {1, 1000, {1}},
      {5, 1, {1, 1, 1, 1, 1}},
  };
  for (const SizeCase& c : cases) {
    const std::vector<uint8_t> frame = Frame(c.frame);
    RTPVideoHeaderVP8 hdr;
    hdr.pictureId = 200;  // a two-byte picture id: descriptor of 4 bytes
    // One required byte, one extension byte and two for picture id 200, which is above the 127
    // that fit in one.
    const int descriptor = 4;
    RtpFormatVp8 packetizer(frame.data(), static_cast<uint32_t>(frame.size()), hdr, c.room + descriptor);
    EXPECT_EQ(packetizer.PayloadDescriptorLength(), descriptor);
    const std::vector<Packet> packets = Packetize(packetizer, c.room + descriptor);
    std::vector<int> sizes;
    for (const Packet& p : packets) sizes.push_back(static_cast<int>(p.bytes.size()) - descriptor);
    EXPECT_EQ(sizes, c.sizes) << c.frame << " in " << c.room;
    for (size_t i = 0; i < packets.size(); ++i) {
      // Bit 0x10 marks the start of a partition. Without fragmentation data the whole frame is
      // partition 0, so it appears once.
      EXPECT_EQ((packets[i].bytes[0] & 0x10) != 0, i == 0) << "S on the first packet only";
      EXPECT_EQ(packets[i].partition, 0);
    }
  }
}

TEST(Vp8Packetizer, NoRoomForDescriptorAndAByte) {
  const std::vector<uint8_t> frame = Frame(10);
  RTPVideoHeaderVP8 hdr;
  hdr.pictureId = 5;
  hdr.tl0PicIdx = 1;  // descriptor of 4 bytes
  // The limit of 4 is used up by the required byte, the extension byte, the picture id and the tl0
  // index, which leaves no byte for the frame.
  RtpFormatVp8 packetizer(frame.data(), 10, hdr, 4);
  uint8_t buffer[4];
  int bytes = 0;
  bool last = false;
  EXPECT_EQ(packetizer.NextPacket(buffer, &bytes, &last), -1);
}

struct DescriptorCase {
  const char* name;
  RTPVideoHeaderVP8 hdr;
  std::vector<uint8_t> descriptor;  // of the first packet
};

// The arguments follow the order used in the table below. A field set to its "no" constant is left
// out of the descriptor.
RTPVideoHeaderVP8 Header(int16_t pictureId, int16_t tl0, int8_t tid, bool sync, int keyIdx, bool nonRef = false) {
  RTPVideoHeaderVP8 h;
  h.pictureId = pictureId;
  h.tl0PicIdx = tl0;
  h.temporalIdx = tid;
  h.layerSync = sync;
  h.keyIdx = keyIdx;
  h.nonReference = nonRef;
  return h;
}

TEST(Vp8Descriptor, BytesWrittenAndReadBack) {
  // The first byte has 0x80 for an extension, 0x20 for non-reference and 0x10 for a partition
  // start. The second announces picture id 0x80, tl0 0x40, temporal layer 0x20 and key index 0x10.
  // In the last case 300 is 0x012c and becomes 81 2c with the long-form bit, 200 is c8, and layer
  // 2 with key index 31 gives 0x80 | 0x1f = 0x9f.
  const DescriptorCase cases[] = {
      {"nothing", Header(kNoPictureId, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx), {0x10}},
      {"non-reference", Header(kNoPictureId, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx, true), {0x30}},
      {"picture id 127", Header(127, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx), {0x90, 0x80, 0x7f}},
      {"picture id 128", Header(128, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx), {0x90, 0x80, 0x80, 0x80}},
      {"picture id 0x7fff", Header(0x7fff, kNoTl0PicIdx, kNoTemporalIdx, false, kNoKeyIdx), {0x90, 0x80, 0xff, 0xff}},
      {"temporal 1 with sync", Header(kNoPictureId, kNoTl0PicIdx, 1, true, kNoKeyIdx), {0x90, 0x20, 0x60}},
      {"tl0 only", Header(kNoPictureId, 9, kNoTemporalIdx, false, kNoKeyIdx), {0x90, 0x40, 0x09}},
      {"key index only", Header(kNoPictureId, kNoTl0PicIdx, kNoTemporalIdx, false, 17), {0x90, 0x10, 0x11}},
      {"everything", Header(300, 200, 2, false, 31), {0x90, 0xf0, 0x81, 0x2c, 0xc8, 0x9f}},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = Frame(50);
    RtpFormatVp8 packetizer(frame.data(), 50, c.hdr, 200);
    const std::vector<Packet> packets = Packetize(packetizer, 200);
    // 50 bytes fit well within 200, so the one packet has the complete descriptor. The assertion
    // protects the access to packets[0] below.
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<uint8_t> head(packets[0].bytes.begin(), packets[0].bytes.begin() + c.descriptor.size());
    EXPECT_EQ(head, c.descriptor);
    EXPECT_EQ(packets[0].bytes.size(), c.descriptor.size() + 50);

    RTPPayload parsed;
    ASSERT_TRUE(RTPPayloadParser(kRtpVp8Video, packets[0].bytes.data(),
                                 static_cast<uint16_t>(packets[0].bytes.size()), 0)
                    .Parse(parsed));
    EXPECT_EQ(parsed.VP8.nonReferenceFrame, c.hdr.nonReference);
    EXPECT_TRUE(parsed.VP8.beginningOfPartition);
    EXPECT_EQ(parsed.VP8.hasPictureID, c.hdr.pictureId != kNoPictureId);
    // A value is compared only when its flag says it was present.
    if (parsed.VP8.hasPictureID) {
      EXPECT_EQ(parsed.VP8.pictureID, c.hdr.pictureId);
    }
    EXPECT_EQ(parsed.VP8.hasTl0PicIdx, c.hdr.tl0PicIdx != kNoTl0PicIdx);
    if (parsed.VP8.hasTl0PicIdx) {
      EXPECT_EQ(parsed.VP8.tl0PicIdx, c.hdr.tl0PicIdx);
    }
    EXPECT_EQ(parsed.VP8.hasTID, c.hdr.temporalIdx != kNoTemporalIdx);
    if (parsed.VP8.hasTID) {
      EXPECT_EQ(parsed.VP8.tID, c.hdr.temporalIdx);
      // The sync bit shares a byte with the temporal layer, so it is checked only together with
      // it.
      EXPECT_EQ(parsed.VP8.layerSync, c.hdr.layerSync);
    }
    EXPECT_EQ(parsed.VP8.hasKeyIdx, c.hdr.keyIdx != kNoKeyIdx);
    if (parsed.VP8.hasKeyIdx) {
      EXPECT_EQ(parsed.VP8.keyIdx, c.hdr.keyIdx);
    }
    // Has to be fatal, as the next line reads 50 bytes from the parsed pointer.
    ASSERT_EQ(parsed.VP8.dataLength, 50);
    EXPECT_EQ(std::vector<uint8_t>(parsed.VP8.data, parsed.VP8.data + 50), frame);
    // Frame sets the lowest bit of the first byte, which makes it a delta frame.
    EXPECT_EQ(parsed.frameType, kPFrame);
  }
}

struct ParseCase {
  const char* name;
  std::vector<uint8_t> payload;
  bool ok;
  RtpVideoFrameTypes frameType;
  int width, height;
};

TEST(Vp8Descriptor, ParserRefusesAndReadsKeyFrames) {
  // One descriptor byte and the 10 bytes that open a VP8 key frame. The width bytes 40 41 read as
  // 0x4140; the top two bits are the scale, and the lower 14 give 0x140 = 320. In the same way f0
  // c0 gives 240.
  const std::vector<uint8_t> keyFrame = {0x10, 0x50, 0x2a, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x41, 0xf0, 0xc0};
  // Without its last byte the frame has 9 of the 10 bytes needed, so the height is cut.
  std::vector<uint8_t> nineBytes(keyFrame.begin(), keyFrame.end() - 1);
  // 0x19 is the start bit with partition id 9, one above the highest id the parser takes.
  std::vector<uint8_t> partition9 = {0x19, 0x01};
  // In the fifth case the frame byte 0x00 looks like a key frame, but the descriptor has no start
  // bit. It must be read as a delta frame, since the middle of a partition has no frame header.
  const ParseCase cases[] = {
      {"key frame 320x240 with scale bits", keyFrame, true, kIFrame, 320, 240},
      {"key frame of 9 bytes", nineBytes, false, kIFrame, 0, 0},
      {"partition id 9", partition9, false, kPFrame, 0, 0},
      {"partition id 8", {0x08, 0x01}, true, kPFrame, 0, 0},
      {"not the start of partition 0", {0x00, 0x00}, true, kPFrame, 0, 0},
      {"descriptor only", {0x10}, false, kPFrame, 0, 0},
      {"extension cut", {0x90}, false, kPFrame, 0, 0},
      {"picture id cut", {0x90, 0x80}, false, kPFrame, 0, 0},
      {"long picture id cut", {0x90, 0x80, 0x81}, false, kPFrame, 0, 0},
      {"tl0 cut", {0x90, 0x40}, false, kPFrame, 0, 0},
      {"tid cut", {0x90, 0x20}, false, kPFrame, 0, 0},
      {"nothing after the extension", {0x90, 0x20, 0x40}, false, kPFrame, 0, 0},
      {"empty", {}, false, kPFrame, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    RTPPayload parsed;
    // The empty case passes a null pointer with length 0, which the parser must refuse.
    const bool ok = RTPPayloadParser(kRtpVp8Video, c.payload.empty() ? nullptr : c.payload.data(),
                                     static_cast<uint16_t>(c.payload.size()), 0)
                        .Parse(parsed);
    EXPECT_EQ(ok, c.ok);
    // For refused payloads the frame type and size in the table are not compared.
    if (!ok) continue;
    EXPECT_EQ(parsed.frameType, c.frameType);
    EXPECT_EQ(parsed.VP8.frameWidth, c.width);
    EXPECT_EQ(parsed.VP8.frameHeight, c.height);
  }
}

struct AggregationCase {
  const char* name;
  std::vector<uint32_t> partitions;
  // Room for partition data; the one descriptor byte is added to it when the packetizer is made.
  int room;
  std::vector<int> sizes;
  // For each packet, the partition it begins with: {0, 2, 2, 3} means that partition 1 travels
  // behind 0 in the first packet and partition 2 is split over two.
  std::vector<int> firstPartitions;
};

TEST(Vp8Packetizer, AggregatesSmallPartitionsEvenlyAndSplitsLargeOnes) {
  // In the second case, filling each packet first would give 300 and 100, while the expected
  // choice is 200 and 200. In the first, 100 and 150 share a packet, 600 is above the room of 300
  // and is cut into two, and the last 150 goes alone.
  const AggregationCase cases[] = {
      {"a run, then a split, then a run", {100, 150, 600, 150}, 300, {250, 300, 300, 150}, {0, 2, 2, 3}},
      {"even beats greedy", {100, 100, 100, 100}, 300, {200, 200}, {0, 2}},
      {"fragments as small as the packets before", {100, 700}, 300, {100, 100, 100, 100, 100, 100, 100, 100},
       {0, 1, 1, 1, 1, 1, 1, 1}},
      {"the first partition alone", {1000}, 300, {250, 250, 250, 250}, {0, 0, 0, 0}},
      {"nine partitions", {50, 50, 50, 50, 50, 50, 50, 50, 50}, 300, {150, 150, 150}, {0, 3, 6}},
  };
  for (const AggregationCase& c : cases) {
    SCOPED_TRACE(c.name);
    RTPFragmentationHeader fragmentation;
    fragmentation.fragmentationVectorSize = static_cast<uint16_t>(c.partitions.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < c.partitions.size(); ++i) {
      // The partitions lie one behind another without gaps, so offset ends as the size of the
      // whole frame.
      fragmentation.fragmentationOffset[i] = offset;
      fragmentation.fragmentationLength[i] = c.partitions[i];
      offset += c.partitions[i];
    }
    const std::vector<uint8_t> frame = Frame(offset);
    // With no optional field set the descriptor is one byte, which is why 1 is added to the room
    // and taken off the sizes below.
    RTPVideoHeaderVP8 hdr;
    RtpFormatVp8 packetizer(frame.data(), offset, hdr, c.room + 1, fragmentation, kAggregate);
    const std::vector<Packet> packets = Packetize(packetizer, c.room + 1);
    std::vector<int> sizes;
    std::vector<int> partitions;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      const Packet& p = packets[i];
      sizes.push_back(static_cast<int>(p.bytes.size()) - 1);
      partitions.push_back(p.partition);
      // The low four bits of the descriptor carry the partition id, which must agree with what
      // NextPacket returned.
      EXPECT_EQ(p.bytes[0] & 0x0f, p.partition);
      // S where a packet begins a partition.
      const bool starts = i == 0 || packets[i - 1].partition != p.partition;
      EXPECT_EQ((p.bytes[0] & 0x10) != 0, starts) << i;
      joined.insert(joined.end(), p.bytes.begin() + 1, p.bytes.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(partitions, c.firstPartitions);
    // Dropping each descriptor and joining the rest must give the frame, so no partition byte is
    // lost, repeated or moved.
    EXPECT_EQ(joined, frame);
  }
}

// The spread of the packets plus a penalty per packet, as the search counts
// it for a complete choice; INT_MAX when a packet would not fit.
int ConfigurationCost(const std::vector<int>& sizes, const std::vector<int>& packetOf, int room, int penalty) {
  std::vector<int> packets;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // packetOf has to start at 0 and then stay or grow by one. A number equal to the count so far
    // opens a packet, and one that is neither new nor the last makes the choice invalid.
    if (packetOf[i] == static_cast<int>(packets.size())) packets.push_back(0);
    if (packetOf[i] != static_cast<int>(packets.size()) - 1) return INT_MAX;
    packets.back() += sizes[i];
    if (packets.back() > room) return INT_MAX;
  }
  const auto [smallest, largest] = std::minmax_element(packets.begin(), packets.end());
  // Sizes 100, 100, 100, 100 with a penalty of 5 cost 0 + 10 when cut into 200 and 200, but 200 +
  // 10 when cut into 300 and 100.
  return *largest - *smallest + static_cast<int>(packets.size()) * penalty;
}

TEST(Vp8PartitionAggregator, FindsTheCheapestChoiceOfEveryRun) {
  // A fixed seed gives the same 400 rounds on each run, so a round number in a failure can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const int room = 100 + static_cast<int>(random() % 400);
    const int penalty = 1 + static_cast<int>(random() % 6);
    std::vector<int> sizes(1 + random() % 8);
    // Sizes run from 1 to room - 1, so each partition fits in a packet of its own and there is
    // always at least one valid choice.
    for (int& size : sizes) size = 1 + static_cast<int>(random() % (room - 1));
    // Every way to cut the run: bit i set = a new packet after partition i.
    int best = INT_MAX;
    // A run of n partitions has n - 1 places to cut. With eight at most, that is no more than 128
    // choices to try.
    for (uint32_t cuts = 0; cuts < (1u << (sizes.size() - 1)); ++cuts) {
      std::vector<int> packetOf(sizes.size(), 0);
      // With four partitions, cuts = 5 has bits 0 and 2 set and gives the packets 0, 1, 1, 2.
      for (size_t i = 1; i < sizes.size(); ++i) packetOf[i] = packetOf[i - 1] + ((cuts >> (i - 1)) & 1);
      best = std::min(best, ConfigurationCost(sizes, packetOf, room, penalty));
    }
    const std::vector<int> chosen = Vp8PartitionAggregator(sizes, room, penalty, INT_MAX, 0).FindOptimalConfiguration();
    ASSERT_EQ(chosen.size(), sizes.size());
    // Costs are compared rather than the choices themselves, because different cuts can cost the
    // same and either is right.
    EXPECT_EQ(ConfigurationCost(sizes, chosen, room, penalty), best) << "round " << round;
  }
}

}  // namespace
}  // namespace ostra
