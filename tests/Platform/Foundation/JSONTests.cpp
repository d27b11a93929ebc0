/*
 * Checks JSON in both directions: values are serialized and parsed back, and fixed texts pin down
 * the exact output and the parser's limits. Failure is an empty optional, with a message in the
 * error string when the caller passes one. What cannot be represented is refused, except that
 * invalid UTF-8 is repaired on writing.
 */
#include "Platform/Foundation/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plat {
namespace {

TEST(JSONTests, RoundTripsEdgeValues) {
  // Includes both ends of int64, the largest finite double (negated) and the smallest positive
  // one, which come back equal only if enough digits are written.
  const Value values[] = {
      Value(),
      Value(true),
      Value(std::numeric_limits<int64_t>::max()),
      Value(std::numeric_limits<int64_t>::min()),
      Value(0),
      Value(2.0),
      Value(0.1),
      Value(-1.7976931348623157e308),
      Value(5e-324),
      Value(""),
      Value("quote \" backslash \\ control \x01 tab \t"),
      Value("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"),
      Value::array({}),
      Value::dictionary({}),
      Value::dictionary({{"nested", Value::array({Value::dictionary({{"deep", Value::array({1, 2.5, "x", Value()})}})})},
                         {"\xf0\x9f\x98\x80 key", false}}),
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.description());
    auto text = JSON::serialize(v);
    ASSERT_TRUE(text.has_value());
    auto back = JSON::parse(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, v) << *text;
  }
}

TEST(JSONTests, ParsesNumbersAsIntegerOrDouble) {
  struct Case {
    const char* text;
    Value expected;
  };
  // A number without a point or exponent is an integer as long as it fits int64. One past the
  // maximum is 2 to the power 63, which a double holds exactly.
  const Case cases[] = {
      {"0", Value(0)},
      {"-0", Value(0)},
      {"9223372036854775807", Value(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
      {"9223372036854775808", Value(9223372036854775808.0)},  // past int64: double
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"-2.5E-3", Value(-0.0025)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = JSON::parse(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.expected);
  }
}

TEST(JSONTests, WritesDataAsBase64AndDatesAsRFC3339) {
  Value v = Value::dictionary({{"d", Data{0, 1, 0xfe, 0xff}}, {"t", Date(1.5)}, {"i", 3}, {"f", 3.0}});
  auto text = JSON::serialize(v);
  ASSERT_TRUE(text.has_value());
  // Keys come out sorted, not in the order given above. The whole double keeps its `.0`, so that
  // it reads back as a double and not as an integer.
  EXPECT_EQ(*text, R"({"d":"AAH+/w==","f":3.0,"i":3,"t":"1970-01-01T00:00:01.500Z"})");
  auto pretty = JSON::serialize(Value::dictionary({{"a", Value::array({1})}}), true);
  EXPECT_EQ(*pretty, "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(JSONTests, RefusesWhatJSONCannotHold) {
  std::string error;
  EXPECT_FALSE(JSON::serialize(Value(std::nan("")), false, &error).has_value());
  EXPECT_FALSE(error.empty());
  // One infinite number refuses the whole array around it; the error argument may be left out.
  EXPECT_FALSE(JSON::serialize(Value::array({HUGE_VAL})).has_value());
  // Invalid UTF-8 in a string is written with U+FFFD, never as broken JSON.
  auto text = JSON::serialize(Value("a\xff" "b"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "\"a\xef\xbf\xbd" "b\"");
}

TEST(JSONTests, MalformedInputFailsWithAMessage) {
  // Among these, `1e400` is well formed but too large for a double, `[1] [2]` has text after a
  // complete value, and `01` has a leading zero. The raw 0xff byte is refused here, although the
  // serializer would replace it.
  const char* inputs[] = {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"unterminated", "[1] [2]", "{\"a\":1e400}",
                          "\"\xff\"", "nan", "01"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    std::string error;
    EXPECT_FALSE(JSON::parse(input, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

TEST(JSONTests, BoundsNesting) {
  // Nesting of exactly the maximum depth must still parse.
  std::string ok(JSON::kMaxDepth, '[');
  ok += std::string(JSON::kMaxDepth, ']');
  EXPECT_TRUE(JSON::parse(ok).has_value());
  // Far beyond the limit, the parser must stop with an error that speaks of depth rather than use
  // up the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  std::string error;
  EXPECT_FALSE(JSON::parse(deep, &error).has_value());
  EXPECT_NE(error.find("deep"), std::string::npos);
}

TEST(JSONTests, RepeatedKeysKeepTheLastValueAndTopLevelFragmentsParse) {
  EXPECT_EQ(*JSON::parse(R"({"a":1,"a":2})"), Value::dictionary({{"a", 2}}));
  EXPECT_EQ(*JSON::parse(" \"text\" "), Value("text"));
  EXPECT_EQ(*JSON::parse("null"), Value());
  // The two escapes are a surrogate pair and must join into one character of four UTF-8 bytes.
  EXPECT_EQ(*JSON::parse(R"("\ud83d\ude00")"), Value("\xf0\x9f\x98\x80"));
}

}  // namespace
}  // namespace plat
