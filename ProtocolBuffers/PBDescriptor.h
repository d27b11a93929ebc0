// Message and field descriptors, built once per generated class from its
// static field table; the message base reads, writes, compares and prints
// messages by walking them. Immutable after creation, read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ProtocolBuffers/PBTypes.h"

class PBData;
class PBEnumDescriptor;
class PBExtensionField;
class PBExtensionRegistry;
class PBFieldOptions;
class PBMutableArray;
class PBObject;
class PBString;

class PBFieldDescriptor {
 public:
  PBFieldDescriptor(const PBFieldDescription* description, const PBExtensionRegistry* rootRegistry);

  const std::string& name() const { return cold_->nameSel; }
  uint32_t number() const { return number_; }
  uint32_t hasIndex() const { return hasIndex_; }
  uint32_t offset() const { return offset_; }
  PBDataType type() const { return type_; }
  // number << 3 | wire type (2 for a packable field).
  uint32_t tag() const { return tag_; }
  bool isRequired() const { return (flags_ & PBFieldFlagRequired) != 0; }
  bool isOptional() const { return (flags_ & PBFieldFlagOptional) != 0; }
  bool isRepeated() const { return (flags_ & PBFieldFlagRepeated) != 0; }
  bool isPackable() const { return (flags_ & PBFieldFlagPackable) != 0; }
  bool isMessage() const { return PBDataTypeIsMessage(type_); }
  // Whether the slot holds an object reference (bytes, messages and every
  // array); a singular string's slot is a PBStringSlot instead.
  bool holdsObject() const { return isRepeated() || (PBDataTypeIsObject(type_) && type_ != PBDataTypeString); }
  bool holdsStringSlot() const { return !isRepeated() && type_ == PBDataTypeString; }
  bool hasDefaultValue() const { return (flags_ & PBFieldFlagHasDefaultValue) != 0; }
  int32_t arrayValueType() const { return arrayValueType_; }

  // Scalars and enums: the default in place. Throws for singular message
  // fields ("-defaultValue called for a message field").
  PBValue defaultValue() const;
  // Bytes and strings: the default object (explicit, else the shared empty
  // bytes / the empty string).
  const std::shared_ptr<PBObject>& defaultObject() const { return cold_->defaultObject; }
  const std::string& defaultString() const;
  const std::vector<uint8_t>& defaultBytes() const;
  // What a setter stores when given nothing.
  std::shared_ptr<PBObject> valueForFieldWhenSetToNil() const;

  const std::string& nameSel() const { return cold_->nameSel; }
  const std::string& setSel() const { return cold_->setSel; }
  const std::string& hasSel() const { return cold_->hasSel; }
  const std::string& setHasSel() const { return cold_->setHasSel; }
  const PBMessageClass* msgClass() const { return msgClass_; }
  PBEnumDescriptor* enumDescriptor() const { return enumDescriptor_; }
  const std::shared_ptr<PBFieldOptions>& fieldOptions() const { return cold_->fieldOptions; }
  bool isValidEnumValue(int32_t value) const;
  const PBFieldDescription* fieldDescription() const { return description_; }

  // One shared empty bytes object.
  static const std::shared_ptr<PBData>& defaultNSData();

 private:
  const PBFieldDescription* description_;
  uint32_t number_;
  uint32_t hasIndex_;
  uint32_t offset_;
  uint32_t flags_;
  uint32_t tag_;
  PBDataType type_;
  int32_t arrayValueType_;
  PBValue defaultValue_;
  const PBMessageClass* msgClass_ = nullptr;
  PBEnumDescriptor* enumDescriptor_ = nullptr;
  // What the wire paths never touch lies apart, so a descriptor's hot part
  // stays within one cache line.
  struct Cold {
    std::shared_ptr<PBObject> defaultObject;
    std::string nameSel, setSel, hasSel, setHasSel;
    std::shared_ptr<PBFieldOptions> fieldOptions;
  };
  std::unique_ptr<Cold> cold_;
};

// The part of a field descriptor that writing and sizing read, kept in one
// small array per message type.
struct PBFieldHot {
  uint32_t number_;
  uint32_t hasIndex_;
  uint32_t offset_;
  uint32_t tag_;
  uint32_t flags_;
  PBDataType type_;
  int32_t arrayValueType_;

  uint32_t number() const { return number_; }
  uint32_t hasIndex() const { return hasIndex_; }
  uint32_t offset() const { return offset_; }
  uint32_t tag() const { return tag_; }
  PBDataType type() const { return type_; }
  int32_t arrayValueType() const { return arrayValueType_; }
  bool isRepeated() const { return (flags_ & PBFieldFlagRepeated) != 0; }
  bool isPackable() const { return (flags_ & PBFieldFlagPackable) != 0; }
};

class PBExtensionRange {
 public:
  explicit PBExtensionRange(const PBExtensionRangeDescription* description) : description_(description) {}
  uint32_t start() const { return description_->start; }
  uint32_t end() const { return description_->end; }

 private:
  const PBExtensionRangeDescription* description_;
};

class PBDescriptor {
 public:
  // Builds the descriptor of a generated class; it lives for the process.
  static PBDescriptor* allocDescriptorForClass_rootClass_fields_fieldCount_enums_enumCount_ranges_rangeCount_storageSize_wireFormat(
      const PBMessageClass* messageClass, const PBExtensionRegistry* (*rootClassRegistry)(),
      const PBFieldDescription* fields, uint32_t fieldCount, const PBEnumNameDescription* enums, uint32_t enumCount,
      const PBExtensionRangeDescription* ranges, uint32_t rangeCount, uint32_t storageSize, bool wireFormat);

  PBDescriptor(const PBMessageClass* messageClass, std::vector<PBFieldDescriptor> fields,
               std::vector<PBEnumDescriptor*> enums, std::vector<PBExtensionRange> extensionRanges, uint32_t storageSize,
               bool wireFormat);

  const PBMessageClass* messageClass() const { return messageClass_; }
  const std::vector<PBFieldDescriptor>& fields() const { return fields_; }
  const PBFieldHot* hotFields() const { return hot_.data(); }
  const PBFieldDescriptor& fieldAt(uint32_t index) const { return fields_[index]; }
  const std::vector<PBEnumDescriptor*>& enums() const { return enums_; }
  const std::vector<PBExtensionRange>& extensionRanges() const { return extensionRanges_; }
  uint32_t storageSize() const { return storageSize_; }
  bool isWireFormat() const { return wireFormat_; }
  std::string name() const { return messageClass_ ? messageClass_->name : ""; }
  // Indexes and slot offsets of the fields whose slots hold object references.
  const std::vector<uint32_t>& objectFieldIndexes() const { return objectFields_; }
  const std::vector<uint32_t>& objectFieldOffsets() const { return objectOffsets_; }
  // Slot offsets of the singular string fields.
  const std::vector<uint32_t>& stringFieldOffsets() const { return stringOffsets_; }
  // The fields' tags in table order, kept together for the parser's probes.
  const uint32_t* tags() const { return tags_.data(); }
  // Field index by has-bit index (-1 where no field has that bit), and
  // whether has-bit order is table order: writers then visit only the
  // present fields, by walking the set bits.
  const std::vector<int32_t>& fieldByHasIndex() const { return fieldByHasIndex_; }
  bool hasBitsInTableOrder() const { return hasBitsInTableOrder_; }
  // Whether every field's has-bit index is its table index (as generated).
  bool hasIndexIsTableIndex() const { return hasIndexIsTableIndex_; }
  uint32_t hasWordCount() const { return hasWordCount_; }

  const PBFieldDescriptor* fieldWithNumber(uint32_t number) const;
  const PBFieldDescriptor* fieldWithName(const std::string& name) const;
  PBEnumDescriptor* enumWithName(const std::string& name) const;
  // Descriptors built from tables hold no extensions (they live in
  // registries), so these always answer none.
  const PBExtensionField* extensionWithNumber(uint32_t) const { return nullptr; }
  const PBExtensionField* extensionWithName(const std::string&) const { return nullptr; }

 private:
  const PBMessageClass* messageClass_;
  std::vector<PBFieldDescriptor> fields_;
  std::vector<PBEnumDescriptor*> enums_;
  std::vector<PBExtensionRange> extensionRanges_;
  uint32_t storageSize_;
  bool wireFormat_;
  std::vector<uint32_t> objectFields_;
  std::vector<uint32_t> objectOffsets_;
  std::vector<uint32_t> stringOffsets_;
  std::vector<uint32_t> tags_;
  std::vector<PBFieldHot> hot_;
  std::vector<int32_t> fieldByHasIndex_;
  bool hasBitsInTableOrder_ = true;
  bool hasIndexIsTableIndex_ = true;
  uint32_t hasWordCount_ = 0;
};

// Reads the 32-bit big-endian length that prefixes a default or options blob.
inline uint32_t PBBlobLength(const uint8_t* blob) {
  return static_cast<uint32_t>(blob[0]) << 24 | static_cast<uint32_t>(blob[1]) << 16 |
         static_cast<uint32_t>(blob[2]) << 8 | blob[3];
}
