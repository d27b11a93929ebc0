/*
 * Checks the RTP header extension elements byte by byte, written and parsed back, along with the
 * map that receives parsed values and the retransmission payload prefix. The fixture registers one
 * callback for each of the IDs 6, 7 and 8; the parser hands elements to them and they fill the
 * map, from which the getters read. Log lines are captured as well, since they tell why a parse
 * stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

class ExtensionHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VyrLogSetAllLevels(VYR_LOG_DEBUG);
    VyrLogSetListener([this](const std::string&, int, const std::string& t) { lines.push_back(t); });
    VyrRtpExtensionHeaderParserSetCallback(&parser, 6, VyrTfrcExtensionHeaderParse, nullptr);
    VyrRtpExtensionHeaderParserSetCallback(&parser, 7, VyrSessionSequenceExtensionHeaderParse, nullptr);
    VyrRtpExtensionHeaderParserSetCallback(&parser, 8, VyrEnergyExtensionHeaderParse, nullptr);
  }
  void TearDown() override {
    // The listener captures this fixture, so it must be removed before the fixture is gone.
    VyrLogSetListener(nullptr);
    VyrLogSetAllLevels(VYR_LOG_WARNING);
  }
  bool Parse(const std::vector<uint8_t>& block) {
    // Both are emptied for each block: a sequence number left in the map would keep the next one
    // from being stored.
    map.Clear();
    lines.clear();
    return VyrRtpExtensionHeaderParserParseExtension(&parser, block.data(), block.size(), &map);
  }
  VyrRtpExtensionHeaderParser parser;
  VyrMediaDescriptionMap map;
  std::vector<std::string> lines;
};

TEST_F(ExtensionHeaderTest, WritesTheBlocksAndReadsThemBack) {
  std::vector<uint8_t> block;
  ASSERT_TRUE(VyrTfrcExtensionHeaderAdd(0xFFFFFF, 0x89ABCDEF, &block, 6));
  ASSERT_TRUE(VyrSessionSequenceExtensionHeaderAdd(0x123456, &block, 7));
  VyrRtpExtensionHeaderPad(&block);
  // The first byte of an element holds the ID in its high half and the data length minus one in
  // its low half: 0x66 is ID 6 with 7 bytes, 3 of round trip and 4 of send time. The 8 + 4 bytes
  // already fill whole 32-bit words, so no padding is added.
  EXPECT_EQ(block, (std::vector<uint8_t>{0x66, 0xFF, 0xFF, 0xFF, 0x89, 0xAB, 0xCD, 0xEF, 0x72, 0x12, 0x34, 0x56}));
  ASSERT_TRUE(Parse(block));
  uint32_t rtt = 0, sent = 0, seq = 0;
  ASSERT_TRUE(VyrTfrcExtensionHeaderGet(map, &rtt, &sent));
  EXPECT_EQ(rtt, 0xFFFFFFu);
  EXPECT_EQ(sent, 0x89ABCDEFu);
  ASSERT_TRUE(VyrSessionSequenceExtensionHeaderGet(map, &seq));
  EXPECT_EQ(seq, 0x123456u);
  std::vector<uint8_t> energy;
  VyrEnergyExtensionHeaderAdd(127, true, &energy, 8);
  VyrEnergyExtensionHeaderAdd(30, false, &energy, 9);
  // The top bit of the data byte is the flag and the lower seven the level: 127 with true gives
  // 0xFF, 30 with false 0x1E.
  EXPECT_EQ(energy, (std::vector<uint8_t>{0x80, 0xFF, 0x90, 0x1E}));
  // Limits of the writers.
  EXPECT_FALSE(VyrTfrcExtensionHeaderAdd(0x1000000, 0, &block, 6));
  EXPECT_FALSE(VyrSessionSequenceExtensionHeaderAdd(0x1000000, &block, 7));
  // IDs 1 to 14 are usable, and a length half-byte storing size minus one covers 1 to 16 bytes, so
  // sizes 0 and 17 cannot be expressed.
  uint8_t data[17] = {};
  EXPECT_FALSE(VyrRtpExtensionHeaderAddElement(&block, 0, data, 1));
  EXPECT_FALSE(VyrRtpExtensionHeaderAddElement(&block, 15, data, 1));
  EXPECT_FALSE(VyrRtpExtensionHeaderAddElement(&block, 1, data, 17));
  EXPECT_FALSE(VyrRtpExtensionHeaderAddElement(&block, 1, data, 0));
}

TEST_F(ExtensionHeaderTest, MalformedBlocksEndTheParseSafely) {
  struct Case {
    std::vector<uint8_t> block;
    bool result;
    const char* line;
  } cases[] = {
      {{0, 0, 0, 0}, false, nullptr},
      {{0x05, 0x72, 1, 2, 3}, false, "has ID field 0"},
      {{0x72, 0, 0, 1, 0xF0, 0x72, 0, 0, 2}, true, "Extension ID 15 encountered; terminating parse"},
      // "#tfrc" of 6 bytes is ignored by its callback; the parse goes on.
      {{0x65, 1, 2, 3, 4, 5, 6, 0x72, 0, 0, 9}, true, nullptr},
      // Runs past the block: 8 bytes claimed, 3 remain.
      {{0x72, 0, 0, 1, 0x17, 1, 2, 3}, true, "field length is 7, only 3 bytes remain"},
      {{0x6F}, false, "only 0 bytes remain"},
      // One byte short of its element, at the very end of the block.
      {{0x72, 0, 0}, false, "field length is 2, only 2 bytes remain"},
      {{0x30, 1}, false, "unknown ID 3"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.block));
    // The result is true where a sequence element was read in full, even if the block breaks off
    // later.
    EXPECT_EQ(Parse(c.block), c.result);
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    } else if (c.block.size() == 4) {
      // Four zero bytes are plain padding and must log nothing; the longer case without an
      // expected line leaves its log unchecked.
      EXPECT_TRUE(lines.empty());
    }
  }
  // A second "#session-seq" in one packet is not stored.
  EXPECT_TRUE(Parse({0x72, 0, 0, 1, 0x72, 0, 0, 2}));
  uint32_t seq = 0;
  VyrSessionSequenceExtensionHeaderGet(map, &seq);
  EXPECT_EQ(seq, 1u);
}

TEST(MediaDescriptionMapTest, FindInsertAndGrowth) {
  VyrMediaDescriptionMap map;
  EXPECT_EQ(map.bucketCount(), 2u);
  EXPECT_TRUE(map.Insert({0x52465423, {1}}));
  EXPECT_TRUE(map.Insert({0x51535323, {2}}));
  EXPECT_FALSE(map.Insert({0x52465423, {3}}));
  EXPECT_EQ(map.Find(0x52465423)->data[0], 1);
  EXPECT_TRUE(map.Insert({3, {}}));
  // The third entry no longer fits two buckets, and the fourth outgrows three.
  EXPECT_EQ(map.bucketCount(), 3u);
  EXPECT_TRUE(map.Insert({4, {}}));
  EXPECT_EQ(map.bucketCount(), 7u);
  EXPECT_TRUE(map.Erase(3));
  EXPECT_FALSE(map.Erase(3));
  std::vector<uint8_t> rtx;
  VyrRtxPayloadWrite(0xABCD, nullptr, 0, &rtx);
  EXPECT_EQ(rtx, (std::vector<uint8_t>{0xAB, 0xCD}));
  uint16_t seq;
  const uint8_t* rest;
  size_t n;
  // The two-byte sequence number is required, while the payload after it may be empty.
  EXPECT_FALSE(VyrRtxPayloadRead(rtx.data(), 1, &seq, &rest, &n));
  EXPECT_TRUE(VyrRtxPayloadRead(rtx.data(), 2, &seq, &rest, &n));
  EXPECT_EQ(seq, 0xABCD);
  EXPECT_EQ(n, 0u);
}

}  // namespace
