/*
 * Checks percent-encoding per URL part, form encoding, and strict decoding, mostly through tables
 * of input and expected text. The character class decides which bytes may stay as they are;
 * decoding needs no class and turns the escapes back, or gives no value when an escape or the
 * resulting text is bad.
 */
#include "Platform/Foundation/PercentEncoding.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(PercentEncodingTests, EncodesByCharacterClass) {
  // Mixes URL delimiters, a literal percent sign and a two-byte UTF-8 letter, so neighbouring
  // classes differ visibly: Path keeps the slash that PathSegment escapes.
  const std::string text = "a b/c?d#e&f=g+h@i:j%k~l\xc3\xa9";
  struct Case {
    URLCharacterClass cls;
    const char* expected;
  };
  const Case cases[] = {
      {URLCharacterClass::Unreserved, "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh%40i%3Aj%25k~l%C3%A9"},
      {URLCharacterClass::User, "a%20b%2Fc%3Fd%23e&f=g+h%40i%3Aj%25k~l%C3%A9"},
      {URLCharacterClass::Host, "a%20b%2Fc%3Fd%23e&f=g+h%40i%3Aj%25k~l%C3%A9"},
      {URLCharacterClass::PathSegment, "a%20b%2Fc%3Fd%23e&f=g+h@i:j%25k~l%C3%A9"},
      {URLCharacterClass::Path, "a%20b/c%3Fd%23e&f=g+h@i:j%25k~l%C3%A9"},
      {URLCharacterClass::Query, "a%20b/c?d%23e&f=g+h@i:j%25k~l%C3%A9"},
      {URLCharacterClass::QueryItem, "a%20b/c?d%23e%26f%3Dg%2Bh@i:j%25k~l%C3%A9"},
      {URLCharacterClass::Fragment, "a%20b/c?d%23e&f=g+h@i:j%25k~l%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cls));
    EXPECT_EQ(percentEncode(text, c.cls), c.expected);
    // Decoding gives the same text for each class, and a plus stays a plus here.
    EXPECT_EQ(percentDecode(c.expected), text);
  }
}

TEST(PercentEncodingTests, FormEncodingWritesSpaceAsPlusAndEscapesTheRest) {
  EXPECT_EQ(formURLEncode("a b&c%d!*'();:@=+$,/?#[]~-._"),
            "a+b%26c%25d%21%2A%27%28%29%3B%3A%40%3D%2B%24%2C%2F%3F%23%5B%5D~-._");
  EXPECT_EQ(formURLEncode("\xe6\x97\xa5"), "%E6%97%A5");
  // A raw plus becomes a space while %2B becomes a plus, so plus signs must be replaced before the
  // escapes are resolved.
  EXPECT_EQ(formURLDecode("a+b%2Bc"), "a b+c");
}

TEST(PercentEncodingTests, DecodingRefusesMalformedEscapesAndBadText) {
  struct Case {
    const char* text;
    PercentDecoding mode;
    // No value means refused, which differs from an empty result. The row with %00 passes a length
    // of 2 because the string would otherwise end at the NUL.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"%41%62c", PercentDecoding::UTF8, "Abc"},
      {"%e6%97%a5", PercentDecoding::UTF8, "\xe6\x97\xa5"},
      {"plain+plus", PercentDecoding::UTF8, "plain+plus"},
      {"%", PercentDecoding::UTF8, std::nullopt},
      {"%4", PercentDecoding::UTF8, std::nullopt},
      {"%zz", PercentDecoding::UTF8, std::nullopt},
      {"%FF", PercentDecoding::UTF8, std::nullopt},        // not UTF-8
      {"%C3%A9", PercentDecoding::ASCII, std::nullopt},    // not ASCII
      {"%7E%00", PercentDecoding::ASCII, std::string("~\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text, c.mode), c.expected);
  }
}

}  // namespace
}  // namespace plat
