/*
 * Checks the value type that holds null, booleans, numbers, strings, data, dates, arrays and
 * dictionaries. Scalars convert to one another leniently, while equality stays strict about type.
 * Reading as the wrong container yields something empty, but subscripting a number to write kills
 * the process. The last tests cover which trees count as property lists and the exact text of
 * descriptions.
 */
#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plat {
namespace {

TEST(ValueTests, NumberConversionsFollowThePlatformsNumberObjects) {
  struct Case {
    Value value;
    bool asBool;
    int64_t asInt;
    double asDouble;
  };
  // Doubles truncate toward zero, so -7.9 gives -7, and values beyond 64 bits stop at the nearest
  // limit. Strings yield their leading number after spaces, so "  12abc" gives 12. Their truth is
  // judged separately: "YES" is true yet counts as 0, and "000" is false.
  const Case cases[] = {
      {Value(true), true, 1, 1.0},
      {Value(false), false, 0, 0.0},
      {Value(42), true, 42, 42.0},
      {Value(-7.9), true, -7, -7.9},
      {Value(0.0), false, 0, 0.0},
      {Value(1e300), true, std::numeric_limits<int64_t>::max(), 1e300},
      {Value(-1e300), true, std::numeric_limits<int64_t>::min(), -1e300},
      {Value(std::nan("")), false, 0, std::nan("")},
      {Value("  12abc"), true, 12, 12.0},
      {Value("-3.5"), true, -3, -3.5},
      {Value("YES"), true, 0, 0.0},
      {Value("true"), true, 0, 0.0},
      {Value("no"), false, 0, 0.0},
      {Value("007"), true, 7, 7.0},
      {Value("000"), false, 0, 0.0},
      {Value("99999999999999999999"), true, std::numeric_limits<int64_t>::max(), 1e20},
      {Value("-99999999999999999999"), true, std::numeric_limits<int64_t>::min(), -1e20},
      {Value(), false, 0, 0.0},
      {Value::array({1}), false, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(c.value.boolValue(), c.asBool);
    EXPECT_EQ(c.value.int64Value(), c.asInt);
    // NaN equals nothing, itself included, so the comparison below would fail for it.
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(c.value.doubleValue()));
    } else {
      EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.asDouble);
    }
  }
  EXPECT_EQ(Value(int64_t(0x100000001)).intValue(), 1);  // 32-bit truncation like a C cast
}

TEST(ValueTests, EqualityIsByTypeAndContents) {
  EXPECT_EQ(Value(1), Value(int64_t(1)));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_EQ(Value(Data{1, 2}), Value(Data{1, 2}));
  EXPECT_EQ(Value(Date(5.5)), Value(Date(5.5)));
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));

  Value a = Value::dictionary({{"k", Value::array({1, "two", Value::dictionary({{"x", 3.5}})})}});
  Value b = a;
  EXPECT_EQ(a, b);
  (*b["k"].arrayIf())[2]["x"] = 4.5;  // copies are deep
  EXPECT_NE(a, b);
  // The write through b went to index 2 of its own array, so a still holds 3.5 there.
  EXPECT_EQ(a.find("k")->arrayValue()[2].find("x")->doubleValue(), 3.5);
}

TEST(ValueTests, AccessorsOfTheWrongTypeGiveEmptyValues) {
  Value s("text");
  EXPECT_EQ(s.arrayIf(), nullptr);
  EXPECT_TRUE(s.arrayValue().empty());
  EXPECT_TRUE(s.dictionaryValue().empty());
  EXPECT_TRUE(s.dataValue().empty());
  EXPECT_EQ(s.find("x"), nullptr);
  EXPECT_EQ(s.count(), 0u);
  // Unlike the container accessors, this one converts: true becomes "1", and 0.1 prints without
  // binary rounding digits.
  EXPECT_EQ(Value(12).stringValue(), "12");
  EXPECT_EQ(Value(true).stringValue(), "1");
  EXPECT_EQ(Value(0.1).stringValue(), "0.1");

  Value null;
  null["a"]["b"] = 1;  // a null value becomes a dictionary on first subscript
  EXPECT_EQ(null.find("a")->find("b")->int64Value(), 1);
  EXPECT_DEATH({ Value(3)["k"] = 1; }, "operator\\[\\] on a integer value");
}

TEST(ValueTests, PropertyListCompatibilityRejectsNestedNull) {
  // Empty data and a date of zero still count as values; only null disqualifies a tree, at
  // whatever depth these cases put it.
  EXPECT_TRUE(Value::dictionary({{"a", Value::array({1, "x", Data{}, Date(0)})}}).isPropertyListCompatible());
  EXPECT_FALSE(Value().isPropertyListCompatible());
  EXPECT_FALSE(Value::dictionary({{"a", Value::array({1, Value()})}}).isPropertyListCompatible());
}

TEST(ValueTests, DescriptionShowsStructure) {
  Value v = Value::dictionary(
      {{"name", "Ann Lee"}, {"n", 3}, {"blob", Data{0xde, 0xad, 0xbe, 0xef, 0x01}}, {"list", Value::array({true, 1.5})}});
  // Keys print in sorted order, not as inserted, and data bytes are grouped by four.
  EXPECT_EQ(v.description(),
            "{\n"
            "    blob = <deadbeef 01>;\n"
            "    list = (\n"
            "        true,\n"
            "        1.5\n"
            "    );\n"
            "    n = 3;\n"
            "    name = \"Ann Lee\";\n"
            "}");
  EXPECT_EQ(Value("a\"b\n").description(), "\"a\\\"b\\n\"");
  EXPECT_EQ(Value().description(), "<null>");
  // Dates count seconds from 1970 in UTC, so 0.25 prints as 250 milliseconds.
  EXPECT_EQ(Value(Date(0.25)).description(), "1970-01-01T00:00:00.250Z");
}

}  // namespace
}  // namespace plat
