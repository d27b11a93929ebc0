// The message base: presence and defaults, accessors, merging, copying,
// equality, unknown fields and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestExpectations.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

TEST(Message, PresenceAndDefaults) {
  auto m = TSTAllTypes::message();
  EXPECT_EQ(m->serializedSize(), 0u);
  EXPECT_TRUE(m->data().empty());
  EXPECT_TRUE(m->isInitialized());
  EXPECT_EQ(m->defInt32(), 41);
  EXPECT_FALSE(m->hasDefInt32());
  m->setOptInt32(0);  // the default value, still present and written
  EXPECT_TRUE(m->hasOptInt32());
  EXPECT_EQ(m->data(), B({0x08, 0x00}));
  m->setDefInt32(7);
  m->setHasDefInt32(false);  // back to the default, absent
  EXPECT_EQ(m->defInt32(), 41);
  EXPECT_FALSE(m->hasDefInt32());
  ExpectThrows([&] { m->setHasOptInt32(true); }, "NSInvalidArgumentException", "has fields can only be set to NO");
  EXPECT_TRUE(m->hasOptInt32());

  // Reading an absent sub-message creates it: present, written empty.
  auto fresh = TSTAllTypes::message();
  EXPECT_FALSE(fresh->hasOptNested());
  fresh->optNested();
  EXPECT_TRUE(fresh->hasOptNested());
  EXPECT_EQ(fresh->data(), B({0x92, 0x01, 0x00}));
  fresh->setOptNested(nullptr);  // none makes a message field absent
  EXPECT_FALSE(fresh->hasOptNested());
  fresh->setOptString("x");
  fresh->setHasOptString(false);
  EXPECT_EQ(fresh->optString(), "");

  // Repeated getters never answer none; setting none leaves an empty array.
  EXPECT_EQ(fresh->repInt32Array()->count(), 0u);
  fresh->setRepInt32Array(nullptr);
  ASSERT_NE(fresh->repInt32Array(), nullptr);
  ExpectThrows([&] { fresh->setRepInt32Array(PBArray::arrayWithInt32(1)); }, "NSInvalidArgumentException",
               "Trying to set array setRepInt32Array to non mutable array");
  ExpectThrows([&] { fresh->setRepInt32Array(PBMutableArray::arrayWithValueType(PBArrayValueTypeInt64)); },
               "PBArrayTypeMismatchException", "array value type mismatch (expected 'PBArrayValueTypeInt32')");
  // The array set is the field's own: later changes show.
  auto shared = PBMutableArray::arrayWithValueType(PBArrayValueTypeInt32);
  fresh->setRepInt32Array(shared);
  shared->addInt32(5);
  EXPECT_EQ(fresh->repInt32Array()->int32AtIndex(0), 5);

  // An enum setter takes values its enumeration lacks and writes them as is.
  fresh->setOptColor(static_cast<TSTColor>(77));
  EXPECT_EQ(static_cast<int>(fresh->optColor()), 77);
}

TEST(Message, EnumValuesOutsideTheEnumerationBecomeUnknownFields) {
  // opt_color (20) = 77, rep_nested_enum (49) = 2, 99, 3
  auto m = TSTAllTypes::parseFromData(B({0xA0, 0x01, 77, 0x88, 0x03, 2, 0x88, 0x03, 99, 0x88, 0x03, 3}));
  EXPECT_FALSE(m->hasOptColor());
  EXPECT_EQ(m->repNestedEnumArray()->count(), 2u);
  EXPECT_EQ(m->unknownFields()->getField(20)->varintList()->uint64AtIndex(0), 77u);
  EXPECT_EQ(m->unknownFields()->getField(49)->varintList()->uint64AtIndex(0), 99u);
}

TEST(Message, SingularMessageOccurringTwiceMerges) {
  // opt_nested { bb: 1 } then opt_nested { child { bb: 2 } }
  auto wire = B({0x92, 0x01, 0x02, 0x08, 0x01, 0x92, 0x01, 0x04, 0x12, 0x02, 0x08, 0x02});
  auto m = TSTAllTypes::parseFromData(wire);
  EXPECT_EQ(m->optNested()->bb(), 1);
  EXPECT_EQ(m->optNested()->child()->bb(), 2);
  // When the first object is shared, it stays unchanged.
  auto first = TSTAllTypes::parseFromData(B({0x92, 0x01, 0x02, 0x08, 0x01}));
  auto held = first->optNested();
  first->mergeFromData_extensionRegistry(B({0x92, 0x01, 0x02, 0x08, 0x05}), nullptr);
  EXPECT_EQ(held->bb(), 1);
  EXPECT_EQ(first->optNested()->bb(), 5);
}

TEST(Message, MergeCopyAndEquality) {
  auto a = TSTAllTypes::message();
  a->setOptInt32(1);
  a->repInt32Array()->addInt32(1);
  a->optNested()->setBb(1);
  auto b = TSTAllTypes::message();
  b->setOptString("s");
  b->repInt32Array()->addInt32(2);
  b->optNested()->child()->setBb(2);
  b->optGroup()->setA(3);
  auto bNested = b->optNested();
  a->mergeFrom(*b);
  EXPECT_EQ(a->optInt32(), 1);
  EXPECT_EQ(a->optString(), "s");
  EXPECT_EQ(a->repInt32Array()->count(), 2u);
  EXPECT_EQ(a->optNested()->bb(), 1);
  EXPECT_EQ(a->optNested()->child()->bb(), 2);
  EXPECT_FALSE(bNested->hasBb());  // the other's object is unchanged
  EXPECT_EQ(a->optGroup().get(), b->optGroup().get());  // present only in the other: shared
  ExpectThrows([&] { a->mergeFrom(*TSTPacked::message()); }, "NSInvalidArgumentException",
               "Classes must match TSTAllTypes != TSTPacked");

  // A copy shares sub-messages but has arrays of its own.
  auto copy = a->mutableCopy();
  EXPECT_TRUE(copy->isEqual(a.get()));
  EXPECT_EQ(copy->optNested().get(), a->optNested().get());
  copy->repInt32Array()->addInt32(9);
  EXPECT_EQ(a->repInt32Array()->count(), 2u);
  EXPECT_FALSE(copy->isEqual(a.get()));
  // Fields are copied slot for slot, so only into a message of the same class.
  auto packed = TSTPacked::message();
  ExpectThrows([&] { a->copyFieldsInto(*packed); }, "NSInvalidArgumentException",
               "Classes must match TSTAllTypes != TSTPacked");
  EXPECT_TRUE(packed->data().empty());

  // Slots of absent fields do not count; an empty array equals none.
  auto x = TSTAllTypes::message();
  auto y = TSTAllTypes::message();
  x->setOptInt32(5);
  x->setHasOptInt32(false);
  x->repStringArray();
  EXPECT_TRUE(x->isEqual(y.get()));
  EXPECT_EQ(x->hash(), y->hash());
  auto nan = TSTAllTypes::message();
  nan->setOptDouble(std::nan(""));
  EXPECT_FALSE(nan->isEqual(nan->mutableCopy().get()));
  auto negZero = TSTAllTypes::message();
  negZero->setOptDouble(-0.0);
  auto posZero = TSTAllTypes::message();
  posZero->setOptDouble(0.0);
  EXPECT_TRUE(negZero->isEqual(posZero.get()));
}

// Parsed messages are released on other threads (the runtime keeps freed
// blocks in per-thread lists): the blocks stay good wherever they end up,
// and a thread that ends gives back what its lists held.
TEST(Message, ReleasedOnOtherThreads) {
  auto m = TSTAllTypes::message();
  m->setOptString("a string long enough to need its own block of bytes");
  m->optNested()->child()->setBb(3);
  for (int i = 0; i < 40; ++i) m->repStringArray()->addObject(PBString::stringWithString("element " + std::to_string(i)));
  m->repNestedArray()->addObject(TSTAllTypes_Nested::message());
  const std::vector<uint8_t> wire = m->data();
  for (int round = 0; round < 4; ++round) {
    std::vector<std::shared_ptr<TSTAllTypes>> parsed;
    std::thread producer([&] {
      for (int i = 0; i < 300; ++i) parsed.push_back(TSTAllTypes::parseFromData(wire));
    });
    producer.join();
    std::thread consumer([&] { parsed.clear(); });
    consumer.join();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(TSTAllTypes::parseFromData(wire)->data(), wire);
  }
}

TEST(Message, RequiredFieldsOnlyAffectIsInitialized) {
  auto r = TSTRequired::message();
  EXPECT_FALSE(r->isInitialized());
  r->setA(1);
  EXPECT_TRUE(r->isInitialized());
  r->child();  // present, lacks a
  EXPECT_FALSE(r->isInitialized());
  r->child()->setA(2);
  r->childrenArray()->addObject(TSTRequired::message());
  EXPECT_FALSE(r->isInitialized());
  // Written and read all the same.
  auto back = TSTRequired::parseFromData(r->data());
  EXPECT_TRUE(back->isEqual(r.get()));
}

TEST(Message, DelimitedForms) {
  auto m = TSTAllTypes::message();
  m->setOptInt32(150);
  auto d = m->delimitedData();
  EXPECT_EQ(d, B({0x03, 0x08, 0x96, 0x01}));
  PBCodedInputStream in(d.data(), d.size());
  EXPECT_EQ(TSTAllTypes::parseDelimitedFromCodedInputStream_extensionRegistry(in, nullptr)->optInt32(), 150);
  auto atEnd = TSTAllTypes::parseDelimitedFromCodedInputStream_extensionRegistry(in, nullptr);
  EXPECT_TRUE(atEnd->data().empty());
}

// Sizing a freshly parsed message meets strings whose bytes are not checked
// yet and ones that are not UTF-8 (written back empty): the first size, the
// ones after it and the bytes written must all agree, for a small message and
// for one with many fields and repeated strings.
TEST(Message, SizesOfParsedStringsAgreeWithTheirBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire, written;
    bool allTypes;
  };
  const Case cases[] = {
      {"valid", B({0x0A, 0x03, 'h', 0xC3, 0xA9, 0x10, 0x05}), B({0x0A, 0x03, 'h', 0xC3, 0xA9, 0x10, 0x05}), false},
      {"not UTF-8", B({0x0A, 0x02, 'a', 0xFF, 0x10, 0x05}), B({0x0A, 0x00, 0x10, 0x05}), false},
      {"repeated, one not UTF-8",
       B({0x72, 0x02, 'o', 'k', 0xE2, 0x02, 0x01, 'x', 0xE2, 0x02, 0x01, 0xFF, 0xE2, 0x02, 0x02, 'y', 'z'}),
       B({0x72, 0x02, 'o', 'k', 0xE2, 0x02, 0x01, 'x', 0xE2, 0x02, 0x00, 0xE2, 0x02, 0x02, 'y', 'z'}), true},
      {"repeated, all valid", B({0xE2, 0x02, 0x00, 0xE2, 0x02, 0x02, 0xC3, 0xA9}),
       B({0xE2, 0x02, 0x00, 0xE2, 0x02, 0x02, 0xC3, 0xA9}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<PBGeneratedMessage> m;
    if (c.allTypes) {
      m = TSTAllTypes::parseFromData(c.wire);
    } else {
      m = TSTTextExample::parseFromData(c.wire);
    }
    EXPECT_EQ(m->serializedSize(), c.written.size());
    EXPECT_EQ(m->serializedSize(), c.written.size());
    EXPECT_EQ(m->data(), c.written);
    EXPECT_EQ(m->serializedSize(), c.written.size());
  }
}

// Random oracle messages keep enums non-negative and rarely leave an array
// empty, so the repeated scalar sizes are pinned here against their bytes.
TEST(Message, RepeatedScalarSizesAgreeWithTheirBytes) {
  auto ints = [](std::initializer_list<int32_t> values, PBDataType type) {
    auto array = PBMutableArray::arrayWithValueType(PBArrayValueTypeForDataType(type));
    for (int32_t v : values) array->addInt32(v);
    return std::shared_ptr<PBArray>(array);
  };
  auto unpacked = [](std::shared_ptr<PBArray> enums) {
    auto m = TSTAllTypes::message();
    m->setRepNestedEnumArray(std::move(enums));
    return std::shared_ptr<PBGeneratedMessage>(m);
  };
  auto packedInt32 = [](std::shared_ptr<PBArray> values) {
    auto m = TSTPacked::message();
    m->setPackedInt32Array(std::move(values));
    return std::shared_ptr<PBGeneratedMessage>(m);
  };
  auto packedEnum = [](std::shared_ptr<PBArray> colors) {
    auto m = TSTPacked::message();
    m->setPackedColorArray(std::move(colors));
    return std::shared_ptr<PBGeneratedMessage>(m);
  };
  struct Case {
    const char* name;
    std::shared_ptr<PBGeneratedMessage> message;
    std::vector<uint8_t> written;
  };
  const Case cases[] = {
      {"unpacked enum, negative between others", unpacked(ints({1, -1, 3}, PBDataTypeEnum)),
       B({0x88, 0x03, 0x01, 0x88, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x88, 0x03, 0x03})},
      {"unpacked enum, empty", unpacked(ints({}, PBDataTypeEnum)), B({})},
      {"packed int32, negative takes ten bytes", packedInt32(ints({-1, 300}, PBDataTypeInt32)),
       B({0xD2, 0x05, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAC, 0x02})},
      {"packed int32, empty", packedInt32(ints({}, PBDataTypeInt32)), B({})},
      {"packed enum", packedEnum(ints({2, 0, 1}, PBDataTypeEnum)), B({0xBA, 0x06, 0x03, 0x02, 0x00, 0x01})},
      {"packed enum, empty", packedEnum(ints({}, PBDataTypeEnum)), B({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message->serializedSize(), c.written.size());
    EXPECT_EQ(c.message->data(), c.written);
  }
  // Read back, the values come out as they went in.
  EXPECT_EQ(TSTAllTypes::parseFromData(cases[0].written)->data(), cases[0].written);
  EXPECT_EQ(TSTPacked::parseFromData(cases[2].written)->data(), cases[2].written);
  EXPECT_EQ(TSTPacked::parseFromData(cases[4].written)->data(), cases[4].written);
}

TEST(UnknownFields, KeptAndWrittenBackAfterKnownFields) {
  // opt_int32 = 1, then unknown 7 = 150 (not in AllTypesV1)
  auto v1 = TSTAllTypesV1::parseFromData(B({0x08, 0x01, 0x38, 0x96, 0x01}));
  EXPECT_EQ(v1->data(), B({0x08, 0x01, 0x38, 0x96, 0x01}));
  v1->setOptString("z");
  EXPECT_EQ(v1->data(), B({0x08, 0x01, 0x72, 0x01, 'z', 0x38, 0x96, 0x01}));
  // Numbers come out ascending whatever the arrival order; within one
  // number varints first, then length-delimited values.
  auto mixed = TSTAllTypesV1::parseFromData(B({0x48, 0x01, 0x1A, 0x00, 0x4A, 0x01, 'q', 0x48, 0x02}));
  EXPECT_EQ(mixed->data(), B({0x1A, 0x00, 0x48, 0x01, 0x48, 0x02, 0x4A, 0x01, 'q'}));
}

TEST(UnknownFields, FieldNumberZeroAndEndTags) {
  ExpectThrows([] { TSTAllTypesV1::parseFromData(B({0x02, 0x00})); }, "NSInvalidArgumentException",
               "Zero is not a valid field number.");
  ExpectThrows([] { TSTAllTypesV1::parseFromData(B({0x00})); }, "NSParseErrorException", "Invalid last tag 0");
  ExpectThrows([] { TSTAllTypesV1::parseFromData(B({0x08, 0x01, 0x0C})); }, "NSParseErrorException",
               "Last tag: 12 should be 0");
  ExpectThrows([] { TSTAllTypesV1::parseFromData(B({0x08, 0x01, 0x0E, 0x00})); }, "NSParseErrorException",
               "Last tag: 14 should be 0");
  auto set = PBUnknownFieldSet::unknownFieldSet();
  set->mergeVarintField_value(3, -1);
  EXPECT_EQ(set->getField(3)->varintList()->uint64AtIndex(0), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(set->data().size(), 11u);  // tag and ten bytes
  ExpectThrows([&] { set->mergeVarintField_value(0, 1); }, "NSInvalidArgumentException",
               "Zero is not a valid field number.");
}

TEST(UnknownFields, MergesDoNotLeakIntoOtherMessages) {
  auto a = TSTAllTypesV1::parseFromData(B({0x38, 0x01}));
  auto b = TSTAllTypesV1::message();
  b->mergeFrom(*a);
  b->mergeFromData_extensionRegistry(B({0x38, 0x02}), nullptr);
  EXPECT_EQ(a->data(), B({0x38, 0x01}));
  EXPECT_EQ(b->data(), B({0x38, 0x01, 0x38, 0x02}));
  auto c = a->mutableCopy();
  c->mergeFromData_extensionRegistry(B({0x38, 0x03}), nullptr);
  EXPECT_EQ(a->data(), B({0x38, 0x01}));
}

TEST(UnknownFields, TextForms) {
  // field 5 group { 1: 7 }, field 2 fixed32 255, field 3 bytes "a\"\n"
  auto set = PBUnknownFieldSet::unknownFieldSet();
  set->mergeFromData(B({0x2B, 0x08, 0x07, 0x2C, 0x15, 0xFF, 0, 0, 0, 0x1A, 0x03, 'a', '"', '\n'}));
  EXPECT_EQ(PBTextFormatForUnknownFieldSet(set.get(), "  "), "  2: 0xFF\n  3: \"a\\\"\\n\"\n  5: {\n    1: 7\n  }\n");
  EXPECT_EQ(set->description(), "<PBUnknownFieldSet " + PBAddressString(set.get()) +
                                    ">: TextFormat: {\n  2: 0xFF\n  3: \"a\\\"\\n\"\n  5: {\n    1: 7\n  }\n}");
}

TEST(TextForm, NumbersNamesRepeatedValuesAndNesting) {
  auto m = TSTTextExample::message();
  m->setName("abc");
  m->valueArray()->addInt32(1);
  m->valueArray()->addInt32(2);
  m->child()->setX(5);
  std::string expected = "<TSTTextExample " + PBAddressString(m.get()) +
                         ">: {\n"
                         "    1: \"abc\"  # name\n"
                         "    # valueArray\n"
                         "    2: 1\n"
                         "    2: 2\n"
                         "    3: {  # child\n"
                         "      1: 5  # x\n"
                         "    }\n"
                         "}";
  EXPECT_EQ(m->description(), expected);
  auto empty = TSTTextExample::message();
  EXPECT_EQ(empty->description(), "<TSTTextExample " + PBAddressString(empty.get()) + ">: {\n}");
}

TEST(TextForm, EnumsGroupsEscapesAndUnknownFields) {
  auto m = TSTTextExample::message();
  m->colorsArray()->addInt32(TSTColorBlue);
  m->colorsArray()->addInt32(42);
  m->grp()->setY(1);
  std::string body = m->description();
  EXPECT_NE(body.find("    # colorsArray\n    4: 2  # value: TSTColorBlue\n    4: 42  #\n"), std::string::npos) << body;
  EXPECT_NE(body.find("    5  {  # grp\n      6: 1  # y\n    }\n"), std::string::npos) << body;
  auto s = TSTAllTypes::message();
  s->setOptString("t\tl\n");
  s->setOptBytes({0x00, 0xFF, 'a'});
  s->setOptBool(false);
  std::string text = s->description();
  EXPECT_NE(text.find("13: false  # optBool"), std::string::npos) << text;
  EXPECT_NE(text.find("14: \"t\\tl\\n\"  # optString"), std::string::npos) << text;
  EXPECT_NE(text.find("15: \"\\000\\377a\"  # optBytes"), std::string::npos) << text;
  auto u = TSTAllTypesV1::parseFromData(B({0x38, 0x96, 0x01}));
  EXPECT_NE(u->description().find("    # --- Unknown fields ---\n    7: 150\n"), std::string::npos);
}

}  // namespace
