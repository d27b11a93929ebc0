// Writes the protocol-buffer binary wire encoding into a fixed buffer: either
// the whole destination (serializing into memory; writing past its end throws
// "OutOfSpace") or a staging buffer in front of an output stream (a short
// write throws "WriteFailed").
// Thread context: one object per serialization, owned by the writing thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBTypes.h"

class PBArray;
class PBData;
class PBGeneratedMessage;
class PBOutputStream;
class PBString;
class PBUnknownFieldSet;

// The inline writers all end up storing bytes at buffer_[position_] and moving position_ on. A
// tagged writer calls writeTag_format and then the matching NoTag writer, which reduces its value
// to a varint, a little-endian word or a block copy. Varints and block copies store directly when
// the room left is known to suffice, and otherwise fall back to writeRawByte or writeRawPtrSlow.
class PBCodedOutputStream {
 public:
  static constexpr uint32_t kDefaultBufferSize = 4096;

  // The caller's buffer is the destination; its size is the capacity. The
  // vector must outlive the stream and keep its size.
  static std::shared_ptr<PBCodedOutputStream> streamWithData(std::vector<uint8_t>* data);
  static std::shared_ptr<PBCodedOutputStream> streamWithOutputStream(std::shared_ptr<PBOutputStream> output);
  static std::shared_ptr<PBCodedOutputStream> streamWithOutputStream_bufferSize(std::shared_ptr<PBOutputStream> output,
                                                                               int32_t bufferSize);

  // Writes into [bytes, bytes + length) that the caller owns.
  PBCodedOutputStream(uint8_t* bytes, uint32_t length);
  PBCodedOutputStream(std::shared_ptr<PBOutputStream> output, uint32_t bufferSize);
  ~PBCodedOutputStream();
  // A memberwise copy would share buffer_ but carry its own position_, so two streams would
  // overwrite each other's bytes.
  PBCodedOutputStream(const PBCodedOutputStream&) = delete;
  PBCodedOutputStream& operator=(const PBCodedOutputStream&) = delete;

  uint32_t position() const { return position_; }

  // Values without tags.
  void writeDoubleNoTag(double v) {
    uint64_t bits;
    // Copies the bit pattern instead of converting the number, so -0.0 and NaN payloads survive.
    // 1.0 is 0x3FF0000000000000 and goes out as six 00 bytes, then F0 3F.
    std::memcpy(&bits, &v, sizeof bits);
    writeRawLittleEndian64(static_cast<int64_t>(bits));
  }
  void writeFloatNoTag(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeRawLittleEndian32(static_cast<int32_t>(bits));
  }
  void writeUInt64NoTag(uint64_t v) { writeRawVarint64(static_cast<int64_t>(v)); }
  void writeInt64NoTag(int64_t v) { writeRawVarint64(v); }
  void writeInt32NoTag(int32_t v) {
    // A negative value is sign-extended to 64 bits and takes ten bytes: -1 becomes nine FF bytes
    // and 01. A reader that takes the field as a 64-bit integer then still sees -1.
    if (v >= 0) {
      writeRawVarint32(v);
    } else {
      writeRawVarint64(v);
    }
  }
  void writeUInt32NoTag(uint32_t v) { writeRawVarint32(static_cast<int32_t>(v)); }
  void writeEnumNoTag(int32_t v) { writeRawVarint32(v); }
  void writeFixed64NoTag(uint64_t v) { writeRawLittleEndian64(static_cast<int64_t>(v)); }
  void writeSFixed64NoTag(int64_t v) { writeRawLittleEndian64(v); }
  void writeFixed32NoTag(uint32_t v) { writeRawLittleEndian32(static_cast<int32_t>(v)); }
  void writeSFixed32NoTag(int32_t v) { writeRawLittleEndian32(v); }
  // Both values are below 0x80, so the single raw byte is already a complete varint.
  void writeBoolNoTag(bool v) { writeRawByte(v ? 1 : 0); }
  void writeSInt32NoTag(int32_t v) {
    // Zigzag: the sign moves to bit 0, so small negatives stay short. 0, -1, 1, -2 become 0, 1, 2,
    // 3. For -1, the shift gives 0xFFFFFFFE, and the XOR with v >> 31 (all ones) gives 1. The left
    // shift is done unsigned, because shifting a negative signed value left was undefined before
    // C++20.
    writeRawVarint32(static_cast<int32_t>((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)));
  }
  void writeSInt64NoTag(int64_t v) {
    writeRawVarint64(static_cast<int64_t>((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)));
  }
  void writeStringNoTag(const PBString& v) {
    std::string_view s = v.view();
    writeStringNoTag(s.data(), static_cast<uint32_t>(s.size()));
  }
  void writeStringNoTag(const char* bytes, uint32_t length) {
    // The prefix counts bytes, not characters: "abc" gives 03 61 62 63. An empty string still
    // writes its length byte 00.
    writeRawVarint32(static_cast<int32_t>(length));
    writeRawPtr_offset_length(bytes, 0, length);
  }
  void writeDataNoTag(const PBData& v);
  void writeMessageNoTag(const PBGeneratedMessage& v);
  void writeGroupNoTag_value(int32_t fieldNumber, const PBGeneratedMessage& v);
  void writeUnknownGroupNoTag_value(int32_t fieldNumber, const PBUnknownFieldSet& v);

  // Values with tags.
  void writeDouble_value(int32_t n, double v) { writeTag_format(n, PBWireTypeFixed64), writeDoubleNoTag(v); }
  void writeFloat_value(int32_t n, float v) { writeTag_format(n, PBWireTypeFixed32), writeFloatNoTag(v); }
  void writeUInt64_value(int32_t n, uint64_t v) { writeTag_format(n, PBWireTypeVarint), writeUInt64NoTag(v); }
  void writeInt64_value(int32_t n, int64_t v) { writeTag_format(n, PBWireTypeVarint), writeInt64NoTag(v); }
  void writeInt32_value(int32_t n, int32_t v) { writeTag_format(n, PBWireTypeVarint), writeInt32NoTag(v); }
  void writeUInt32_value(int32_t n, uint32_t v) { writeTag_format(n, PBWireTypeVarint), writeUInt32NoTag(v); }
  void writeEnum_value(int32_t n, int32_t v) { writeTag_format(n, PBWireTypeVarint), writeEnumNoTag(v); }
  void writeFixed64_value(int32_t n, uint64_t v) { writeTag_format(n, PBWireTypeFixed64), writeFixed64NoTag(v); }
  void writeSFixed64_value(int32_t n, int64_t v) { writeTag_format(n, PBWireTypeFixed64), writeSFixed64NoTag(v); }
  void writeFixed32_value(int32_t n, uint32_t v) { writeTag_format(n, PBWireTypeFixed32), writeFixed32NoTag(v); }
  void writeSFixed32_value(int32_t n, int32_t v) { writeTag_format(n, PBWireTypeFixed32), writeSFixed32NoTag(v); }
  void writeBool_value(int32_t n, bool v) { writeTag_format(n, PBWireTypeVarint), writeBoolNoTag(v); }
  void writeSInt32_value(int32_t n, int32_t v) { writeTag_format(n, PBWireTypeVarint), writeSInt32NoTag(v); }
  void writeSInt64_value(int32_t n, int64_t v) { writeTag_format(n, PBWireTypeVarint), writeSInt64NoTag(v); }
  void writeString_value(int32_t n, const PBString& v) { writeTag_format(n, PBWireTypeLengthDelimited), writeStringNoTag(v); }
  void writeData_value(int32_t n, const PBData& v) { writeTag_format(n, PBWireTypeLengthDelimited), writeDataNoTag(v); }
  void writeMessage_value(int32_t n, const PBGeneratedMessage& v) {
    writeTag_format(n, PBWireTypeLengthDelimited), writeMessageNoTag(v);
  }
  // A group has no length prefix; on the wire it is closed by an end-group tag with the same field
  // number, which is why n is passed on after the start tag.
  void writeGroup_value(int32_t n, const PBGeneratedMessage& v) {
    writeTag_format(n, PBWireTypeStartGroup), writeGroupNoTag_value(n, v);
  }
  void writeUnknownGroup_value(int32_t n, const PBUnknownFieldSet& v) {
    writeTag_format(n, PBWireTypeStartGroup), writeUnknownGroupNoTag_value(n, v);
  }

  // Repeated values: packed behind packedTag when it is not 0 (nothing for
  // an empty array), else each value with its own tag.
  void writeDoubles_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeFloats_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeUInt64s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeInt64s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeInt32s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeUInt32s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeFixed64s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeFixed32s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeSInt32s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeSInt64s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeSFixed64s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeSFixed32s_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeBools_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  void writeEnums_values_tag(int32_t n, const PBArray& values, uint32_t packedTag);
  // These element kinds take no packedTag, since the wire format packs only scalar values.
  void writeStrings_values(int32_t n, const PBArray& values);
  void writeMessages_values(int32_t n, const PBArray& values);
  void writeDatas_values(int32_t n, const PBArray& values);
  void writeGroups_values(int32_t n, const PBArray& values);
  void writeUnknownGroups_values(int32_t n, const PBArray& values);

  // Message-set items.
  void writeMessageSetExtension_value(int32_t typeId, const PBGeneratedMessage& v);
  void writeRawMessageSetExtension_value(int32_t typeId, const PBData& v);

  // Raw access.
  void writeTag_format(int32_t fieldNumber, int32_t format) {
    // The wire type fills the low three bits, so format must stay within 0 to 7 or it would alter
    // the field number. The unsigned shift keeps the largest legal number, 536870911, within 32
    // bits. Field 15 as a varint gives 120, a one-byte tag; field 16 gives 128, written as 80 01.
    writeRawVarint32(static_cast<int32_t>((static_cast<uint32_t>(fieldNumber) << 3) | static_cast<uint32_t>(format)));
  }
  void writeRawVarint32(int32_t value) {
    // The loops below need an unsigned v: a negative signed value would fail v > 0x7F at once and
    // lose all but one byte.
    uint32_t v = static_cast<uint32_t>(value);
    // A 32-bit value needs at most five groups of seven bits, so this one test covers the whole
    // loop. 300 is written as AC 02: the low seven bits 0x2C with the continuation bit, then 300
    // >> 7 = 2.
    if (length_ - position_ >= 5) {
      uint8_t* p = buffer_ + position_;
      while (v > 0x7F) {
        *p++ = static_cast<uint8_t>((v & 0x7F) | 0x80);
        v >>= 7;
      }
      *p++ = static_cast<uint8_t>(v);
      position_ = static_cast<uint32_t>(p - buffer_);
      return;
    }
    // Fewer than five free bytes may still be enough, for example one byte for the value 5, so a
    // memory destination can be filled exactly. Each byte checks for room by itself, and the
    // varint may straddle a refresh.
    while (v > 0x7F) {
      writeRawByte(static_cast<uint8_t>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    writeRawByte(static_cast<uint8_t>(v));
  }
  void writeRawVarint64(int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    // Ten bytes hold any 64-bit varint: nine groups of seven bits and a tenth byte for the last
    // bit.
    if (length_ - position_ >= 10) {
      uint8_t* p = buffer_ + position_;
      while (v > 0x7F) {
        *p++ = static_cast<uint8_t>((v & 0x7F) | 0x80);
        v >>= 7;
      }
      *p++ = static_cast<uint8_t>(v);
      position_ = static_cast<uint32_t>(p - buffer_);
      return;
    }
    while (v > 0x7F) {
      writeRawByte(static_cast<uint8_t>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    writeRawByte(static_cast<uint8_t>(v));
  }
  void writeRawLittleEndian32(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    // Shifting makes the order independent of the host's byte order: 0x01020304 goes out as 04 03
    // 02 01. Going through writeRawByte lets the value cross a buffer boundary.
    for (int i = 0; i < 4; ++i) writeRawByte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void writeRawLittleEndian64(int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) writeRawByte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void writeRawByte(uint8_t value) {
    // The check comes before the store, so a write that exactly fills the buffer does not trigger
    // a refresh; only the next byte does.
    if (position_ == length_) refreshBuffer();
    buffer_[position_++] = value;
  }
  void writeRawData(const std::vector<uint8_t>& data) { writeRawPtr_offset_length(data.data(), 0, static_cast<uint32_t>(data.size())); }
  void writeRawPtr_offset_length(const void* ptr, uint32_t offset, uint32_t length) {
    // Room is tested by subtraction because position_ + length could wrap. With length_ 10 and
    // position_ 7, three bytes still fit and position_ becomes 10. Null pointers are kept away
    // from memcpy, which does not allow them even for zero bytes.
    if (ptr != nullptr && length != 0 && length_ - position_ >= length) {
      std::memcpy(buffer_ + position_, static_cast<const uint8_t*>(ptr) + offset, length);
      position_ += length;
      return;
    }
    writeRawPtrSlow(ptr, offset, length);
  }
  // writeRawByte stores right after this returns without checking again, so it must either leave
  // position_ below length_ or throw.
  void refreshBuffer();
  void flush();

  // Room for size bytes in the buffer as it is (no refresh): where they go,
  // or null. The caller writes exactly that room and then commits its end.
  uint8_t* reserveRaw(uint32_t size) { return length_ - position_ >= size ? buffer_ + position_ : nullptr; }
  // end must lie inside the room that reserveRaw returned; nothing here checks it. No other write
  // may come between the two calls, as it would move position_ and its bytes would be overwritten.
  void commitRaw(const uint8_t* end) { position_ = static_cast<uint32_t>(end - buffer_); }

 private:
  // Reached for a null pointer, a zero length, or a block larger than the room left.
  void writeRawPtrSlow(const void* ptr, uint32_t offset, uint32_t length);

  std::vector<uint8_t> staging_;
  uint8_t* buffer_;
  uint32_t length_;
  // Never above length_: the room checks compute length_ - position_ unsigned, so a larger value
  // would wrap and let every write through.
  uint32_t position_ = 0;
  std::shared_ptr<PBOutputStream> output_;
};
