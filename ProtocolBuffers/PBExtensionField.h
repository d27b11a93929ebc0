// An extension: a field that one schema file adds to a message declared
// elsewhere, built from a static record. It reads, writes and sizes its own
// values; the message base keeps the values.
// Thread context: immutable after creation (at program load), any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ProtocolBuffers/PBTypes.h"

class PBArray;
class PBCodedInputStream;
class PBCodedOutputStream;
class PBDescriptor;
class PBExtensionRegistry;
class PBGeneratedMessage;
class PBObject;
class PBUnknownFieldSet;

class PBExtensionDescriptor {
 public:
  explicit PBExtensionDescriptor(const PBExtensionDescription* description) : description_(description) {}
  std::string singletonName() const { return description_->singletonName; }
  uint32_t fieldNumber() const { return static_cast<uint32_t>(description_->fieldNumber); }
  PBDataType type() const { return static_cast<PBDataType>(description_->dataType); }
  bool isRepeated() const { return (description_->options & PBExtensionOptionRepeated) != 0; }
  bool isPackable() const { return (description_->options & PBExtensionOptionPackable) != 0; }
  bool isMessage() const { return PBDataTypeIsMessage(type()); }
  const PBMessageClass* msgClass() const { return description_->valueMessageClass; }

 private:
  const PBExtensionDescription* description_;
};

class PBExtensionField {
 public:
  explicit PBExtensionField(const PBExtensionDescription* description);

  int32_t fieldNumber() const { return description_->fieldNumber; }
  bool isRepeated() const { return descriptor_.isRepeated(); }
  bool isPackable() const { return descriptor_.isPackable(); }
  bool isMessageSetWireFormat() const { return (description_->options & PBExtensionOptionMessageSetWireFormat) != 0; }
  PBDataType dataType() const { return descriptor_.type(); }
  int32_t wireType() const;
  const PBDescriptor* containingType() const { return containingType_; }
  const PBExtensionDescriptor& descriptor() const { return descriptor_; }
  const PBMessageClass* messageOrGroupClass() const { return description_->valueMessageClass; }
  std::string description() const;

  // Repeated: none; otherwise the default boxed (throws for message types).
  std::shared_ptr<PBObject> defaultValue() const;

  void writeValue_includingTagToCodedOutputStream(const std::shared_ptr<PBObject>& value,
                                                  PBCodedOutputStream& output) const;
  uint32_t computeSerializedSizeIncludingTag(const std::shared_ptr<PBObject>& value) const;
  // The same on unboxed values: a PBValue of the extension's type (an object
  // type carries the object's address in valueBits, as PBArray::valueAtIndex
  // hands it out), or a typed array of the type's value type.
  void writePBValue_includingTagToCodedOutputStream(PBValue value, PBCodedOutputStream& output) const;
  void writePBValue_noTagToCodedOutputStream(PBValue value, PBCodedOutputStream& output) const;
  void writePBValues_includingTagsToCodedOutputStream(const PBArray& values, PBCodedOutputStream& output) const;
  uint32_t computePBSerializedSizeIncludingTag(PBValue value) const;
  uint32_t computePBSerializedSizeNoTag(PBValue value) const;
  uint32_t computePBSerializedSizesIncludingTags(const PBArray& values) const;

  std::shared_ptr<PBObject> readSingleValueFromCodedInputStream_extensionRegistry(
      PBCodedInputStream& input, const PBExtensionRegistry* registry) const;
  void mergeFromCodedInputStream_unknownFields_extensionRegistry_builder_tag(PBCodedInputStream& input,
                                                                            PBUnknownFieldSet* unknownFields,
                                                                            const PBExtensionRegistry* registry,
                                                                            PBGeneratedMessage& builder,
                                                                            int32_t tag) const;
  void mergeMessageSetExtensionFromCodedInputStream_unknownFields(PBCodedInputStream& input,
                                                                  PBUnknownFieldSet* unknownFields) const;

 private:
  // One value, scalar in v or object in object.
  void writeSingle(PBValue v, const PBObject* object, PBCodedOutputStream& output, bool withTag) const;
  uint32_t sizeSingle(PBValue v, const PBObject* object, bool withTag) const;
  PBValue unbox(const PBObject* value) const;

  const PBExtensionDescription* description_;
  PBValue defaultPBValue_;
  std::shared_ptr<PBObject> defaultObject_;
  PBExtensionDescriptor descriptor_;
  const PBDescriptor* containingType_;
};
