// Exact sizes of encoded values, shared by the message base, the extension
// fields and the unknown fields; they must agree byte for byte with what
// PBCodedOutputStream writes, since messages are written into buffers of
// exactly the computed size.
// Thread context: pure functions.
#pragma once

#include <cstdint>

#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBTypes.h"

class PBGeneratedMessage;
class PBUnknownFieldSet;

// From the index of the highest set bit, without a branch per byte: every
// 7 bits more take one byte more. The index as 31 ^ clz rather than 31 - clz:
// both are the same for clz in 0..31, but only the first is always a single
// bsr (inside loops the compiler otherwise keeps the subtraction).
inline uint32_t PBSizeOfVarint32(uint32_t v) {
  uint32_t highBit = 31 ^ static_cast<uint32_t>(__builtin_clz(v | 1));
  return (highBit * 9 + 73) / 64;
}

inline uint32_t PBSizeOfVarint64(uint64_t v) {
  uint32_t highBit = 63 ^ static_cast<uint32_t>(__builtin_clzll(v | 1));
  return (highBit * 9 + 73) / 64;
}

inline uint32_t PBSizeOfTag(int32_t fieldNumber) { return PBSizeOfVarint32(static_cast<uint32_t>(fieldNumber) << 3); }
inline uint32_t PBSizeOfInt32NoTag(int32_t v) { return v < 0 ? 10 : PBSizeOfVarint32(static_cast<uint32_t>(v)); }
inline uint32_t PBZigZag32(int32_t n) {
  return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
inline uint64_t PBZigZag64(int64_t n) {
  return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
}

inline uint32_t PBSizeOfStringNoTag(const PBString& value) {
  uint32_t n = static_cast<uint32_t>(value.view().size());
  return PBSizeOfVarint32(n) + n;
}
inline uint32_t PBSizeOfDataNoTag(const PBData& value) {
  uint32_t n = static_cast<uint32_t>(value.length());
  return PBSizeOfVarint32(n) + n;
}
uint32_t PBSizeOfMessageNoTag(const PBGeneratedMessage& value);

inline uint32_t PBSizeOfInt32Field(int32_t fieldNumber, int32_t v) { return PBSizeOfTag(fieldNumber) + PBSizeOfInt32NoTag(v); }
inline uint32_t PBSizeOfUInt32Field(int32_t fieldNumber, uint32_t v) { return PBSizeOfTag(fieldNumber) + PBSizeOfVarint32(v); }
inline uint32_t PBSizeOfEnumField(int32_t fieldNumber, int32_t v) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfVarint32(static_cast<uint32_t>(v));
}
inline uint32_t PBSizeOfSInt32Field(int32_t fieldNumber, int32_t v) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfVarint32(PBZigZag32(v));
}
inline uint32_t PBSizeOfInt64Field(int32_t fieldNumber, int64_t v) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfVarint64(static_cast<uint64_t>(v));
}
inline uint32_t PBSizeOfUInt64Field(int32_t fieldNumber, uint64_t v) { return PBSizeOfTag(fieldNumber) + PBSizeOfVarint64(v); }
inline uint32_t PBSizeOfSInt64Field(int32_t fieldNumber, int64_t v) {
  return PBSizeOfTag(fieldNumber) + PBSizeOfVarint64(PBZigZag64(v));
}
uint32_t PBSizeOfStringField(int32_t fieldNumber, const PBString& value);
uint32_t PBSizeOfDataField(int32_t fieldNumber, const PBData& value);
uint32_t PBSizeOfMessageField(int32_t fieldNumber, const PBGeneratedMessage& value);
uint32_t PBSizeOfGroupField(int32_t fieldNumber, const PBGeneratedMessage& value);
uint32_t PBSizeOfUnknownGroupField(int32_t fieldNumber, const PBUnknownFieldSet& value);
uint32_t PBSizeOfMessageSetExtension(int32_t typeId, const PBGeneratedMessage& value);
uint32_t PBSizeOfRawMessageSetExtension(int32_t typeId, const PBData& value);
