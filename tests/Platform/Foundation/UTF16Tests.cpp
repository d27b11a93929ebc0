#include "Platform/Foundation/UTF16.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

// "a" (1 byte, 1 unit), "é" (2, 1), "日" (3, 1), "😀" (4 bytes, 2 units).
const std::string kMixed = "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80z";

TEST(UTF16Tests, LengthCountsUnitsAndSurrogatePairs) {
  struct Case {
    std::string text;
    size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {kMixed, 6},
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 5},  // man ZWJ woman
      {"\xff", 1},                                          // bad lead byte
      {"a\xc3", 2},                                         // truncated pair
      {"\xe6\x97", 2},                                      // truncated triple: one unit per byte
      {"\xc0\xaf", 2},                                      // overlong "/"
      {"\xed\xa0\x80", 3},                                  // encoded surrogate
      {"\xf4\x90\x80\x80", 4},                              // above U+10FFFF
      {"\x80\x80", 2},                                      // stray continuations
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16::length(c.text), c.units);
    EXPECT_EQ(utf16::toUTF16(c.text).size(), c.units);
  }
}

TEST(UTF16Tests, IndexAndByteOffsetTranslateBothWays) {
  // index → offset: 0→0 a, 1→1 é, 2→3 日, 3→6 😀, 4→6 (inside the pair), 5→10 z, 6→11 end.
  const size_t offsets[] = {0, 1, 3, 6, 6, 10, 11, 11};
  for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(utf16::byteOffsetForIndex(kMixed, i), offsets[i]);
  }
  // offset → index; an offset inside a sequence counts from its start.
  const size_t indexes[] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5, 6, 6};
  for (size_t o = 0; o < sizeof indexes / sizeof indexes[0]; ++o) {
    SCOPED_TRACE(o);
    EXPECT_EQ(utf16::indexForByteOffset(kMixed, o), indexes[o]);
  }
}

TEST(UTF16Tests, SubstringNeverSplitsASequence) {
  struct Case {
    size_t location, length;
    std::string expected;
  };
  const Case cases[] = {
      {0, 1, "a"},
      {1, 2, "\xc3\xa9\xe6\x97\xa5"},
      {3, 2, "\xf0\x9f\x98\x80"},
      {3, 1, ""},                  // half a pair: the end rounds down to the pair's start
      {4, 1, "\xf0\x9f\x98\x80"},  // starts inside the pair: from the pair's start
      {5, 100, "z"},
      {100, 5, ""},
      {2, SIZE_MAX, "\xe6\x97\xa5\xf0\x9f\x98\x80z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.location) + "+" + std::to_string(c.length));
    EXPECT_EQ(utf16::substring(kMixed, c.location, c.length), c.expected);
  }
  EXPECT_EQ(utf16::substringToIndex(kMixed, 3), "a\xc3\xa9\xe6\x97\xa5");
  EXPECT_EQ(utf16::substringFromIndex(kMixed, 5), "z");
  // Invalid bytes are one unit each and come out unchanged.
  EXPECT_EQ(utf16::substring("a\xff\xfe" "b", 1, 2), "\xff\xfe");
}

TEST(UTF16Tests, ConversionRoundTripsAndReplacesBadInput) {
  std::u16string units = utf16::toUTF16(kMixed);
  ASSERT_EQ(units.size(), 6u);
  EXPECT_EQ(units[3], 0xD83D);
  EXPECT_EQ(units[4], 0xDE00);
  EXPECT_EQ(utf16::fromUTF16(units), kMixed);
  EXPECT_EQ(utf16::fromUTF16(u"a\xD83D" "b"), "a\xef\xbf\xbd" "b");  // lone high surrogate
  EXPECT_EQ(utf16::fromUTF16(std::u16string(1, char16_t(0xDE00))), "\xef\xbf\xbd");
  EXPECT_EQ(utf16::toUTF16("\xff"), std::u16string(1, char16_t(0xFFFD)));

  EXPECT_TRUE(utf16::isValidUTF8(kMixed));
  EXPECT_FALSE(utf16::isValidUTF8("a\xc3"));
  EXPECT_EQ(utf16::sanitized("a\xc3" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(utf16::length(utf16::sanitized("\xe6\x97")), 2u);  // agrees with the unit count
}

}  // namespace
}  // namespace plat
