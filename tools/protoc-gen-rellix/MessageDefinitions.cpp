// The generated source: enum descriptors, field tables, accessors, extension
// records and the file's registration.
#include <google/protobuf/descriptor.pb.h>

#include "FileGenerator.h"

namespace rellixgen {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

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
  c << "PBDescriptor* " << cls << "::descriptor() {\n";
  c << "  static PBDescriptor* descriptor = PBDescriptor::"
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
    if (IsStringSlot(layout.fields[i])) {
      c << "  pbInitStringSlot(" << layout.offsets[i] << ");\n";
    } else if (IsObject(layout.fields[i])) {
      c << "  pbInitSlot(" << layout.offsets[i] << ");\n";
    }
  }
  c << "}\n";
  c << cls << "::~" << cls << "() {\n";
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (IsStringSlot(layout.fields[i])) {
      c << "  pbReleaseStringSlot(" << layout.offsets[i] << ");\n";
    } else if (IsObject(layout.fields[i])) {
      c << "  pbReleaseSlot(" << layout.offsets[i] << ");\n";
    }
  }
  c << "}\n";
  c << "std::shared_ptr<" << cls << "> " << cls << "::message() { return PBMakeShared<" << cls << ">(); }\n";
  c << "std::shared_ptr<" << cls << "> " << cls << "::parseFromData(const std::vector<uint8_t>& data) {\n"
    << "  return parseFromData_extensionRegistry(data, nullptr);\n}\n";
  c << "std::shared_ptr<" << cls << "> " << cls
    << "::parseFromData_extensionRegistry(const std::vector<uint8_t>& data, const PBExtensionRegistry* registry) {\n"
    << "  pbpool::reuseEmptyRegions();\n  auto result = message();\n";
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

}  // namespace rellixgen
