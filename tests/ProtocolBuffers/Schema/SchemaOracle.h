// The message schema as libprotobuf sees it, for tests only: the .proto files of
// ProtocolBuffers/Schema loaded at run time into a descriptor pool, dynamic
// messages of every type, and a seeded filler that makes random instances.
// libprotobuf is the reference our runtime is compared with; it is never linked
// into the product.
// Thread context: one test thread.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

namespace schema_oracle {

// The class name our generator gives a message or enum type: nested names
// (only the two call-statistics groups) joined with "_".
std::string className(const google::protobuf::Descriptor* type);
std::string className(const google::protobuf::EnumDescriptor* type);
// "CPBClient.proto" → "CPBClientRoot".
std::string rootName(const google::protobuf::FileDescriptor* file);

class Schema {
 public:
  // Loads every file of the schema folder (the source tree's own files).
  static Schema& shared();

  const google::protobuf::DescriptorPool* pool() const { return importer_->pool(); }
  const std::vector<const google::protobuf::FileDescriptor*>& files() const { return files_; }
  // Every message type of every file, nested ones included, in file order.
  const std::vector<const google::protobuf::Descriptor*>& messages() const { return messages_; }
  const std::vector<const google::protobuf::EnumDescriptor*>& enums() const { return enums_; }
  const google::protobuf::Descriptor* message(const std::string& className) const;

  std::unique_ptr<google::protobuf::Message> newMessage(const google::protobuf::Descriptor* type) const;
  google::protobuf::MessageFactory* factory() const { return factory_.get(); }

 private:
  Schema();
  std::unique_ptr<google::protobuf::compiler::DiskSourceTree> tree_;
  std::unique_ptr<google::protobuf::compiler::MultiFileErrorCollector> errors_;
  std::unique_ptr<google::protobuf::compiler::Importer> importer_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
  std::vector<const google::protobuf::FileDescriptor*> files_;
  std::vector<const google::protobuf::Descriptor*> messages_;
  std::vector<const google::protobuf::EnumDescriptor*> enums_;
};

// Fills messages with random values from a fixed seed: every required field,
// optional fields and repeated elements by chance, valid enum numbers, UTF-8
// text with multi-byte characters, edge values of every integer width, the
// embed extensions, and unknown fields of every wire type at numbers that the
// type does not declare.
class RandomFiller {
 public:
  explicit RandomFiller(uint64_t seed) : rng_(seed) {}
  void fill(google::protobuf::Message* message, int depth = 0);

 private:
  void fillField(google::protobuf::Message* message, const google::protobuf::FieldDescriptor* field, int depth);
  void addUnknownFields(google::protobuf::Message* message);
  bool chance(double p);
  int64_t int64Value();
  uint64_t uint64Value();
  int32_t int32Value();
  uint32_t uint32Value();
  std::string text();
  std::string bytes();

  std::mt19937_64 rng_;
};

// Serialized bytes of a libprotobuf message (deterministic field order).
std::vector<uint8_t> bytesOf(const google::protobuf::Message& message);

}  // namespace schema_oracle
