// How schema names become the runtime's class, enumeration and accessor names.
#pragma once

#include <string>

#include <google/protobuf/descriptor.h>

namespace rellixgen {

// The file's class prefix (option objc_class_prefix), or empty.
std::string ClassPrefix(const google::protobuf::FileDescriptor* file);
// Prefix + the message's nesting path joined with "_" (CPBClientClientVersion_ClientId).
std::string ClassName(const google::protobuf::Descriptor* message);
std::string EnumName(const google::protobuf::EnumDescriptor* enumType);
// The record name of an enum value: kept when it has lower-case letters,
// else UPPER_SNAKE becomes CamelCase (TYPE_DOUBLE -> TypeDouble, OK -> Ok).
std::string EnumValueRecordName(const google::protobuf::EnumValueDescriptor* value);
// The file's root class: option java_outer_classname when given, else the
// prefix, the CamelCase file name and "Root".
std::string RootClassName(const google::protobuf::FileDescriptor* file);
// The accessor name: lowerCamelCase of the field name, "Array" for repeated
// fields, "_p" where the name would clash with a reserved word.
std::string FieldAccessorName(const google::protobuf::FieldDescriptor* field);
// The extension's name inside its scope class (lowerCamelCase, "_p" rule).
std::string ExtensionAccessorName(const google::protobuf::FieldDescriptor* extension);
// The class whose static function answers the extension: its scope message
// or the file's root.
std::string ExtensionScopeClassName(const google::protobuf::FieldDescriptor* extension);
std::string UpperFirst(const std::string& s);
// The output base name (path of the .proto without the extension).
std::string OutputBaseName(const google::protobuf::FileDescriptor* file);

}  // namespace rellixgen
