// What the generator knows of a field or message: the runtime's data type
// numbers, wire types and slot widths, the literals of defaults, the storage
// layout, and the file's messages, enums and extensions in emission order.
// Thread context: pure functions, run by protoc's one plugin thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace rellixgen {

// The runtime's PBDataType numbers.
int DataType(const google::protobuf::FieldDescriptor* f);
// Their names, indexed by number.
extern const char* const kDataTypeNames[18];
bool IsObject(const google::protobuf::FieldDescriptor* f);
bool IsMessage(const google::protobuf::FieldDescriptor* f);
// A singular string: its slot is a PBStringSlot, not an object reference.
bool IsStringSlot(const google::protobuf::FieldDescriptor* f);
// A message small enough that its size code is inlined into its parents'
// in the same file: no sub-messages, at most four fields.
bool IsInlinedLeaf(const google::protobuf::Descriptor* m);
// The wire type of a runtime data type (unpacked).
uint32_t WireType(int dataType);
uint32_t VarintSize(uint32_t v);
// Statements that store a tag's varint bytes at p.
std::string TagBytes(uint32_t tag);
std::string CppScalarType(const google::protobuf::FieldDescriptor* f);
// Storage type for pbGet/pbSet.
std::string SlotType(const google::protobuf::FieldDescriptor* f);
uint32_t SlotWidth(const google::protobuf::FieldDescriptor* f);
std::string Escape(const std::string& bytes);
std::string BlobInitializer(const std::string& bytes);
std::string FloatLiteral(double v, bool isFloat);
std::string Int64Literal(int64_t v);
std::string UInt64Literal(uint64_t v);
std::string Int32Literal(int32_t v);
// The PBValue initializer of a field's or extension's default; blobName is
// the name of its Data or String blob when one is emitted.
std::string DefaultInitializer(const google::protobuf::FieldDescriptor* f, const std::string& blobName);

struct MessageLayout {
  std::vector<const google::protobuf::FieldDescriptor*> fields;  // ascending number
  std::vector<uint32_t> offsets;
  uint32_t storageSize = 0;
};

MessageLayout Layout(const google::protobuf::Descriptor* message);
void CollectMessages(const google::protobuf::Descriptor* message, std::vector<const google::protobuf::Descriptor*>& out);
void CollectEnums(const google::protobuf::Descriptor* message,
                  std::vector<const google::protobuf::EnumDescriptor*>& out);
void CollectExtensions(const google::protobuf::Descriptor* message,
                       std::vector<const google::protobuf::FieldDescriptor*>& out);
std::string IncludeGuardFree(const std::string& prefix, const google::protobuf::FileDescriptor* file);

}  // namespace rellixgen
