/*
 * Writes protobuf wire-format values either into a caller's fixed memory block or through a
 * staging buffer to an output stream. Bytes collect in the buffer up to its length; when it fills,
 * stream output is drained and reused, while a memory target raises an out-of-space exception.
 * Repeated fields are written from arrays, scalars packed or one tag per element, objects one by
 * one. The size functions at the end mirror the writers, and the two must agree byte for byte,
 * since lengths go out before the bytes they count. With a stream target, call flush before
 * destroying the object.
 */
#include "ProtocolBuffers/PBCodedOutputStream.h"

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBIOStream.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

// Writes over the vector's existing bytes and never grows it, so size it beforehand. The stream
// keeps a raw pointer: the vector must outlive it and must not be resized meanwhile.
std::shared_ptr<PBCodedOutputStream> PBCodedOutputStream::streamWithData(std::vector<uint8_t>* data) {
  return std::make_shared<PBCodedOutputStream>(data->data(), static_cast<uint32_t>(data->size()));
}

std::shared_ptr<PBCodedOutputStream> PBCodedOutputStream::streamWithOutputStream(std::shared_ptr<PBOutputStream> output) {
  return std::make_shared<PBCodedOutputStream>(std::move(output), kDefaultBufferSize);
}

std::shared_ptr<PBCodedOutputStream> PBCodedOutputStream::streamWithOutputStream_bufferSize(
    std::shared_ptr<PBOutputStream> output, int32_t bufferSize) {
  // A buffer of zero bytes would have no room even after a refresh, so 0 or a negative size
  // becomes 1.
  return std::make_shared<PBCodedOutputStream>(std::move(output), bufferSize > 0 ? static_cast<uint32_t>(bufferSize) : 1);
}

PBCodedOutputStream::PBCodedOutputStream(uint8_t* bytes, uint32_t length) : buffer_(bytes), length_(length) {}

// buffer_ points into staging_, so staging_ must be constructed first and must not be resized
// afterwards.
PBCodedOutputStream::PBCodedOutputStream(std::shared_ptr<PBOutputStream> output, uint32_t bufferSize)
    : staging_(bufferSize), buffer_(staging_.data()), length_(bufferSize), output_(std::move(output)) {
  if (output_) output_->open();
}

PBCodedOutputStream::~PBCodedOutputStream() {
  // Closing does not drain the staging buffer; bytes still in it are written only by an earlier
  // flush.
  if (output_) output_->close();
}

void PBCodedOutputStream::refreshBuffer() {
  // Without an output there is nowhere to drain to, so a full memory block ends here.
  if (!output_) throw PBException(PBOutOfSpaceException, "");
  if (position_ > 0) {
    int64_t n = output_->write(buffer_, position_);
    // A short write counts as failure. position_ is reset only after the whole buffer was
    // accepted.
    if (n != static_cast<int64_t>(position_)) throw PBException(PBWriteFailedException, "");
  }
  position_ = 0;
}

void PBCodedOutputStream::flush() {
  // Does nothing for a memory target, where refreshBuffer would throw although the bytes are
  // already in place.
  if (output_) refreshBuffer();
}

void PBCodedOutputStream::writeRawPtrSlow(const void* ptr, uint32_t offset, uint32_t length) {
  if (ptr == nullptr || length == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(ptr) + offset;
  if (length_ - position_ >= length) {
    std::memcpy(buffer_ + position_, bytes, length);
    position_ += length;
    return;
  }
  // Fill the buffer, drain it, then place the rest. With a 4096-byte buffer at position 4000, 200
  // bytes split into 96 and 104, and the 104 start the emptied buffer. A memory target keeps the
  // first part and then throws in refreshBuffer.
  uint32_t part = length_ - position_;
  std::memcpy(buffer_ + position_, bytes, part);
  bytes += part;
  length -= part;
  position_ = length_;
  refreshBuffer();
  if (length <= length_) {
    std::memcpy(buffer_, bytes, length);
    position_ = length;
  } else {
    // What is left exceeds a whole buffer, so it goes straight to the output. Order holds because
    // the buffer was drained just before.
    int64_t n = output_->write(bytes, length);
    if (n != static_cast<int64_t>(length)) throw PBException(PBWriteFailedException, "");
  }
}



void PBCodedOutputStream::writeDataNoTag(const PBData& v) {
  writeRawVarint32(static_cast<int32_t>(v.length()));
  writeRawPtr_offset_length(v.bytes().data(), 0, static_cast<uint32_t>(v.length()));
}

void PBCodedOutputStream::writeMessageNoTag(const PBGeneratedMessage& v) {
  // serializedSize must run first: the write that follows relies on the sizes it cached.
  writeRawVarint32(static_cast<int32_t>(v.serializedSize()));
  v.writeToCodedOutputStreamWithCachedSizes(*this);
}

// Writes the body and the end tag; the caller has already written the start tag. A group has no
// length prefix, so the end tag alone marks where it stops.
void PBCodedOutputStream::writeGroupNoTag_value(int32_t fieldNumber, const PBGeneratedMessage& v) {
  v.writeToCodedOutputStream(*this);
  writeTag_format(fieldNumber, PBWireTypeEndGroup);
}

void PBCodedOutputStream::writeUnknownGroupNoTag_value(int32_t fieldNumber, const PBUnknownFieldSet& v) {
  v.writeToCodedOutputStream(*this);
  writeTag_format(fieldNumber, PBWireTypeEndGroup);
}

namespace {
// A nonzero packedTag is the complete tag value and selects the packed form; n is used only for
// the tagged form. T must be the array's real element type, as the cast is unchecked.
template <class T, class SizeFn, class WriteFn, class TaggedFn>
void writeScalars(PBCodedOutputStream& out, int32_t n, const PBArray& values, uint32_t packedTag, SizeFn size,
                  WriteFn write, TaggedFn tagged) {
  uint32_t count = values.count();
  // An empty array writes nothing, not even a packed tag with length zero.
  if (count == 0) return;
  const T* data = static_cast<const T*>(values.data());
  if (packedTag != 0) {
    // The payload length precedes the elements, hence two passes. For int32 values 1 and 300 with
    // packedTag 34, the sizes 1 and 2 give the bytes 22 03 01 AC 02.
    uint32_t payload = 0;
    for (uint32_t i = 0; i < count; ++i) payload += size(data[i]);
    out.writeRawVarint32(static_cast<int32_t>(packedTag));
    out.writeRawVarint32(static_cast<int32_t>(payload));
    for (uint32_t i = 0; i < count; ++i) write(data[i]);
  } else {
    for (uint32_t i = 0; i < count; ++i) tagged(n, data[i]);
  }
}
}  // namespace

// SizeExpr is pasted into a lambda and may use its parameter v; the void cast quiets the unused
// warning for constant sizes.
#define PB_WRITE_SCALARS(Name, T, SizeExpr, NoTag, Tagged)                                                      \
  void PBCodedOutputStream::Name(int32_t n, const PBArray& values, uint32_t packedTag) {                        \
    writeScalars<T>(                                                                                            \
        *this, n, values, packedTag, [](T v) -> uint32_t { (void)v; return SizeExpr; },                          \
        [this](T v) { NoTag(v); }, [this](int32_t num, T v) { Tagged(num, v); });                               \
  }
// Each size expression must match what its NoTag writer emits, or the packed length frames the
// wrong bytes. Fixed-width types use constants; sint types are measured after zigzag, so -1
// becomes 1 and takes one byte.
PB_WRITE_SCALARS(writeDoubles_values_tag, double, 8, writeDoubleNoTag, writeDouble_value)
PB_WRITE_SCALARS(writeFloats_values_tag, float, 4, writeFloatNoTag, writeFloat_value)
PB_WRITE_SCALARS(writeUInt64s_values_tag, uint64_t, PBSizeOfVarint64(v), writeUInt64NoTag, writeUInt64_value)
PB_WRITE_SCALARS(writeInt64s_values_tag, int64_t, PBSizeOfVarint64(static_cast<uint64_t>(v)), writeInt64NoTag,
                 writeInt64_value)
PB_WRITE_SCALARS(writeInt32s_values_tag, int32_t, PBSizeOfInt32NoTag(v), writeInt32NoTag, writeInt32_value)
PB_WRITE_SCALARS(writeUInt32s_values_tag, uint32_t, PBSizeOfVarint32(v), writeUInt32NoTag, writeUInt32_value)
PB_WRITE_SCALARS(writeFixed64s_values_tag, uint64_t, 8, writeFixed64NoTag, writeFixed64_value)
PB_WRITE_SCALARS(writeFixed32s_values_tag, uint32_t, 4, writeFixed32NoTag, writeFixed32_value)
PB_WRITE_SCALARS(writeSInt32s_values_tag, int32_t, PBSizeOfVarint32(PBZigZag32(v)), writeSInt32NoTag, writeSInt32_value)
PB_WRITE_SCALARS(writeSInt64s_values_tag, int64_t, PBSizeOfVarint64(PBZigZag64(v)), writeSInt64NoTag, writeSInt64_value)
PB_WRITE_SCALARS(writeSFixed64s_values_tag, int64_t, 8, writeSFixed64NoTag, writeSFixed64_value)
PB_WRITE_SCALARS(writeSFixed32s_values_tag, int32_t, 4, writeSFixed32NoTag, writeSFixed32_value)
PB_WRITE_SCALARS(writeBools_values_tag, bool, 1, writeBoolNoTag, writeBool_value)
PB_WRITE_SCALARS(writeEnums_values_tag, int32_t, PBSizeOfVarint32(static_cast<uint32_t>(v)), writeEnumNoTag,
                 writeEnum_value)
#undef PB_WRITE_SCALARS

void PBCodedOutputStream::writeStrings_values(int32_t n, const PBArray& values) {
  for (uint32_t i = 0; i < values.count(); ++i) {
    // The array must hold PBString objects; neither this cast nor those in the writers below are
    // checked.
    writeString_value(n, static_cast<const PBString&>(*values.objectAtIndex(i)));
  }
}

void PBCodedOutputStream::writeMessages_values(int32_t n, const PBArray& values) {
  for (uint32_t i = 0; i < values.count(); ++i) {
    writeMessage_value(n, static_cast<const PBGeneratedMessage&>(*values.objectAtIndex(i)));
  }
}

void PBCodedOutputStream::writeDatas_values(int32_t n, const PBArray& values) {
  for (uint32_t i = 0; i < values.count(); ++i) writeData_value(n, static_cast<const PBData&>(*values.objectAtIndex(i)));
}

void PBCodedOutputStream::writeGroups_values(int32_t n, const PBArray& values) {
  for (uint32_t i = 0; i < values.count(); ++i) {
    writeGroup_value(n, static_cast<const PBGeneratedMessage&>(*values.objectAtIndex(i)));
  }
}

void PBCodedOutputStream::writeUnknownGroups_values(int32_t n, const PBArray& values) {
  for (uint32_t i = 0; i < values.count(); ++i) {
    writeUnknownGroup_value(n, static_cast<const PBUnknownFieldSet&>(*values.objectAtIndex(i)));
  }
}

// Wraps the message in group 1, with the type id as field 2 and the message as field 3.
void PBCodedOutputStream::writeMessageSetExtension_value(int32_t typeId, const PBGeneratedMessage& v) {
  writeTag_format(1, PBWireTypeStartGroup);
  writeUInt32_value(2, static_cast<uint32_t>(typeId));
  writeMessage_value(3, v);
  writeTag_format(1, PBWireTypeEndGroup);
}

void PBCodedOutputStream::writeRawMessageSetExtension_value(int32_t typeId, const PBData& v) {
  writeTag_format(1, PBWireTypeStartGroup);
  writeUInt32_value(2, static_cast<uint32_t>(typeId));
  writeData_value(3, v);
  writeTag_format(1, PBWireTypeEndGroup);
}

// Sizes


uint32_t PBSizeOfMessageNoTag(const PBGeneratedMessage& value) {
  uint32_t n = value.serializedSize();
  // The length prefix counts too: a 200-byte message takes 2 + 200 = 202 bytes.
  return PBSizeOfVarint32(n) + n;
}

uint32_t PBSizeOfStringField(int32_t fieldNumber, const PBString& value) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfStringNoTag(value);
}
uint32_t PBSizeOfDataField(int32_t fieldNumber, const PBData& value) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfDataNoTag(value);
}
uint32_t PBSizeOfMessageField(int32_t fieldNumber, const PBGeneratedMessage& value) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfMessageNoTag(value);
}
uint32_t PBSizeOfGroupField(int32_t fieldNumber, const PBGeneratedMessage& value) {
  // Start and end tags differ only in the wire type's low three bits, so both have the same size.
  // For field 16 each takes two bytes, and a 10-byte body gives 14.
  return 2 * PBSizeOfTag(fieldNumber) + value.serializedSize();
}
uint32_t PBSizeOfUnknownGroupField(int32_t fieldNumber, const PBUnknownFieldSet& value) {
  return 2 * PBSizeOfTag(fieldNumber) + value.serializedSize();
}
uint32_t PBSizeOfMessageSetExtension(int32_t typeId, const PBGeneratedMessage& value) {
  // The 4 is the four one-byte tags: group start, type id, message, group end. Type id 300 with a
  // 5-byte message gives 4 + 2 + (1 + 5) = 12.
  return 4 + PBSizeOfVarint32(static_cast<uint32_t>(typeId)) + PBSizeOfMessageNoTag(value);
}
uint32_t PBSizeOfRawMessageSetExtension(int32_t typeId, const PBData& value) {
  return 4 + PBSizeOfVarint32(static_cast<uint32_t>(typeId)) + PBSizeOfDataNoTag(value);
}
