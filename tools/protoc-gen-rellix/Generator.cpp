#include "Generator.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "Names.h"

namespace rellixgen {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The runtime's PBDataType numbers.
int DataType(const FieldDescriptor* f) {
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

const char* kDataTypeNames[] = {"PBDataTypeBool",   "PBDataTypeFixed32", "PBDataTypeSFixed32", "PBDataTypeFloat",
                                "PBDataTypeFixed64", "PBDataTypeSFixed64", "PBDataTypeDouble",  "PBDataTypeInt32",
                                "PBDataTypeInt64",  "PBDataTypeSInt32",  "PBDataTypeSInt64",   "PBDataTypeUInt32",
                                "PBDataTypeUInt64", "PBDataTypeData",    "PBDataTypeString",   "PBDataTypeMessage",
                                "PBDataTypeGroup",  "PBDataTypeEnum"};

bool IsObject(const FieldDescriptor* f) {
  int t = DataType(f);
  return f->is_repeated() || (t >= 13 && t <= 16);
}
bool IsMessage(const FieldDescriptor* f) { return DataType(f) == 15 || DataType(f) == 16; }

// The wire type of a runtime data type (unpacked).
uint32_t WireType(int dataType) {
  switch (dataType) {
    case 1: case 2: case 3: return 5;
    case 4: case 5: case 6: return 1;
    case 13: case 14: case 15: return 2;
    case 16: return 3;
    default: return 0;
  }
}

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
  while (tag >= 0x80) {
    snprintf(buf, sizeof buf, "    *p++ = 0x%02x;\n", (tag & 0x7F) | 0x80);
    out += buf;
    tag >>= 7;
  }
  snprintf(buf, sizeof buf, "    *p++ = 0x%02x;\n", tag);
  return out + buf;
}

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
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "0x%02x, ", c);
    out += buf;
  }
  return out;
}

std::string BlobInitializer(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  char buf[64];
  snprintf(buf, sizeof buf, "0x%02x, 0x%02x, 0x%02x, 0x%02x, ", n >> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
  return std::string("{") + buf + Escape(bytes) + "}";
}

std::string FloatLiteral(double v, bool isFloat) {
  if (std::isnan(v)) return isFloat ? "__builtin_nanf(\"\")" : "__builtin_nan(\"\")";
  if (std::isinf(v)) {
    std::string inf = isFloat ? "__builtin_inff()" : "__builtin_inf()";
    return v < 0 ? "-" + inf : inf;
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%a", v);
  return std::string(buf) + (isFloat ? "f" : "");
}

std::string Int64Literal(int64_t v) {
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

struct MessageLayout {
  std::vector<const FieldDescriptor*> fields;  // ascending number
  std::vector<uint32_t> offsets;
  uint32_t storageSize = 0;
};

MessageLayout Layout(const Descriptor* message) {
  MessageLayout layout;
  for (int i = 0; i < message->field_count(); ++i) layout.fields.push_back(message->field(i));
  std::sort(layout.fields.begin(), layout.fields.end(),
            [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
  if (layout.fields.empty()) return layout;
  uint32_t offset = 4 * ((static_cast<uint32_t>(layout.fields.size()) + 31) / 32);
  for (const auto* f : layout.fields) {
    uint32_t width = SlotWidth(f);
    uint32_t align = width >= 8 ? 8 : width;
    offset = (offset + align - 1) / align * align;
    layout.offsets.push_back(offset);
    offset += width;
  }
  layout.storageSize = (offset + 7) / 8 * 8;
  return layout;
}

void CollectMessages(const Descriptor* message, std::vector<const Descriptor*>& out) {
  out.push_back(message);
  for (int i = 0; i < message->nested_type_count(); ++i) CollectMessages(message->nested_type(i), out);
}

void CollectEnums(const Descriptor* message, std::vector<const EnumDescriptor*>& out) {
  for (int i = 0; i < message->enum_type_count(); ++i) out.push_back(message->enum_type(i));
  for (int i = 0; i < message->nested_type_count(); ++i) CollectEnums(message->nested_type(i), out);
}

void CollectExtensions(const Descriptor* message, std::vector<const FieldDescriptor*>& out) {
  for (int i = 0; i < message->extension_count(); ++i) out.push_back(message->extension(i));
  for (int i = 0; i < message->nested_type_count(); ++i) CollectExtensions(message->nested_type(i), out);
}

std::string IncludeGuardFree(const std::string& prefix, const FileDescriptor* file) {
  return prefix + OutputBaseName(file) + ".rpb.h";
}

// Hand-written members declared in a generated class: "additions=Class:isEqual:hash".
using Additions = std::map<std::string, std::vector<std::string>>;

class FileGenerator {
 public:
  FileGenerator(const FileDescriptor* file, std::string includePrefix, Additions additions)
      : file_(file), prefix_(std::move(includePrefix)), additions_(std::move(additions)) {
    for (int i = 0; i < file->message_type_count(); ++i) CollectMessages(file->message_type(i), messages_);
    for (int i = 0; i < file->enum_type_count(); ++i) enums_.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) CollectEnums(file->message_type(i), enums_);
    for (int i = 0; i < file->extension_count(); ++i) extensions_.push_back(file->extension(i));
    for (int i = 0; i < file->message_type_count(); ++i) CollectExtensions(file->message_type(i), extensions_);
    root_ = RootClassName(file);
    rootHasMethods_ = !extensions_.empty() || file->dependency_count() > 0;
  }

  std::string Header() const;
  std::string Source() const;
  // The per-class parse, size and write code, in a unit of its own so that
  // neither unit of a large schema needs much memory to compile.
  std::string WireSource() const;

 private:
  std::string RegistryFunction() const {
    return rootHasMethods_ ? "&" + root_ + "::extensionRegistry" : "&PBRootObject::extensionRegistry";
  }
  void MessageDeclaration(std::ostringstream& h, const Descriptor* m) const;
  void MessageDefinition(std::ostringstream& c, const Descriptor* m) const;
  void WireDefinitions(std::ostringstream& c, const Descriptor* m, const MessageLayout& layout) const;
  void EnumDefinition(std::ostringstream& c, const EnumDescriptor* e) const;
  std::string ExtensionRecordName(const FieldDescriptor* x) const {
    return "kExtension_" + ExtensionScopeClassName(x) + "_" + ExtensionAccessorName(x);
  }

  const FileDescriptor* file_;
  std::string prefix_;
  Additions additions_;
  std::vector<const Descriptor*> messages_;
  std::vector<const EnumDescriptor*> enums_;
  std::vector<const FieldDescriptor*> extensions_;
  std::string root_;
  bool rootHasMethods_;
};

std::string FileGenerator::Header() const {
  std::ostringstream h;
  h << "// Generated by protoc-gen-rellix from " << file_->name() << ". Do not edit.\n";
  h << "#pragma once\n\n#include <atomic>\n#include <cstdint>\n#include <memory>\n#include <string>\n#include <vector>\n\n";
  h << "#include \"ProtocolBuffers/ProtocolBuffers.h\"\n";
  for (int i = 0; i < file_->dependency_count(); ++i) {
    h << "#include \"" << IncludeGuardFree(prefix_, file_->dependency(i)) << "\"\n";
  }
  h << "\n";
  for (const auto* m : messages_) h << "class " << ClassName(m) << ";\n";
  h << "\n";
  for (const auto* e : enums_) {
    std::string name = EnumName(e);
    h << "enum " << name << " : int32_t {\n";
    for (int i = 0; i < e->value_count(); ++i) {
      h << "  " << name << EnumValueRecordName(e->value(i)) << " = " << Int32Literal(e->value(i)->number()) << ",\n";
    }
    h << "};\n";
    h << "bool " << name << "IsValidValue(int32_t value);\n";
    h << "extern const PBEnumClass " << name << "_PBEnumClass;\n";
    h << "class " << name << "EnumDescriptor : public PBGeneratedEnumDescriptor {\n public:\n";
    h << "  static PBEnumDescriptor* enumDescriptor();\n};\n\n";
  }
  h << "// Root of " << file_->name() << ".\n";
  h << "class " << root_ << " : public PBRootObject {\n public:\n";
  if (rootHasMethods_) {
    h << "  static const PBExtensionRegistry* extensionRegistry();\n";
    h << "  // Registers the file's extensions and adds the registries of its imports; run at load.\n";
    h << "  static void load();\n";
  }
  for (const auto* x : extensions_) {
    if (x->extension_scope() == nullptr) h << "  static const PBExtensionField* " << ExtensionAccessorName(x) << "();\n";
  }
  h << "};\n\n";
  for (const auto* m : messages_) MessageDeclaration(h, m);
  return h.str();
}

void FileGenerator::MessageDeclaration(std::ostringstream& h, const Descriptor* m) const {
  std::string cls = ClassName(m);
  MessageLayout layout = Layout(m);
  h << "extern const PBMessageClass " << cls << "_PBClass;\n";
  h << "extern constinit std::atomic<PBDescriptor*> " << cls << "_PBMadeDescriptor;\n\n";
  h << "class " << cls << " final : public PBGeneratedMessage {\n public:\n";
  h << "  " << cls << "();\n  ~" << cls << "() override;\n\n";
  h << "  static const PBMessageClass* messageClass() { return &" << cls << "_PBClass; }\n";
  h << "  static PBDescriptor* descriptor();\n";
  h << "  static std::shared_ptr<" << cls << "> message();\n";
  h << "  static std::shared_ptr<" << cls << "> builder() { return message(); }\n";
  h << "  static std::shared_ptr<" << cls << "> parseFromData(const std::vector<uint8_t>& data);\n";
  h << "  static std::shared_ptr<" << cls
    << "> parseFromData_extensionRegistry(const std::vector<uint8_t>& data, const PBExtensionRegistry* registry);\n";
  h << "  static std::shared_ptr<" << cls
    << "> parseFromCodedInputStream_extensionRegistry(PBCodedInputStream& input, const PBExtensionRegistry* registry);\n";
  h << "  static std::shared_ptr<" << cls
    << "> parseDelimitedFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,\n"
       "                                                                         const PBExtensionRegistry* registry);\n";
  h << "  std::shared_ptr<" << cls << "> mutableCopy() const;\n";
  h << "  std::shared_ptr<" << cls << "> copy() const { return mutableCopy(); }\n";
  h << "\n";
  auto added = additions_.find(cls);
  if (added != additions_.end()) {
    h << "  // Written by hand beside the generated class.\n";
    for (const std::string& member : added->second) {
      if (member == "isEqual") {
        h << "  bool isEqual(const PBObject* other) const override;\n";
      } else if (member == "hash") {
        h << "  uint32_t hash() const override;\n";
      } else if (member == "description") {
        h << "  std::string description() const override;\n";
      }
    }
    h << "\n";
  }
  for (int i = 0; i < m->extension_count(); ++i) {
    h << "  static const PBExtensionField* " << ExtensionAccessorName(m->extension(i)) << "();\n";
  }
  if (m->extension_count() > 0) h << "\n";
  for (const auto* f : layout.fields) {
    std::string n = FieldAccessorName(f);
    std::string u = UpperFirst(n);
    int t = DataType(f);
    if (f->is_repeated()) {
      h << "  std::shared_ptr<PBMutableArray> " << n << "();\n";
      h << "  void set" << u << "(std::shared_ptr<PBArray> value);\n";
      continue;
    }
    if (t == 13) {
      h << "  const std::vector<uint8_t>& " << n << "() const;\n";
      h << "  void set" << u << "(std::vector<uint8_t> value);\n";
    } else if (t == 14) {
      h << "  const std::string& " << n << "() const;\n";
      h << "  void set" << u << "(std::string value);\n";
    } else if (t == 15 || t == 16) {
      std::string sub = ClassName(f->message_type());
      h << "  std::shared_ptr<" << sub << "> " << n << "();\n";
      h << "  void set" << u << "(std::shared_ptr<" << sub << "> value);\n";
    } else {
      std::string type = CppScalarType(f);
      h << "  " << type << " " << n << "() const;\n";
      h << "  void set" << u << "(" << type << " value);\n";
    }
    h << "  bool has" << u << "() const;\n";
    h << "  void setHas" << u << "(bool value);\n";
  }
  h << "\n protected:\n";
  h << "  friend class PBGeneratedMessage;\n";
  h << "  // The descriptor once made, else null: comparing a message's descriptor\n"
       "  // with it tells whether the message is of this class without reading\n"
       "  // the message's descriptor.\n";
  h << "  static PBDescriptor* pbMadeDescriptor() { return " << cls
    << "_PBMadeDescriptor.load(std::memory_order_relaxed); }\n";
  if (!m->options().message_set_wire_format()) {
    h << "  void mergeGenerated(PBCodedInputStream& input, const PBExtensionRegistry* registry) override;\n";
    h << "  uint32_t sizeGenerated() const override;\n";
    h << "  uint8_t* writeGenerated(uint8_t* target) const override;\n";
  }
  h << "\n private:\n  alignas(8) uint8_t storage_[" << std::max<uint32_t>(layout.storageSize, 8) << "];\n};\n\n";
}

void FileGenerator::EnumDefinition(std::ostringstream& c, const EnumDescriptor* e) const {
  std::string name = EnumName(e);
  c << "bool " << name << "IsValidValue(int32_t value) {\n  switch (value) {\n";
  std::vector<int> seen;
  for (int i = 0; i < e->value_count(); ++i) {
    int v = e->value(i)->number();
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
    seen.push_back(v);
    c << "    case " << Int32Literal(v) << ":\n";
  }
  c << "      return true;\n    default:\n      return false;\n  }\n}\n\n";
  c << "constinit const PBEnumClass " << name << "_PBEnumClass = {\"" << name << "\", &" << name
    << "EnumDescriptor::enumDescriptor};\n\n";
  c << "PBEnumDescriptor* " << name << "EnumDescriptor::enumDescriptor() {\n";
  c << "  static const PBEnumValueDescription values[] = {\n";
  for (int i = 0; i < e->value_count(); ++i) {
    c << "      {\"" << EnumValueRecordName(e->value(i)) << "\", " << Int32Literal(e->value(i)->number()) << "},\n";
  }
  c << "  };\n";
  c << "  static PBEnumDescriptor* descriptor = PBEnumDescriptor::allocDescriptorForName_values_valueCount_enumVerifier(\n"
    << "      \"" << name << "\", values, " << e->value_count() << ", &" << name << "IsValidValue);\n";
  c << "  return descriptor;\n}\n\n";
}

void FileGenerator::MessageDefinition(std::ostringstream& c, const Descriptor* m) const {
  std::string cls = ClassName(m);
  MessageLayout layout = Layout(m);
  std::string base = "k" + cls;
  // Default blobs.
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const auto* f = layout.fields[i];
    if (!f->is_repeated() && f->has_default_value() && (DataType(f) == 13 || DataType(f) == 14)) {
      c << "const uint8_t " << base << "_default" << i << "[] = " << BlobInitializer(f->default_value_string())
        << ";\n";
    }
  }
  c << "std::shared_ptr<PBGeneratedMessage> Create" << cls << "() { return PBMakeShared<" << cls << ">(); }\n";
  c << "}  // namespace\n\n";
  c << "constinit const PBMessageClass " << cls << "_PBClass = {\"" << cls << "\", &" << cls << "::descriptor, &Create"
    << cls << ", &PBGeneratedMessage_PBClass};\n\n";
  c << "namespace {\n";
  if (!layout.fields.empty()) {
    c << "const PBFieldDescription " << base << "_fields[] = {\n";
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      const auto* f = layout.fields[i];
      uint32_t flags = 0;
      if (f->is_required()) flags |= 0x2;
      if (f->is_repeated()) flags |= 0x4;
      if (f->is_packed()) flags |= 0x8;
      if (f->is_optional()) flags |= 0x10;
      if (f->has_default_value()) flags |= 0x100000;
      std::string blob;
      if (!f->is_repeated() && f->has_default_value() && (DataType(f) == 13 || DataType(f) == 14)) {
        blob = base + "_default" + std::to_string(i);
      }
      std::string className = "nullptr", msgClass = "nullptr", enumClass = "nullptr";
      if (IsMessage(f)) {
        className = "\"" + ClassName(f->message_type()) + "\"";
        msgClass = "&" + ClassName(f->message_type()) + "_PBClass";
      } else if (DataType(f) == 17) {
        className = "\"" + EnumName(f->enum_type()) + "\"";
        enumClass = "&" + EnumName(f->enum_type()) + "_PBEnumClass";
      }
      char flagText[16];
      snprintf(flagText, sizeof flagText, "0x%x", flags);
      c << "    {\"" << FieldAccessorName(f) << "\", " << f->number() << ", " << i << ", " << flagText << ", "
        << kDataTypeNames[DataType(f)] << ", " << layout.offsets[i] << ", nullptr, " << DefaultInitializer(f, blob)
        << ", " << className << ", " << msgClass << ", " << enumClass << "},\n";
    }
    c << "};\n";
  }
  if (m->enum_type_count() > 0) {
    c << "const PBEnumNameDescription " << base << "_enums[] = {\n";
    for (int i = 0; i < m->enum_type_count(); ++i) {
      std::string e = EnumName(m->enum_type(i));
      c << "    {\"" << e << "\", &" << e << "_PBEnumClass},\n";
    }
    c << "};\n";
  }
  if (m->extension_range_count() > 0) {
    c << "const PBExtensionRangeDescription " << base << "_ranges[] = {\n";
    for (int i = 0; i < m->extension_range_count(); ++i) {
      c << "    {" << m->extension_range(i)->start << "u, " << m->extension_range(i)->end << "u},\n";
    }
    c << "};\n";
  }
  c << "}  // namespace\n\n";
  c << "constinit std::atomic<PBDescriptor*> " << cls << "_PBMadeDescriptor{nullptr};\n\n";
  c << "PBDescriptor* " << cls << "::descriptor() {\n";
  c << "  static PBDescriptor* descriptor = " << cls << "_PBMadeDescriptor = PBDescriptor::"
       "allocDescriptorForClass_rootClass_fields_fieldCount_enums_enumCount_ranges_rangeCount_storageSize_wireFormat(\n";
  c << "      &" << cls << "_PBClass, " << RegistryFunction() << ", "
    << (layout.fields.empty() ? "nullptr" : base + "_fields") << ", " << layout.fields.size() << ", "
    << (m->enum_type_count() ? base + "_enums" : "nullptr") << ", " << m->enum_type_count() << ", "
    << (m->extension_range_count() ? base + "_ranges" : "nullptr") << ", " << m->extension_range_count() << ", "
    << layout.storageSize << ", " << (m->options().message_set_wire_format() ? "true" : "false") << ");\n";
  c << "  return descriptor;\n}\n\n";
  // The storage's size and object slots are known here, so making and
  // destroying a message reads nothing of the descriptor.
  c << cls << "::" << cls << "() : PBGeneratedMessage(&" << cls << "_PBClass, descriptor(), storage_) {\n";
  if (layout.storageSize != 0) c << "  std::memset(storage_, 0, " << layout.storageSize << ");\n";
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (IsObject(layout.fields[i])) c << "  pbInitSlot(" << layout.offsets[i] << ");\n";
  }
  c << "}\n";
  c << cls << "::~" << cls << "() {\n";
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (IsObject(layout.fields[i])) c << "  pbReleaseSlot(" << layout.offsets[i] << ");\n";
  }
  c << "}\n";
  c << "std::shared_ptr<" << cls << "> " << cls << "::message() { return PBMakeShared<" << cls << ">(); }\n";
  c << "std::shared_ptr<" << cls << "> " << cls << "::parseFromData(const std::vector<uint8_t>& data) {\n"
    << "  return parseFromData_extensionRegistry(data, nullptr);\n}\n";
  c << "std::shared_ptr<" << cls << "> " << cls
    << "::parseFromData_extensionRegistry(const std::vector<uint8_t>& data, const PBExtensionRegistry* registry) {\n"
    << "  auto result = message();\n";
  if (m->options().message_set_wire_format()) {
    c << "  result->mergeFromData_extensionRegistry(data, registry);\n";
  } else {
    // mergeFromData_extensionRegistry with the class's own loop called directly.
    c << "  PBCodedInputStream input(data.data(), data.size());\n"
      << "  result->" << cls << "::mergeGenerated(input, registry);\n"
      << "  input.checkLastTagWas(0);\n";
  }
  c << "  return result;\n}\n";
  c << "std::shared_ptr<" << cls << "> " << cls
    << "::parseFromCodedInputStream_extensionRegistry(PBCodedInputStream& input, const PBExtensionRegistry* registry) {\n"
    << "  auto result = message();\n  result->mergeFromCodedInputStream_extensionRegistry(input, registry);\n"
    << "  return result;\n}\n";
  c << "std::shared_ptr<" << cls << "> " << cls
    << "::parseDelimitedFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,\n"
    << "    const PBExtensionRegistry* registry) {\n"
    << "  auto result = message();\n  result->mergeDelimitedFromCodedInputStream_extensionRegistry(input, registry);\n"
    << "  return result;\n}\n";
  c << "std::shared_ptr<" << cls << "> " << cls << "::mutableCopy() const {\n"
    << "  return std::static_pointer_cast<" << cls << ">(PBGeneratedMessage::mutableCopy());\n}\n";
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const auto* f = layout.fields[i];
    std::string n = FieldAccessorName(f);
    std::string u = UpperFirst(n);
    int t = DataType(f);
    if (f->is_repeated()) {
      c << "std::shared_ptr<PBMutableArray> " << cls << "::" << n << "() { return pbGetArray(" << i << "); }\n";
      c << "void " << cls << "::set" << u << "(std::shared_ptr<PBArray> value) { pbSetArray(" << i
        << ", std::move(value)); }\n";
      continue;
    }
    if (t == 13) {
      c << "const std::vector<uint8_t>& " << cls << "::" << n << "() const { return pbGetData(" << i << "); }\n";
      c << "void " << cls << "::set" << u << "(std::vector<uint8_t> value) { pbSetData(" << i
        << ", std::move(value)); }\n";
    } else if (t == 14) {
      c << "const std::string& " << cls << "::" << n << "() const { return pbGetString(" << i << "); }\n";
      c << "void " << cls << "::set" << u << "(std::string value) { pbSetString(" << i << ", std::move(value)); }\n";
    } else if (t == 15 || t == 16) {
      std::string sub = ClassName(f->message_type());
      c << "std::shared_ptr<" << sub << "> " << cls << "::" << n << "() {\n  return std::static_pointer_cast<" << sub
        << ">(pbGetMessage(" << i << "));\n}\n";
      c << "void " << cls << "::set" << u << "(std::shared_ptr<" << sub << "> value) { pbSetMessage(" << i
        << ", std::move(value)); }\n";
    } else {
      std::string type = CppScalarType(f);
      std::string slot = SlotType(f);
      if (t == 17) {
        c << type << " " << cls << "::" << n << "() const { return static_cast<" << type << ">(pbGet<int32_t>(storage_, " << i
          << ")); }\n";
        c << "void " << cls << "::set" << u << "(" << type << " value) { pbSet<int32_t>(storage_, " << i
          << ", static_cast<int32_t>(value)); }\n";
      } else {
        c << type << " " << cls << "::" << n << "() const { return pbGet<" << slot << ">(storage_, " << i << "); }\n";
        c << "void " << cls << "::set" << u << "(" << type << " value) { pbSet<" << slot << ">(storage_, " << i
          << ", value); }\n";
      }
    }
    c << "bool " << cls << "::has" << u << "() const { return pbHas(" << i << "); }\n";
    c << "void " << cls << "::setHas" << u << "(bool value) { pbSetHas(" << i << ", value); }\n";
  }
  c << "\n";
}

// The per-class parse loop, size and write: the same bytes and the same
// message as the base's descriptor walk, which they fall back on for the
// fields that gain nothing from code of their own.
void FileGenerator::WireDefinitions(std::ostringstream& c, const Descriptor* m, const MessageLayout& layout) const {
  std::string cls = ClassName(m);
  const size_t count = layout.fields.size();
  auto load = [&](size_t i, const std::string& type) {
    return "    " + type + " v;\n    std::memcpy(&v, storage_ + " + std::to_string(layout.offsets[i]) + ", sizeof v);\n";
  };
  auto hasWords = [&](std::ostringstream& out) {
    for (size_t w = 0; w < (count + 31) / 32; ++w) {
      out << "  uint32_t h" << w << ";\n  std::memcpy(&h" << w << ", storage_ + " << 4 * w << ", 4);\n";
    }
  };
  auto present = [](size_t) { return std::string("{\n"); };
  // The present fields' code, visited by their set has-bits in ascending
  // order (table order, which is number order): the cost follows the fields
  // a message has, not the fields its type could have.
  auto presentFields = [&](const std::vector<std::string>& bodies) {
    if (count <= 8) {  // a few tests beat a jump per field
      for (size_t i = 0; i < count; ++i) {
        char buf[64];
        snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) ", 1u << i);
        c << buf << bodies[i];
      }
      return;
    }
    if (count <= 32) {
      // Tests in groups of eight, a group skipped by one test when none of
      // its fields is present: cheaper than an indirect jump per present
      // field, which the branch predictor rarely gets right.
      for (size_t g = 0; g < count; g += 8) {
        size_t end = std::min(count, g + 8);
        uint32_t mask = 0;
        for (size_t i = g; i < end; ++i) mask |= 1u << i;
        char buf[64];
        snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) {\n", mask);
        c << buf;
        for (size_t i = g; i < end; ++i) {
          snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) ", 1u << i);
          c << buf << bodies[i];
        }
        c << "  }\n";
      }
      return;
    }
    for (size_t w = 0; w < (count + 31) / 32; ++w) {
      c << "  for (uint32_t bits = h" << w << "; bits != 0; bits &= bits - 1) {\n";
      c << "    switch (__builtin_ctz(bits)) {\n";
      for (size_t i = 32 * w; i < std::min(count, 32 * w + 32); ++i) {
        c << "      case " << i % 32 << ":\n      " << bodies[i] << "      break;\n";
      }
      c << "    }\n  }\n";
    }
  };

  // Parse.
  c << "void " << cls << "::mergeGenerated(PBCodedInputStream& input, const PBExtensionRegistry* registry) {\n";
  c << "  for (;;) {\n    int32_t tag = input.readTag();\n    switch (tag) {\n      case 0:\n        return;\n";
  for (size_t i = 0; i < count; ++i) {
    const auto* f = layout.fields[i];
    int t = DataType(f);
    uint32_t wire = f->is_packed() ? 2 : WireType(t);
    c << "      case " << ((static_cast<uint32_t>(f->number()) << 3) | wire) << ": {\n";
    static const char* const readers[] = {"readBool",   "readFixed32", "readSFixed32", "readFloat",  "readFixed64",
                                          "readSFixed64", "readDouble", "readInt32",   "readInt64",  "readSInt32",
                                          "readSInt64", "readUInt32",  "readUInt64"};
    if (!f->is_repeated() && t <= 12) {
      c << "        auto v = input." << readers[t] << "();\n";
      c << "        std::memcpy(storage_ + " << layout.offsets[i] << ", &v, sizeof v);\n";
      c << "        pbSetHasBit(" << i << ");\n";
    } else if (!f->is_repeated() && t == 14) {
      c << "        pbParseStringAt(" << layout.offsets[i] << ", " << i << ", input);\n";
    } else if (!f->is_repeated() && t == 17) {
      // The enum's numbers inline; an unknown one is kept as unknown field.
      c << "        const uint64_t raw = input.readUInt64();\n";
      c << "        switch (static_cast<int32_t>(raw)) {\n";
      std::vector<int> seen;
      const EnumDescriptor* e = f->enum_type();
      for (int k = 0; k < e->value_count(); ++k) {
        int v = e->value(k)->number();
        if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
        seen.push_back(v);
        c << "          case " << Int32Literal(v) << ":\n";
      }
      c << "          {\n            const int32_t v = static_cast<int32_t>(raw);\n";
      c << "            std::memcpy(storage_ + " << layout.offsets[i] << ", &v, sizeof v);\n";
      c << "            pbSetHasBit(" << i << ");\n            break;\n          }\n";
      c << "          default:\n            pbKeepUnknownEnum(" << i << ", raw);\n        }\n";
    } else if (t == 15 && f->is_repeated()) {
      c << "        pbParseRepeatedMessagesAt<" << ClassName(f->message_type()) << ">(" << i << ", " << layout.offsets[i]
        << ", " << i << ", " << ((static_cast<uint32_t>(f->number()) << 3) | wire) << ", input, registry);\n";
    } else if (t == 15) {
      c << "        pbParseMessageAt<" << ClassName(f->message_type()) << ">(" << i << ", " << layout.offsets[i] << ", "
        << i << ", input, registry);\n";
    } else {
      c << "        pbParseField(" << i << ", input, registry);\n";
    }
    c << "        break;\n      }\n";
  }
  c << "      default:\n        if (!parseUnknownField_extensionRegistry_tag(input, registry, tag)) return;\n";
  c << "    }\n  }\n}\n";

  // Size.
  c << "uint32_t " << cls << "::sizeGenerated() const {\n  uint32_t size = 0;\n";
  hasWords(c);
  std::vector<std::string> bodies;
  for (size_t i = 0; i < count; ++i) {
    std::ostringstream b;
    const auto* f = layout.fields[i];
    int t = DataType(f);
    uint32_t ts = VarintSize(static_cast<uint32_t>(f->number()) << 3);
    std::string o = std::to_string(layout.offsets[i]);
    b << "  " << present(i);
    if (f->is_repeated() && (t == 14 || t == 15)) {
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const auto* e = static_cast<const std::shared_ptr<PBObject>*>(a->data());\n";
      // The count once: the cached-size stores below may alias it as far
      // as the compiler knows.
      b << "      const uint32_t count = a->count();\n";
      b << "      size += count * " << ts << ";\n";
      b << "      for (uint32_t k = 0; k < count; ++k) {\n";
      if (t == 14) {
        b << "        const uint64_t n = static_cast<const PBString&>(*e[k]).lengthIfValid();\n";
        b << "        if (n == PBString::kNotValid) [[unlikely]] return pbSizeByDescriptor();\n";
        b << "        size += PBSizeOfVarint32(static_cast<uint32_t>(n)) + static_cast<uint32_t>(n);\n";
      } else {
        b << "        uint32_t n = pbSizeOf<" << ClassName(f->message_type())
          << ">(static_cast<const PBGeneratedMessage*>(e[k].get()));\n";
        b << "        size += PBSizeOfVarint32(n) + n;\n";
      }
      b << "      }\n    }\n";
    } else if (f->is_repeated() && (t <= 12 || t == 17)) {
      // Scalars inline, by the same rules as the descriptor walk: enums as
      // unsigned 32-bit varints, int32 as 10 bytes when negative.
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const uint32_t count = a->count();\n";
      b << "      if (count != 0) {\n";
      const char* kind = nullptr;
      switch (t) {
        case 0: b << "        const uint32_t payload = count;\n"; break;
        case 1: case 2: case 3: b << "        const uint32_t payload = 4 * count;\n"; break;
        case 4: case 5: case 6: b << "        const uint32_t payload = 8 * count;\n"; break;
        case 7: kind = "int32_t"; break;
        case 8: case 12: kind = "uint64_t"; break;
        case 9: kind = "int32_t"; break;
        case 10: kind = "int64_t"; break;
        default: kind = "uint32_t"; break;
      }
      if (kind) {
        static const char* const sizeOf[] = {"", "", "", "", "", "", "", "PBSizeOfInt32NoTag(v[k])",
                                             "PBSizeOfVarint64(v[k])", "PBSizeOfVarint32(PBZigZag32(v[k]))",
                                             "PBSizeOfVarint64(PBZigZag64(v[k]))", "PBSizeOfVarint32(v[k])",
                                             "PBSizeOfVarint64(v[k])"};
        b << "        const auto* v = static_cast<const " << kind << "*>(a->data());\n";
        b << "        uint32_t payload = 0;\n";
        b << "        for (uint32_t k = 0; k < count; ++k) payload += "
          << (t == 17 ? "PBSizeOfVarint32(v[k])" : sizeOf[t]) << ";\n";
      }
      if (f->is_packed()) {
        b << "        size += " << ts << " + PBSizeOfVarint32(payload) + payload;\n";
      } else {
        b << "        size += count * " << ts << " + payload;\n";
      }
      b << "      }\n    }\n";
    } else if (f->is_repeated()) {
      b << "    size += pbRepeatedFieldSize(" << i << ");\n";
    } else {
      switch (t) {
        case 0: b << "    size += " << ts + 1 << ";\n"; break;
        case 1: case 2: case 3: b << "    size += " << ts + 4 << ";\n"; break;
        case 4: case 5: case 6: b << "    size += " << ts + 8 << ";\n"; break;
        case 7: b << load(i, "int32_t") << "    size += " << ts << " + PBSizeOfInt32NoTag(v);\n"; break;
        case 8: case 12: b << load(i, "uint64_t") << "    size += " << ts << " + PBSizeOfVarint64(v);\n"; break;
        case 9: b << load(i, "int32_t") << "    size += " << ts << " + PBSizeOfVarint32(PBZigZag32(v));\n"; break;
        case 10: b << load(i, "int64_t") << "    size += " << ts << " + PBSizeOfVarint64(PBZigZag64(v));\n"; break;
        case 11: case 17: b << load(i, "uint32_t") << "    size += " << ts << " + PBSizeOfVarint32(v);\n"; break;
        case 13:
          b << "    size += " << ts << " + PBSizeOfDataNoTag(static_cast<const PBData&>(*pbObjectIn(storage_, " << o << ")));\n";
          break;
        case 14:
          // A string not known to be UTF-8 sends the whole message to the
          // walk, which checks it: the hot path then makes no call.
          b << "    const uint64_t n = static_cast<const PBString*>(pbObjectIn(storage_, " << o << "))->lengthIfValid();\n";
          b << "    if (n == PBString::kNotValid) [[unlikely]] return pbSizeByDescriptor();\n";
          b << "    size += " << ts << " + PBSizeOfVarint32(static_cast<uint32_t>(n)) + static_cast<uint32_t>(n);\n";
          break;
        case 15:
          b << "    uint32_t n = pbSizeOf<" << ClassName(f->message_type())
            << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")));\n    size += " << ts
            << " + PBSizeOfVarint32(n) + n;\n";
          break;
        case 16:
          b << "    size += " << 2 * ts << " + pbSizeOf<" << ClassName(f->message_type())
            << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")));\n";
          break;
      }
    }
    b << "  }\n";
    bodies.push_back(b.str());
  }
  presentFields(bodies);
  c << "  if (pbHasExtensionsOrUnknownFields()) return pbAddExtensionsAndUnknownFieldsSize(size);\n";
  c << "  return size;\n}\n";

  // Write.
  c << "uint8_t* " << cls << "::writeGenerated(uint8_t* p) const {\n";
  c << "  if (pbHasExtensionsOrUnknownFields()) return pbWriteByDescriptor(p);\n";
  hasWords(c);
  bodies.clear();
  for (size_t i = 0; i < count; ++i) {
    std::ostringstream b;
    const auto* f = layout.fields[i];
    int t = DataType(f);
    std::string o = std::to_string(layout.offsets[i]);
    uint32_t number = static_cast<uint32_t>(f->number());
    b << "  " << present(i);
    if (f->is_repeated() && (t == 14 || t == 15)) {
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const auto* e = static_cast<const std::shared_ptr<PBObject>*>(a->data());\n";
      b << "      const uint32_t count = a->count();\n";
      b << "      for (uint32_t k = 0; k < count; ++k) {\n";
      std::string tag = TagBytes(number << 3 | 2);
      for (size_t at = 0; (at = tag.find("    *p", at)) != std::string::npos; at += 8) tag.insert(at, "    ");
      b << tag;
      if (t == 14) {
        b << "        std::string_view s = static_cast<const PBString&>(*e[k]).view();\n";
        b << "        p = PBRawLengthDelimited(p, s.data(), s.size());\n";
      } else {
        b << "        const auto* m = static_cast<const PBGeneratedMessage*>(e[k].get());\n";
        b << "        p = pbWriteOf<" << ClassName(f->message_type()) << ">(m, PBRawVarint32(p, m->cachedSerializedSize()));\n";
      }
      b << "      }\n    }\n  }\n";
      bodies.push_back(b.str());
      continue;
    }
    if (f->is_repeated()) {
      b << "    p = pbWriteRepeatedField(" << i << ", p);\n  }\n";
      bodies.push_back(b.str());
      continue;
    }
    b << TagBytes(number << 3 | WireType(t));
    switch (t) {
      case 0: b << "    *p++ = storage_[" << o << "] ? 1 : 0;\n"; break;
      case 1: case 2: case 3: b << load(i, "uint32_t") << "    p = PBRawFixed32(p, v);\n"; break;
      case 4: case 5: case 6: b << load(i, "uint64_t") << "    p = PBRawFixed64(p, v);\n"; break;
      case 7: b << load(i, "int32_t") << "    p = PBRawInt32(p, v);\n"; break;
      case 8: case 12: b << load(i, "uint64_t") << "    p = PBRawVarint64(p, v);\n"; break;
      case 9: b << load(i, "int32_t") << "    p = PBRawVarint32(p, PBZigZag32(v));\n"; break;
      case 10: b << load(i, "int64_t") << "    p = PBRawVarint64(p, PBZigZag64(v));\n"; break;
      case 11: case 17: b << load(i, "uint32_t") << "    p = PBRawVarint32(p, v);\n"; break;
      case 13:
        b << "    const auto* d = static_cast<const PBData*>(pbObjectIn(storage_, " << o << "));\n";
        b << "    p = PBRawLengthDelimited(p, d->bytes().data(), d->length());\n";
        break;
      case 14:
        b << "    std::string_view s = static_cast<const PBString*>(pbObjectIn(storage_, " << o << "))->view();\n";
        b << "    p = PBRawLengthDelimited(p, s.data(), s.size());\n";
        break;
      case 15:
        b << "    const auto* m = static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << "));\n";
        b << "    p = pbWriteOf<" << ClassName(f->message_type()) << ">(m, PBRawVarint32(p, m->cachedSerializedSize()));\n";
        break;
      case 16:
        b << "    p = pbWriteOf<" << ClassName(f->message_type()) << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")), p);\n";
        b << TagBytes(number << 3 | 4);
        break;
    }
    b << "  }\n";
    bodies.push_back(b.str());
  }
  presentFields(bodies);
  c << "  return p;\n}\n";
}

std::string FileGenerator::Source() const {
  std::ostringstream c;
  c << "// Generated by protoc-gen-rellix from " << file_->name() << ". Do not edit.\n";
  c << "#include \"" << IncludeGuardFree(prefix_, file_) << "\"\n\n#include <cstring>\n#include <mutex>\n\n";
  c << "#include \"ProtocolBuffers/PBAllocator.h\"\n";
  c << "#include \"ProtocolBuffers/PBClassRegistry.h\"\n";
  c << "#include \"ProtocolBuffers/PBCodedInputStream.h\"\n";
  c << "#include \"ProtocolBuffers/PBExtensionField.h\"\n";
  c << "#include \"ProtocolBuffers/PBExtensionRegistry.h\"\n\n";
  for (const auto* e : enums_) EnumDefinition(c, e);
  c << "namespace {\n";
  for (const auto* m : messages_) {
    MessageDefinition(c, m);
    c << "namespace {\n";
  }
  // Extension records.
  for (const auto* x : extensions_) {
    std::string rec = ExtensionRecordName(x);
    std::string blob;
    if (!x->is_repeated() && x->has_default_value() && (DataType(x) == 13 || DataType(x) == 14)) {
      blob = rec + "_default";
      c << "const uint8_t " << blob << "[] = " << BlobInitializer(x->default_value_string()) << ";\n";
    }
    uint32_t options = 0;
    if (x->is_repeated()) options |= 0x4;
    if (x->is_packed()) options |= 0x8;
    if (DataType(x) == 15 && x->containing_type()->options().message_set_wire_format()) options |= 0x10;
    std::string valueClass = "nullptr", valueClassRef = "nullptr";
    if (IsMessage(x)) {
      valueClass = "\"" + ClassName(x->message_type()) + "\"";
      valueClassRef = "&" + ClassName(x->message_type()) + "_PBClass";
    }
    c << "const PBExtensionDescription " << rec << " = {\"" << ExtensionScopeClassName(x) << "_"
      << ExtensionAccessorName(x) << "\", " << kDataTypeNames[DataType(x)] << ", \""
      << ClassName(x->containing_type()) << "\", " << x->number() << ", " << DefaultInitializer(x, blob) << ", "
      << valueClass << ", " << options << "u, &" << ClassName(x->containing_type()) << "_PBClass, " << valueClassRef
      << "};\n";
  }
  c << "}  // namespace\n\n";
  // Extension accessors.
  for (const auto* x : extensions_) {
    std::string scope = ExtensionScopeClassName(x);
    std::string name = ExtensionAccessorName(x);
    c << "const PBExtensionField* " << scope << "::" << name << "() {\n";
    c << "  static const PBExtensionField* extension = (" << root_ << "::load(), PBRootObject::extensionForSingletonName(\""
      << scope << "_" << name << "\"));\n";
    c << "  return extension;\n}\n";
  }
  // Root.
  if (rootHasMethods_) {
    c << "namespace {\nPBExtensionRegistry* " << root_ << "Registry() {\n"
      << "  static PBExtensionRegistry* registry = new PBExtensionRegistry();\n  return registry;\n}\n}  // namespace\n\n";
    c << "const PBExtensionRegistry* " << root_ << "::extensionRegistry() {\n  load();\n  return " << root_
      << "Registry();\n}\n\n";
    c << "void " << root_ << "::load() {\n  static std::once_flag once;\n  std::call_once(once, [] {\n";
    for (const auto* x : extensions_) {
      c << "    auto* " << ExtensionAccessorName(x) << "Field = new PBExtensionField(&" << ExtensionRecordName(x)
        << ");\n";
      c << "    " << root_ << "Registry()->addExtension(" << ExtensionAccessorName(x) << "Field);\n";
      c << "    PBRootObject::globallyRegisterExtension(" << ExtensionAccessorName(x) << "Field);\n";
    }
    for (int i = 0; i < file_->dependency_count(); ++i) {
      c << "    " << root_ << "Registry()->addExtensions(" << RootClassName(file_->dependency(i))
        << "::extensionRegistry());\n";
    }
    c << "  });\n}\n\n";
  }
  // Registration of the file's classes by name, and the root's load.
  c << "namespace {\n";
  c << "const PBMessageClass* const kMessageClasses[] = {\n";
  for (const auto* m : messages_) c << "    &" << ClassName(m) << "_PBClass,\n";
  c << "    nullptr};\n";
  c << "const PBEnumClass* const kEnumClasses[] = {\n";
  for (const auto* e : enums_) c << "    &" << EnumName(e) << "_PBEnumClass,\n";
  c << "    nullptr};\n";
  c << "const PBClassRegistrar kRegistrar(kMessageClasses, " << messages_.size() << ", kEnumClasses, " << enums_.size()
    << ");\n";
  if (rootHasMethods_) c << "const bool kLoaded = (" << root_ << "::load(), true);\n";
  c << "}  // namespace\n";
  return c.str();
}

std::string FileGenerator::WireSource() const {
  std::ostringstream c;
  c << "// Generated by protoc-gen-rellix from " << file_->name() << ". Do not edit.\n";
  c << "#include \"" << IncludeGuardFree(prefix_, file_) << "\"\n\n#include <cstring>\n\n";
  c << "#include \"ProtocolBuffers/PBCodedInputStream.h\"\n";
  c << "#include \"ProtocolBuffers/PBData.h\"\n";
  c << "#include \"ProtocolBuffers/PBRawWire.h\"\n";
  c << "#include \"ProtocolBuffers/PBString.h\"\n";
  c << "#include \"ProtocolBuffers/PBWireSizes.h\"\n\n";
  for (const auto* m : messages_) {
    if (!m->options().message_set_wire_format()) WireDefinitions(c, m, Layout(m));
  }
  return c.str();
}

bool WriteFile(google::protobuf::compiler::GeneratorContext* context, const std::string& name,
               const std::string& contents) {
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> output(context->Open(name));
  google::protobuf::io::CodedOutputStream coded(output.get());
  coded.WriteRaw(contents.data(), static_cast<int>(contents.size()));
  return !coded.HadError();
}

}  // namespace

bool Generator::Generate(const FileDescriptor* file, const std::string& parameter,
                         google::protobuf::compiler::GeneratorContext* context, std::string* error) const {
  if (file->syntax() != FileDescriptor::SYNTAX_PROTO2) {
    *error = file->name() + ": only proto2 files are supported";
    return false;
  }
  std::string includePrefix;
  Additions additions;
  std::stringstream params(parameter);
  std::string item;
  while (std::getline(params, item, ',')) {
    if (item.rfind("include_prefix=", 0) == 0) {
      includePrefix = item.substr(15);
    } else if (item.rfind("additions=", 0) == 0) {
      std::stringstream parts(item.substr(10));
      std::string cls, member;
      std::getline(parts, cls, ':');
      while (std::getline(parts, member, ':')) {
        if (member != "isEqual" && member != "hash" && member != "description") {
          *error = "additions: unknown member " + member;
          return false;
        }
        additions[cls].push_back(member);
      }
    } else if (!item.empty()) {
      *error = "unknown parameter " + item;
      return false;
    }
  }
  FileGenerator generator(file, includePrefix, additions);
  std::string base = OutputBaseName(file);
  return WriteFile(context, base + ".rpb.h", generator.Header()) &&
         WriteFile(context, base + ".rpb.cpp", generator.Source()) &&
         WriteFile(context, base + ".rpb.wire.cpp", generator.WireSource());
}

}  // namespace rellixgen
