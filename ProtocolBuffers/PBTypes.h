// The vocabulary shared by descriptors, extensions and the message base: the
// field data types, the value union and the static records that generated
// code emits for every message, field, enumeration and extension.
// Thread context: constants, any thread.
#pragma once

#include <cstdint>
#include <memory>

class PBDescriptor;
class PBEnumDescriptor;
class PBGeneratedMessage;

enum PBDataType : int32_t {
  PBDataTypeBool = 0,
  PBDataTypeFixed32 = 1,
  PBDataTypeSFixed32 = 2,
  PBDataTypeFloat = 3,
  PBDataTypeFixed64 = 4,
  PBDataTypeSFixed64 = 5,
  PBDataTypeDouble = 6,
  PBDataTypeInt32 = 7,
  PBDataTypeInt64 = 8,
  PBDataTypeSInt32 = 9,
  PBDataTypeSInt64 = 10,
  PBDataTypeUInt32 = 11,
  PBDataTypeUInt64 = 12,
  PBDataTypeData = 13,
  PBDataTypeString = 14,
  PBDataTypeMessage = 15,
  PBDataTypeGroup = 16,
  PBDataTypeEnum = 17,
};

enum PBWireType : int32_t {
  PBWireTypeVarint = 0,
  PBWireTypeFixed64 = 1,
  PBWireTypeLengthDelimited = 2,
  PBWireTypeStartGroup = 3,
  PBWireTypeEndGroup = 4,
  PBWireTypeFixed32 = 5,
};

// The wire type a data type's tag carries (a packable field uses 2 instead).
int32_t PBWireTypeForDataType(PBDataType type);
// The typed-array value type (PBArrayValueType) that holds a data type's values.
int32_t PBArrayValueTypeForDataType(PBDataType type);
inline bool PBDataTypeIsObject(PBDataType type) { return type >= PBDataTypeData && type <= PBDataTypeGroup; }
inline bool PBDataTypeIsMessage(PBDataType type) { return type == PBDataTypeMessage || type == PBDataTypeGroup; }

// One value of any data type, 8 bytes. Records hold Data and String defaults
// as pointers to a 32-bit big-endian length followed by the bytes.
union PBValue {
  bool valueBool;
  uint32_t valueFixed32;
  int32_t valueSFixed32;
  float valueFloat;
  uint64_t valueFixed64;
  int64_t valueSFixed64;
  double valueDouble;
  int32_t valueInt32;
  int64_t valueInt64;
  int32_t valueSInt32;
  int64_t valueSInt64;
  uint32_t valueUInt32;
  uint64_t valueUInt64;
  const uint8_t* valueData;
  const uint8_t* valueString;
  int32_t valueEnum;
  uint64_t valueBits;
};
static_assert(sizeof(PBValue) == 8);

// How a generated message class is reached from records: its name, its
// descriptor and a maker of empty instances. Each generated class has one,
// constant-initialized, so records can point at it before any code runs.
struct PBMessageClass {
  const char* name;
  PBDescriptor* (*descriptor)();
  std::shared_ptr<PBGeneratedMessage> (*create)();
  const PBMessageClass* superclass;  // null for the base class
};

// The same for a generated enumeration (its "...EnumDescriptor" class).
struct PBEnumClass {
  const char* name;  // the enumeration's name, without the suffix
  PBEnumDescriptor* (*enumDescriptor)();
};

enum : uint32_t {
  PBFieldFlagRequired = 0x2,
  PBFieldFlagRepeated = 0x4,
  PBFieldFlagPackable = 0x8,
  PBFieldFlagOptional = 0x10,
  PBFieldFlagHasDefaultValue = 0x100000,
};

// One field of a message's static field table (ascending field number).
struct PBFieldDescription {
  const char* name;     // accessor name, e.g. "conversationId", "eventArray", "id_p"
  uint32_t number;
  uint32_t hasIndex;    // has-bit index in the storage block
  uint32_t flags;       // PBFieldFlag*
  int32_t type;         // PBDataType
  uint32_t offset;      // slot offset in the storage block
  const uint8_t* options;  // serialized PBFieldOptions (32-bit big-endian length, bytes) or null
  PBValue defaultValue;
  const char* className;   // message, group or enumeration name, or null
  const PBMessageClass* messageClass;  // for Message and Group fields
  const PBEnumClass* enumClass;        // for Enum fields
};

struct PBExtensionRangeDescription {
  uint32_t start;
  uint32_t end;  // exclusive
};

struct PBEnumValueDescription {
  const char* name;  // e.g. "TypeDouble"
  int32_t number;
};

struct PBEnumNameDescription {
  const char* name;
  const PBEnumClass* enumClass;
};

enum : uint32_t {
  PBExtensionOptionRepeated = 0x4,
  PBExtensionOptionPackable = 0x8,
  PBExtensionOptionMessageSetWireFormat = 0x10,
};

struct PBExtensionDescription {
  const char* singletonName;  // "<scope class>_<extension name>"
  int32_t dataType;
  const char* extendedClass;
  int32_t fieldNumber;
  PBValue defaultValue;
  const char* messageOrGroupClass;
  uint32_t options;
  const PBMessageClass* extendedMessageClass;
  const PBMessageClass* valueMessageClass;
};
