// RED around media and FEC: what the producer builds and when it protects,
// and what the FEC receiver makes of every RED block it may be sent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/producer_fec.h"
#include "ostra/modules/rtp_rtcp/source/receiver_fec.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

using Fec = ForwardErrorCorrection;
// All three stay below 128, because the top bit of the octet that carries them has its own
// meaning: the marker in an RTP header, or "another block follows" in a RED block header.
constexpr uint8_t kRed = 96;
constexpr uint8_t kFec = 97;
constexpr uint8_t kMedia = 100;

std::vector<uint8_t> Media(uint16_t seq, bool marker, size_t payload) {
  std::vector<uint8_t> p = test::RtpPacket(kMedia, marker, seq, 9000, 0xabcd, payload);
  // Skips the 12 header bytes and fills the payload by position and sequence number, so a shifted
  // or swapped payload shows up in a comparison. With seq 5 the first payload byte is 12 * 3 + 5 =
  // 41.
  for (size_t i = 12; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 3 + seq);
  return p;
}

TEST(ProducerFec, RedPacketKeepsTheHeaderAndNamesTheBlock) {
  Fec fec(0);
  ProducerFEC producer(&fec);
  const std::vector<uint8_t> media = Media(5, true, 30);
  // The second argument counts the payload alone, without the 12 header bytes. RED puts one octet
  // between the two, so the result is 43 bytes.
  auto red = producer.BuildRedPacket(media.data(), 30, 12, kRed);
  ASSERT_EQ(red->length(), 12 + 1 + 30);
  EXPECT_EQ(red->data()[1], 0x80 | kRed);
  // A clear top bit marks this as the last block header, so the payload starts right after it, at
  // byte 13.
  EXPECT_EQ(red->data()[12], kMedia);
  // Bytes 2 to 11 hold the sequence number, timestamp and SSRC, which must come through unchanged;
  // only the payload type in byte 1 is replaced.
  EXPECT_EQ(0, memcmp(red->data() + 2, media.data() + 2, 10));
  EXPECT_EQ(0, memcmp(red->data() + 13, media.data() + 12, 30));
}

struct ProducerCase {
  const char* name;
  int rate;
  int maxFrames;
  // Runs in parallel with fecAfterFrame: the test indexes both with the same frame number, so they
  // need the same length.
  std::vector<int> packetsPerFrame;
  std::vector<int> fecAfterFrame;  // FEC packets available after each frame
};

TEST(ProducerFec, GroupsAndCounts) {
  // FEC is due only when a group closes. With a limit of 3 frames, the last case gets its packet
  // after the third frame, and the fourth frame starts a new group that yields none yet.
  const ProducerCase cases[] = {
      {"rate 0 never protects", 0, 1, {3, 1}, {0, 0}},
      {"one frame a group", 51, 1, {10}, {2}},
      {"two frames a group, overhead decides", 30, 2, {2, 2}, {0, 1}},
      {"high rate waits for four packets", 100, 3, {1, 1, 1, 1}, {0, 0, 1, 0}},
  };
  for (const ProducerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fec fec(0);
    ProducerFEC producer(&fec);
    FecProtectionParams params;
    params.fec_rate = c.rate;
    params.max_fec_frames = c.maxFrames;
    producer.SetFecParameters(&params, 0);
    // Media and FEC packets draw from one sequence number space, so the counter also advances for
    // each FEC packet taken below.
    uint16_t seq = 1;
    for (size_t f = 0; f < c.packetsPerFrame.size(); ++f) {
      for (int p = 0; p < c.packetsPerFrame[f]; ++p) {
        // The marker on the last packet tells the producer that the frame is complete.
        const bool marker = p == c.packetsPerFrame[f] - 1;
        const std::vector<uint8_t> media = Media(seq++, marker, 100);
        EXPECT_EQ(producer.AddRtpPacketAndGenerateFec(media.data(), 100, 12), 0);
      }
      int available = 0;
      // Draining after each frame makes the count belong to that frame alone; leftovers would be
      // added to the next one.
      while (producer.FecAvailable()) {
        auto red = producer.GetFecPacket(kRed, kFec, seq++, 12);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->data()[1], kRed) << "marker cleared";
        EXPECT_EQ(red->data()[12], kFec);
        ++available;
      }
      EXPECT_EQ(available, c.fecAfterFrame[f]) << "frame " << f;
    }
  }
}

// One RED packet as the receiver sees it: an RTP header, then the payload.
struct RedCase {
  const char* name;
  std::vector<uint8_t> payload;
  // When this is -1 the test stops after checking it, so isFec and received matter only for
  // accepted payloads.
  int result;
  bool isFec;
  // The test reads only the front entry: a media entry there predicts one delivered packet and its
  // length.
  std::vector<std::pair<bool, uint16_t>> received;  // (is FEC, length) in order
};

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, size_t fill) {
  std::vector<uint8_t> v(head);
  v.insert(v.end(), fill, 0x5a);
  return v;
}

TEST(ReceiverFec, RedBlocks) {
  // A header with the top bit set takes four octets: type, 14-bit time-stamp offset, 10-bit
  // length. The octets 0x00, 0x04, 20 thus mean offset 1, length 20. The size limits sit at 1500
  // bytes: 12 + 1489 is one too many for media, which keeps its RTP header, while FEC is counted
  // without one.
  const RedCase cases[] = {
      {"media block", Bytes({kMedia}, 40), 0, false, {{false, 12 + 40}}},
      {"fec block", Bytes({kFec}, 40), 0, true, {{true, 40}}},
      {"two blocks, offset 0, 20 bytes", Bytes({0x80 | kMedia, 0x00, 0x00, 20, kFec}, 20 + 30), 0, false,
       {{false, 12 + 20}, {true, 30}}},
      {"time-stamp offset", Bytes({0x80 | kMedia, 0x00, 0x04, 20, kFec}, 50), -1, false, {}},
      {"block past the payload", Bytes({0x80 | kMedia, 0x00, 0x00, 21, kFec}, 20), -1, false, {}},
      {"block fills the payload", Bytes({0x80 | kMedia, 0x00, 0x00, 20, kFec}, 20), 0, false, {{false, 12 + 20}}},
      {"third block", Bytes({0x80 | kMedia, 0x00, 0x00, 4, 0x80 | kFec}, 20), -1, false, {}},
      {"header cut short", Bytes({0x80 | kMedia, 0x00, 0x00}, 0), -1, false, {}},
      {"empty", {}, -1, false, {}},
      {"empty media block", Bytes({kMedia}, 0), 0, false, {{false, 12}}},
      {"empty fec block", Bytes({kFec}, 0), 0, true, {}},
      {"media over a packet", Bytes({kMedia}, 1489), -1, false, {}},
      {"fec over a packet", Bytes({kFec}, 1501), -1, true, {}},
  };
  for (const RedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> packet = test::RtpPacket(kRed, true, 77, 9000, 0xabcd, 0);
    packet.insert(packet.end(), c.payload.begin(), c.payload.end());
    OstraRTPHeader header;
    ASSERT_TRUE(RTPHeaderParser(packet.data(), static_cast<uint32_t>(packet.size())).Parse(header));
    ReceiverFEC receiver(0);
    // Starts true so that a media case passes only if the receiver really clears it.
    bool isFec = true;
    // Until the FEC type is set, even a well-formed payload is refused. The length passed leaves
    // out the RTP header, as in the producer's calls.
    EXPECT_EQ(receiver.AddReceivedFECPacket(&header, packet.data(), static_cast<uint16_t>(c.payload.size()), isFec),
              -1)
        << "no FEC type yet";
    receiver.SetPayloadTypeFEC(kFec);
    ASSERT_EQ(receiver.AddReceivedFECPacket(&header, packet.data(), static_cast<uint16_t>(c.payload.size()), isFec),
              c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(isFec, c.isFec);
    std::vector<Fec::PacketPtr> delivered;
    ASSERT_EQ(receiver.ProcessReceivedFEC(&delivered), 0);
    // Only a media block is delivered; it carries the block's type and the marker.
    const bool mediaFirst = !c.received.empty() && !c.received.front().first;
    ASSERT_EQ(delivered.size(), mediaFirst ? 1u : 0u);
    if (mediaFirst) {
      // The RED octets are gone and the RTP header is kept: a 40-byte media block gives 52 bytes.
      EXPECT_EQ(delivered[0]->length, c.received.front().second);
      EXPECT_EQ(delivered[0]->data[1], 0x80 | kMedia);
      EXPECT_EQ(ReadBigEndian16(delivered[0]->data + 2), 77);
    }
  }
}

TEST(ReceiverFec, RecoversTheLostPacketOfAProtectedFrame) {
  Fec fec(0);
  ProducerFEC producer(&fec);
  FecProtectionParams params;
  params.fec_rate = 255;
  producer.SetFecParameters(&params, 0);
  std::vector<std::vector<uint8_t>> media;
  std::vector<std::vector<uint8_t>> wire;
  for (uint16_t s = 0; s < 4; ++s) {
    // Payloads of 50, 60, 70 and 80 bytes differ in length, so recovery has to restore the length
    // as well as the contents. The marker on the fourth packet closes the frame.
    media.push_back(Media(static_cast<uint16_t>(200 + s), s == 3, 50 + 10 * s));
    const uint16_t payload = static_cast<uint16_t>(media.back().size() - 12);
    auto red = producer.BuildRedPacket(media.back().data(), payload, 12, kRed);
    wire.emplace_back(red->data(), red->data() + red->length());
    // The producer protects the plain media packet, not its RED form, so recovery yields something
    // comparable with media.
    producer.AddRtpPacketAndGenerateFec(media.back().data(), payload, 12);
  }
  uint16_t seq = 204;
  while (producer.FecAvailable()) {
    auto red = producer.GetFecPacket(kRed, kFec, seq++, 12);
    wire.emplace_back(red->data(), red->data() + red->length());
  }
  // Proves that at least one FEC packet follows the four media packets; without one the loss below
  // could not be repaired.
  ASSERT_GT(wire.size(), 4u);
  ReceiverFEC receiver(0);
  receiver.SetPayloadTypeFEC(kFec);
  std::vector<Fec::PacketPtr> delivered;
  for (size_t i = 0; i < wire.size(); ++i) {
    // Index 2 is the media packet with sequence number 202, 82 bytes long.
    if (i == 2) continue;  // lost
    OstraRTPHeader header;
    ASSERT_TRUE(RTPHeaderParser(wire[i].data(), static_cast<uint32_t>(wire[i].size())).Parse(header));
    bool isFec = false;
    ASSERT_EQ(receiver.AddReceivedFECPacket(&header, wire[i].data(), static_cast<uint16_t>(wire[i].size() - 12), isFec),
              0);
    ASSERT_EQ(receiver.ProcessReceivedFEC(&delivered), 0);
  }
  ASSERT_EQ(delivered.size(), 4u);
  int matched = 0;
  for (const auto& packet : delivered) {
    for (const auto& original : media) {
      // Lengths are compared first so that memcmp stays inside both buffers. Delivery order is not
      // checked.
      if (packet->length == original.size() && memcmp(packet->data, original.data(), original.size()) == 0) ++matched;
    }
  }
  EXPECT_EQ(matched, 4) << "every media packet, the lost one too, byte for byte";
}

}  // namespace
}  // namespace ostra
