/*
 * Turns protobuf descriptors into the numbers, type names, literal text and storage offsets that
 * generated code is built from. DataType is the root: slot widths, scalar types and default
 * initializers are chosen by the number it returns. Layout uses SlotWidth to place a message's
 * fields, and DefaultInitializer uses the literal helpers. The collectors walk nested messages and
 * append to the caller's list.
 */
#include "FieldFacts.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <google/protobuf/descriptor.pb.h>

#include "Names.h"

namespace rellixgen {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The runtime's PBDataType numbers.
int DataType(const FieldDescriptor* f) {
  // IsObject tests the range 13 to 16 and kDataTypeNames is indexed by these numbers, so they must
  // change together. The label is ignored: a repeated int32 still gives 7.
  switch (f->type()) {
    case FieldDescriptor::TYPE_BOOL: return 0;
    case FieldDescriptor::TYPE_FIXED32: return 1;
    case FieldDescriptor::TYPE_SFIXED32: return 2;
    case FieldDescriptor::TYPE_FLOAT: return 3;
    case FieldDescriptor::TYPE_FIXED64: return 4;
    case FieldDescriptor::TYPE_SFIXED64: return 5;
    case FieldDescriptor::TYPE_DOUBLE: return 6;
    case FieldDescriptor::TYPE_INT32: return 7;
    case FieldDescriptor::TYPE_INT64: return 8;
    case FieldDescriptor::TYPE_SINT32: return 9;
    case FieldDescriptor::TYPE_SINT64: return 10;
    case FieldDescriptor::TYPE_UINT32: return 11;
    case FieldDescriptor::TYPE_UINT64: return 12;
    case FieldDescriptor::TYPE_BYTES: return 13;
    case FieldDescriptor::TYPE_STRING: return 14;
    case FieldDescriptor::TYPE_MESSAGE: return 15;
    case FieldDescriptor::TYPE_GROUP: return 16;
    case FieldDescriptor::TYPE_ENUM: return 17;
  }
  return 0;
}

const char* const kDataTypeNames[] = {"PBDataTypeBool",   "PBDataTypeFixed32", "PBDataTypeSFixed32", "PBDataTypeFloat",
                                "PBDataTypeFixed64", "PBDataTypeSFixed64", "PBDataTypeDouble",  "PBDataTypeInt32",
                                "PBDataTypeInt64",  "PBDataTypeSInt32",  "PBDataTypeSInt64",   "PBDataTypeUInt32",
                                "PBDataTypeUInt64", "PBDataTypeData",    "PBDataTypeString",   "PBDataTypeMessage",
                                "PBDataTypeGroup",  "PBDataTypeEnum"};

// A repeated field counts whatever its element type. A singular string passes both this test and
// IsStringSlot, so a true result alone does not tell the two kinds of slot apart.
bool IsObject(const FieldDescriptor* f) {
  int t = DataType(f);
  return f->is_repeated() || (t >= 13 && t <= 16);
}
bool IsMessage(const FieldDescriptor* f) { return DataType(f) == 15 || DataType(f) == 16; }
bool IsStringSlot(const FieldDescriptor* f) { return !f->is_repeated() && DataType(f) == 14; }
// IsMessage ignores the label, so a repeated message or a group also disqualifies. Repeated
// scalars count as one field each, and a message with no fields qualifies.
bool IsInlinedLeaf(const Descriptor* m) {
  if (m->field_count() > 4 || m->options().message_set_wire_format()) return false;
  for (int i = 0; i < m->field_count(); ++i) {
    if (IsMessage(m->field(i))) return false;
  }
  return true;
}

// The wire type of a runtime data type (unpacked).
uint32_t WireType(int dataType) {
  // Bool, the 7 to 12 integers and enums fall to the default, varint. A group gives 3, its start
  // tag; the end tag's 4 is not returned here.
  switch (dataType) {
    case 1: case 2: case 3: return 5;
    case 4: case 5: case 6: return 1;
    case 13: case 14: case 15: return 2;
    case 16: return 3;
    default: return 0;
  }
}

// Seven payload bits go in each byte, so 127 takes one byte and 300 takes two. Zero still takes
// one.
uint32_t VarintSize(uint32_t v) {
  uint32_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Statements that store a tag's varint bytes at p.
std::string TagBytes(uint32_t tag) {
  std::string out;
  char buf[48];
  // Low seven bits go first, with the high bit set while more follow. Tag 130 (field 16, wire type
  // 2) emits 0x82, then 0x01.
  while (tag >= 0x80) {
    snprintf(buf, sizeof buf, "    *p++ = 0x%02x;\n", (tag & 0x7F) | 0x80);
    out += buf;
    tag >>= 7;
  }
  snprintf(buf, sizeof buf, "    *p++ = 0x%02x;\n", tag);
  return out + buf;
}

// Strings, bytes, messages and groups have no scalar type and give an empty string.
std::string CppScalarType(const FieldDescriptor* f) {
  switch (DataType(f)) {
    case 0: return "bool";
    case 1: case 11: return "uint32_t";
    case 2: case 7: case 9: return "int32_t";
    case 3: return "float";
    case 4: case 12: return "uint64_t";
    case 5: case 8: case 10: return "int64_t";
    case 6: return "double";
    case 17: return EnumName(f->enum_type());
  }
  return "";
}

// Storage type for pbGet/pbSet.
std::string SlotType(const FieldDescriptor* f) { return DataType(f) == 17 ? "int32_t" : CppScalarType(f); }

uint32_t SlotWidth(const FieldDescriptor* f) {
  // This test must come first: a repeated bool has data type 0 but needs the 16-byte slot, not one
  // byte.
  if (IsObject(f)) return 16;
  switch (DataType(f)) {
    case 0: return 1;
    case 4: case 5: case 6: case 8: case 10: case 12: return 8;
    default: return 4;
  }
}

std::string Escape(const std::string& bytes) {
  std::string out;
  char buf[8];
  // Unsigned char keeps bytes from 0x80 up from being sign-extended, which would print 0xff as
  // 0xffffffff and overrun the buffer's room.
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "0x%02x, ", c);
    out += buf;
  }
  return out;
}

std::string BlobInitializer(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  char buf[64];
  // The length goes first as four big-endian bytes, so the contents may hold zero bytes. A
  // 300-byte value starts 0x00, 0x00, 0x01, 0x2c.
  snprintf(buf, sizeof buf, "0x%02x, 0x%02x, 0x%02x, 0x%02x, ", n >> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
  return std::string("{") + buf + Escape(bytes) + "}";
}

std::string FloatLiteral(double v, bool isFloat) {
  // NaN and infinity are handled first because printf would write them as words that are not C++
  // literals.
  if (std::isnan(v)) return isFloat ? "__builtin_nanf(\"\")" : "__builtin_nan(\"\")";
  if (std::isinf(v)) {
    std::string inf = isFloat ? "__builtin_inff()" : "__builtin_inf()";
    return v < 0 ? "-" + inf : inf;
  }
  char buf[64];
  // Hexadecimal form keeps the exact binary value, where rounded decimal digits might not.
  snprintf(buf, sizeof buf, "%a", v);
  return std::string(buf) + (isFloat ? "f" : "");
}

std::string Int64Literal(int64_t v) {
  // The minus sign is applied after the digits are read, and 9223372036854775808 does not fit a
  // signed long long, so the minimum is built by subtraction.
  if (v == INT64_MIN) return "(-9223372036854775807LL - 1)";
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRId64 "LL", v);
  return buf;
}

std::string UInt64Literal(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRIu64 "ULL", v);
  return buf;
}

std::string Int32Literal(int32_t v) {
  if (v == INT32_MIN) return "(-2147483647 - 1)";
  return std::to_string(v);
}

// The PBValue initializer of a field's or extension's default; blobName is
// the name of its Data or String blob when one is emitted.
std::string DefaultInitializer(const FieldDescriptor* f, const std::string& blobName) {
  // Repeated fields must leave before the switch, since DataType reports only their element type.
  // The cases below are grouped by C++ type because each default_value accessor is valid for just
  // one.
  if (f->is_repeated()) return "{.valueBits = 0}";
  switch (DataType(f)) {
    case 0: return std::string("{.valueBool = ") + (f->default_value_bool() ? "true" : "false") + "}";
    case 1: case 11: return "{.valueUInt32 = " + std::to_string(f->default_value_uint32()) + "u}";
    case 2: case 7: case 9: return "{.valueInt32 = " + Int32Literal(f->default_value_int32()) + "}";
    case 3: return "{.valueFloat = " + FloatLiteral(f->default_value_float(), true) + "}";
    case 4: case 12: return "{.valueUInt64 = " + UInt64Literal(f->default_value_uint64()) + "}";
    case 5: case 8: case 10: return "{.valueInt64 = " + Int64Literal(f->default_value_int64()) + "}";
    case 6: return "{.valueDouble = " + FloatLiteral(f->default_value_double(), false) + "}";
    case 13: return blobName.empty() ? "{.valueData = nullptr}" : "{.valueData = " + blobName + "}";
    case 14: return blobName.empty() ? "{.valueString = nullptr}" : "{.valueString = " + blobName + "}";
    case 17: return "{.valueEnum = " + Int32Literal(f->default_value_enum()->number()) + "}";
    default: return "{.valueBits = 0}";
  }
}

MessageLayout Layout(const Descriptor* message) {
  MessageLayout layout;
  for (int i = 0; i < message->field_count(); ++i) layout.fields.push_back(message->field(i));
  std::sort(layout.fields.begin(), layout.fields.end(),
            [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
  if (layout.fields.empty()) return layout;
  // Storage begins with one 32-bit word for each started group of 32 fields: 32 fields reserve 4
  // bytes, 33 reserve 8.
  uint32_t offset = 4 * ((static_cast<uint32_t>(layout.fields.size()) + 31) / 32);
  for (const auto* f : layout.fields) {
    uint32_t width = SlotWidth(f);
    // Sixteen-byte slots are aligned to 8, the others to their own width. With a bool, an int32
    // and a string in number order, the offsets are 4, 8 and 16, and the size is 32.
    uint32_t align = width >= 8 ? 8 : width;
    offset = (offset + align - 1) / align * align;
    layout.offsets.push_back(offset);
    offset += width;
  }
  layout.storageSize = (offset + 7) / 8 * 8;
  return layout;
}

// Parents come before their nested messages, in declaration order. The list is not cleared, so
// repeated calls build up one list.
void CollectMessages(const Descriptor* message, std::vector<const Descriptor*>& out) {
  out.push_back(message);
  for (int i = 0; i < message->nested_type_count(); ++i) CollectMessages(message->nested_type(i), out);
}

void CollectEnums(const Descriptor* message, std::vector<const EnumDescriptor*>& out) {
  for (int i = 0; i < message->enum_type_count(); ++i) out.push_back(message->enum_type(i));
  for (int i = 0; i < message->nested_type_count(); ++i) CollectEnums(message->nested_type(i), out);
}

void CollectExtensions(const Descriptor* message, std::vector<const FieldDescriptor*>& out) {
  // These are the extensions declared inside the message's scope, not those that extend it.
  for (int i = 0; i < message->extension_count(); ++i) out.push_back(message->extension(i));
  for (int i = 0; i < message->nested_type_count(); ++i) CollectExtensions(message->nested_type(i), out);
}

std::string IncludeGuardFree(const std::string& prefix, const FileDescriptor* file) {
  // The prefix is joined as given, so a directory prefix must bring its own trailing slash.
  return prefix + OutputBaseName(file) + ".rpb.h";
}

}  // namespace rellixgen
