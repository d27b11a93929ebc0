/*
 * Tests the XML property list reader and writer against each other and against Python's plistlib.
 * Values go out through the serializer and come back through the parser, or through a small Python
 * script that prints what it read in a tagged JSON form; canonical() builds the same form from our
 * values so that both can be compared. Further tests cover random values, values the format cannot
 * hold, malformed input and hand-written files. The tests that run the script need a Python
 * interpreter at the fixed path.
 */
#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

// Python's plistlib is the reference reader and writer of the XML format.
constexpr const char* kPython = "/usr/bin/python3";

// Each value is printed as a pair of tag and content, since plain JSON would not tell a date or
// data from a string. Bool is tested before int because a Python bool is also an int. Integers
// travel as text and reals as the hex of their big-endian bytes, so no digits are lost on the way.
constexpr const char* kOracleScript = R"PY(
import base64, datetime, json, plistlib, struct, sys

def enc(v):
    if isinstance(v, bool): return ["bool", v]
    if isinstance(v, int): return ["int", str(v)]
    if isinstance(v, float): return ["real", struct.pack(">d", v).hex()]
    if isinstance(v, str): return ["string", v]
    if isinstance(v, bytes): return ["data", base64.b64encode(v).decode()]
    if isinstance(v, datetime.datetime): return ["date", v.strftime("%Y-%m-%dT%H:%M:%SZ")]
    if isinstance(v, list): return ["array", [enc(x) for x in v]]
    if isinstance(v, dict): return ["dict", {k: enc(x) for k, x in v.items()}]
    raise TypeError(type(v))

if sys.argv[1] == "read":
    with open(sys.argv[2], "rb") as f:
        print(json.dumps(enc(plistlib.load(f))))
else:
    value = eval(sys.argv[3], {"datetime": datetime})
    with open(sys.argv[2], "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=True)
)PY";

// Gives the 16 hex digits of the bit pattern, most significant first, as struct.pack(">d") does:
// 1.0 becomes 3ff0000000000000. The copy through memcpy avoids reading a double through a pointer
// of another type, and the buffer has one byte more for the terminator.
std::string hexOfDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
  return buf;
}

// The same tagged form as the script's enc().
Value canonical(const Value& v) {
  // Must stay in step with enc(): a changed tag or content format on one side makes the comparison
  // fail.
  switch (v.type()) {
    case Value::Type::Bool: return Value::array({"bool", v.boolValue()});
    case Value::Type::Integer: return Value::array({"int", std::to_string(v.int64Value())});
    case Value::Type::Double: return Value::array({"real", hexOfDouble(v.doubleValue())});
    case Value::Type::String: return Value::array({"string", v.stringValue()});
    case Value::Type::Data: return Value::array({"data", base64Encode(v.dataValue())});
    case Value::Type::Date: return Value::array({"date", v.dateValue().iso8601String()});
    case Value::Type::Array: {
      Array out;
      for (const Value& item : v.arrayValue()) out.push_back(canonical(item));
      // The list is wrapped as one Value so that it becomes the second element of the pair, rather
      // than having its items follow the tag.
      return Value::array({"array", Value(out)});
    }
    case Value::Type::Dictionary: {
      Dictionary out;
      for (const auto& [key, item] : v.dictionaryValue()) out[key] = canonical(item);
      return Value::array({"dict", Value(out)});
    }
    case Value::Type::Null: break;
  }
  // Null has no tag in the script either, as property lists cannot hold it.
  return Value();
}

// Supplies the temporary directory, the bridge to the Python script and a sample value that
// touches each type the format supports.
class PropertyListTests : public rellix::test::TemporaryHomeTest {
 protected:
  // Runs the script and returns what it printed; status_ then tells whether it succeeded. The
  // arguments go into a shell command unchanged, so the caller has to quote them. Error output is
  // merged in, which puts a Python traceback into the failure message.
  std::string run(const std::string& args) {
    std::string script = root() + "/oracle.py";
    // Written on the first call in a test and reused by later ones.
    if (!files::exists(script)) files::writeAtomically(script, std::string_view(kOracleScript));
    std::string command = std::string(kPython) + " " + script + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    status_ = ::pclose(pipe);
    return out;
  }
  // Wait status of the last run() as pclose reports it; 0 means the script exited normally with
  // code 0.
  int status_ = 0;

  // Holds the edges of the number types (both int64 limits, the largest double and the smallest
  // positive one) and text that needs escaping. The \r\n matters because an XML parser turns a raw
  // one into \n, so the carriage return survives only as a reference.
  static Value sample() {
    return Value::dictionary({
        {"bool", true},
        {"false", false},
        {"max", std::numeric_limits<int64_t>::max()},
        {"min", std::numeric_limits<int64_t>::min()},
        {"real", 0.1},
        {"big", 1.7976931348623157e308},
        {"tiny", 5e-324},
        {"whole", 2.0},
        {"text", "caf\xc3\xa9 & <tags> \"quoted\" 'apos' \xf0\x9f\x98\x80\r\nline"},
        {"empty", ""},
        {"data", Data{0, 1, 2, 0xfd, 0xfe, 0xff}},
        {"longData", Data(200, 0xab)},
        {"date", Date(1798140802)},
        {"list", Value::array({1, "two", Value::array({}), Value::dictionary({})})},
        {"nested", Value::dictionary({{"k\xc3\xa9y", Value::array({Value::dictionary({{"x", -1}})})}})},
        {"\xf0\x9f\x94\x91", "emoji key"},
    });
  }
};

TEST_F(PropertyListTests, RoundTripsThroughOurOwnReader) {
  Value v = sample();
  auto xml = PropertyList::serializeXML(v);
  ASSERT_TRUE(xml.has_value());
  auto back = PropertyList::parseXML(*xml);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
  // Top-level values other than dictionaries, and the special reals.
  for (const Value& top : {Value("x"), Value(7), Value::array({HUGE_VAL, -HUGE_VAL})}) {
    auto text = PropertyList::serializeXML(top);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*PropertyList::parseXML(*text), top);
  }
  // NaN is unequal to itself, so this case cannot use the comparison above.
  auto nan = PropertyList::parseXML(*PropertyList::serializeXML(Value(std::nan(""))));
  EXPECT_TRUE(std::isnan(nan->doubleValue()));
}

TEST_F(PropertyListTests, PythonReadsWhatWeWrite) {
  std::string path = root() + "/ours.plist";
  ASSERT_TRUE(PropertyList::writeFile(sample(), path));
  std::string out = run("read " + path);
  ASSERT_EQ(status_, 0) << out;
  auto fromPython = JSON::parse(out);
  ASSERT_TRUE(fromPython.has_value()) << out;
  // Both sides are in the tagged form, so a value that came back with another type fails as surely
  // as one with another content.
  EXPECT_EQ(*fromPython, canonical(sample())) << out;
}

TEST_F(PropertyListTests, WeReadWhatPythonWrites) {
  std::string path = root() + "/python.plist";
  std::string literal =
      "'{\"i\": 9223372036854775807, \"n\": -9223372036854775808, \"r\": 0.1, \"b\": True, \"f\": False,"
      " \"s\": \"caf\\u00e9 & <x> \\U0001F600\", \"d\": bytes(range(256)), \"t\": datetime.datetime(2026, 12, 24, 19, 33, 22),"
      " \"a\": [1, [], {}, \"x\"], \"e\": {}, \"inf\": float(\"inf\")}'";
  std::string out = run("write " + path + " " + literal);
  ASSERT_EQ(status_, 0) << out;
  std::string error;
  auto v = PropertyList::readFile(path, &error);
  ASSERT_TRUE(v.has_value()) << error;
  Data all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  // 1798140802 seconds after the epoch is 2026-12-24 19:33:22 UTC, the datetime in the literal.
  Value expected = Value::dictionary({{"i", std::numeric_limits<int64_t>::max()},
                                      {"n", std::numeric_limits<int64_t>::min()},
                                      {"r", 0.1},
                                      {"b", true},
                                      {"f", false},
                                      {"s", "caf\xc3\xa9 & <x> \xf0\x9f\x98\x80"},
                                      {"d", all},
                                      {"t", Date(1798140802)},
                                      {"a", Value::array({1, Value::array({}), Value::dictionary({}), "x"})},
                                      {"e", Value::dictionary({})},
                                      {"inf", HUGE_VAL}});
  EXPECT_EQ(*v, expected);

  // An integer beyond int64 (Python writes any size) is refused, not wrapped.
  out = run("write " + path + " '{\"big\": 18446744073709551615}'");
  ASSERT_EQ(status_, 0) << out;
  EXPECT_FALSE(PropertyList::readFile(path, &error).has_value());
  // The value is 2^64 - 1; checking the message makes sure it was refused for its size and not for
  // some other reason.
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST_F(PropertyListTests, WriteFileIsAtomicAndPrivate) {
  std::string path = root() + "/file.plist";
  ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"a", 1}}), path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masks off the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A value that cannot be written leaves the old file untouched.
  EXPECT_FALSE(PropertyList::writeFile(Value::dictionary({{"a", Value()}}), path));
  // The failed write above held a null, and the earlier content is still there in full.
  EXPECT_EQ(*PropertyList::readFile(path), Value::dictionary({{"a", 1}}));
  EXPECT_EQ(files::readTextFile(root() + "/file.plist.tmp.XXXXXX"), std::nullopt);
}

TEST_F(PropertyListTests, RefusesWhatTheFormatCannotCarry) {
  std::string error;
  EXPECT_FALSE(PropertyList::serializeXML(Value(), &error).has_value());
  EXPECT_FALSE(PropertyList::serializeXML(Value("bell \x07"), &error).has_value());
  EXPECT_FALSE(PropertyList::serializeXML(Value("bad \xff utf8"), &error).has_value());
  // 1e18 seconds is some 32 billion years after the epoch, far beyond a four-digit year.
  EXPECT_FALSE(PropertyList::serializeXML(Value(Date(1e18)), &error).has_value());
  // Noncharacters that XML refuses even as references.
  EXPECT_FALSE(PropertyList::serializeXML(Value("a\xef\xbf\xbf"), &error).has_value());
  // Dictionary keys go through the same check as string values.
  EXPECT_FALSE(PropertyList::serializeXML(Value::dictionary({{"\xef\xbf\xbe", 1}}), &error).has_value());
  // Allowed neighbours of what is refused: U+FFFD sits just below the noncharacters, U+D7FF just
  // below the surrogates, and DEL is legal in XML.
  EXPECT_TRUE(PropertyList::serializeXML(Value("\xef\xbf\xbd \xed\x9f\xbf \x7f"), &error).has_value());
}

// A file we write that we cannot read back is lost (user defaults set it
// aside, the keychain refuses it): whatever serializes must parse to the
// same value, over random values built from the awkward pieces.
TEST_F(PropertyListTests, WhateverIsWrittenReadsBackTheSame) {
  // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261221);
  // Markup, line ends, "]]>" and a literal "&#13;" change meaning if written unescaped. U+FFFE,
  // U+FFFF and \x01 cannot be written at all, so some values are meant to be refused.
  const char* pieces[] = {"a", "<", ">", "&", "\r", "\n", "\t", " ", "]]>", "\xc3\xa9", "\xf0\x9f\x98\x80",
                          "\"", "'", "&#13;", "\x7f", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xed\x9f\xbf", "\x01"};
  auto text = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  // Kept in a std::function so that it can call itself. Beyond depth 2 the choice is among the six
  // scalar cases, which bounds the nesting at three containers.
  std::function<Value(int)> make = [&](int depth) -> Value {
    switch (rng() % (depth > 2 ? 6 : 8)) {
      case 0: return Value(rng() % 2 == 0);
      case 1: return Value(rng() % 3 == 0 ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(rng()));
      case 2: {
        // Any bit pattern may come up, including NaN, the infinities and denormals; negative zero
        // is too rare to leave to chance and gets a quarter of the cases.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Value(rng() % 4 == 0 ? -0.0 : d);
      }
      case 3: return Value(text());
      case 4: {
        Data data(rng() % 80);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        return Value(std::move(data));
      }
      // Whole seconds from -4e9 up to just below 4e9, about the years 1843 to 2096, since the text
      // form of a date has no fractions.
      case 5: return Value(Date(std::floor(static_cast<double>(rng() % 8000000000ULL) - 4e9)));
      case 6: {
        Array array;
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) array.push_back(make(depth + 1));
        return Value(std::move(array));
      }
      default: {
        Dictionary dict;
        // A repeated random key overwrites the earlier entry, so the dictionary may end up with
        // fewer than n entries.
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) dict[text()] = make(depth + 1);
        return Value(std::move(dict));
      }
    }
  };
  // Doubles compare by bits where == cannot (NaN, the sign of zero).
  std::function<bool(const Value&, const Value&)> same = [&](const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.type() == Value::Type::Double) {
      double x = a.doubleValue(), y = b.doubleValue();
      return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    // Containers are walked by hand because == would compare the doubles inside them by its own
    // rules.
    if (a.isArray()) {
      const Array &x = *a.arrayIf(), &y = *b.arrayIf();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    if (a.isDictionary()) {
      const Dictionary &x = *a.dictionaryIf(), &y = *b.dictionaryIf();
      // With equal sizes, finding each key of x in y is enough; y cannot hold an extra one.
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        auto it = y.find(key);
        if (it == y.end() || !same(value, it->second)) return false;
      }
      return true;
    }
    return a == b;
  };
  int written = 0;
  for (int i = 0; i < 3000; ++i) {
    Value value = make(0);
    auto xml = PropertyList::serializeXML(value);
    // Refusal is a valid outcome for text with forbidden characters; the promise covers what does
    // get written.
    if (!xml) continue;
    ++written;
    std::string error;
    auto back = PropertyList::parseXML(*xml, &error);
    ASSERT_TRUE(back.has_value()) << error << "\n" << *xml;
    ASSERT_TRUE(same(value, *back)) << *xml;
  }
  // Guards against the loop passing because nearly everything was skipped.
  EXPECT_GT(written, 1000);
}

TEST_F(PropertyListTests, MalformedFilesFail) {
  // Covers missing roots and values, misplaced keys, bad scalars, two top-level values, stray text
  // and unclosed tags. The integer 9223372036854775808 is one above the int64 maximum.
  const char* inputs[] = {
      "",
      "<plist version=\"1.0\"></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>no key</string></dict></plist>",
      "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>9223372036854775808</integer></plist>",
      "<plist><real>one</real></plist>",
      "<plist><date>yesterday</date></plist>",
      "<plist><data>!!!!</data></plist>",
      "<plist><string>a</string><string>b</string></plist>",
      "<plist><array><key>k</key></array></plist>",
      "<plist><unknown/></plist>",
      "<plist><array>stray text</array></plist>",
      "<plist><string><true/></string></plist>",
      "<plist><array>",
      // Entity declarations are refused outright (expansion bombs).
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">]><plist><string>&a;</string></plist>",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    std::string error;
    EXPECT_FALSE(PropertyList::parseXML(input, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
  // Ten thousand nested arrays must come back as a failure and not exhaust the stack.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<array>";
  EXPECT_FALSE(PropertyList::parseXML("<plist>" + deep + "</plist>").has_value());
}

TEST_F(PropertyListTests, ReadsValuesWrittenByHand) {
  // Forms our writer need not produce: a hex integer, spaces around a number, a leading plus, an
  // exponent and base64 split by line breaks and tabs. 0x1F reads as 31, and the two data lines
  // join to the bytes 0, 1, 2 and 3.
  auto v = PropertyList::parseXML(
      "<plist version=\"1.0\"><dict>\n"
      "  <key>hex</key><integer>0x1F</integer>\n"
      "  <key>neg</key><integer> -5 </integer>\n"
      "  <key>plus</key><real>+1.5</real>\n"
      "  <key>exp</key><real>1e3</real>\n"
      "  <key>cr</key><string>a&#13;b</string>\n"
      "  <key>empty</key><string/>\n"
      "  <key>data</key><data>\n\tAAEC\n\tAw==\n</data>\n"
      "</dict></plist>");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, Value::dictionary({{"hex", 31},
                                   {"neg", -5},
                                   {"plus", 1.5},
                                   {"exp", 1000.0},
                                   {"cr", "a\rb"},
                                   {"empty", ""},
                                   {"data", Data{0, 1, 2, 3}}}));
}

}  // namespace
}  // namespace plat
