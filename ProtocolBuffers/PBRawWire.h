// Writers of encoded values straight into memory whose room is already known
// (a message's cached size reserved once), for the per-class write code that
// protoc-gen-rellix generates. Each returns the position after what it
// wrote; the bytes are exactly those of PBCodedOutputStream's writers.
// Thread context: pure functions.
#pragma once

#include <cstdint>
#include <cstring>

#include "ProtocolBuffers/PBCopyBytes.h"

inline uint8_t* PBRawVarint32(uint8_t* p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

inline uint8_t* PBRawVarint64(uint8_t* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

// int32 fields: a negative value takes the ten bytes of its sign extension.
inline uint8_t* PBRawInt32(uint8_t* p, int32_t v) {
  return v >= 0 ? PBRawVarint32(p, static_cast<uint32_t>(v)) : PBRawVarint64(p, static_cast<uint64_t>(int64_t{v}));
}

inline uint8_t* PBRawFixed32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 4;
}

inline uint8_t* PBRawFixed64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 8;
}

inline uint8_t* PBRawBytes(uint8_t* p, const void* bytes, size_t length) {
  // Most strings of a message are short: small overlapping moves rather
  // than a call.
  PBCopyBytes(reinterpret_cast<char*>(p), static_cast<const uint8_t*>(bytes), length);
  return p + length;
}

// A length prefix and the bytes.
inline uint8_t* PBRawLengthDelimited(uint8_t* p, const void* bytes, size_t length) {
  return PBRawBytes(PBRawVarint32(p, static_cast<uint32_t>(length)), bytes, length);
}
