// Exact sizes of the message base, driven by the descriptor's field table.
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBPresentFields.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

// Unknown fields have two encodings, and isWireFormat picks the message set one. The choice has to
// match the one writeByDescriptorWithCachedSizes makes, or the bytes written would differ from
// this size. A message with neither unknown fields nor extensions gives 0.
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

// Gives the wire bytes of one field, tags included. The has-bit is not tested here: an absent
// singular field would be counted with whatever its slot holds, so callers must filter, as
// sizeGenerated does through forEachPresentField.
uint32_t PBGeneratedMessage::fieldSize(const PBFieldHot& f) const {
  int32_t n = static_cast<int32_t>(f.number());
  uint32_t tagSize = PBSizeOfTag(n);
  // Called for present fields only: a repeated field's has-bit means its array exists.
  if (f.isRepeated()) {
    auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
    uint32_t count = array ? array->count() : 0;
    // An empty array costs nothing, not even a packed tag and length, because the repeated writers
    // return early for it too.
    if (count == 0) return 0;
    uint32_t payload = 0;
    const void* data = array->data();
    // This view holds for Data, String, Message and Group elements; the scalar cases read the same
    // pointer as plain numbers.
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
        // ZigZag keeps small magnitudes short whatever their sign: -1 becomes 1 and takes one
        // byte, 64 becomes 128 and takes two.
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
          // One tag per group is added here and the other by count * tagSize at the end. Two
          // groups of 3 and 5 bytes in field 1 give a payload of 4 + 6 = 10 and a total of 12.
          payload += tagSize + static_cast<const PBGeneratedMessage&>(*objects[k]).serializedSize();
        }
        break;
      default:
        return 0;
    }
    // A packed run has one tag and one length for the whole array. The values 1, 300 and 5 in
    // field 4 have a payload of 1 + 2 + 1 = 4, so 1 + 1 + 4 = 6 bytes packed against 3 + 4 = 7
    // unpacked.
    if (f.isPackable()) return tagSize + PBSizeOfVarint32(payload) + payload;
    return count * tagSize + payload;
  }
  const uint8_t* slot = messageStorage() + f.offset();
  // The argument gives just the type and width to copy; its value is overwritten. memcpy is used
  // because the storage is raw bytes, not typed objects.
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
    case PBDataTypeString: {
      // This n is the byte length and hides the field number above, which tagSize has already
      // used. Five bytes of text in field 1 take 1 + 1 + 5 = 7.
      uint32_t n = static_cast<uint32_t>(stringSlot(f).view().size());
      return tagSize + PBSizeOfVarint32(n) + n;
    }
    case PBDataTypeMessage:
      return tagSize + PBSizeOfMessageNoTag(static_cast<const PBGeneratedMessage&>(*objectSlot(f)));
    case PBDataTypeGroup:
      return 2 * tagSize + static_cast<const PBGeneratedMessage&>(*objectSlot(f)).serializedSize();
    default:
      return 0;
  }
}

uint32_t PBGeneratedMessage::sizeGenerated() const {
  uint32_t size = 0;
  forEachPresentField(*descriptor_, messageStorage(), [&](const PBFieldHot& f) {
    // The commonest kinds inline; the rest by the general rules.
    if (f.type() == PBDataTypeMessage && !f.isRepeated()) {
      uint32_t n = static_cast<const PBGeneratedMessage&>(*objectSlot(f)).serializedSize();
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + PBSizeOfVarint32(n) + n;
    } else if (f.type() == PBDataTypeString && !f.isRepeated()) {
      uint32_t n = static_cast<uint32_t>(stringSlot(f).view().size());
      size += PBSizeOfTag(static_cast<int32_t>(f.number())) + PBSizeOfVarint32(n) + n;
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
  // Stored last, after the nested messages were sized on the way. Relaxed order is enough for the
  // number itself but orders no other data between threads.
  cachedSize_.store(size, std::memory_order_relaxed);
  return size;
}
