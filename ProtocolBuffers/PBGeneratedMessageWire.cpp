// The wire side of the message base: parsing, writing and exact sizes, all
// driven by the descriptor's field table.
#include <algorithm>

#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBExtensionRegistry.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBRawWire.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

// Parsing

void PBGeneratedMessage::mergeFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,
                                                                     const PBExtensionRegistry* registry) {
  // Nothing is cleared first: repeated fields grow, singular scalars are overwritten and singular
  // messages are merged into what is already there.
  mergeGenerated(input, registry);
}

// Prepares the array of field i for a run of n values and returns it with room reserved, so that
// the caller can use the unchecked appends. The offset and hasIndex passed in must be those of the
// same field i, since the slot is found by them and the element type by i.
PBMutableArray& PBGeneratedMessage::pbArrayForRun(uint32_t i, uint32_t offset, uint32_t hasIndex, uint32_t n) {
  std::shared_ptr<PBObject>& slot = objectSlotAt(offset);
  // The has-bit decides as well as the pointer: an object left in the slot while the bit is clear
  // does not count as the field's value and is replaced.
  if (!hasBitAt(hasIndex) || !slot) {
    // No block yet: the run's is the first (a new array's capacity of one
    // is what the first of the run's appends gives it anyway).
    const PBFieldDescriptor& f = descriptor_->fieldAt(i);
    storeObject(f, PBMakeShared<PBMutableArray>(f.arrayValueType()));
  }
  // slot is a reference into the storage, so it is read again here after storeObject has put the
  // new array there.
  auto& array = static_cast<PBMutableArray&>(*slot);
  array.reserveForAppends(n);
  return array;
}

// Reads tag after tag until the input gives 0 or a tag that does not start a field. Known tags go
// to parseField, the others to parseUnknownField_extensionRegistry_tag. Tags are compared whole,
// number and wire type together, so a known number arriving with another wire type takes the
// unknown path instead of being misread.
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
    // At most one full turn round the table. With tags 8, 18 and 24 and the last match at 18,
    // another 18 takes one probe, 24 takes two, and 8 takes three because i wraps to 0. With an
    // empty table the loop does not run, so tags is not read.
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
    // False means the tag ends this message, such as the end tag of a group, which was already
    // consumed by readTag.
    if (!parseUnknownField_extensionRegistry_tag(input, registry, tag)) return;
  }
}

// Tries a registered extension first and falls back to the unknown fields, so data outside the
// schema survives a parse and a later write. Returns false when the merge loop should stop. A null
// registry simply sends the tag to the unknown fields.
bool PBGeneratedMessage::parseUnknownField_extensionRegistry_tag(PBCodedInputStream& input,
                                                                 const PBExtensionRegistry* registry, int32_t tag) {
  if (registry != nullptr) {
    // The tag goes through uint32_t before the shift because large field numbers make it negative:
    // number 2^28 gives the tag 2^31, and a signed shift would not give the number back. For an
    // ordinary tag, 26 >> 3 is 3.
    const PBExtensionField* extension = registry->getExtension_fieldNumber(
        descriptor_, static_cast<int32_t>(static_cast<uint32_t>(tag) >> 3));
    // An extension whose wire type differs from the tag's low three bits would read the value
    // wrongly, so such a value is kept as an unknown field.
    if (extension != nullptr && extension->wireType() == (tag & 7)) {
      extension->mergeFromCodedInputStream_unknownFields_extensionRegistry_builder_tag(input, nullptr, registry, *this,
                                                                                      tag);
      return true;
    }
  }
  // Tested before mutableUnknownFields is called, so a tag that merely ends the message does not
  // touch the unknown field set.
  if (!PBUnknownFieldSet::isFieldTag(tag)) return false;
  return mutableUnknownFields().mergeFieldFrom_input(tag, input);
}

// Reads one element and appends it; parsePacked calls it in a loop and parseField once per tag.
// The type given to appendUnchecked must keep the element width that fieldSize and the writers
// assume when they walk array.data(). Room for the element must already be there, as the appends
// are the unchecked ones.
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
      // The varint is read in full, but validity is judged on its low 32 bits, with raw kept for
      // the unknown case. In a run 1, 9, 2 where 9 is not in the schema, the array gets 1 and 2,
      // and 9 moves to the unknown fields, so its place in the run is not kept.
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
    // Nothing is consumed here. A type that can be packed needs its own case above, otherwise the
    // loop in parsePacked would never reach its limit.
    default:
      break;
  }
}

// An enum number the schema does not know is kept as the whole varint that
// came, so writing the message again gives back the same bytes (the low 32
// bits alone would turn 2^34+5 into 5).
void PBGeneratedMessage::keepUnknownEnumValue(const PBFieldDescriptor& f, uint64_t raw) {
  // The value is filed under the field's own number as a varint of its own, even when it came from
  // a packed run. Neither the field's slot nor its has-bit changes.
  mutableUnknownFields().getFieldBuilder_create(static_cast<int32_t>(f.number()), true)->addVarint(raw);
}

void PBGeneratedMessage::parsePacked(const PBFieldDescriptor& f, PBCodedInputStream& input) {
  // The length is read first and then becomes the limit that ends the loop. For the bytes 03 01 AC
  // 02 the limit is 3 bytes, and the loop reads 1 and then 300 before bytesUntilLimit is 0.
  uint32_t oldLimit = input.pushLengthLimit(input.readRawLength());
  // The array is fetched even for a run of length zero, which then appends nothing. Such an empty
  // array is sized and written as no bytes at all.
  auto array = getOrCreateArray(f);
  while (input.bytesUntilLimit() != 0) parseRepeatedScalar(f, input, *array);
  // Restores the limit of the enclosing message; without this its remaining fields would look like
  // the end of input.
  input.popLimit(oldLimit);
}

// Stores the value that follows a matched tag. Repeated fields append and return early; singular
// ones write their slot and then reach the has-bit at the end. The caller has matched the whole
// tag against f, so the wire type is not checked again here.
void PBGeneratedMessage::parseField(const PBFieldDescriptor& f, PBCodedInputStream& input,
                                    const PBExtensionRegistry* registry) {
  uint8_t* slot = messageStorage() + f.offset();
  if (f.isRepeated()) {
    if (f.isPackable()) {
      parsePacked(f, input);
      return;
    }
    if (f.isMessage()) {
      // The element is filled before it is appended, so the array receives it only once its read
      // has returned.
      auto message = f.msgClass()->create();
      if (f.type() == PBDataTypeGroup) {
        // A group carries no length and ends at an end tag with the same field number, which is
        // why the number is passed here and not for a message.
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
      // An unknown number leaves the slot and has-bit as they were. If 2 is followed by an unknown
      // 9, the field still reads 2 and the 9 goes to the unknown fields.
      if (!f.isValidEnumValue(v)) {
        keepUnknownEnumValue(f, raw);
        return;
      }
      std::memcpy(slot, &v, 4);
      break;
    }
    case PBDataTypeData:
      // A later occurrence replaces the earlier value, as with the scalars; the message case below
      // merges instead.
      objectSlot(f) = input.readData();
      break;
    case PBDataTypeString:
      objectSlot(f) = input.readString();
      break;
    case PBDataTypeMessage:
    case PBDataTypeGroup: {
      auto& existing = objectSlot(f);
      // Both tests are needed: an object in the slot without its has-bit is not the field's value
      // and must not be merged into the result.
      bool present = hasBitAt(f.hasIndex()) && existing;
      std::shared_ptr<PBGeneratedMessage> target;
      if (present && existing.use_count() == 1) {
        // Nobody else can see the earlier value, so merging the repeated
        // occurrence into it in place gives the same result as merging into a
        // copy, without hostile input making the parse quadratic.
        target = std::static_pointer_cast<PBGeneratedMessage>(existing);
      } else {
        target = f.msgClass()->create();
        // Somebody else shares the earlier value, so it is merged into a fresh message and the
        // shared one stays unchanged. An occurrence with a=1 followed by one with b=2 gives a
        // message with both.
        if (present) target->mergeFrom(static_cast<const PBGeneratedMessage&>(*existing));
      }
      if (f.type() == PBDataTypeGroup) {
        input.readGroup_builder_extensionRegistry(static_cast<int32_t>(f.number()), *target, registry);
      } else {
        input.readMessage_extensionRegistry(*target, registry);
      }
      // When the merge was done in place the slot already holds the target. A new target is stored
      // only after its read has returned, so until then the slot keeps its earlier value.
      if (target.get() != existing.get()) existing = std::move(target);
      break;
    }
    default:
      return;
  }
  // Reached just by singular fields that stored a value; the early returns above leave the bit
  // alone.
  setHasBitAt(f.hasIndex());
}

// Writing

void PBGeneratedMessage::writeField_toCodedOutputStream(const PBFieldDescriptor& field, PBCodedOutputStream& output) const {
  ptrdiff_t index = &field - descriptor_->fields().data();
  if (index < 0 || static_cast<size_t>(index) >= descriptor_->fields().size()) {
    // A descriptor of another class: find this class's field of that number.
    const PBFieldDescriptor* own = descriptor_->fieldWithNumber(field.number());
    if (own == nullptr) return;
    index = own - descriptor_->fields().data();
  }
  // The index found in fields() is used directly on hotFields(), so the two tables must stay in
  // the same order.
  const PBFieldHot& f = descriptor_->hotFields()[index];
  if (!hasBitAt(f.hasIndex())) return;
  if (f.isRepeated()) {
    writeRepeatedField(f, output);
  } else {
    writePresentSingularField(f, output);
  }
}

// Writes the elements of one repeated field through the stream. An array that is missing or empty
// writes nothing, in step with fieldSize returning 0 for it. The has-bit is left to the callers.
void PBGeneratedMessage::writeRepeatedField(const PBFieldHot& f, PBCodedOutputStream& output) const {
  int32_t n = static_cast<int32_t>(f.number());
  {
    auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
    if (array == nullptr || array->count() == 0) return;
    // Zero can stand for unpacked because no real tag is 0: field numbers start at 1, so the
    // smallest tag is 8.
    uint32_t packedTag = f.isPackable() ? f.tag() : 0;
    switch (f.type()) {
      case PBDataTypeBool:
        return output.writeBools_values_tag(n, *array, packedTag);
      case PBDataTypeFixed32:
        return output.writeFixed32s_values_tag(n, *array, packedTag);
      case PBDataTypeSFixed32:
        return output.writeSFixed32s_values_tag(n, *array, packedTag);
      case PBDataTypeFloat:
        return output.writeFloats_values_tag(n, *array, packedTag);
      case PBDataTypeFixed64:
        return output.writeFixed64s_values_tag(n, *array, packedTag);
      case PBDataTypeSFixed64:
        return output.writeSFixed64s_values_tag(n, *array, packedTag);
      case PBDataTypeDouble:
        return output.writeDoubles_values_tag(n, *array, packedTag);
      case PBDataTypeInt32:
        return output.writeInt32s_values_tag(n, *array, packedTag);
      case PBDataTypeInt64:
        return output.writeInt64s_values_tag(n, *array, packedTag);
      case PBDataTypeSInt32:
        return output.writeSInt32s_values_tag(n, *array, packedTag);
      case PBDataTypeSInt64:
        return output.writeSInt64s_values_tag(n, *array, packedTag);
      case PBDataTypeUInt32:
        return output.writeUInt32s_values_tag(n, *array, packedTag);
      case PBDataTypeUInt64:
        return output.writeUInt64s_values_tag(n, *array, packedTag);
      case PBDataTypeEnum:
        return output.writeEnums_values_tag(n, *array, packedTag);
      case PBDataTypeData:
        // No packed tag is passed, since length-delimited values cannot be packed.
        return output.writeDatas_values(n, *array);
      case PBDataTypeString: {
        const auto* elements = static_cast<const std::shared_ptr<PBObject>*>(array->data());
        for (uint32_t k = 0; k < array->count(); ++k) {
          output.writeString_value(n, static_cast<const PBString&>(*elements[k]));
        }
        return;
      }
      case PBDataTypeMessage: {
        const auto* elements = static_cast<const std::shared_ptr<PBObject>*>(array->data());
        for (uint32_t k = 0; k < array->count(); ++k) {
          const auto& m = static_cast<const PBGeneratedMessage&>(*elements[k]);
          output.writeTag_format(n, PBWireTypeLengthDelimited);
          // The length goes out before the content, so it comes from the size worked out earlier.
          // An element changed after sizing would no longer agree with its prefix.
          output.writeRawVarint32(static_cast<int32_t>(m.cachedSerializedSize()));
          m.writeToCodedOutputStreamWithCachedSizes(output);
        }
        return;
      }
      case PBDataTypeGroup: {
        const auto* elements = static_cast<const std::shared_ptr<PBObject>*>(array->data());
        for (uint32_t k = 0; k < array->count(); ++k) {
          // Groups are framed by two tags in place of a length; in field 1 these are 11 to start
          // and 12 to end.
          output.writeTag_format(n, PBWireTypeStartGroup);
          static_cast<const PBGeneratedMessage&>(*elements[k]).writeToCodedOutputStreamWithCachedSizes(output);
          output.writeTag_format(n, PBWireTypeEndGroup);
        }
        return;
      }
      default:
        return;
    }
  }
}

// Writes the slot without looking at the has-bit, so it may be called for present fields only: the
// object cases dereference the slot without a null test. The type given to load decides how many
// bytes are copied out.
void PBGeneratedMessage::writePresentSingularField(const PBFieldHot& f, PBCodedOutputStream& output) const {
  int32_t n = static_cast<int32_t>(f.number());
  const uint8_t* slot = messageStorage() + f.offset();
  auto load = [slot](auto v) {
    std::memcpy(&v, slot, sizeof v);
    return v;
  };
  switch (f.type()) {
    case PBDataTypeBool:
      return output.writeBool_value(n, load(bool{}));
    case PBDataTypeFixed32:
      return output.writeFixed32_value(n, load(uint32_t{}));
    case PBDataTypeSFixed32:
      return output.writeSFixed32_value(n, load(int32_t{}));
    case PBDataTypeFloat:
      return output.writeFloat_value(n, load(float{}));
    case PBDataTypeFixed64:
      return output.writeFixed64_value(n, load(uint64_t{}));
    case PBDataTypeSFixed64:
      return output.writeSFixed64_value(n, load(int64_t{}));
    case PBDataTypeDouble:
      return output.writeDouble_value(n, load(double{}));
    case PBDataTypeInt32:
      return output.writeInt32_value(n, load(int32_t{}));
    case PBDataTypeInt64:
      return output.writeInt64_value(n, load(int64_t{}));
    case PBDataTypeSInt32:
      return output.writeSInt32_value(n, load(int32_t{}));
    case PBDataTypeSInt64:
      return output.writeSInt64_value(n, load(int64_t{}));
    case PBDataTypeUInt32:
      return output.writeUInt32_value(n, load(uint32_t{}));
    case PBDataTypeUInt64:
      return output.writeUInt64_value(n, load(uint64_t{}));
    case PBDataTypeEnum:
      return output.writeEnum_value(n, load(int32_t{}));
    case PBDataTypeData:
      return output.writeData_value(n, static_cast<const PBData&>(*objectSlot(f)));
    case PBDataTypeString:
      return output.writeString_value(n, static_cast<const PBString&>(*objectSlot(f)));
    case PBDataTypeMessage: {
      const auto& m = static_cast<const PBGeneratedMessage&>(*objectSlot(f));
      output.writeTag_format(n, PBWireTypeLengthDelimited);
      output.writeRawVarint32(static_cast<int32_t>(m.cachedSerializedSize()));
      return m.writeToCodedOutputStreamWithCachedSizes(output);
    }
    case PBDataTypeGroup:
      output.writeTag_format(n, PBWireTypeStartGroup);
      static_cast<const PBGeneratedMessage&>(*objectSlot(f)).writeToCodedOutputStreamWithCachedSizes(output);
      return output.writeTag_format(n, PBWireTypeEndGroup);
    default:
      return;
  }
}

void PBGeneratedMessage::writeToCodedOutputStream(PBCodedOutputStream& output) const {
  // Called for its effect and not its result: it brings the cached sizes up to date, and the
  // length prefixes and the raw buffer reservation below depend on them.
  serializedSize();
  writeToCodedOutputStreamWithCachedSizes(output);
}

// Calls visit(field) for every field whose has-bit is set, in has-bit order.
template <class Visit>
static void forEachPresentField(const PBDescriptor& descriptor, const uint8_t* storage, Visit visit) {
  const std::vector<int32_t>& byHas = descriptor.fieldByHasIndex();
  const PBFieldHot* fields = descriptor.hotFields();
  // Here has-bit i belongs to table entry i, so the lookup through byHas is skipped. There is no
  // test for a bit without a field, so bits past the last field must stay clear.
  if (descriptor.hasIndexIsTableIndex()) {
    const PBFieldHot* table = fields;
    size_t words = descriptor.hasWordCount();
    for (size_t w = 0; w < words; ++w) {
      uint32_t bits;
      // The has-bit words lie at the very start of the message storage, 32 bits each. Working on a
      // copy lets the loop clear bits without changing the message.
      std::memcpy(&bits, storage + 4 * w, 4);
      while (bits != 0) {
        // Takes the lowest set bit and then clears it, so the work follows the number of present
        // fields. The word 20 gives bits 2 and 4, which in word 1 are entries 34 and 36. The loop
        // test also keeps zero away from __builtin_ctz, whose result is undefined for it.
        int b = __builtin_ctz(bits);
        bits &= bits - 1;
        visit(table[w * 32 + static_cast<size_t>(b)]);
      }
    }
    return;
  }
  // Whole words are walked, so byHas has to be filled up to a multiple of 32. A negative entry
  // marks a has-bit that belongs to no field.
  for (size_t w = 0; w < byHas.size() / 32; ++w) {
    uint32_t bits;
    std::memcpy(&bits, storage + 4 * w, 4);
    while (bits != 0) {
      int b = __builtin_ctz(bits);
      bits &= bits - 1;
      int32_t index = byHas[w * 32 + static_cast<size_t>(b)];
      if (index >= 0) visit(fields[static_cast<size_t>(index)]);
    }
  }
}

void PBGeneratedMessage::writeToCodedOutputStreamWithCachedSizes(PBCodedOutputStream& output) const {
  // When the whole message fits the buffer as it is, it is written straight
  // into it (by the class's generated code); else piece by piece, each
  // sub-message again straight in when it fits.
  uint32_t size = cachedSerializedSize();
  // A null result means the buffer has no room for size bytes in one piece, and the message is
  // written piece by piece further down.
  if (uint8_t* target = output.reserveRaw(size)) {
    uint8_t* end = writeGenerated(target);
    // Sizing and writing are separate walks over the fields, and this is where they are compared.
    // They differ if the message was changed in between or if the two sets of rules disagree. The
    // bytes are committed only after the check.
    if (end != target + size) {
      PBRaise(NSInternalInconsistencyException, "wrote %ld bytes, sized %ld", static_cast<long>(end - target),
              static_cast<long>(size));
    }
    output.commitRaw(end);
    return;
  }
  writeByDescriptorWithCachedSizes(output);
}

// The base version writes from the field table. It must return the position just past its last
// byte, because the caller compares that with the cached size.
uint8_t* PBGeneratedMessage::writeGenerated(uint8_t* target) const { return pbWriteByDescriptor(target); }

// Wraps the target in a stream exactly as large as the cached size, so the stream writers can
// serve the raw interface too. The target must have that much room.
uint8_t* PBGeneratedMessage::pbWriteByDescriptor(uint8_t* target) const {
  PBCodedOutputStream output(target, cachedSerializedSize());
  // This must not be writeToCodedOutputStreamWithCachedSizes: that would reserve the same space,
  // call writeGenerated and come back here without end.
  writeByDescriptorWithCachedSizes(output);
  return target + output.position();
}

// Covers what the field walk leaves out. It must follow the same format choice as the end of
// writeByDescriptorWithCachedSizes, since the total is used as a length prefix.
uint32_t PBGeneratedMessage::pbExtensionsAndUnknownFieldsSize() const {
  uint32_t size = 0;
  if (unknownFieldsIfAny()) {
    size += descriptor_->isWireFormat() ? unknownFieldsIfAny()->serializedSizeAsMessageSet() : unknownFieldsIfAny()->serializedSize();
  }
  if (extensionsIfAny()) size += extensionsSerializedSize();
  return size;
}

uint32_t PBGeneratedMessage::pbAddExtensionsAndUnknownFieldsSize(uint32_t size) const {
  return size + pbExtensionsAndUnknownFieldsSize();
}

namespace {

// Writes a whole scalar array and returns the position past it. The size and write functions must
// agree for each value, because size supplies the packed length. Callers pass a non-empty array,
// so a packed run of length 0 is not produced.
template <class T, class Size, class Write>
uint8_t* writeRawScalars(uint8_t* p, const PBMutableArray& array, uint32_t number, uint32_t packedTag, uint32_t wireType,
                         Size size, Write write) {
  const T* values = static_cast<const T*>(array.data());
  uint32_t count = array.count();
  if (packedTag != 0) {
    // Two passes are needed because the length stands before the values. For 1 and 300 in field 4
    // the payload is 3 and the bytes are 22 03 01 AC 02; unpacked they are 20 01 20 AC 02.
    uint32_t payload = 0;
    for (uint32_t k = 0; k < count; ++k) payload += size(values[k]);
    p = PBRawVarint32(PBRawVarint32(p, packedTag), payload);
    for (uint32_t k = 0; k < count; ++k) p = write(p, values[k]);
    return p;
  }
  uint32_t tag = number << 3 | wireType;
  for (uint32_t k = 0; k < count; ++k) p = write(PBRawVarint32(p, tag), values[k]);
  return p;
}

}  // namespace

// The raw counterpart of writeRepeatedField: i is an index into the table, not a field number, and
// p moves forward with no test for room. The space must have been sized beforehand by the same
// rules as fieldSize.
uint8_t* PBGeneratedMessage::pbWriteRepeatedField(uint32_t i, uint8_t* p) const {
  const PBFieldHot& f = descriptor_->hotFields()[i];
  auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
  if (array == nullptr || array->count() == 0) return p;
  uint32_t n = f.number();
  uint32_t packedTag = f.isPackable() ? f.tag() : 0;
  const auto* objects = static_cast<const std::shared_ptr<PBObject>*>(array->data());
  uint32_t count = array->count();
  // Copies the bit pattern instead of converting the value, so one function serves integers and
  // floats. 1.0f goes out as 3F800000, where a cast would give 1.
  auto fixed32 = [](uint8_t* q, auto v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return PBRawFixed32(q, bits);
  };
  auto fixed64 = [](uint8_t* q, auto v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return PBRawFixed64(q, bits);
  };
  switch (f.type()) {
    case PBDataTypeBool:
      return writeRawScalars<bool>(p, *array, n, packedTag, PBWireTypeVarint, [](bool) { return 1u; },
                                   [](uint8_t* q, bool v) { *q = v ? 1 : 0; return q + 1; });
    case PBDataTypeFixed32:
      return writeRawScalars<uint32_t>(p, *array, n, packedTag, PBWireTypeFixed32, [](uint32_t) { return 4u; }, fixed32);
    case PBDataTypeSFixed32:
      return writeRawScalars<int32_t>(p, *array, n, packedTag, PBWireTypeFixed32, [](int32_t) { return 4u; }, fixed32);
    case PBDataTypeFloat:
      return writeRawScalars<float>(p, *array, n, packedTag, PBWireTypeFixed32, [](float) { return 4u; }, fixed32);
    case PBDataTypeFixed64:
      return writeRawScalars<uint64_t>(p, *array, n, packedTag, PBWireTypeFixed64, [](uint64_t) { return 8u; }, fixed64);
    case PBDataTypeSFixed64:
      return writeRawScalars<int64_t>(p, *array, n, packedTag, PBWireTypeFixed64, [](int64_t) { return 8u; }, fixed64);
    case PBDataTypeDouble:
      return writeRawScalars<double>(p, *array, n, packedTag, PBWireTypeFixed64, [](double) { return 8u; }, fixed64);
    case PBDataTypeInt32:
      // Int32 has its own pair of functions because a negative value is sign-extended to 64 bits
      // and takes ten bytes, where a plain 32-bit varint would take five.
      return writeRawScalars<int32_t>(p, *array, n, packedTag, PBWireTypeVarint, PBSizeOfInt32NoTag, PBRawInt32);
    case PBDataTypeInt64:
    case PBDataTypeUInt64:
      // Signed and unsigned 64-bit values have the same bits as a varint, so both are read as
      // uint64_t; -1 takes ten bytes.
      return writeRawScalars<uint64_t>(p, *array, n, packedTag, PBWireTypeVarint, PBSizeOfVarint64, PBRawVarint64);
    case PBDataTypeSInt32:
      return writeRawScalars<int32_t>(
          p, *array, n, packedTag, PBWireTypeVarint, [](int32_t v) { return PBSizeOfVarint32(PBZigZag32(v)); },
          [](uint8_t* q, int32_t v) { return PBRawVarint32(q, PBZigZag32(v)); });
    case PBDataTypeSInt64:
      return writeRawScalars<int64_t>(
          p, *array, n, packedTag, PBWireTypeVarint, [](int64_t v) { return PBSizeOfVarint64(PBZigZag64(v)); },
          [](uint8_t* q, int64_t v) { return PBRawVarint64(q, PBZigZag64(v)); });
    case PBDataTypeUInt32:
    case PBDataTypeEnum:
      return writeRawScalars<uint32_t>(p, *array, n, packedTag, PBWireTypeVarint, PBSizeOfVarint32, PBRawVarint32);
    case PBDataTypeData:
      for (uint32_t k = 0; k < count; ++k) {
        const auto& d = static_cast<const PBData&>(*objects[k]);
        // The inner call runs first, so the tag comes before the length and the bytes.
        p = PBRawLengthDelimited(PBRawVarint32(p, n << 3 | PBWireTypeLengthDelimited), d.bytes().data(), d.length());
      }
      return p;
    case PBDataTypeString:
      for (uint32_t k = 0; k < count; ++k) {
        std::string_view s = static_cast<const PBString&>(*objects[k]).view();
        p = PBRawLengthDelimited(PBRawVarint32(p, n << 3 | PBWireTypeLengthDelimited), s.data(), s.size());
      }
      return p;
    case PBDataTypeMessage:
      for (uint32_t k = 0; k < count; ++k) {
        const auto& m = static_cast<const PBGeneratedMessage&>(*objects[k]);
        p = PBRawVarint32(PBRawVarint32(p, n << 3 | PBWireTypeLengthDelimited), m.cachedSerializedSize());
        // writeGenerated must fill exactly the length just written. Its end is not compared here;
        // a difference shows up in the total checked by the outermost
        // writeToCodedOutputStreamWithCachedSizes.
        p = m.writeGenerated(p);
      }
      return p;
    case PBDataTypeGroup:
      for (uint32_t k = 0; k < count; ++k) {
        p = PBRawVarint32(p, n << 3 | PBWireTypeStartGroup);
        p = static_cast<const PBGeneratedMessage&>(*objects[k]).writeGenerated(p);
        p = PBRawVarint32(p, n << 3 | PBWireTypeEndGroup);
      }
      return p;
    default:
      return p;
  }
}

// Writes fields, extensions and then unknown fields through the stream, trusting sizes cached
// beforehand. Present fields are visited by has-bit when that keeps the table order and there are
// no extensions to interleave; otherwise the whole table is walked.
void PBGeneratedMessage::writeByDescriptorWithCachedSizes(PBCodedOutputStream& output) const {
  bool anyExtensions = extensionsIfAny() && !extensionsIfAny()->values.empty();
  // forEachPresentField goes by has-bit, so without hasBitsInTableOrder the fields could come out
  // in another order.
  if (!anyExtensions && descriptor_->hasBitsInTableOrder()) {
    // Only present fields are visited, in table order.
    forEachPresentField(*descriptor_, messageStorage(), [&](const PBFieldHot& f) {
      if (f.type() == PBDataTypeMessage && !f.isRepeated()) {
        const auto& m = static_cast<const PBGeneratedMessage&>(*objectSlot(f));
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
        output.writeRawVarint32(static_cast<int32_t>(m.cachedSerializedSize()));
        m.writeToCodedOutputStreamWithCachedSizes(output);
      } else if (f.type() == PBDataTypeString && !f.isRepeated()) {
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
        output.writeStringNoTag(static_cast<const PBString&>(*objectSlot(f)));
      } else if (f.isRepeated()) {
        writeRepeatedField(f, output);
      } else if (f.type() == PBDataTypeUInt64 || f.type() == PBDataTypeInt64) {
        uint64_t v;
        std::memcpy(&v, messageStorage() + f.offset(), 8);
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
        output.writeRawVarint64(static_cast<int64_t>(v));
      } else if (f.type() == PBDataTypeBool) {
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
        // Any non-zero byte in the slot is written as 1, so the output is one of the two wire
        // values for a bool.
        output.writeRawByte(messageStorage()[f.offset()] ? 1 : 0);
      } else {
        writePresentSingularField(f, output);
      }
    });
  } else {
    // Fields and extension ranges interleaved by number.
    const auto& ranges = descriptor_->extensionRanges();
    size_t r = 0;
    for (const PBFieldDescriptor& f : descriptor_->fields()) {
      // r carries on from field to field, so a range is passed once. With fields 1, 5 and 200 and
      // a range starting at 100, the range is written just before field 200. This relies on both
      // fields and ranges being sorted by number.
      for (; r < ranges.size() && ranges[r].start() <= f.number(); ++r) {
        if (anyExtensions) writeExtensionsToCodedOutputStream_range(output, ranges[r]);
      }
      writeField_toCodedOutputStream(f, output);
    }
    // Ranges that start above the last field number are still due here.
    for (; r < ranges.size(); ++r) {
      if (anyExtensions) writeExtensionsToCodedOutputStream_range(output, ranges[r]);
    }
  }
  if (unknownFieldsIfAny()) {
    // Unknown fields follow everything else, in the encoding that sizeGenerated counted for them.
    if (descriptor_->isWireFormat()) {
      unknownFieldsIfAny()->writeAsMessageSetTo(output);
    } else {
      unknownFieldsIfAny()->writeToCodedOutputStream(output);
    }
  }
}

// Sizes

uint32_t PBGeneratedMessage::fieldSize(const PBFieldHot& f) const {
  int32_t n = static_cast<int32_t>(f.number());
  uint32_t tagSize = PBSizeOfTag(n);
  // Called for present fields only: a repeated field's has-bit means its array exists.
  if (f.isRepeated()) {
    auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
    uint32_t count = array ? array->count() : 0;
    if (count == 0) return 0;
    uint32_t payload = 0;
    const void* data = array->data();
    const auto* objects = static_cast<const std::shared_ptr<PBObject>*>(data);
    switch (f.type()) {
      case PBDataTypeBool:
        payload = count;
        break;
      case PBDataTypeFixed32:
      case PBDataTypeSFixed32:
      case PBDataTypeFloat:
        payload = 4 * count;
        break;
      case PBDataTypeFixed64:
      case PBDataTypeSFixed64:
      case PBDataTypeDouble:
        payload = 8 * count;
        break;
      case PBDataTypeInt32:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfInt32NoTag(static_cast<const int32_t*>(data)[k]);
        break;
      case PBDataTypeInt64:
      case PBDataTypeUInt64:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfVarint64(static_cast<const uint64_t*>(data)[k]);
        break;
      case PBDataTypeSInt32:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfVarint32(PBZigZag32(static_cast<const int32_t*>(data)[k]));
        break;
      case PBDataTypeSInt64:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfVarint64(PBZigZag64(static_cast<const int64_t*>(data)[k]));
        break;
      case PBDataTypeUInt32:
      case PBDataTypeEnum:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfVarint32(static_cast<const uint32_t*>(data)[k]);
        break;
      case PBDataTypeData:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfDataNoTag(static_cast<const PBData&>(*objects[k]));
        break;
      case PBDataTypeString:
        for (uint32_t k = 0; k < count; ++k) payload += PBSizeOfStringNoTag(static_cast<const PBString&>(*objects[k]));
        break;
      case PBDataTypeMessage:
        for (uint32_t k = 0; k < count; ++k) {
          payload += PBSizeOfMessageNoTag(static_cast<const PBGeneratedMessage&>(*objects[k]));
        }
        break;
      case PBDataTypeGroup:
        for (uint32_t k = 0; k < count; ++k) {
          payload += tagSize + static_cast<const PBGeneratedMessage&>(*objects[k]).serializedSize();
        }
        break;
      default:
        // Returns at once, so that an unhandled type does not add tags for values the writers
        // leave out.
        return 0;
    }
    // The length prefix itself grows with the payload: 127 bytes need one byte of length, 128 need
    // two.
    if (f.isPackable()) return tagSize + PBSizeOfVarint32(payload) + payload;
    return count * tagSize + payload;
  }
  const uint8_t* slot = messageStorage() + f.offset();
  auto load = [slot](auto v) {
    std::memcpy(&v, slot, sizeof v);
    return v;
  };
  switch (f.type()) {
    case PBDataTypeBool:
      return tagSize + 1;
    case PBDataTypeFixed32:
    case PBDataTypeSFixed32:
    case PBDataTypeFloat:
      return tagSize + 4;
    case PBDataTypeFixed64:
    case PBDataTypeSFixed64:
    case PBDataTypeDouble:
      return tagSize + 8;
    case PBDataTypeInt32:
      return tagSize + PBSizeOfInt32NoTag(load(int32_t{}));
    case PBDataTypeInt64:
    case PBDataTypeUInt64:
      return tagSize + PBSizeOfVarint64(load(uint64_t{}));
    case PBDataTypeSInt32:
      return tagSize + PBSizeOfVarint32(PBZigZag32(load(int32_t{})));
    case PBDataTypeSInt64:
      return tagSize + PBSizeOfVarint64(PBZigZag64(load(int64_t{})));
    case PBDataTypeUInt32:
    case PBDataTypeEnum:
      return tagSize + PBSizeOfVarint32(load(uint32_t{}));
    case PBDataTypeData:
      return tagSize + PBSizeOfDataNoTag(static_cast<const PBData&>(*objectSlot(f)));
    case PBDataTypeString:
      return tagSize + PBSizeOfStringNoTag(static_cast<const PBString&>(*objectSlot(f)));
    case PBDataTypeMessage:
      return tagSize + PBSizeOfMessageNoTag(static_cast<const PBGeneratedMessage&>(*objectSlot(f)));
    case PBDataTypeGroup:
      // Start and end tags carry the same number and so have equal size; a group in field 16
      // spends four bytes on them.
      return 2 * tagSize + static_cast<const PBGeneratedMessage&>(*objectSlot(f)).serializedSize();
    default:
      return 0;
  }
}

// Adds up the present fields, unknown fields and extensions and stores the total in cachedSize_.
// It has to run again after a change and before the next write, since the write path does no
// sizing of its own below writeToCodedOutputStream.
uint32_t PBGeneratedMessage::sizeGenerated() const {
  uint32_t size = 0;
  forEachPresentField(*descriptor_, messageStorage(), [&](const PBFieldHot& f) {
    // The commonest kinds inline; the rest by the general rules.
    if (f.type() == PBDataTypeMessage && !f.isRepeated()) {
      // Sizing goes down into the nested message before this one's total is known, and the result
      // is used both for the length prefix and for the content.
      uint32_t n = static_cast<const PBGeneratedMessage&>(*objectSlot(f)).serializedSize();
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + PBSizeOfVarint32(n) + n;
    } else if (f.type() == PBDataTypeString && !f.isRepeated()) {
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + PBSizeOfStringNoTag(static_cast<const PBString&>(*objectSlot(f)));
    } else if ((f.type() == PBDataTypeUInt64 || f.type() == PBDataTypeInt64) && !f.isRepeated()) {
      uint64_t v;
      std::memcpy(&v, messageStorage() + f.offset(), 8);
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + PBSizeOfVarint64(v);
    } else if (f.type() == PBDataTypeBool && !f.isRepeated()) {
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + 1;
    } else {
      size += fieldSize(f);
    }
  });
  if (unknownFieldsIfAny()) {
    size += descriptor_->isWireFormat() ? unknownFieldsIfAny()->serializedSizeAsMessageSet() : unknownFieldsIfAny()->serializedSize();
  }
  if (extensionsIfAny()) size += extensionsSerializedSize();
  cachedSize_.store(size, std::memory_order_relaxed);
  return size;
}
