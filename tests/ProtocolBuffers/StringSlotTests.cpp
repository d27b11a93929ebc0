// Singular string fields keep their length and UTF-8 state in the message's
// own slot and their bytes in a block shared by message copies. What that
// must not change: the text read back, the size and the bytes written, for
// every way a string gets in (parsed from a buffer, parsed across a stream's
// refills, set by the program); what copies, merges and clears see; and
// strings read or sized from two threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestStreams.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

// opt_int32 (field 1) = 5, then opt_string (field 14) holding bytes, in the
// order the message writes them.
std::vector<uint8_t> Wire(const std::string& bytes) {
  std::vector<uint8_t> wire = {0x08, 0x05, 0x72};
  for (size_t n = bytes.size();; n >>= 7) {
    wire.push_back(static_cast<uint8_t>(n >= 0x80 ? (n & 0x7F) | 0x80 : n));
    if (n < 0x80) break;
  }
  wire.insert(wire.end(), bytes.begin(), bytes.end());
  return wire;
}

std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST(StringSlot, TextSizeAndBytesForEveryWayInAndOut) {
  enum class Way { Buffer, Stream, Program };
  struct Case {
    const char* name;
    std::string bytes;
    Way way;
    std::string text;  // what optString() reads and the message writes
  };
  const Case cases[] = {
      {"short, in the buffer", "h\xc3\xa9llo", Way::Buffer, "h\xc3\xa9llo"},
      {"empty", "", Way::Buffer, ""},
      {"a two-byte length", Letters(300), Way::Buffer, Letters(300)},
      {"past the pool's largest block", Letters(2000), Way::Buffer, Letters(2000)},
      {"not UTF-8", "ab\xff", Way::Buffer, ""},
      {"a stray continuation byte, long", Letters(200) + "\x80", Way::Buffer, ""},
      {"split across refills", Letters(90), Way::Stream, Letters(90)},
      {"not UTF-8, split across refills", Letters(40) + "\xc0\x80", Way::Stream, ""},
      {"program text", "set \xc3\xa9", Way::Program, "set \xc3\xa9"},
      // Program text is used as it is, never checked.
      {"program text, not UTF-8", "\xff\xfe", Way::Program, "\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<TSTAllTypes> m;
    switch (c.way) {
      case Way::Buffer:
        m = TSTAllTypes::parseFromData(Wire(c.bytes));
        break;
      case Way::Stream: {
        auto stream = std::make_shared<ChunkedInputStream>(Wire(c.bytes), std::vector<size_t>{7, 3, 11});
        PBCodedInputStream input(stream);
        m = TSTAllTypes::parseFromCodedInputStream_extensionRegistry(input, nullptr);
        break;
      }
      case Way::Program:
        m = TSTAllTypes::message();
        m->setOptString(c.bytes);
        m->setOptInt32(5);
        break;
    }
    const std::vector<uint8_t> written = Wire(c.text);
    // The size first, while a parsed string is still unchecked, then again.
    EXPECT_EQ(m->serializedSize(), written.size());
    EXPECT_EQ(m->optString(), c.text);
    EXPECT_EQ(m->serializedSize(), written.size());
    EXPECT_EQ(m->data(), written);
    EXPECT_TRUE(m->hasOptString());
    EXPECT_NE(m->description().find("14: "), std::string::npos);
    // Equal to the same text set by the program exactly when it reads the same.
    auto same = TSTAllTypes::message();
    same->setOptString(c.text);
    same->setOptInt32(5);
    EXPECT_TRUE(m->isEqual(same.get()));
    same->setOptString(c.text + "x");
    EXPECT_FALSE(m->isEqual(same.get()));
  }
}

// Short strings are copied by overlapping moves of a size class each: every
// length up to past the largest must keep every byte in place.
TEST(StringSlot, EveryShortLengthKeepsItsBytes) {
  for (size_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string text = Letters(n);
    auto m = TSTAllTypes::parseFromData(Wire(text));
    EXPECT_EQ(m->optString(), text);
    EXPECT_EQ(m->data(), Wire(text));
  }
}

TEST(StringSlot, CopiesMergesAndClearsEachKeepTheirOwnValue) {
  const std::string text = Letters(50);
  auto original = TSTAllTypes::parseFromData(Wire(text));
  auto copy = original->mutableCopy();
  auto merged = TSTAllTypes::message();
  merged->setOptString("before");
  merged->mergeFrom(*original);
  // The copies outlive the message whose parse made the bytes.
  original.reset();
  EXPECT_EQ(copy->optString(), text);
  EXPECT_EQ(merged->optString(), text);
  EXPECT_EQ(copy->data(), Wire(text));

  // A change to one copy leaves the other as it was.
  copy->setOptString("changed");
  EXPECT_EQ(copy->optString(), "changed");
  EXPECT_EQ(merged->optString(), text);

  merged->setHasOptString(false);
  EXPECT_FALSE(merged->hasOptString());
  EXPECT_EQ(merged->optString(), "");
  EXPECT_EQ(merged->data(), std::vector<uint8_t>({0x08, 0x05}));

  // A second occurrence on the wire replaces the first.
  std::vector<uint8_t> twice = Wire("first");
  std::vector<uint8_t> second = Wire("second");
  twice.insert(twice.end(), second.begin(), second.end());
  EXPECT_EQ(TSTAllTypes::parseFromData(twice)->optString(), "second");

  copy->clear();
  EXPECT_FALSE(copy->hasOptString());
  EXPECT_EQ(copy->serializedSize(), 0u);
  // A default survives in its field's default once the value goes.
  auto withDefault = TSTAllTypes::message();
  withDefault->setDefString("other");
  withDefault->setHasDefString(false);
  EXPECT_EQ(withDefault->defString(), "hello \"x\"");
}

// A sub-message shared by two trees may be read and sized from two threads
// at once: both must see its bytes checked once and the same text, and so
// must a copy sharing its bytes.
TEST(StringSlot, SharedStringsReadAndSizedFromTwoThreads) {
  for (int round = 0; round < 20; ++round) {
    const std::string text = round % 2 ? Letters(30) : std::string("bad \xff");
    const std::string expected = round % 2 ? text : "";
    auto shared = TSTAllTypes::parseFromData(Wire(text));
    auto copy = shared->mutableCopy();
    std::string a, b, c;
    uint32_t sizeA = 0, sizeB = 0;
    std::thread t1([&] {
      sizeA = shared->serializedSize();
      a = shared->optString();
    });
    std::thread t2([&] {
      b = shared->optString();
      sizeB = shared->serializedSize();
      c = copy->optString();
    });
    t1.join();
    t2.join();
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(c, expected);
    EXPECT_EQ(sizeA, Wire(expected).size());
    EXPECT_EQ(sizeB, sizeA);
  }
}
