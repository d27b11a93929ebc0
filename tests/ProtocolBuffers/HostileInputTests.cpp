// Malformed, truncated and hostile input: every case ends in the runtime's
// named exception, without crashing, hanging or allocating what the input
// merely claims.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestExpectations.h"
#include "tests/ProtocolBuffers/TestStreams.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

// Parses with every message type of the test schema, the registry given.
void ParseEverything(const std::vector<uint8_t>& bytes) {
  const PBExtensionRegistry* registry = TSTUnittestRoot::extensionRegistry();
  for (auto make : {+[] { return std::static_pointer_cast<PBGeneratedMessage>(TSTAllTypes::message()); },
                    +[] { return std::static_pointer_cast<PBGeneratedMessage>(TSTPacked::message()); },
                    +[] { return std::static_pointer_cast<PBGeneratedMessage>(TSTRecursive::message()); },
                    +[] { return std::static_pointer_cast<PBGeneratedMessage>(TSTTextExample::message()); }}) {
    auto m = make();
    try {
      m->mergeFromData_extensionRegistry(bytes, registry);
      // What parsed is written again and reads back to the same bytes (not
      // isEqual: a NaN value is unequal to itself).
      auto again = make();
      again->mergeFromData_extensionRegistry(m->data(), registry);
      EXPECT_EQ(again->data(), m->data());
      (void)m->description();
    } catch (const PBException&) {
    }
  }
}

struct Case {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* name;
  const char* reason;
};

TEST(HostileInput, FailWithTheNamedException) {
  const Case cases[] = {
      // The mend: a final embedded message cut short is an error, not a shorter message.
      {"truncated final embedded message", B({0x92, 0x01, 0x05, 0x08, 0x01}), "NSParseErrorException", ""},
      {"truncated nested twice", B({0x92, 0x01, 0x06, 0x12, 0x04, 0x08, 0x01}), "NSParseErrorException", ""},
      {"embedded length beyond its parent", B({0x92, 0x01, 0x03, 0x12, 0x09, 0x08}), "NSInvalidArgumentException",
       "byteLimit > oldLimit: 14 > 6"},
      {"string length beyond the data", B({0x72, 0x05, 'a'}), "NSParseErrorException", ""},
      {"4 GiB string length", B({0x72, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}), "NSParseErrorException", ""},
      {"negative embedded length", B({0x92, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "NSInvalidArgumentException",
       "byteLimit > oldLimit: 4294967302 > 4294967295"},
      {"huge unknown length", B({0xD2, 0x05, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}), "NSParseErrorException", ""},
      {"overlong varint", B({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "NSParseErrorException", "Unable to read varint32"},
      {"truncated fixed64", B({0x41, 1, 2, 3}), "NSParseErrorException", ""},
      {"group without its end", B({0x83, 0x01, 0x88, 0x01, 0x01}), "NSParseErrorException",
       "Last tag: 0 should be 132"},
      {"group closed by another number", B({0x83, 0x01, 0x0C}), "NSParseErrorException", "Last tag: 12 should be 132"},
      {"embedded message ending on an end-group tag", B({0x92, 0x01, 0x01, 0x0C}), "NSParseErrorException",
       "Last tag: 12 should be 0"},
      {"wire type 7", B({0x0F}), "NSParseErrorException", "Last tag: 15 should be 0"},
      {"tag 0", B({0x08, 0x01, 0x00}), "NSParseErrorException", "Invalid last tag 0"},
      {"field number 0", B({0x02, 0x00}), "NSInvalidArgumentException", "Zero is not a valid field number."},
      // Lengths are whole varints: the low 32 bits of 2^32+3 would frame the
      // 3 bytes that follow.
      {"string length of 2^32+3", B({0x72, 0x83, 0x80, 0x80, 0x80, 0x10, 'a', 'b', 'c'}), "NSParseErrorException", ""},
      {"bytes length of 2^32+3", B({0x7A, 0x83, 0x80, 0x80, 0x80, 0x10, 'a', 'b', 'c'}), "NSParseErrorException", ""},
      {"unknown length of 2^32+3", B({0xD2, 0x05, 0x83, 0x80, 0x80, 0x80, 0x10, 'a', 'b', 'c'}),
       "NSParseErrorException", ""},
      {"string length of ten bytes", B({0x72, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a'}),
       "NSParseErrorException", ""},
      {"embedded length of 2^32+3", B({0x92, 0x01, 0x83, 0x80, 0x80, 0x80, 0x10, 0x08, 0x01, 0x08}),
       "NSInvalidArgumentException", "byteLimit > oldLimit: 4294967306 > 4294967295"},
      {"embedded length of 2^32+3 inside a message",
       B({0x92, 0x01, 0x08, 0x12, 0x83, 0x80, 0x80, 0x80, 0x10, 0x08, 0x01}), "NSInvalidArgumentException",
       "byteLimit > oldLimit: 4294967308 > 11"},
      {"string length of ten bytes past 64 bits", B({0x72, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x76}),
       "NSParseErrorException", ""},
      {"embedded length of ten bytes past 64 bits",
       B({0x92, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x66}), "NSInvalidArgumentException",
       "byteLimit > oldLimit: 4611686018427387904 > 4294967295"},
      {"zero length padded to six bytes", B({0x72, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "NSParseErrorException", ""},
      // A tag is at most five bytes (libprotobuf refuses a longer one too).
      {"tag 0 in two bytes", B({0x08, 0x01, 0x80, 0x00}), "NSParseErrorException", "Invalid last tag 0"},
      {"tag of six bytes", B({0x88, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01}), "NSParseErrorException",
       "Invalid last tag 8"},
      {"tag of seven bytes", B({0xD0, 0x9E, 0xEF, 0x89, 0xC3, 0xA2, 0x08, 0x00}), "NSParseErrorException",
       "Invalid last tag 826003280"},
      {"embedded length of ten bytes",
       B({0x92, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08}), "NSInvalidArgumentException",
       "byteLimit > oldLimit: 4611686018427387904 > 4294967295"},
  };
  for (const auto& c : cases) {
    try {
      TSTAllTypes::parseFromData(c.bytes);
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const PBException& e) {
      EXPECT_EQ(e.name(), c.name) << c.what;
      EXPECT_EQ(e.reason(), c.reason) << c.what;
    }
  }
  // A packed run of 2^32+3 bytes is refused as its low bits would frame 3.
  try {
    TSTPacked::parseFromData(B({0xB2, 0x06, 0x83, 0x80, 0x80, 0x80, 0x10, 0x01, 0x01, 0x01}));
    ADD_FAILURE() << "packed run of 2^32+3 parsed";
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "byteLimit > oldLimit: 4294967306 > 4294967295");
  }
  // Skipping a field reads the same whole length.
  {
    auto bytes = B({0x72, 0x83, 0x80, 0x80, 0x80, 0x10, 'a', 'b', 'c'});
    PBCodedInputStream skip(bytes.data(), bytes.size());
    try {
      skip.skipMessage();
      ADD_FAILURE() << "skipped 3 bytes for 2^32+3";
    } catch (const PBException& e) {
      EXPECT_EQ(e.name(), "NSParseErrorException");
      EXPECT_EQ(e.reason(), "");
    }
  }
  // Packed runs: a huge claimed length, and a run ending inside a value.
  for (const auto& bytes : {B({0xD2, 0x05, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}), B({0xD2, 0x05, 0x02, 0x01, 0x80})}) {
    try {
      TSTPacked::parseFromData(bytes);
      ADD_FAILURE() << "packed run parsed";
    } catch (const PBException& e) {
      EXPECT_EQ(e.name(), "NSParseErrorException");
      EXPECT_EQ(e.reason(), "");
    }
  }
}

TEST(HostileInput, BoolIsTheWholeVarint) {
  // 2^40 has zero low 32 bits; it is as true as libprotobuf reads it, in the
  // singular, repeated and packed forms.
  const std::vector<uint8_t> twoTo40 = B({0x80, 0x80, 0x80, 0x80, 0x80, 0x20});
  std::vector<uint8_t> all = B({0x68});
  all.insert(all.end(), twoTo40.begin(), twoTo40.end());
  all.insert(all.end(), {0xD8, 0x02});
  all.insert(all.end(), twoTo40.begin(), twoTo40.end());
  auto m = TSTAllTypes::parseFromData(all);
  EXPECT_TRUE(m->optBool());
  // A length padded to five bytes is still a length.
  EXPECT_EQ(TSTAllTypes::parseFromData(B({0x72, 0x83, 0x80, 0x80, 0x80, 0x00, 'a', 'b', 'c'}))->optString(), "abc");
  ASSERT_EQ(m->repBoolArray()->count(), 1u);
  EXPECT_TRUE(m->repBoolArray()->boolAtIndex(0));
  std::vector<uint8_t> packed = B({0xB2, 0x06, 0x06});
  packed.insert(packed.end(), twoTo40.begin(), twoTo40.end());
  auto p = TSTPacked::parseFromData(packed);
  ASSERT_EQ(p->packedBoolArray()->count(), 1u);
  EXPECT_TRUE(p->packedBoolArray()->boolAtIndex(0));
  // Written back in the canonical one-byte form.
  EXPECT_EQ(m->data(), B({0x68, 0x01, 0xD8, 0x02, 0x01}));
}

TEST(HostileInput, UnknownEnumNumberKeepsItsWholeVarint) {
  // Color has no number 5; 2^34+5 is kept as it came (singular and packed),
  // not as the sign-extended low 32 bits.
  const std::vector<uint8_t> singular = B({0xA0, 0x01, 0x85, 0x80, 0x80, 0x80, 0x40});
  EXPECT_EQ(TSTAllTypes::parseFromData(singular)->data(), singular);
  const std::vector<uint8_t> packed = B({0xBA, 0x06, 0x05, 0x85, 0x80, 0x80, 0x80, 0x40});
  auto p = TSTPacked::parseFromData(packed);
  EXPECT_EQ(p->packedColorArray()->count(), 0u);
  EXPECT_EQ(p->data(), B({0xB8, 0x06, 0x85, 0x80, 0x80, 0x80, 0x40}));
}

TEST(HostileInput, DelimitedLengthOf2To32Plus3ReadsNothing) {
  // A delimited length past 2^31 is treated as the negative lengths always
  // were: nothing is read, rather than a message framed by its low bits.
  auto bytes = B({0x83, 0x80, 0x80, 0x80, 0x10, 0x08, 0x01, 0x08});
  PBCodedInputStream input(bytes.data(), bytes.size());
  auto m = TSTAllTypes::message();
  m->mergeDelimitedFromCodedInputStream_extensionRegistry(input, nullptr);
  EXPECT_FALSE(m->hasOptInt32());
}

TEST(HostileInput, DeepNestingEndsAtTheLimit) {
  // 100000 start-group tags of an unknown field, and as many embedded starts:
  // the depth limit ends both long before the stack would.
  std::vector<uint8_t> groups(100000, 0x2B);  // field 5, start group
  auto deep = TSTRecursive::message();
  auto level = deep;
  for (int i = 0; i < 2000; ++i) level = level->child();
  std::vector<uint8_t> messages = deep->data();
  for (const auto& bytes : {groups, messages}) {
    try {
      TSTRecursive::parseFromData(bytes);
      FAIL();
    } catch (const PBException& e) {
      EXPECT_EQ(e.name(), "NSParseErrorException");
    }
  }
  PBCodedInputStream skip(groups.data(), groups.size());
  try {
    skip.skipMessage();
    FAIL();
  } catch (const PBException& e) {
    EXPECT_EQ(e.reason(), "recursionDepth(64) >= 64");
  }
}

TEST(HostileInput, RepeatedSingularMessagesStayLinear) {
  // 200000 occurrences of opt_nested, each holding one repeated-style child:
  // merged in place, so this parses in linear time.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), {0x0A, 0x02, 0x10, 0x01});  // Recursive.child{value:1}
  auto m = TSTRecursive::parseFromData(bytes);
  EXPECT_EQ(m->child()->value(), 1);
}

TEST(HostileInput, ManyTinyRepeatedElementsParseInLinearTime) {
  // 150000 empty strings of rep_string and as many empty unknown
  // length-delimited values (3 bytes each): growing their arrays in steps of
  // 32 made this take minutes.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 150000; ++i) bytes.insert(bytes.end(), {0xE2, 0x02, 0x00, 0xD2, 0x05, 0x00});
  auto m = TSTAllTypes::parseFromData(bytes);
  EXPECT_EQ(m->repStringArray()->count(), 150000u);
  EXPECT_EQ(m->unknownFields()->getField(90)->lengthDelimitedList()->count(), 150000u);
}

TEST(HostileInput, EndlessStreamStopsAtTheSizeLimit) {
  // rep_bytes values of 4000 bytes forever, each read through the window:
  // the stream total is capped.
  std::vector<uint8_t> record = {0xEA, 0x02, 0xA0, 0x1F};
  record.resize(4004, 'x');
  auto source = std::make_shared<EndlessInputStream>(record);
  PBCodedInputStream input(source);
  try {
    TSTAllTypes::parseFromCodedInputStream_extensionRegistry(input, nullptr);
    FAIL();
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), "NSParseErrorException");
    EXPECT_EQ(e.reason().rfind("Read too many bytes", 0), 0u);
  }
  EXPECT_LE(source->total_, (64u << 20) + 4096u);
}

TEST(HostileInput, RandomMutationsOfValidMessages) {
  std::mt19937_64 rng(11);
  auto base = TSTAllTypes::message();
  base->setOptString("some text");
  base->optNested()->child()->setBb(-7);
  base->optGroup()->setA(3);
  for (int i = 0; i < 10; ++i) base->repFixed64Array()->addUInt64(rng());
  base->repNestedArray()->addObject(TSTAllTypes_Nested::message());
  base->setExtension_value(TSTUnittestRoot::extString(), PBString::stringWithString("ext"));
  base->addExtension_value(TSTUnittestRoot::extPackedSint64(), PBNumber::numberWithInt64(-2));
  std::vector<uint8_t> wire = base->data();
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = wire;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:
          bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:
          bytes.resize(rng() % (bytes.size() + 1));
          break;
        case 2:
          bytes.insert(bytes.begin() + static_cast<long>(rng() % (bytes.size() + 1)), static_cast<uint8_t>(rng()));
          break;
        default:
          if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<long>(rng() % bytes.size()));
      }
      if (bytes.empty()) break;
    }
    ParseEverything(bytes);
  }
}

// Inputs that the parser fuzzer once found troublesome (tools/fuzz-protobuf.sh).
TEST(HostileInput, FuzzerRegressions) {
  std::string dir = RELLIX_TEST_PROTO_DIR "/fuzz-regressions";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int count = 0;
  while (dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry->d_name);
    ParseEverything(bytes);
    ++count;
  }
  closedir(d);
  EXPECT_GT(count, 0);
}

}  // namespace
