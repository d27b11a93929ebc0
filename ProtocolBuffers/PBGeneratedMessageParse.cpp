// Parsing into the message base, driven by the descriptor's field table.
#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBExtensionRegistry.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"

void PBGeneratedMessage::mergeFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,
                                                                     const PBExtensionRegistry* registry) {
  mergeGenerated(input, registry);
}

PBMutableArray& PBGeneratedMessage::pbArrayForRun(uint32_t i, uint32_t offset, uint32_t hasIndex, uint32_t n) {
  std::shared_ptr<PBObject>& slot = objectSlotAt(offset);
  if (!hasBitAt(hasIndex) || !slot) {
    // No block yet: the run's is the first (a new array's capacity of one
    // is what the first of the run's appends gives it anyway).
    const PBFieldDescriptor& f = descriptor_->fieldAt(i);
    storeObject(f, PBMakeShared<PBMutableArray>(f.arrayValueType()));
  }
  auto& array = static_cast<PBMutableArray&>(*slot);
  array.reserveForAppends(n);
  return array;
}

void PBGeneratedMessage::mergeGenerated(PBCodedInputStream& input, const PBExtensionRegistry* registry) {
  const std::vector<PBFieldDescriptor>& fields = descriptor_->fields();
  const uint32_t* tags = descriptor_->tags();
  const size_t count = fields.size();
  size_t position = 0;
  for (;;) {
    int32_t tag = input.readTag();
    if (tag == 0) return;
    // Start at the last matched field: fields in table order and runs of one
    // repeated field are found at the first probe.
    size_t i = position;
    bool found = false;
    for (size_t probes = 0; probes < count; ++probes) {
      if (tags[i] == static_cast<uint32_t>(tag)) {
        found = true;
        break;
      }
      if (++i == count) i = 0;
    }
    if (found) {
      position = i;
      parseField(fields[i], input, registry);
      continue;
    }
    if (!parseUnknownField_extensionRegistry_tag(input, registry, tag)) return;
  }
}

bool PBGeneratedMessage::parseUnknownField_extensionRegistry_tag(PBCodedInputStream& input,
                                                                 const PBExtensionRegistry* registry, int32_t tag) {
  if (registry != nullptr) {
    const PBExtensionField* extension = registry->getExtension_fieldNumber(
        descriptor_, static_cast<int32_t>(static_cast<uint32_t>(tag) >> 3));
    if (extension != nullptr && extension->wireType() == (tag & 7)) {
      extension->mergeFromCodedInputStream_unknownFields_extensionRegistry_builder_tag(input, nullptr, registry, *this,
                                                                                      tag);
      return true;
    }
  }
  if (!PBUnknownFieldSet::isFieldTag(tag)) return false;
  return mutableUnknownFields().mergeFieldFrom_input(tag, input);
}

void PBGeneratedMessage::parseRepeatedScalar(const PBFieldDescriptor& f, PBCodedInputStream& input,
                                             PBMutableArray& array) {
  switch (f.type()) {
    case PBDataTypeBool:
      array.appendUnchecked<bool>(input.readBool());
      break;
    case PBDataTypeFixed32:
      array.appendUnchecked<uint32_t>(input.readFixed32());
      break;
    case PBDataTypeSFixed32:
      array.appendUnchecked<int32_t>(input.readSFixed32());
      break;
    case PBDataTypeFloat:
      array.appendUnchecked<float>(input.readFloat());
      break;
    case PBDataTypeFixed64:
      array.appendUnchecked<uint64_t>(input.readFixed64());
      break;
    case PBDataTypeSFixed64:
      array.appendUnchecked<int64_t>(input.readSFixed64());
      break;
    case PBDataTypeDouble:
      array.appendUnchecked<double>(input.readDouble());
      break;
    case PBDataTypeInt32:
      array.appendUnchecked<int32_t>(input.readInt32());
      break;
    case PBDataTypeInt64:
      array.appendUnchecked<int64_t>(input.readInt64());
      break;
    case PBDataTypeSInt32:
      array.appendUnchecked<int32_t>(input.readSInt32());
      break;
    case PBDataTypeSInt64:
      array.appendUnchecked<int64_t>(input.readSInt64());
      break;
    case PBDataTypeUInt32:
      array.appendUnchecked<uint32_t>(input.readUInt32());
      break;
    case PBDataTypeUInt64:
      array.appendUnchecked<uint64_t>(input.readUInt64());
      break;
    case PBDataTypeEnum: {
      uint64_t raw = input.readUInt64();
      int32_t value = static_cast<int32_t>(raw);
      if (f.isValidEnumValue(value)) {
        array.appendUnchecked<int32_t>(value);
      } else {
        keepUnknownEnumValue(f, raw);
      }
      break;
    }
    case PBDataTypeData:
      array.appendObjectUnchecked(input.readData());
      break;
    case PBDataTypeString:
      array.appendObjectUnchecked(input.readString());
      break;
    default:
      break;
  }
}

// An enum number the schema does not know is kept as the whole varint that
// came, so writing the message again gives back the same bytes (the low 32
// bits alone would turn 2^34+5 into 5).
void PBGeneratedMessage::keepUnknownEnumValue(const PBFieldDescriptor& f, uint64_t raw) {
  mutableUnknownFields().getFieldBuilder_create(static_cast<int32_t>(f.number()), true)->addVarint(raw);
}

void PBGeneratedMessage::parsePacked(const PBFieldDescriptor& f, PBCodedInputStream& input) {
  uint32_t oldLimit = input.pushLengthLimit(input.readRawLength());
  auto array = getOrCreateArray(f);
  while (input.bytesUntilLimit() != 0) parseRepeatedScalar(f, input, *array);
  input.popLimit(oldLimit);
}

void PBGeneratedMessage::parseField(const PBFieldDescriptor& f, PBCodedInputStream& input,
                                    const PBExtensionRegistry* registry) {
  uint8_t* slot = messageStorage() + f.offset();
  if (f.isRepeated()) {
    if (f.isPackable()) {
      parsePacked(f, input);
      return;
    }
    if (f.isMessage()) {
      auto message = f.msgClass()->create();
      if (f.type() == PBDataTypeGroup) {
        input.readGroup_builder_extensionRegistry(static_cast<int32_t>(f.number()), *message, registry);
      } else {
        input.readMessage_extensionRegistry(*message, registry);
      }
      getOrCreateArray(f)->appendObjectUnchecked(std::move(message));
      return;
    }
    parseRepeatedScalar(f, input, *getOrCreateArray(f));
    return;
  }
  switch (f.type()) {
    case PBDataTypeBool: {
      bool v = input.readBool();
      std::memcpy(slot, &v, 1);
      break;
    }
    case PBDataTypeFixed32: {
      uint32_t v = input.readFixed32();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeSFixed32: {
      int32_t v = input.readSFixed32();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeFloat: {
      float v = input.readFloat();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeFixed64: {
      uint64_t v = input.readFixed64();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeSFixed64: {
      int64_t v = input.readSFixed64();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeDouble: {
      double v = input.readDouble();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeInt32: {
      int32_t v = input.readInt32();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeInt64: {
      int64_t v = input.readInt64();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeSInt32: {
      int32_t v = input.readSInt32();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeSInt64: {
      int64_t v = input.readSInt64();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeUInt32: {
      uint32_t v = input.readUInt32();
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeUInt64: {
      uint64_t v = input.readUInt64();
      std::memcpy(slot, &v, 8);
      break;
    }
    case PBDataTypeEnum: {
      uint64_t raw = input.readUInt64();
      int32_t v = static_cast<int32_t>(raw);
      if (!f.isValidEnumValue(v)) {
        keepUnknownEnumValue(f, raw);
        return;
      }
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeData:
      objectSlot(f) = input.readData();
      break;
    case PBDataTypeString:
      input.readStringInto(stringSlot(f));
      break;
    case PBDataTypeMessage:
    case PBDataTypeGroup: {
      auto& existing = objectSlot(f);
      bool present = hasBitAt(f.hasIndex()) && existing;
      std::shared_ptr<PBGeneratedMessage> target;
      if (present && existing.use_count() == 1) {
        // Nobody else can see the earlier value, so merging the repeated
        // occurrence into it in place gives the same result as merging into a
        // copy, without hostile input making the parse quadratic.
        target = std::static_pointer_cast<PBGeneratedMessage>(existing);
      } else {
        target = f.msgClass()->create();
        if (present) target->mergeFrom(static_cast<const PBGeneratedMessage&>(*existing));
      }
      if (f.type() == PBDataTypeGroup) {
        input.readGroup_builder_extensionRegistry(static_cast<int32_t>(f.number()), *target, registry);
      } else {
        input.readMessage_extensionRegistry(*target, registry);
      }
      if (target.get() != existing.get()) existing = std::move(target);
      break;
    }
    default:
      return;
  }
  setHasBitAt(f.hasIndex());
}
