// protoc-gen-rellix: for every .proto file, a header and a source with one
// class per message (over PBGeneratedMessage: static field table, storage
// block, typed accessors), one enumeration and "...EnumDescriptor" class per
// enum, the extension records and the file's root class.
// Parameter: include_prefix=<path/> puts generated includes under that path.
#pragma once

#include <string>

#include <google/protobuf/compiler/code_generator.h>

namespace rellixgen {

class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context, std::string* error) const override;
};

}  // namespace rellixgen
