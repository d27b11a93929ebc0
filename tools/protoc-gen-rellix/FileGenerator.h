// One .proto file's generator: its header, its class definitions and its
// wire unit, each a string.
// Thread context: made and used on protoc's one plugin thread.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "FieldFacts.h"
#include "Names.h"

namespace rellixgen {

// Hand-written members declared in a generated class: "additions=Class:isEqual:hash".
using Additions = std::map<std::string, std::vector<std::string>>;

class FileGenerator {
 public:
  FileGenerator(const google::protobuf::FileDescriptor* file, std::string includePrefix, Additions additions)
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
  void MessageDeclaration(std::ostringstream& h, const google::protobuf::Descriptor* m) const;
  void MessageDefinition(std::ostringstream& c, const google::protobuf::Descriptor* m) const;
  void WireDefinitions(std::ostringstream& c, const google::protobuf::Descriptor* m, const MessageLayout& layout) const;
  void EnumDefinition(std::ostringstream& c, const google::protobuf::EnumDescriptor* e) const;
  std::string ExtensionRecordName(const google::protobuf::FieldDescriptor* x) const {
    return "kExtension_" + ExtensionScopeClassName(x) + "_" + ExtensionAccessorName(x);
  }

  const google::protobuf::FileDescriptor* file_;
  std::string prefix_;
  Additions additions_;
  std::vector<const google::protobuf::Descriptor*> messages_;
  std::vector<const google::protobuf::EnumDescriptor*> enums_;
  std::vector<const google::protobuf::FieldDescriptor*> extensions_;
  std::string root_;
  bool rootHasMethods_;
};

}  // namespace rellixgen
