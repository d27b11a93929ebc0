// The descriptors' names, tags and defaults, and the descriptor schema
// messages with their file option extension.
#include <gtest/gtest.h>

#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "ProtocolBuffers/descriptor.rpb.h"
#include "ProtocolBuffers/vantic_descriptor.rpb.h"
#include "tests/ProtocolBuffers/TestExpectations.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

// Descriptors are reached through the class, so no message is created here. Fields are looked up
// by name or by number, and both return pointers owned elsewhere that this test never frees.
TEST(Descriptors, NamesTagsAndDefaults) {
  const PBDescriptor* d = TSTAllTypes::descriptor();
  const PBFieldDescriptor* nested = d->fieldWithName("optNested");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->setSel(), "setOptNested");
  EXPECT_EQ(nested->hasSel(), "hasOptNested");
  EXPECT_EQ(nested->setHasSel(), "setHasOptNested");
  // A tag is the field number times 8 plus the wire type: 18 * 8 + 2 = 146, where 2 means
  // length-delimited, and goes on the wire as 0x92 0x01.
  EXPECT_EQ(nested->tag(), 18u * 8 + 2);
  ExpectThrows([&] { nested->defaultValue(); }, "NSInternalInconsistencyException",
               "-defaultValue called for a message field");
  const PBFieldDescriptor* rep = d->fieldWithNumber(49);
  EXPECT_EQ(rep->name(), "repNestedEnumArray");
  // A repeated field has no presence accessor, so its name comes back as an empty string.
  EXPECT_EQ(rep->hasSel(), "");
  // Setting a repeated field to nil stands for an array of the right element type; enum elements
  // are held as Int32. A singular field such as number 1 has no such value and throws.
  auto nil = std::dynamic_pointer_cast<PBMutableArray>(rep->valueForFieldWhenSetToNil());
  ASSERT_NE(nil, nullptr);
  EXPECT_EQ(nil->valueType(), PBArrayValueTypeInt32);
  ExpectThrows([&] { d->fieldWithNumber(1)->valueForFieldWhenSetToNil(); }, "NSInternalInconsistencyException",
               "called valueForFieldWhenSetToNil on type 7");
  EXPECT_EQ(d->fieldWithName("id_p")->setSel(), "setId_p");
  EXPECT_EQ(d->fieldWithName("optString")->defaultString(), "");
  EXPECT_EQ(d->fieldWithName("defString")->defaultString(), "hello \"x\"");
  EXPECT_TRUE(d->fieldWithName("defString")->hasDefaultValue());
  // A packed field's tag carries wire type 2 whatever its element type, because the whole run is
  // one length-delimited value: 90 * 8 + 2 = 722.
  EXPECT_EQ(TSTPacked::descriptor()->fieldWithNumber(90)->tag(), 90u * 8 + 2);
  EXPECT_EQ(d->fieldWithName("optNestedEnum")->defaultValue().valueEnum, 1);  // first value, no explicit default
  EXPECT_FALSE(d->fieldWithName("optNestedEnum")->hasDefaultValue());
  EXPECT_EQ(d->fieldWithNumber(12345), nullptr);

  PBEnumDescriptor* e = PBEnumDescriptor::descriptorForName("TSTAllTypes_NestedEnum");
  ASSERT_NE(e, nullptr);
  // Pointer equality: lookup by name and the generated accessor must yield the same descriptor
  // object, not equal copies.
  EXPECT_EQ(e, TSTAllTypes_NestedEnumEnumDescriptor::enumDescriptor());
  EXPECT_EQ(e->enumValueWithNumber(3)->name(), "TSTAllTypes_NestedEnumBaz");
  // Validity follows the declared numbers, not a range: -1 is declared, while 0 is not, even
  // though proto enums often start there.
  EXPECT_TRUE(e->isValidValue(-1));
  EXPECT_FALSE(e->isValidValue(0));
  EXPECT_EQ(PBEnumDescriptor::descriptorForName("NoSuchEnum"), nullptr);
  EXPECT_EQ(d->enumWithName("TSTAllTypes_NestedEnum"), e);
}

TEST(DescriptorSchema, DefaultsPackingAndTheFileOptionExtension) {
  auto options = PBFileOptions::message();
  EXPECT_EQ(options->ccApiVersion(), 2);
  EXPECT_EQ(options->optimizeFor(), PBFileOptions_OptimizeModeSpeed);
  EXPECT_TRUE(options->ccUtf8Verification());
  EXPECT_FALSE(options->javaMultipleFiles());
  // Reading defaults must not mark fields as present, so nothing is written after the getters
  // above.
  EXPECT_TRUE(options->data().empty());

  auto method = PBMethodOptions::message();
  EXPECT_EQ(method->deadline(), -1.0);
  EXPECT_EQ(method->clientLogging(), 256);
  method->setClientLogging(-1);
  // 0x58 is 11 * 8 + 0, field 11 as a varint; zigzag maps -1 to 1, so the value takes one byte.
  EXPECT_EQ(method->data(), B({0x58, 0x01}));  // sint32: zigzag
  auto stream = PBStreamOptions::message();
  stream->setClientLogging(-1);
  // A negative int32 is sign-extended to 64 bits, giving ten varint bytes after the one-byte tag.
  EXPECT_EQ(stream->data().size(), 11u);  // int32: ten-byte varint

  auto location = PBSourceCodeInfo_Location::message();
  location->pathArray()->addInt32(1);
  location->pathArray()->addInt32(2);
  // Packed form: tag 0x0A (field 1, wire type 2), length 2, then the values 1 and 2 without tags
  // of their own.
  EXPECT_EQ(location->data(), B({0x0A, 0x02, 0x01, 0x02}));

  // 0x28 is field 5 as a varint. 19 is not a declared enum number, so the value goes to the
  // unknown fields and the field itself stays unset.
  auto field = PBFieldDescriptorProto::parseFromData(B({0x28, 19}));
  EXPECT_FALSE(field->hasType());
  EXPECT_EQ(field->unknownFields()->getField(5)->varintList()->uint64AtIndex(0), 19u);

  // Only the first of two required fields is given. Parsing still returns the message; the gap
  // shows only in isInitialized().
  auto part = PBUninterpretedOption_NamePart::parseFromData(B({0x0A, 0x01, 'n'}));
  EXPECT_FALSE(part->isInitialized());

  auto fileOptions = PBFileOptions::message();
  // Getting an absent message extension creates it and attaches it to the options, so the later
  // setClassPrefix() on this pointer ends up in fileOptions->data().
  auto vantic = fileOptions->getExtensionAs<PBVanticFileOptions>(PBVanticDescriptorRoot::vanticFileOptions());
  ASSERT_NE(vantic, nullptr);
  EXPECT_TRUE(vantic->camelcaseOutputFilename());
  EXPECT_TRUE(fileOptions->hasExtension(PBVanticDescriptorRoot::vanticFileOptions()));
  vantic->setClassPrefix("CPB");
  // The registry is what lets the parser recognise the extension; without it the bytes would stay
  // an unknown field.
  auto back = PBFileOptions::parseFromData_extensionRegistry(fileOptions->data(),
                                                              PBVanticDescriptorRoot::extensionRegistry());
  EXPECT_EQ(back->getExtensionAs<PBVanticFileOptions>(PBVanticDescriptorRoot::vanticFileOptions())->classPrefix(),
            "CPB");
  EXPECT_EQ(PBEnumDescriptor::descriptorForName("PBFieldDescriptorProto_Type")->enumValueWithNumber(1)->name(),
            "PBFieldDescriptorProto_TypeTypeDouble");
  // The declared numbers have gaps, so a small number such as 1 is refused although 50 is
  // accepted.
  EXPECT_TRUE(PBFileOptions_CompatibilityLevelIsValidValue(50));
  EXPECT_FALSE(PBFileOptions_CompatibilityLevelIsValidValue(1));
}

}  // namespace

namespace {
TEST(GeneratedNames, WrittenAsAccessorsOrConverted) {
  // Snake case is converted (opt_int32 -> optInt32, rep_int32 -> repInt32Array,
  // id -> id_p, delete -> delete_p, group OptGroup -> optGroup); names already in
  // accessor form are kept.
  auto w = TSTWritten::message();
  w->itemArray()->addInt32(1);
  w->setDescription_p("d");
  w->setCamelName(2);
  w->setKind(TSTWrittenEnumSecond);
  // Looking up by number leaves the name as the thing under test.
  EXPECT_EQ(TSTWritten::descriptor()->fieldWithNumber(1)->name(), "itemArray");
  EXPECT_EQ(TSTWrittenEnumEnumDescriptor::enumDescriptor()->enumValueWithNumber(4)->name(), "TSTWrittenEnumFirstValue");
  EXPECT_EQ(TSTAllTypes::descriptor()->fieldWithNumber(16)->name(), "optGroup");
  EXPECT_EQ(TSTAllTypes::descriptor()->fieldWithNumber(79)->name(), "delete_p");
  EXPECT_EQ(TSTWritten::parseFromData(w->data())->kind(), TSTWrittenEnumSecond);
}

}  // namespace
