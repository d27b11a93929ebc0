// Our generated descriptors say what the schema files say: per message the
// field numbers, accessor names, types, labels and explicit defaults, per
// enumeration the values in table order and a validity test that accepts
// exactly them, and per root every class of its file.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ProtocolBuffers/PBClassRegistry.h"
#include "ProtocolBuffers/PBEnumDescriptor.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "tests/ProtocolBuffers/Schema/SchemaOracle.h"

namespace gp = google::protobuf;
using schema_oracle::className;
using schema_oracle::Schema;

namespace {

// Maps libprotobuf's field type to ours, one to one. The switch has no default case, so compilers
// that warn about unhandled enumerators will point out a missing type. The return after it only
// satisfies the function's need for a value on each path.
PBDataType dataTypeOf(const gp::FieldDescriptor* f) {
  switch (f->type()) {
    case gp::FieldDescriptor::TYPE_BOOL: return PBDataTypeBool;
    case gp::FieldDescriptor::TYPE_FIXED32: return PBDataTypeFixed32;
    case gp::FieldDescriptor::TYPE_SFIXED32: return PBDataTypeSFixed32;
    case gp::FieldDescriptor::TYPE_FLOAT: return PBDataTypeFloat;
    case gp::FieldDescriptor::TYPE_FIXED64: return PBDataTypeFixed64;
    case gp::FieldDescriptor::TYPE_SFIXED64: return PBDataTypeSFixed64;
    case gp::FieldDescriptor::TYPE_DOUBLE: return PBDataTypeDouble;
    case gp::FieldDescriptor::TYPE_INT32: return PBDataTypeInt32;
    case gp::FieldDescriptor::TYPE_INT64: return PBDataTypeInt64;
    case gp::FieldDescriptor::TYPE_SINT32: return PBDataTypeSInt32;
    case gp::FieldDescriptor::TYPE_SINT64: return PBDataTypeSInt64;
    case gp::FieldDescriptor::TYPE_UINT32: return PBDataTypeUInt32;
    case gp::FieldDescriptor::TYPE_UINT64: return PBDataTypeUInt64;
    case gp::FieldDescriptor::TYPE_BYTES: return PBDataTypeData;
    case gp::FieldDescriptor::TYPE_STRING: return PBDataTypeString;
    case gp::FieldDescriptor::TYPE_MESSAGE: return PBDataTypeMessage;
    case gp::FieldDescriptor::TYPE_GROUP: return PBDataTypeGroup;
    case gp::FieldDescriptor::TYPE_ENUM: return PBDataTypeEnum;
  }
  return PBDataTypeBool;
}

// Field names in the files are the accessor names; protoc lower-cases a
// group's field name, whose accessor keeps its type's spelling instead.
std::string accessorName(const gp::FieldDescriptor* f) {
  // For the repeated group DataPoint libprotobuf reports the field as "datapoint", which has lost
  // the inner capital. Starting from the type name instead gives "dataPoint" and then
  // "dataPointArray".
  if (f->type() != gp::FieldDescriptor::TYPE_GROUP) return f->name();
  std::string n = f->message_type()->name();
  // std::tolower is undefined for negative arguments other than EOF, hence the detour through
  // unsigned char.
  n[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(n[0])));
  return f->is_repeated() ? n + "Array" : n;
}

// Compares the value an unset field reads as, including implicit defaults such as 0, false and the
// empty string. Whether the default is explicit is checked by the caller. Repeated fields,
// messages and groups have no such value and are skipped.
void expectDefault(const PBFieldDescriptor& ours, const gp::FieldDescriptor* f) {
  if (f->is_repeated() || f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) return;
  // libprotobuf uses one C++ type for both strings and bytes, while our descriptor keeps their
  // defaults in two places. The declared type decides which one to read.
  if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_STRING) {
    if (f->type() == gp::FieldDescriptor::TYPE_STRING) {
      EXPECT_EQ(ours.defaultString(), f->default_value_string());
    } else {
      const std::vector<uint8_t>& b = ours.defaultBytes();
      EXPECT_EQ(std::string(b.begin(), b.end()), f->default_value_string());
    }
    return;
  }
  // The default is read through the member that matches the field's C++ type, so each case must
  // name the same type on both sides.
  const PBValue v = ours.defaultValue();
  switch (f->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_BOOL: EXPECT_EQ(v.valueBool, f->default_value_bool()); break;
    case gp::FieldDescriptor::CPPTYPE_INT32: EXPECT_EQ(v.valueInt32, f->default_value_int32()); break;
    case gp::FieldDescriptor::CPPTYPE_UINT32: EXPECT_EQ(v.valueUInt32, f->default_value_uint32()); break;
    case gp::FieldDescriptor::CPPTYPE_INT64: EXPECT_EQ(v.valueInt64, f->default_value_int64()); break;
    case gp::FieldDescriptor::CPPTYPE_UINT64: EXPECT_EQ(v.valueUInt64, f->default_value_uint64()); break;
    case gp::FieldDescriptor::CPPTYPE_FLOAT: EXPECT_EQ(v.valueFloat, f->default_value_float()); break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE: EXPECT_EQ(v.valueDouble, f->default_value_double()); break;
    // Without an explicit default an enum reads as its first listed value.
    case gp::FieldDescriptor::CPPTYPE_ENUM: EXPECT_EQ(v.valueEnum, f->default_value_enum()->number()); break;
    // Strings and messages have returned above, so no field kind that needs a comparison arrives
    // here.
    default: break;
  }
}

TEST(SchemaDescriptors, EveryMessageDescribesTheFieldsOfItsFile) {
  for (const gp::Descriptor* type : Schema::shared().messages()) {
    const std::string name = className(type);
    SCOPED_TRACE(name);
    // The lookup goes by the flattened class name, so a class missing from the registry or
    // registered under another spelling shows up as null. The assertion stops the test before the
    // pointer is used.
    const PBMessageClass* cls = PBClassRegistry::messageClassNamed(name.c_str());
    ASSERT_NE(cls, nullptr);
    const PBDescriptor* ours = cls->descriptor();
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->name(), name);
    // The sizes must agree before the loop, because it indexes our descriptor with positions taken
    // from libprotobuf's.
    ASSERT_EQ(ours->fields().size(), static_cast<size_t>(type->field_count()));
    for (int i = 0; i < type->field_count(); ++i) {
      const gp::FieldDescriptor* f = type->field(i);
      // Fields are paired by position, not by number. Ours must therefore stand in the order in
      // which the schema file declares them, even where the numbers there do not ascend.
      const PBFieldDescriptor& o = ours->fieldAt(i);
      SCOPED_TRACE(f->name());
      EXPECT_EQ(o.number(), static_cast<uint32_t>(f->number()));
      EXPECT_EQ(o.name(), accessorName(f));
      EXPECT_EQ(o.type(), dataTypeOf(f));
      EXPECT_EQ(o.isRequired(), f->is_required());
      EXPECT_EQ(o.isRepeated(), f->is_repeated());
      EXPECT_EQ(o.isOptional(), f->is_optional());
      // This expectation is fixed instead of being read from libprotobuf, so a field that our
      // descriptor reports as packable fails whatever its file says.
      EXPECT_FALSE(o.isPackable());
      // Only a default written in the file counts here. An enum that falls back to its first value
      // has a default to read but must report false.
      EXPECT_EQ(o.hasDefaultValue(), f->has_default_value());
      expectDefault(o, f);
      // Groups have a message type too, so their class link is checked along with that of ordinary
      // message fields.
      if (f->message_type()) {
        ASSERT_NE(o.msgClass(), nullptr);
        EXPECT_STREQ(o.msgClass()->name, className(f->message_type()).c_str());
      }
      if (f->enum_type()) {
        ASSERT_NE(o.enumDescriptor(), nullptr);
        EXPECT_EQ(o.enumDescriptor()->name(), className(f->enum_type()));
      }
    }
    // Only the number of extension ranges is compared, not their bounds.
    ASSERT_EQ(ours->extensionRanges().size(), static_cast<size_t>(type->extension_range_count()));
  }
}

TEST(SchemaDescriptors, EveryEnumerationListsItsValuesInOrderAndAcceptsExactlyThem) {
  for (const gp::EnumDescriptor* type : Schema::shared().enums()) {
    const std::string name = className(type);
    SCOPED_TRACE(name);
    const PBEnumDescriptor* ours = PBEnumDescriptor::descriptorForName(name.c_str());
    ASSERT_NE(ours, nullptr);
    ASSERT_EQ(ours->values().size(), static_cast<size_t>(type->value_count()));
    // The extremes start reversed so that the first value replaces both.
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int i = 0; i < type->value_count(); ++i) {
      // The names differ by one underscore: "EMItemType_VexoPhoto" loses its first 10 + 1
      // characters, and the enum's name is put in front of "VexoPhoto" again to give
      // "EMItemTypeVexoPhoto".
      const gp::EnumValueDescriptor* v = type->value(i);
      // "<Enum>_<Value>" in the file; the value's own name is the enum's name
      // directly followed by <Value>.
      EXPECT_EQ(ours->values()[i].name(), name + v->name().substr(name.size() + 1));
      EXPECT_EQ(ours->values()[i].number(), v->number());
      lowest = std::min(lowest, v->number());
      highest = std::max(highest, v->number());
    }
    // Probes each number from two below the lowest value to two above the highest, gaps included:
    // values 10, 20 and 30 would be tried from 8 through 32. The 64-bit counter keeps the two
    // extra steps from overflowing at the ends of the int32 range.
    for (int64_t n = int64_t(lowest) - 2; n <= int64_t(highest) + 2; ++n) {
      EXPECT_EQ(ours->isValidValue(static_cast<int32_t>(n)), type->FindValueByNumber(static_cast<int>(n)) != nullptr)
          << n;
    }
  }
}

TEST(SchemaDescriptors, EveryRootHasAllClassesOfItsFile) {
  std::map<std::string, int> found;
  for (const gp::Descriptor* type : Schema::shared().messages()) {
    // Only types the registry knows are counted, under the root of their file. An unregistered
    // class thus lowers its root's total instead of stopping the test.
    if (PBClassRegistry::messageClassNamed(className(type).c_str())) found[schema_oracle::rootName(type->file())]++;
  }
  // Indexing the map with a root that was never counted yields 0, so a root without registered
  // classes fails the comparison in the ordinary way. The figures have to change together with the
  // totals in SchemaFileTests.cpp.
  EXPECT_EQ(found["CPBClientRoot"], 112);
  EXPECT_EQ(found["LocalRoot"], 23);
  // The two call files are checked as a sum, 9 + 3, so this line alone would not notice a class
  // moving from one to the other.
  EXPECT_EQ(found["TAPBTavloClientRoot"] + found["TAPBMediaClientRoot"], 12);
  EXPECT_EQ(found["CallstatsRoot"], 6);
  int enums = 0;
  for (const gp::EnumDescriptor* type : Schema::shared().enums()) {
    if (type->file()->name() == "CPBClient.proto" && PBEnumDescriptor::descriptorForName(className(type).c_str())) ++enums;
  }
  EXPECT_EQ(enums, 26);
}

}  // namespace
