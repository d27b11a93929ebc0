// Extensions: getting, setting and adding them, values of the wrong class,
// their wire form among the fields, and the registry.
#include <gtest/gtest.h>

#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestExpectations.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

TEST(Extensions, GetSetAddAndWrongUses) {
  auto m = TSTAllTypes::message();
  EXPECT_FALSE(m->hasExtension(TSTUnittestRoot::extNested()));
  auto nested = m->getExtensionAs<TSTAllTypes_Nested>(TSTUnittestRoot::extNested());
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(m->hasExtension(TSTUnittestRoot::extNested()));  // reading made it present
  EXPECT_EQ(std::static_pointer_cast<PBNumber>(m->getExtension(TSTUnittestRoot::extUint32()))->uint32Value(),
            4294967295u);
  ExpectThrows([&] { m->setExtension_value(TSTUnittestRoot::extRepInt32(), PBNumber::numberWithInt32(1)); },
               "NSInvalidArgumentException", "Must call addExtension() for repeated types.");
  ExpectThrows([&] { m->addExtension_value(TSTUnittestRoot::extInt32(), PBNumber::numberWithInt32(1)); },
               "NSInvalidArgumentException", "Must call setExtension() for singular types.");
  auto other = TSTPacked::message();
  ExpectThrows([&] { other->getExtension(TSTUnittestRoot::extInt32()); }, "NSInvalidArgumentException", "");
  m->clearExtension(TSTUnittestRoot::extNested());
  EXPECT_FALSE(m->hasExtension(TSTUnittestRoot::extNested()));
}

TEST(Extensions, ValueOfTheWrongClassIsRefusedEveryTime) {
  // Values of the right class pass and are remembered; a wrong one after
  // them (and before them) is still refused when sized and when written.
  auto wrongValue = [] {
    auto m = TSTAllTypes::message();
    m->setExtension_value(TSTUnittestRoot::extNested(), PBString::stringWithString("not a message"));
    return m;
  };
  ExpectThrows([&] { wrongValue()->serializedSize(); }, "NSInvalidArgumentException",
               "extension value of the wrong class");
  for (int round = 0; round < 2; ++round) {
    auto right = TSTAllTypes::message();
    auto nested = right->getExtensionAs<TSTAllTypes_Nested>(TSTUnittestRoot::extNested());
    nested->setBb(7);
    EXPECT_EQ(right->data(), B({0xD2, 0x3E, 0x02, 0x08, 0x07}));
    ExpectThrows([&] { wrongValue()->serializedSize(); }, "NSInvalidArgumentException",
                 "extension value of the wrong class");
    ExpectThrows([&] { wrongValue()->data(); }, "NSInvalidArgumentException", "extension value of the wrong class");
    auto text = TSTAllTypes::message();
    text->setExtension_value(TSTUnittestRoot::extString(), PBString::stringWithString("x"));
    EXPECT_EQ(text->data(), B({0xDA, 0x3E, 0x01, 'x'}));
    auto wrongText = TSTAllTypes::message();
    wrongText->setExtension_value(TSTUnittestRoot::extString(), right);
    ExpectThrows([&] { wrongText->data(); }, "NSInvalidArgumentException", "extension value of the wrong class");
  }
}

TEST(Extensions, WireBehaviour) {
  const PBExtensionRegistry* registry = TSTUnittestRoot::extensionRegistry();
  // A UInt32 extension read from the wire is boxed as a signed number.
  auto m = TSTAllTypes::parseFromData_extensionRegistry(B({0xE8, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), registry);
  auto boxed = std::static_pointer_cast<PBNumber>(m->getExtension(TSTUnittestRoot::extUint32()));
  EXPECT_EQ(boxed->kind(), PBNumber::Kind::Int32);
  EXPECT_EQ(boxed->int32Value(), -1);
  EXPECT_EQ(m->data(), B({0xE8, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  // A matching number with another wire type stays unknown.
  auto wrong = TSTAllTypes::parseFromData_extensionRegistry(B({0xC5, 0x3E, 1, 0, 0, 0}), registry);
  EXPECT_FALSE(wrong->hasExtension(TSTUnittestRoot::extInt32()));
  EXPECT_TRUE(wrong->unknownFields()->hasField(1000));
  // Without the registry an extension is an unknown field and comes back as is.
  auto plain = TSTAllTypes::parseFromData(B({0xC0, 0x3E, 0x05}));
  EXPECT_EQ(plain->data(), B({0xC0, 0x3E, 0x05}));
  // A packable extension with no values writes its tag and a zero length.
  auto packed = TSTAllTypes::message();
  packed->addExtension_value(TSTUnittestRoot::extPackedSint64(), PBNumber::numberWithInt64(1));
  static_cast<PBMutableArray&>(*packed->getExtension(TSTUnittestRoot::extPackedSint64())).removeAllValues();
  EXPECT_EQ(packed->data(), B({0xE2, 0x3E, 0x00}));
  EXPECT_EQ(packed->serializedSize(), 3u);
}

TEST(Extensions, UnboxedValueWritersAgreeWithTheirSizes) {
  const PBExtensionField* packed = TSTUnittestRoot::extPackedSint64();  // 1004, packable sint64
  const PBExtensionField* text = TSTUnittestRoot::extString();           // 1003
  int64_t values[] = {-1, 300};
  auto array = PBArray::arrayWithValues_count_valueType(values, 2, PBArrayValueTypeInt64);
  auto empty = PBArray::arrayWithValueType(PBArrayValueTypeInt64);
  auto s = PBString::stringWithString("h\xC3\xA9");
  PBValue sv;
  sv.valueBits = reinterpret_cast<uintptr_t>(s.get());
  struct Row {
    std::function<void(PBCodedOutputStream&)> write;
    uint32_t size;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {[&](PBCodedOutputStream& o) { packed->writePBValues_includingTagsToCodedOutputStream(*array, o); },
       packed->computePBSerializedSizesIncludingTags(*array), B({0xE2, 0x3E, 0x03, 0x01, 0xD8, 0x04})},
      {[&](PBCodedOutputStream& o) { packed->writePBValues_includingTagsToCodedOutputStream(*empty, o); },
       packed->computePBSerializedSizesIncludingTags(*empty), B({0xE2, 0x3E, 0x00})},
      {[&](PBCodedOutputStream& o) { packed->writePBValue_noTagToCodedOutputStream(array->valueAtIndex(1), o); },
       packed->computePBSerializedSizeNoTag(array->valueAtIndex(1)), B({0xD8, 0x04})},
      {[&](PBCodedOutputStream& o) { text->writePBValue_includingTagToCodedOutputStream(sv, o); },
       text->computePBSerializedSizeIncludingTag(sv), B({0xDA, 0x3E, 0x03, 'h', 0xC3, 0xA9})},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> out(row.bytes.size());
    PBCodedOutputStream stream(out.data(), static_cast<uint32_t>(out.size()));
    row.write(stream);
    EXPECT_EQ(stream.position(), row.size);
    EXPECT_EQ(out, row.bytes);
  }
}

TEST(Extensions, WrittenInterleavedWithFieldsByNumber) {
  auto m = TSTAllTypes::message();
  m->setDelete_p(1);  // field 79
  m->setExtension_value(TSTScope::scopedDouble(), PBNumber::numberWithDouble(1));  // 2000
  m->setExtension_value(TSTUnittestRoot::extInt32(), PBNumber::numberWithInt32(2));  // 1000
  m->setOptInt32(3);  // field 1
  EXPECT_EQ(m->data(),
            B({0x08, 0x03, 0xF8, 0x04, 0x01, 0xC0, 0x3E, 0x02, 0x81, 0x7D, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // A hand-made extension outside every range is not written, so it is not
  // counted either (it left two zero bytes at the end of the data).
  static const PBExtensionDescription outside = {"Outside_ext", PBDataTypeInt32, "TSTAllTypes", 500, {.valueBits = 0},
                                                 nullptr, 0, &TSTAllTypes_PBClass, nullptr};
  PBExtensionField stray(&outside);
  auto lone = TSTAllTypes::message();
  lone->setOptInt32(3);
  lone->setExtension_value(&stray, PBNumber::numberWithInt32(7));
  EXPECT_EQ(lone->serializedSize(), 2u);
  EXPECT_EQ(lone->data(), B({0x08, 0x03}));
}

TEST(Extensions, RegistryKeepsTheLastRegistration) {
  PBExtensionRegistry registry;
  const PBExtensionField* a = TSTUnittestRoot::extInt32();
  PBExtensionRegistry other;
  other.addExtension(a);
  // A second extension object for the same containing type and number.
  static const PBExtensionDescription clash = {"Clash_ext", PBDataTypeSInt32, "TSTAllTypes", 1000, {.valueBits = 0},
                                               nullptr, 0, &TSTAllTypes_PBClass, nullptr};
  PBExtensionField b(&clash);
  registry.addExtension(a);
  registry.addExtension(&b);
  EXPECT_EQ(registry.getExtension_fieldNumber(TSTAllTypes::descriptor(), 1000), &b);
  registry.addExtensions(&other);  // the other registry's entries win
  EXPECT_EQ(registry.getExtension_fieldNumber(TSTAllTypes::descriptor(), 1000), a);
  // A type never seen gets no map from a lookup, but does from the map request.
  EXPECT_EQ(registry.getExtension_fieldNumber(TSTPacked::descriptor(), 1), nullptr);
  EXPECT_EQ(registry.classMap().count(TSTPacked::descriptor()), 0u);
  registry.extensionMapForContainingType(TSTPacked::descriptor());
  EXPECT_EQ(registry.classMap().count(TSTPacked::descriptor()), 1u);
  // The scope class answers the extension registered under its singleton name.
  EXPECT_EQ(PBRootObject::extensionForSingletonName("TSTScope_scopedDouble"), TSTScope::scopedDouble());
}

}  // namespace
