/*
 * Checks Base64 encoding with both alphabets and the lenient decoder, which reads text in groups
 * of four characters, accepts missing padding and never reports an error.
 */
#include "Common/Source/KRCBase64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encode(const std::string& bytes, const char* alphabet = kKRCBase64StandardAlphabet) {
  // The value() call throws when the encoder refuses its input, so this helper suits only valid
  // alphabets; refusals are tested on the function itself.
  return KRCBase64EncodeWithAlphabet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), alphabet).value();
}

std::string decode(const std::string& text) {
  const plat::Data data = KRCBase64Decode(text);
  return std::string(data.begin(), data.end());
}

TEST(KRCBase64Test, EncodesTheStandardVectors) {
  const struct {
    const char *bytes, *text;
  } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(encode(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(decode(v.text), v.bytes) << v.text;
  }
}

TEST(KRCBase64Test, URLSafeAlphabetAndNullInput) {
  // The 24 bits split into 62, 63, 62, 63, the only two values for which the alphabets differ.
  EXPECT_EQ(encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(encode("\xfb\xff\xbf", kKRCBase64URLSafeAlphabet), "-_-_");
  // A null pointer gives no value, unlike empty input, which encodes to an empty string.
  EXPECT_EQ(KRCBase64EncodeWithAlphabet(nullptr, 0, kKRCBase64StandardAlphabet), std::nullopt);
  const uint8_t byte = 0;
  EXPECT_EQ(KRCBase64EncodeWithAlphabet(&byte, 1, "short"), std::nullopt);
}

TEST(KRCBase64Test, DecodedLengthFollowsThePadding) {
  EXPECT_EQ(KRCBase64Decode("QUJD").size(), 3u);
  EXPECT_EQ(KRCBase64Decode("QUI=").size(), 2u);
  EXPECT_EQ(KRCBase64Decode("QQ==").size(), 1u);
  EXPECT_EQ(KRCBase64Decode("QUI").size(), 2u) << "padding may be left out";
  EXPECT_TRUE(KRCBase64Decode("").empty());
  EXPECT_TRUE(KRCBase64Decode("====").empty());
  EXPECT_EQ(decode("QUJDR"), "ABC") << "a lone last character gives no byte";
}

// The push channel's decoder is lenient: nothing is skipped, and a
// character outside the alphabet counts as 0.
TEST(KRCBase64Test, LineBreakIsDecodedAsZeroNotSkipped) {
  // Nine characters make two groups and a lone last one, hence six bytes. The second group is read
  // as 0, 16, 20, 9, which gives 01 05 09, and the final D yields nothing.
  const plat::Data data = KRCBase64Decode("QUJD\nQUJD");
  ASSERT_EQ(data.size(), 6u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "ABC");
  EXPECT_EQ(data[3], 0x01) << "\\n read as 0 shifts what follows";
  EXPECT_EQ(KRCBase64Decode("\xc3\xa9==")[0], 0);
}

}  // namespace
