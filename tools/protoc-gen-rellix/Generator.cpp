/*
 * Checks one .proto file and the plugin's parameter string, then writes the three generated
 * outputs. Syntax and parameters are checked before any output is opened, so a rejected request
 * writes nothing and leaves its reason in the error string.
 */
#include "Generator.h"

#include <memory>
#include <sstream>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "FileGenerator.h"
#include "Names.h"

namespace rellixgen {
namespace {

using google::protobuf::FileDescriptor;

bool WriteFile(google::protobuf::compiler::GeneratorContext* context, const std::string& name,
               const std::string& contents) {
  // Declared before the coded stream so that it is destroyed after it; the coded stream's
  // destructor still uses it.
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
  // Items are split at commas, so a value cannot contain one. Empty items are skipped.
  while (std::getline(params, item, ',')) {
    if (item.rfind("include_prefix=", 0) == 0) {
      // 15 is the length of the matched key, as 10 is below. If the key is repeated, the last
      // value wins.
      includePrefix = item.substr(15);
    } else if (item.rfind("additions=", 0) == 0) {
      std::stringstream parts(item.substr(10));
      std::string cls, member;
      std::getline(parts, cls, ':');
      // For "additions=Foo:isEqual:hash", Foo is the class and the other two its members. Repeated
      // items for one class add to its list.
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
