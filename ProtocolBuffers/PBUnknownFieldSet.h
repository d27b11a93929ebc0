// Numbers this build's schema has no field for. Kept by number, so an older
// client re-saving or forwarding a newer message loses nothing; they are
// written after the fields we know.
// Thread context: belongs to the message that holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProtocolBuffers/PBField.h"

class PBCodedInputStream;
class PBCodedOutputStream;

class PBUnknownFieldSet final : public PBObject {
 public:
  using FieldMap = std::map<int32_t, std::shared_ptr<PBField>>;

  static std::shared_ptr<PBUnknownFieldSet> unknownFieldSet();
  // initWithFields:: a set over copies of the given fields (sets never share
  // field objects, so merging into one cannot change another).
  static std::shared_ptr<PBUnknownFieldSet> unknownFieldSetWithFields(const FieldMap& fields);

  bool hasField(int32_t number) const;
  std::shared_ptr<PBField> getField(int32_t number) const;
  uint32_t countOfFields() const { return static_cast<uint32_t>(fields_.size()); }
  std::vector<std::shared_ptr<PBField>> sortedFields() const;
  const FieldMap& fields() const { return fields_; }

  void addField(std::shared_ptr<PBField> field);
  std::shared_ptr<PBMutableField> getFieldBuilder_create(int32_t number, bool create);
  void mergeField(const std::shared_ptr<PBField>& field);
  void mergeUnknownFields(const PBUnknownFieldSet& other);
  void mergeVarintField_value(int32_t number, int32_t value);
  void mergeFromCodedInputStream(PBCodedInputStream& input);
  bool mergeFieldFrom_input(int32_t tag, PBCodedInputStream& input);
  void mergeFromData(const std::vector<uint8_t>& data);
  static bool isFieldTag(int32_t tag) { return (tag & 7) != 4; }

  void writeToCodedOutputStream(PBCodedOutputStream& output) const;
  uint32_t serializedSize() const;
  std::vector<uint8_t> data() const;
  void writeAsMessageSetTo(PBCodedOutputStream& output) const;
  uint32_t serializedSizeAsMessageSet() const;

  const char* className() const override { return "PBUnknownFieldSet"; }
  bool isEqual(const PBObject* other) const override;
  std::string description() const override;
  // copyWithZone: / mutableCopyWithZone:: a new set over a copy of the map.
  std::shared_ptr<PBUnknownFieldSet> copy() const;
  std::shared_ptr<PBUnknownFieldSet> mutableCopy() const { return copy(); }

 private:
  FieldMap fields_;
};

// Text form of the set, one field per line, every line indented.
std::string PBTextFormatForUnknownFieldSet(const PBUnknownFieldSet* set, const std::string& indent);
// Appends bytes in quoted form: between double quotes; tab, line feed,
// carriage return, both quotes and the backslash escaped with a backslash;
// other printable ASCII as is; everything else as three octal digits, or,
// for text (`keepOtherBytes`), as is.
void PBAppendQuotedBytes(std::string& out, const uint8_t* bytes, size_t length, bool keepOtherBytes = false);
