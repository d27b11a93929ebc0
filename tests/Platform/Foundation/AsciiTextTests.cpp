#include "Platform/Foundation/AsciiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AsciiText, LowercaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(plat::lowercase("Set-Cookie: ABC xyz 09 @[`{"), "set-cookie: abc xyz 09 @[`{");
  // UTF-8 bytes (here "Ä" and "İ") are left as they are, whatever the locale.
  EXPECT_EQ(plat::lowercase("\xC3\x84\xC4\xB0X"), "\xC3\x84\xC4\xB0x");
  EXPECT_EQ(plat::lowercase(""), "");
  static_assert(plat::lowercaseChar('Z') == 'z' && plat::lowercaseChar('[') == '[');
}

TEST(AsciiText, TrimTakesTheGivenBlanksFromEachEnd) {
  struct Case {
    std::string_view input, blanks, expected;
  } cases[] = {
      {"  value\t", plat::kSpaceAndTab, "value"},
      {" \r\n value \r\n", plat::kWhiteSpace, "value"},
      {"\v\fa b\f", plat::kWhiteSpace, "a b"},
      {"value\r\n", plat::kSpaceAndTab, "value\r\n"},  // a cookie attribute keeps what is not a blank
      {" \t ", plat::kSpaceAndTab, ""},
      {"", plat::kWhiteSpace, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::trimmedView(c.input, c.blanks), c.expected) << c.input;
    EXPECT_EQ(plat::trim(c.input, c.blanks), c.expected) << c.input;
  }
  // A header line as read: blanks before the value, and its line end after.
  EXPECT_EQ(plat::trimmedView("\t text/html \r\n", plat::kSpaceAndTab, " \t\r\n"), "text/html");
  EXPECT_EQ(plat::trimmedView("\r\ntext", plat::kSpaceAndTab, " \t\r\n"), "\r\ntext");
}

TEST(AsciiText, SplitAtKeepsEveryFieldEmptyOnesIncluded) {
  using Parts = std::vector<std::string>;
  const struct {
    std::string_view input;
    char separator;
    Parts expected;
  } cases[] = {
      {"a=1&b=2", '&', {"a=1", "b=2"}},
      {"en_GB", '_', {"en", "GB"}},
      {"plain", '.', {"plain"}},
      {"", ':', {""}},
      {"a..b", '.', {"a", "", "b"}},
      {".a.", '.', {"", "a", ""}},
      {":", ':', {"", ""}},
      {"x=\xC3\xA9=y", '=', {"x", "\xC3\xA9", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::splitAt(c.input, c.separator), c.expected) << c.input;
}

}  // namespace
