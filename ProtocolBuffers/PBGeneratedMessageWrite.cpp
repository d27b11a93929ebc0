// Writing the message base, driven by the descriptor's field table.
#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBPresentFields.h"
#include "ProtocolBuffers/PBRawWire.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

void PBGeneratedMessage::writeField_toCodedOutputStream(const PBFieldDescriptor& field, PBCodedOutputStream& output) const {
  ptrdiff_t index = &field - descriptor_->fields().data();
  if (index < 0 || static_cast<size_t>(index) >= descriptor_->fields().size()) {
    // A descriptor of another class: find this class's field of that number.
    const PBFieldDescriptor* own = descriptor_->fieldWithNumber(field.number());
    if (own == nullptr) return;
    index = own - descriptor_->fields().data();
  }
  const PBFieldHot& f = descriptor_->hotFields()[index];
  if (!hasBitAt(f.hasIndex())) return;
  if (f.isRepeated()) {
    writeRepeatedField(f, output);
  } else {
    writePresentSingularField(f, output);
  }
}

void PBGeneratedMessage::writeRepeatedField(const PBFieldHot& f, PBCodedOutputStream& output) const {
  int32_t n = static_cast<int32_t>(f.number());
  {
    auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
    if (array == nullptr || array->count() == 0) return;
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
          output.writeRawVarint32(static_cast<int32_t>(m.cachedSerializedSize()));
          m.writeToCodedOutputStreamWithCachedSizes(output);
        }
        return;
      }
      case PBDataTypeGroup: {
        const auto* elements = static_cast<const std::shared_ptr<PBObject>*>(array->data());
        for (uint32_t k = 0; k < array->count(); ++k) {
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
    case PBDataTypeString: {
      std::string_view s = stringSlot(f).view();
      output.writeTag_format(n, PBWireTypeLengthDelimited);
      return output.writeStringNoTag(s.data(), static_cast<uint32_t>(s.size()));
    }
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
  serializedSize();
  writeToCodedOutputStreamWithCachedSizes(output);
}

void PBGeneratedMessage::writeToCodedOutputStreamWithCachedSizes(PBCodedOutputStream& output) const {
  // When the whole message fits the buffer as it is, it is written straight
  // into it (by the class's generated code); else piece by piece, each
  // sub-message again straight in when it fits.
  uint32_t size = cachedSerializedSize();
  if (uint8_t* target = output.reserveRaw(size)) {
    uint8_t* end = writeGenerated(target);
    if (end != target + size) {
      PBRaise(NSInternalInconsistencyException, "wrote %ld bytes, sized %ld", static_cast<long>(end - target),
              static_cast<long>(size));
    }
    output.commitRaw(end);
    return;
  }
  writeByDescriptorWithCachedSizes(output);
}

uint8_t* PBGeneratedMessage::writeGenerated(uint8_t* target) const { return pbWriteByDescriptor(target); }

uint8_t* PBGeneratedMessage::pbWriteByDescriptor(uint8_t* target) const {
  PBCodedOutputStream output(target, cachedSerializedSize());
  writeByDescriptorWithCachedSizes(output);
  return target + output.position();
}

namespace {

template <class T, class Size, class Write>
uint8_t* writeRawScalars(uint8_t* p, const PBMutableArray& array, uint32_t number, uint32_t packedTag, uint32_t wireType,
                         Size size, Write write) {
  const T* values = static_cast<const T*>(array.data());
  uint32_t count = array.count();
  if (packedTag != 0) {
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

uint8_t* PBGeneratedMessage::pbWriteRepeatedField(uint32_t i, uint8_t* p) const {
  const PBFieldHot& f = descriptor_->hotFields()[i];
  auto* array = static_cast<const PBMutableArray*>(objectSlot(f).get());
  if (array == nullptr || array->count() == 0) return p;
  uint32_t n = f.number();
  uint32_t packedTag = f.isPackable() ? f.tag() : 0;
  const auto* objects = static_cast<const std::shared_ptr<PBObject>*>(array->data());
  uint32_t count = array->count();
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
      return writeRawScalars<int32_t>(p, *array, n, packedTag, PBWireTypeVarint, PBSizeOfInt32NoTag, PBRawInt32);
    case PBDataTypeInt64:
    case PBDataTypeUInt64:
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

void PBGeneratedMessage::writeByDescriptorWithCachedSizes(PBCodedOutputStream& output) const {
  bool anyExtensions = extensionsIfAny() && !extensionsIfAny()->values.empty();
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
        std::string_view s = stringSlot(f).view();
        output.writeStringNoTag(s.data(), static_cast<uint32_t>(s.size()));
      } else if (f.isRepeated()) {
        writeRepeatedField(f, output);
      } else if (f.type() == PBDataTypeUInt64 || f.type() == PBDataTypeInt64) {
        uint64_t v;
        std::memcpy(&v, messageStorage() + f.offset(), 8);
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
        output.writeRawVarint64(static_cast<int64_t>(v));
      } else if (f.type() == PBDataTypeBool) {
        output.writeRawVarint32(static_cast<int32_t>(f.tag()));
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
      for (; r < ranges.size() && ranges[r].start() <= f.number(); ++r) {
        if (anyExtensions) writeExtensionsToCodedOutputStream_range(output, ranges[r]);
      }
      writeField_toCodedOutputStream(f, output);
    }
    for (; r < ranges.size(); ++r) {
      if (anyExtensions) writeExtensionsToCodedOutputStream_range(output, ranges[r]);
    }
  }
  if (unknownFieldsIfAny()) {
    if (descriptor_->isWireFormat()) {
      unknownFieldsIfAny()->writeAsMessageSetTo(output);
    } else {
      unknownFieldsIfAny()->writeToCodedOutputStream(output);
    }
  }
}
