// The H.263+ payload builder and parser: header bits, cuts at start codes
// and at the size limit, what a payload's start says, and malformed input.
#include <gtest/gtest.h>

#include <random>

#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/H263TestPictures.h"

namespace rellix::test {
namespace {

constexpr size_t kMax = 1200;

// A picture of `size` bytes: a picture start code, then bytes that hold no
// start code, with GOB start codes at `gobs`.
std::vector<uint8_t> Picture(size_t size, const std::vector<size_t>& gobs = {}) {
  std::vector<uint8_t> p(size, 0x55);
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0x82;
  for (size_t at : gobs) {
    p[at] = 0x00;
    p[at + 1] = 0x00;
    p[at + 2] = 0x84;
  }
  return p;
}

std::vector<uint8_t> Depacketize(const std::vector<std::vector<uint8_t>>& payloads) {
  std::vector<uint8_t> out;
  for (const auto& payload : payloads) {
    VyrH263ParsedPayload parsed;
    EXPECT_TRUE(VyrH263Rfc4629Parse(payload.data(), payload.size(), &parsed));
    out.insert(out.end(), parsed.data.begin(), parsed.data.end());
  }
  return out;
}

TEST(H263PayloadTest, TwoThousandBytePictureGoesOutAsTwoPayloads) {
  const auto picture = Picture(2000);
  const auto payloads = VyrH263Rfc4629Build(picture.data(), picture.size(), kMax);
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0].size(), kMax);
  EXPECT_EQ(payloads[0][0], 0x04);  // P: the start code's zero bytes are left out
  EXPECT_EQ(payloads[0][1], 0x00);
  EXPECT_EQ(payloads[0][2], 0x82);
  EXPECT_EQ(payloads[1][0], 0x00);  // a plain continuation
  EXPECT_EQ(payloads[0].size() + payloads[1].size(), 2000u - 2 + 2 * VYR_H263_PAYLOAD_HEADER_SIZE);
  EXPECT_EQ(Depacketize(payloads), picture);
}

// Where the cuts fall: at a start code within the last 200 bytes of a full
// payload, else at the size limit.
TEST(H263PayloadTest, CutsPreferStartCodesNearTheEnd) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> gobs;
    std::vector<size_t> payloadSizes;
  };
  const Case cases[] = {
      {"fits whole", 1200, {}, {1200}},
      {"one byte over", 1201, {}, {1200, 3}},
      {"gob inside the window", 2000, {1100}, {1100, 900}},
      {"gob at the window's start", 2000, {1000}, {1000, 1000}},
      {"gob before the window", 2000, {999}, {1200, 802}},
      {"gob right at the limit", 2000, {1200}, {1200, 800}},
      {"two gobs, the later wins", 2500, {1050, 1150}, {1150, 1200, 152}},
  };
  for (const auto& c : cases) {
    const auto picture = Picture(c.size, c.gobs);
    const auto payloads = VyrH263Rfc4629Build(picture.data(), picture.size(), kMax);
    std::vector<size_t> sizes;
    for (const auto& p : payloads) {
      sizes.push_back(p.size());
      EXPECT_LE(p.size(), kMax) << c.name;
    }
    EXPECT_EQ(sizes, c.payloadSizes) << c.name;
    EXPECT_EQ(Depacketize(payloads), picture) << c.name;
  }
}

// A payload header of the two bytes given, `extra` bytes of an extra
// picture header, then the data 0x12 0x34.
std::vector<uint8_t> WithExtraHeader(uint8_t first, uint8_t second, size_t extra) {
  std::vector<uint8_t> payload{first, second};
  payload.insert(payload.end(), extra, 0xAA);
  payload.push_back(0x12);
  payload.push_back(0x34);
  return payload;
}

TEST(H263PayloadTest, HeaderFieldsAreReadAndSkipped) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool ok;
    std::vector<uint8_t> data;
    bool pictureStart;
  };
  const Case cases[] = {
      {"P with picture start", {0x04, 0x00, 0x80, 0x11}, true, {0, 0, 0x80, 0x11}, true},
      {"P with gob start", {0x04, 0x00, 0x88, 0x11}, true, {0, 0, 0x88, 0x11}, false},
      {"plain", {0x00, 0x00, 0x12, 0x34}, true, {0x12, 0x34}, false},
      {"reserved bits ignored", {0xF8, 0x00, 0x12}, true, {0x12}, false},
      {"VRC byte skipped", {0x02, 0x00, 0x77, 0x12}, true, {0x12}, false},
      {"extra picture header skipped", {0x00, 0x10 | 0x03, 0xAA, 0xBB, 0x12}, true, {0x12}, false},
      {"long extra picture header", {0x01, 0x00, 0x12}, false, {}, false},
      // PLEN's high bit is in the first byte: 32 and 33 bytes of extra header.
      {"32-byte extra picture header", WithExtraHeader(0x01, 0x00, 32), true, {0x12, 0x34}, false},
      {"33-byte extra picture header", WithExtraHeader(0x01, 0x08, 33), true, {0x12, 0x34}, false},
      {"header only", {0x04, 0x00}, false, {}, false},
      {"one byte", {0x04}, false, {}, false},
      {"empty", {}, false, {}, false},
      {"VRC without data", {0x02, 0x00, 0x77}, false, {}, false},
      {"extra header without data", {0x00, 0x10, 0xAA, 0xBB}, false, {}, false},
  };
  for (const auto& c : cases) {
    VyrH263ParsedPayload parsed;
    EXPECT_EQ(VyrH263Rfc4629Parse(c.payload.data(), c.payload.size(), &parsed), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.data, c.data) << c.name;
    EXPECT_EQ(parsed.pictureStart, c.pictureStart) << c.name;
  }
}

TEST(H263PayloadTest, NoRoomOrNoDataBuildsNothing) {
  const auto picture = Picture(100);
  EXPECT_TRUE(VyrH263Rfc4629Build(picture.data(), 0, kMax).empty());
  EXPECT_TRUE(VyrH263Rfc4629Build(nullptr, 10, kMax).empty());
  EXPECT_TRUE(VyrH263Rfc4629Build(picture.data(), picture.size(), VYR_H263_PAYLOAD_HEADER_SIZE).empty());
  EXPECT_EQ(VyrH263Rfc4629Build(picture.data(), picture.size(), VYR_H263_PAYLOAD_HEADER_SIZE + 1).size(), 98u);
}

// Real pictures of the encoder: the first says intra, the next inter, and
// every payload limit round-trips the bytes.
TEST(H263PayloadTest, EncodedPicturesSayTheirTypeAndRoundTrip) {
  const auto pictures = EncodePictures(352, 288, 3);
  ASSERT_EQ(pictures.size(), 3u);
  std::mt19937 random(3);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& bytes = pictures[i].data;
    EXPECT_EQ(pictures[i].intra, i == 0);
    EXPECT_EQ(VyrH263ReadPictureType(bytes.data(), bytes.size()),
              i == 0 ? VYR_H263_PICTURE_INTRA : VYR_H263_PICTURE_INTER);
    for (int round = 0; round < 20; ++round) {
      const size_t limit = 3 + random() % 1500;
      const auto payloads = VyrH263Rfc4629Build(bytes.data(), bytes.size(), limit);
      ASSERT_FALSE(payloads.empty());
      VyrH263ParsedPayload first;
      ASSERT_TRUE(VyrH263Rfc4629Parse(payloads[0].data(), payloads[0].size(), &first));
      EXPECT_TRUE(first.pictureStart);
      EXPECT_EQ(first.pictureType, i == 0 ? VYR_H263_PICTURE_INTRA : VYR_H263_PICTURE_INTER);
      EXPECT_EQ(Depacketize(payloads), bytes) << "limit " << limit;
    }
  }
}

TEST(H263PayloadTest, PictureTypeOfShortOrForeignStarts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    VyrH263PictureType type;
  };
  // PSC 0000 0000 0000 0000 1000 00, TR 8 bits, then PTYPE "10" ...
  const Case cases[] = {
      {"no start code", {0x12, 0x34, 0x56}, VYR_H263_PICTURE_NONE},
      {"gob start", {0x00, 0x00, 0x84, 0x00}, VYR_H263_PICTURE_NONE},
      {"cut in the header", {0x00, 0x00, 0x80, 0x02}, VYR_H263_PICTURE_OTHER},
      // CIF (source format 3), picture coding type 0: intra.
      {"baseline intra", {0x00, 0x00, 0x80, 0x02, 0x0C, 0x00}, VYR_H263_PICTURE_INTRA},
      {"baseline inter", {0x00, 0x00, 0x80, 0x02, 0x0E, 0x00}, VYR_H263_PICTURE_INTER},
      {"forbidden source format", {0x00, 0x00, 0x80, 0x02, 0x00, 0x00}, VYR_H263_PICTURE_OTHER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VyrH263ReadPictureType(c.bytes.data(), c.bytes.size()), c.type) << c.name;
  }
}

}  // namespace
}  // namespace rellix::test
