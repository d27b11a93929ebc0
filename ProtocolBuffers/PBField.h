// The values of one unknown field number, split by wire type in arrival order.
// PBMutableField is the changeable form that parsing and merging create.
// Thread context: belongs to the unknown-field set (and message) that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ProtocolBuffers/PBArray.h"

// Declarations are enough here, since this header names these types only by reference or inside
// shared_ptr.
class PBCodedOutputStream;
class PBData;
class PBUnknownFieldSet;

// Read side of the field. The constructor is protected, so instances come from a derived class.
class PBField : public PBObject {
 public:
  int32_t number() const { return number_; }
  // The list getters return null when no value of that wire type was ever added, so callers test
  // before use.
  const std::shared_ptr<PBMutableArray>& varintList() const { return mutableVarintList_; }
  const std::shared_ptr<PBMutableArray>& fixed32List() const { return mutableFixed32List_; }
  const std::shared_ptr<PBMutableArray>& fixed64List() const { return mutableFixed64List_; }
  const std::shared_ptr<PBMutableArray>& lengthDelimitedList() const { return mutableLengthDelimitedList_; }
  const std::shared_ptr<PBMutableArray>& groupList() const { return mutableGroupList_; }

  void writeToOutput(PBCodedOutputStream& output) const;
  // Computed from the lists on each call; nothing is cached.
  uint32_t serializedSize() const;
  void writeAsMessageSetExtensionToOutput(PBCodedOutputStream& output) const;
  uint32_t serializedSizeAsMessageSetExtension() const;

  const char* className() const override { return "PBField"; }
  bool isEqual(const PBObject* other) const override;
  std::string description() const override;

 protected:
  explicit PBField(int32_t number) : number_(number) {}

  // Written in front of each value, and set only by the constructor.
  int32_t number_;
  // Holds uint64 elements, as the fixed64 list does; the fixed32 list holds uint32.
  std::shared_ptr<PBMutableArray> mutableVarintList_;
  std::shared_ptr<PBMutableArray> mutableFixed32List_;
  std::shared_ptr<PBMutableArray> mutableFixed64List_;
  // Elements are PBData here and PBUnknownFieldSet in the group list; the writers cast to those
  // types without checking.
  std::shared_ptr<PBMutableArray> mutableLengthDelimitedList_;
  std::shared_ptr<PBMutableArray> mutableGroupList_;
};

// Adds no state of its own, only ways to fill the inherited lists.
class PBMutableField final : public PBField {
 public:
  static std::shared_ptr<PBMutableField> fieldWithNumber(int32_t number);
  explicit PBMutableField(int32_t number) : PBField(number) {}

  void addVarint(uint64_t value);
  void addFixed32(uint32_t value);
  void addFixed64(uint64_t value);
  // Takes the pointer by value, so a caller that is done with it can move it in.
  void addLengthDelimited(std::shared_ptr<PBData> value);
  void addGroup(std::shared_ptr<PBUnknownFieldSet> value);
  void mergeFromField(const PBField& other);

  const char* className() const override { return "PBMutableField"; }
};
