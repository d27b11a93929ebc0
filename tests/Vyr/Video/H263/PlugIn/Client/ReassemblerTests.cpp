// The decoder's receive cache and reassembly, driven packet by packet: what
// is decoded, and when loss, age, a time-stamp jump or a long intra picture
// ends in an intra request.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Vyr/Video/H263/PlugIn/Client/VyrH263Reassembler.h"

namespace rellix::test {
namespace {

constexpr uint32_t kTicks = 3000;

struct Decoded {
  size_t size;
  uint32_t timestamp;
  bool intra;
};

class H263ReassemblerTest : public ::testing::Test {
 protected:
  H263ReassemblerTest() : reassembler(7, Hooks()) {}

  VyrH263ReassemblerHooks Hooks() {
    VyrH263ReassemblerHooks hooks;
    hooks.decode = [this](const std::vector<uint8_t>& picture, uint32_t ts, bool intra) {
      decoded.push_back({picture.size(), ts, intra});
      return decodeSucceeds;
    };
    hooks.requestIntra = [this] { intraRequests++; };
    hooks.resetDecoder = [this] { resets++; };
    return hooks;
  }

  // One packet of a picture: the first carries the picture start code.
  static VyrH263ReceivedPacket Packet(uint16_t seq, uint32_t ts, bool first, bool last, bool intra) {
    VyrH263ReceivedPacket p;
    p.sequence = seq;
    p.timestamp = ts;
    p.marker = last;
    p.payload.startCode = first;
    p.payload.pictureStart = first;
    p.payload.pictureType = first ? (intra ? VYR_H263_PICTURE_INTRA : VYR_H263_PICTURE_INTER) : VYR_H263_PICTURE_NONE;
    p.payload.data.assign(10, static_cast<uint8_t>(seq));
    return p;
  }

  // A picture of `count` packets from `seq`, skipping the sequence numbers in `lost`.
  void SendPicture(uint16_t seq, uint32_t ts, uint32_t count, bool intra, const std::vector<uint16_t>& lost = {}) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t s = static_cast<uint16_t>(seq + i);
      if (std::find(lost.begin(), lost.end(), s) != lost.end()) continue;
      reassembler.Process(Packet(s, ts, i == 0, i + 1 == count, intra));
    }
  }

  std::vector<Decoded> decoded;
  bool decodeSucceeds = true;
  uint32_t intraRequests = 0;
  uint32_t resets = 0;
  VyrH263Reassembler reassembler;
};

TEST_F(H263ReassemblerTest, PicturesDecodeOnceTheirMarkerArrives) {
  EXPECT_TRUE(reassembler.intraNeeded());
  SendPicture(100, 0, 3, true);
  SendPicture(103, kTicks, 2, false);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].size, 30u);
  EXPECT_TRUE(decoded[0].intra);
  EXPECT_EQ(decoded[1].timestamp, kTicks);
  EXPECT_FALSE(decoded[1].intra);
  EXPECT_FALSE(reassembler.intraNeeded());
  EXPECT_EQ(intraRequests, 0u);
}

TEST_F(H263ReassemblerTest, InterPicturesWaitForTheFirstIntra) {
  SendPicture(10, 0, 2, false);
  EXPECT_TRUE(decoded.empty());
  SendPicture(12, kTicks, 2, true);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_TRUE(decoded[0].intra);
}

TEST_F(H263ReassemblerTest, ReorderedPacketsOfAPictureStillDecode) {
  reassembler.Process(Packet(0, 0, true, false, true));
  reassembler.Process(Packet(2, 0, false, true, true));
  EXPECT_TRUE(decoded.empty());
  reassembler.Process(Packet(1, 0, false, false, true));
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].size, 30u);
}

// The first packet of a P picture is lost: nothing more decodes, and an
// intra frame is asked for once the walk stops 5 short of the latest packet.
TEST_F(H263ReassemblerTest, LostPictureStartAsksForIntraFiveShort) {
  SendPicture(0, 0, 3, true);
  ASSERT_EQ(decoded.size(), 1u);
  const uint16_t lost = 3;
  for (uint16_t seq = 4; seq < 8; ++seq) {
    reassembler.Process(Packet(seq, kTicks * (seq / 3), seq % 3 == 0, seq % 3 == 2, false));
    EXPECT_EQ(intraRequests, 0u) << "seq " << seq << " is within 4 of the missing " << lost;
  }
  reassembler.Process(Packet(8, kTicks * 2, false, true, false));
  EXPECT_EQ(intraRequests, 1u);
  EXPECT_EQ(decoded.size(), 1u);
  // The intra picture that answers starts the stream again.
  SendPicture(9, kTicks * 3, 2, true);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_TRUE(decoded[1].intra);
}

TEST_F(H263ReassemblerTest, TimestampJumpsResetTheStream) {
  struct Case {
    const char* name;
    uint32_t jump;
    bool intra;
    uint32_t resets;
    uint32_t requests;
  };
  const Case cases[] = {
      {"60 s exactly", VYR_H263_MAX_TIMESTAMP_JUMP, false, 0, 0},
      {"past 60 s", VYR_H263_MAX_TIMESTAMP_JUMP + 1, false, 1, 1},
      {"past 60 s on an intra packet", VYR_H263_MAX_TIMESTAMP_JUMP + 1, true, 1, 0},
      {"past 60 s backwards", 0u - (VYR_H263_MAX_TIMESTAMP_JUMP + 1), false, 1, 1},
      {"across the wrap", 2 * kTicks, false, 0, 0},
  };
  for (const auto& c : cases) {
    VyrH263Reassembler r(7, Hooks());
    decoded.clear();
    intraRequests = resets = 0;
    const uint32_t base = 0xFFFFF000u;
    r.Process(Packet(0, base, true, true, true));
    ASSERT_EQ(decoded.size(), 1u) << c.name;
    r.Process(Packet(1, base + c.jump, true, true, c.intra));
    EXPECT_EQ(resets, c.resets) << c.name;
    EXPECT_EQ(intraRequests, c.requests) << c.name;
    EXPECT_EQ(r.intraNeeded(), c.resets > 0 && !c.intra) << c.name;
  }
}

TEST_F(H263ReassemblerTest, PacketsTooOldForTheCacheAreDiscarded) {
  SendPicture(100, 0, 1, true);
  ASSERT_EQ(reassembler.Process(Packet(163, kTicks, true, true, false)), VYR_H263_PACKET_CACHED);
  EXPECT_EQ(reassembler.Process(Packet(101, 0, false, false, true)), VYR_H263_PACKET_CACHED);
  const uint32_t before = intraRequests;
  EXPECT_EQ(reassembler.Process(Packet(99, 0, false, false, false)), VYR_H263_PACKET_TOO_OLD);
  EXPECT_EQ(intraRequests, before + 1);
  EXPECT_EQ(reassembler.Process(Packet(163, kTicks, true, true, false)), VYR_H263_PACKET_RETRANSMISSION);
}

// A late packet completes an intra picture only while the picture spans
// less than the cache: past that it is too old, and the picture never
// decodes however long the sender waits.
TEST_F(H263ReassemblerTest, IntraPictureMustFitTheCache) {
  struct Case {
    uint32_t packets;
    bool decodes;
  };
  const Case cases[] = {{60, true}, {65, true}, {66, false}, {80, false}};
  for (const auto& c : cases) {
    VyrH263Reassembler r(7, Hooks());
    decoded.clear();
    intraRequests = 0;
    // The picture's first packet comes after a loss, so the walk waits for
    // the marker with the whole span cached.
    r.Process(Packet(0, 0, true, true, true));
    for (uint32_t i = 0; i < c.packets; ++i) {
      const uint16_t seq = static_cast<uint16_t>(2 + i);
      if (i == 1) continue;  // lost: the rest waits behind it
      r.Process(Packet(seq, kTicks, i == 0, i + 1 == c.packets, true));
    }
    r.Process(Packet(3, kTicks, false, false, true));  // the lost one, resent by the network's luck
    EXPECT_EQ(decoded.size(), c.decodes ? 2u : 1u) << c.packets << " packets";
    if (!c.decodes) {
      EXPECT_GT(intraRequests, 0u) << c.packets << " packets";
    }
  }
}

// Packets that start no picture pile up undecoded; once they span the cache
// the decoder asks for an intra frame and takes nothing else until it comes.
TEST_F(H263ReassemblerTest, UndecodablePacketsSpanningTheCacheNeedAnIntra) {
  SendPicture(0, 0, 1, true);
  ASSERT_FALSE(reassembler.intraNeeded());
  for (uint16_t seq = 1; seq < VYR_H263_RECEIVE_CACHE_SIZE; ++seq) {
    reassembler.Process(Packet(seq, kTicks, false, false, false));
  }
  EXPECT_EQ(intraRequests, 0u);
  reassembler.Process(Packet(VYR_H263_RECEIVE_CACHE_SIZE + 1, kTicks, false, false, false));
  EXPECT_GE(intraRequests, 1u);
  EXPECT_TRUE(reassembler.intraNeeded());
}

// A picture that never ends (no marker) holds at most the largest picture's
// bytes: past it, the picture is given up, an intra picture asked for, and
// the stream goes on from it.
TEST_F(H263ReassemblerTest, APictureHoldsAtMostTheLargestPicturesBytes) {
  constexpr size_t kPacketBytes = 1024;  // the first case fills the picture exactly
  struct Case {
    size_t packets;
    bool decodes;
  } cases[] = {{VYR_H263_MAX_PICTURE_BYTES / kPacketBytes, true}, {VYR_H263_MAX_PICTURE_BYTES / kPacketBytes + 1, false},
               {20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packets);
    VyrH263Reassembler r(7, Hooks());
    decoded.clear();
    intraRequests = 0;
    r.Process(Packet(0, 0, true, true, true));
    size_t most = 0;
    uint16_t seq = 1;
    for (size_t i = 0; i < c.packets; ++i, ++seq) {
      VyrH263ReceivedPacket p = Packet(seq, kTicks, i == 0, i + 1 == c.packets && c.decodes, false);
      p.payload.data.assign(kPacketBytes, 0);
      r.Process(std::move(p));
      most = std::max(most, r.bufferedBytes());
    }
    EXPECT_LE(most, VYR_H263_MAX_PICTURE_BYTES);
    EXPECT_EQ(decoded.size(), c.decodes ? 2u : 1u);
    EXPECT_EQ(intraRequests > 0, !c.decodes);
    r.Process(Packet(seq, 2 * kTicks, true, true, true));
    ASSERT_FALSE(decoded.empty());
    EXPECT_TRUE(decoded.back().intra);
    EXPECT_EQ(decoded.back().timestamp, 2 * kTicks);
  }
}

// One packet with a number 30,000 off makes the stream's own packets too
// old; the intra picture asked for starts the stream again.
TEST_F(H263ReassemblerTest, AWildSequenceNumberIsLeftBehindAtTheNextIntraPicture) {
  SendPicture(100, 0, 2, true);
  ASSERT_EQ(decoded.size(), 1u);
  reassembler.Process(Packet(101 + 30000, kTicks, true, true, false));
  EXPECT_EQ(reassembler.Process(Packet(102, kTicks, true, true, false)), VYR_H263_PACKET_TOO_OLD);
  EXPECT_GE(intraRequests, 1u);
  const uint32_t resetsBefore = resets;
  SendPicture(103, 2 * kTicks, 2, true);
  SendPicture(105, 3 * kTicks, 2, false);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_TRUE(decoded[1].intra);
  EXPECT_EQ(decoded[1].timestamp, 2 * kTicks);
  EXPECT_EQ(decoded[2].timestamp, 3 * kTicks);
  EXPECT_EQ(resets, resetsBefore + 1);
}

TEST_F(H263ReassemblerTest, FailedDecodeAsksForIntraAndWaitsForOne) {
  SendPicture(0, 0, 2, true);
  decodeSucceeds = false;
  SendPicture(2, kTicks, 2, false);
  EXPECT_EQ(intraRequests, 1u);
  EXPECT_TRUE(reassembler.intraNeeded());
  decodeSucceeds = true;
  SendPicture(4, 2 * kTicks, 2, false);
  EXPECT_EQ(decoded.size(), 2u);  // passed over: not intra
  SendPicture(6, 3 * kTicks, 2, true);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_FALSE(reassembler.intraNeeded());
}

}  // namespace
}  // namespace rellix::test
