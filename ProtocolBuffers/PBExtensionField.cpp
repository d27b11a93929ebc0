/*
 * Encodes, sizes and decodes the values of one extension, driven by the data type and options in
 * its static record. Boxed values are first reduced to a PBValue or a typed array; apart from a
 * shortcut for sizing messages, both forms then meet in writeSingle and sizeSingle. These two
 * switches must agree byte for byte, because a packed length computed by one is filled by the
 * other. Parsing runs the other way: values are read one at a time, boxed, and handed to the
 * message builder. The field itself does not change after construction.
 */
#include "ProtocolBuffers/PBExtensionField.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBDescriptor.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBNumber.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBWireSizes.h"

// The record is kept by pointer, so it must outlive the field. The containing type stays null when
// the record names no extended class.
PBExtensionField::PBExtensionField(const PBExtensionDescription* description)
    : description_(description), descriptor_(description), containingType_(nullptr) {
  if (description->extendedMessageClass != nullptr) containingType_ = description->extendedMessageClass->descriptor();
  defaultPBValue_ = description->defaultValue;
  PBDataType type = static_cast<PBDataType>(description->dataType);
  if (type == PBDataTypeData && description->defaultValue.valueData != nullptr) {
    // A data or string default is a blob whose content starts after four leading bytes, with its
    // length given by PBBlobLength. It is boxed once here, so later defaultValue calls share the
    // same object.
    const uint8_t* blob = description->defaultValue.valueData;
    defaultObject_ = PBData::dataWithBytes(blob + 4, PBBlobLength(blob));
  } else if (type == PBDataTypeString && description->defaultValue.valueString != nullptr) {
    const uint8_t* blob = description->defaultValue.valueString;
    defaultObject_ = PBString::stringWithString(std::string(reinterpret_cast<const char*>(blob + 4), PBBlobLength(blob)));
  }
  // For message types valueBits would be read as an object address, so whatever the record held
  // there is cleared.
  if (PBDataTypeIsMessage(type)) defaultPBValue_.valueBits = 0;
}

int32_t PBExtensionField::wireType() const {
  // A packable extension puts all its values into one length-delimited run, so the element's own
  // wire type does not matter here.
  if (isPackable()) return PBWireTypeLengthDelimited;
  return PBWireTypeForDataType(dataType());
}

std::string PBExtensionField::description() const {
  char buf[160];
  // A long type name is cut to fit the buffer; snprintf still terminates the text.
  snprintf(buf, sizeof buf, "<PBExtensionField %p> FieldNumber:%d ContainingType:%s", static_cast<const void*>(this),
           fieldNumber(), containingType_ ? containingType_->name().c_str() : "(null)");
  return buf;
}

// Types are grouped by how they are held in memory, not by how they are encoded: sint32, sfixed32
// and enum all box as a signed 32-bit number. Data and string give null when the record carries no
// default.
std::shared_ptr<PBObject> PBExtensionField::defaultValue() const {
  if (isRepeated()) return nullptr;
  const PBValue& v = defaultPBValue_;
  switch (dataType()) {
    case PBDataTypeBool:
      return PBNumber::numberWithBool(v.valueBool);
    case PBDataTypeFixed32:
    case PBDataTypeUInt32:
      return PBNumber::numberWithUInt32(v.valueUInt32);
    case PBDataTypeSFixed32:
    case PBDataTypeInt32:
    case PBDataTypeSInt32:
    case PBDataTypeEnum:
      return PBNumber::numberWithInt32(v.valueInt32);
    case PBDataTypeFloat:
      return PBNumber::numberWithFloat(v.valueFloat);
    case PBDataTypeFixed64:
    case PBDataTypeUInt64:
      return PBNumber::numberWithUInt64(v.valueUInt64);
    case PBDataTypeSFixed64:
    case PBDataTypeInt64:
    case PBDataTypeSInt64:
      return PBNumber::numberWithInt64(v.valueInt64);
    case PBDataTypeDouble:
      return PBNumber::numberWithDouble(v.valueDouble);
    case PBDataTypeData:
    case PBDataTypeString:
      return defaultObject_;
    default:
      PBRaise(NSInternalInconsistencyException, "-defaultValue called for a message extension");
  }
}

// Turns a boxed scalar into the PBValue that the switches below take. Null, or an object that is
// not a PBNumber, becomes zero, whereas a missing or wrong object for a data, string or message
// type raises later in expectObject.
PBValue PBExtensionField::unbox(const PBObject* value) const {
  PBValue v;
  // Clearing all the bits first keeps the unused part zero when a narrower member, such as the
  // bool, is set afterwards.
  v.valueBits = 0;
  if (PBDataTypeIsObject(dataType())) return v;  // objects are written as themselves
  auto* n = dynamic_cast<const PBNumber*>(value);
  switch (dataType()) {
    case PBDataTypeBool:
      v.valueBool = n ? n->boolValue() : false;
      break;
    case PBDataTypeFixed32:
    case PBDataTypeUInt32:
      v.valueUInt32 = n ? n->uint32Value() : 0;
      break;
    case PBDataTypeFloat:
      v.valueFloat = n ? n->floatValue() : 0;
      break;
    case PBDataTypeFixed64:
    case PBDataTypeUInt64:
      v.valueUInt64 = n ? n->uint64Value() : 0;
      break;
    case PBDataTypeSFixed64:
    case PBDataTypeInt64:
    case PBDataTypeSInt64:
      v.valueInt64 = n ? n->int64Value() : 0;
      break;
    case PBDataTypeDouble:
      v.valueDouble = n ? n->doubleValue() : 0;
      break;
    case PBDataTypeData:
    case PBDataTypeString:
    case PBDataTypeMessage:
    case PBDataTypeGroup:
      break;
    default:
      // The signed 32-bit types and enums end up here.
      v.valueInt32 = n ? n->int32Value() : 0;
      break;
  }
  return v;
}

namespace {
// Object values must be of the kind the extension's type writes. The last
// class that passed is remembered, since a cross-class dynamic_cast costs
// more than sizing the value (an extension message is checked once when
// sized and once when written): the same dynamic type passes again without it.
template <class T>
const T& expectObject(const PBObject* object) {
  // There is one such variable per T, so a class accepted as PBData can't pass as PBString.
  // Relaxed order is enough: only the address is compared, nothing else is published through it,
  // and a lost update merely costs another dynamic_cast.
  static std::atomic<const std::type_info*> lastPassed{nullptr};
  // Null must be ruled out before typeid, which throws std::bad_typeid for a dereferenced null
  // pointer. Null then falls through to the raise.
  if (object != nullptr) {
    const std::type_info* type = &typeid(*object);
    if (lastPassed.load(std::memory_order_relaxed) == type) return *static_cast<const T*>(object);
    if (auto* typed = dynamic_cast<const T*>(object)) {
      lastPassed.store(type, std::memory_order_relaxed);
      return *typed;
    }
  }
  PBRaise(NSInvalidArgumentException, "extension value of the wrong class");
}
}  // namespace

// Scalars are taken from v and object types from object; the other argument is ignored. Any change
// to a case here needs the same change in sizeSingle, or lengths written ahead of the content will
// be wrong.
void PBExtensionField::writeSingle(PBValue v, const PBObject* object, PBCodedOutputStream& out, bool withTag) const {
  int32_t n = fieldNumber();
  switch (dataType()) {
    case PBDataTypeBool:
      return withTag ? out.writeBool_value(n, v.valueBool) : out.writeBoolNoTag(v.valueBool);
    case PBDataTypeFixed32:
      return withTag ? out.writeFixed32_value(n, v.valueFixed32) : out.writeFixed32NoTag(v.valueFixed32);
    case PBDataTypeSFixed32:
      return withTag ? out.writeSFixed32_value(n, v.valueSFixed32) : out.writeSFixed32NoTag(v.valueSFixed32);
    case PBDataTypeFloat:
      return withTag ? out.writeFloat_value(n, v.valueFloat) : out.writeFloatNoTag(v.valueFloat);
    case PBDataTypeFixed64:
      return withTag ? out.writeFixed64_value(n, v.valueFixed64) : out.writeFixed64NoTag(v.valueFixed64);
    case PBDataTypeSFixed64:
      return withTag ? out.writeSFixed64_value(n, v.valueSFixed64) : out.writeSFixed64NoTag(v.valueSFixed64);
    case PBDataTypeDouble:
      return withTag ? out.writeDouble_value(n, v.valueDouble) : out.writeDoubleNoTag(v.valueDouble);
    case PBDataTypeInt32:
      return withTag ? out.writeInt32_value(n, v.valueInt32) : out.writeInt32NoTag(v.valueInt32);
    case PBDataTypeInt64:
      return withTag ? out.writeInt64_value(n, v.valueInt64) : out.writeInt64NoTag(v.valueInt64);
    case PBDataTypeSInt32:
      return withTag ? out.writeSInt32_value(n, v.valueSInt32) : out.writeSInt32NoTag(v.valueSInt32);
    case PBDataTypeSInt64:
      return withTag ? out.writeSInt64_value(n, v.valueSInt64) : out.writeSInt64NoTag(v.valueSInt64);
    case PBDataTypeUInt32:
      return withTag ? out.writeUInt32_value(n, v.valueUInt32) : out.writeUInt32NoTag(v.valueUInt32);
    case PBDataTypeUInt64:
      return withTag ? out.writeUInt64_value(n, v.valueUInt64) : out.writeUInt64NoTag(v.valueUInt64);
    case PBDataTypeEnum:
      return withTag ? out.writeEnum_value(n, v.valueEnum) : out.writeEnumNoTag(v.valueEnum);
    case PBDataTypeData: {
      const auto& d = expectObject<PBData>(object);
      return withTag ? out.writeData_value(n, d) : out.writeDataNoTag(d);
    }
    case PBDataTypeString: {
      const auto& s = expectObject<PBString>(object);
      return withTag ? out.writeString_value(n, s) : out.writeStringNoTag(s);
    }
    case PBDataTypeMessage: {
      const auto& m = expectObject<PBGeneratedMessage>(object);
      // Message-set framing wraps the whole item, so it applies only when the tag is wanted;
      // without a tag the message is written the ordinary way.
      if (!withTag) return out.writeMessageNoTag(m);
      if (isMessageSetWireFormat()) return out.writeMessageSetExtension_value(n, m);
      return out.writeMessage_value(n, m);
    }
    case PBDataTypeGroup: {
      const auto& m = expectObject<PBGeneratedMessage>(object);
      return withTag ? out.writeGroup_value(n, m) : out.writeGroupNoTag_value(n, m);
    }
    // An unknown type writes nothing, which matches the size of 0 that sizeSingle gives for it.
    default:
      return;
  }
}

uint32_t PBExtensionField::sizeSingle(PBValue v, const PBObject* object, bool withTag) const {
  int32_t n = fieldNumber();
  // Field numbers 1 to 15 take a one-byte tag, 16 to 2047 two bytes.
  uint32_t tag = withTag ? PBSizeOfTag(n) : 0;
  switch (dataType()) {
    case PBDataTypeBool:
      return tag + 1;
    case PBDataTypeFixed32:
    case PBDataTypeSFixed32:
    case PBDataTypeFloat:
      return tag + 4;
    case PBDataTypeFixed64:
    case PBDataTypeSFixed64:
    case PBDataTypeDouble:
      return tag + 8;
    case PBDataTypeInt32:
      return tag + PBSizeOfInt32NoTag(v.valueInt32);
    case PBDataTypeInt64:
    case PBDataTypeUInt64:
      // The signed and unsigned members share storage, so an int64 set through valueInt64 can be
      // sized through valueUInt64.
      return tag + PBSizeOfVarint64(v.valueUInt64);
    case PBDataTypeSInt32:
      // Zigzag maps small negative numbers to small varints: -64 becomes 127 and takes one byte,
      // 64 becomes 128 and takes two.
      return tag + PBSizeOfVarint32(PBZigZag32(v.valueSInt32));
    case PBDataTypeSInt64:
      return tag + PBSizeOfVarint64(PBZigZag64(v.valueSInt64));
    case PBDataTypeUInt32:
    case PBDataTypeEnum:
      return tag + PBSizeOfVarint32(v.valueUInt32);
    case PBDataTypeData:
      return tag + PBSizeOfDataNoTag(expectObject<PBData>(object));
    case PBDataTypeString:
      return tag + PBSizeOfStringNoTag(expectObject<PBString>(object));
    case PBDataTypeMessage: {
      const auto& m = expectObject<PBGeneratedMessage>(object);
      // The message-set size already covers the whole item including its framing, so tag is not
      // added.
      if (withTag && isMessageSetWireFormat()) return PBSizeOfMessageSetExtension(n, m);
      return tag + PBSizeOfMessageNoTag(m);
    }
    case PBDataTypeGroup:
      // A group has no length prefix but a start and an end tag: field 5 with a 10-byte body takes
      // 2 * 1 + 10 = 12 bytes.
      return 2 * tag + expectObject<PBGeneratedMessage>(object).serializedSize();
    default:
      return 0;
  }
}

namespace {
// Valid only for object types; for a scalar the bits are a number, not an address, which is why
// each caller tests PBDataTypeIsObject first. The pointer is borrowed, so the object must stay
// alive during the call.
const PBObject* objectOf(PBValue v) { return reinterpret_cast<const PBObject*>(static_cast<uintptr_t>(v.valueBits)); }
}  // namespace

void PBExtensionField::writePBValue_includingTagToCodedOutputStream(PBValue value, PBCodedOutputStream& output) const {
  writeSingle(value, PBDataTypeIsObject(dataType()) ? objectOf(value) : nullptr, output, true);
}

void PBExtensionField::writePBValue_noTagToCodedOutputStream(PBValue value, PBCodedOutputStream& output) const {
  writeSingle(value, PBDataTypeIsObject(dataType()) ? objectOf(value) : nullptr, output, false);
}

uint32_t PBExtensionField::computePBSerializedSizeIncludingTag(PBValue value) const {
  return sizeSingle(value, PBDataTypeIsObject(dataType()) ? objectOf(value) : nullptr, true);
}

uint32_t PBExtensionField::computePBSerializedSizeNoTag(PBValue value) const {
  return sizeSingle(value, PBDataTypeIsObject(dataType()) ? objectOf(value) : nullptr, false);
}

void PBExtensionField::writePBValues_includingTagsToCodedOutputStream(const PBArray& values,
                                                                      PBCodedOutputStream& output) const {
  if (isPackable()) {
    // A packable extension writes its tag and length even when empty.
    uint32_t payload = 0;
    // The length goes out before the elements, so they are walked twice: once to sum their sizes,
    // once to write them. The array must not change in between.
    for (uint32_t i = 0; i < values.count(); ++i) payload += computePBSerializedSizeNoTag(values.valueAtIndex(i));
    output.writeTag_format(fieldNumber(), PBWireTypeLengthDelimited);
    output.writeRawVarint32(static_cast<int32_t>(payload));
    for (uint32_t i = 0; i < values.count(); ++i) writePBValue_noTagToCodedOutputStream(values.valueAtIndex(i), output);
    return;
  }
  for (uint32_t i = 0; i < values.count(); ++i) {
    writePBValue_includingTagToCodedOutputStream(values.valueAtIndex(i), output);
  }
}

// Mirrors writePBValues_includingTagsToCodedOutputStream. For field 5 with int32 values 1, 2 and
// 3, the packed form takes one tag byte, one length byte and three payload bytes, 5 in all;
// unpacked, each value carries its own tag, giving 6. An empty array takes 2 bytes when packed and
// 0 otherwise.
uint32_t PBExtensionField::computePBSerializedSizesIncludingTags(const PBArray& values) const {
  uint32_t size = 0;
  if (isPackable()) {
    for (uint32_t i = 0; i < values.count(); ++i) size += computePBSerializedSizeNoTag(values.valueAtIndex(i));
    return PBSizeOfTag(fieldNumber()) + PBSizeOfVarint32(size) + size;
  }
  for (uint32_t i = 0; i < values.count(); ++i) size += computePBSerializedSizeIncludingTag(values.valueAtIndex(i));
  return size;
}

void PBExtensionField::writeValue_includingTagToCodedOutputStream(const std::shared_ptr<PBObject>& value,
                                                                  PBCodedOutputStream& output) const {
  if (!isRepeated()) return writeSingle(unbox(value.get()), value.get(), output, true);
  // A repeated extension must be given a PBArray; null or another class raises
  // NSInvalidArgumentException. The elements are converted to the extension's value type so that
  // they can be read as PBValues.
  const auto& array = expectObject<PBArray>(value.get());
  auto typed = PBArray::arrayWithArray_valueType(array.array(), PBArrayValueTypeForDataType(dataType()));
  writePBValues_includingTagsToCodedOutputStream(*typed, output);
}

uint32_t PBExtensionField::computeSerializedSizeIncludingTag(const std::shared_ptr<PBObject>& value) const {
  // A singular message is the usual extension: sized here without the
  // unboxing and the switch.
  if (!isRepeated() && dataType() == PBDataTypeMessage && !isMessageSetWireFormat()) {
    uint32_t n = expectObject<PBGeneratedMessage>(value.get()).serializedSize();
    return PBSizeOfTag(fieldNumber()) + PBSizeOfVarint32(n) + n;
  }
  if (!isRepeated()) return sizeSingle(unbox(value.get()), value.get(), true);
  const auto& array = expectObject<PBArray>(value.get());
  auto typed = PBArray::arrayWithArray_valueType(array.array(), PBArrayValueTypeForDataType(dataType()));
  return computePBSerializedSizesIncludingTags(*typed);
}

// Reads one value without its tag, which the caller must already have consumed. An unknown data
// type reads nothing and returns null.
std::shared_ptr<PBObject> PBExtensionField::readSingleValueFromCodedInputStream_extensionRegistry(
    PBCodedInputStream& input, const PBExtensionRegistry* registry) const {
  switch (dataType()) {
    case PBDataTypeBool:
      return PBNumber::numberWithBool(input.readBool());
    case PBDataTypeFixed32:
      return PBNumber::numberWithInt32(input.readSFixed32());
    case PBDataTypeSFixed32:
      return PBNumber::numberWithInt32(input.readSFixed32());
    case PBDataTypeInt32:
      return PBNumber::numberWithInt32(input.readInt32());
    case PBDataTypeSInt32:
      return PBNumber::numberWithInt32(input.readSInt32());
    case PBDataTypeUInt32:
      return PBNumber::numberWithInt32(input.readInt32());
    case PBDataTypeEnum:
      return PBNumber::numberWithInt32(input.readEnum());
    case PBDataTypeFixed64:
    case PBDataTypeSFixed64:
      return PBNumber::numberWithInt64(input.readSFixed64());
    case PBDataTypeInt64:
    case PBDataTypeUInt64:
      return PBNumber::numberWithInt64(input.readInt64());
    case PBDataTypeSInt64:
      return PBNumber::numberWithInt64(input.readSInt64());
    case PBDataTypeFloat:
      return PBNumber::numberWithFloat(input.readFloat());
    case PBDataTypeDouble:
      return PBNumber::numberWithDouble(input.readDouble());
    case PBDataTypeData:
      return input.readData();
    case PBDataTypeString:
      return input.readString();
    case PBDataTypeMessage: {
      auto message = messageOrGroupClass()->create();
      input.readMessage_extensionRegistry(*message, registry);
      return message;
    }
    case PBDataTypeGroup: {
      auto message = messageOrGroupClass()->create();
      // A group ends at an end-group tag with its own field number rather than after a known
      // length, so the reader needs that number.
      input.readGroup_builder_extensionRegistry(fieldNumber(), *message, registry);
      return message;
    }
    default:
      return nullptr;
  }
}

// The tag is not examined, so the caller must have matched the input to this extension and its
// wireType() beforehand. Values go to the builder under this field's address.
void PBExtensionField::mergeFromCodedInputStream_unknownFields_extensionRegistry_builder_tag(
    PBCodedInputStream& input, PBUnknownFieldSet* unknownFields, const PBExtensionRegistry* registry,
    PBGeneratedMessage& builder, int32_t tag) const {
  (void)tag;
  if (isPackable()) {
    // The limit confines the loop to the packed run. Length 3 with bytes 01 AC 02 gives the int32
    // values 1 and 300 and then stops; length 0 adds nothing. Restoring the old limit lets the
    // enclosing message go on after the run.
    uint32_t oldLimit = input.pushLengthLimit(input.readRawLength());
    while (input.bytesUntilLimit() != 0) {
      builder.addExtension_value(this, readSingleValueFromCodedInputStream_extensionRegistry(input, registry));
    }
    input.popLimit(oldLimit);
    return;
  }
  if (isMessageSetWireFormat()) {
    mergeMessageSetExtensionFromCodedInputStream_unknownFields(input, unknownFields);
    return;
  }
  // Each call reads a new object, even for a message type; this method does not merge it into a
  // value the builder already holds.
  auto value = readSingleValueFromCodedInputStream_extensionRegistry(input, registry);
  if (isRepeated()) {
    builder.addExtension_value(this, std::move(value));
  } else {
    builder.setExtension_value(this, std::move(value));
  }
}

void PBExtensionField::mergeMessageSetExtensionFromCodedInputStream_unknownFields(PBCodedInputStream&,
                                                                                 PBUnknownFieldSet*) const {
  PBRaise(NSInternalInconsistencyException, "Not Implemented Yet");
}
