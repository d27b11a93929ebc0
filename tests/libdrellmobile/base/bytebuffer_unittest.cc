/*
 * Tests three groups of byte and text helpers. The byte buffer is written at its end and read from
 * its front, and the tests follow its byte order, failed reads and storage growth. The string
 * helpers are checked for hex output sizes and for how field splitters treat empty fields and
 * quotes. Base64 is taken through round trips and then through a table of decoding flags, where
 * the partial output of a failed decode counts as much as the result.
 */
#include "libdrellmobile/base/bytebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/stringencode.h"

namespace drell_base {
namespace {

TEST(ByteBufferTest, IntegersRoundTripInNetworkOrderAndShortReadsFail) {
  ByteBuffer buffer;
  buffer.WriteUInt8(0x01);
  buffer.WriteUInt16(0x0203);
  buffer.WriteUInt32(0x04050607);
  buffer.WriteUInt64(0x08090a0b0c0d0e0fULL);
  ASSERT_EQ(15u, buffer.Length());
  // The explicit length makes this a comparison of all 15 bytes, 1 + 2 + 4 + 8, most significant
  // byte first.
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 15),
            std::string(buffer.Data(), buffer.Length()));
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  EXPECT_TRUE(buffer.ReadUInt8(&u8));
  EXPECT_TRUE(buffer.ReadUInt16(&u16));
  EXPECT_TRUE(buffer.ReadUInt32(&u32));
  EXPECT_TRUE(buffer.ReadUInt64(&u64));
  EXPECT_EQ(0x01, u8);
  EXPECT_EQ(0x0203, u16);
  EXPECT_EQ(0x04050607u, u32);
  EXPECT_EQ(0x08090a0b0c0d0e0fULL, u64);
  // All 15 bytes are read by now, so the call must fail before it stores anything through the null
  // pointer.
  EXPECT_FALSE(buffer.ReadUInt8(nullptr));

  ByteBuffer three("abc", 3);
  EXPECT_FALSE(three.ReadUInt32(&u32));
  EXPECT_EQ(3u, three.Length());  // the read position did not move
  std::string s;
  EXPECT_TRUE(three.ReadString(&s, 2));
  EXPECT_EQ("ab", s);
  // One byte is left. Asking for two fails and takes nothing, which is why consuming one still
  // works on the next line.
  EXPECT_FALSE(three.Consume(2));
  EXPECT_TRUE(three.Consume(1));
  EXPECT_EQ(0u, three.Length());
}

TEST(ByteBufferTest, HostOrderKeepsTheMemoryRepresentation) {
  ByteBuffer buffer(ByteBuffer::ORDER_HOST);
  buffer.WriteUInt32(0x01020304);
  uint32_t raw;
  // Copying the raw bytes into an integer compares them in the machine's own order, so the test
  // holds on little-endian and big-endian hosts alike.
  std::memcpy(&raw, buffer.Data(), 4);
  EXPECT_EQ(0x01020304u, raw);
  uint32_t back;
  EXPECT_TRUE(buffer.ReadUInt32(&back));
  EXPECT_EQ(0x01020304u, back);
}

TEST(ByteBufferTest, GrowthAndCompactionBumpTheVersion) {
  ByteBuffer buffer;
  EXPECT_EQ(4096u, buffer.Capacity());
  std::string data(5000, 'x');
  buffer.WriteString(data);
  // 5000 bytes do not fit in 4096; the new capacity is one and a half times the old.
  EXPECT_EQ(6144u, buffer.Capacity());
  EXPECT_EQ(1, buffer.version());
  EXPECT_EQ(data, std::string(buffer.Data(), buffer.Length()));

  // Reading most of it, then writing again, compacts in place.
  EXPECT_TRUE(buffer.Consume(4990));
  // Ten bytes are unread. Appending 1200 behind the 5000 already written would need 6200, past the
  // 6144 available, but 10 + 1200 = 1210 fits once the unread bytes move to the front. The move
  // changes where the data lies, so the version goes up again.
  buffer.WriteString(std::string(1200, 'y'));
  EXPECT_EQ(2, buffer.version());
  EXPECT_EQ(1210u, buffer.Length());
  EXPECT_EQ(std::string(10, 'x') + std::string(1200, 'y'), std::string(buffer.Data(), buffer.Length()));
}

TEST(StringEncodeTest, HexEncoding) {
  const char bytes[] = {0x0a, static_cast<char>(0xff)};
  EXPECT_EQ("0aff", HexEncode(bytes, 2));
  EXPECT_EQ("0a:ff", HexEncodeWithDelimiter(bytes, 2, ':'));
  EXPECT_EQ("", HexEncode(bytes, 0));
  char out[8];
  EXPECT_EQ(0u, HexEncodeInto(out, 4, bytes, 2, 0));  // the terminator needs a fifth byte
  EXPECT_EQ(4u, HexEncodeInto(out, 5, bytes, 2, 0));
  EXPECT_STREQ("0aff", out);
  // With a delimiter the text is "0a:ff", five characters, so the terminator needs a sixth byte.
  EXPECT_EQ(0u, HexEncodeInto(out, 5, bytes, 2, ':'));
}

TEST(StringEncodeTest, FieldSplitting) {
  std::vector<std::string> fields;
  // tokenize drops empty fields, while split below keeps them: four commas always make five
  // fields. Both replace what the vector held.
  EXPECT_EQ(2u, tokenize(",a,,b,", ',', &fields));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), fields);
  EXPECT_EQ(5u, split(",a,,b,", ',', &fields));
  EXPECT_EQ((std::vector<std::string>{"", "a", "", "b", ""}), fields);
  // Even an empty string splits into one field, the empty one.
  EXPECT_EQ(1u, split("", ',', &fields));
  EXPECT_EQ(3u, tokenize_with_marks("a \"b c\" d", ' ', '"', '"', &fields));
  EXPECT_EQ((std::vector<std::string>{"a", "b c", "d"}), fields);
  // An unterminated mark leaves the rest to plain tokenizing.
  EXPECT_EQ(2u, tokenize_with_marks("a \"b", ' ', '"', '"', &fields));
  EXPECT_EQ((std::vector<std::string>{"a", "\"b"}), fields);
  EXPECT_EQ(0u, tokenize_append("a", ' ', nullptr));
  fields = {"x"};
  // The count returned covers the whole vector, "x" included, not just the two fields added.
  EXPECT_EQ(3u, tokenize_append("y z", ' ', &fields));
}

TEST(Base64Test, EncodeAndRoundTripEveryLength) {
  std::string out;
  Base64::EncodeFromArray("abc", 3, &out);
  EXPECT_EQ("YWJj", out);
  Base64::EncodeFromArray("ab", 2, &out);
  EXPECT_EQ("YWI=", out);
  Base64::EncodeFromArray("a", 1, &out);
  EXPECT_EQ("YQ==", out);
  std::string data;
  // Lengths 1 to 70 pass through each remainder modulo 3, so endings with no, one and two padding
  // characters all occur. The multiplier spreads the bytes over values above 127 too.
  for (int i = 0; i < 70; ++i) {
    data.push_back(static_cast<char>(i * 37));
    Base64::EncodeFromArray(data.data(), data.size(), &out);
    std::string back;
    ASSERT_TRUE(Base64::DecodeFromArray(out.data(), out.size(), Base64::DO_STRICT, &back, nullptr)) << out;
    EXPECT_EQ(data, back);
  }
}

TEST(Base64Test, DecodeFlags) {
  // The flags add one value from each of three groups: 21 is 1 + 4 + 16. Going by the rows, 1, 2
  // and 3 choose which foreign characters are skipped, 4, 8 and 12 whether padding is required,
  // optional or forbidden, and 16, 32 and 48 how the input may end. Three characters carry 18
  // bits, two bytes and two bits over: those two bits are 00 in "YWI" but 01 in "YWJ", which is
  // why only the latter leaves stray bits.
  struct Case {
    const char* in;
    int flags;
    bool ok;
    const char* out;
  } cases[] = {
      {"YWJj", 21, true, "abc"},
      {"YWI=", 21, true, "ab"},
      {"YWI", 21, false, "ab"},   // padding required
      {"YWI", 25, true, "ab"},    // padding optional
      {"YW Jj", 21, false, "a"},  // strict stops at the blank
      {"YW Jj", 22, true, "abc"}, // white space allowed
      {"YW*Jj", 22, false, "a"},
      {"YW*Jj", 23, true, "abc"},  // anything goes
      {"YWI=", 12 | 1 | 16, false, "ab"},  // padding forbidden
      {"YWJ", 1 | 8 | 32, false, "ab"},    // stray bits left over
      {"YWJ", 1 | 8 | 48, true, "ab"},
      {"", 21, true, ""},
      {"QQ=A", 21, false, "A"},      // data after the padding
      {"QQ==QQ==", 21, false, "A"},  // a second group behind a padded one
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.ok, Base64::DecodeFromArray(c.in, std::strlen(c.in), c.flags, &out, nullptr))
        << c.in << " " << c.flags;
    // Checked for failing rows as well: the bytes decoded before the failure stay in the output.
    EXPECT_EQ(c.out, out) << c.in << " " << c.flags;
  }
  size_t used = 0;
  std::string out;
  Base64::DecodeFromArray("YWI=!", 5, 1 | 8 | 48, &out, &used);
  // Decoding stops at the "!", and the count includes the padding character before it.
  EXPECT_EQ(4u, used);
}

TEST(Base64Test, CharacterHelpers) {
  EXPECT_TRUE(Base64::IsBase64Encoded("abc+/09"));
  EXPECT_TRUE(Base64::IsBase64Encoded(""));
  // Padding is not part of the alphabet, so a padded string does not pass.
  EXPECT_FALSE(Base64::IsBase64Encoded("YWI="));
  char next;
  EXPECT_TRUE(Base64::GetNextBase64Char('A', &next));
  EXPECT_EQ('B', next);
  // The last character of the alphabet wraps round to the first.
  EXPECT_TRUE(Base64::GetNextBase64Char('/', &next));
  EXPECT_EQ('A', next);
  EXPECT_FALSE(Base64::GetNextBase64Char('=', &next));
  EXPECT_FALSE(Base64::GetNextBase64Char('A', nullptr));
}

}  // namespace
}  // namespace drell_base
