#include "Names.h"

#include <cctype>
#include <set>

#include <google/protobuf/descriptor.pb.h>

namespace rellixgen {
namespace {

bool IsReserved(const std::string& name) {
  // The schema's own reserved words, C++ keywords, and the names of the
  // message base's members, which an accessor must not hide.
  static const std::set<std::string> kReserved = {
      "id", "description", "public", "release", "delete",
      // C++
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
      "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit",
      "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "do", "double",
      "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
      "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
      "or_eq", "private", "protected", "register", "reinterpret_cast", "requires", "return", "short", "signed",
      "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
      "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
      "volatile", "wchar_t", "while", "xor", "xor_eq", "NULL",
      // message base
      "data", "descriptor", "clear", "build", "builder", "message", "copy", "mutableCopy", "hash", "isEqual",
      "className", "serializedSize", "unknownFields", "isInitialized", "extensionRegistry", "extensionMap",
      "delimitedData", "messageClass", "mergeFrom", "storage", "initStorage", "releaseStorage", "shared_from_this",
      "weak_from_this", "isKindOfClass", "parseFromData", "getExtension", "hasExtension", "clearExtension",
      "setUnknownFields", "mutableUnknownFields", "mergeUnknownFields", "copyFieldsInto", "writeToOutputStream",
      "writeToCodedOutputStream", "baseMessageClass", "load"};
  return kReserved.count(name) != 0;
}

std::string LowerCamel(const std::string& name) {
  std::string out;
  bool upperNext = false;
  for (char c : name) {
    if (c == '_') {
      upperNext = !out.empty();
      continue;
    }
    if (upperNext) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      upperNext = false;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Scoped(const google::protobuf::Descriptor* containing, const std::string& name) {
  std::string path = name;
  for (const auto* m = containing; m != nullptr; m = m->containing_type()) path = m->name() + "_" + path;
  return path;
}

}  // namespace

std::string UpperFirst(const std::string& s) {
  if (s.empty()) return s;
  std::string out = s;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string ClassPrefix(const google::protobuf::FileDescriptor* file) { return file->options().objc_class_prefix(); }

std::string ClassName(const google::protobuf::Descriptor* message) {
  return ClassPrefix(message->file()) + Scoped(message->containing_type(), message->name());
}

std::string EnumName(const google::protobuf::EnumDescriptor* enumType) {
  return ClassPrefix(enumType->file()) + Scoped(enumType->containing_type(), enumType->name());
}

std::string EnumValueRecordName(const google::protobuf::EnumValueDescriptor* value) {
  std::string name = value->name();
  // Proto scopes enum values beside their enum, so a schema may spell them
  // "<Enum>_<Record>"; the record name is what follows the enum's name.
  for (const std::string& prefix : {EnumName(value->type()) + "_", value->type()->name() + "_"}) {
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      name = name.substr(prefix.size());
      break;
    }
  }
  for (char c : name) {
    if (std::islower(static_cast<unsigned char>(c))) return name;
  }
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      start = true;
      continue;
    }
    out += start ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    start = false;
  }
  return out;
}

std::string OutputBaseName(const google::protobuf::FileDescriptor* file) {
  std::string name = file->name();
  if (name.size() > 6 && name.compare(name.size() - 6, 6, ".proto") == 0) name.resize(name.size() - 6);
  return name;
}

std::string RootClassName(const google::protobuf::FileDescriptor* file) {
  if (file->options().has_java_outer_classname()) return file->options().java_outer_classname();
  std::string base = OutputBaseName(file);
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string camel;
  bool start = true;
  for (char c : base) {
    if (c == '_' || c == '-' || c == '.') {
      start = true;
      continue;
    }
    camel += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  return ClassPrefix(file) + camel + "Root";
}

namespace {
// Names already written the way the accessors use them: camelCase, a
// repeated field ending in "Array", a reserved word ending in "_p". Such a
// name is kept exactly; a snake_case name is converted.
bool WrittenAsAccessor(const google::protobuf::FieldDescriptor* field) {
  const std::string& name = field->name();
  auto endsWith = [&name](const std::string& suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith("_p")) return true;
  if (field->is_repeated() && endsWith("Array")) return true;
  bool upper = false;
  for (char c : name) {
    if (c == '_') return false;
    upper = upper || std::isupper(static_cast<unsigned char>(c));
  }
  return upper;
}
}  // namespace

std::string FieldAccessorName(const google::protobuf::FieldDescriptor* field) {
  // A group's field name is its type name lower-cased by protoc; the accessor
  // keeps the type name's camel case instead (DataPoint -> dataPoint).
  if (field->type() == google::protobuf::FieldDescriptor::TYPE_GROUP) {
    std::string name = field->message_type()->name();
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (field->is_repeated()) name += "Array";
    if (IsReserved(name)) name += "_p";
    return name;
  }
  if (WrittenAsAccessor(field)) return field->name();
  std::string name = LowerCamel(field->name());
  if (field->is_repeated()) name += "Array";
  if (IsReserved(name)) name += "_p";
  return name;
}

std::string ExtensionAccessorName(const google::protobuf::FieldDescriptor* extension) {
  if (WrittenAsAccessor(extension)) return extension->name();
  std::string name = LowerCamel(extension->name());
  if (IsReserved(name)) name += "_p";
  return name;
}

std::string ExtensionScopeClassName(const google::protobuf::FieldDescriptor* extension) {
  if (extension->extension_scope() != nullptr) return ClassName(extension->extension_scope());
  return RootClassName(extension->file());
}

}  // namespace rellixgen
