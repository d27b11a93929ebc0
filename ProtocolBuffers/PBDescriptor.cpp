/*
 * Turns a generated class's static tables into the descriptors that message code walks. The
 * factory obtains the extension registry and the enum descriptors, builds one field descriptor per
 * table row and passes the lists to the PBDescriptor constructor, which derives side arrays from
 * them: tags, slot offsets, compact field copies and a has-bit map. Field descriptors and
 * extension ranges keep pointers to their rows, so the tables must outlive them. The type mappings
 * at the end feed the field constructor.
 */
#include "ProtocolBuffers/PBDescriptor.h"

#include <cctype>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBEnumDescriptor.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/descriptor.rpb.h"

namespace {
// Joins prefix and name with the name's first letter capitalized: "set" and "userName" give
// "setUserName". An empty name gives the bare prefix.
std::string accessorName(const char* prefix, const std::string& name, bool colon) {
  (void)colon;  // names carry no colon in C++; kept for the documented form
  if (prefix[0] == '\0') return name;
  std::string out = prefix;
  if (!name.empty()) {
    // The cast matters because toupper is undefined for negative char values.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    out += name.substr(1);
  }
  return out;
}

// Created on first use and kept for the process, so callers such as defaultString can return
// references into it.
const std::shared_ptr<PBObject>& emptyString() {
  static const std::shared_ptr<PBObject> empty = PBString::stringWithString("");
  return empty;
}
}  // namespace

const std::shared_ptr<PBData>& PBFieldDescriptor::defaultNSData() {
  static const std::shared_ptr<PBData> empty = PBData::dataWithData({});
  return empty;
}

PBFieldDescriptor::PBFieldDescriptor(const PBFieldDescription* d, const PBExtensionRegistry* rootRegistry)
    : description_(d),
      number_(d->number),
      hasIndex_(d->hasIndex),
      offset_(d->offset),
      flags_(d->flags),
      type_(static_cast<PBDataType>(d->type)),
      arrayValueType_(PBArrayValueTypeForDataType(static_cast<PBDataType>(d->type))),
      cold_(std::make_unique<Cold>()) {
  // Repeated and message fields keep these zero bits; only the branch for singular non-message
  // fields replaces them.
  defaultValue_.valueBits = 0;
  // A packable field gets the length-delimited wire type whatever its elements are: number 4 gives
  // (4 << 3) | 2 = 34.
  uint32_t wire = (flags_ & PBFieldFlagPackable) ? PBWireTypeLengthDelimited : PBWireTypeForDataType(type_);
  tag_ = (number_ << 3) | wire;
  cold_->nameSel = d->name;
  cold_->setSel = accessorName("set", cold_->nameSel, true);
  if (d->options != nullptr && PBBlobLength(d->options) != 0) {
    // The payload starts after the four length bytes. A prefix of 00 00 00 02 copies the bytes at
    // indexes 4 and 5.
    std::vector<uint8_t> bytes(d->options + 4, d->options + 4 + PBBlobLength(d->options));
    cold_->fieldOptions = PBFieldOptions::parseFromData_extensionRegistry(bytes, rootRegistry);
  }
  bool repeated = isRepeated();
  if (isMessage()) {
    // Repeated fields have no has-accessors, so hasSel and setHasSel stay empty for them.
    if (!repeated) {
      cold_->hasSel = accessorName("has", cold_->nameSel, false);
      cold_->setHasSel = accessorName("setHas", cold_->nameSel, true);
    }
    msgClass_ = d->messageClass;
  } else {
    if (!repeated) {
      defaultValue_ = d->defaultValue;
      if (type_ == PBDataTypeData) {
        // Both the flag and the pointer are needed for an explicit default; otherwise the field
        // shares the one empty object.
        if (hasDefaultValue() && d->defaultValue.valueData != nullptr) {
          const uint8_t* blob = d->defaultValue.valueData;
          cold_->defaultObject = PBData::dataWithBytes(blob + 4, PBBlobLength(blob));
        } else {
          cold_->defaultObject = defaultNSData();
        }
      } else if (type_ == PBDataTypeString) {
        if (hasDefaultValue() && d->defaultValue.valueString != nullptr) {
          const uint8_t* blob = d->defaultValue.valueString;
          // The blob's length, not a terminator, ends the string, so embedded zero bytes are kept.
          cold_->defaultObject = PBString::stringWithString(
              std::string(reinterpret_cast<const char*>(blob + 4), PBBlobLength(blob)));
        } else {
          cold_->defaultObject = emptyString();
        }
      }
      cold_->hasSel = accessorName("has", cold_->nameSel, false);
      cold_->setHasSel = accessorName("setHas", cold_->nameSel, true);
    }
    // Outside the singular branch, so repeated enum fields get their descriptor too. Without a
    // class in the table, the lookup goes by name.
    if (type_ == PBDataTypeEnum) {
      if (d->enumClass != nullptr) {
        enumDescriptor_ = d->enumClass->enumDescriptor();
      } else {
        enumDescriptor_ = PBEnumDescriptor::descriptorForName(d->className);
      }
    }
  }
}

PBValue PBFieldDescriptor::defaultValue() const {
  // Repeated message fields do not raise; they return the zero bits.
  if (!isRepeated() && isMessage()) {
    PBRaise(NSInternalInconsistencyException, "-defaultValue called for a message field");
  }
  return defaultValue_;
}

// The reference stays valid as long as this descriptor, which owns the default object, or for the
// process when the shared empty string is used.
const std::string& PBFieldDescriptor::defaultString() const {
  if (type_ == PBDataTypeString && cold_->defaultObject) return static_cast<const PBString&>(*cold_->defaultObject).string();
  return static_cast<const PBString&>(*emptyString()).string();
}

const std::vector<uint8_t>& PBFieldDescriptor::defaultBytes() const {
  if (type_ == PBDataTypeData && cold_->defaultObject) return static_cast<const PBData&>(*cold_->defaultObject).bytes();
  return defaultNSData()->bytes();
}

std::shared_ptr<PBObject> PBFieldDescriptor::valueForFieldWhenSetToNil() const {
  // A new array on each call, because arrays are mutable and sharing one would link messages. The
  // empty string and bytes can be shared.
  if (isRepeated()) return PBMutableArray::arrayWithValueType(arrayValueType_);
  switch (type_) {
    case PBDataTypeMessage:
    case PBDataTypeGroup:
      return nullptr;
    case PBDataTypeString:
      return emptyString();
    case PBDataTypeData:
      return defaultNSData();
    default:
      PBRaise(NSInternalInconsistencyException, "called valueForFieldWhenSetToNil on type %d", type_);
  }
}

bool PBFieldDescriptor::isValidEnumValue(int32_t value) const {
  // A field without an enum descriptor accepts no value.
  return enumDescriptor_ != nullptr && enumDescriptor_->isValidValue(value);
}

PBDescriptor* PBDescriptor::allocDescriptorForClass_rootClass_fields_fieldCount_enums_enumCount_ranges_rangeCount_storageSize_wireFormat(
    const PBMessageClass* messageClass, const PBExtensionRegistry* (*rootClassRegistry)(),
    const PBFieldDescription* fields, uint32_t fieldCount, const PBEnumNameDescription* enums, uint32_t enumCount,
    const PBExtensionRangeDescription* ranges, uint32_t rangeCount, uint32_t storageSize, bool wireFormat) {
  const PBExtensionRegistry* registry = nullptr;
  bool anyOptions = false;
  // The registry is needed only for parsing field options, so the root class is not asked for it
  // when no field has any.
  for (uint32_t i = 0; i < fieldCount; ++i) anyOptions = anyOptions || fields[i].options != nullptr;
  if (anyOptions && rootClassRegistry != nullptr) registry = rootClassRegistry();
  std::vector<PBFieldDescriptor> fieldList;
  fieldList.reserve(fieldCount);
  for (uint32_t i = 0; i < fieldCount; ++i) fieldList.emplace_back(&fields[i], registry);
  std::vector<PBEnumDescriptor*> enumList;
  for (uint32_t i = 0; i < enumCount; ++i) {
    enumList.push_back(enums[i].enumClass != nullptr ? enums[i].enumClass->enumDescriptor()
                                                     : PBEnumDescriptor::descriptorForName(enums[i].name));
  }
  std::vector<PBExtensionRange> rangeList;
  for (uint32_t i = 0; i < rangeCount; ++i) rangeList.emplace_back(&ranges[i]);
  return new PBDescriptor(messageClass, std::move(fieldList), std::move(enumList), std::move(rangeList), storageSize,
                          wireFormat);
}

PBDescriptor::PBDescriptor(const PBMessageClass* messageClass, std::vector<PBFieldDescriptor> fields,
                           std::vector<PBEnumDescriptor*> enums, std::vector<PBExtensionRange> extensionRanges,
                           uint32_t storageSize, bool wireFormat)
    : messageClass_(messageClass),
      fields_(std::move(fields)),
      enums_(std::move(enums)),
      extensionRanges_(std::move(extensionRanges)),
      storageSize_(storageSize),
      wireFormat_(wireFormat) {
  for (uint32_t i = 0; i < fields_.size(); ++i) {
    // A slot is listed as an object reference or as a string slot, never both; singular scalars
    // and enums appear in neither list.
    if (fields_[i].holdsObject()) {
      objectFields_.push_back(i);
      objectOffsets_.push_back(fields_[i].offset());
    } else if (fields_[i].holdsStringSlot()) {
      stringOffsets_.push_back(fields_[i].offset());
    }
    tags_.push_back(fields_[i].tag());
    const PBFieldDescriptor& f = fields_[i];
    uint32_t flags = (f.isRepeated() ? static_cast<uint32_t>(PBFieldFlagRepeated) : 0u) |
                     (f.isPackable() ? static_cast<uint32_t>(PBFieldFlagPackable) : 0u);
    // Pushed once per field, like tags_, so index i means the same field in fields_, tags_ and
    // hot_. Only the repeated and packable flags are carried over.
    hot_.push_back({f.number(), f.hasIndex(), f.offset(), f.tag(), flags, f.type(), f.arrayValueType()});
    uint32_t h = fields_[i].hasIndex();
    if (h != i) hasIndexIsTableIndex_ = false;
    // Gaps are filled with -1. Two fields with has-bit indexes 0 and 2 give {0, -1, 1}, and since
    // 2 is not table index 1, hasIndexIsTableIndex_ becomes false.
    if (h >= fieldByHasIndex_.size()) fieldByHasIndex_.resize(h + 1, -1);
    fieldByHasIndex_[h] = static_cast<int32_t>(i);
  }
  hasWordCount_ = static_cast<uint32_t>((fields_.size() + 31) / 32);
  // Round up to whole has-bit words, so walkers read complete words.
  fieldByHasIndex_.resize((fieldByHasIndex_.size() + 31) / 32 * 32, -1);
  int32_t last = -1;
  for (int32_t index : fieldByHasIndex_) {
    if (index < 0) continue;
    // Gaps do not count against the order: {0, -1, 1} keeps the flag true, while {1, 0} clears it.
    if (index < last) hasBitsInTableOrder_ = false;
    last = index;
  }
}

// Scans in table order and returns null on a miss. The pointer leads into fields_, so it is valid
// only while the descriptor lives.
const PBFieldDescriptor* PBDescriptor::fieldWithNumber(uint32_t number) const {
  for (const auto& f : fields_) {
    if (f.number() == number) return &f;
  }
  return nullptr;
}

const PBFieldDescriptor* PBDescriptor::fieldWithName(const std::string& name) const {
  for (const auto& f : fields_) {
    if (f.name() == name) return &f;
  }
  return nullptr;
}

PBEnumDescriptor* PBDescriptor::enumWithName(const std::string& name) const {
  for (auto* e : enums_) {
    if (e != nullptr && e->name() == name) return e;
  }
  return nullptr;
}

int32_t PBWireTypeForDataType(PBDataType type) {
  // Indexed by the numeric PBDataType, so the enum's order and this table must change together.
  // Types outside 0 to 17 give 0.
  static const int32_t kWire[] = {0, 5, 5, 5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3, 0};
  return type >= 0 && type <= 17 ? kWire[type] : 0;
}

int32_t PBArrayValueTypeForDataType(PBDataType type) {
  // Also indexed by PBDataType, with the same bounds and fallback.
  static const int32_t kArray[] = {1, 3, 2, 6, 5, 4, 7, 2, 4, 2, 4, 3, 5, 0, 0, 0, 0, 2};
  return type >= 0 && type <= 17 ? kArray[type] : 0;
}
