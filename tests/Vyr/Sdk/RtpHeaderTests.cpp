// RTP headers: every count and length of a received header is checked
// against the packet; the generator starts below the sequence wrap; the
// transport manager keeps one transport per type name; NTP conversions.
#include <gtest/gtest.h>

#include <vector>

#include "Vyr/Sdk/VyrRtpHeader.h"
#include "Vyr/Sdk/VyrTime.h"
#include "Vyr/Sdk/VyrTransport.h"

namespace {

// The header tests make packets as byte vectors, either with the writer or by hand from a 12-byte
// fixed header, and give them to the parser, which reports the payload as an offset and a size.
// Packet appends a filler payload to a head, and some cases then overwrite its last byte with a
// padding count. The generator, manager and time tests stand alone, but the manager's table is
// shared by the process, so that test takes out what it put in.
std::vector<uint8_t> Packet(std::vector<uint8_t> head, size_t payload) {
  head.insert(head.end(), payload, 0xAB);
  return head;
}

TEST(VyrRtpHeaderTest, WrittenHeadersReadBack) {
  VyrRtpHeader header;
  header.marker = true;
  header.payloadType = 96;
  header.sequenceNumber = 0xFFFF;
  header.timestamp = 0x01020304;
  header.ssrc = 0xDEADBEEF;
  header.csrcs = {1, 2};
  ASSERT_TRUE(VyrRtpHeaderSetExtension(&header, 0xBEDE, {0x72, 0, 0, 1}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(VyrRtpHeaderWrite(header, &bytes));
  // The fixed 12 bytes, two CSRCs of 4, the 4-byte extension head and 4 bytes of extension data
  // make 28, so with three payload bytes behind it the parser should answer offset 28 and size 3.
  ASSERT_EQ(bytes.size(), VyrRtpHeaderGetSize(header));
  bytes.insert(bytes.end(), {9, 9, 9});
  VyrRtpHeader back;
  size_t offset = 0, size = 0;
  ASSERT_TRUE(VyrRtpHeaderParse(bytes.data(), bytes.size(), &back, &offset, &size));
  EXPECT_TRUE(back.marker);
  EXPECT_EQ(back.payloadType, 96);
  EXPECT_EQ(back.sequenceNumber, 0xFFFF);
  EXPECT_EQ(back.timestamp, 0x01020304u);
  EXPECT_EQ(back.ssrc, 0xDEADBEEFu);
  EXPECT_EQ(back.csrcs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(back.extensionProfile, 0xBEDE);
  EXPECT_EQ(back.extension, (std::vector<uint8_t>{0x72, 0, 0, 1}));
  EXPECT_EQ(offset, bytes.size() - 3);
  EXPECT_EQ(size, 3u);
}

TEST(VyrRtpHeaderTest, MalformedHeadersAreRefused) {
  const std::vector<uint8_t> fixed = {0x80, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  // The first byte holds the version, two flags and the CSRC count: 0x80 is version 2 alone, 0xA0
  // adds padding, 0x90 adds an extension, and 0x82 announces two CSRCs.
  auto with = [&](uint8_t first, std::vector<uint8_t> more, size_t payload) {
    std::vector<uint8_t> p = fixed;
    p[0] = first;
    p.insert(p.end(), more.begin(), more.end());
    return Packet(p, payload);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // The last byte of a padded packet counts the padding, itself included. With 4 bytes after the
  // header, a count of 4 leaves an empty payload, 5 would reach back into the header, and 0 cannot
  // be right because the count byte is padding too.
  std::vector<uint8_t> padded = with(0xA0, {}, 4);
  padded.back() = 4;
  std::vector<uint8_t> overPadded = with(0xA0, {}, 4);
  overPadded.back() = 5;
  std::vector<uint8_t> zeroPadded = with(0xA0, {}, 4);
  zeroPadded.back() = 0;
  // Refused cases stand next to accepted ones that differ little. Two CSRCs need 12 + 8 = 20
  // bytes, so 16 are refused; an extension length of 2 words promises 8 bytes where 4 follow,
  // while a length of 1 fits exactly.
  const Case cases[] = {
      {"plain", with(0x80, {}, 10), true},
      {"eleven bytes", std::vector<uint8_t>(fixed.begin(), fixed.end() - 1), false},
      {"version 1", with(0x40, {}, 10), false},
      {"two CSRCs, room for one", with(0x82, {0, 0, 0, 1}, 0), false},
      {"two CSRCs", with(0x82, {0, 0, 0, 1, 0, 0, 0, 2}, 0), true},
      {"extension head cut", with(0x90, {0xBE, 0xDE}, 0), false},
      {"extension longer than the packet", with(0x90, {0xBE, 0xDE, 0, 2, 1, 2, 3, 4}, 0), false},
      {"extension of one word", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4}, 0), true},
      {"padding all of the payload", padded, true},
      {"padding past the payload", overPadded, false},
      {"padding count zero", zeroPadded, false},
  };
  for (const auto& c : cases) {
    VyrRtpHeader header;
    size_t offset = 0, size = 0;
    EXPECT_EQ(VyrRtpHeaderParse(c.bytes.data(), c.bytes.size(), &header, &offset, &size), c.ok) << c.what;
    // The sum may be less than the packet, since padding is left out of the size: the fully padded
    // case gives 12 + 0 of 16 bytes.
    if (c.ok) {
      EXPECT_LE(offset + size, c.bytes.size()) << c.what;
    }
  }
}

TEST(VyrRtpHeaderTest, UnwritableHeadersAreRefused) {
  VyrRtpHeader header;
  // The payload type has 7 bits, so 127 is the largest; 128 would spill into the marker bit.
  header.payloadType = 128;
  std::vector<uint8_t> out;
  EXPECT_FALSE(VyrRtpHeaderWrite(header, &out));
  // Made valid again, so that only the CSRC count can cause the next refusal. That count has 4
  // bits and stops at 15.
  header.payloadType = 0;
  header.csrcs.assign(16, 1);
  EXPECT_FALSE(VyrRtpHeaderWrite(header, &out));
  // An extension's length is written in 32-bit words, so three bytes cannot be expressed.
  EXPECT_FALSE(VyrRtpHeaderSetExtension(&header, 0xBEDE, {1, 2, 3}));
}

TEST(VyrRtpHeaderGeneratorTest, StartsBelowTheWrapAndCountsUp) {
  for (uint32_t seed = 1; seed < 50; ++seed) {
    VyrRtpHeaderGenerator generator(seed);
    const VyrRtpHeader first = generator.Next(96, false, 0);
    // A start of at most 0x7FFF leaves at least 32,768 steps before the number reaches 0xFFFF.
    EXPECT_LT(first.sequenceNumber, 0x8000) << seed;
    const VyrRtpHeader second = generator.Next(96, true, 3000);
    EXPECT_EQ(second.sequenceNumber, static_cast<uint16_t>(first.sequenceNumber + 1));
    EXPECT_EQ(second.timestamp, first.timestamp + 3000);
    EXPECT_EQ(second.ssrc, generator.ssrc());
  }
  EXPECT_NE(VyrRtpHeaderGenerator(1).ssrc(), VyrRtpHeaderGenerator(2).ssrc());
}

// A transport with nothing but a name, enough for the manager's table. It keeps the pointer and
// not the text, so the name must outlive it, as the string literals here do.
class NamedTransport : public VyrTransport {
 public:
  explicit NamedTransport(const char* name) : name_(name) {}
  const char* TypeName() const override { return name_; }
  std::unique_ptr<VyrTransportConnection> CreateConnection(const VyrTransportAddress&, VyrComponentType) override {
    return nullptr;
  }

 private:
  const char* name_;
};

TEST(VyrTransportManagerTest, OneTransportPerTypeName) {
  NamedTransport first("TEST-A"), second("TEST-A"), other("TEST-B");
  ASSERT_TRUE(VyrTransportManagerRegister(&first));
  // A different object with the same name is refused, and the lookup below shows that the first
  // one stays in place.
  EXPECT_FALSE(VyrTransportManagerRegister(&second));
  ASSERT_TRUE(VyrTransportManagerRegister(&other));
  EXPECT_EQ(VyrTransportManagerFind("TEST-A"), &first);
  EXPECT_EQ(VyrTransportManagerFind("TEST-B"), &other);
  EXPECT_EQ(VyrTransportManagerFind("TEST-C"), nullptr);
  EXPECT_TRUE(VyrTransportManagerUnregister("TEST-A"));
  EXPECT_FALSE(VyrTransportManagerUnregister("TEST-A"));
  EXPECT_EQ(VyrTransportManagerFind("TEST-A"), nullptr);
  // The manager hands back the registered pointers themselves, and these transports are locals, so
  // both names must be gone before the test returns.
  EXPECT_TRUE(VyrTransportManagerUnregister("TEST-B"));
  VyrTransportAddress address;
  EXPECT_TRUE(first.SetAddressOwner(&address, &first));
  EXPECT_TRUE(address.hasOwner);
}

TEST(VyrTimeTest, NtpFormsOfWallTimes) {
  // 1970 is 2208988800 s after 1900; half a second is half the fraction.
  EXPECT_EQ(VyrTimeToNtp(0), 2208988800ULL << 32);
  EXPECT_EQ(VyrTimeToNtp(VYR_TIME_NANOS_PER_SECOND / 2) & 0xFFFFFFFFULL, 0x80000000ULL);
  // The short form keeps 16 bits of fraction: half of 65,536 is 0x8000, and 0x10000 is one whole
  // second on the way back.
  EXPECT_EQ(VyrTimeToNtpShort(VYR_TIME_NANOS_PER_SECOND / 2) & 0xFFFF, 0x8000u);
  EXPECT_EQ(VyrTimeFromNtpShortDuration(0x10000), VYR_TIME_NANOS_PER_SECOND);
  EXPECT_EQ(VyrTimeFromNtpShortDuration(0x8000), VYR_TIME_NANOS_PER_SECOND / 2);
}

}  // namespace
